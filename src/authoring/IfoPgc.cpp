/*
 * Reads and builds program chains, and the title and menu tables that hold them, as big-endian
 * views over byte buffers. TPGC_Table finds its variable part through four 16-bit offsets at the
 * end of its 236-byte header. layout writes those offsets in the order command table, program map,
 * cell playback, cell position, and the setters find each field from them. On build, the title and
 * menu tables add up layoutSize over their PGCs to allocate one buffer, then give each PGC a view
 * starting at its offset and let layout fill it. On read, SetData lets each PGC size itself and
 * adds up the sizes.
 */
#include "authoring/IfoPgc.h"

#include "authoring/IfoCommands.h"
#include "base/LoggingObject.h"

#include <algorithm>
#include <set>

namespace {
// Rounds up to an even number (3 gives 4, 4 stays 4); the program map has one byte per program and
// is padded to an even length.
constexpr uint32_t evenUp(uint32_t n) {
  return (n + 1) & ~1u;
}

// Command table header: pre, post and cell command counts, then the end address.
constexpr uint32_t kCmdPre = 0, kCmdPost = 2, kCmdCell = 4, kCmdEnd = 6, kCmdHeader = 8;

// Cell playback information fields.
constexpr uint32_t kCellCategory = 0, kCellStill = 2, kCellTime = 4, kCellFirst = 8, kCellLastVobu = 16,
                   kCellLast = 20;
// Cell position information fields.
constexpr uint32_t kPosVobId = 0, kPosCellId = 3;

// PGCI search pointers and menu language units.
constexpr uint32_t kTableHeader = 8, kSearchPointer = 8;
} // namespace

// ---------------------------------------------------------------------------------------
// TPGC_Table

uint32_t TPGC_Table::layoutSize(int programs, int cells, int commands) {
  // Example: 2 programs, 3 cells and 1 command give 236 + 2 + 28*3 + (8 + 8) = 338. With no
  // commands, not even the 8-byte command table header is reserved.
  return kHeaderSize + evenUp(uint32_t(programs)) +
         (kCellPlaybackSize + kCellPositionSize) * uint32_t(cells) +
         (commands > 0 ? kCmdHeader + kCommandSize * uint32_t(commands) : 0);
}

void TPGC_Table::SetData(uint8_t *bytes, uint32_t available) {
  // The size is rebuilt from counts, and each piece is counted only when its offset is nonzero;
  // gaps between pieces are not included.
  attachView(bytes, available);
  if (!bytes)
    return;
  // A view shorter than the header has no readable counts, so the whole view is taken as the size.
  if (available < kHeaderSize) {
    m_size = available;
    return;
  }
  const uint32_t cells = cellCount(), programs = programCount();
  uint32_t size = kHeaderSize;
  if (be16At(kCellPositionOffset))
    size += kCellPositionSize * cells;
  if (be16At(kCellPlaybackOffset))
    size += kCellPlaybackSize * cells;
  if (be16At(kProgramMapOffset))
    size += evenUp(programs);
  // The command counts are read only when the command table header lies inside the view; otherwise
  // the command table adds nothing to the size.
  if (const uint32_t cmd = be16At(kCommandTableOffset); cmd && cmd + kCmdHeader <= available)
    size +=
        kCmdHeader + kCommandSize * (be16At(cmd + kCmdPre) + be16At(cmd + kCmdPost) + be16At(cmd + kCmdCell));
  // Clamped so the size never exceeds the attached view.
  m_size = std::min(size, available);
}

