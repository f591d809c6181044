#pragma once

// The conversion engine: turns the title sets of a project into a DVD-Video folder
// (VTS_nn_m.VOB series per title, then the IFO/BUP files) on a worker thread.
//
// How a client runs a job (the command-line front end does exactly this):
//
//   AvConverter engine;
//   engine.OnLog = ...;                         // every engine message (TLoggingObject hook)
//   engine.Reset();
//   engine.SetOutputFolder("/discs/Holiday/VIDEO_TS");  // nothing is written outside it
//   engine.SetVideoStandard(vs_automatic);               // --standard auto|pal|ntsc
//   engine.SetTvScreen(tvs_automatic);                   // --screen auto|4:3|16:9
//   engine.SetTargetSize(4400LL * 1048576);              // --target-size MB
//   engine.SetQMin(2);                                   // --quality 1|2|3
//   engine.SetThreadCount(0);                            // --threads N (0: all cores)
//   TTitleSource src;                                    // one per INPUT
//   src.files = {"holiday.mkv"};
//   src.streams = {{0, false, ""}, {-250000, false, "fr"}}; // --delay / --audio-lang, by stream
//   src.chaptersMs = AutomaticChapters(durationUs, 300000, 0); // --chapters-every 300
//   engine.AddTitle("holiday", src);
//   TConversionHooks hooks;
//   hooks.OnProgress = [](int64_t total, int64_t done) { ... };
//   hooks.OnTitleDone = [](int title, const TConversionStatistics &stats) { ... };
//   hooks.OnConversionDone = [](bool succeeded) { ... };
//   engine.Start(std::move(hooks));                      // false when a job already runs
//   ...  engine.SetPaused(true/false);  engine.Cancel(); // Ctrl-C: Cancel(), then Wait()
//   engine.Wait();                                       // joins the worker
//   bool ok = engine.JobSucceeded();                     // false when failed or cancelled
//
// The job contract:
// - Setup calls (Reset, Set..., AddTitle, IfoOptions, OnLog) are made only while no job runs.
// - The hooks of a job are given to Start and stay fixed until the job has ended: the engine
//   keeps its own copy of them and of OnLog as it is at Start, and the worker reads only
//   those copies. Nothing the client changes while the job runs reaches the worker.
// - Threads: Start, SetPaused, Cancel and Wait run on the caller's thread. Every hook of
//   TConversionHooks is called on the worker thread, the done hook included. OnLog is called
//   on the caller's thread during setup calls (AddTitle) and on the worker thread during a
//   job: the video encoder works on a thread of its own, but its messages are handed to the
//   worker, which passes them on. The media libraries' own threads never call a hook; their
//   messages go to av::setLibraryLogSink (standard error by default; a client that wants
//   them quiet lowers av_log_set_level).
// - Figures reach the client as copies: OnTitleStart gets the encoder options of the title,
//   OnTitleDone the statistics of the title; neither is a view into the worker's state.
// - Destruction cancels the job and joins the worker before anything is cleared.
//
// A cancelled or failed job keeps the VOB files of the titles it wrote but writes no IFO file.
// A job whose target size is used up before its last title ends after the current title,
// writes the IFO files of the titles it converted and names the titles it left out.
// A disc gets a title menu when IfoOptions().MenuPresent is set (off after Reset) and a menu
// pages factory is set (MakeMenuPages unless the client gives another): after the last title
// the job takes the menu decisions (PlanMenu), makes the pages from SetMenu's choices, the
// titles' names and chapters (with scene-selection pages, a thumbnail of each chapter taken
// from the written title; pages that can't be made leave the disc without a menu, with a
// warning), announces them with OnTitleStart(0), encodes them into VIDEO_TS.VOB
// (progress in pictures, previews and cancel as for a title) and writes the IFO files with
// the menu tables. The menu's largest size is kept from the titles' video budget. IfoOptions()
// also holds the loop, sequential-play and auto-play choices.

#include "authoring/IfoAssembly.h"
#include "base/LoggingObject.h"
#include "engine/ConversionHooks.h"
#include "engine/ConversionOptions.h"
#include "engine/EncoderOptions.h"
#include "engine/TitleDecisions.h"
#include "media/CancelFlag.h"
#include "media/TitleSet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FieldCoding.h"
#include "engine/MenuSource.h"
#include "engine/TitleConverter.h"

// What a job decides for one title before converting it (AvConverter::PlanTitles).
struct TTitlePlan {
  std::string name;
  TTitleContext title;                        // standard, screen, bands, frame rate, encoder options
  avconv::TFraction codedRate;                // the frame rate the pictures are coded at
  avconv::TPulldownDecision pulldown;         // film rates shown at the standard's rate
  avconv::TFieldDecision fields;              // frames or fields
  std::vector<int> audioStreams;              // the title's stream numbers of its sound streams
  std::vector<avconv::TAudioTrackPlan> audio; // per sound stream, in stream order
  std::vector<int64_t> chapterStarts;         // 90 kHz, from the title's start
};

