#pragma once

// The disc writing library on libburn: the optical drives libburn finds at start, plus file
// writers ("stdio:FILE": the disc image written into a plain file, as a drive would write it),
// the medium in the selected writer, its speeds, the write of a disc folder streamed from its
// image, abort, tray, and a polling thread that turns media changes into notifications.
//
// libburn is not called from two threads at once: the calls of the owner, the polling thread
// and the write thread take turns on one lock, and while a write runs only the write thread
// talks to the drive (the others read what it last reported).

#include "burning/BurnerLibrary.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TLibburnBurner : public TBurnerLibrary {
public:
  // `openImage` checks a folder and opens its image when a write starts.
  explicit TLibburnBurner(TBurnImageOpener openImage);
  ~TLibburnBurner() override;
  TLibburnBurner(const TLibburnBurner &) = delete;
  TLibburnBurner &operator=(const TLibburnBurner &) = delete;

  bool Initialized() const override { return m_initialized; }
  void SetCallback(Callback callback) override;

  int WritersCount() const override;
  std::string WriterName(int index) const override;
  std::string WriterAddress(int index) const override;
  char WriterLetter(int index) const override;
  int AddWriter(const std::string &address) override;
  bool SetWriter(int index) override;
  int CurrentWriter() const override;

  void SetEnablePolling(bool on) override;
  bool EnablePolling() const override { return m_polling.load(); }

  TMediaStatus MediaStatus() override;
  int MediaType() override;
  int64_t EmptyMediaSize() override;
  std::vector<float> MediaWriteSpeeds() override;
  std::vector<int> WriteSpeeds() override;
  void SetWriteSpeed(int code) override { m_speedCode.store(code); }

  void SetSendWebStats(bool on) override { m_sendStats.store(on); }
  bool SendWebStats() const override { return m_sendStats.load(); }
  void SetDontAutoEject(bool on) override { m_dontEject.store(on); }
  bool DontAutoEject() const override { return m_dontEject.load(); }
  void SetSimulate(bool on) override { m_simulate.store(on); }
  bool Simulate() const override { return m_simulate.load(); }

  bool StartWriting(const std::string &folder, const std::string &volumeName) override;
  void AbortWrite() override { m_abort.store(true); }
  bool Writing() const override { return m_writing.load(); }

  bool OpenTray() override;
  bool CloseTray() override;
  bool LockTray() override;
  bool UnlockTray() override;

private:
  struct Writer {
    std::string name, address;
    char letter = 0;
    bool file = false; // a stdio: pseudo-drive
  };
  struct Medium {
    TMediaStatus status = ms_unknown;
    int type = 0;
    int64_t freeSectors = 0;
    bool operator==(const Medium &) const = default;
  };
  struct Speed {
    float multiple;
    int code;
  };
  struct Grab; // the grabbed drive (libburn's drive info array)
  class Turn;  // a thread's turn at libburn
  struct Notice {
    int code;
    int64_t value;
    std::string text;
  };

  void scanDrives();
  // With m_lock held: the selected writer's drive, grabbed (again) when needed; null when
  // none is selected or it cannot be opened.
  void *grabbedDriveLocked();
  void releaseLocked(bool eject);
  Medium mediumLocked(bool reassess);
  std::vector<Speed> speedsLocked();
  // Queues a notification; it is handed out at once, or when the thread's turn at libburn ends.
  void notify(int code, int64_t value, const std::string &text = {});
  void deliver();
  void message(const char *prefix, const std::string &text) { notify(bn_message, 0, prefix + text); }
  // libburn's queued messages, handed out as bn_message.
  void drainMessages();
  void pollLoop();
  void writeJob(std::string folder, std::string volumeName);
  int writeImage(TBurnImage &image);

  TBurnImageOpener m_openImage;
  bool m_initialized = false;

  mutable std::mutex m_lock; // libburn and the fields below
  std::vector<Writer> m_writers;
  int m_current = -1;
  std::unique_ptr<Grab> m_grab;
  Medium m_lastMedium; // as the last query or the write thread saw it

  std::mutex m_callbackLock;
  Callback m_callback;
  std::mutex m_outboxLock, m_deliverLock;
  std::vector<Notice> m_outbox;

  std::atomic<bool> m_polling{false};
  std::atomic<bool> m_pollAgain{true}; // report the medium at the next poll even unchanged
  std::atomic<bool> m_stop{false};
  std::mutex m_pollLock;
  std::condition_variable m_pollWake;
  std::thread m_poller;

  std::atomic<int> m_speedCode{0};
  std::atomic<bool> m_sendStats{false}, m_dontEject{false}, m_simulate{false};
  std::atomic<bool> m_writing{false}, m_abort{false};
  std::thread m_writer;
};