void TPGC_Table::layout(int programs, int cells, int commands) {
  // Program and cell counts are stored in single bytes, hence the 255 limit.
  VID_ASSERT(programs >= 0 && programs <= 255 && cells >= 0 && cells <= 255 && commands >= 0);
  const uint32_t size = layoutSize(programs, cells, commands);
  // Allocates only when the PGC owns its buffer or has none. A view placed by a parent table's
  // Init writes into the parent's bytes, and the next assertion checks that it fits.
  if (ownsBuffer() || !m_data)
    VID_ASSERT(Allocate(size));
  VID_ASSERT(size <= m_limit);
  m_size = size;
  setProgramCount(programs);
  setCellCount(cells);
  uint32_t pos = kHeaderSize;
  if (commands > 0) {
    setBe16(kCommandTableOffset, pos);
    // End address 7 describes an empty table. The slots are reserved, but all three counts stay 0
    // until setPreCommandCount or setPostCommandCount raises them.
    setBe16(pos + kCmdEnd, kCmdHeader - 1);
    pos += kCmdHeader + kCommandSize * uint32_t(commands);
  }
  if (programs > 0) {
    setBe16(kProgramMapOffset, pos);
    pos += evenUp(uint32_t(programs));
  }
  if (cells > 0) {
    setBe16(kCellPlaybackOffset, pos);
    pos += kCellPlaybackSize * uint32_t(cells);
    setBe16(kCellPositionOffset, pos);
    pos += kCellPositionSize * uint32_t(cells);
  }
  // Checks that the offsets written here add up to exactly what layoutSize computed.
  VID_ASSERT(pos == size);
}

void TPGC_Table::Init() {
  // 236 + 8 + 8 = 252 bytes: header, command table header and one command slot.
  constexpr uint32_t firstPlaySize = kHeaderSize + kCmdHeader + kCommandSize;
  if (ownsBuffer() || !m_data)
    VID_ASSERT(Allocate(firstPlaySize));
  VID_ASSERT(firstPlaySize <= m_limit);
  m_size = firstPlaySize;
  setBcdTime(kPlaybackTime, 0);
  setBe16(kCommandTableOffset, kHeaderSize);
  setBe16(kHeaderSize + kCmdPre, 1);
  setBe16(kHeaderSize + kCmdPost, 0);
  setBe16(kHeaderSize + kCmdCell, 0);
  // 8 + 8 - 1 = 15, the last byte of the single command. The count and end address are set before
  // the slot is written, so the slot already lies inside the table.
  setBe16(kHeaderSize + kCmdEnd, kCmdHeader + kCommandSize - 1);
  JumpTt(preCommand(0), 1);
}

uint32_t TPGC_Table::commandTable() const {
  const uint32_t offset = be16At(kCommandTableOffset);
  // A PGC laid out with zero commands has offset 0, so every command accessor fails here for it.
  VID_ASSERT(offset != 0);
  return offset;
}

int TPGC_Table::preCommandCount() const {
  return be16At(commandTable() + kCmdPre);
}
int TPGC_Table::postCommandCount() const {
  return be16At(commandTable() + kCmdPost);
}

void TPGC_Table::updateCommandTable() {
  const uint32_t table = commandTable();
  // The counts are widened before they are added, so three 16-bit counts cannot overflow.
  const uint32_t commands =
      uint32_t(be16At(table + kCmdPre)) + be16At(table + kCmdPost) + be16At(table + kCmdCell);
  // Example: 2 pre-commands and 1 post-command give 3*8 + 8 - 1 = 31.
  const uint32_t end = commands * kCommandSize + kCmdHeader - 1;
  // Compared in 64 bits so that an offset near the top of the range cannot wrap. The table must
  // fit within m_limit, the space available to this view.
  if (uint64_t(table) + end + 1 > m_limit)
    throw EIfoError(FormatLogText("Program chain: %d commands do not fit in %d bytes",
                                  MakeLogArgs(commands, m_limit - table)));
  setBe16(table + kCmdEnd, end);
  // The PGC grows with its commands only where no other piece follows the command table
  // (the first-play form); laid-out PGCs reserved their slots beforehand.
  if (!be16At(kProgramMapOffset) && !be16At(kCellPlaybackOffset))
    m_size = std::max(m_size, table + end + 1);
}

void TPGC_Table::setPreCommandCount(int n) {
  VID_ASSERT(n >= 0 && n <= 0xFFFF);
  // The count is written before updateCommandTable checks the fit, so the new count stays in the
  // bytes even when that call throws.
  setBe16(commandTable() + kCmdPre, uint32_t(n));
  updateCommandTable();
}

