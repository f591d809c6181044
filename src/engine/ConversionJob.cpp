#include "engine/ConversionJob.h"

#include "authoring/IfoAssembly.h"
#include "authoring/IfoCommands.h"
#include "authoring/IfoPart.h"
#include "base/Assert.h"
#include "engine/ChapterThumbnail.h"
#include "engine/MenuDecisions.h"
#include "engine/MenuEncoder.h"
#include "engine/MenuPages.h"
#include "engine/ThreadPriority.h"
#include "engine/TitleConverter.h"
#include "io/FileCluster.h"
#include "io/SpannedFileStream.h"
#include "media/Chapters.h"
#include "media/PictureFields.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace avconv;

namespace {

// Size of a scene-selection thumbnail (square pixels) for a title of each shape.
constexpr int kThumbnailHeight = 144;
constexpr int kThumbnailWidthNarrow = 192, kThumbnailWidthWide = 256;

// Chapter starts of a title from its chapter marks (90 kHz from its start): each picture
// file's marks after the files before it, as the title's cells will follow them.
std::vector<int64_t> markedChapterStarts(const Tav_titleset &ts) {
  std::vector<int64_t> starts;
  int64_t offset = 0;
  for (int f = 0; f < ts.FileCount(); ++f) {
    const TAv_input_file &file = *ts.File(f);
    if (!file.HasVideo())
      continue;
    for (int64_t start : file.Chapters().Starts())
      starts.push_back(offset + start);
    offset += std::max<int64_t>(0, file.DurationEstimate()) * 9 / 100;
  }
  if (starts.empty())
    starts.push_back(0);
  return starts;
}

// Chapter starts of a written title (one chapter per cell): where the first VOBU of each cell
// starts, the picture its thumbnail shows.
std::vector<int64_t> writtenChapterStarts(const TVobuCollection &record) {
  std::vector<int64_t> starts;
  if (record.Vobus.empty())
    return starts;
  const int64_t titleStart = record.Vobus.front().StartTime;
  size_t v = 0;
  for (const TCell &cell : record.Cells) {
    while (v < record.Vobus.size() && record.Vobus[v].StartSector < cell.FirstSector)
      ++v;
    if (v == record.Vobus.size())
      break;
    starts.push_back(std::max<int64_t>(0, record.Vobus[v].StartTime - titleStart));
  }
  return starts;
}

void logTo(const TLoggingObject *log, const TDecisionMessage &m) {
  if (log && log->OnLog && !m.fmt.empty())
    log->OnLog(log, m.severity, m.fmt, m.args);
}

} // namespace

int TMenuPlan::PageCount() const {
  int pages = titlePages;
  for (int scenes : scenePages)
    pages += scenes;
  return pages;
}

AvConverter::AvConverter() {
  Reset();
  m_menuPages = MakeMenuPages;
}

// The worker is stopped and joined before any member it reads is destroyed.
AvConverter::~AvConverter() {
  Cancel();
  Wait();
}

void AvConverter::Reset() {
  if (m_running.load())
    return;
  m_options.ResetOptions();
  m_titleSets.clear();
  m_titleNames.clear();
  m_ifoOptions = TIfoParametersContext();
  // A disc has a title menu only when the client asks for one.
  m_ifoOptions.MenuPresent = false;
  m_menu = TMenuSettings();
}

void AvConverter::SetOutputFolder(const std::string &folder) {
  m_outputFolder = folder;
}

void AvConverter::SetThreadCount(int n) {
  m_threadCount = n > 0 ? n : int(std::max(1u, std::thread::hardware_concurrency()));
}

Tav_titleset *AvConverter::NewTitleSet(const std::string &name) {
  auto ts = std::make_unique<Tav_titleset>(name);
  // Title sets report through the engine's hook as it is when they speak.
  ts->OnLog = [this](const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
    const TLogEvent &log = m_jobLogActive ? m_jobLog.OnLog : OnLog;
    if (log)
      log(sender, severity, fmt, args);
  };
  ts->SetCancelFlag(&m_cancel);
  m_titleSets.push_back(std::move(ts));
  m_titleNames.push_back(name);
  return m_titleSets.back().get();
}

