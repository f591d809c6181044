/*
 * Runs the whole build from the owner's thread as a small state machine. Start checks the project,
 * prepares the output folder, hands each segment to the engine as a title, sizes the job and
 * starts the engine with hooks. Those hooks run on the worker thread: they only store atomics or
 * mutex-guarded totals, or queue a call back onto this object's thread. conversionDone decides the
 * outcome and may start the copy of the original files through m_copier, whose OnDone leads to
 * copyDone. The paths that end after a started conversion go through finish, which sets Idle and
 * reports the outcome.
 */
#include "shell/BuildSequence.h"

#include "components/DisplayText.h"
#include "engine/ConversionJob.h"
#include "model/Project.h"
#include "shell/MenuChoices.h"
#include "shell/OutputFolder.h"
#include "shell/VidorraSettings.h"
#include "subtitles/TextRaster.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Smallest video budget that still allows the original files on the disc; below it, sizeCheck
// turns the copy off.
constexpr int64_t kMinimumVideoBudget = 1073741824; // 1 GiB
// Top of the progress scale read through Position(); progress runs from 0 to this value.
constexpr int kPositionMax = 65535;

// SizeText takes an unsigned size, so negative byte counts are shown as 0.
std::string sizeText(int64_t bytes) {
  return SizeText(uint64_t(std::max<int64_t>(bytes, 0))).toStdString();
}

// How the text subtitle tracks embedded in a source are drawn: like an external subtitle
// file added with the settings (font, position, the characters per line of the font).
TTitleSubtitle embeddedSubtitleStyle(const TVidorraSettings &settings) {
  // An external subtitle object set up from the settings gives the embedded tracks exactly the
  // style an added subtitle file would get.
  TExternal_Subt like;
  like.setFont(settings.Stt_Default_Font());
  like.setRelative_position(settings.Stt_relative_position());
  // The line break is stored in a byte, so the font's value is clamped first: 300 becomes 255 and
  // a negative value becomes 0.
  like.setLine_break(quint8(std::clamp(LineBreakOfFont(like.SttFile().Font), 0, 255)));
  const TSttFile &f = like.SttFile();
  TTitleSubtitle style;
  style.font = f.Font;
  style.outlineColor = f.outline_color;
  style.lineBreak = f.line_break;
  style.codePage = f.code_page;
  style.relativePosition = f.Relative_position;
  return style;
}

} // namespace

TBuildSequence::TBuildSequence(AvConverter &engine, TVidorraSettings &settings,
                               TVideo_segments_collection &segments, TMenuStorage &menu, TShellTexts &texts,
                               QObject *parent)
    : QObject(parent), m_engine(engine), m_settings(settings), m_segments(segments), m_menu(menu),
      m_texts(texts) {
  // The copier's callbacks move the state to Copying, feed Position() and the status text, and
  // lead to copyDone when the copy ends.
  m_copier.OnStart = [this](TBrowseTree *) {
    setState(State::Copying);
    m_position.store(0);
  };
  m_copier.OnProgress = [this](TBrowseTree *, int position, const TFileEntry *current) {
    m_position.store(position);
    if (current)
      status(ts("Please wait, copying \"%s\"...")
                 .replace(QLatin1String("%s"), QFileInfo(current->SourceName).fileName()));
  };
  m_copier.OnDone = [this](TBrowseTree *) { copyDone(); };
}

// The copy is stopped first, so no copier callback reaches this object while it is being
// destroyed.
TBuildSequence::~TBuildSequence() {
  m_copier.Cancel(false);
  // The job's hooks point at this object: the worker ends before it goes.
  m_engine.Cancel();
  m_engine.Wait();
}

TBuildSequence::Totals TBuildSequence::ConversionTotals() const {
  // The worker adds to the totals in OnTitleDone, so a copy is taken under the same lock.
  std::lock_guard lock(m_totalsMutex);
  return m_totals;
}

QString TBuildSequence::PhaseText() const {
  switch (m_state) {
  case State::Building:
    return ts("Converting");
  case State::Copying:
    return ts("Copying original files");
  case State::Burning:
    return ts("Burning");
  case State::Idle:
    break;
  }
  return {};
}

// OnStateChanged fires only on a real change, so the setState(Idle) inside finish stays silent
// when the state is already Idle.
void TBuildSequence::setState(State s) {
  if (m_state == s)
    return;
  m_state = s;
  if (OnStateChanged)
    OnStateChanged(s);
}

void TBuildSequence::status(const QString &text) {
  if (OnStatusText)
    OnStatusText(text);
}

