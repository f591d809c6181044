#pragma once

// The GUI test program's registry: each test file defines a QObject class of QTest slots and
// registers it with VIDORRA_GUI_TEST(ClassName). The program runs one class when its name is
// the first argument (ctest runs each file's class as its own test: Foo_test.cpp holds
// FooTest), or all of them without one.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace guitest {

struct Registration {
  const char *name;
  std::function<std::unique_ptr<QObject>()> make;
};

std::vector<Registration> &registry();

struct Registrar {
  Registrar(const char *name, std::function<std::unique_ptr<QObject>()> make) {
    registry().push_back({name, std::move(make)});
  }
};

} // namespace guitest

#define VIDORRA_GUI_TEST(Class)                                                                              \
  static const guitest::Registrar registrar_##Class(#Class, [] { return std::make_unique<Class>(); })
