#include "cli/Build.h"

#include "cli/Burn.h"

#include "base/TimeText.h"
#include "cli/InputCheck.h"
#include "cli/Progress.h"
#include "cli/SubtitleOption.h"
#include "components/Logger.h"
#include "engine/ConversionJob.h"
#include "engine/MenuPages.h"
#include "media/AvHandles.h"
#include "media/Chapters.h"
#include "media/LibraryCheck.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/BuildSequence.h"
#include "shell/MenuChoices.h"
#include "shell/ProjectFile.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"
#include "subtitles/SubtitleFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};

// Whole seconds, rounded; hours without a leading zero.
std::string durationText(int64_t us) {
  const uint64_t s = us < 0 ? 0 : uint64_t(us + 500000) / 1000000;
  return HmsText(s * 1000000, false, 1);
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
// command line's choices on top; the disc is burned only with --burn.
void applyRequest(TVidorraSettings &settings, const BuildRequest &req) {
  settings.setTvFmt_Video_Standard(toStandard(req.standard));
  settings.setTvFmt_TV_Screen(toScreen(req.screen));
  settings.setEnc_target_size(int(req.targetSizeMB));
  settings.setEnc_video_qmin(req.quality);
  settings.setGen_AddOriginalFilesToDvd(req.copyOriginals);
  settings.setBurn_On_Dvd(req.burn);
  // --chapters-every places its own marks after adding; --no-auto-chapters places none.
  if (req.chaptersEverySec)
    settings.setChap_AutoInsertChapter(false);
  if (req.noSourceChapters)
    settings.setChap_SourceChapters(false);
}

// "part1.avi+part2.avi": files played one after the other as one title. A name that exists
// as it is stays one file, '+' and all.
std::vector<std::string> joinedParts(const std::string &path) {
  std::error_code ec;
  if (path.find('+') == std::string::npos || fs::exists(path, ec))
    return {path};
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t plus; (plus = path.find('+', from)) != std::string::npos; from = plus + 1)
    parts.push_back(path.substr(from, plus - from));
  parts.push_back(path.substr(from));
  return parts;
}

// --chapters-every SEC: a mark every SEC seconds of the segment, whatever its length.
void placeChapters(TVideoSegmentstorage &segment, int everySec) {
  segment.Chapters()->Clear();
  if (segment.FileSet()->Count() == 0)
    return;
  int64_t durationUs = 0;
  for (int k = 0; k < segment.FileSet()->Count(); ++k)
    durationUs += segment.FileSet()->Items(k)->duration_from_user;
  for (int64_t ms : AutomaticChapters(durationUs, int64_t(everySec) * 1000, 0))
    segment.Chapters()->AddChapter(ms);
}

// The subtitle tracks inside the segment's source, in their order (the numbers probe shows).
std::vector<Tsegment_stream *> embeddedSubtitles(const TVideoSegmentstorage &segment) {
  std::vector<Tsegment_stream *> tracks;
  for (int i = 0; i < segment.Streams()->Count(); ++i)
    if (Tsegment_stream *s = segment.Streams()->Items(i); s->stream_type == ST_SUBTITLE)
      tracks.push_back(s);
  return tracks;
}

// --subtitle-tracks (the tracks named are kept, the others left out), else
// --no-embedded-subtitles (all left out); without either the segment keeps its choice. Empty,
// or the reason of a refusal: a track number the source does not have.
std::string chooseEmbeddedSubtitles(TVideoSegmentstorage &segment,
                                    const std::optional<std::vector<int>> &keep, bool noEmbedded) {
  const std::vector<Tsegment_stream *> tracks = embeddedSubtitles(segment);
  if (keep) {
    for (int k : *keep)
      if (k >= int(tracks.size()))
        return (tracks.empty() ? std::string("has no subtitle track inside")
                               : "has " + std::to_string(tracks.size()) + " subtitle track(s) inside (0 to " +
                                     std::to_string(tracks.size() - 1) + ")") +
               ": --subtitle-tracks " + std::to_string(k) + " names none";
    for (size_t k = 0; k < tracks.size(); ++k)
      tracks[k]->discard = std::find(keep->begin(), keep->end(), int(k)) == keep->end();
  } else if (noEmbedded) {
    for (Tsegment_stream *s : tracks)
      s->discard = true;
  }
  return {};
}