void TPGC_Table::setPostCommandCount(int n) {
  VID_ASSERT(n >= 0 && n <= 0xFFFF);
  setBe16(commandTable() + kCmdPost, uint32_t(n));
  updateCommandTable();
}

uint8_t *TPGC_Table::preCommand(int i) {
  VID_ASSERT(i >= 0);
  // Pre-commands start directly after the 8-byte command table header, so slot i is at table + 8 +
  // 8*i.
  const uint32_t at = commandTable() + kCmdHeader + kCommandSize * uint32_t(i);
  check(at, kCommandSize);
  return m_data + at;
}

uint8_t *TPGC_Table::postCommand(int i) {
  VID_ASSERT(i >= 0);
  // Post-commands follow all pre-commands. Changing the pre-command count therefore moves every
  // post slot, so set it before writing post-commands.
  const uint32_t at = commandTable() + kCmdHeader + kCommandSize * uint32_t(preCommandCount() + i);
  check(at, kCommandSize);
  return m_data + at;
}

void TPGC_Table::setProgramEntryCell(int program, int cell) {
  VID_ASSERT(program >= 0 && program < programCount());
  const uint32_t map = be16At(kProgramMapOffset);
  // Needs a PGC laid out with at least one program; otherwise the map offset is 0.
  VID_ASSERT(map != 0);
  setByte(map + uint32_t(program), uint32_t(cell));
}

uint32_t TPGC_Table::cellPlayback(int cell, uint32_t field) const {
  VID_ASSERT(cell >= 0 && cell < cellCount());
  const uint32_t table = be16At(kCellPlaybackOffset);
  VID_ASSERT(table != 0);
  // Example: cell 2, field kCellFirst gives table + 24*2 + 8 = table + 56.
  return table + kCellPlaybackSize * uint32_t(cell) + field;
}

uint32_t TPGC_Table::cellPosition(int cell, uint32_t field) const {
  VID_ASSERT(cell >= 0 && cell < cellCount());
  const uint32_t table = be16At(kCellPositionOffset);
  VID_ASSERT(table != 0);
  // Each cell position entry is 4 bytes: a 16-bit VOB id at 0 and the cell id byte at 3.
  return table + kCellPositionSize * uint32_t(cell) + field;
}

void TPGC_Table::setCellCategory(int cell, uint8_t category) {
  setByte(cellPlayback(cell, kCellCategory), category);
}
void TPGC_Table::setCellStillTime(int cell, uint8_t stillTime) {
  setByte(cellPlayback(cell, kCellStill), stillTime);
}
void TPGC_Table::setCellPlaybackFrames(int cell, uint64_t frames) {
  setBcdTime(cellPlayback(cell, kCellTime), frames);
}
void TPGC_Table::setCellFirstSector(int cell, uint32_t sector) {
  setBe32(cellPlayback(cell, kCellFirst), sector);
}
void TPGC_Table::setCellLastVobuStart(int cell, uint32_t sector) {
  setBe32(cellPlayback(cell, kCellLastVobu), sector);
}
void TPGC_Table::setCellLastSector(int cell, uint32_t sector) {
  setBe32(cellPlayback(cell, kCellLast), sector);
}
void TPGC_Table::setCellVobId(int cell, uint16_t vobId) {
  setBe16(cellPosition(cell, kPosVobId), vobId);
}
void TPGC_Table::setCellId(int cell, uint8_t cellId) {
  setByte(cellPosition(cell, kPosCellId), cellId);
}

