/*
 * Burns a disc folder without a window, on the calling thread. Run sizes the folder and, unless
 * the caller already checked, checkMedia runs the work TMediaCheck posts through a local
 * EventQueue until the medium is usable, too small, interrupted or late. Run then replaces the
 * engine's event handler with one that records notices and wakes a second queue. It starts writing
 * and turns the notices into status and progress until the finished notice brings the code. It
 * then restores the handler, stops polling and lets resultReport log the code and possibly remove
 * the folder.
 */
#include "shell/BurnSequence.h"

#include "burning/BurningEngine.h"
#include "burning/MediaCheck.h"
#include "burning/VolumeName.h"
#include "shell/OutputFolder.h"
#include "shell/VidorraSettings.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The longest single wait, so interruption and the media timeout are rechecked at least every 200
// ms.
constexpr auto kWaitStep = std::chrono::milliseconds(200);

// The engine's notifications (or any work for the owner's thread), handed over from the
// library's threads.
class EventQueue {
public:
  void push(std::function<void()> f) {
    {
      std::lock_guard lock(m_lock);
      m_items.push_back(std::move(f));
    }
    m_ready.notify_one();
  }
  // The next item, or none after `wait`.
  std::function<void()> pop(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    // The predicate also covers items pushed before the wait began; on timeout an empty function
    // comes back, which callers test.
    if (!m_ready.wait_for(lock, wait, [this] { return !m_items.empty(); }))
      return {};
    auto f = std::move(m_items.front());
    m_items.pop_front();
    return f;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_items;
};

// Uses the error_code overloads, so nothing throws: an error ends the walk with the sum so far,
// and a missing folder gives 0.
uint64_t treeBytes(const fs::path &folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      total += it->file_size(ec);
  return total;
}

} // namespace

bool IsDiscFolder(const fs::path &folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "VIDEO_TS.IFO", ec) ||
         fs::is_regular_file(folder / "VIDEO_TS" / "VIDEO_TS.IFO", ec);
}

TBurnSequence::TBurnSequence(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, TShellTexts &texts)
    : m_engine(engine), m_settings(settings), m_texts(texts) {
}

void TBurnSequence::status(const QString &text) {
  if (OnStatusText)
    OnStatusText(text);
}

