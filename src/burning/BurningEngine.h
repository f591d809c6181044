#pragma once

// The burning engine: the disc writing library (burning/BurnerLibrary) behind the interface
// the burn dialog, the build sequence and the command line use. It turns the library's
// notifications into two hooks — the notify event (progress, media changes, the result) and
// the log hook (the library's messages, their severity taken from their prefix) — and keeps
// the medium state the media check needs.

#include "base/LoggingObject.h"
#include "burning/BurnerLibrary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TAbstractHeadlessEngine;

// (Sender, Code, Value, Text): Code is a TBurnNotification, Value the progress 0-65535, the
// completion code or the writer count; Text the message of code bn_message when no log hook
// takes it.
using TEngineEvent =
    std::function<void(TAbstractHeadlessEngine *sender, uint8_t code, int64_t value, const std::string &text)>;

// A line of a list with the value it stands for (a writer's letter, a speed code).
struct TListLine {
  std::string text;
  int64_t object = 0;
};

// The completion text of a completion code ("Unknown write completion status" for others).
std::string BurnCompletionText(int code);

// A library message as a log entry: its prefix ("Error: ", "Warning: ", "Info: ",
// "Critical error: ") gives the severity and is removed except for its final blank, so the
// text keeps one leading blank; without a known prefix the text is info, unchanged.
std::pair<TSeverity, std::string> MessageEntry(const std::string &message);

// A speed as its list line: "x" and the multiple with "." as decimal separator, trailing zeros
// and then a trailing separator stripped (8.0 gives "x8", 2.4 gives "x2.4").
std::string SpeedText(float multiple);

class TAbstractHeadlessEngine {
public:
  virtual ~TAbstractHeadlessEngine() = default;

  virtual TMediaStatus GetMediaStatus() = 0;
  virtual int GetWritersCount() = 0;
  virtual int GetMediaType() = 0;
  virtual std::string GetWriterName(int index) = 0;
  virtual TEngineEvent GetOnEvent() const = 0;
  virtual void SetOnEvent(TEngineEvent event) = 0;
  virtual bool GetEnablePolling() = 0;
  virtual void SetEnablePolling(bool on) = 0;
  virtual bool GetSendWebStats() = 0;
  virtual void SetSendWebStats(bool on) = 0;
  virtual bool GetDontAutoEject() = 0;
  virtual void SetDontAutoEject(bool on) = 0;
  // A simulated write where the writer supports it.
  virtual bool GetSimulate() = 0;
  virtual void SetSimulate(bool on) = 0;
  // One line per writer: its name, with its letter (0 for a file writer) as the object.
  virtual void ListWriters(std::vector<TListLine> &lines) = 0;
  virtual bool StartWriting(const std::string &folder, const std::string &volumeName) = 0;
  virtual bool SetWriter(int index) = 0;
  // A writer by its address ("/dev/sr0", "stdio:FILE"): its index, -1 when it cannot be used.
  virtual int AddWriter(const std::string &address) = 0;
  virtual void AbortWrite() = 0;
  virtual bool OpenTray() = 0;
  virtual bool CloseTray() = 0;
  virtual bool LockTray() = 0;
  virtual bool UnlockTray() = 0;
  virtual int64_t EmptyMediaSize() = 0;
  virtual std::string GetSuitableMediaList(int64_t sectors) = 0;
  virtual char GetWriterDrive(int index) = 0;
  virtual std::string GetWriterAddress(int index) = 0;
  virtual std::vector<float> GetMediaWriteSpeeds() = 0;
  virtual std::vector<int> GetWriteSpeeds() = 0;
  virtual void SetWriteSpeed(int code) = 0;

  // The speeds of the medium as lines "x16", "x8", "x2.4"... with their codes as objects, in
  // the library's order, up to the first speed that is not above 0.
  void GetSpeeds(std::vector<TListLine> &lines);
  // The speed of line `index` for the next write.
  void SetSpeed(const std::vector<TListLine> &lines, int index);

  // Set by the media notifications: a writable medium is in the writer.
  bool MediaReady() const { return m_mediaReady.load(); }
  // True only while the last notification was bn_writing.
  bool Writing() const { return m_writing.load(); }

protected:
  std::atomic<bool> m_mediaReady{false};
  std::atomic<bool> m_writing{false};
};

class TBurningEngine : public TAbstractHeadlessEngine, public TLoggingObject {
public:
  explicit TBurningEngine(std::unique_ptr<TBurnerLibrary> library);
  ~TBurningEngine() override;
  TBurningEngine(const TBurningEngine &) = delete;
  TBurningEngine &operator=(const TBurningEngine &) = delete;

  // True when the library started.
  bool InitStatus() const { return m_library && m_library->Initialized(); }

  TMediaStatus GetMediaStatus() override { return m_library->MediaStatus(); }
  int GetWritersCount() override { return m_library->WritersCount(); }
  int GetMediaType() override { return m_library->MediaType(); }
  std::string GetWriterName(int index) override { return m_library->WriterName(index); }
  TEngineEvent GetOnEvent() const override;
  void SetOnEvent(TEngineEvent event) override;
  bool GetEnablePolling() override { return m_library->EnablePolling(); }
  void SetEnablePolling(bool on) override { m_library->SetEnablePolling(on); }
  bool GetSendWebStats() override { return m_library->SendWebStats(); }
  void SetSendWebStats(bool on) override { m_library->SetSendWebStats(on); }
  bool GetDontAutoEject() override { return m_library->DontAutoEject(); }
  void SetDontAutoEject(bool on) override { m_library->SetDontAutoEject(on); }
  bool GetSimulate() override { return m_library->Simulate(); }
  void SetSimulate(bool on) override { m_library->SetSimulate(on); }
  void ListWriters(std::vector<TListLine> &lines) override;
  bool StartWriting(const std::string &folder, const std::string &volumeName) override {
    return m_library->StartWriting(folder, volumeName);
  }
  bool SetWriter(int index) override { return m_library->SetWriter(index); }
  int AddWriter(const std::string &address) override { return m_library->AddWriter(address); }
  void AbortWrite() override { m_library->AbortWrite(); }
  bool OpenTray() override { return m_library->OpenTray(); }
  bool CloseTray() override { return m_library->CloseTray(); }
  bool LockTray() override { return m_library->LockTray(); }
  bool UnlockTray() override { return m_library->UnlockTray(); }
  int64_t EmptyMediaSize() override { return m_library->EmptyMediaSize(); }
  std::string GetSuitableMediaList(int64_t sectors) override { return SuitableMediaText(uint64_t(sectors) * 2048); }
  char GetWriterDrive(int index) override { return m_library->WriterLetter(index); }
  std::string GetWriterAddress(int index) override { return m_library->WriterAddress(index); }
  std::vector<float> GetMediaWriteSpeeds() override { return m_library->MediaWriteSpeeds(); }
  std::vector<int> GetWriteSpeeds() override { return m_library->WriteSpeeds(); }
  void SetWriteSpeed(int code) override { m_library->SetWriteSpeed(code); }

  // The library's callback: media state, then the message to the log hook or the code to
  // the notify event. Runs on the library's thread; nothing raised here reaches the library.
  void Notify(int code, int64_t value, const std::string &text);

private:
  std::unique_ptr<TBurnerLibrary> m_library;
  // Held while a notification is handed out: replacing the notify event waits for a handler
  // still running on a library thread, so a handler is never called after it was replaced.
  mutable std::recursive_mutex m_eventLock;
  TEngineEvent m_onEvent;
};