// ---------------------------------------------------------------------------------------
// Shared by the two PGC information tables: checks the stored end address against the size
// recomputed from the counts, then rounds the size up to whole sectors.
namespace {
uint32_t settleTableSize(TIfoPart &table, uint32_t size, uint32_t available, const char *message) {
  const uint32_t end = table.be32At(4);
  // Widened so that a stored end of 0xFFFFFFFF does not wrap to 0 when 1 is added.
  if (uint64_t(end) + 1 < size)
    throw EIfoError(FormatLogText(message, MakeLogArgs(end, size)));
  // Example: a stored end of 2047 against a computed size of 1000 is lowered to 999.
  if (uint64_t(end) + 1 > size)
    table.setBe32(4, size - 1);
  return std::min(roundUpTo(size, kSectorSize), available);
}
} // namespace

// ---------------------------------------------------------------------------------------
// TTitle_Program_Chain_Table

void TTitle_Program_Chain_Table::SetFrameRate(int rate) {
  // The rate is kept on the table and forwarded to each PGC view it holds. PGCs created later take
  // it from m_frameRate.
  TIfoPart::SetFrameRate(rate);
  for (auto &pgc : m_pgcs)
    pgc->SetFrameRate(rate);
}

void TTitle_Program_Chain_Table::Init(const std::vector<TPgcLayout> &pgcs) {
  const uint32_t count = uint32_t(pgcs.size());
  // 8-byte table header plus one 8-byte search pointer per PGC, followed by the PGCs themselves.
  uint32_t size = kTableHeader + kSearchPointer * count;
  for (const auto &l : pgcs)
    size += TPGC_Table::layoutSize(l.programs, l.cells, l.commands);
  // The PGC views point into the old buffer, so they are dropped before release and Allocate
  // replace it.
  m_pgcs.clear();
  release();
  VID_ASSERT(Allocate(size));
  setBe16(0, count);
  setBe32(4, size - 1);
  uint32_t pos = kTableHeader + kSearchPointer * count;
  for (uint32_t i = 0; i < count; ++i) {
    // Category: entry PGC of title 1 for the first, the PGC number in the top byte otherwise.
    setBe32(kTableHeader + kSearchPointer * i, i == 0 ? 0x81000000u : (i + 1) << 24);
    // PGC offsets are relative to the start of this table.
    setBe32(kTableHeader + kSearchPointer * i + 4, pos);
    auto pgc = std::make_unique<TPGC_Table>(m_owner);
    pgc->SetFrameRate(m_frameRate);
    // Each PGC sees the rest of the buffer from its offset onward. layout sets its size, and
    // GetSize then advances pos to the next PGC.
    pgc->SetData(m_data + pos, size - pos);
    pgc->layout(pgcs[i].programs, pgcs[i].cells, pgcs[i].commands);
    pos += pgc->GetSize();
    m_pgcs.push_back(std::move(pgc));
  }
  VID_ASSERT(pos == size);
}

void TTitle_Program_Chain_Table::SetData(uint8_t *bytes, uint32_t available) {
  m_pgcs.clear();
  attachView(bytes, available);
  if (!bytes || available < kTableHeader)
    return;
  // The whole view is taken as the size while the counts and offsets are read; settleTableSize
  // fixes the final size.
  m_size = available;
  const uint32_t count = be16At(0);
  uint32_t size = kTableHeader + kSearchPointer * count;
  std::set<uint32_t> seen;
  // Stops at the first search pointer that falls outside the view.
  for (uint32_t i = 0; i < count && kTableHeader + kSearchPointer * (i + 1) <= available; ++i) {
    const uint32_t offset = be32At(kTableHeader + kSearchPointer * i + 4);
    auto pgc = std::make_unique<TPGC_Table>(m_owner);
    pgc->SetFrameRate(m_frameRate);
    // A PGC whose offset lies outside the view stays unattached but is still stored, so PGC(i)
    // keeps matching search pointer i.
    if (offset < available)
      pgc->SetData(m_data + offset, available - offset);
    // Search pointers that share an offset count that PGC once. Example: 3 pointers with two of
    // them equal give 8 + 24 + size(A) + size(B).
    if (seen.insert(offset).second)
      size += pgc->GetSize();
    m_pgcs.push_back(std::move(pgc));
  }
  m_size = settleTableSize(*this, size, available,
                           "Title Program chain Table: End address %d doesn't match table size %d");
}