void TBuildSequence::finish(Outcome outcome) {
  // The outcome is stored before the switch to Idle, so a state handler that reads LastOutcome
  // sees the new value.
  m_outcome = outcome;
  setState(State::Idle);
  if (OnFinished)
    OnFinished(outcome);
}

bool TBuildSequence::Start() {
  if (m_state != State::Idle || m_engine.Running())
    return false;
  // The outcome is reset before the segment count is checked, so an empty project returns false
  // with Outcome::None.
  m_outcome = Outcome::None;
  m_cancelRequested = false;
  if (m_segments.Count() == 0)
    return false;

  // The engine is reset before any title is added to it.
  m_engine.Reset();
  // Text subtitles are drawn with the Qt font engine, which needs a graphical application
  // object (the offscreen platform is enough).
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    m_engine.SetTextRenderer(SubtitleTextRenderer());
  m_engine.OnLog = TranslatedLog(m_texts.TsEngine, OnLog);
  m_engine.SetVideoStandard(m_settings.TvFmt_Video_Standard());
  m_engine.SetTvScreen(m_settings.TvFmt_TV_Screen());
  m_engine.SetResolution(m_resolution);
  // Each choice is logged as a checkbox line, "[X] " when set and "[ ] " when not.
  Log(EVT_INFO, std::string(m_menu.present() ? "[X] " : "[ ] ") + ts("Menu").toStdString());
  if (m_menu.present()) {
    Log(EVT_INFO, std::string(m_menu.auto_play ? "[X] " : "[ ] ") + ts("Auto start playback").toStdString());
    Log(EVT_INFO, std::string(m_menu.loop_playback ? "[X] " : "[ ] ") + ts("Loop playback").toStdString());
    Log(EVT_INFO,
        std::string(m_menu.sequential_play ? "[X] " : "[ ] ") + ts("Sequential playback").toStdString());
  }
  // The playback options of the IFO files and the menu pages come from the menu description.
  m_engine.IfoOptions().MenuPresent = m_menu.present();
  m_engine.IfoOptions().LoopPlayback = m_menu.loop_playback;
  m_engine.IfoOptions().SequentialPlayback = m_menu.sequential_play;
  m_engine.IfoOptions().AutoPlay = m_menu.auto_play;
  if (m_menu.present())
    m_engine.SetMenu(MenuSettingsOf(m_menu, m_settings, *this, &m_texts.TsEngine));

  m_engine.SetQMin(m_settings.Enc_video_qmin());
  m_engine.SetPriority(m_settings.Enc_Conversion_priority());
  // The quality figure is 100 / qmin, with qmin taken as at least 1: qmin 2 logs 50%, and qmin 0
  // logs 100%.
  logFmt(EVT_INFO, "Encoder quality: %d%%", 100 / std::max(1, m_settings.Enc_video_qmin()));
  Log(EVT_INFO,
      std::string(m_settings.enc_Log_Engine_Messages() ? "[X] " : "[ ] ") + ts("Engine Log").toStdString());

  // Each prepare step sets m_outcome itself before it returns false; the size check runs only once
  // every segment has been accepted as a title.
  if (!prepareOutput() || !prepareSegments())
    return false;
  sizeCheck();

  // Pictures are requested only when a preview callback is set at the time the conversion starts.
  m_engine.SetSendPreview(bool(OnPreviewPicture));
  // Title 0 is the menu and segment i becomes title i+1. The first file names are copied into the
  // hook by value, so the worker never reads m_segments.
  std::vector<std::string> firstFiles;
  for (int i = 0; i < m_segments.Count(); ++i)
    firstFiles.push_back(m_segments.Segments(i)->FirstFileName().toStdString());
  m_currentTitle.store(0);
  m_position.store(0);
  TConversionHooks hooks;
  // Queued onto this object's thread, so conversionStarted never runs on the worker.
  hooks.OnConversionStart = [this] {
    QMetaObject::invokeMethod(
        this, [this] { conversionStarted(); }, Qt::QueuedConnection);
  };
  {
    // Totals are cleared under the lock before the worker can add to them.
    std::lock_guard lock(m_totalsMutex);
    m_totals = {};
  }
  hooks.OnTitleStart = [this, firstFiles](int index, const avconv::TEncoderOptions &o) {
    m_currentTitle.store(index);
    if (index == 0) {
      Log(EVT_INFO, ts("------------Converting Menu--------------").toStdString());
      return;
    }
    logFmt(EVT_INFO, "----------------Title #%d----------------", index);
    // The size_t cast turns index-1 into a huge value for any index below 1, so this single
    // comparison also rejects it.
    if (size_t(index - 1) < firstFiles.size())
      logFmt(EVT_INFO, "Converting \"%s\"", firstFiles[size_t(index - 1)]);
    logFmt(EVT_INFO, "Video bitrate %d/%d/%d Kbps (min/avg/max)", o.minRate / 1000, o.bitRate / 1000,
           o.maxRate / 1000);
  };
  hooks.OnTitleDone = [this](int, const TConversionStatistics &stats) {
    std::lock_guard lock(m_totalsMutex);
    ++m_totals.titles;
    m_totals.videoBytes += stats.videoBytes;
    m_totals.playedDuration += stats.playedDuration;
  };
  hooks.OnProgress = [this](int64_t total, int64_t done) {
    // done/total is scaled to 65536 and clamped: half done gives 32768, and done == total gives
    // 65536, which is clamped to 65535. A total of 0 or below leaves the position unchanged.
    if (total > 0)
      m_position.store(
          int(std::clamp<int64_t>(std::llround(double(done) / double(total) * 65536.0), 0, kPositionMax)));
  };
  hooks.OnStatusText = [this](const std::string &text) {
    // The text is copied into a QString before it is queued, so the queued call does not depend on
    // the engine's string.
    const QString t = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this, [this, t] { status(t); }, Qt::QueuedConnection);
  };
  hooks.OnTranslate = [this](const std::string &fmt) {
    // The translation is returned at once rather than queued, because the engine waits for the
    // result.
    return m_texts.TsEngine.Lookup(QString::fromStdString(fmt)).toStdString();
  };
  hooks.OnPreviewPicture = OnPreviewPicture;
  hooks.OnConversionDone = [this](bool succeeded) {
    // The end of the conversion is queued as well, so conversionDone and everything after it runs
    // on the owner's thread.
    QMetaObject::invokeMethod(
        this, [this, succeeded] { conversionDone(succeeded); }, Qt::QueuedConnection);
  };

  // The clock starts before the engine does; conversionDone reads the elapsed time.
  m_clock.start();
  setState(State::Building);
  if (!m_engine.Start(std::move(hooks))) {
    // When the engine refuses to start, the sequence becomes Idle with Failed, and OnFinished is
    // not called.
    setState(State::Idle);
    m_outcome = Outcome::Failed;
    return false;
  }
  return true;
}

