#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mux/MuxTypes.h"

// Program-stream packs of a DVD VOB: pack header, system header, PES headers, private
// stream sub-headers, padding and the navigation (NAV) pack. All fields big-endian; every
// pack is one 2048-byte sector.
namespace vob {
constexpr size_t kSectorSize = 2048;
constexpr size_t kPackHeaderSize = 14;
constexpr size_t kSystemHeaderSize = 24;
constexpr size_t kPesLengthOffset = kPackHeaderSize + 4; // PES packet length of a pack's PES
constexpr uint16_t kFullPesLength = 2028;                // 2048 - 14 - 6
constexpr uint32_t kProgramMuxRate = 25200;              // units of 50 bytes/s: 10.08 Mbit/s

// Stream identifiers.
constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderCode = 0xBB;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kMpegAudioStream = 0xC0;
constexpr uint8_t kAc3SubStream = 0x80;
constexpr uint8_t kDtsSubStream = 0x88;
constexpr uint8_t kLpcmSubStream = 0xA0;
constexpr uint8_t kSubpictureSubStream = 0x20;

// P-STD buffer fields (written with the extension byte on a stream's first pack in a VOB).
constexpr uint16_t kPstdVideo = 0x60E8;     // scale 1024, 232 KiB
constexpr uint16_t kPstdMpegAudio = 0x4020; // scale 128, 4 KiB
constexpr uint16_t kPstdPrivate1 = 0x603A;  // scale 1024, 58 KiB (AC-3, DTS, sub-picture)

// Writes a 33-bit time stamp in the 5-byte PES layout with the 4-bit prefix. Values that do
// not fit 33 bits are written with their low bits; the returned flag tells that it happened.
bool PutTimeStamp(uint8_t *dst, uint8_t prefix, int64_t ts);
int64_t GetTimeStamp(const uint8_t *src);
// Splits an SCR in 27 MHz ticks into base (90 kHz) and extension, rounding an extension that
// would be 300 up into the base.
void SplitScr(double scr, int64_t &base, int &extension);
} // namespace vob

// Pack header and system header.
class TMPEG2_program_pack {
public:
  // 14-byte pack header with the SCR (27 MHz ticks).
  static void WritePackHeader(uint8_t *dst, double scr);
  // 24-byte system header for a title set with audioCount audio streams.
  static void WriteSystemHeader(uint8_t *dst, int audioCount);
};

// PES header builder, used for every elementary stream; reset before every pack.
class TMPEG2_video_pack {
public:
  void Reset(uint8_t streamId);
  void SetPts(int64_t pts);
  void SetPtsDts(int64_t pts, int64_t dts);
  void SetPstd(uint16_t field);
  void SetDtsStuffing() { m_stuffing = true; }
  // Bytes the header takes.
  size_t HeaderSize() const;
  // Writes the header with the given PES packet length; returns its size.
  size_t Serialize(uint8_t *dst, uint16_t pesLength) const;
  // True when a time stamp did not fit 33 bits while serializing.
  bool Overflowed() const { return m_overflow; }

private:
  uint8_t m_id = 0;
  int m_ptsDtsFlags = 0; // 0 none, 2 PTS, 3 PTS and DTS
  int64_t m_pts = 0, m_dts = 0;
  bool m_extension = false;
  uint16_t m_pstd = 0;
  bool m_stuffing = false;
  mutable bool m_overflow = false;
};

// Closes a pack whose payload ends at `used`: sets the PES packet length at its standard
// place to 2028 - left and fills the rest with a padding packet (left > 13) or FF bytes.
void ClosePack(uint8_t *pack, size_t used);

// The NAV pack image: pack header, system header, PCI and DSI.
class TMPEG2_Nav_Pack {
public:
  static constexpr size_t kPciOffset = 45;   // PCI data within the pack
  static constexpr size_t kDsiOffset = 1031; // DSI data within the pack
  static constexpr int kSearchCount = 19;
  // Search distances in 90 kHz ticks, smallest first.
  static const std::array<int64_t, kSearchCount> kSearchDistances;

  double Scr = 0;
  int AudioCount = 0;
  // PCI
  uint32_t LBN = 0;
  uint32_t UopCtl = 0;
  uint32_t VobuSPtm = 0, VobuEPtm = 0, VobuSeEPtm = 0;
  uint32_t ElapsedTime = 0; // BCD playback time (E_ELTM, C_ELTM)
  std::shared_ptr<const THighlightInfo> Highlight;
  uint32_t HighlightStartPtm = 0;
  // DSI
  uint32_t VobuEa = 0;
  std::array<uint32_t, 3> RefEa{};
  uint16_t VobIdn = 0;
  uint8_t CellIdn = 0;
  uint32_t VobVSSPtm = 0, VobVEEPtm = 0;
  uint32_t NextVobu = 0x3FFFFFFF, PrevVobu = 0x3FFFFFFF;
  // Forward: 120 s ... 0.5 s (written order); backward: 0.5 s ... 120 s (written order).
  // Both are kept here indexed by distance, smallest first.
  std::array<uint32_t, kSearchCount> Forward{};
  std::array<uint32_t, kSearchCount> Backward{};
  std::array<uint16_t, 8> AudioSync{};
  std::array<uint32_t, 32> SubpictureSync{};

  // Writes the 2048-byte pack.
  void Serialize(uint8_t *dst) const;
  // DVD playback time of a frame count: hours, minutes, seconds, frames in BCD, the frame
  // byte flagged 0x40 at 25 fps and 0xC0 at 30 fps.
  static uint32_t PlaybackTime(int64_t frames, int rate);
};
