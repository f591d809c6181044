#pragma once

// Small pieces several tests share: a Qt application object for code that needs one, and
// the whole text written to a temporary stream.

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

// Creates a QCoreApplication unless one exists; the returned owner keeps it alive.
inline std::unique_ptr<QCoreApplication> ensureCoreApplication() {
  if (QCoreApplication::instance())
    return nullptr;
  static int argc = 1;
  static char name[] = "vidorra_tests";
  static char *argv[] = {name, nullptr};
  return std::make_unique<QCoreApplication>(argc, argv);
}

// Everything written to a temporary stream so far.
inline std::string streamContents(std::FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    s.append(buf, n);
  return s;
}
