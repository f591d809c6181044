/*
 * Burns a disc folder onto a writer and turns the result into an exit status: 0 written, 1 failed,
 * 130 interrupted. parseBurnArguments turns the words into a BurnRequest, and runBurn copies it
 * into a BurnJob. burnBuiltFolder fills a BurnJob from a finished build instead, and both run
 * through burnFolder. burnFolder runs the optional disc check, starts a TBurningEngine, picks the
 * writer and drives a TBurnSequence whose callbacks feed one BurnLog, a progress bar and an
 * interrupt poll. The engine and the sequence share that BurnLog, which keeps the first error as
 * the failure reason.
 */
#include "cli/Burn.h"

#include "burning/BurningEngine.h"
#include "burning/DiscBurnSource.h"
#include "burning/FolderCheck.h"
#include "burning/LibburnBurner.h"
#include "cli/Build.h"
#include "cli/Check.h"
#include "cli/Progress.h"
#include "shell/BurnSequence.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QCoreApplication>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

// Exit statuses besides 0; 130 is the shell's usual status for a process stopped by SIGINT.
constexpr int kFailed = 1;
constexpr int kInterrupted = 130;
// How long a drive is given to hold a writable medium; a file writer has one at once.
constexpr int kMediaWaitSeconds = 60;

// One line on stderr, e.g. fail("burn", "no DVD writer found") prints "vidorra-cli: burn: no DVD
// writer found".
void fail(const std::string &subject, const std::string &reason) {
  std::fprintf(stderr, "vidorra-cli: %s: %s\n", subject.c_str(), reason.c_str());
}

// The common form of both entry points: runBurn sets fromExisting and leaves inputs empty,
// burnBuiltFolder clears fromExisting and passes the build's inputs. An unset noEject or speed is
// passed on unset in the sequence's options.
struct BurnJob {
  fs::path folder;
  std::string device;
  std::optional<std::string> speed;
  std::string volume;
  std::optional<bool> noEject;
  bool dummy = false;
  bool fromExisting = true;
  bool deleteAfterBurn = false;
  bool check = true;
  std::vector<fs::path> inputs;
};

// The log of a burn: handed on to `next` (the build's log, which shows its warnings), else the
// warnings shown on stderr as they come; the first error is kept as the reason of a failure. Called from the library's
// threads too.
class BurnLog {
public:
  explicit BurnLog(TLogEvent next) : m_next(std::move(next)) {}
  // The hook captures this, so the BurnLog must outlive the engine and the sequence holding it.
  // The message is forwarded and formatted before the lock is taken. Only the first error or
  // critical entry is kept and later ones are dropped. The leading \r starts the warning at the
  // line's start, where the progress bar is drawn.
  TLogEvent hook() {
    return [this](const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
      if (m_next)
        m_next(sender, severity, fmt, args);
      const std::string text = FormatLogText(fmt, args);
      std::lock_guard lock(m_lock);
      if ((severity == EVT_ERROR || severity == EVT_CRITICAL) && m_firstError.empty())
        m_firstError = text;
      else if (severity == EVT_WARNING && !m_next) // the build's log shows its own
        std::fprintf(stderr, "\rwarning: %s\n", text.c_str());
    };
  }
  // Returns a copy under the lock, as library threads may still be logging.
  std::string firstError() {
    std::lock_guard lock(m_lock);
    return m_firstError;
  }

private:
  TLogEvent m_next;
  std::mutex m_lock;
  std::string m_firstError;
};

// Trims the blank a library message keeps after its prefix.
std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ')
    s.erase(s.begin());
  return s;
}

