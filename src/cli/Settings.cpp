/*
 * Runs the settings sub-command on a store kept beside the executable: the arguments are checked
 * first, then the store is loaded (reset needs no load), and only set and reset write it back.
 * Values are read and written as text by name, and a failed load prints a warning and continues on
 * defaults.
 */
#include "cli/Settings.h"

#include "shell/VidorraSettings.h"

#include <QCoreApplication>

namespace cli {

namespace {

int usage(std::FILE *err, const std::string &message) {
  std::fprintf(err,
               "vidorra-cli: %s\nusage: vidorra-cli settings [list | get NAME | set NAME VALUE | reset]\n",
               message.c_str());
  return 2;
}

// An empty folder is passed when no application object exists.
QString executableFolder() {
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

int runSettings(const std::vector<std::string> &args, std::FILE *out, std::FILE *err) {
  const std::string command = args.empty() ? std::string("list") : args.front();
  // A missing sub-command means list, and the count includes the sub-command, e.g. set needs 3, so
  // "set a" is a usage error, while empty args pass as list.
  const size_t expected = command == "get" ? 2 : command == "set" ? 3 : 1;
  if (command != "list" && command != "get" && command != "set" && command != "reset")
    return usage(err, "unknown settings command \"" + command + "\"");
  if (args.size() > expected || (!args.empty() && args.size() < expected))
    return usage(err, "settings " + command + ": wrong number of arguments");

  TVidorraSettings settings(executableFolder());
  QString loadError;
  if (command != "reset" && !settings.Load(&loadError)) {
    // The stored values are left as they are until a set or reset writes them again.
    std::fprintf(err, "vidorra-cli: Load settings error. Reset to defaults. (%s)\n",
                 loadError.toStdString().c_str());
    settings.Reset();
  }

  if (command == "list") {
    for (const QString &name : settings.ValueNames()) {
      QString text;
      settings.ValueText(name, text);
      std::fprintf(out, "%s=%s\n", name.toStdString().c_str(), text.toStdString().c_str());
    }
    return 0;
  }
  if (command == "reset") {
    settings.Reset();
  } else {
    const QString name = QString::fromStdString(args[1]);
    QString text;
    // Reading the value first is also how an unknown name is found.
    if (!settings.ValueText(name, text))
      return usage(err, "unknown setting \"" + args[1] + "\"");
    if (command == "get") {
      std::fprintf(out, "%s\n", text.toStdString().c_str());
      return 0;
    }
    QString why;
    if (!settings.SetValueText(name, QString::fromStdString(args[2]), &why)) {
      // The reason starts with the setting's name.
      std::fprintf(err, "vidorra-cli: setting %s\n", why.toStdString().c_str());
      return 1;
    }
    // The value is read back so that the printed one is what the setter kept after any correction.
    settings.ValueText(name, text);
    std::fprintf(out, "%s=%s\n", args[1].c_str(), text.toStdString().c_str());
  }
  if (!settings.Save()) {
    std::fprintf(err, "vidorra-cli: settings: the settings store cannot be written\n");
    return 1;
  }
  return 0;
}

} // namespace cli
