#pragma once

#include "authoring/IfoPart.h"

#include <array>
#include <vector>

// Title search pointer table of the video manager (TT_SRPT). Entries are 0-based.
class TVMG_PTT_SRPT_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  // Per title: one angle, one chapter, title set i + 1, title 1 of its set.
  void Init(int titles);
  int titleCount() const { return be16At(0); }
  void setPlaybackType(int title, uint8_t type);
  void setChapterCount(int title, uint16_t chapters);
  void setStartSector(int title, uint32_t sector);
};

// Part-of-title search pointer table of a title set (VTS_PTT_SRPT). Entries are 0-based.
class TVTS_PTT_SRPT_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  // Chapter k of the first title: PGC 1, program k + 1.
  void Init(int titles, int chapters);
  void setPgcNumber(int chapter, uint16_t pgcn);
  void setProgramNumber(int chapter, uint16_t pgn);

private:
  uint32_t entry(int chapter) const;
};

// Time map table of a title set (VTS_TMAPTI): one map per element of Init's list.
class TTime_Map : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  void Init(const std::vector<int> &entryCounts);
  void setTimeUnit(int map, uint8_t seconds);
  // Entry j (0-based) of map i: VOBU start sector, bit 31 = discontinuity.
  void setEntry(int map, int entry, uint32_t value);

private:
  uint32_t mapOffset(int map) const;
};

class TIfo;

// Title set attribute table of the video manager (VMG_VTS_ATRT).
class TVMG_VTS_ATRT_Table : public TIfoPart {
public:
  static constexpr uint32_t kRecordSize = 776;
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  // Builds the table from the finished title set files, in title order.
  void Fill(const std::vector<const TIfo *> &titleSets);
};

// Cell address table (C_ADT). Cells are 0-based.
class TCell_Address_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  void Init(int cells);
  void setVobIdCount(uint16_t count) { setBe16(0, count); }
  void setVobId(int cell, uint16_t vobId);
  void setCellId(int cell, uint8_t cellId);
  void setFirstSector(int cell, uint32_t sector);
  void setLastSector(int cell, uint32_t sector);

private:
  uint32_t entry(int cell) const;
};

// VOBU address map (VOBU_ADMAP). VOBUs are 0-based.
class TVOBU_Address_Map : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  void Init(int vobus);
  void setStartSector(int vobu, uint32_t sector);
};

// The attribute block of a domain, a view at 0x100 (menus) or 0x200 (titles) of an IFO:
// video attributes, audio stream count and 8 audio attribute slots, sub-picture stream
// count and 32 sub-picture attribute slots.
class TIFOVideoAttributes : public TIfoPart {
public:
  static constexpr uint32_t kAudioCount = 0x02, kAudioSlots = 0x04, kSubpictureCount = 0x54,
                            kSubpictureSlots = 0x56, kSize = 0x56 + 6 * 32;
  static constexpr int kMaxAudio = 8, kMaxSubpictures = 32;
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;

  // Video attributes: coding mode (1 = MPEG-2), standard (0 NTSC, 1 PAL), display aspect
  // (0 = 4:3, 3 = 16:9), picture size, film mode.
  void setCodingMode(uint8_t mode);
  void setStandard(uint8_t standard);
  void setAspect(uint8_t aspect);
  void setFilmFlag(bool film);
  // Displays a 16:9 picture may be shown in on a 4:3 TV: 0 pan-scan and letterbox, 1 only
  // pan-scan, 2 only letterbox.
  void setPermittedDisplay(uint8_t permitted);
  // Picture size: 0 = 720 wide, 1 = 704, 2 = 352 (half-D1), 3 = 352 with half the lines.
  void setPictureSize(uint8_t size);
  uint8_t standard() const { return byteAt(0) >> 4 & 3; }

  void setAudioCount(int count) { setBe16(kAudioCount, uint32_t(count)); }
  void setAudioAttributes(int i, const std::array<uint8_t, 8> &record);
  void setSubpictureCount(int count) { setBe16(kSubpictureCount, uint32_t(count)); }
  void setSubpictureAttributes(int i, const std::array<uint8_t, 6> &record);
};

// Parental management and text data tables: never written, only attached when reading.
class TVMG_PTL_MAIT_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
};

class TVMG_TXTDT_MG_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
};
