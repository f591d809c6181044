#pragma once

// Internal state of the DVD multiplexer: the VOBUs being assembled and the title-wide
// packing state. Not part of the public interface (see Multiplexer.h).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "mux/Multiplexer.h"
#include "mux/PacketInterleaver.h"
#include "mux/VobPacks.h"

// Per-stream packing state (created at the stream's first packet).
struct TMuxStreamState {
  TMuxCodec Codec = mc_mpeg2video;
  uint8_t StreamId = 0;          // PES stream id (E0, C0+n, BD)
  uint8_t SubStreamId = 0;       // private stream 1 sub-stream (80+n, 88+n, 20+n)
  int Number = 0;                // audio 0-7 / sub-picture 0-31
  std::vector<uint8_t> Buffer;   // accumulated payload (at most 4096 bytes)
  int Frames = 0;                // whole packets/frames in the buffer
  int64_t TimeStamp = 0;         // time stamp of the buffered data
  int FirstFrameOffset = 0;      // bytes before the first frame start (AC-3)
  bool FirstPackWritten = false; // P-STD field goes on the first pack of the stream in a VOB
};

// One picture of a VOBU (the first 16 in coding order).
struct TVobuPicture {
  uint8_t Type = 0;
  int Sector = -1; // relative sector of the pack holding its first byte; -1 while unknown
};

// One VOBU being assembled: its packs, NAV pack sector 0 reserved.
struct TGopStorage {
  uint32_t StartSector = 0;
  std::vector<uint8_t> Packs; // whole packs, sector 0 = NAV pack
  size_t CellIndex = 0;       // index into the collection's cell list
  int IndexInCell = 0;
  int64_t StartTime = 0; // GOP start DTS + one frame duration (without stream delay)
  int64_t GopDuration = 0;
  uint32_t UopMask = 0;
  uint32_t Next = 0x3FFFFFFF;
  uint32_t Prev = 0x3FFFFFFF;
  std::array<uint16_t, 8> AudioFirstSector{};
  std::array<bool, 8> AudioPresent{};
  std::array<uint32_t, 32> SubpictureSync{};
  std::array<uint32_t, TMPEG2_Nav_Pack::kSearchCount> Forward{};
  std::array<uint32_t, TMPEG2_Nav_Pack::kSearchCount> Backward{};
  std::vector<TVobuPicture> Pictures; // first 16
  int PictureCount = 0;
  std::shared_ptr<const THighlightInfo> Highlight;
  int64_t HighlightPts = 0;
  double NavScr = 0;

  // Packs of a VOBU whose body is already in the output (its Packs then released).
  int WrittenPacks = -1;

  int PackCount() const { return WrittenPacks >= 0 ? WrittenPacks : int(Packs.size() / vob::kSectorSize); }
};

// Title-wide state of the multiplexer: the window of VOBUs still held, clocks, the modelled
// video buffer and sub-picture bookkeeping.
class TGopBuffer {
public:
  static constexpr double kPackTime = 2048.0 * 8 * 27000000 / 10080000; // 27 MHz ticks
  static constexpr int64_t kVideoBufferSize = 237568;                   // 232 KiB
  static constexpr int64_t kVideoBufferLimit = 229376;                  // 224 KiB
  static constexpr int64_t kVobuOpenLimit = 213811;
  static constexpr int64_t kWindowSpan = 10800000; // 120 s

  TGopBuffer(TStream &output, TVobuCollection &collection, const std::vector<TMuxStreamInfo> &streams,
             int64_t frameDuration, int timeCodeRate, uint32_t startSector);
  ~TGopBuffer();

  // Opens a VOBU for a released GOP and packs every container of the batch.
  void PackBatch(std::vector<TAvPacketContainerPtr> &batch);
  // End of the title: flushes, writes every held VOBU and the cells' last sectors.
  void Finish();

  // Exposed for tests.
  int64_t StreamDelay() const { return m_streamDelay.value_or(0); }
  uint32_t SectorCount() const { return m_sectorCount; }

private:
  struct TPict_Lookup {
    int64_t DecodeTime;
    int64_t Size;
  };

  void openVobu(std::vector<TAvPacketContainerPtr> &batch);
  void computeStreamDelay(const std::vector<TAvPacketContainerPtr> &batch);
  void completeVobu(size_t windowIndex);
  void writeOutWindow(bool finishing);
  void writeBody(TGopStorage &v);
  void audioPackWritten(TGopStorage &v, TMuxStreamState &s, int packIndex);
  void writeOut(bool finishing);
  void computeForward(size_t windowIndex, bool finishing);
  bool isLastOfCell(size_t windowIndex, bool finishing) const;

  // Clock and buffer model.
  double scrStep(int64_t timeStamp);
  void drainDecodeList(int64_t t);
  void videoBufferAccount(int64_t payload);
  void bufferCheck(int64_t limit);
  double roundToPack(double ticks27) const;

  // Packing.
  TMuxStreamState &streamState(const TAvPacketContainer &c);
  void packVideo(TAvPacketContainer &c, TMuxStreamState &s);
  void packAudio(TAvPacketContainer &c, TMuxStreamState &s);
  void packDts(TAvPacketContainer &c, TMuxStreamState &s);
  void packSubpicture(TAvPacketContainer &c, TMuxStreamState &s);
  void flushVideo(TGopStorage &v);
  // Packs the audio bytes still buffered (with mpegAudioOnly, those of MPEG audio streams).
  void flushAudio(TGopStorage &v, bool mpegAudioOnly = false);
  void writeAudioPack(TMuxStreamState &s, const uint8_t *more, size_t moreLen, bool moreStartsFrame,
                      bool final);
  // Appends a new pack to the current VOBU: returns its start within the VOBU's buffer.
  size_t beginPack(double scr);
  // Writes a PES header into dst; a time stamp beyond 33 bits is counted in the record.
  size_t serializePes(const TMPEG2_video_pack &pes, uint8_t *dst);
  // Writes one video pack: the buffered bytes, then as much of payload as fits; returns the
  // payload bytes taken.
  size_t writeVideoPack(TGopStorage &v, TMuxStreamState &s, const uint8_t *payload, size_t len, int tsMode,
                        int64_t pts, int64_t dts, bool pstd);
  int64_t cellBase() const;

  TStream &m_output;
  TVobuCollection &m_collection;
  const std::vector<TMuxStreamInfo> &m_streams;
  std::vector<std::unique_ptr<TMuxStreamState>> m_state; // by stream index
  std::deque<std::unique_ptr<TGopStorage>> m_window;
  TGopStorage *m_current = nullptr;
  uint32_t m_sectorCount = 0;
  int64_t m_frameDuration = 3600;
  int m_timeCodeRate = 25;
  std::optional<int64_t> m_streamDelay;
  double m_scr = 0;
  double m_packScr = 0; // SCR of the pack being written
  std::deque<TPict_Lookup> m_decodeList;
  int64_t m_fullness = 0;
  bool m_haveVob = false;
  uint16_t m_currentVob = 0;
  uint8_t m_currentCell = 0;
  int64_t m_vobBaseTime = 0;
  int64_t m_firstVideoPts = 0; // PTS written in the VOB's first video pack
  bool m_firstVideoWritten = false;
  struct TSubpictureState {
    bool Seen = false;
    uint32_t LatestVobuSector = 0;
    int64_t LatestEndTime = 0;
  };
  std::array<TSubpictureState, 32> m_spState{};
};