bool TBuildSequence::prepareOutput() {
  const TVideoSegmentstorage *first = m_segments.Segments(0);
  // The disc name is taken from the first segment's first file.
  m_outputName = QString::fromStdString(shell::outputNameFor(first->FirstFileName().toStdString()));
  if (!m_outputOverride.isEmpty()) {
    m_outputFolder = QDir::cleanPath(QFileInfo(m_outputOverride).absoluteFilePath());
  } else {
    QString working = m_settings.Gen_Workingfolder();
    // Trailing separators are stripped but a lone "/" is kept; for example, "D:/work/" and the
    // name "Movie" give "D:/work/Movie", with the path "D:/work/Movie/VIDEO_TS".
    while (working.size() > 1 && (working.endsWith(u'/') || working.endsWith(u'\\')))
      working.chop(1);
    m_outputFolder = QDir::cleanPath(working + u'/' + m_outputName);
  }
  m_outputPath = m_outputFolder + QStringLiteral("/VIDEO_TS");

  const fs::path folder(m_outputFolder.toStdString());
  std::error_code ec;
  // The error_code overloads keep filesystem errors from throwing, so an error is simply treated
  // as an answer of false.
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    LogFmt(EVT_ERROR, "output folder \"%s\" exists and is not a folder", m_outputFolder.toStdString());
    m_outcome = Outcome::Refused;
    return false;
  }
  // The whole output folder is emptied, so any entry in it asks first.
  if (shell::folderHasEntries(folder)) {
    const QString text =
        ts("The folder \"%s\" does already exist.").replace(QLatin1String("%s"), m_outputFolder) + u'\n' +
        ts("All the content will be erased.") + u'\n' + ts("Are you sure you want to continue?");
    if (!OnAskOverwrite || !OnAskOverwrite(ts("Overwriting folder"), text)) {
      m_engine.Reset();
      m_outcome = Outcome::Refused;
      return false;
    }
    // Every file of every cluster of every segment, together with the working folder, is handed to
    // emptyOutputFolder; its result decides whether the build goes on.
    std::vector<fs::path> inputs;
    for (int i = 0; i < m_segments.Count(); ++i) {
      const TAvFileSet *set = m_segments.Segments(i)->FileSet();
      for (int c = 0; c < set->Count(); ++c)
        for (const auto &name : set->Items(c)->Cluster()->FileNames())
          inputs.emplace_back(name);
    }
    shell::FolderCheck emptied =
        shell::emptyOutputFolder(folder, inputs, {fs::path(m_settings.Gen_Workingfolder().toStdString())});
    if (!emptied.ok) {
      Log(EVT_ERROR, emptied.error);
      m_engine.Reset();
      m_outcome = Outcome::Refused;
      return false;
    }
  }
  // mkpath creates the folder and VIDEO_TS in one step; when it fails, the run is Refused.
  if (!QDir().mkpath(m_outputPath)) {
    LogFmt(EVT_ERROR, "output folder \"%s\" cannot be created", m_outputFolder.toStdString());
    m_outcome = Outcome::Refused;
    return false;
  }
  m_engine.SetOutputFolder(m_outputPath.toStdString());
  return true;
}

