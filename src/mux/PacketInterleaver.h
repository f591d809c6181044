#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mux/MuxTypes.h"
#include "io/Stream.h"

// One queued packet with its side record and a private copy of its payload.
struct TAvPacketContainer {
  int64_t Pts = 0;
  int64_t Dts = 0;
  int32_t Duration = 0;
  std::vector<uint8_t> Data;
  int64_t Size = 0; // payload size (Data is empty while parked)
  int StreamIndex = 0;
  uint8_t Kind = 0;
  uint8_t StreamNumber = 0;
  uint8_t CellNumber = 0;
  uint16_t VobNumber = 0;
  bool IsReferenceStart = false;
  uint8_t PictureType = 0;
  int64_t PictDuration = 0; // side record duration (GOP time)
  uint32_t UopMask = 0;
  std::shared_ptr<const THighlightInfo> Highlight;
  int64_t GopDuration = 0; // set on packets that open a GOP
  bool Parked = false;
  int64_t FilePosition = 0;
};

using TAvPacketContainerPtr = std::unique_ptr<TAvPacketContainer>;

// Packets ordered by VOB number, then by the low 32 bits of the DTS; a packet goes in front
// of queued packets with an equal key.
class TAvPacketList {
public:
  // Inserts at the sorted position (binary search); returns that position.
  size_t Insert(TAvPacketContainerPtr c);
  size_t Count() const { return m_items.size(); }
  bool Empty() const { return m_items.empty(); }
  TAvPacketContainer &Item(size_t i) { return *m_items[i]; }
  TAvPacketContainer &First() { return *m_items.front(); }
  TAvPacketContainer &Last() { return *m_items.back(); }
  TAvPacketContainerPtr TakeFirst();
  void Clear() { m_items.clear(); }

private:
  std::deque<TAvPacketContainerPtr> m_items;
};

// Orders the packets of all streams, cuts them into GOPs and releases one GOP at a time
// together with the audio and sub-pictures that belong before the next GOP, once every
// expected audio stream covers that GOP. Payloads beyond 200 MiB are parked in the spill file
// "Muxer.Tmp" in the output folder.
class TAvPacketInterleaver {
public:
  static constexpr int64_t kMemoryLimit = 0xC800001; // bytes held before parking
  static constexpr int64_t kMinGopDuration = 36000;  // 0.4 s at 90 kHz

  TAvPacketInterleaver(const std::string &outputFolder, const std::vector<TMuxStreamInfo> &streams);
  ~TAvPacketInterleaver();

  // Queues one packet (asserts when it has no side record); returns its queue position.
  size_t Add(const TMuxPacket &packet);
  // Releases the oldest GOP when more than two GOP starts are queued and every expected
  // audio stream covers it.
  bool Release();
  // End of stream: releases the remaining packets GOP by GOP; false when nothing was left.
  bool Flush();
  // The containers of the last release, in queue order; the caller may move them out.
  std::vector<TAvPacketContainerPtr> &Released() { return m_released; }

  // State, for the multiplexer and tests.
  int64_t BytesHeld() const { return m_bytesHeld; }
  size_t QueuedCount() const { return m_queue.Count(); }
  size_t GopStartCount() const { return m_gopStarts.size(); }
  const std::string &TempFileName() const { return m_tempName; }
  int64_t SpillFileSize() const { return m_temp->Size(); }
  int64_t AudioQueued(int n) const { return m_audioQueued[n & 7]; }
  bool AudioExpected(int n) const { return m_audioExpected[n & 7]; }
  // Lowers the memory limit (tests of the spill file).
  void SetMemoryLimit(int64_t limit) { m_memoryLimit = limit; }

private:
  void releaseUntilSecondGop();
  void unpark(TAvPacketContainer &c);

  TAvPacketList m_queue;
  std::vector<TAvPacketContainer *> m_gopStarts;
  std::vector<TAvPacketContainerPtr> m_released;
  std::string m_tempName;
  std::unique_ptr<TWFileStream> m_temp;
  bool m_audioExpected[8] = {};
  int64_t m_audioQueued[8] = {};
  int64_t m_runningGopDuration = 0;
  uint16_t m_currentVob = 0;
  bool m_haveVob = false;
  int64_t m_bytesHeld = 0;
  int64_t m_memoryLimit = kMemoryLimit;
};
