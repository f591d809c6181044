#pragma once

#include "authoring/IfoPart.h"

#include <memory>
#include <vector>

// One program chain (PGC): header, stream controls, colour lookup table, then the variable
// part (command table, program map, cell playback table, cell position table).
// Indices of slots, programs and cells are 0-based in this interface.
class TPGC_Table : public TIfoPart {
public:
  // Offsets inside a PGC.
  static constexpr uint32_t kProgramCount = 0x02, kCellCount = 0x03, kPlaybackTime = 0x04,
                            kProhibitedOps = 0x08, kAudioControl = 0x0C, kSubpictureControl = 0x1C,
                            kPalette = 0xA4, kCommandTableOffset = 0xE4, kProgramMapOffset = 0xE6,
                            kCellPlaybackOffset = 0xE8, kCellPositionOffset = 0xEA, kHeaderSize = 0xEC;
  static constexpr uint32_t kCommandSize = 8, kCellPlaybackSize = 24, kCellPositionSize = 4;

  using TIfoPart::TIfoPart;

  // Size from the counts and offsets found in the attached bytes.
  void SetData(uint8_t *bytes, uint32_t available) override;

  // Size of a PGC laid out with these counts.
  static uint32_t layoutSize(int programs, int cells, int commands);
  // Writes the counts and the offsets of the variable part into zeroed bytes (command
  // counts 0, end address 7 when the PGC has command slots) and takes that size.
  void layout(int programs, int cells, int commands);
  // The first-play form: playback time 0, command table at 236 with the one pre-command
  // "jump to title 1". Works in place on a view (the first-play area of the VMGI).
  void Init();

  void setProgramCount(int n) { setByte(kProgramCount, uint32_t(n)); }
  void setCellCount(int n) { setByte(kCellCount, uint32_t(n)); }
  int programCount() const { return byteAt(kProgramCount); }
  int cellCount() const { return byteAt(kCellCount); }
  void setPlaybackFrames(uint64_t frames) { setBcdTime(kPlaybackTime, frames); }
  void setProhibitedOperations(uint32_t mask) { setBe32(kProhibitedOps, mask); }
  void setAudioControl(int i, uint16_t control) { setBe16(kAudioControl + 2 * uint32_t(i), control); }
  void setSubpictureControl(int i, uint32_t control) {
    setBe32(kSubpictureControl + 4 * uint32_t(i), control);
  }
  void setPaletteEntry(int i, uint32_t rgb) { setBe32(kPalette + 4 * uint32_t(i), PaletteEntryOfRgb(rgb)); }

  // Command counts; the end address of the command table and the PGC size follow.
  void setPreCommandCount(int n);
  void setPostCommandCount(int n);
  int preCommandCount() const;
  int postCommandCount() const;
  // 8-byte command slots.
  uint8_t *preCommand(int i);
  uint8_t *postCommand(int i);

  void setProgramEntryCell(int program, int cell);
  void setCellCategory(int cell, uint8_t category);
  void setCellStillTime(int cell, uint8_t stillTime);
  void setCellPlaybackFrames(int cell, uint64_t frames);
  void setCellFirstSector(int cell, uint32_t sector);
  void setCellLastVobuStart(int cell, uint32_t sector);
  void setCellLastSector(int cell, uint32_t sector);
  void setCellVobId(int cell, uint16_t vobId);
  void setCellId(int cell, uint8_t cellId);

private:
  uint32_t commandTable() const;
  uint32_t cellPlayback(int cell, uint32_t field) const;
  uint32_t cellPosition(int cell, uint32_t field) const;
  void updateCommandTable();
};

// Counts of one PGC to lay out in a PGC information table.
struct TPgcLayout {
  int programs = 0;
  int cells = 0;
  int commands = 0;
};

// Title PGC information table (VTS_PGCIT) with views of its PGCs.
class TTitle_Program_Chain_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  void SetFrameRate(int rate) override;
  void Init(const std::vector<TPgcLayout> &pgcs);
  int pgcCount() const { return int(m_pgcs.size()); }
  TPGC_Table &PGC(int i);

private:
  std::vector<std::unique_ptr<TPGC_Table>> m_pgcs;
};

// Menu PGCI unit table (VMGM_PGCI_UT / VTSM_PGCI_UT): language units, each with its PGCs.
class TMenu_Program_Chain_Table : public TIfoPart {
public:
  using TIfoPart::TIfoPart;
  void SetData(uint8_t *bytes, uint32_t available) override;
  void SetFrameRate(int rate) override;
  // pgcsPerUnit[u] PGCs in unit u; `pgcs` lists the counts of all PGCs, unit after unit.
  void Init(const std::vector<int> &pgcsPerUnit, const std::vector<TPgcLayout> &pgcs);
  int unitCount() const;
  int unitPgcCount(int unit) const;
  TPGC_Table &PGC(int unit, int index);
  void setCategory(int unit, int index, uint8_t category);
  void setLanguage(int unit, std::string_view language);
  void setMenuExistence(int unit, uint8_t existence);

private:
  uint32_t unitOffset(int unit) const;
  std::vector<std::unique_ptr<TPGC_Table>> m_pgcs;
  std::vector<int> m_firstPgcOfUnit;
};
