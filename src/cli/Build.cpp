#include "cli/Build.h"

#include "cli/Progress.h"
#include "components/Logger.h"
#include "engine/ConversionJob.h"
#include "media/LibraryCheck.h"
#include "media/AvHandles.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/BuildSequence.h"
#include "shell/ProjectFile.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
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
struct SubtitleSpec {
  std::string fileName;
  std::string language;
};
SubtitleSpec subtitleFor(const std::string &spec) {
  SubtitleSpec sub{spec, {}};
  auto colon = spec.rfind(':');
  if (colon != std::string::npos && colon > 0 && spec.size() - colon == 3 &&
      std::isalpha((unsigned char)spec[colon + 1]) && std::isalpha((unsigned char)spec[colon + 2])) {
    sub.fileName = spec.substr(0, colon);
    sub.language = {char(std::tolower((unsigned char)spec[colon + 1])),
                    char(std::tolower((unsigned char)spec[colon + 2]))};
  }
  return sub;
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

// The options of this run in the settings (never saved): the stored settings with the
// command line's choices on top; nothing is burned from the command line.
void applyRunSettings(TVidorraSettings &settings, const BuildRequest &req) {
  settings.setTvFmt_Video_Standard(toStandard(req.standard));
  settings.setTvFmt_TV_Screen(toScreen(req.screen));
  settings.setEnc_target_size(int(req.targetSizeMB));
  settings.setEnc_video_qmin(req.quality);
  settings.setGen_AddOriginalFilesToDvd(req.copyOriginals);
  settings.setBurn_On_Dvd(false);
  // --chapters-every places its own marks after adding; --no-auto-chapters places none.
  if (req.chaptersEverySec)
    settings.setChap_AutoInsertChapter(false);
}

// --chapters-every SEC: a mark every SEC seconds of the segment (at most 255).
void placeChapters(TVideoSegmentstorage &segment, int everySec) {
  segment.Chapters()->Clear();
  if (everySec <= 0 || segment.FileSet()->Count() == 0)
    return;
  const int64_t durationUs = segment.FileSet()->Items(0)->duration_from_user;
  const int64_t everyUs = int64_t(everySec) * 1000000;
  segment.Chapters()->AddEvery(int(std::min<int64_t>(durationUs / everyUs, 255)), int64_t(everySec) * 1000);
}

// The per-INPUT options on the segment made from it. Empty, or the reason of a refusal.
std::string applyInputOptions(TVideoSegmentstorage &segment, const InputRequest &in,
                              TAddFilesController &adder) {
  const int audio = segment.AudioStreamCount();
  if (in.audioLanguages.size() > size_t(audio) || in.audioDelaysMs.size() > size_t(audio))
    return "has " + std::to_string(audio) + " audio track(s), fewer than the languages or delays given";
  for (int k = 0; k < audio; ++k) {
    Tsegment_stream *s = segment.AudioStream(k);
    if (size_t(k) < in.audioLanguages.size())
      s->language = QString::fromStdString(in.audioLanguages[size_t(k)]);
    if (size_t(k) < in.audioDelaysMs.size())
      s->delay = in.audioDelaysMs[size_t(k)] * 1000;
  }
  for (const auto &spec : in.subtitles) {
    const SubtitleSpec sub = subtitleFor(spec);
    const QString path = QFileInfo(QString::fromStdString(sub.fileName)).absoluteFilePath();
    Texternal_subt_collection *subts = segment.External_Subts();
    TExternal_Subt *attached = nullptr;
    // A file lying beside the video may already be attached; the option then sets its language.
    for (int i = 0; i < subts->Count(); ++i)
      if (QFileInfo(subts->Items(i)->filename()).absoluteFilePath() == path)
        attached = subts->Items(i);
    if (!attached) {
      if (!adder.AddSubtitleFile(segment, path))
        continue; // the subtitle logged why; the title is built without it
      attached = subts->Items(subts->Count() - 1);
    }
    if (!sub.language.empty())
      attached->setLanguage(QString::fromStdString(sub.language));
  }
  return {};
}

} // namespace

void requestInterrupt() {
  g_interrupted.store(true);
}