// What a job decides for its title menu (AvConverter::PlanMenu): the same decisions whether
// the menu is encoded or only previewed.
struct TMenuPlan {
  bool pal = true;
  bool wide = false;               // 16:9 menu pictures
  TMenuSettings menu;              // the choices, with the titles per page as decided
  std::vector<TMenuEntry> entries; // one per title: its name and chapter starts
  int titlePages = 0;
  std::vector<int> scenePages; // scene-selection pages of each title (0: none)
  // Title pages and scene-selection pages.
  int PageCount() const;
};

class AvConverter : public TLoggingObject {
public:
  AvConverter();
  ~AvConverter() override;
  AvConverter(const AvConverter &) = delete;
  AvConverter &operator=(const AvConverter &) = delete;

  // --- Setup (only while no job runs) ---

  // Resets the options and clears the title sets and their names.
  void Reset();
  // The VIDEO_TS folder the disc is written into (created when missing).
  void SetOutputFolder(const std::string &folder);
  const std::string &OutputFolder() const { return m_outputFolder; }
  void SetVideoStandard(e_video_standard s) { m_videoStandard = s; }
  e_video_standard VideoStandard() const { return m_videoStandard; }
  void SetTvScreen(e_tv_screen s) { m_tvScreen = s; }
  // Picture width: automatic (half-D1 below 2.5 Mbit/s of video), full or half.
  void SetResolution(e_resolution r) { m_resolution = r; }
  // Minimum quantiser of the video encoder (1 best … 31).
  void SetQMin(int q) { m_options.SetQMin(q); }
  // Disc size to fill, bytes.
  void SetTargetSize(int64_t bytes) { m_targetSize = bytes; }
  int64_t TargetSize() const { return m_targetSize; }
  // Decoder threads per stream and encoder slice threads; 0 or less: one per processor core.
  void SetThreadCount(int n);
  int ThreadCount() const { return m_threadCount; }
  // The original files are copied beside the disc: their size is reserved.
  void SetCopyOriginals(bool on) { m_copyOriginals = on; }
  // Draws text subtitles into sub-pictures (the front end gives the one of its graphics
  // library); without it, text subtitles are left out with an error in the log.
  void SetTextRenderer(TSttTextRenderer renderer) { m_textRenderer = std::move(renderer); }
  // Priority of the job's threads (the worker, and the encoder and codec threads it starts).
  // Safe while a job runs: a change takes effect from the next title.
  void SetPriority(TThreadPriority p) { m_priority.store(p); }
  TThreadPriority Priority() const { return m_priority.load(); }
  // Preview pictures are sent to the job's OnPreviewPicture hook.
  void SetSendPreview(bool on) { m_sendPreview = on; }
  // Playback options written into the IFO files (loop, sequential, auto play).
  TIfoParametersContext &IfoOptions() { return m_ifoOptions; }
  // The title menu's choices (title line, background, entries per page, fonts, colours);
  // used when IfoOptions().MenuPresent is set.
  void SetMenu(const TMenuSettings &menu) { m_menu = menu; }
  const TMenuSettings &Menu() const { return m_menu; }
  // Makes the pages of a build's menu from its choices, the disc's standard and shape and one
  // entry per title (null: the pages can't be made, said in the log). Without one the menu
  // can't be made and a disc that asks for one starts with its first title.
  using TMenuPagesFactory = std::function<std::unique_ptr<TMenuPictureSource>(
      const TMenuSettings &menu, bool pal, bool wide, const std::vector<TMenuEntry> &entries,
      TLoggingObject &log)>;
  void SetMenuPagesFactory(TMenuPagesFactory factory) { m_menuPages = std::move(factory); }
  // Bytes kept for the menu video when the disc gets a menu (none otherwise): the most its
  // pages can take, title pages and scene-selection pages (counted from the titles' chapter
  // marks), reserved before the titles' video rates are computed.
  int64_t MenuReserve() const;
  // The decisions a job takes for the menu of all its titles, without encoding anything: the
  // shape of the pictures from the titles' screen decisions, the titles a page lists, the
  // standard of the first title, each title's chapter starts. Their log lines go to OnLog.
  // Not while a job runs.
  TMenuPlan PlanMenu();

  // A new, empty title set (the engine's log hook and cancellation flag), appended and current.
  Tav_titleset *NewTitleSet(const std::string &name);
  // NewTitleSet plus its source with the user's choices (its chapters included). Null (and
  // the title set removed) when the source cannot be opened or holds more chapter marks than
  // a title has cells for (kMaxAddedChapters besides its start).
  Tav_titleset *AddTitle(const std::string &name, const TTitleSource &source);
  int TitleCount() const { return int(m_titleSets.size()); }
  Tav_titleset *TitleSet(int i) const { return m_titleSets.at(size_t(i)).get(); }
  const std::vector<std::string> &TitleNames() const { return m_titleNames; }