// The per-INPUT options on the segment made from it. Empty, or the reason of a refusal.
std::string applyInputOptions(TVideoSegmentstorage &segment, const InputRequest &in, bool noEmbeddedSubtitles,
                              TAddFilesController &adder) {
  if (std::string why = chooseEmbeddedSubtitles(segment, in.subtitleTracks, noEmbeddedSubtitles);
      !why.empty())
    return why;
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
  for (const auto &value : in.subtitles) {
    SubtitleArgument sub;
    parseSubtitleArgument(value, sub); // refused values stopped the command line already
    const QString path = QFileInfo(QString::fromStdString(sub.fileName)).absoluteFilePath();
    Texternal_subt_collection *subts = segment.External_Subts();
    TExternal_Subt *attached = nullptr;
    // A file lying beside the video may already be attached; the option then sets its language.
    for (int i = 0; i < subts->Count(); ++i)
      if (QFileInfo(subts->Items(i)->filename()).absoluteFilePath() == path)
        attached = subts->Items(i);
    if (!attached) {
      // Checked before: a file that cannot be attached now has changed since.
      if (!adder.AddSubtitleFile(segment, path))
        return "subtitle file " + sub.fileName + " cannot be attached";
      attached = subts->Items(subts->Count() - 1);
    }
    if (!sub.language.empty())
      attached->setLanguage(QString::fromStdString(sub.language));
    if (sub.codePage != kAutomaticCodePage)
      attached->setCode_page(uint(sub.codePage));
  }
  return {};
}

// Exit statuses of a build that stops early (0, success, is only returned by the summary).
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kInterrupted = 130;
// The exit status when the build stops at a step; empty when it goes on.
using Stop = std::optional<int>;

// Nothing is opened or written while a file the user named is unusable.
Stop checkInputs(const BuildRequest &req) {
  if (!req.projectFile.empty()) {
    std::string why = checkInputFile(req.projectFile);
    if (!why.empty()) {
      fail(req.projectFile, why);
      return kFailed;
    }
  }
  for (const auto &in : req.inputs) {
    for (const std::string &part : joinedParts(in.path)) {
      std::string why = checkInputFile(part);
      if (!why.empty()) {
        fail(part, why);
        return kFailed;
      }
    }
    // A subtitle file the user named must hold subtitles: the disc is not made without them.
    for (const auto &value : in.subtitles) {
      SubtitleArgument sub;
      std::string why = parseSubtitleArgument(value, sub);
      if (why.empty())
        why = checkSubtitleFile(sub);
      if (!why.empty()) {
        std::fprintf(stderr, "vidorra-cli: %s\n", why.c_str());
        return kFailed;
      }
    }
  }
  return {};
}

// The log of a run: the log file (and --log), the media libraries' messages, the warnings
// shown on stderr as they come, and the first error, which names the reason of a failure.
class RunLog {
public:
  RunLog() = default;
  RunLog(const RunLog &) = delete;
  RunLog &operator=(const RunLog &) = delete;
  ~RunLog() {
    if (m_sinkSet)
      av::setLibraryLogSink(nullptr);
  }

