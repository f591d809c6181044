// libFuzzer target for the settings' stored values. The bytes are the user's settings file
// (on Linux the settings store is an INI file per application): the options are read from
// it as at start-up, and the language list reads its remembered language from the same text
// stored as the language key's file. Every option read must give back a text that sets it
// to the same value again (what `vidorra-cli settings get` prints, `set` accepts).

#include <QGuiApplication>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "components/LangPack.h"
#include "shell/VidorraSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A new folder for every input: the settings store caches files by name, and a file
  // rewritten within the same instant could be taken for the one it caches.
  static unsigned long run = 0;
  static const auto initialised = [] {
    // As in the programs, a GUI application on the offscreen platform: a stored value may
    // name a picture type (QSettings reads "@Variant(...)" values), which only a GUI
    // application can construct.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_stored_settings";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       QString::fromStdString((fuzz::workDir() / "system").string()));
    std::filesystem::create_directories(fuzz::workDir() / "programs");
    return true;
  }();
  (void)initialised;
  const auto user = fuzz::workDir() / ("user" + std::to_string(run++));
  std::filesystem::create_directories(user / "Qiv");
  fuzz::writeFile(user / "Qiv" / "Vidorra.conf", fuzz::asText(data, size));
  fuzz::writeFile(user / "Qiv" / "Localization.conf", fuzz::asText(data, size));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(user.string()));

  {
    const QString programs = QString::fromStdString((fuzz::workDir() / "programs").string());
    TVidorraSettings settings(programs);
    QString error;
    if (!settings.Load(&error))
      settings.Reset();
    for (const QString &name : settings.ValueNames()) {
      QString text, again;
      QString why;
      if (!settings.ValueText(name, text) || !settings.SetValueText(name, text, &why) ||
          !settings.ValueText(name, again) || again != text) {
        std::fprintf(stderr, "%s: \"%s\" set again gives \"%s\" %s\n", qPrintable(name), qPrintable(text),
                     qPrintable(again), qPrintable(why));
        std::abort();
      }
    }

    TLangList languages;
    languages.setExecutableFolder(programs);
    languages.setUserDefaultLanguageId(0x0409);
    languages.Activate();
  }
  std::error_code ec;
  std::filesystem::remove_all(user, ec);
  return 0;
}
