// vidorra-cli: the conversion engine without a window, for scripts, batch work and tests.

#include "base/HeapArenas.h"
#include "cli/Build.h"
#include "cli/Burn.h"
#include "cli/Check.h"
#include "cli/CommandLine.h"
#include "cli/Image.h"
#include "cli/Probe.h"
#include "cli/Settings.h"

#include "Version.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

void onSignal(int) {
  cli::requestInterrupt();
}

// Qt's own notes about the platform (runtime folder, fonts) are not the user's business on
// the command line; only its critical and fatal messages reach the terminal.
void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "vidorra-cli: %s\n", qPrintable(message));
}

int usageError(const std::string &message) {
  std::fprintf(stderr, "vidorra-cli: %s\n%s", message.c_str(), cli::usageText().c_str());
  return 2;
}

// `vidorra-cli image`: copying a folder into an image draws nothing, so a core application
// serves (the progress bar's timers); the GUI one (fonts, platform) would cost more than
// writing a small disc.
int runImageCommand(int argc, char **argv) {
  qInstallMessageHandler(qtMessage);
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  bool help = false;
  const std::optional<cli::ImageRequest> request = cli::parseImageArguments(args, error, help);
  if (help) {
    std::printf("%s", cli::imageUsageText().c_str());
    return 0;
  }
  if (!request) {
    std::fprintf(stderr, "vidorra-cli: %s\n%s", error.c_str(), cli::imageUsageText().c_str());
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  return cli::runImage(*request);
}

// `vidorra-cli check`: reading a disc draws nothing either.
int runCheckCommand(int argc, char **argv) {
  qInstallMessageHandler(qtMessage);
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  bool help = false;
  const std::optional<cli::CheckRequest> request = cli::parseCheckArguments(args, error, help);
  if (help) {
    std::printf("%s", cli::checkUsageText().c_str());
    return 0;
  }
  if (!request) {
    std::fprintf(stderr, "vidorra-cli: %s\n%s", error.c_str(), cli::checkUsageText().c_str());
    return 2;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  return cli::runCheck(*request);
}

} // namespace

int main(int argc, char **argv) {
  LimitHeapArenas();
  if (argc > 1 && std::strcmp(argv[1], "image") == 0)
    return runImageCommand(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "check") == 0)
    return runCheckCommand(argc, argv);
  // Subtitle text is drawn with the Qt font engine, which needs a QGuiApplication; the
  // command line never shows a window, so the offscreen platform serves unless the user
  // chose another one.
  qInstallMessageHandler(qtMessage);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Qiv");
  QCoreApplication::setApplicationName("Vidorra");
  QCoreApplication::setApplicationVersion(VIDORRA_VERSION);

  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty())
    return usageError("no command given");
  const std::string command = args.front();
  args.erase(args.begin());

  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s", cli::usageText().c_str());
    return 0;
  }
  if (command == "--version") {
    std::printf("vidorra-cli %s\n", VIDORRA_VERSION);
    return 0;
  }
  if (command == "probe") {
    if (args.size() != 1)
      return usageError("probe takes exactly one FILE");
    return cli::runProbe(args.front());
  }
  if (command == "settings")
    return cli::runSettings(args);
  if (command == "burn") {
    std::string error;
    bool help = false;
    const std::optional<cli::BurnRequest> request = cli::parseBurnArguments(args, error, help);
    if (help) {
      std::printf("%s", cli::burnUsageText().c_str());
      return 0;
    }
    if (!request) {
      std::fprintf(stderr, "vidorra-cli: %s\n%s", error.c_str(), cli::burnUsageText().c_str());
      return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return cli::runBurn(*request);
  }
  if (command == "build") {
    for (const auto &a : args)
      if (a == "--help" || a == "-h") {
        std::printf("%s", cli::usageText().c_str());
        return 0;
      }
    cli::ParseResult parsed = cli::parseBuildArguments(args);
    if (!parsed.request)
      return usageError(parsed.error);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return cli::runBuild(*parsed.request);
  }
  if (command == "menu-preview") {
    const cli::MenuPreviewRequest preview = cli::parseMenuPreviewArguments(args);
    if (!preview.request)
      return usageError(preview.error);
    return cli::runMenuPreview(preview);
  }
  return usageError("unknown command \"" + command + "\"");
}
