#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One VOBU as written, in writing order.
struct TVobuData {
  uint8_t CellNumber = 0;
  uint32_t StartSector = 0; // relative to the start of the VOB file series
  uint16_t VobNumber = 0;
  int64_t StartTime = 0; // 90 kHz
  int64_t EndTime = 0;   // start time + VOBU duration, 90 kHz
};

// One cell: a run of VOBUs of one VOB and chapter.
struct TCell {
  uint8_t CellNumber = 0;      // cell id within its VOB
  uint16_t VobNumber = 0;      // VOB id
  uint32_t FirstSector = 0;    // start sector of its first VOBU
  uint32_t LastSector = 0;     // last sector of its last VOBU
  uint32_t LastVobuSector = 0; // start sector of its last VOBU
  int64_t StartTime = 0;       // DTS of its first GOP + one frame duration, 90 kHz
  int64_t Duration = 0;        // summed GOP durations, 90 kHz
  int64_t BaseTime = 0;        // DTS of the first GOP of its VOB
  int VobuCount = 0;
};

using TCellList = std::vector<TCell>;

// Coding modes of an audio stream.
enum TAudioCodingMode : uint8_t { acm_ac3 = 0, acm_mpeg = 2, acm_lpcm = 4, acm_dts = 6 };

struct TAudioStreamAttr {
  uint8_t CodingMode = acm_ac3;
  uint8_t Channels = 2;
  std::string Language; // two lower-case letters, or empty
  uint8_t CodeExtension = 0;
};

struct TSubpictureStreamAttr {
  uint8_t StreamNumber = 0;
  std::string Language; // two lower-case letters, or empty
  uint8_t CodeExtension = 0;
  std::array<bool, 4> DisplayFlags{true, true, true, true};
};

// The multiplexer's record of one title (or of the menu VOB): VOBU list, cells, stream
// attributes, buffer statistics and palette. Filled while multiplexing, read by the IFO
// assembly.
class TVobuCollection {
public:
  static constexpr int kMaxAudio = 8;
  static constexpr int kMaxSubpictures = 32;

  std::vector<TVobuData> Vobus;
  TCellList Cells;
  uint32_t LastSector = 0;                    // highest last sector of any VOBU written
  int FrameRate = 25;                         // 25 or 30; set by the conversion job
  int WideScreen = 0;                         // 1 for 16:9 pictures; set by the conversion job
  int PictureSize = 0;                        // 0: 720 wide, 2: 352 (half-D1); set by the conversion job
  int Film = 0;                               // 1 when converted with pulldown; set by the conversion job
  int ShownSubpicture = -1; // sub-picture stream shown from the title's start, -1 none; set by the conversion job
  std::vector<TAudioStreamAttr> AudioStreams; // at most kMaxAudio
  std::vector<TSubpictureStreamAttr> SubpictureStreams; // at most kMaxSubpictures
  int64_t BytesWritten = 0;
  int OverflowCount = 0;
  int64_t OverflowPeak = 0;
  int UnderflowCount = 0;
  int64_t UnderflowPeak = 0;
  // Time stamps (PTS, DTS or SCR) that did not fit the 33 bits of the MPEG clock and were
  // written with their low bits.
  int TimeStampOverflows = 0;
  // The title's 16-colour table (red in the low byte, then green, then blue); slots beyond
  // PaletteCount hold 0. The engine copies the title's TDVDPalette here before the IFO files
  // are built.
  std::array<uint32_t, 16> Palette{};
  int PaletteCount = 0;

  int AudioCount() const { return int(AudioStreams.size()); }
  int SubpictureCount() const { return int(SubpictureStreams.size()); }

  // Registers an audio stream (ignored beyond 8); returns its index or -1.
  int AddAudio(const TAudioStreamAttr &attr);
  // Registers a sub-picture stream unless one with that stream number exists; returns its
  // index, -1 beyond 32.
  int AddSubpicture(const TSubpictureStreamAttr &attr);
  int FindSubpicture(uint8_t streamNumber) const;
  // Registers stream n in slot n (slots below n that are still empty are filled with default
  // records), so that slot n always describes DVD stream n whatever order the first packets of
  // the streams arrive in. Ignored beyond the maximum; returns n or -1.
  int SetAudioAt(int n, const TAudioStreamAttr &attr);
  int SetSubpictureAt(int n, const TSubpictureStreamAttr &attr);
  void SetPalette(const uint32_t *colours, int count);

  // 8-byte audio attribute record of stream n (all zero beyond the count).
  std::array<uint8_t, 8> AudioAttributes(int n) const;
  // 6-byte sub-picture attribute record of stream n (all zero beyond the count).
  std::array<uint8_t, 6> SubpictureAttributes(int n) const;
  // PGC audio stream control word of stream n: (0x80 | n & 7) << 8 below the count, else 0.
  uint16_t AudioControl(int n) const;
  // PGC sub-picture stream control word of stream n (0 beyond the count).
  uint32_t SubpictureControl(int n) const;
  // Sum of all VOBU durations in frames of FrameRate.
  int64_t DurationFrames() const;
  // Time map with a time unit of unitSeconds: entry j (from 1) = start sector of the VOBU
  // before the first one starting at or after j units (the last VOBU when none starts that
  // late), bit 31 set at a cell change. Entries never decrease. Empty when the rounded count
  // is 0.
  std::vector<uint32_t> TimeMap(int unitSeconds) const;
};