TPGC_Table &TTitle_Program_Chain_Table::PGC(int i) {
  VID_ASSERT(i >= 0 && i < int(m_pgcs.size()));
  return *m_pgcs[size_t(i)];
}

// ---------------------------------------------------------------------------------------
// TMenu_Program_Chain_Table

void TMenu_Program_Chain_Table::SetFrameRate(int rate) {
  TIfoPart::SetFrameRate(rate);
  for (auto &pgc : m_pgcs)
    pgc->SetFrameRate(rate);
}

void TMenu_Program_Chain_Table::Init(const std::vector<int> &pgcsPerUnit,
                                     const std::vector<TPgcLayout> &pgcs) {
  const uint32_t units = uint32_t(pgcsPerUnit.size());
  // Example: pgcsPerUnit {2,1} with each PGC laid out as (0,0,1), which is 252 bytes, give 24 +
  // (24 + 504) + (16 + 252) = 820.
  uint32_t size = kTableHeader + kSearchPointer * units;
  size_t flat = 0;
  for (int n : pgcsPerUnit) {
    VID_ASSERT(n >= 0 && flat + size_t(n) <= pgcs.size());
    size += kTableHeader + kSearchPointer * uint32_t(n);
    for (int k = 0; k < n; ++k, ++flat)
      size += TPGC_Table::layoutSize(pgcs[flat].programs, pgcs[flat].cells, pgcs[flat].commands);
  }
  VID_ASSERT(flat == pgcs.size());
  m_pgcs.clear();
  m_firstPgcOfUnit.clear();
  release();
  VID_ASSERT(Allocate(size));
  setBe16(0, units);
  setBe32(4, size - 1);
  uint32_t pos = kTableHeader + kSearchPointer * units;
  flat = 0;
  for (uint32_t u = 0; u < units; ++u) {
    const uint32_t unitStart = pos, count = uint32_t(pgcsPerUnit[u]);
    // Every unit gets language "en" and existence byte 0x80; the public setters can change both
    // afterwards.
    setLanguage(int(u), "en");
    setMenuExistence(int(u), 0x80);
    // Unit offsets are relative to the table, while the PGC offsets written below are relative to
    // their unit's start.
    setBe32(kTableHeader + kSearchPointer * u + 4, unitStart);
    setBe16(unitStart, count);
    // Records the flat index of the unit's first PGC; unitPgcCount and PGC(unit, index) depend on
    // it.
    m_firstPgcOfUnit.push_back(int(flat));
    pos += kTableHeader + kSearchPointer * count;
    for (uint32_t k = 0; k < count; ++k, ++flat) {
      const uint32_t pointer = unitStart + kTableHeader + kSearchPointer * k;
      // The unit's first PGC is the entry PGC of the root menu.
      setByte(pointer, k == 0 ? 0x83 : 0);
      setBe32(pointer + 4, pos - unitStart);
      auto pgc = std::make_unique<TPGC_Table>(m_owner);
      pgc->SetFrameRate(m_frameRate);
      pgc->SetData(m_data + pos, size - pos);
      pgc->layout(pgcs[flat].programs, pgcs[flat].cells, pgcs[flat].commands);
      pos += pgc->GetSize();
      m_pgcs.push_back(std::move(pgc));
    }
    // Each unit's end address is also relative to its own start.
    setBe32(unitStart + 4, pos - unitStart - 1);
  }
  VID_ASSERT(pos == size);
}

