#pragma once

// A disc writing library without drives for the engine and media check tests: one writer
// whose medium, free space and speeds the test sets, and a callback the test fires.

#include "burning/BurnerLibrary.h"

#include <string>
#include <utility>
#include <vector>

class TFakeBurner : public TBurnerLibrary {
public:
  Callback callback;
  TMediaStatus status = ms_no_media;
  int type = 0;
  int64_t freeSectors = 0;
  std::vector<float> multiples;
  std::vector<int> codes;
  int speedCode = -1;
  int selected = -1;
  int trayOpened = 0;
  std::vector<std::string> names{"Writer one", "Writer two"};
  std::vector<char> letters{'D', 'E'};
  // What a write reports, in order (code, value); StartWriting reports it at once.
  std::vector<std::pair<int, int64_t>> script;
  std::string writtenFolder, writtenVolume;
  bool dontEject = false, simulate = false;
  bool reportWhenPolled = true;

  bool Initialized() const override { return true; }
  void SetCallback(Callback c) override { callback = std::move(c); }
  int WritersCount() const override { return int(names.size()); }
  std::string WriterName(int i) const override { return names.at(size_t(i)); }
  std::string WriterAddress(int i) const override { return "/dev/sr" + std::to_string(i); }
  char WriterLetter(int i) const override { return letters.at(size_t(i)); }
  int AddWriter(const std::string &) override { return -1; }
  bool SetWriter(int index) override {
    selected = index;
    return true;
  }
  int CurrentWriter() const override { return selected; }
  // Switched on, polling reports the medium there is, as the library's poller does.
  void SetEnablePolling(bool on) override {
    if (on && !polling && callback && selected >= 0 && reportWhenPolled)
      callback(status == ms_no_media ? bn_no_media : bn_media_changed, 0, {});
    polling = on;
  }
  bool EnablePolling() const override { return polling; }
  TMediaStatus MediaStatus() override { return status; }
  int MediaType() override { return type; }
  int64_t EmptyMediaSize() override { return freeSectors; }
  std::vector<float> MediaWriteSpeeds() override { return multiples; }
  std::vector<int> WriteSpeeds() override { return codes; }
  void SetWriteSpeed(int code) override { speedCode = code; }
  void SetSendWebStats(bool) override {}
  bool SendWebStats() const override { return false; }
  void SetDontAutoEject(bool on) override { dontEject = on; }
  bool DontAutoEject() const override { return dontEject; }
  void SetSimulate(bool on) override { simulate = on; }
  bool Simulate() const override { return simulate; }
  bool StartWriting(const std::string &folder, const std::string &volume) override {
    writtenFolder = folder;
    writtenVolume = volume;
    for (const auto &[code, value] : script)
      callback(code, value, {});
    return true;
  }
  void AbortWrite() override {}
  bool Writing() const override { return false; }
  bool OpenTray() override {
    ++trayOpened;
    return true;
  }
  bool CloseTray() override { return true; }
  bool LockTray() override { return true; }
  bool UnlockTray() override { return true; }

  // The library reports: the medium now in the writer.
  void insert(TMediaStatus s, int mediaType, int64_t sectors) {
    status = s;
    type = mediaType;
    freeSectors = sectors;
    callback(s == ms_no_media ? bn_no_media : bn_media_changed, 0, {});
  }

private:
  bool polling = false;
};
