/*
 * Drives libburn to write a disc image onto an optical drive or a "stdio:" file writer, and
 * reports events through a callback. Writers are scanned at construction or added by address; the
 * selected one is grabbed on first need and kept in m_grab until released. Each libburn call runs
 * inside a Turn holding m_lock, and notifications raised meanwhile wait in an outbox until the
 * turn ends. A poller thread re-reads the medium and reports changes, while StartWriting runs
 * writeJob on its own thread, ending with bn_finished. While m_writing is set, medium queries give
 * the last medium seen.
 */
#include "burning/LibburnBurner.h"

#include <libburn/libburn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace burn;
namespace fs = std::filesystem;

namespace {

// Bytes per data sector; image sizes and libburn's available space are divided by it to count
// sectors.
constexpr int kSector = 2048;
// Longest wait of pollLoop between two medium checks when nothing wakes it.
constexpr auto kPollInterval = std::chrono::milliseconds(1500);
// Pause between two status looks while erasing or writing.
constexpr auto kStatusInterval = std::chrono::milliseconds(100);
// libburn's profile number of a stdio: pseudo-drive; it is shown as a hard disk (type 1).
constexpr int kStdioProfile = 0xffff;
constexpr int kHardDiskType = 1;
// Nominal 1x rates in libburn's speed unit (1000 bytes/s).
constexpr double kCdRate = 176.4, kDvdRate = 1385.0, kBdRate = 4495.5;
// The fifo between the image and the drive: 16 MiB of sectors.
constexpr int kFifoChunks = 8192;

// Copies at most max bytes, stopping at the first NUL, then drops trailing spaces, because
// libburn's fixed-width fields (vendor, product, reasons) may be space-padded and unterminated;
// "ABC  " with max 5 gives "ABC".
std::string trimmed(const char *text, size_t max) {
  std::string s(text, strnlen(text, max));
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// Profiles 0x08 to 0x0a count as CD and 0x40 to 0x43 as BD; every other profile, the stdio
// pseudo-drive included, is measured against the DVD rate.
double nominalRate(int profile) {
  if (profile >= 0x08 && profile <= 0x0a)
    return kCdRate;
  if (profile >= 0x40 && profile <= 0x43)
    return kBdRate;
  return kDvdRate;
}

// The burn_source of a write: reads the image sector by sector; a failure or a short image
// is remembered so that the write does not count as good.
struct ImageSource {
  // The image libburn pulls from; owned by writeImage's caller.
  TBurnImage *image = nullptr;
  // Announced byte size; libburn may change it through setImageSize.
  off_t size = 0;
  // Bytes handed to libburn so far; writeImage compares it with size to spot an image that ended
  // early.
  uint64_t delivered = 0;
  bool failed = false;
  std::string error;
};

// Fills libburn's buffer with repeated Read calls until it is full or Read returns 0 at the
// image's end, so the result may be short; a negative Read records the image's error and gives -1
// to libburn.
int readImage(burn_source *source, unsigned char *buffer, int size) {
  auto *s = static_cast<ImageSource *>(source->data);
  int filled = 0;
  while (filled < size) {
    const int64_t n = s->image->Read(buffer + filled, size_t(size - filled));
    if (n < 0) {
      s->failed = true;
      s->error = s->image->Error();
      return -1;
    }
    if (n == 0)
      break;
    filled += int(n);
  }
  s->delivered += uint64_t(filled);
  return filled;
}
// get_size callback: the announced size, not what has been read.
off_t imageSize(burn_source *source) {
  return static_cast<ImageSource *>(source->data)->size;
}
// set_size callback; 1 tells libburn the new size is taken.
int setImageSize(burn_source *source, off_t size) {
  static_cast<ImageSource *>(source->data)->size = size;
  return 1;
}
void keepImageSource(burn_source *) {
  // The ImageSource lives on the write thread's stack, beyond the source's last use.
}

// libburn's severity as the prefix of a bn_message text; null for debugging chatter.
const char *prefixOf(const char *severity) {
  // Any severity not named below yields null, and drainMessages then drops the message.
  const std::string s(severity);
  if (s == "ABORT" || s == "FATAL")
    return "Critical error: ";
  if (s == "FAILURE" || s == "SORRY")
    return "Error: ";
  if (s == "WARNING" || s == "MISHAP")
    return "Warning: ";
  if (s == "HINT" || s == "NOTE" || s == "UPDATE")
    return "Info: ";
  return nullptr;
}

// Scales done/total to 0..65535 with a 64-bit product so large sector counts cannot overflow; 1000
// of 4000 gives 65535000 / 4000 = 16383. A total of 0 or less gives 0, and the clamp holds the
// value in range when done is negative or passes total.
int progress(int done, int total) {
  if (total <= 0)
    return 0;
  return int(std::clamp<int64_t>(int64_t(done) * 65535 / total, 0, 65535));
}

} // namespace

// Owns the info array from burn_drive_scan_and_grab, of which only the first drive is used; the
// destructor frees the array, and releaseLocked releases the drive before the Grab is reset.
struct TLibburnBurner::Grab {
  burn_drive_info *infos = nullptr;
  burn_drive *drive() const { return infos ? infos[0].drive : nullptr; }
  ~Grab() {
    if (infos)
      burn_drive_info_free(infos);
  }
};

// The drive scan runs only if libburn started; the poller thread starts either way.
TLibburnBurner::TLibburnBurner(TBurnImageOpener openImage) : m_openImage(std::move(openImage)) {
  m_initialized = burn_initialize() != 0;
  if (m_initialized) {
    // Messages are queued for the notifications; libburn prints none itself.
    burn_msgs_set_severities(const_cast<char *>("NOTE"), const_cast<char *>("NEVER"),
                             const_cast<char *>("libburn: "));
    scanDrives();
  }
  m_poller = std::thread([this] { pollLoop(); });
}

// Order matters: the abort flag lets a running write cancel, and joining the writer first means no
// write uses libburn afterwards; m_stop is set under m_pollLock so the poller's wait cannot miss
// it; only then is the drive released without ejecting and libburn finished.
TLibburnBurner::~TLibburnBurner() {
  m_abort.store(true);
  if (m_writer.joinable())
    m_writer.join();
  {
    std::lock_guard lock(m_pollLock);
    m_stop.store(true);
  }
  m_pollWake.notify_all();
  m_poller.join();
  std::lock_guard lock(m_lock);
  if (m_grab && m_grab->drive())
    burn_drive_release(m_grab->drive(), 0);
  m_grab.reset();
  if (m_initialized)
    burn_finish();
}

// deliver copies the callback before each batch, so a new callback takes effect from the next
// batch.
void TLibburnBurner::SetCallback(Callback callback) {
  std::lock_guard lock(m_callbackLock);
  m_callback = std::move(callback);
}

namespace {
// How many turns at libburn the running thread holds (0 or 1).
thread_local int t_turns = 0;
// The running thread is handing out notifications.
thread_local bool t_delivering = false;
} // namespace

// One thread's turn at libburn: the lock held; notifications raised meanwhile are handed out
// when the turn ends, so that no handler runs while libburn is locked (a handler may call
// back into the library from any thread).
class TLibburnBurner::Turn {
public:
  // Blocks until m_lock is free; the count makes deliver hold back notices raised during the turn.
  explicit Turn(TLibburnBurner &burner) : m_burner(burner), m_lock(burner.m_lock) { ++t_turns; }
  ~Turn() {
    if (m_lock.owns_lock())
      unlock();
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;
  // The count drops before deliver so that deliver hands out what the turn queued.
  void unlock() {
    m_lock.unlock();
    --t_turns;
    m_burner.deliver();
  }
  // Retakes the lock without handing anything out.
  void lock() {
    m_lock.lock();
    ++t_turns;
  }

private:
  TLibburnBurner &m_burner;
  std::unique_lock<std::mutex> m_lock;
};

// Queues the notice and tries to hand it out at once; inside a turn or a handler it waits in the
// outbox.
void TLibburnBurner::notify(int code, int64_t value, const std::string &text) {
  {
    std::lock_guard lock(m_outboxLock);
    m_outbox.push_back({code, value, text});
  }
  deliver();
}

// The outbox is swapped out before handlers run, so a handler may notify again; the loop repeats
// until the outbox stays empty, and a nested call on this thread returns at once, so notices
// raised by handlers still go out in order from the outer loop. Without a callback, the notices
// are dropped.
void TLibburnBurner::deliver() {
  // Within a turn: at its end. Within a handler of this thread: by the loop below.
  if (t_turns > 0 || t_delivering)
    return;
  std::lock_guard order(m_deliverLock); // one thread hands out at a time, in order
  t_delivering = true;
  for (;;) {
    std::vector<Notice> notices;
    {
      std::lock_guard lock(m_outboxLock);
      notices.swap(m_outbox);
    }
    if (notices.empty())
      break;
    Callback callback;
    {
      std::lock_guard lock(m_callbackLock);
      callback = m_callback;
    }
    if (callback)
      for (const Notice &n : notices)
        callback(n.code, n.value, n.text);
  }
  t_delivering = false;
}

// Pulls every queued libburn message of severity NOTE or above; a message carrying an OS error
// number gets that error's text appended.
void TLibburnBurner::drainMessages() {
  char text[BURN_MSGS_MESSAGE_LEN];
  char severity[80];
  int code = 0, osErrno = 0;
  while (burn_msgs_obtain(const_cast<char *>("NOTE"), &code, text, &osErrno, severity) > 0) {
    if (const char *prefix = prefixOf(severity)) {
      std::string line = trimmed(text, sizeof text);
      if (osErrno)
        line += std::string(" (") + std::strerror(osErrno) + ")";
      message(prefix, line);
    }
  }
}

// The optical drives of the system, in the order of their addresses; the scan leaves none of
// them opened.
void TLibburnBurner::scanDrives() {
  burn_drive_info *infos = nullptr;
  unsigned int count = 0;
  int r;
  // burn_drive_scan gives 0 while the scan is still running, more than 0 on success and less than
  // 0 on failure, which leaves the list empty.
  while ((r = burn_drive_scan(&infos, &count)) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<Writer> found;
  if (r > 0) {
    for (unsigned int i = 0; i < count; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = {};
      // A drive whose address cannot be read is left out.
      if (burn_drive_d_get_adr(infos[i].drive, adr) <= 0)
        continue;
      Writer w;
      w.address = adr;
      w.name = trimmed(infos[i].vendor, sizeof infos[i].vendor) + " " +
               trimmed(infos[i].product, sizeof infos[i].product) + " (" + w.address + ")";
      found.push_back(w);
    }
    // Each drive is forgotten, forced, so the scan leaves none held.
    for (unsigned int i = 0; i < count; ++i)
      burn_drive_info_forget(&infos[i], 1);
    burn_drive_info_free(infos);
  }
  drainMessages();
  // Letters are given after sorting, so the address order decides them: the first 23 drives get D
  // to Z and any further drive gets 0.
  std::sort(found.begin(), found.end(), [](const Writer &a, const Writer &b) { return a.address < b.address; });
  char letter = 'D';
  for (auto &w : found)
    w.letter = letter <= 'Z' ? letter++ : 0;
  std::lock_guard lock(m_lock);
  m_writers = std::move(found);
}

int TLibburnBurner::WritersCount() const {
  std::lock_guard lock(m_lock);
  return int(m_writers.size());
}

std::string TLibburnBurner::WriterName(int index) const {
  std::lock_guard lock(m_lock);
  // A negative index turns into a huge size_t and fails the bounds check, so it yields an empty
  // name; the other getters behave the same.
  return size_t(index) < m_writers.size() ? m_writers[size_t(index)].name : std::string();
}

std::string TLibburnBurner::WriterAddress(int index) const {
  std::lock_guard lock(m_lock);
  return size_t(index) < m_writers.size() ? m_writers[size_t(index)].address : std::string();
}

char TLibburnBurner::WriterLetter(int index) const {
  std::lock_guard lock(m_lock);
  return size_t(index) < m_writers.size() ? m_writers[size_t(index)].letter : char(0);
}

int TLibburnBurner::CurrentWriter() const {
  std::lock_guard lock(m_lock);
  return m_current;
}

// Gives the index of the writer at address, adding it unless an entry with the same address
// exists; -1 when libburn did not start, the address is empty or fails its checks.
int TLibburnBurner::AddWriter(const std::string &address) {
  if (!m_initialized || address.empty())
    return -1;
  Writer w;
  if (address.rfind("stdio:", 0) == 0) {
    // A file writer: the file's folder must exist; the file itself is made by the write.
    std::error_code ec;
    // Made absolute so that two spellings of one file end with the same address and match as
    // duplicates.
    fs::path file = fs::absolute(address.substr(6), ec);
    if (ec || file.filename().empty() || !fs::is_directory(file.parent_path(), ec) || fs::is_directory(file, ec))
      return -1;
    w.address = "stdio:" + file.string();
    w.name = "File " + file.string();
    w.file = true;
  } else {
    char adr[BURN_DRIVE_ADR_LEN] = {};
    std::error_code ec;
    // A device address must exist and fit libburn's address buffer.
    if (address.size() >= sizeof adr || !fs::exists(address, ec))
      return -1;
    // A path libburn cannot map to a drive address is kept as given.
    if (burn_drive_convert_fs_adr(const_cast<char *>(address.c_str()), adr) <= 0)
      std::strncpy(adr, address.c_str(), sizeof adr - 1);
    w.address = adr;
    w.name = w.address;
  }
  std::lock_guard lock(m_lock);
  for (size_t i = 0; i < m_writers.size(); ++i)
    if (m_writers[i].address == w.address)
      return int(i);
  m_writers.push_back(w);
  return int(m_writers.size() - 1);
}

// Caller holds m_lock; with eject the tray opens as the drive is released.
void TLibburnBurner::releaseLocked(bool eject) {
  if (m_grab && m_grab->drive())
    burn_drive_release(m_grab->drive(), eject ? 1 : 0);
  m_grab.reset();
}

// Grabs the selected writer on first need and keeps it; on failure m_grab stays empty so the next
// call tries again. No selection (m_current -1) gives null.
void *TLibburnBurner::grabbedDriveLocked() {
  if (m_grab)
    return m_grab->drive();
  if (size_t(m_current) >= m_writers.size())
    return nullptr;
  auto grab = std::make_unique<Grab>();
  const std::string address = m_writers[size_t(m_current)].address;
  if (burn_drive_scan_and_grab(&grab->infos, const_cast<char *>(address.c_str()), 0) != 1) {
    grab->infos = nullptr; // left invalid on failure
    drainMessages();
    return nullptr;
  }
  m_grab = std::move(grab);
  return m_grab->drive();
}

// Refused during a write. An out-of-range index selects no writer and returns false; clearing
// m_lastMedium and setting m_pollAgain makes the poller report the new writer's medium soon.
bool TLibburnBurner::SetWriter(int index) {
  if (m_writing.load())
    return false;
  bool ok;
  {
    Turn lock(*this);
    releaseLocked(false);
    m_current = size_t(index) < m_writers.size() ? index : -1;
    m_lastMedium = {};
    ok = m_current >= 0 && grabbedDriveLocked() != nullptr;
  }
  m_pollAgain.store(true);
  m_pollWake.notify_all();
  return ok;
}

// Reads the grabbed drive's medium; with reassess, only a real drive (role 1) is re-assessed, so a
// changed disc is seen. The stdio profile is reported as a hard disk.
TLibburnBurner::Medium TLibburnBurner::mediumLocked(bool reassess) {
  Medium m;
  auto *d = static_cast<burn_drive *>(grabbedDriveLocked());
  if (!d)
    return m;
  if (reassess && burn_drive_get_drive_role(d) == 1)
    burn_drive_re_assess(d, 0);
  int profile = 0;
  char name[80] = {};
  burn_disc_get_profile(d, &profile, name);
  m.type = profile == kStdioProfile ? kHardDiskType : profile;
  switch (burn_disc_get_status(d)) {
  case BURN_DISC_BLANK:
    m.status = ms_blank;
    break;
  case BURN_DISC_EMPTY:
    m.status = ms_no_media;
    break;
  case BURN_DISC_APPENDABLE:
  case BURN_DISC_FULL:
    // A medium holding data counts as erasable only if libburn says it can be blanked.
    m.status = burn_disc_erasable(d) ? ms_erasable : ms_not_writable;
    break;
  default:
    m.status = ms_unknown;
  }
  if (m.status == ms_blank) {
    m.freeSectors = int64_t(burn_disc_available_space(d, nullptr) / kSector);
    // A file writer holds what a recordable dual-layer DVD holds, less when its file system
    // has less room: what it writes must fit on a disc.
    if (profile == kStdioProfile)
      m.freeSectors = std::min(m.freeSectors, kDvdDualLayerSectors);
  } else if (m.status == ms_erasable) {
    // Erased, the medium holds what its kind holds.
    m.freeSectors = (profile == 0x15 || profile == 0x16 || profile == 0x2a || profile == 0x2b)
                        ? kDvdDualLayerSectors
                        : kDvdSingleLayerSectors;
  }
  drainMessages();
  return m;
}

// During a write this and the two queries below return the medium taken when the write began,
// without touching the drive.
TMediaStatus TLibburnBurner::MediaStatus() {
  Turn lock(*this);
  if (!m_writing.load())
    m_lastMedium = mediumLocked(false);
  return m_lastMedium.status;
}

int TLibburnBurner::MediaType() {
  Turn lock(*this);
  if (!m_writing.load())
    m_lastMedium = mediumLocked(false);
  return m_lastMedium.type;
}

int64_t TLibburnBurner::EmptyMediaSize() {
  Turn lock(*this);
  if (!m_writing.load())
    m_lastMedium = mediumLocked(false);
  return m_lastMedium.freeSectors;
}

// The drive's write speeds for the loaded medium as pairs of libburn's code and the rounded
// multiple of the 1x rate.
std::vector<TLibburnBurner::Speed> TLibburnBurner::speedsLocked() {
  std::vector<Speed> speeds;
  auto *d = static_cast<burn_drive *>(grabbedDriveLocked());
  if (!d)
    return speeds;
  int profile = 0;
  char name[80] = {};
  burn_disc_get_profile(d, &profile, name);
  burn_speed_descriptor *list = nullptr;
  if (burn_drive_get_speedlist(d, &list) <= 0)
    return speeds;
  // The speeds the drive reports for the loaded medium, each once, fastest first.
  std::vector<int> codes;
  for (burn_speed_descriptor *s = list; s; s = s->next)
    if (s->write_speed > 0 && (s->profile_loaded == profile || s->profile_loaded < 0))
      codes.push_back(s->write_speed);
  burn_drive_free_speedlist(&list);
  std::sort(codes.begin(), codes.end(), std::greater<>());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // Rounded to one decimal: a DVD code of 5540 gives 5540 * 10 / 1385 = 40, shown as 4.0.
  for (int code : codes)
    speeds.push_back({float(std::round(code * 10.0 / nominalRate(profile)) / 10.0), code});
  return speeds;
}

// Empty during a write; MediaWriteSpeeds and WriteSpeeds list the same speeds in the same order,
// multiples here and codes below.
std::vector<float> TLibburnBurner::MediaWriteSpeeds() {
  Turn lock(*this);
  std::vector<float> r;
  if (!m_writing.load())
    for (const Speed &s : speedsLocked())
      r.push_back(s.multiple);
  return r;
}

std::vector<int> TLibburnBurner::WriteSpeeds() {
  Turn lock(*this);
  std::vector<int> r;
  if (!m_writing.load())
    for (const Speed &s : speedsLocked())
      r.push_back(s.code);
  return r;
}

// Switching polling on from off forces a report at the next check even if the medium did not
// change.
void TLibburnBurner::SetEnablePolling(bool on) {
  if (on && !m_polling.load())
    m_pollAgain.store(true);
  m_polling.store(on);
  m_pollWake.notify_all();
}

// Checks the medium when woken by m_pollAgain or stop, or after kPollInterval, and sends one
// notice when a check was forced or the medium differs from the last one seen.
void TLibburnBurner::pollLoop() {
  while (!m_stop.load()) {
    {
      std::unique_lock lock(m_pollLock);
      m_pollWake.wait_for(lock, kPollInterval, [this] {
        return m_stop.load() || (m_polling.load() && m_pollAgain.load());
      });
    }
    if (m_stop.load() || !m_polling.load() || m_writing.load())
      continue;
    Medium now;
    bool changed;
    {
      Turn lock(*this);
      // Looked at again under the lock, since a write may have started during the wait.
      if (m_current < 0 || m_writing.load())
        continue;
      const Medium before = m_lastMedium;
      now = mediumLocked(true);
      m_lastMedium = now;
      changed = m_pollAgain.exchange(false) || !(now == before);
    }
    // Sent after the turn ends.
    if (changed)
      notify(now.status == ms_no_media ? bn_no_media : bn_media_changed, 0);
  }
}

// exchange lets only one caller start a write; the finished writer thread of a previous write is
// joined first. The result arrives later as bn_finished.
bool TLibburnBurner::StartWriting(const std::string &folder, const std::string &volumeName) {
  if (m_writing.exchange(true))
    return false;
  if (m_writer.joinable())
    m_writer.join();
  m_abort.store(false);
  m_writer = std::thread([this, folder, volumeName] { writeJob(folder, volumeName); });
  return true;
}

// Opens the image, writes it and ends with bn_finished carrying the completion code.
void TLibburnBurner::writeJob(std::string folder, std::string volumeName) {
  notify(bn_browsing, 0);
  int code = bc_success;
  std::string why;
  std::unique_ptr<TBurnImage> image;
  if (m_openImage)
    image = m_openImage(folder, volumeName, code, why);
  else
    why = "no disc image writer";
  if (!image) {
    message("Error: ", why);
    // A code the opener left at success or started becomes bc_image_failed; any other failure code
    // it set is kept.
    code = code == bc_success || code == bc_started ? bc_image_failed : code;
  } else if (m_abort.load()) {
    code = bc_write_error;
  } else {
    code = writeImage(*image);
  }
  {
    Turn lock(*this);
    drainMessages();
  }
  // Cleared before bn_finished, so a handler of that notice may query the drive or start another
  // write; m_pollAgain makes the poller report the medium afterwards.
  m_writing.store(false);
  m_pollAgain.store(true);
  notify(bn_finished, code);
}

// Writes the image onto the medium of the selected writer: the checks of drive and medium,
// erasing a medium that holds data, the write with its progress, and the completion code.
int TLibburnBurner::writeImage(TBurnImage &image) {
  Turn lock(*this);
  auto *d = static_cast<burn_drive *>(grabbedDriveLocked());
  if (!d) {
    message("Error: ", "the writer cannot be opened");
    // No selected writer means it could not be set up; a selected one that cannot be grabbed
    // counts as busy.
    return m_current < 0 ? bc_device_init_failed : bc_device_busy;
  }
  // Any role but 1 is taken as a file writer, whose medium is not re-assessed.
  const bool fileWriter = burn_drive_get_drive_role(d) != 1;
  Medium medium = mediumLocked(!fileWriter);
  m_lastMedium = medium;
  if (medium.status != ms_blank && medium.status != ms_erasable) {
    message("Error: ", medium.status == ms_no_media ? "there is no medium in the writer"
                                                    : "the medium in the writer cannot be written");
    return bc_media_not_ready;
  }
  // Whole sectors: an image of 4,700,000,000 bytes gives 2294921.
  const int64_t sectors = int64_t(image.Size() / kSector);
  if (sectors > medium.freeSectors) {
    message("Error: ", "the disc image needs " + std::to_string(sectors) + " sectors, the medium holds " +
                           std::to_string(medium.freeSectors));
    return bc_too_big;
  }

  if (medium.status == ms_erasable) {
    notify(bn_erasing, 0);
    // Fast blanking; the lock is released while it runs so that notices and other threads' queries
    // go on, and the loop ends at the first look that finds the drive idle.
    burn_disc_erase(d, 1);
    burn_progress p{};
    lock.unlock();
    std::this_thread::sleep_for(kStatusInterval);
    while (burn_drive_get_status(d, &p) != BURN_DRIVE_IDLE) {
      notify(bn_erasing, progress(p.sector, p.sectors));
      std::this_thread::sleep_for(kStatusInterval);
    }
    lock.lock();
    // After the erase the medium must read as blank.
    medium = mediumLocked(true);
    if (medium.status != ms_blank) {
      message("Error: ", "the medium could not be erased");
      return bc_erase_failed;
    }
  }

  // Lives on this stack until cleanup frees the fifo, which is why keepImageSource frees nothing.
  ImageSource state;
  state.image = &image;
  state.size = off_t(image.Size());
  burn_source source{};
  source.refcount = 1;
  source.read = nullptr;
  source.version = 1;
  source.read_xt = readImage;
  source.get_size = imageSize;
  source.set_size = setImageSize;
  source.free_data = keepImageSource;
  source.data = &state;
  // A fifo of kFifoChunks blocks of kSector bytes sits between the image and the drive.
  burn_source *fifo = burn_fifo_source_new(&source, kSector, kFifoChunks, 0);
  if (!fifo) {
    message("Error: ", "the write buffer cannot be set up");
    return bc_buffer_failed;
  }
  // One disc with one session holding one mode-1 data track fed by the fifo.
  burn_disc *disc = burn_disc_create();
  burn_session *session = burn_session_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  burn_track *track = burn_track_create();
  burn_track_define_data(track, 0, 0, 0, BURN_MODE1);
  burn_track_set_source(track, fifo);
  burn_session_add_track(session, track, BURN_POS_END);
  burn_write_opts *opts = burn_write_opts_new(d);
  // No power calibration, underrun protection on, a simulated write when m_simulate is set.
  burn_write_opts_set_perform_opc(opts, 0);
  burn_write_opts_set_multi(opts, 0); // a DVD-Video disc is closed
  burn_write_opts_set_underrun_proof(opts, 1);
  burn_write_opts_set_simulate(opts, m_simulate.load() ? 1 : 0);
  char reasons[BURN_REASONS_LEN] = {};
  int code = bc_success;
  auto cleanup = [&] {
    burn_write_opts_free(opts);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    burn_source_free(fifo);
  };
  // libburn picks a write type and prechecks the job; reasons holds its explanation when it
  // refuses.
  if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE ||
      burn_precheck_write(opts, disc, reasons, 0) <= 0) {
    drainMessages();
    message("Error: ", std::string("the writer cannot write this medium: ") + trimmed(reasons, sizeof reasons));
    cleanup();
    return bc_device_init_failed;
  }
  if (fileWriter && !m_simulate.load()) {
    // The file holds this image and nothing after it: an older, longer file is cut.
    std::error_code ec;
    // The address without its "stdio:" prefix of 6 characters.
    const fs::path file = m_writers[size_t(m_current)].address.substr(6);
    if (fs::is_regular_file(file, ec))
      fs::resize_file(file, 0, ec);
  }
  burn_drive_set_speed(d, 0, m_speedCode.load());
  // The write runs in libburn's own thread; the lock is released so that the loop below and other
  // threads can reach the library.
  burn_disc_write(opts, disc);
  lock.unlock();

  // Progress until the drive is idle again; an abort cancels the write once.
  burn_progress p{};
  bool cancelled = false, finalizing = false;
  int lastCode = -1, lastValue = -1;
  enum burn_drive_status status;
  // Waits until libburn's write thread has started.
  while ((status = burn_drive_get_status(d, &p)) == BURN_DRIVE_SPAWNING)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (status != BURN_DRIVE_IDLE) {
    if (m_abort.load() && !cancelled) {
      burn_drive_cancel(d);
      cancelled = true;
    }
    int notice = -1, value = 0;
    if (status == BURN_DRIVE_WRITING || status == BURN_DRIVE_WRITING_PREGAP ||
        status == BURN_DRIVE_WRITING_LEADIN) {
      notice = bn_writing;
      value = progress(p.sector, p.sectors);
    } else if (status == BURN_DRIVE_CLOSING_TRACK || status == BURN_DRIVE_CLOSING_SESSION ||
               status == BURN_DRIVE_WRITING_LEADOUT) {
      notice = bn_finalizing;
      finalizing = true;
      // Closing a session reports 65535, the other closing steps 32768.
      value = status == BURN_DRIVE_CLOSING_SESSION ? 65535 : 32768;
    } else if (status == BURN_DRIVE_FORMATTING) {
      notice = bn_formatting;
      value = progress(p.sector, p.sectors);
    }
    // Only a change of notice or value is sent.
    if (notice >= 0 && (notice != lastCode || value != lastValue)) {
      notify(notice, value);
      lastCode = notice;
      lastValue = value;
    }
    {
      Turn relock(*this);
      drainMessages();
    }
    std::this_thread::sleep_for(kStatusInterval);
    status = burn_drive_get_status(d, &p);
  }
  // A write that ends between two looks still finalises: the last step is reported.
  if (!cancelled && lastCode != bn_finalizing && burn_drive_wrote_well(d)) {
    notify(bn_writing, 65535);
    notify(bn_finalizing, 65535);
  }

  // The outcome is chosen in this order: an image read failure, an abort, a bad write (a finalize
  // failure if finalizing was seen), then an image that delivered less than its size, which a
  // simulation does not check.
  lock.lock();
  const bool wroteWell = burn_drive_wrote_well(d) != 0;
  drainMessages();
  if (state.failed) {
    message("Error: ", "the disc image could not be read: " + state.error);
    code = bc_image_failed;
  } else if (cancelled || m_abort.load()) {
    message("Error: ", "the write was aborted");
    code = bc_write_error;
  } else if (!wroteWell) {
    code = finalizing ? bc_finalize_failed : bc_write_error;
  } else if (state.delivered != uint64_t(state.size) && !m_simulate.load()) {
    message("Error: ", "the disc image ended before its announced size");
    code = bc_image_failed;
  }
  cleanup();
  // A real drive is ejected and released unless m_dontEject is set; otherwise it is re-assessed.
  // m_lastMedium is cleared so the next query reads the drive again.
  if (!fileWriter && !m_dontEject.load())
    releaseLocked(true);
  else
    burn_drive_re_assess(d, 0);
  m_lastMedium = {};
  return code;
}

// Only a grabbed real drive, and not during a write; ejecting releases it.
bool TLibburnBurner::OpenTray() {
  Turn lock(*this);
  if (m_writing.load() || !grabbedDriveLocked() || burn_drive_get_drive_role(m_grab->drive()) != 1)
    return false;
  releaseLocked(true); // grabbed again (tray closed) at the next query
  return true;
}

// For a selected real drive not writing: releases it, then grabs it again with the tray loaded.
bool TLibburnBurner::CloseTray() {
  Turn lock(*this);
  if (m_writing.load() || size_t(m_current) >= m_writers.size() || m_writers[size_t(m_current)].file)
    return false;
  releaseLocked(false);
  auto grab = std::make_unique<Grab>();
  const std::string address = m_writers[size_t(m_current)].address;
  if (burn_drive_scan_and_grab(&grab->infos, const_cast<char *>(address.c_str()), 1) != 1) {
    grab->infos = nullptr;
    return false;
  }
  m_grab = std::move(grab);
  return true;
}

// The tray of a grabbed drive stays locked; unlocking releases the drive.
bool TLibburnBurner::LockTray() {
  Turn lock(*this);
  return !m_writing.load() && size_t(m_current) < m_writers.size() && !m_writers[size_t(m_current)].file &&
         grabbedDriveLocked() != nullptr;
}

// Refused during a write or for a file writer; releases the drive without ejecting.
bool TLibburnBurner::UnlockTray() {
  Turn lock(*this);
  if (m_writing.load() || size_t(m_current) >= m_writers.size() || m_writers[size_t(m_current)].file)
    return false;
  releaseLocked(false);
  return true;
}