  // Size figures (bytes, µs).
  int64_t AudioSize() const;
  int64_t OriginalsSize() const;
  int64_t VideoBudget() const;
  int64_t TotalDuration() const;

  // The decisions a job would take for each title, in order, without converting anything:
  // the same decision functions run as during a job, and their log lines go to OnLog. The
  // video budget of a title assumes that the titles before it fill theirs. Not while a job
  // runs. False when a title cannot be prepared (its reason is logged).
  bool PlanTitles(std::vector<TTitlePlan> &plans);

  // --- Job control ---

  // Starts the worker thread with the job's hooks (joining the thread of an ended job);
  // false when a job runs or when called from the done hook.
  bool Start(TConversionHooks hooks = {});
  // Pauses or resumes the worker between packets.
  void SetPaused(bool on);
  bool Paused() const { return m_paused.load(); }
  // Ends a running job at the next packet (a pause is lifted). Safe from any thread and
  // from a signal-watching thread.
  void Cancel();
  bool Cancelled() const { return m_cancel.isSet(); }
  bool Running() const { return m_running.load(); }
  // Waits for the worker thread to end (no-op without one or on the worker itself), then
  // lets go of the job's hooks.
  void Wait();
  // The last job wrote every title and the IFO files.
  bool JobSucceeded() const { return m_jobSucceeded.load(); }
  // Titles (numbers from 1) the last job left out because the target size was used up; the
  // titles before them were written with their IFO files. Read once the job has ended.
  const std::vector<int> &LeftOutTitles() const { return m_leftOutTitles; }

private:
  void execute();
  bool runJob();
  // With the automatic standard, the one TV system of the disc (m_discStandard).
  void decideDiscStandard();
  bool textRendererAvailable();
  // Per-title decisions into `title`; false stops the job.
  bool prepareTitle(Tav_titleset &ts, int index, TTitleContext &title);
  void logDecision(const avconv::TDecisionMessage &m) const;
  void waitWhilePaused();
  void reportDiscSize();
  // Encodes the menu pages of the converted titles into VIDEO_TS.VOB (menuRecord) and gives
  // ifo its pages: encoded; not made (the pages could not be made, the disc goes without a
  // menu); or failed (the job ends: the encoder failed or the job was cancelled).
  enum class TMenuOutcome { encoded, notMade, failed };
  TMenuOutcome encodeMenu(int titles, TVobuCollection &menuRecord, TIfoParametersContext &ifo);
  // The menu decisions for the first `titles` titles of the disc of standard `pal`, logged
  // to `log` when given. Once the titles are written (`written`), chapter starts are those of
  // their cells, else those of their chapter marks.
  TMenuPlan planMenu(int titles, bool pal, bool written, const TLoggingObject *log) const;
  bool menuWanted() const { return m_ifoOptions.MenuPresent && m_menuPages != nullptr; }
  // Gives the worker thread the conversion priority when it differs from the one it has.
  void applyPriority();

  // Options.
  avconv::TEncoderOptions m_options;
  e_video_standard m_videoStandard = vs_automatic;
  e_tv_screen m_tvScreen = tvs_automatic;
  e_resolution m_resolution = res_automatic;
  int64_t m_targetSize = avconv::kDefaultTargetSize;
  int m_threadCount = 1;
  bool m_copyOriginals = false;
  bool m_sendPreview = false;
  TSttTextRenderer m_textRenderer;
  TIfoParametersContext m_ifoOptions;
  TMenuSettings m_menu;
  TMenuPagesFactory m_menuPages;
  std::string m_outputFolder;

  // Title sets.
  Tav_titlesetList m_titleSets;
  std::vector<std::string> m_titleNames;

  bool m_warnedNoGui = false;

  // Job state. The hooks and the log hook are the running job's own copies, read by the
  // worker only; they change only while no worker thread exists.
  TConversionHooks m_hooks;
  TLoggingObject m_jobLog;
  bool m_jobLogActive = false; // title sets report through m_jobLog
  // With the automatic standard, the one TV system of the disc being built.
  avconv::TDiscStandardDecision m_discStandard;
  TCancelFlag m_cancel;
  std::atomic<TThreadPriority> m_priority{tpNormal};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_jobSucceeded{false};
  std::vector<int> m_leftOutTitles; // written by the worker, read after it has ended
  // Worker time spent multiplexing and writing IFO files, against the whole job (seconds).
  double m_authoringSeconds = 0;
  // Worker time spent encoding the menu (seconds).
  double m_menuSeconds = 0;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseChanged;
  std::thread m_worker;
};