Tav_titleset *AvConverter::AddTitle(const std::string &name, const TTitleSource &source) {
  // A title's program chain holds 255 cells, one of them the title start: a title with more
  // marks is refused here, before anything is converted.
  std::vector<int64_t> marks;
  for (int64_t ms : source.chaptersMs)
    if (ms > 0)
      marks.push_back(ms);
  std::sort(marks.begin(), marks.end());
  const int markCount = int(std::unique(marks.begin(), marks.end()) - marks.begin());
  if (markCount > kMaxAddedChapters) {
    LogFmt(EVT_ERROR, "Title \"%s\" has %d chapter marks; a title holds at most %d besides its start", name,
           markCount, kMaxAddedChapters);
    return nullptr;
  }
  Tav_titleset *ts = NewTitleSet(name);
  TAv_input_file *file = ts->AddSource(source);
  if (!file) {
    m_titleSets.pop_back();
    m_titleNames.pop_back();
    return nullptr;
  }
  return ts;
}

int64_t AvConverter::AudioSize() const {
  int64_t s = 0;
  for (const auto &ts : m_titleSets)
    s += ts->AudioSize();
  return s;
}

int64_t AvConverter::OriginalsSize() const {
  int64_t s = 0;
  for (const auto &ts : m_titleSets)
    s += ts->TotalBytes();
  return s;
}

int64_t AvConverter::VideoBudget() const {
  return avconv::VideoBudget(m_targetSize, AudioSize(), OriginalsSize(), m_copyOriginals);
}

int64_t AvConverter::MenuReserve() const {
  if (!menuWanted() || m_titleSets.empty())
    return 0;
  const TMenuPlan plan = planMenu(TitleCount(), false, false, nullptr);
  // The longer of the two standards' pages: 300 NTSC pictures last a little longer than 250 PAL.
  TMenuEncoder encoder;
  encoder.SetPal(false);
  encoder.SetBitRate(TMenuEncoder::kPageBitRate);
  encoder.SetSubpictureCount(plan.wide ? 2 : 1);
  return encoder.MaximumSize(plan.PageCount(), 300);
}

TMenuPlan AvConverter::PlanMenu() {
  if (m_running.load() || m_titleSets.empty())
    return {};
  decideDiscStandard();
  // The standard of the first title, as the job will decide it.
  const Tav_titleset &first = *m_titleSets.front();
  bool pal = DecideStandard(m_videoStandard, first.FrameRate()).pal;
  if (m_videoStandard == vs_automatic && !m_discStandard.converted.empty() &&
      m_discStandard.converted.front())
    pal = m_discStandard.pal;
  return planMenu(TitleCount(), pal, false, this);
}

TMenuPlan AvConverter::planMenu(int titles, bool pal, bool written, const TLoggingObject *log) const {
  TMenuPlan plan;
  plan.pal = pal;
  plan.menu = m_menu;
  titles = std::min(titles, TitleCount());
  // The menu takes the shape of the titles as they are (or will be) written.
  std::vector<bool> titlesWide;
  for (int i = 0; i < titles; ++i)
    titlesWide.push_back(DecideScreen(m_tvScreen, m_titleSets[size_t(i)]->DisplayAspect()).wide);
  const TMenuAspectDecision aspect = DecideMenuAspect(m_menu.Aspect, titlesWide);
  logTo(log, aspect.message);
  plan.wide = aspect.wide;
  const TEntriesDecision entries =
      DecideEntriesPerPage(m_menu.EntriesPerPage, plan.wide, m_menu.ChapterMenus);
  logTo(log, entries.message);
  plan.menu.EntriesPerPage = entries.entries;
  plan.titlePages = (titles + entries.entries - 1) / entries.entries;
  for (int i = 0; i < titles; ++i) {
    Tav_titleset &ts = *m_titleSets[size_t(i)];
    TMenuEntry entry;
    entry.Name = QString::fromStdString(m_titleNames[size_t(i)]);
    entry.ChapterStarts = written ? writtenChapterStarts(ts.MuxRecord()) : markedChapterStarts(ts);
    plan.scenePages.push_back(m_menu.ChapterMenus ? ScenePageCount(int(entry.ChapterStarts.size())) : 0);
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

int64_t AvConverter::TotalDuration() const {
  int64_t s = 0;
  for (const auto &ts : m_titleSets)
    s += ts->TotalDuration();
  return s;
}

// ---------------------------------------------------------------- job control

bool AvConverter::Start(TConversionHooks hooks) {
  if (m_running.load())
    return false;
  if (m_worker.joinable()) {
    // The previous job has ended; its thread may still be leaving the done hook.
    if (m_worker.get_id() == std::this_thread::get_id())
      return false;
    m_worker.join();
  }
  // Set before the thread exists and read only by it until it is joined again.
  m_hooks = std::move(hooks);
  m_jobLog.OnLog = OnLog;
  m_jobLogActive = true;
  m_cancel.clear();
  m_paused.store(false);
  m_jobSucceeded.store(false);
  m_leftOutTitles.clear();
  m_running.store(true);
  m_worker = std::thread([this] { execute(); });
  return true;
}

void AvConverter::SetPaused(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_pauseMutex);
    m_paused.store(on);
  }
  m_pauseChanged.notify_all();
}

