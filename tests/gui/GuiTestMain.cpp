// main() of the GUI tests: "--make-clips" makes the generated clips (the ctest fixture's setup);
// "ClassName [QTest options]" runs one registered test class; no argument runs them all.
//
// The settings store, the log folder and the user's data folders point into a fresh temporary
// folder, so that the tests never read or change the settings of the person running them.

#include "GuiTests.h"

#include "support/GeneratedClips.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace guitest {

std::vector<Registration> &registry() {
  static std::vector<Registration> all;
  return all;
}

} // namespace guitest

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--make-clips") == 0)
    return testclips::makeAllClips() ? 0 : 1;

  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "no temporary folder for the test settings\n");
    return 1;
  }
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vidorra"));
  QApplication::setOrganizationName(QStringLiteral("Qiv"));

  // The first argument may name the class to run; the rest go to QTest.
  const char *only = nullptr;
  std::vector<char *> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && argv[i][0] != '-')
      only = argv[i];
    else
      args.push_back(argv[i]);
  }
  int failures = 0;
  bool ran = false;
  for (const auto &reg : guitest::registry()) {
    if (only && std::strcmp(only, reg.name) != 0)
      continue;
    ran = true;
    // Each class starts from a fresh store: no layout or settings left by the one before.
    QSettings(QStringLiteral("Qiv"), QStringLiteral("Vidorra")).clear();
    std::unique_ptr<QObject> test = reg.make();
    failures += QTest::qExec(test.get(), int(args.size()), args.data());
  }
  if (!ran) {
    std::fprintf(stderr, "no GUI test class named %s\n", only ? only : "(any)");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