bool TBuildSequence::prepareSegments() {
  // Segments become titles in project order, and the first segment that cannot be added stops the
  // whole run after a single warning box.
  for (int i = 0; i < m_segments.Count(); ++i) {
    const TVideoSegmentstorage *segment = m_segments.Segments(i);
    const QString firstFile = segment->FirstFileName();
    status(ts("Preparing \"%s\" for conversion ... ")
               .replace(QLatin1String("%s"), QFileInfo(firstFile).fileName()));
    // The segment's chapters are its own (automatic ones were placed when it was added).
    TTitleSource source = segment->ToTitleSource();
    source.embeddedStyle = embeddedSubtitleStyle(m_settings);
    if (!m_engine.AddTitle(segment->friendly_name.toStdString(), source)) {
      logFmt(EVT_ERROR, "File \"%s\" preparation failed. Can't continue", firstFile.toStdString());
      if (OnWarningBox)
        OnWarningBox(QStringLiteral("Vidorra"), ts("At least one file can't be converted.") + u'\n' +
                                                    ts("See the log for more details."));
      m_engine.Reset();
      m_outcome = Outcome::PreparationFailed;
      return false;
    }
  }
  return true;
}

void TBuildSequence::sizeCheck() {
  // The target size setting is in MiB; for example, 4450 gives 4450 × 1048576 = 4666163200 bytes.
  m_engine.SetTargetSize(int64_t(m_settings.Enc_target_size()) * 1048576);
  m_copyOriginals = m_settings.Gen_AddOriginalFilesToDvd();
  m_engine.SetCopyOriginals(m_copyOriginals);
  m_originalsSize = m_engine.OriginalsSize();
  const int64_t target = m_engine.TargetSize(), audio = m_engine.AudioSize();
  // The budget is read again after SetCopyOriginals(false), so the project-size line shows the
  // budget without the originals.
  if (m_copyOriginals && m_engine.VideoBudget() < kMinimumVideoBudget) {
    logFmt(EVT_WARNING, "Original files are too big (%s) to fit on the media.", sizeText(m_originalsSize));
    m_copyOriginals = false;
    m_engine.SetCopyOriginals(false);
  }
  if (m_copyOriginals)
    logFmt(EVT_INFO, "Project size %s (%s audio - %s video - %s originals)", sizeText(target),
           sizeText(audio), sizeText(m_engine.VideoBudget()), sizeText(m_originalsSize));
  else
    logFmt(EVT_INFO, "Project size %s (%s audio - %s video)", sizeText(target), sizeText(audio),
           sizeText(m_engine.VideoBudget()));
}

void TBuildSequence::conversionStarted() {
  m_position.store(0);
}

