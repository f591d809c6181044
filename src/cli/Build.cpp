#include "cli/Build.h"

#include "cli/OutputFolder.h"
#include "cli/Progress.h"
#include "components/Logger.h"
#include "engine/av_convert_50.h"
#include "media/AVFORMAT_50.h"
#include "media/AvUtils_50.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};

// "FILE" or "FILE:LANG" of --subtitle: the text after the last ':' is the language of the
// file's first track when it is two letters (a colon inside a path stays part of the name).
TTitleSubtitle subtitleFor(const std::string &spec) {
  TTitleSubtitle sub;
  sub.fileName = spec;
  auto colon = spec.rfind(':');
  if (colon != std::string::npos && colon > 0 && spec.size() - colon == 3 &&
      std::isalpha((unsigned char)spec[colon + 1]) && std::isalpha((unsigned char)spec[colon + 2])) {
    sub.fileName = spec.substr(0, colon);
    sub.language = {char(std::tolower((unsigned char)spec[colon + 1])),
                    char(std::tolower((unsigned char)spec[colon + 2]))};
  }
  return sub;
}

// The working folder of the disc folders: the user's documents folder + "Vidorra".
fs::path defaultWorkingFolder() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty())
    docs = QDir::homePath();
  return fs::path(docs.toStdString()) / "Vidorra";
}

std::string durationText(int64_t us) {
  int64_t s = us < 0 ? 0 : (us + 500000) / 1000000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                (long long)(s % 60));
  return buf;
}

std::string sizeText(uint64_t bytes) {
  char buf[32];
  if (bytes >= (1ull << 30))
    std::snprintf(buf, sizeof buf, "%.2f GiB", double(bytes) / double(1ull << 30));
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", double(bytes) / double(1ull << 20));
  return buf;
}

uint64_t folderBytes(const fs::path &dir) {
  uint64_t total = 0;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec))
      total += e.file_size(ec);
  return total;
}

// A file the user named that cannot be a source, before anything is opened.
std::string checkInputFile(const std::string &path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st))
    return "no such file";
  if (fs::is_directory(st))
    return "is a folder, not a video file";
  if (!fs::is_regular_file(st))
    return "is not a regular file";
  if (fs::file_size(path, ec) == 0)
    return "the file is empty";
  if (::access(path.c_str(), R_OK) != 0)
    return "the file cannot be read";
  return {};
}

e_video_standard toStandard(Standard s) {
  return s == Standard::Pal ? vs_forcepal : s == Standard::Ntsc ? vs_forcentsc : vs_automatic;
}
e_tv_screen toScreen(Screen s) {
  return s == Screen::Narrow ? tvs_forcefull : s == Screen::Wide ? tvs_forcewide : tvs_automatic;
}

void fail(const std::string &subject, const std::string &reason) {
  std::fprintf(stderr, "vidorra-cli: %s: %s\n", subject.c_str(), reason.c_str());
}

} // namespace

void requestInterrupt() { g_interrupted.store(true); }