  // Loads the media libraries and opens the log; stops when either fails.
  Stop open(const BuildRequest &req) {
    std::string libMessage;
    if (!LoadMediaLibraries(libMessage)) {
      fail("media libraries", libMessage);
      return kFailed;
    }
    m_log.SetLogFileMode(LFM_INCREMENTAL);
    m_log.SetLogFileSize(5000);
    if (!req.logFile.empty() && !m_log.SetEchoFile(QString::fromStdString(req.logFile))) {
      fail(req.logFile, "the log file cannot be written");
      return kFailed;
    }
    m_log.LogSystemInfo();
    m_log.Info("Media libraries: " + libMessage);
    // The media libraries' own messages never reach the terminal; they go to the log when the
    // "Engine Log" setting asks for them (our own messages always do).
    av::setLibraryLogSink([this](int, const std::string &line) {
      if (m_engineMessages.load())
        m_log.AddEntryFmt(nullptr, EVT_INFO, "ENGINE: %s", MakeLogArgs(line));
    });
    m_sinkSet = true;
    m_log.OnLogEntryAdded = [this](TLog *, TSeverity severity, const std::string &text) {
      if (severity == EVT_ERROR || severity == EVT_CRITICAL) {
        std::lock_guard lock(m_errorMutex);
        if (m_firstError.empty())
          m_firstError = text;
      } else if (severity == EVT_WARNING) {
        std::fprintf(stderr, "\rwarning: %s\n", text.c_str());
      }
    };
    return {};
  }

  TLog &log() { return m_log; }
  // The "Engine Log" setting: the media libraries' messages are logged.
  void setEngineMessages(bool on) { m_engineMessages.store(on); }
  // Forgets the errors so far: the next error is the reason of the step that follows.
  void clearFirstError() {
    std::lock_guard lock(m_errorMutex);
    m_firstError.clear();
  }
  // The first error since the last clear, or `otherwise`.
  std::string firstErrorOr(const std::string &otherwise) {
    std::lock_guard lock(m_errorMutex);
    return m_firstError.empty() ? otherwise : m_firstError;
  }

private:
  TLog m_log;
  bool m_sinkSet = false;
  std::atomic<bool> m_engineMessages{false};
  std::mutex m_errorMutex;
  std::string m_firstError;
};

// What the summary prints: the disc's name and place, and the totals of the statistics the
// titles reported.
struct BuildFigures {
  std::string outputName;
  fs::path folder;
  fs::path videoTs;
  int titles = 0;
  int64_t playedUs = 0; // what the disc plays
  int64_t videoBytes = 0;
};

// One `vidorra-cli build`: the project made from the request, then the conversion job.
class BuildRun {
public:
  BuildRun(const BuildRequest &req, RunLog &log)
      : m_req(req), m_log(log), m_settings(QCoreApplication::applicationDirPath()),
        m_project(m_segments, m_menu), m_adder(m_segments, m_menu, m_settings, m_project) {}

  // The stored settings with this run's options, then the titles of the project file and of
  // each INPUT, in order; the project is saved when asked.
  Stop collectSegments();
  // Runs the build sequence with a progress bar until it ends; the figures of a completed
  // disc are copied into `figures`.
  Stop run(BuildFigures &figures);
  // --burn: the finished folder goes to the burn sequence; the exit status.
  int burn();
  // menu-preview: page `page` (from 1) of the build's menu drawn into the PNG file `picture`.
  Stop preview(int page, const std::string &picture);

private:
  void loadSettings();
  void wireAdder();
  Stop loadProject();
  Stop addInput(const InputRequest &in);
  Stop saveProject();
  Stop start(TBuildSequence &sequence, TBuildSequence::Outcome &outcome);
  bool followWithProgress(TBuildSequence &sequence, AvConverter &engine,
                          const TBuildSequence::Outcome &outcome);

  const BuildRequest &m_req;
  RunLog &m_log;
  TShellTexts m_texts;
  TVidorraSettings m_settings;
  TVideo_segments_collection m_segments;
  TMenuStorage m_menu;
  TProjectFile m_project;
  TAddFilesController m_adder;
  // The refusal of the file being added, shown as its reason.
  std::string m_addMessage;
  // The output folder is not empty and --force was not given (its line is out already).
  bool m_overwriteDeclined = false;
  // The folder the build hands over to burning (with --burn, once the disc is complete).
  QString m_burnFolder;
};

// The options of this run in the settings (never saved).
void BuildRun::loadSettings() {
  QString loadError;
  if (!m_settings.Load(&loadError)) {
    m_log.log().Warning(m_texts.Ts(QStringLiteral("Load settings error. Reset to defaults.")).toStdString());
    m_settings.Reset();
  }
  applyRequest(m_settings, m_req);
  m_log.setEngineMessages(m_settings.enc_Log_Engine_Messages());
}