void TMenu_Program_Chain_Table::SetData(uint8_t *bytes, uint32_t available) {
  m_pgcs.clear();
  m_firstPgcOfUnit.clear();
  attachView(bytes, available);
  if (!bytes || available < kTableHeader)
    return;
  m_size = available;
  const uint32_t units = be16At(0);
  uint32_t size = kTableHeader + kSearchPointer * units;
  for (uint32_t u = 0; u < units && kTableHeader + kSearchPointer * (u + 1) <= available; ++u) {
    const uint32_t unitStart = be32At(kTableHeader + kSearchPointer * u + 4);
    // Recorded even for skipped units, so unit indices stay aligned with the search pointers; a
    // skipped unit has no PGCs.
    m_firstPgcOfUnit.push_back(int(m_pgcs.size()));
    // The unit header must lie inside the view before its count is read.
    if (uint64_t(unitStart) + kTableHeader > available)
      continue;
    const uint32_t count = be16At(unitStart);
    size += kTableHeader + kSearchPointer * count;
    // The shared-offset check is per unit, so a PGC reached from two units is counted once in
    // each.
    std::set<uint32_t> seen;
    for (uint32_t k = 0;
         k < count && uint64_t(unitStart) + kTableHeader + kSearchPointer * (k + 1) <= available; ++k) {
      // Computed in 64 bits because unit start plus relative offset can exceed 32 bits.
      const uint64_t offset = uint64_t(unitStart) + be32At(unitStart + kTableHeader + kSearchPointer * k + 4);
      auto pgc = std::make_unique<TPGC_Table>(m_owner);
      pgc->SetFrameRate(m_frameRate);
      if (offset < available)
        pgc->SetData(m_data + offset, available - uint32_t(offset));
      if (seen.insert(uint32_t(offset)).second)
        size += pgc->GetSize();
      m_pgcs.push_back(std::move(pgc));
    }
  }
  m_size = settleTableSize(*this, size, available,
                           "Program Chain Table: End address %d doesn't match table size %d");
}

int TMenu_Program_Chain_Table::unitCount() const {
  return int(m_firstPgcOfUnit.size());
}

int TMenu_Program_Chain_Table::unitPgcCount(int unit) const {
  VID_ASSERT(unit >= 0 && unit < unitCount());
  // The next unit's first index, or the total for the last unit. Example: firstPgcOfUnit {0,2}
  // with 3 PGCs gives 2 and 1.
  const size_t next =
      size_t(unit) + 1 < m_firstPgcOfUnit.size() ? size_t(m_firstPgcOfUnit[size_t(unit) + 1]) : m_pgcs.size();
  return int(next) - m_firstPgcOfUnit[size_t(unit)];
}

uint32_t TMenu_Program_Chain_Table::unitOffset(int unit) const {
  VID_ASSERT(unit >= 0 && unit < unitCount());
  return be32At(kTableHeader + kSearchPointer * uint32_t(unit) + 4);
}

TPGC_Table &TMenu_Program_Chain_Table::PGC(int unit, int index) {
  const int total = int(m_pgcs.size());
  const bool unitValid = unit >= 0 && unit < unitCount();
  const int flat = unitValid ? m_firstPgcOfUnit[size_t(unit)] + index : -1;
  // Unlike the title table, bad indices throw EIfoError instead of asserting; flat is reported as
  // -1 when the unit is invalid.
  if (!unitValid || index < 0 || index >= unitPgcCount(unit) || flat >= total)
    throw EIfoError(FormatLogText("GetVMG_PGC: Index (%d) is out of bound (%d) - LuIndex %d, PgcIndex %d",
                                  MakeLogArgs(flat, total, unit, index)));
  return *m_pgcs[size_t(flat)];
}

void TMenu_Program_Chain_Table::setCategory(int unit, int index, uint8_t category) {
  VID_ASSERT(index >= 0 && index < unitPgcCount(unit));
  // The category byte is the first byte of the PGC's search pointer within the unit.
  setByte(unitOffset(unit) + kTableHeader + kSearchPointer * uint32_t(index), category);
}

void TMenu_Program_Chain_Table::setLanguage(int unit, std::string_view language) {
  // The language is written at the start of the unit's 8-byte search pointer, and the existence
  // byte sits at +3.
  TIfoPart::setLanguage(kTableHeader + kSearchPointer * uint32_t(unit), language);
}

void TMenu_Program_Chain_Table::setMenuExistence(int unit, uint8_t existence) {
  setByte(kTableHeader + kSearchPointer * uint32_t(unit) + 3, existence);
}