void AvConverter::Cancel() {
  m_cancel.set();
  SetPaused(false);
}

void AvConverter::Wait() {
  if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
    m_worker.join();
    m_hooks = {};
    m_jobLog.OnLog = nullptr;
    m_jobLogActive = false;
  }
}

void AvConverter::waitWhilePaused() {
  std::unique_lock<std::mutex> lock(m_pauseMutex);
  m_pauseChanged.wait(lock, [this] { return !m_paused.load() || m_cancel.isSet(); });
}

void AvConverter::applyPriority() {
  const TThreadPriority wanted = m_priority.load();
  if (CurrentThreadNiceValue() == NiceValueOf(wanted))
    return;
  std::string why;
  if (SetCurrentThreadPriority(wanted, why))
    m_jobLog.LogFmt(EVT_INFO, "Conversion priority: %s", std::string(PriorityName(wanted)));
  else
    m_jobLog.LogFmt(EVT_WARNING,
                    "The conversion priority \"%s\" can't be set (%s): the conversion keeps its priority",
                    std::string(PriorityName(wanted)), why);
}

void AvConverter::logDecision(const TDecisionMessage &m) const {
  if (m_jobLog.OnLog)
    m_jobLog.OnLog(&m_jobLog, m.severity, m.fmt, m.args);
}

// ---------------------------------------------------------------- job

void AvConverter::execute() {
  bool ok = false;
  m_authoringSeconds = 0;
  m_menuSeconds = 0;
  const auto jobStart = std::chrono::steady_clock::now();
  try {
    ok = runJob();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStart).count();
    if (ok && total > 0)
      m_jobLog.LogFmt(EVT_INFO, "Multiplexing and IFO writing: %.2f s of %.2f s (%.1f%%)", m_authoringSeconds,
                      total, 100.0 * m_authoringSeconds / total);
    if (ok && total > 0 && m_menuSeconds > 0)
      m_jobLog.LogFmt(EVT_INFO, "Menu encoding: %.2f s of %.2f s (%.1f%%)", m_menuSeconds, total,
                      100.0 * m_menuSeconds / total);
  } catch (...) {
    // Nothing may leave the worker thread: whatever was raised ends the job, and is named.
    m_jobLog.LogFmt(EVT_ERROR, "Exception raised in conversion Thread with message \"%s\"",
                    CurrentExceptionText());
    ok = false;
  }
  m_jobSucceeded.store(ok && m_leftOutTitles.empty());
  m_running.store(false);
  if (m_hooks.OnConversionDone)
    m_hooks.OnConversionDone(ok);
}

// Text subtitles need the renderer the client gave; without one they are left out.
bool AvConverter::textRendererAvailable() {
  if (m_textRenderer)
    return true;
  if (!m_warnedNoGui)
    m_jobLog.Log(EVT_ERROR, "Text subtitles can't be drawn without a graphical application object");
  m_warnedNoGui = true;
  return false;
}