void BuildRun::wireAdder() {
  TLog &log = m_log.log();
  m_project.OnLog = TranslatedLog(m_texts.TsShell, log.Handler());
  // Adding files also opens media: the input side's messages are the engine store's.
  const TLogEvent toLog = TranslatedLog(m_texts.TsShell, TranslatedLog(m_texts.TsEngine, log.Handler()));
  m_adder.OnLog = [this, toLog](const void *sender, TSeverity severity, const std::string &fmt,
                                const TLogArgs &args) {
    toLog(sender, severity, fmt, args);
    if (severity == EVT_WARNING || severity == EVT_ERROR)
      m_addMessage = FormatLogText(m_texts.Ts(QString::fromStdString(fmt)).toStdString(), args);
  };
  // A file without a known duration is measured by reading it through, with a progress bar.
  m_adder.OnDurationRequest = [](TAv_input_file &input, const QString &fileName) -> int64_t {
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
}

// --project: the saved project's titles come first.
Stop BuildRun::loadProject() {
  m_project.OnWarningBox = [](const QString &, const QString &text) {
    std::fprintf(stderr, "vidorra-cli: %s\n", text.toStdString().c_str());
  };
  m_log.clearFirstError();
  if (!m_project.LoadProject(QString::fromStdString(m_req.projectFile))) {
    QCoreApplication::processEvents();
    fail(m_req.projectFile, m_log.firstErrorOr("the project holds no title that can be built"));
    return kFailed;
  }
  for (int i = 0; i < m_segments.Count(); ++i) {
    if (m_req.chaptersEverySec)
      placeChapters(*m_segments.Segments(i), *m_req.chaptersEverySec);
    chooseEmbeddedSubtitles(*m_segments.Segments(i), std::nullopt, m_req.noEmbeddedSubtitles);
  }
  return {};
}

// Each INPUT becomes one title, with the options that follow it.
Stop BuildRun::addInput(const InputRequest &in) {
  const int before = m_segments.Count();
  m_addMessage.clear();
  const std::vector<std::string> parts = joinedParts(in.path);
  m_adder.PendingFiles = {QString::fromStdString(parts.front())};
  m_adder.AddPendingFiles();
  QCoreApplication::processEvents();
  if (g_interrupted.load()) {
    std::fprintf(stderr, "vidorra-cli: interrupted before the conversion started\n");
    return kInterrupted;
  }
  if (m_segments.Count() == before) {
    fail(in.path, m_addMessage.empty() ? "cannot be added as a video file" : m_addMessage);
    return kFailed;
  }
  TVideoSegmentstorage &segment = *m_segments.Segments(m_segments.Count() - 1);
  for (size_t k = 1; k < parts.size(); ++k) {
    m_addMessage.clear();
    m_log.clearFirstError();
    if (!m_adder.JoinFile(segment, QString::fromStdString(parts[k]))) {
      fail(parts[k], m_log.firstErrorOr(m_addMessage.empty() ? "cannot be joined" : m_addMessage));
      return kFailed;
    }
  }
  // Automatic chapters fill only titles whose source has no chapters of its own.
  if (m_req.chaptersEverySec && !segment.sourceChapters)
    placeChapters(segment, *m_req.chaptersEverySec);
  std::string why = applyInputOptions(segment, in, m_req.noEmbeddedSubtitles, m_adder);
  if (!why.empty()) {
    fail(in.path, why);
    return kFailed;
  }
  return {};
}

Stop BuildRun::saveProject() {
  QString saved;
  m_log.clearFirstError();
  if (!m_project.SaveProject(QString::fromStdString(m_req.saveProject), &saved)) {
    QCoreApplication::processEvents();
    fail(m_req.saveProject, m_log.firstErrorOr("the project cannot be saved"));
    return kFailed;
  }
  m_log.log().InfoFmt("Project saved to \"%s\"", saved.toStdString());
  return {};
}

Stop BuildRun::collectSegments() {
  loadSettings();
  wireAdder();
  if (!m_req.projectFile.empty())
    if (Stop stop = loadProject())
      return stop;
  for (const auto &in : m_req.inputs)
    if (Stop stop = addInput(in))
      return stop;
  if (m_segments.Count() == 0) {
    fail(m_req.projectFile.empty() ? std::string("build") : m_req.projectFile, "nothing to build");
    return kFailed;
  }
  applyMenuChoices(m_menu, m_req);
  if (!m_req.saveProject.empty())
    if (Stop stop = saveProject())
      return stop;
  return {};
}

// Sets the sequence's questions and its end; stops when it does not start (the overwrite
// question answered No, a folder that may not be replaced, a title that cannot be prepared).
Stop BuildRun::start(TBuildSequence &sequence, TBuildSequence::Outcome &outcome) {
  sequence.OnLog = m_log.log().Handler();
  if (!m_req.output.empty())
    sequence.SetOutputFolderOverride(QString::fromStdString(m_req.output));
  sequence.SetResolution(m_req.resolution == Resolution::Half   ? res_half
                         : m_req.resolution == Resolution::Full ? res_full
                                                                : res_automatic);
  sequence.OnAskOverwrite = [this, &sequence](const QString &, const QString &) {
    if (!m_req.force) {
      m_overwriteDeclined = true;
      std::fprintf(stderr,
                   "vidorra-cli: output folder \"%s\" is not empty; use --force to replace its content\n",
                   sequence.OutputFolder().toStdString().c_str());
    }
    return m_req.force;
  };
  sequence.OnBurnRequested = [this](const QString &folder) { m_burnFolder = folder; };
  sequence.OnFinished = [&outcome](TBuildSequence::Outcome o) {
    outcome = o;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  };

  m_log.clearFirstError();
  if (sequence.Start())
    return {};
  QCoreApplication::processEvents();
  if (m_overwriteDeclined)
    return kFailed; // the line asking for --force is already out
  fail(sequence.OutputFolder().isEmpty() ? std::string("build") : sequence.OutputFolder().toStdString(),
       m_log.firstErrorOr("the conversion could not be started"));
  return kFailed;
}

// Runs the event loop until the sequence has ended, with the progress bar on stderr; Ctrl-C
// cancels like the window's Cancel. True when the run was interrupted.
bool BuildRun::followWithProgress(TBuildSequence &sequence, AvConverter &engine,
                                  const TBuildSequence::Outcome &outcome) {
  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  bar.Estimator().setUnitWords(m_texts.Ts(QStringLiteral("hours")), m_texts.Ts(QStringLiteral("hour")),
                               m_texts.Ts(QStringLiteral("minutes")), m_texts.Ts(QStringLiteral("minute")),
                               m_texts.Ts(QStringLiteral("seconds")), m_texts.Ts(QStringLiteral("second")));
  QTimer tick;
  bool interrupted = false;
  const int titles = m_segments.Count();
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
  if (outcome == TBuildSequence::Outcome::Completed && !interrupted)
    bar.update(1.0, "done");
  bar.finish();
  return interrupted;
}

Stop BuildRun::run(BuildFigures &figures) {
  AvConverter engine;
  engine.SetThreadCount(m_req.threads);
  TBuildSequence sequence(engine, m_settings, m_segments, m_menu, m_texts);
  TBuildSequence::Outcome outcome = TBuildSequence::Outcome::None;
  if (Stop stop = start(sequence, outcome))
    return stop;
  const fs::path folder(sequence.OutputFolder().toStdString());
  const fs::path videoTs(sequence.OutputPath().toStdString());
  std::fprintf(stderr, "Building %s\n", folder.string().c_str());

  const bool interrupted = followWithProgress(sequence, engine, outcome);
  if (interrupted || outcome == TBuildSequence::Outcome::Cancelled) {
    std::fprintf(stderr, "vidorra-cli: interrupted: finished titles stay in %s, no IFO file was written\n",
                 videoTs.string().c_str());
    return kInterrupted;
  }
  if (outcome == TBuildSequence::Outcome::Incomplete) {
    // The disc holds the titles converted before the target size was used up; each title left
    // out is named.
    const auto leftOut = sequence.LeftOutTitles();
    for (const auto &[number, name] : leftOut)
      std::fprintf(stderr, "vidorra-cli: title %d \"%s\" left out: the target size is used up\n", number,
                   name.toStdString().c_str());
    fail(folder.string(), "the target size is used up: " + std::to_string(leftOut.size()) +
                              " title(s) left out; the disc holds the titles before them");
    return kFailed;
  }
  if (outcome == TBuildSequence::Outcome::OriginalsSkipped) {
    fail(folder.string(), "the disc is built, but the original files do not fit on it and were not copied");
    return kFailed;
  }
  if (outcome != TBuildSequence::Outcome::Completed) {
    fail(folder.string(), m_log.firstErrorOr("the conversion failed (see the log)"));
    return kFailed;
  }

  figures.outputName = sequence.OutputName().toStdString();
  figures.folder = folder;
  figures.videoTs = videoTs;
  const TBuildSequence::Totals totals = sequence.ConversionTotals();
  figures.titles = totals.titles;
  figures.videoBytes = totals.videoBytes;
  figures.playedUs = totals.playedDuration * 100 / 9;
  return {};
}

int BuildRun::burn() {
  if (m_burnFolder.isEmpty()) {
    fail("burn", "the build did not hand a disc folder over to burning");
    return kFailed;
  }
  // The inputs are never deleted with the disc folder.
  std::vector<fs::path> inputs;
  for (int i = 0; i < m_segments.Count(); ++i) {
    const TAvFileSet *set = m_segments.Segments(i)->FileSet();
    for (int c = 0; c < set->Count(); ++c)
      for (const auto &name : set->Items(c)->Cluster()->FileNames())
        inputs.emplace_back(name);
  }
  return burnBuiltFolder(fs::path(m_burnFolder.toStdString()), m_req.burnDevice, m_req.deleteAfterBurn,
                         inputs, m_settings, m_log.log().Handler());
}

Stop BuildRun::preview(int page, const std::string &picture) {
  if (!m_menu.present()) {
    fail("menu-preview", "the disc gets no menu (--no-menu, or the setting \"Include Menu\" is off)");
    return kFailed;
  }
  TLoggingObject log;
  log.OnLog = TranslatedLog(m_texts.TsEngine, m_log.log().Handler());
  // The engine of a build, given the titles as the build gives them, takes the menu decisions.
  AvConverter engine;
  engine.OnLog = log.OnLog;
  engine.SetVideoStandard(m_settings.TvFmt_Video_Standard());
  engine.SetTvScreen(m_settings.TvFmt_TV_Screen());
  engine.IfoOptions().MenuPresent = true;
  engine.SetMenu(MenuSettingsOf(m_menu, m_settings, log, &m_texts.TsEngine));
  m_log.clearFirstError();
  for (int i = 0; i < m_segments.Count(); ++i) {
    const TVideoSegmentstorage &segment = *m_segments.Segments(i);
    if (!engine.AddTitle(segment.friendly_name.toStdString(), segment.ToTitleSource())) {
      fail(segment.FirstFileName().toStdString(), m_log.firstErrorOr("cannot be prepared"));
      return kFailed;
    }
  }
  const TMenuPlan plan = engine.PlanMenu();
  std::unique_ptr<TMenuPictureSource> pages =
      MakeMenuPages(plan.menu, plan.pal, plan.wide, plan.entries, log);
  QCoreApplication::processEvents();
  if (!pages || pages->PageCount() <= 0) {
    fail("menu-preview", m_log.firstErrorOr("the menu pages can't be made"));
    return kFailed;
  }
  if (page > pages->PageCount()) {
    std::fprintf(stderr, "vidorra-cli: --page %d: the menu has %d page(s)\n", page, pages->PageCount());
    return kUsage;
  }
  const QImage drawn = DrawMenuPreview(*pages, page - 1);
  if (drawn.isNull() || !drawn.save(QString::fromStdString(picture), "PNG")) {
    fail(picture, "the picture cannot be written");
    return kFailed;
  }
  std::printf("Menu page %d of %d (%s, %s) written to %s\n", page, pages->PageCount(),
              plan.wide ? "16:9" : "4:3", page <= pages->TitlePageCount() ? "titles" : "scene selection",
              picture.c_str());
  return {};
}

// The summary on stdout: the disc's name and folder, its titles, length, size and video rate.
int summarise(const BuildFigures &figures) {
  const uint64_t bytes = folderBytes(figures.videoTs);
  const double seconds = double(figures.playedUs) / 1e6;
  std::printf("Title:   %s\n", figures.outputName.c_str());
  std::printf("Folder:  %s\n", figures.folder.string().c_str());
  std::printf("%d title(s), %s, %s, average video bit rate %d kbit/s\n", figures.titles,
              durationText(figures.playedUs).c_str(), sizeText(bytes).c_str(),
              seconds > 0 ? int(double(figures.videoBytes) * 8 / seconds / 1000) : 0);
  return 0;
}

} // namespace