int burnFolder(const BurnJob &job, TVidorraSettings &settings, TLogEvent log) {
  // The disc check, once the folder passes the check of its files (whose faults the burn
  // sequence reports with their completion texts).
  if (job.check && CheckDiscFolder(job.folder)) {
    bool interrupted = false;
    if (!checkBeforeWriting(job.folder.string(), interrupted))
      return interrupted ? kInterrupted : kFailed;
  }
  TShellTexts texts;
  BurnLog burnLog(std::move(log)); // outlives the engine, whose threads log into it
  TBurningEngine engine(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
  if (!engine.InitStatus()) {
    fail("burn", "the burning library cannot be started");
    return kFailed;
  }
  engine.OnLog = burnLog.hook();
  // -1 names no writer in the options, so the sequence makes the choice.
  int writer = -1;
  if (!job.device.empty()) {
    writer = engine.AddWriter(job.device);
    if (writer < 0) {
      fail(job.device, "cannot be used as a writer (a drive such as /dev/sr0, or stdio:FILE in an existing folder)");
      return kFailed;
    }
  } else if (engine.GetWritersCount() == 0) {
    fail("burn", "no DVD writer found; --device stdio:FILE writes the disc into a file");
    return kFailed;
  }

  TBurnSequence sequence(engine, settings, texts);
  sequence.OnLog = burnLog.hook();
  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  std::string phase;
  // The latest status text becomes the bar's label; a text with a line break is also printed
  // whole, since it asks the user for a medium.
  sequence.OnStatusText = [&](const QString &text) {
    phase = text.toStdString();
    if (phase.find('\n') != std::string::npos) // the media check asks for a medium
      std::fprintf(stderr, "%s\n", phase.c_str());
  };
  // Positions run from 0 to 65535, so 32767 draws the bar about half full.
  sequence.OnProgress = [&](int, int position) { bar.update(position / 65535.0, phase); };
  // Polled while the burn runs: the log's entries from other threads are added meanwhile.
  sequence.Interrupted = [] {
    QCoreApplication::processEvents();
    return interruptRequested();
  };
  TBurnSequence::Options options;
  options.fromExisting = job.fromExisting;
  options.volumeName = job.volume;
  options.dontEject = job.noEject;
  options.deleteAfterBurn = job.deleteAfterBurn;
  options.speed = job.speed;
  options.simulate = job.dummy;
  options.writer = writer;
  // rfind at position 0 is a prefix test: a "stdio:" writer waits 0 seconds, and a drive waits
  // kMediaWaitSeconds.
  options.mediaWaitSeconds = job.device.rfind("stdio:", 0) == 0 ? 0 : kMediaWaitSeconds;
  options.inputs = job.inputs;
  std::fprintf(stderr, "Burning %s\n", job.folder.string().c_str());
  const int code = sequence.Run(job.folder, options);
  bar.finish();
  // Lets log entries still queued from other threads arrive before the summary is printed.
  QCoreApplication::processEvents();

  const std::string text = texts.Ts(QString::fromStdString(BurnCompletionText(code))).toStdString();
  // Checked before the code, so an interrupted run returns 130 whatever the sequence returned.
  if (interruptRequested()) {
    std::fprintf(stderr, "vidorra-cli: interrupted: %s\n", text.c_str());
    return kInterrupted;
  }
  if (code != bc_success) {
    const std::string why = trimmed(burnLog.firstError());
    // The logged reason is added only when present and different, e.g. "Writing failed" with "no
    // medium" gives "Writing failed (no medium)".
    fail(job.folder.string(), why.empty() || why == text ? text : text + " (" + why + ")");
    return kFailed;
  }
  std::printf("%s\n", text.c_str());
  if (sequence.FolderRemoved())
    std::printf("Folder %s has been removed\n", job.folder.string().c_str());
  return 0;
}

int listDevices() {
  // No image opener is given, as this engine only lists writers.
  TBurningEngine engine(std::make_unique<TLibburnBurner>(nullptr));
  if (!engine.InitStatus()) {
    fail("burn", "the burning library cannot be started");
    return kFailed;
  }
  std::vector<TListLine> writers;
  engine.ListWriters(writers);
  // An empty list prints on stdout but still returns 1.
  if (writers.empty()) {
    std::printf("No DVD writer found. --device stdio:FILE writes the disc into a file.\n");
    return kFailed;
  }
  // The letter is the writer's object as a character, or '-' when it is zero; the name is looked
  // up by the same index.
  for (size_t i = 0; i < writers.size(); ++i)
    std::printf("%c  %s\n", writers[i].object ? char(writers[i].object) : '-',
                engine.GetWriterName(int(i)).c_str());
  return 0;
}

} // namespace