int runBuild(const BuildRequest &req) {
  // Cheap checks first: nothing is opened or written while a named file is unusable.
  for (const auto &in : req.inputs) {
    std::string why = checkInputFile(in.path);
    if (!why.empty()) {
      fail(in.path, why);
      return 1;
    }
  }

  std::string libMessage;
  if (!LoadMediaLibraries(libMessage)) {
    fail("media libraries", libMessage);
    return 1;
  }

  TLog log;
  log.SetLogFileMode(LFM_INCREMENTAL);
  log.SetLogFileSize(5000);
  if (!req.logFile.empty() && !log.SetEchoFile(QString::fromStdString(req.logFile))) {
    fail(req.logFile, "the log file cannot be written");
    return 1;
  }
  log.LogSystemInfo();
  log.Info("Media libraries: " + libMessage);
  // The media libraries' own messages go to the log, not to the terminal.
  av::setLibraryLogSink([&log](int, const std::string &line) {
    log.AddEntryFmt(nullptr, EVT_INFO, "ENGINE: %s", MakeLogArgs(line));
  });
  struct SinkReset {
    ~SinkReset() { av::setLibraryLogSink(nullptr); }
  } sinkReset;

  // The first error names the reason of a failure; warnings are shown as they come.
  std::string firstError;
  std::mutex errorMutex;
  log.OnLogEntryAdded = [&](TLog *, TSeverity severity, const std::string &text) {
    if (severity == EVT_ERROR || severity == EVT_CRITICAL) {
      std::lock_guard lock(errorMutex);
      if (firstError.empty())
        firstError = text;
    } else if (severity == EVT_WARNING) {
      std::fprintf(stderr, "\rwarning: %s\n", text.c_str());
    }
  };

  AvConverter engine;
  engine.OnLog = log.Handler();
  engine.Reset();
  engine.SetVideoStandard(toStandard(req.standard));
  engine.SetTvScreen(toScreen(req.screen));
  engine.SetTargetSize(req.targetSizeMB * 1048576);
  engine.SetQMin(req.quality);
  engine.SetThreadCount(req.threads);
  engine.IfoOptions().LoopPlayback = req.loop;
  log.InfoFmt("Encoder quality: %d%%", 100 / req.quality);

  // Each input becomes one title; a source that cannot be opened stops here.
  for (const auto &in : req.inputs) {
    TTitleSource src;
    src.files = {in.path};
    // Languages and delays are given per audio track; they are placed on the source's
    // audio streams once it is opened.
    TChapterRule rule;
    if (req.chaptersEverySec) {
      rule.everyMs = int64_t(*req.chaptersEverySec) * 1000;
      rule.minTitleMs = 0;
    } else {
      rule.everyMs = 5 * 60 * 1000;
      rule.minTitleMs = 15 * 60 * 1000;
    }
    TAv_input_file probe;
    probe.OnLog = log.Handler();
    probe.SetInputFile(in.path);
    if (!probe.Open()) {
      QCoreApplication::processEvents();
      fail(in.path, firstError.empty() ? "cannot be opened as a media file" : firstError);
      return 1;
    }
    if (!probe.HasVideo()) {
      fail(in.path, "holds no video stream");
      return 1;
    }
    if (in.audioLanguages.size() > size_t(probe.AudioCount()) ||
        in.audioDelaysMs.size() > size_t(probe.AudioCount())) {
      fail(in.path, "has " + std::to_string(probe.AudioCount()) +
                        " audio track(s), fewer than the languages or delays given");
      return 1;
    }
    src.streams.resize(size_t(probe.StreamCount()));
    for (int k = 0; k < probe.AudioCount(); ++k) {
      int s = probe.AudioIndex(k);
      if (s < 0 || s >= probe.StreamCount())
        continue;
      if (size_t(k) < in.audioLanguages.size())
        src.streams[size_t(s)].language = in.audioLanguages[size_t(k)];
      if (size_t(k) < in.audioDelaysMs.size())
        src.streams[size_t(s)].delayUs = in.audioDelaysMs[size_t(k)] * 1000;
    }
    probe.Close();
    for (const auto &spec : in.subtitles)
      src.subtitles.push_back(subtitleFor(spec));

    std::string name = outputNameFor(in.path);
    firstError.clear();
    if (!engine.AddTitle(name, src, rule)) {
      QCoreApplication::processEvents();
      fail(in.path, firstError.empty() ? "cannot be converted" : firstError);
      return 1;
    }
  }
  QCoreApplication::processEvents();

  fs::path folder = req.output.empty() ? defaultWorkingFolder() / outputNameFor(req.inputs.front().path)
                                       : fs::path(req.output);
  std::vector<fs::path> inputs;
  for (const auto &in : req.inputs)
    inputs.emplace_back(in.path);
  FolderCheck check = prepareOutputFolder(folder, req.force, inputs);
  if (!check.ok) {
    std::fprintf(stderr, "vidorra-cli: %s\n", check.error.c_str());
    return 1;
  }
  fs::path videoTs = fs::absolute(folder) / "VIDEO_TS";
  engine.SetOutputFolder(videoTs.string());

  // Progress and status come from the worker; the main thread draws them.
  std::atomic<int64_t> progressTotal{0}, progressDone{0};
  std::atomic<int> currentTitle{0};
  engine.OnProgress = [&](int64_t total, int64_t done) {
    progressTotal.store(total);
    progressDone.store(done);
  };
  // The statistics of a title stay readable until the next title has started (both on the
  // worker thread), so the job's video bytes are summed here and after the job.
  int64_t jobVideoBytes = 0;
  engine.OnTitleStart = [&](int index) {
    if (index > 1)
      jobVideoBytes += engine.Statistics().videoBytes;
    currentTitle.store(index);
    if (index > 0) {
      log.InfoFmt("----------------Title #%d----------------", index);
      log.InfoFmt("Converting \"%s\"", req.inputs[size_t(index - 1)].path);
    }
  };
  engine.OnConversionDone = [&](bool) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  };

  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  QTimer tick;
  bool interrupted = false;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (g_interrupted.load() && !interrupted) {
      interrupted = true;
      engine.Cancel();
    }
    int64_t total = progressTotal.load(), done = progressDone.load();
    int title = currentTitle.load();
    std::string phase = title > 0 ? "title " + std::to_string(title) + "/" + std::to_string(req.inputs.size())
                                  : std::string();
    bar.update(total > 0 ? double(done) / double(total) : 0.0, phase);
  });
  tick.start(200);

  std::fprintf(stderr, "Building %s\n", fs::absolute(folder).string().c_str());
  if (!engine.Start()) {
    fail(folder.string(), "the conversion could not be started");
    return 1;
  }
  QCoreApplication::exec();
  engine.Wait();
  jobVideoBytes += engine.Statistics().videoBytes;
  tick.stop();
  QCoreApplication::processEvents();
  if (g_interrupted.load())
    interrupted = true;
  bool ok = engine.JobSucceeded() && !interrupted;
  if (ok)
    bar.update(1.0, "done");
  bar.finish();

  if (interrupted) {
    std::fprintf(stderr, "vidorra-cli: interrupted: finished titles stay in %s, no IFO file was written\n",
                 videoTs.string().c_str());
    return 130;
  }
  if (!ok) {
    fail(folder.string(), firstError.empty() ? "the conversion failed (see the log)" : firstError);
    return 1;
  }

  uint64_t bytes = folderBytes(videoTs);
  int64_t duration = engine.TotalDuration();
  double seconds = double(duration) / 1e6;
  std::printf("Title:   %s\n", outputNameFor(req.inputs.front().path).c_str());
  std::printf("Folder:  %s\n", fs::absolute(folder).string().c_str());
  std::printf("%d title(s), %s, %s, average video bit rate %d kbit/s\n", engine.TitleCount(),
              durationText(duration).c_str(), sizeText(bytes).c_str(),
              seconds > 0 ? int(double(jobVideoBytes) * 8 / seconds / 1000) : 0);
  return 0;
}

} // namespace cli