bool AvConverter::prepareTitle(Tav_titleset &ts, int index, TTitleContext &title) {
  // Screen shape.
  const TScreenDecision screen = DecideScreen(m_tvScreen, ts.DisplayAspect());
  logDecision(screen.message);
  ts.MuxRecord().WideScreen = screen.wide ? 1 : 0;

  // External subtitles: loaded and given their tracks before the standard is chosen, as
  // SUB/IDX subtitles are made for one standard and force it (for the following titles too).
  if (textRendererAvailable())
    ts.Subtitles().SetTextRenderer(m_textRenderer);
  if (!ts.AddSubtitleStreams()) {
    ts.FinishSubtitles();
    m_jobLog.Log(EVT_ERROR,
                 "Subtitle preparation failed, because SUB/IDX of different standard are included in the "
                 "same sequence.");
    return false;
  }
  bool subtitlesPal = false;
  if (ts.Subtitles().PalStandardRequired(subtitlesPal)) {
    m_jobLog.Log(EVT_INFO, subtitlesPal
                               ? "The Subtitles included in this movie force the video standard to PAL"
                               : "The Subtitles included in this movie force the video standard to NTSC");
    m_videoStandard = subtitlesPal ? vs_forcepal : vs_forcentsc;
  }

  // TV standard: chosen automatically, it is the disc's, to which a title of the other
  // system is converted.
  TStandardDecision standard = DecideStandard(m_videoStandard, ts.FrameRate());
  if (m_videoStandard == vs_automatic && size_t(index) < m_discStandard.converted.size() &&
      m_discStandard.converted[size_t(index)]) {
    standard.pal = m_discStandard.pal;
    const int k =
        int(std::count(m_discStandard.converted.begin(), m_discStandard.converted.begin() + index, true));
    standard.message = m_discStandard.messages[size_t(k)];
  }
  logDecision(standard.message);
  title.isPal = standard.pal;

  // DVD defaults.
  m_options.SetDvdDefaults(title.isPal);
  // Picture width: half-D1 when the video rate is too low for full width.
  const TResolutionDecision resolution = DecideResolution(m_resolution, m_options.bitRate);
  if (resolution.logged)
    logDecision(resolution.message);
  if (resolution.half)
    m_options.width = kHalfWidth;
  ts.MuxRecord().PictureSize = resolution.half ? 2 : 0;

  // Frame rate.
  title.rate = DecideFrameRate(title.isPal, TFraction{ts.RateNum(), ts.RateDen() ? ts.RateDen() : 1});
  for (const auto &m : title.rate.messages)
    logDecision(m);
  ts.MuxRecord().FrameRate = title.rate.muxFrameRate;

  // Picture geometry of the title: sample aspect and bands from the first picture source.
  m_options.sampleAspect = SampleAspectFor(m_options.width, m_options.height, screen.aspect);
  title.bands = {};
  const TAv_input_file *videoFile = nullptr;
  for (int i = 0; i < ts.FileCount() && !videoFile; ++i)
    if (ts.File(i)->HasVideo())
      videoFile = ts.File(i);
  if (videoFile) {
    title.bands = ComputeBands(videoFile->DisplayAspect(), screen.aspect, m_options.width, m_options.height);
    if (title.bands.any())
      m_jobLog.LogFmt(EVT_INFO, "Padded source image : Left %d, Top %d, Right %d, Bottom %d",
                      title.bands.left, title.bands.top, title.bands.right, title.bands.bottom);
  }
  title.options = m_options;
  title.threadCount = m_threadCount;
  title.sendPreview = m_sendPreview;
  title.wide = screen.wide;
  return true;
}

void AvConverter::decideDiscStandard() {
  // One TV system for the disc: with the automatic choice, the one SUB/IDX subtitles are made
  // for, else the one most of the running time prefers.
  std::vector<TDiscTitle> discTitles;
  for (const auto &ts : m_titleSets) {
    TDiscTitle t{ts->FrameRate(), ts->TotalDuration()};
    if (bool pal = false; ts->Subtitles().PalStandardRequired(pal))
      t.subtitlesPal = pal;
    discTitles.push_back(t);
  }
  m_discStandard = DecideDiscStandard(discTitles);
}