void applyRunSettings(TVidorraSettings &settings, const BuildRequest &req) {
  applyRequest(settings, req);
}

void applyMenuChoices(TMenuStorage &menu, const BuildRequest &req) {
  auto font = [](TFontDesc &f, const std::optional<FontRequest> &given) {
    if (!given)
      return;
    f.Name = QString::fromStdString(given->family);
    if (given->size > 0)
      f.Size = given->size;
  };
  if (req.menu)
    menu.setPresent(*req.menu);
  if (req.menuTitle)
    menu.title = QString::fromStdString(*req.menuTitle);
  if (req.menuBackground)
    menu.background = req.menuBackground->empty()
                          ? QString()
                          : QFileInfo(QString::fromStdString(*req.menuBackground)).absoluteFilePath();
  if (req.entriesPerPage)
    menu.setEntries_per_pages(quint8(*req.entriesPerPage));
  font(menu.Title_Font, req.titleFont);
  font(menu.Items_Font, req.itemFont);
  if (req.autoPlay)
    menu.auto_play = *req.autoPlay;
  if (req.sequential)
    menu.sequential_play = *req.sequential;
  if (req.loop)
    menu.loop_playback = *req.loop;
  if (req.menuAspect)
    menu.menu_aspect = *req.menuAspect == MenuAspect::Wide     ? TMenuStorage::ma_forcewide
                       : *req.menuAspect == MenuAspect::Narrow ? TMenuStorage::ma_forcefull
                                                               : TMenuStorage::ma_automatic;
  if (req.chapterMenus)
    menu.chapter_menus = *req.chapterMenus;
}

void requestInterrupt() {
  g_interrupted.store(true);
}

bool interruptRequested() {
  return g_interrupted.load();
}

int runBuild(const BuildRequest &req) {
  if (Stop stop = checkInputs(req))
    return *stop;
  RunLog log;
  if (Stop stop = log.open(req))
    return *stop;
  BuildRun build(req, log);
  if (Stop stop = build.collectSegments())
    return *stop;
  BuildFigures figures;
  if (Stop stop = build.run(figures))
    return *stop;
  const int status = summarise(figures);
  if (status != 0 || !req.burn)
    return status;
  std::fflush(stdout);
  return build.burn();
}

int runMenuPreview(const MenuPreviewRequest &request) {
  const BuildRequest &req = *request.request;
  // -o names the picture, not a disc folder: nothing is built.
  BuildRequest titles = req;
  titles.output.clear();
  titles.burn = false;
  if (Stop stop = checkInputs(titles))
    return *stop;
  RunLog log;
  if (Stop stop = log.open(titles))
    return *stop;
  BuildRun build(titles, log);
  if (Stop stop = build.collectSegments())
    return *stop;
  if (Stop stop = build.preview(request.page, req.output))
    return *stop;
  return 0;
}

} // namespace cli