std::string burnUsageText() {
  return "usage: vidorra-cli burn DIR [--device DEV] [--speed X] [--volume NAME] [--no-eject] [--dummy]\n"
         "                           [--delete-after-burn] [--no-check]\n"
         "       vidorra-cli burn --list-devices\n"
         "  DIR                       the disc folder (holding VIDEO_TS) or VIDEO_TS itself\n"
         "  --device DEV              the writer: a drive (/dev/sr0) or stdio:FILE, a file written as a disc\n"
         "                            (default: the writer of the settings, else the first drive)\n"
         "  --speed X                 write speed (8x, 4x, Max; default: the settings' speed)\n"
         "  --volume NAME             the disc's name (default: the disc folder's name)\n"
         "  --no-eject                leave the disc in the drive\n"
         "  --dummy                   simulate the write where the writer can\n"
         "  --delete-after-burn       remove the disc folder once the disc is written\n"
         "  --no-check                write even when the disc check finds faults\n"
         "  --list-devices            list the writers (the letter is the settings' Burn_Writer)\n";
}

std::optional<BurnRequest> parseBurnArguments(const std::vector<std::string> &args, std::string &error,
                                              bool &help) {
  BurnRequest req;
  help = false;
  bool haveFolder = false, noCheck = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    bool inlineValue = false;
    // "--speed=8x" is split at its first '=' into option and value; later words are never taken as
    // its value.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    // "help" counts only as the only word; elsewhere it is taken as a folder name.
    if (a == "-h" || a == "--help" || (a == "help" && args.size() == 1)) {
      help = true;
      return std::nullopt;
    }
    if (a == "--device" || a == "--speed" || a == "--volume") {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          error = a + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      }
      // Only an empty device is rejected; an empty --volume stays empty and an empty --speed still
      // sets the optional. A repeated option overwrites the earlier value.
      if (a == "--device" && value.empty()) {
        error = "--device needs a writer";
        return std::nullopt;
      }
      (a == "--device" ? req.device : a == "--volume" ? req.volume : req.speed.emplace()) = value;
      continue;
    }
    // Switches take no value: "--dummy=1" matches none and is reported below as an unknown option.
    const struct {
      const char *name;
      bool *flag;
    } switches[] = {{"--no-eject", &req.noEject},
                    {"--no-check", &noCheck},
                    {"--dummy", &req.dummy},
                    {"--delete-after-burn", &req.deleteAfterBurn},
                    {"--list-devices", &req.listDevices}};
    bool known = false;
    for (const auto &s : switches)
      if (a == s.name && !inlineValue) {
        *s.flag = known = true;
      }
    if (known)
      continue;
    // A lone "-" is not an option and is taken as the folder.
    if (a.size() > 1 && a[0] == '-') {
      error = "unknown burn option \"" + args[i] + "\"";
      return std::nullopt;
    }
    if (haveFolder) {
      error = "burn takes one folder (\"" + req.folder + "\" and \"" + a + "\" were given)";
      return std::nullopt;
    }
    req.folder = a;
    haveFolder = true;
  }
  // --list-devices is the only way to run without a folder.
  if (!haveFolder && !req.listDevices) {
    error = "burn needs the disc folder DIR";
    return std::nullopt;
  }
  req.check = !noCheck;
  return req;
}

int runBurn(const BurnRequest &req) {
  if (req.listDevices)
    return listDevices();
  // Settings come from the program's folder; when they fail to load, the defaults are used and the
  // load error is dropped.
  TVidorraSettings settings(QCoreApplication::applicationDirPath());
  QString loadError;
  if (!settings.Load(&loadError))
    settings.Reset();
  BurnJob job;
  job.folder = fs::path(req.folder);
  job.device = req.device;
  job.speed = req.speed;
  job.volume = req.volume;
  // Left unset without --no-eject, so the eject choice is not overridden.
  if (req.noEject)
    job.noEject = true;
  job.dummy = req.dummy;
  job.fromExisting = true;
  job.deleteAfterBurn = req.deleteAfterBurn;
  job.check = req.check;
  // No log to hand on, so BurnLog prints the warnings itself.
  return burnFolder(job, settings, nullptr);
}

// The build's burn sets no speed, volume or eject choice and keeps the disc check on.
int burnBuiltFolder(const fs::path &folder, const std::string &device, bool deleteAfterBurn,
                    const std::vector<fs::path> &inputs, TVidorraSettings &settings, TLogEvent log) {
  BurnJob job;
  job.folder = folder;
  job.device = device;
  job.fromExisting = false;
  job.deleteAfterBurn = deleteAfterBurn;
  job.inputs = inputs;
  return burnFolder(job, settings, std::move(log));
}

} // namespace cli