void TBuildSequence::conversionDone(bool succeeded) {
  // The worker is joined before any result is read from the engine.
  m_engine.Wait();
  m_elapsedMs = m_clock.elapsed();
  setState(State::Idle);
  const std::string elapsed = DurationText(m_elapsedMs * 1000).toStdString();
  // A run that succeeded but ran out of space is checked first, so it becomes Incomplete and not
  // Failed; a cancelled run never counts as incomplete.
  if (succeeded && !m_engine.Cancelled() && !m_engine.LeftOutTitles().empty()) {
    // The disc holds the titles converted before the target size was used up.
    status(ts("Conversion incomplete - See log for details"));
    logFmt(EVT_WARNING, "Conversion ended after %s: the target size was used up, %d title(s) left out",
           elapsed, int(m_engine.LeftOutTitles().size()));
    finish(Outcome::Incomplete);
    return;
  }
  if (!succeeded || !m_engine.JobSucceeded()) {
    status(ts("Conversion failed - See log for details"));
    logFmt(EVT_INFO, "Conversion failed after %s", elapsed);
    finish(m_engine.Cancelled() ? Outcome::Cancelled : Outcome::Failed);
    return;
  }
  logFmt(EVT_INFO, "Conversion completed in %s", elapsed);
  m_position.store(kPositionMax);
  // The setting may still ask for the originals after sizeCheck has turned the copy off; that run
  // ends as OriginalsSkipped. Burning is requested only after a successful copy, from copyDone.
  if (m_settings.Gen_AddOriginalFilesToDvd()) {
    if (m_copyOriginals)
      startOriginalsCopy();
    else
      finish(Outcome::OriginalsSkipped);
    return;
  }
  if (m_settings.Burn_On_Dvd()) {
    setState(State::Idle);
    if (OnBurnRequested)
      OnBurnRequested(m_outputFolder);
  } else if (OnInformationBox) {
    OnInformationBox(QStringLiteral("Vidorra"), ts("Operation complete."));
  }
  finish(Outcome::Completed);
}

std::vector<std::pair<int, QString>> TBuildSequence::LeftOutTitles() const {
  std::vector<std::pair<int, QString>> r;
  // Left-out numbers are 1-based titles, so n maps to TitleNames()[n-1]; title 3, for example,
  // takes TitleNames()[2]. A number out of range gets an empty name.
  for (int n : m_engine.LeftOutTitles())
    r.emplace_back(n, size_t(n - 1) < m_engine.TitleNames().size()
                          ? QString::fromStdString(m_engine.TitleNames()[size_t(n - 1)])
                          : QString());
  return r;
}

void TBuildSequence::startOriginalsCopy() {
  // The copier is used once to measure the finished VIDEO_TS folder and is then cleared for the
  // real copy.
  m_copier.Clear();
  m_copier.ListFolder(m_outputPath, true);
  const int64_t folderSize = m_copier.TotalBytes();
  m_copier.Clear();
  // For example, a target of 4.7 GB with a 4.0 GB folder and 0.8 GB of originals gives 4.8 ≥ 4.7,
  // so the copy is skipped.
  if (m_originalsSize + folderSize >= m_engine.TargetSize()) {
    logFmt(EVT_WARNING, "Original files are too big (%s) to fit on the media.", sizeText(m_originalsSize));
    finish(Outcome::OriginalsSkipped);
    return;
  }
  QStringList names;
  for (int i = 0; i < m_segments.Count(); ++i) {
    const TAvFileSet *set = m_segments.Segments(i)->FileSet();
    for (int c = 0; c < set->Count(); ++c)
      for (const auto &name : set->Items(c)->Cluster()->FileNames())
        names << QString::fromStdString(name);
  }
  m_copier.OnLog = TranslatedLog(m_texts.TsShell, OnLog);
  // The originals go to an ORIGINAL folder beside VIDEO_TS. If the copy cannot be started, the run
  // is Failed; otherwise it ends through OnDone and copyDone.
  if (!m_copier.SetSources(names) || !m_copier.StartCopy(m_outputFolder + QStringLiteral("/ORIGINAL"))) {
    finish(Outcome::Failed);
    return;
  }
}

void TBuildSequence::copyDone() {
  status(ts("File copying completed"));
  m_position.store(kPositionMax);
  // A copy counts as cancelled only when bytes are missing and it did not succeed; it is reported
  // as Cancelled only if Cancel was also requested, and as Failed otherwise.
  const bool cancelled = m_copier.CopiedBytes() < m_copier.TotalBytes() && !m_copier.Succeeded();
  setState(State::Idle);
  if (m_copier.Succeeded()) {
    if (m_settings.Burn_On_Dvd()) {
      if (OnBurnRequested)
        OnBurnRequested(m_outputFolder);
    } else if (OnInformationBox) {
      OnInformationBox(QStringLiteral("Vidorra"), ts("Operation complete."));
    }
    finish(Outcome::Completed);
  } else {
    finish(cancelled && m_cancelRequested ? Outcome::Cancelled : Outcome::Failed);
  }
}

void TBuildSequence::Cancel() {
  // The flag lets copyDone tell a user cancel from a failure. The engine is cancelled while it
  // still runs even if the state has moved on; the end events follow through conversionDone or
  // copyDone.
  m_cancelRequested = true;
  if (m_state == State::Building || m_engine.Running())
    m_engine.Cancel();
  if (m_state == State::Copying)
    m_copier.Cancel(true);
}
