#pragma once

// The operations of the disc writing library the burning engine (burning/BurningEngine) talks
// to: writers, the medium in the selected writer, write speeds, the write of a disc folder,
// abort, tray, and media polling. Progress, messages and results arrive through one callback
// as notification codes, on the library's own threads. The backend in use is
// burning/LibburnBurner; tests give the engine a backend of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Notification codes of the callback (and of the engine's notify event).
enum TBurnNotification : uint8_t {
  bn_browsing = 0,     // the folder is looked at
  bn_caching = 1,      // files are cached
  bn_media_changed = 2,
  bn_no_media = 3,
  bn_erasing = 4,      // value: progress 0-65535
  bn_formatting = 5,   // value: progress 0-65535
  bn_writing = 7,      // value: progress 0-65535
  bn_finalizing = 8,   // value: progress 0-65535
  bn_finished = 9,     // value: completion code
  bn_message = 10,     // text: "Error: ", "Warning: ", "Info: " or "Critical error: " and the message
  bn_device_count = 11 // value: the new number of writers
};

// Completion codes (the value of bn_finished).
enum TBurnCompletion : int {
  bc_started = 0,
  bc_no_files = 1,
  bc_ifo_bup_missing = 2,
  bc_invalid_ifo = 3,
  bc_no_access = 4,
  bc_too_big = 5,
  bc_media_not_ready = 6,
  bc_erase_failed = 7,
  bc_no_temp_space = 8,
  bc_image_failed = 9,
  bc_format_failed = 10,
  bc_device_busy = 11,
  bc_device_init_failed = 12,
  bc_buffer_failed = 13,
  bc_bad_media = 14,
  bc_finalize_failed = 15,
  bc_write_error = 16,
  bc_success = 17
};

// Medium status: a writable medium is ready (blank, or to be erased first), else why not.
enum TMediaStatus : int {
  ms_blank = 0,        // ready to be written
  ms_erasable = 1,     // holds data, is erased before it is written
  ms_no_media = 2,
  ms_not_writable = 3, // closed, read-only or appendable only
  ms_unknown = 4       // not ready yet, or no writer selected
};

// The disc image a burn writes, read front to back (the ISO 9660 + UDF image of a folder).
class TBurnImage {
public:
  virtual ~TBurnImage() = default;
  // Bytes, a multiple of 2048.
  virtual uint64_t Size() const = 0;
  // The next bytes into buffer: how many (less only at the end), 0 at the end, -1 on failure.
  virtual int64_t Read(uint8_t *buffer, size_t bytes) = 0;
  virtual std::string Error() const = 0;
};

// Checks a disc folder and opens its image. Null when the folder cannot be written, with the
// completion code (bc_no_files, bc_ifo_bup_missing, bc_invalid_ifo, bc_no_access or
// bc_image_failed) and a message naming the reason.
using TBurnImageOpener = std::function<std::unique_ptr<TBurnImage>(
    const std::string &folder, const std::string &volumeName, int &completionCode, std::string &message)>;

// Medium type codes (MMC profile numbers) and their names; another code gives "".
std::string MediaTypeName(int code);
// Sectors of 2048 bytes that the single- and dual-layer recordable DVDs hold (the smaller of
// the "-" and "+" kinds).
constexpr int64_t kDvdSingleLayerSectors = 2295104;
constexpr int64_t kDvdDualLayerSectors = 4171712;
// The medium types that hold `bytes`, as a text for the user ("" when none does).
std::string SuitableMediaText(uint64_t bytes);

class TBurnerLibrary {
public:
  // (code, value, text): see TBurnNotification. Called on the library's threads.
  using Callback = std::function<void(int code, int64_t value, const std::string &text)>;

  virtual ~TBurnerLibrary() = default;

  virtual bool Initialized() const = 0;
  virtual void SetCallback(Callback callback) = 0;

  // Writers: the drives found at start and the file writers added since.
  virtual int WritersCount() const = 0;
  virtual std::string WriterName(int index) const = 0;
  // The writer's device address ("/dev/sr0", "stdio:/path/disc.iso").
  virtual std::string WriterAddress(int index) const = 0;
  // The letter that names a drive in the settings ('D' for the first drive found, then 'E'...);
  // 0 for a file writer.
  virtual char WriterLetter(int index) const = 0;
  // Adds a writer by its address ("stdio:FILE" writes a plain file, a device path a drive not
  // found by the scan); its index, or the index it already has; -1 when it cannot be used.
  virtual int AddWriter(const std::string &address) = 0;
  // Selects the writer of every later call (-1 for none); false when it cannot be opened.
  virtual bool SetWriter(int index) = 0;
  virtual int CurrentWriter() const = 0;

  // While on, changes of the medium in the selected writer raise bn_media_changed and
  // bn_no_media (the first poll reports the medium present then).
  virtual void SetEnablePolling(bool on) = 0;
  virtual bool EnablePolling() const = 0;

  virtual TMediaStatus MediaStatus() = 0;
  // Medium type code of the selected writer (MediaTypeName); 0 when there is none.
  virtual int MediaType() = 0;
  // Free space of the medium in 2048-byte sectors (what it holds once erased, for a medium
  // that is erased before writing).
  virtual int64_t EmptyMediaSize() = 0;
  // Write speeds of the medium, fastest first: as multiples of the medium's nominal rate and
  // as the codes SetWriteSpeed takes, in the same order.
  virtual std::vector<float> MediaWriteSpeeds() = 0;
  virtual std::vector<int> WriteSpeeds() = 0;
  // Speed of the next write (a code of WriteSpeeds; 0 for the fastest).
  virtual void SetWriteSpeed(int code) = 0;

  virtual void SetSendWebStats(bool on) = 0;
  virtual bool SendWebStats() const = 0;
  virtual void SetDontAutoEject(bool on) = 0;
  virtual bool DontAutoEject() const = 0;
  // A simulated write: everything but the laser (a file writer writes nothing).
  virtual void SetSimulate(bool on) = 0;
  virtual bool Simulate() const = 0;

  // Starts writing the folder as a DVD-Video disc; progress, messages and the completion code
  // follow as notifications, ending with bn_finished. False when a write is already running.
  virtual bool StartWriting(const std::string &folder, const std::string &volumeName) = 0;
  // Aborts the running write; bn_finished with bc_write_error follows.
  virtual void AbortWrite() = 0;
  virtual bool Writing() const = 0;

  virtual bool OpenTray() = 0;
  virtual bool CloseTray() = 0;
  virtual bool LockTray() = 0;
  virtual bool UnlockTray() = 0;
};