int runBuild(const BuildRequest &req) {
  // Cheap checks first: nothing is opened or written while a named file is unusable.
  if (!req.projectFile.empty()) {
    std::string why = checkInputFile(req.projectFile);
    if (!why.empty()) {
      fail(req.projectFile, why);
      return 1;
    }
  }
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

  TShellTexts texts;
  TVidorraSettings settings(QCoreApplication::applicationDirPath());
  QString loadError;
  if (!settings.Load(&loadError)) {
    log.Warning(texts.Ts(QStringLiteral("Load settings error. Reset to defaults.")).toStdString());
    settings.Reset();
  }
  applyRunSettings(settings, req);

  TVideo_segments_collection segments;
  TMenuStorage menu;
  TProjectFile project(segments, menu);
  project.OnLog = TranslatedLog(texts.TsShell, log.Handler());
  TAddFilesController adder(segments, menu, settings, project);
  // The refusals of adding files are the reason shown for the file.
  std::string addMessage;
  // Adding files also opens media: the input side's messages are the engine store's.
  const TLogEvent toLog = TranslatedLog(texts.TsShell, TranslatedLog(texts.TsEngine, log.Handler()));
  adder.OnLog = [&](const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
    toLog(sender, severity, fmt, args);
    if (severity == EVT_WARNING || severity == EVT_ERROR)
      addMessage = FormatLogText(texts.Ts(QString::fromStdString(fmt)).toStdString(), args);
  };
  // A file without a known duration is measured by reading it through, with a progress bar.
  adder.OnDurationRequest = [](TAv_input_file &input, const QString &fileName) -> int64_t {
    std::fprintf(stderr, "Measuring the duration of %s\n", fileName.toStdString().c_str());
    ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
    int64_t size = std::max<int64_t>(1, QFileInfo(fileName).size());
    input.OnProgress = [&](TAv_input_file *, int64_t, int64_t totalBytes, int64_t bytesRead) {
      bar.update(double(bytesRead) / double(totalBytes > 0 ? totalBytes : size), "measuring");
      if (g_interrupted.load())
        input.Abort();
    };
    const int64_t us = input.ScanDuration();
    input.OnProgress = nullptr;
    bar.finish();
    return us;
  };

  if (!req.projectFile.empty()) {
    project.OnWarningBox = [](const QString &, const QString &text) {
      std::fprintf(stderr, "vidorra-cli: %s\n", text.toStdString().c_str());
    };
    firstError.clear();
    if (!project.LoadProject(QString::fromStdString(req.projectFile))) {
      QCoreApplication::processEvents();
      fail(req.projectFile, firstError.empty() ? "the project holds no title that can be built" : firstError);
      return 1;
    }
    for (int i = 0; i < segments.Count(); ++i)
      if (req.chaptersEverySec)
        placeChapters(*segments.Segments(i), *req.chaptersEverySec);
  }

  // Each input becomes one title, in the order given.
  for (const auto &in : req.inputs) {
    const int before = segments.Count();
    addMessage.clear();
    adder.PendingFiles = {QString::fromStdString(in.path)};
    adder.AddPendingFiles();
    QCoreApplication::processEvents();
    if (g_interrupted.load()) {
      std::fprintf(stderr, "vidorra-cli: interrupted before the conversion started\n");
      return 130;
    }
    if (segments.Count() == before) {
      fail(in.path, addMessage.empty() ? "cannot be added as a video file" : addMessage);
      return 1;
    }
    TVideoSegmentstorage &segment = *segments.Segments(segments.Count() - 1);
    if (req.chaptersEverySec)
      placeChapters(segment, *req.chaptersEverySec);
    std::string why = applyInputOptions(segment, in, adder);
    if (!why.empty()) {
      fail(in.path, why);
      return 1;
    }
  }
  if (segments.Count() == 0) {
    fail(req.projectFile.empty() ? std::string("build") : req.projectFile, "nothing to build");
    return 1;
  }
  // This run's playback choice; menus are not authored yet.
  menu.setPresent(false);
  menu.loop_playback = req.loop;

  if (!req.saveProject.empty()) {
    QString saved;
    firstError.clear();
    if (!project.SaveProject(QString::fromStdString(req.saveProject), &saved)) {
      QCoreApplication::processEvents();
      fail(req.saveProject, firstError.empty() ? "the project cannot be saved" : firstError);
      return 1;
    }
    log.InfoFmt("Project saved to \"%s\"", saved.toStdString());
  }

  AvConverter engine;
  engine.SetThreadCount(req.threads);
  TBuildSequence sequence(engine, settings, segments, menu, texts);
  sequence.OnLog = log.Handler();
  if (!req.output.empty())
    sequence.SetOutputFolderOverride(QString::fromStdString(req.output));
  sequence.OnAskOverwrite = [&](const QString &, const QString &) {
    if (!req.force)
      std::fprintf(stderr,
                   "vidorra-cli: output folder \"%s\" is not empty; use --force to replace its content\n",
                   sequence.OutputFolder().toStdString().c_str());
    return req.force;
  };
  TBuildSequence::Outcome outcome = TBuildSequence::Outcome::None;
  sequence.OnFinished = [&](TBuildSequence::Outcome o) {
    outcome = o;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  };

  firstError.clear();
  if (!sequence.Start()) {
    QCoreApplication::processEvents();
    if (sequence.LastOutcome() == TBuildSequence::Outcome::Refused && !req.force)
      return 1; // the line asking for --force is already out
    fail(sequence.OutputFolder().isEmpty() ? std::string("build") : sequence.OutputFolder().toStdString(),
         firstError.empty() ? "the conversion could not be started" : firstError);
    return 1;
  }
  const fs::path folder(sequence.OutputFolder().toStdString());
  const fs::path videoTs(sequence.OutputPath().toStdString());
  std::fprintf(stderr, "Building %s\n", folder.string().c_str());

  // The statistics of a title stay readable until the next title has started (both on the
  // worker thread), so the job's video bytes are summed here and after the job.
  int64_t jobVideoBytes = 0;
  auto titleHook = engine.OnTitleStart;
  engine.OnTitleStart = [&, titleHook](int index) {
    if (index > 1)
      jobVideoBytes += engine.Statistics().videoBytes;
    if (titleHook)
      titleHook(index);
  };

  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  bar.Estimator().setUnitWords(texts.Ts(QStringLiteral("hours")), texts.Ts(QStringLiteral("hour")),
                               texts.Ts(QStringLiteral("minutes")), texts.Ts(QStringLiteral("minute")),
                               texts.Ts(QStringLiteral("seconds")), texts.Ts(QStringLiteral("second")));
  QTimer tick;
  bool interrupted = false;
  const int titles = segments.Count();
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (g_interrupted.load() && !interrupted) {
      interrupted = true;
      sequence.Cancel();
    }
    std::string phase;
    if (sequence.CurrentState() == TBuildSequence::State::Copying)
      phase = "copying originals";
    else if (int title = sequence.CurrentTitle(); title > 0)
      phase = "title " + std::to_string(title) + "/" + std::to_string(titles);
    bar.update(double(sequence.Position()) / 65535.0, phase);
  });
  tick.start(200);
  QCoreApplication::exec();
  engine.Wait();
  tick.stop();
  QCoreApplication::processEvents();
  if (g_interrupted.load())
    interrupted = true;
  const bool ok = outcome == TBuildSequence::Outcome::Completed && !interrupted;
  if (ok)
    bar.update(1.0, "done");
  bar.finish();

  if (interrupted || outcome == TBuildSequence::Outcome::Cancelled) {
    std::fprintf(stderr, "vidorra-cli: interrupted: finished titles stay in %s, no IFO file was written\n",
                 videoTs.string().c_str());
    return 130;
  }
  if (outcome == TBuildSequence::Outcome::OriginalsSkipped) {
    fail(folder.string(), "the disc is built, but the original files do not fit on it and were not copied");
    return 1;
  }
  if (!ok) {
    fail(folder.string(), firstError.empty() ? "the conversion failed (see the log)" : firstError);
    return 1;
  }

  uint64_t bytes = folderBytes(videoTs);
  // What the disc plays: the VOBU durations the multiplexer wrote (a truncated source plays
  // shorter than it announced).
  int64_t ticks = 0;
  for (int i = 0; i < engine.TitleCount(); ++i)
    for (const auto &vobu : engine.TitleSet(i)->MuxRecord().Vobus)
      ticks += vobu.EndTime - vobu.StartTime;
  int64_t duration = ticks * 100 / 9;
  double seconds = double(duration) / 1e6;
  std::printf("Title:   %s\n", sequence.OutputName().toStdString().c_str());
  std::printf("Folder:  %s\n", folder.string().c_str());
  std::printf("%d title(s), %s, %s, average video bit rate %d kbit/s\n", engine.TitleCount(),
              durationText(duration).c_str(), sizeText(bytes).c_str(),
              seconds > 0 ? int(double(sequence.VideoBytes()) * 8 / seconds / 1000) : 0);
  return 0;
}

} // namespace cli