bool AvConverter::PlanTitles(std::vector<TTitlePlan> &plans) {
  plans.clear();
  if (m_running.load())
    return false;
  m_jobLog.OnLog = OnLog;
  decideDiscStandard();
  int64_t remainingDuration = TotalDuration();
  int64_t budget =
      std::max<int64_t>(0, VideoBudget() - MultiplexOverhead(remainingDuration, AudioSize()) - MenuReserve());
  bool ok = true;
  for (int i = 0; i < int(m_titleSets.size()) && ok; ++i) {
    Tav_titleset &ts = *m_titleSets[size_t(i)];
    const TVideoRateDecision rate =
        DecideVideoRate(budget, remainingDuration, ts.TotalDuration(), ts.AudioBitRate());
    m_options.SetBitRate(rate);
    TTitlePlan plan;
    plan.name = m_titleNames[size_t(i)];
    ok = prepareTitle(ts, i, plan.title);
    ts.FinishSubtitles();
    if (!ok)
      break;
    // As the title converter codes the pictures.
    plan.codedRate = NearestEncoderFrameRate(plan.title.rate.outputRate, plan.title.isPal);
    plan.pulldown =
        DecidePulldown(plan.title.isPal, plan.title.rate.frameDuplication, plan.codedRate.value());
    for (int f = 0; f < ts.FileCount(); ++f)
      if (const TAv_input_file &file = *ts.File(f); file.HasVideo()) {
        const TPictureFields scan = ScanPictureFields(file);
        const double sourceRate =
            file.RateDen() ? double(file.RateNum()) / double(file.RateDen()) : plan.codedRate.value();
        plan.fields = DecideFieldCoding(scan.Interlaced(), scan.TopFieldFirst(), sourceRate,
                                        plan.codedRate.value(), plan.pulldown.pulldown);
        break;
      }
    for (int k = 0; k < ts.StreamCount(); ++k)
      if (ts.Stream(k)->codecType() == AVMEDIA_TYPE_AUDIO) {
        plan.audioStreams.push_back(k);
        plan.audio.push_back(PlanAudioTrack(ts, *ts.Stream(k), k));
      }
    for (int f = 0; f < ts.FileCount(); ++f)
      if (ts.File(f)->HasVideo()) {
        plan.chapterStarts = ts.File(f)->Chapters().Starts();
        break;
      }
    plans.push_back(std::move(plan));
    budget = std::max<int64_t>(0, budget - int64_t(double(rate.avgRate) * double(ts.TotalDuration()) / 8e6));
    remainingDuration = std::max<int64_t>(0, remainingDuration - ts.TotalDuration());
  }
  m_jobLog.OnLog = nullptr;
  return ok;
}

