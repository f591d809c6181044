/*
 * Reads and builds the smaller IFO tables: title search pointers, per-title-set chapter pointers,
 * time maps, title set attribute records, cell and VOBU address tables, and an attribute block;
 * two more tables are only attached and sized here. SetData either recomputes the size from stored
 * counts and checks it against the end address through settle, or takes the size from the end
 * address itself through sizeFromEndAddress. Init and Fill release any earlier buffer, allocate
 * exactly the computed size, and write the counts, end address and offsets. The setters then
 * address fields relative to those offsets.
 */
#include "authoring/IfoTables.h"

#include "authoring/IfoFile.h"
#include "base/LoggingObject.h"

#include <algorithm>

namespace {
// Most tables store their last byte offset, size - 1, in a 32-bit field at offset 4.
constexpr uint32_t kHeader = 8, kEndAddress = 4;

// Size of a stand-alone table read from a file: end address + 1, whole sectors.
uint32_t sizeFromEndAddress(const TIfoPart &t, uint32_t endAt, uint32_t available) {
  // When the end address field itself lies outside the view, the whole view is taken.
  if (available < endAt + 4)
    return available;
  // End + 1 is rounded up to whole sectors and clamped to the view.
  return std::min<uint64_t>(roundUpTo(t.be32At(endAt) + 1, kSectorSize), available);
}

// Checks a stored end address against the size the counts give; a larger one is rewritten.
uint32_t settle(TIfoPart &t, uint32_t size, uint32_t available, bool throwIfSmaller,
                const std::string &message) {
  const uint32_t end = t.be32At(kEndAddress);
  // A stored end that is smaller than the counts require throws only when throwIfSmaller is set;
  // every caller here passes true.
  if (uint64_t(end) + 1 < size && throwIfSmaller)
    throw EIfoError(message);
  if (uint64_t(end) + 1 > size)
    t.setBe32(kEndAddress, size - 1);
  return std::min(roundUpTo(size, kSectorSize), available);
}
} // namespace

// ---------------------------------------------------------------------------------------
// TT_SRPT: count, 0, end address; 12 bytes per title.

namespace {
constexpr uint32_t kTitleEntry = 12;
// Each 12-byte title entry holds the playback type, angles, a 16-bit chapter count, the title set
// number, the title within that set, and a 32-bit start sector.
constexpr uint32_t kTtPlaybackType = 0, kTtAngles = 1, kTtChapters = 2, kTtVtsNumber = 6, kTtTitleInVts = 7,
                   kTtStartSector = 8;
} // namespace

void TVMG_PTT_SRPT_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (!bytes || available < kHeader)
    return;
  m_size = available;
  // Example: 3 titles give 8 + 36 = 44, so the stored end must be at least 43.
  const uint32_t titles = be16At(0), size = kHeader + kTitleEntry * titles;
  m_size = settle(*this, size, available, true,
                  FormatLogText("VMG_PTT_SRPT: Inconsistent end address %.8x for the number of titles %d",
                                MakeLogArgs(be32At(kEndAddress), titles)));
}

void TVMG_PTT_SRPT_Table::Init(int titles) {
  // Each title defaults to 1 angle, 1 chapter, title set i + 1 and title 1 within it. The playback
  // type and start sector are left for the setters.
  VID_ASSERT(titles >= 0 && titles <= 99);
  release();
  VID_ASSERT(Allocate(kHeader + kTitleEntry * uint32_t(titles)));
  setBe16(0, uint32_t(titles));
  setBe32(kEndAddress, kTitleEntry * uint32_t(titles) + kHeader - 1);
  for (int i = 0; i < titles; ++i) {
    const uint32_t e = kHeader + kTitleEntry * uint32_t(i);
    setByte(e + kTtAngles, 1);
    setBe16(e + kTtChapters, 1);
    setByte(e + kTtVtsNumber, uint32_t(i + 1));
    setByte(e + kTtTitleInVts, 1);
  }
}

void TVMG_PTT_SRPT_Table::setPlaybackType(int title, uint8_t type) {
  // Titles are 0-based, and the index is not range-checked here.
  setByte(kHeader + kTitleEntry * uint32_t(title) + kTtPlaybackType, type);
}
void TVMG_PTT_SRPT_Table::setChapterCount(int title, uint16_t chapters) {
  setBe16(kHeader + kTitleEntry * uint32_t(title) + kTtChapters, chapters);
}
void TVMG_PTT_SRPT_Table::setStartSector(int title, uint32_t sector) {
  setBe32(kHeader + kTitleEntry * uint32_t(title) + kTtStartSector, sector);
}

// ---------------------------------------------------------------------------------------
// VTS_PTT_SRPT: count, 0, end address; one offset per title; 4 bytes per chapter.

void TVTS_PTT_SRPT_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (bytes)
    m_size = sizeFromEndAddress(*this, kEndAddress, available);
}