// The media check without its dialog: the writer, then the first medium report that settles
// it. A suitable medium goes on at once (no countdown without a window).
int TBurnSequence::checkMedia(int64_t requiredSectors, const Options &options) {
  if (m_engine.GetWritersCount() == 0) {
    LogFmt(EVT_ERROR, "No DVD writer found");
    return bc_device_init_failed;
  }
  EventQueue queue;
  TMediaCheck check(m_engine);
  // Posted work runs here on the calling thread, inside the loop below.
  check.Post = [&queue](std::function<void()> f) { queue.push(std::move(f)); };
  check.Translate = [this](const std::string &english) {
    return m_texts.TsBurn.Lookup(QString::fromStdString(english)).toStdString();
  };
  check.Open(m_settings.Burn_Writer().toLatin1(), requiredSectors,
             options.speed ? *options.speed : m_settings.Burn_Speed().toStdString(), options.writer);
  LogFmt(EVT_INFO, "Writer: %s", m_engine.GetWriterName(check.SelectedWriter()));
  // The first report of the medium comes from the polling thread: it is given a moment even
  // when no waiting is wanted.
  constexpr int kFirstReportSeconds = 5;
  const auto start = std::chrono::steady_clock::now();
  bool reported = false, askedForMedium = false;
  // A usable medium is accepted before the size, interrupt and timeout tests, so one reported
  // usable in the same pass is not lost.
  for (;;) {
    if (auto f = queue.pop(kWaitStep)) {
      f();
      reported = true;
    }
    if (check.BurnEnabled())
      break;
    if (check.MediumTooSmall()) {
      Log(EVT_ERROR, check.Title());
      check.Close(false);
      return bc_too_big;
    }
    if (interrupted()) {
      check.Close(false);
      return bc_write_error;
    }
    const int waited = int(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    // Before any report the limit is at least five seconds, after it exactly mediaWaitSeconds.
    // With 0, the loop waits up to 5 s for a report, and the first report that does not enable
    // burning fails with bc_media_not_ready; with 30, the limit is 30 s either way.
    if (waited >=
        (reported ? options.mediaWaitSeconds : std::max(options.mediaWaitSeconds, kFirstReportSeconds))) {
      Log(EVT_ERROR, check.StatusText().empty() ? check.Title() : check.StatusText());
      check.Close(false);
      return bc_media_not_ready;
    }
    if (!askedForMedium && !check.StatusText().empty()) {
      status(QString::fromStdString(check.Title()));
      askedForMedium = true;
    }
  }
  Log(EVT_INFO, check.StatusText());
  if (check.SelectedSpeed() >= 0)
    LogFmt(EVT_INFO, "Burning speed: %s", check.Speeds()[size_t(check.SelectedSpeed())].text);
  check.Close(true);
  return bc_success;
}

int TBurnSequence::Run(const fs::path &folder, const Options &options) {
  m_removed = false;
  m_volumeName = options.volumeName.empty() ? DefaultVolumeName(folder.string()) : options.volumeName;
  // An explicit option wins; otherwise an existing folder is kept and a built one follows
  // Burn_delete_files.
  const bool deleteAfter = options.deleteAfterBurn ? *options.deleteAfterBurn
                                                   : !options.fromExisting && m_settings.Burn_delete_files();
  status(QString());

  // Required size: every file below the folder, in 2048-byte sectors.
  const int64_t requiredSectors = int64_t(treeBytes(folder) >> 11);
  // Saved before the check so it can be restored; a failed check never replaced it, and its report
  // never deletes the folder.
  const TEngineEvent previous = m_engine.GetOnEvent();
  if (int code = options.mediaChecked ? int(bc_success) : checkMedia(requiredSectors, options);
      code != bc_success) {
    m_engine.SetEnablePolling(false);
    resultReport(code, folder, false, options);
    return code;
  }

  status(ts("Burn sequence started..."));
  EventQueue queue;
  struct Notice {
    int code;
    int64_t value;
  };
  std::deque<Notice> notices;
  std::mutex noticeLock;
  // Runs on the engine's threads and only records the notice under noticeLock, then wakes the loop
  // with an empty item. It refers to locals of Run, so it is replaced before Run returns.
  m_engine.SetOnEvent([&](TAbstractHeadlessEngine *, uint8_t code, int64_t value, const std::string &) {
    {
      std::lock_guard lock(noticeLock);
      notices.push_back({code, value});
    }
    queue.push({});
  });
  m_engine.SetSendWebStats(m_settings.Burn_Send_Stats());
  m_engine.SetDontAutoEject(options.dontEject ? *options.dontEject
                                              : m_settings.Burn_Dont_Eject_At_Completion());
  m_engine.SetSimulate(options.simulate);
  logFmt(EVT_INFO, "Burned folder: \"%s\"", folder.string());
  logFmt(EVT_INFO, "Media name: \"%s\"", m_volumeName);

  int result = -1;
  if (!m_engine.StartWriting(folder.string(), m_volumeName))
    result = bc_device_busy;
  bool aborting = false;
  while (result < 0) {
    queue.pop(kWaitStep);
    // AbortWrite is asked once; the loop still waits for the engine's finished notice.
    if (interrupted() && !aborting) {
      aborting = true;
      status(ts("Aborting burn sequence..."));
      m_engine.AbortWrite();
    }
    std::deque<Notice> batch;
    {
      std::lock_guard lock(noticeLock);
      // The swap holds the lock only briefly, so the engine's threads never wait on status
      // callbacks.
      batch.swap(notices);
    }
    for (const Notice &n : batch) {
      switch (n.code) {
      case bn_browsing:
        status(ts("Browsing files..."));
        break;
      case bn_caching:
        status(ts("Caching files..."));
        break;
      case bn_erasing:
        status(ts("Erasing..."));
        break;
      case bn_formatting:
        status(ts("Formatting..."));
        break;
      case bn_writing:
        status(ts("Writing..."));
        break;
      case bn_finalizing:
        status(ts("Finalizing..."));
        break;
      case bn_finished:
        status(ts("Burn completed..."));
        result = int(n.value);
        break;
      case bn_device_count:
        logFmt(EVT_INFO, "Number of CD/DVD devices changed. Now %d", n.value);
        break;
      default:
        break;
      }
      if (OnProgress && (n.code == bn_erasing || n.code == bn_formatting || n.code == bn_writing ||
                         n.code == bn_finalizing))
        OnProgress(n.code, int(n.value));
      // Notices after the finished one in the same batch are dropped.
      if (result >= 0)
        break;
    }
  }
  m_engine.SetOnEvent(previous);
  m_engine.SetEnablePolling(false);
  resultReport(result, folder, deleteAfter, options);
  return result;
}

void TBurnSequence::resultReport(int code, const fs::path &folder, bool deleteAfter, const Options &options) {
  const QString text = ts(BurnCompletionText(code).c_str());
  status(text);
  // bc_started logs as information, but only bc_success goes on to the box and the removal.
  Log(code == bc_success || code == bc_started ? EVT_INFO : EVT_ERROR, text.toStdString());
  if (code != bc_success)
    return;
  if (OnInformationBox)
    OnInformationBox(QStringLiteral("Vidorra"), ts("Operation complete."));
  // Paths shorter than four characters, such as "/" or "C:\", are never removed.
  if (!deleteAfter || folder.string().size() < 4)
    return;
  const shell::FolderCheck removed = shell::removeDiscFolder(
      folder, options.inputs, {fs::path(m_settings.Gen_Workingfolder().toStdString())});
  if (removed.ok) {
    m_removed = true;
    logFmt(EVT_INFO, "Folder %s has been removed", folder.string());
  } else {
    Log(EVT_WARNING, removed.error);
  }
}