bool AvConverter::runJob() {
  const TConversionHooks &hooks = m_hooks;
  if (hooks.OnConversionStart)
    hooks.OnConversionStart();
  const int64_t totalInputBytes = OriginalsSize();
  int64_t bytesEarlierTitles = 0;
  if (m_titleSets.empty()) {
    m_jobLog.Log(EVT_ERROR, "Nothing to convert");
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(m_outputFolder, ec);
  if (ec) {
    m_jobLog.LogFmt(EVT_ERROR, "The output folder \"%s\" can't be created: %s", m_outputFolder, ec.message());
    return false;
  }

  decideDiscStandard();

  int64_t remainingDuration = TotalDuration();
  // What the multiplex itself and the menu take is kept out of the video budget.
  const int64_t menuReserve = MenuReserve();
  int64_t budget =
      std::max<int64_t>(0, VideoBudget() - MultiplexOverhead(remainingDuration, AudioSize()) - menuReserve);
  int64_t writtenBytes = 0; // VOB bytes of the titles converted so far
  std::vector<const TVobuCollection *> records;
  TFileCluster output;
  output.SetPath(m_outputFolder);

  for (int i = 0; i < int(m_titleSets.size()); ++i) {
    Tav_titleset &ts = *m_titleSets[size_t(i)];
    // Set before the title's encoder and codec threads exist, which start with the same.
    applyPriority();
    // Video bit rate fitted to what is left of the disc.
    const TVideoRateDecision rate =
        DecideVideoRate(budget, remainingDuration, ts.TotalDuration(), ts.AudioBitRate());
    m_options.SetBitRate(rate);
    TTitleContext title;
    if (!prepareTitle(ts, i, title))
      return false;
    title.reporter = &m_jobLog;
    title.cancel = &m_cancel;
    title.waitWhilePaused = [this] { waitWhilePaused(); };
    title.hooks = &hooks;
    title.totalInputBytes = totalInputBytes;
    title.bytesEarlierTitles = bytesEarlierTitles;
    if (hooks.OnTitleStart)
      hooks.OnTitleStart(i + 1, title.options);

    output.SetDvdFiles(i + 1, false);
    if (!output.DeleteFiles()) {
      m_jobLog.LogFmt(EVT_ERROR, "The old file \"%s\" cannot be deleted", output.Item(0).FileName);
      return false;
    }
    TStream &stream = output.OpenWrite();
    const std::string firstFile = output.Item(0).FileName;

    bool converted = false;
    bool setUp = false;
    {
      TTitleConverter converter(title, ts, i + 1, stream, firstFile);
      if (hooks.OnPreviewSize)
        hooks.OnPreviewSize(title.options.width, title.options.height, title.rate.muxFrameRate,
                            title.wide ? 16 : 4, title.wide ? 9 : 3);
      try {
        setUp = converter.Setup();
        if (setUp)
          converted = converter.Run();
      } catch (const std::exception &ex) {
        // A write that fails (a full disk) ends the job; the title's VOB files go below.
        m_jobLog.LogFmt(EVT_ERROR, "Title %d cannot be written: %s", i + 1, std::string(ex.what()));
        setUp = false;
      }
    }
    m_authoringSeconds += title.authoringSeconds;
    output.CloseStream();
    // The title's colours (subtitle colours or an IDX palette) go to its program chain.
    ts.FinishSubtitles();
    // A title that was interrupted or failed is incomplete: its VOB files go (finished
    // titles stay).
    if ((!setUp || !converted || m_cancel.isSet()) && !output.DeleteFiles())
      m_jobLog.LogFmt(EVT_WARNING, "The unfinished file \"%s\" cannot be deleted", firstFile);
    if (!setUp)
      return false;
    ts.MuxRecord().SetPalette(ts.Palette().Items().data(), ts.Palette().Count());
    for (const auto &vobu : ts.MuxRecord().Vobus)
      title.stats.playedDuration += vobu.EndTime - vobu.StartTime;
    if (hooks.OnTitleDone)
      hooks.OnTitleDone(i + 1, title.stats);
    if (!converted || m_cancel.isSet())
      return false;
    if (ts.MuxRecord().TimeStampOverflows)
      m_jobLog.LogFmt(EVT_WARNING,
                      "%d time stamps of title %d passed the 33-bit limit of the MPEG clock (26.5 hours) "
                      "and wrapped around",
                      ts.MuxRecord().TimeStampOverflows, i + 1);

    // Statistics of the title.
    if (title.stats.framesDuplicated)
      m_jobLog.LogFmt(EVT_WARNING, "%d frames duplicated", title.stats.framesDuplicated);
    if (title.stats.framesDropped)
      m_jobLog.LogFmt(EVT_WARNING, "%d frames dropped", title.stats.framesDropped);
    const TVobuCollection &rec = ts.MuxRecord();
    if (rec.OverflowCount)
      m_jobLog.LogFmt(EVT_WARNING, "P-SDT buffer overflow %d times, %d bytes peak", rec.OverflowCount,
                      rec.OverflowPeak);
    if (rec.UnderflowCount)
      m_jobLog.LogFmt(EVT_WARNING, "P-SDT buffer Underflow %d times, %d bytes peak", rec.UnderflowCount,
                      rec.UnderflowPeak);

    records.push_back(&rec);
    bytesEarlierTitles += ts.TotalBytes();
    writtenBytes += rec.BytesWritten;

    // A video rate the encoder could not come down to is said, with the figure; the titles that
    // follow make up for it, as their budget is what the written titles left of the disc.
    if (title.stats.videoDuration > 0 && title.options.bitRate > 0) {
      const double reached = double(title.stats.videoBytes) * 8 * 90000 / double(title.stats.videoDuration);
      if (reached > double(title.options.bitRate) * kOvershootReported)
        m_jobLog.LogFmt(EVT_WARNING,
                        "Title %d: the video encoder could not come down to %d kbit/s and needed %d kbit/s "
                        "(%d%%)",
                        i + 1, int(title.options.bitRate / 1000), int(reached / 1000),
                        int(std::lround(100 * reached / double(title.options.bitRate))));
    }
    remainingDuration = std::max<int64_t>(0, remainingDuration - ts.TotalDuration());
    int64_t comingAudioAndMux = 0;
    for (size_t k = size_t(i) + 1; k < m_titleSets.size(); ++k)
      comingAudioAndMux += m_titleSets[k]->AudioSize() +
                           MultiplexOverhead(m_titleSets[k]->TotalDuration(), m_titleSets[k]->AudioSize());
    budget = RemainingVideoBudget(m_targetSize, (m_copyOriginals ? OriginalsSize() : 0) + menuReserve,
                                  writtenBytes, comingAudioAndMux);
    if (budget <= 0 && i + 1 < int(m_titleSets.size())) {
      // The disc is full: the titles converted so far keep their place and get their IFO
      // files; every title left out is named.
      for (int k = i + 1; k < int(m_titleSets.size()); ++k) {
        m_leftOutTitles.push_back(k + 1);
        m_jobLog.LogFmt(EVT_ERROR, "Title %d \"%s\" left out: the target size is used up", k + 1,
                        m_titleNames[size_t(k)]);
      }
      break;
    }
  }

  // The menu pages of the titles converted, into VIDEO_TS.VOB; without a menu an old one goes.
  TIfoParametersContext ifo = m_ifoOptions;
  TVobuCollection menuRecord;
  std::vector<const TVobuCollection *> menuRecords;
  const TMenuOutcome menu =
      menuWanted() ? encodeMenu(int(records.size()), menuRecord, ifo) : TMenuOutcome::notMade;
  if (menu == TMenuOutcome::failed)
    return false;
  if (menu == TMenuOutcome::encoded) {
    menuRecords.push_back(&menuRecord);
  } else {
    if (m_ifoOptions.MenuPresent)
      m_jobLog.Log(EVT_WARNING, "The title menu can't be made: the disc starts with its first title");
    ifo.MenuPresent = false;
    ifo.MenuPageButtons.clear();
    ifo.ChapterPages.clear();
    TFileCluster menuFile;
    menuFile.SetPath(m_outputFolder);
    menuFile.SetDvdFiles(0, true);
    if (!menuFile.DeleteFiles())
      m_jobLog.LogFmt(EVT_WARNING, "The old file \"%s\" cannot be deleted", menuFile.Item(0).FileName);
  }
  if (hooks.OnProgress)
    hooks.OnProgress(totalInputBytes, totalInputBytes);
  bool built = false;
  {
    TStopwatch ifoTime(m_authoringSeconds);
    try {
      built = BuildIfoFiles(std::filesystem::path(m_outputFolder), records, menuRecords, &ifo);
    } catch (const EIfoError &) {
      throw;
    } catch (const std::exception &ex) {
      m_jobLog.LogFmt(EVT_ERROR, "The IFO files cannot be written: %s", std::string(ex.what()));
      return false;
    }
  }
  if (built)
    reportDiscSize();
  return built;
}

AvConverter::TMenuOutcome AvConverter::encodeMenu(int titles, TVobuCollection &menuRecord,
                                                  TIfoParametersContext &ifo) {
  const TConversionHooks &hooks = m_hooks;
  // The menu takes the standard of the disc's first title.
  const bool pal = m_titleSets.front()->MuxRecord().FrameRate == 25;
  TMenuPlan plan = planMenu(titles, pal, true, &m_jobLog);
  const bool wide = plan.wide;
  if (m_menu.ChapterMenus) {
    // A thumbnail of each chapter's first picture, in the title's display shape.
    const std::filesystem::path videoTs(m_outputFolder);
    for (int i = 0; i < titles; ++i) {
      TMenuEntry &entry = plan.entries[size_t(i)];
      const TVobuCollection &record = m_titleSets[size_t(i)]->MuxRecord();
      if (plan.scenePages[size_t(i)] == 0)
        continue;
      const int width = record.WideScreen ? kThumbnailWidthWide : kThumbnailWidthNarrow;
      const size_t shown = std::min<size_t>(record.Cells.size(), size_t(kMaxChapterButtons));
      for (size_t c = 0; c < shown && !m_cancel.isSet(); ++c) {
        std::string error;
        QImage thumbnail =
            ChapterThumbnail(videoTs, i + 1, record.Cells[c].FirstSector, width, kThumbnailHeight, error);
        if (thumbnail.isNull())
          m_jobLog.LogFmt(EVT_WARNING, "No thumbnail for chapter %d of title %d: %s", int(c) + 1, i + 1,
                          error);
        entry.Thumbnails.push_back(std::move(thumbnail));
      }
    }
    if (m_cancel.isSet())
      return TMenuOutcome::failed;
  }
  std::unique_ptr<TMenuPictureSource> pages = m_menuPages(plan.menu, pal, wide, plan.entries, m_jobLog);
  if (!pages || pages->PageCount() <= 0)
    return TMenuOutcome::notMade; // the pages said why

  TMenuEncoder encoder(&menuRecord);
  encoder.OnLog = m_jobLog.OnLog;
  encoder.SetPal(pal);
  encoder.SetAspect(wide ? 16.0 / 9 : 4.0 / 3);
  // A 16:9 menu highlights its buttons for wide TVs and for letterbox on 4:3 TVs.
  encoder.SetSubpictureCount(wide ? 2 : 1);
  encoder.SetBitRate(TMenuEncoder::kPageBitRate);
  encoder.SetThreadCount(m_threadCount);
  encoder.Cancel = &m_cancel;
  encoder.WaitWhilePaused = [this] { waitWhilePaused(); };
  encoder.Hooks = &hooks;
  encoder.SendPreview = m_sendPreview;
  if (hooks.OnTitleStart)
    hooks.OnTitleStart(0, encoder.VideoOptions());

  TFileCluster output;
  output.SetPath(m_outputFolder);
  output.SetDvdFiles(0, true);
  if (!output.DeleteFiles()) {
    m_jobLog.LogFmt(EVT_ERROR, "The old file \"%s\" cannot be deleted", output.Item(0).FileName);
    return TMenuOutcome::failed;
  }
  const std::string file = output.Item(0).FileName;
  bool encoded = false;
  {
    TStopwatch menuTime(m_menuSeconds);
    try {
      encoded = encoder.Encode(*pages, output.OpenWrite(), file);
    } catch (const std::exception &ex) {
      m_jobLog.LogFmt(EVT_ERROR, "The menu cannot be written: %s", std::string(ex.what()));
    }
  }
  output.CloseStream();
  if (!encoded || m_cancel.isSet()) {
    if (!output.DeleteFiles())
      m_jobLog.LogFmt(EVT_WARNING, "The unfinished file \"%s\" cannot be deleted", file);
    return TMenuOutcome::failed;
  }
  ifo.MenuPresent = true;
  // The menu set counts the title pages' title buttons; the scene-selection pages follow
  // them in the menu video, title by title.
  ifo.MenuPageButtons.clear();
  for (int k = 0; k < pages->TitlePageCount(); ++k)
    ifo.MenuPageButtons.push_back(pages->ButtonCount(k));
  ifo.ChapterPages = pages->ChapterPages();
  return TMenuOutcome::encoded;
}

// A disc larger than its target size is said, with the share of the target it takes.
void AvConverter::reportDiscSize() {
  std::error_code ec;
  int64_t bytes = 0;
  for (const auto &e : std::filesystem::directory_iterator(m_outputFolder, ec))
    if (e.is_regular_file(ec))
      bytes += int64_t(e.file_size(ec));
  const int64_t target = m_targetSize - (m_copyOriginals ? OriginalsSize() : 0);
  if (target > 0 && bytes > target)
    m_jobLog.LogFmt(
        EVT_WARNING,
        "The disc takes %.1f MiB, %d%% of the %.1f MiB it was given: the video could not be coded "
        "small enough",
        double(bytes) / 1048576.0, int(std::lround(100.0 * double(bytes) / double(target))),
        double(target) / 1048576.0);
}