void TVTS_PTT_SRPT_Table::Init(int titles, int chapters) {
  VID_ASSERT(titles >= 1 && chapters >= 0);
  // Example: 1 title and 3 chapters give 8 + 4 + 12 = 24 bytes, with the title offset 12 stored at
  // byte 8.
  const uint32_t size = kHeader + 4 * uint32_t(titles) + 4 * uint32_t(chapters);
  release();
  VID_ASSERT(Allocate(size));
  setBe16(0, uint32_t(titles));
  setBe32(kEndAddress, size - 1);
  // Only the first title offset is written, and every chapter below is placed after it with PGC 1
  // and program k + 1.
  setBe32(kHeader, kHeader + 4 * uint32_t(titles));
  for (int k = 0; k < chapters; ++k) {
    setPgcNumber(k, 1);
    setProgramNumber(k, uint16_t(k + 1));
  }
}

uint32_t TVTS_PTT_SRPT_Table::entry(int chapter) const {
  // Relative to the first title offset stored in the table, so Init must run before these setters.
  return be32At(kHeader) + 4 * uint32_t(chapter);
}
void TVTS_PTT_SRPT_Table::setPgcNumber(int chapter, uint16_t pgcn) {
  setBe16(entry(chapter), pgcn);
}
void TVTS_PTT_SRPT_Table::setProgramNumber(int chapter, uint16_t pgn) {
  setBe16(entry(chapter) + 2, pgn);
}

// ---------------------------------------------------------------------------------------
// VTS_TMAPTI: count, 0, end address; one offset per map; per map unit, 0, count, entries.

void TTime_Map::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (!bytes || available < kHeader)
    return;
  m_size = available;
  const uint32_t maps = be16At(0);
  // 8-byte header plus one offset per map; each map adds 4 header bytes plus 4 per entry, with the
  // entry count at map + 2.
  uint32_t size = kHeader + 4 * maps;
  for (uint32_t i = 0; i < maps && kHeader + 4 * (i + 1) <= available; ++i) {
    const uint32_t offset = be32At(kHeader + 4 * i);
    // Maps whose header falls outside the view add nothing.
    if (uint64_t(offset) + 4 <= available)
      size += 4 + 4 * uint32_t(be16At(offset + 2));
  }
  m_size = settle(*this, size, available, true,
                  FormatLogText("Time Map: End address %d doesn't match table size %d",
                                MakeLogArgs(be32At(kEndAddress), size)));
}

void TTime_Map::Init(const std::vector<int> &entryCounts) {
  const uint32_t maps = uint32_t(entryCounts.size());
  // Example: {2,0} gives 16 + (4 + 8) + 4 = 32, with maps at 16 and 28.
  uint32_t size = kHeader + 4 * maps;
  for (int n : entryCounts) {
    VID_ASSERT(n >= 0 && n <= 0xFFFF);
    size += 4 + 4 * uint32_t(n);
  }
  release();
  VID_ASSERT(Allocate(size));
  setBe16(0, maps);
  setBe32(kEndAddress, size - 1);
  uint32_t pos = kHeader + 4 * maps;
  for (uint32_t i = 0; i < maps; ++i) {
    setBe32(kHeader + 4 * i, pos);
    setBe16(pos + 2, uint32_t(entryCounts[i]));
    pos += 4 + 4 * uint32_t(entryCounts[i]);
  }
  VID_ASSERT(pos == size);
}

uint32_t TTime_Map::mapOffset(int map) const {
  VID_ASSERT(map >= 0 && map < be16At(0));
  return be32At(kHeader + 4 * uint32_t(map));
}

// The time unit byte is the first byte of the map; entries start 4 bytes in.
void TTime_Map::setTimeUnit(int map, uint8_t seconds) {
  setByte(mapOffset(map), seconds);
}

void TTime_Map::setEntry(int map, int entry, uint32_t value) {
  const uint32_t offset = mapOffset(map);
  // The entry index is checked against the count stored in the map, not against the vector passed
  // to Init.
  VID_ASSERT(entry >= 0 && entry < be16At(offset + 2));
  setBe32(offset + 4 + 4 * uint32_t(entry), value);
}

// ---------------------------------------------------------------------------------------
// VMG_VTS_ATRT: count, 0, end address; one offset per title set; 776-byte records.

void TVMG_VTS_ATRT_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (bytes)
    m_size = sizeFromEndAddress(*this, kEndAddress, available);
}

void TVMG_VTS_ATRT_Table::Fill(const std::vector<const TIfo *> &titleSets) {
  const uint32_t n = uint32_t(titleSets.size());
  // 8-byte header, then one 4-byte offset per title set, then the fixed-size records after all the
  // offsets.
  const uint32_t size = kHeader + (4 + kRecordSize) * n;
  release();
  VID_ASSERT(Allocate(size));
  setBe16(0, n);
  setBe32(kEndAddress, size - 1);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = kHeader + 4 * n + kRecordSize * i;
    setBe32(kHeader + 4 * i, record);
    // Each record begins with its own end address, followed by 4 category bytes and the attribute
    // range copied from that title set's IFO.
    setBe32(record, kRecordSize - 1);
    const TIfo &vts = *titleSets[i];
    // The source IFO must be large enough to cover the copied attribute range.
    VID_ASSERT(vts.GetSize() >= TIfo::kVtsAttributesEnd);
    setBytes(record + 4, vts.GetData() + TIfo::kVtsCategory, 4);
    setBytes(record + 8, vts.GetData() + TIfo::kMenuAttributes,
             TIfo::kVtsAttributesEnd - TIfo::kMenuAttributes);
  }
}

// ---------------------------------------------------------------------------------------
// C_ADT: VOB id count, 0, end address; 12 bytes per cell.

namespace {
constexpr uint32_t kCellEntry = 12;
}

void TCell_Address_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (bytes)
    m_size = sizeFromEndAddress(*this, kEndAddress, available);
}

void TCell_Address_Table::Init(int cells) {
  VID_ASSERT(cells >= 0);
  release();
  VID_ASSERT(Allocate(kHeader + kCellEntry * uint32_t(cells)));
  // Only the end address is written; the leading VOB id count is not set here.
  setBe32(kEndAddress, kCellEntry * uint32_t(cells) + kHeader - 1);
}

uint32_t TCell_Address_Table::entry(int cell) const {
  VID_ASSERT(cell >= 0);
  // Cell i is at 8 + 12*i: VOB id at 0, cell id at 2, first sector at 4, last sector at 8.
  return kHeader + kCellEntry * uint32_t(cell);
}
void TCell_Address_Table::setVobId(int cell, uint16_t vobId) {
  setBe16(entry(cell), vobId);
}
void TCell_Address_Table::setCellId(int cell, uint8_t cellId) {
  setByte(entry(cell) + 2, cellId);
}
void TCell_Address_Table::setFirstSector(int cell, uint32_t sector) {
  setBe32(entry(cell) + 4, sector);
}
void TCell_Address_Table::setLastSector(int cell, uint32_t sector) {
  setBe32(entry(cell) + 8, sector);
}

// ---------------------------------------------------------------------------------------
// VOBU_ADMAP: end address, then one start sector per VOBU.

void TVOBU_Address_Map::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (bytes)
    m_size = sizeFromEndAddress(*this, 0, available);
}

void TVOBU_Address_Map::Init(int vobus) {
  VID_ASSERT(vobus >= 0);
  release();
  VID_ASSERT(Allocate(4 + 4 * uint32_t(vobus)));
  // Example: 10 VOBUs give 44 bytes with end 43.
  setBe32(0, 4 * uint32_t(vobus) + 3);
}

void TVOBU_Address_Map::setStartSector(int vobu, uint32_t sector) {
  VID_ASSERT(vobu >= 0);
  setBe32(4 + 4 * uint32_t(vobu), sector);
}

// ---------------------------------------------------------------------------------------
// Attribute block of a domain.

void TIFOVideoAttributes::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  if (bytes)
    m_size = std::min(kSize, available);
}

void TIFOVideoAttributes::setCodingMode(uint8_t mode) {
  // Byte 0 packs four 2-bit fields: coding mode in bits 7-6, standard in 5-4, aspect in 3-2 and
  // permitted display in 1-0. Each setter masks its input to 2 bits and keeps the other bits; for
  // example, setAspect(3) on 0x00 gives 0x0C.
  setByte(0, (byteAt(0) & 0x3F) | (mode & 3u) << 6);
}
void TIFOVideoAttributes::setStandard(uint8_t standard) {
  setByte(0, (byteAt(0) & 0xCF) | (standard & 3u) << 4);
}
void TIFOVideoAttributes::setAspect(uint8_t aspect) {
  setByte(0, (byteAt(0) & 0xF3) | (aspect & 3u) << 2);
}
void TIFOVideoAttributes::setPermittedDisplay(uint8_t permitted) {
  setByte(0, (byteAt(0) & 0xFC) | (permitted & 3u));
}
void TIFOVideoAttributes::setFilmFlag(bool film) {
  // Byte 1 keeps the film flag in bit 0 and the picture size in bits 3-2.
  setByte(1, (byteAt(1) & 0xFE) | (film ? 1 : 0));
}

void TIFOVideoAttributes::setPictureSize(uint8_t size) {
  setByte(1, (byteAt(1) & 0xF3) | (size & 3u) << 2);
}

void TIFOVideoAttributes::setAudioAttributes(int i, const std::array<uint8_t, 8> &record) {
  VID_ASSERT(i >= 0 && i < kMaxAudio);
  // Audio records are 8 bytes each and subpicture records 6 bytes, copied whole into their slot.
  setBytes(kAudioSlots + 8 * uint32_t(i), record.data(), 8);
}

void TIFOVideoAttributes::setSubpictureAttributes(int i, const std::array<uint8_t, 6> &record) {
  VID_ASSERT(i >= 0 && i < kMaxSubpictures);
  setBytes(kSubpictureSlots + 6 * uint32_t(i), record.data(), 6);
}

// ---------------------------------------------------------------------------------------

void TVMG_PTL_MAIT_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  // The end address is at offset 4, as in the other tables.
  if (bytes)
    m_size = sizeFromEndAddress(*this, kEndAddress, available);
}

void TVMG_TXTDT_MG_Table::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  // Disc name (12 bytes), two 16-bit fields, then the end address.
  if (bytes)
    m_size = sizeFromEndAddress(*this, 16, available);
}
