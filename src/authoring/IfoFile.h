#pragma once

#include "authoring/IfoPart.h"
#include "authoring/IfoPgc.h"
#include "authoring/IfoTables.h"

#include <filesystem>
#include <string>
#include <vector>

// One navigation file: the video manager (VIDEO_TS.IFO, identifier "DVDVIDEO-VMG") or a title
// set (VTS_nn_0.IFO, "DVDVIDEO-VTS"). Its own buffer is the whole file; the tables are copied
// into it on building and viewed inside it after loading.
class TIfo : public TIfoPart {
public:
  // Fields of the VMGI_MAT / VTSI_MAT (sector 0).
  static constexpr uint32_t kIdentifier = 0x000, kLastSectorOfSet = 0x00C, kLastIfoSector = 0x01C,
                            kVersion = 0x021, kVtsCategory = 0x022, kVmgCategory = 0x023, kVolumes = 0x026,
                            kVolumeNumber = 0x028, kSide = 0x02A, kTitleSetCount = 0x03E, kProvider = 0x040,
                            kMatEndAddress = 0x080, kFirstPlayAddress = 0x084, kMenuVobStart = 0x0C0,
                            kTitleVobStart = 0x0C4, kMenuAttributes = 0x100, kTitleAttributes = 0x200,
                            kVtsAttributesEnd = 0x400, kFirstPlayPgc = 0x400;
  // Table pointers (sector numbers) of the VMGI_MAT.
  static constexpr uint32_t kVmgTtSrpt = 0x0C4, kVmgmPgciUt = 0x0C8, kVmgPtlMait = 0x0CC, kVmgVtsAtrt = 0x0D0,
                            kVmgTxtdtMg = 0x0D4, kVmgmCadt = 0x0D8, kVmgmVobuAdmap = 0x0DC;
  // Table pointers (sector numbers) of the VTSI_MAT.
  static constexpr uint32_t kVtsPttSrpt = 0x0C8, kVtsPgcit = 0x0CC, kVtsmPgciUt = 0x0D0, kVtsTmapti = 0x0D4,
                            kVtsmCadt = 0x0D8, kVtsmVobuAdmap = 0x0DC, kVtsCadt = 0x0E0,
                            kVtsVobuAdmap = 0x0E4;
  static constexpr const char *kProviderId = "QIV SOFTWARE";

  TIfo();
  ~TIfo() override;

  void SetFrameRate(int rate) override;
  // Reads a whole navigation file and views its tables; returns false for data that is not
  // a navigation file (shorter than a sector, wrong identifier).
  bool loadFromStream(std::istream &stream);
  void LoadFromStream(std::istream &stream) override { loadFromStream(stream); }

  // Lays out a title set file: VTSI_MAT, then the present tables, each from a sector
  // boundary. Any argument may be null.
  void BuildVts(TIfoPart *pttSrpt, TIfoPart *pgcit, TIfoPart *vtsVobuAdmap, TIfoPart *vtsCadt,
                TIfoPart *vtsmVobuAdmap, TIfoPart *vtsmCadt, TIfoPart *tmapti, TIfoPart *vtsmPgciUt);
  // Lays out the video manager file; the first-play PGC becomes a view at byte 1024.
  void BuildVmg(TIfoPart *ttSrpt, TIfoPart *vtsAtrt, TIfoPart *vmgmPgciUt = nullptr,
                TIfoPart *vmgmVobuAdmap = nullptr, TIfoPart *vmgmCadt = nullptr);

  bool isVmg() const;
  bool isVts() const;
  uint32_t ifoSectors() const { return GetSize() / kSectorSize; }
  void setLastSectorOfSet(uint32_t sector) { setBe32(kLastSectorOfSet, sector); }
  void setTitleSetCount(int n) { setBe16(kTitleSetCount, uint32_t(n)); }
  void setProvider(std::string_view provider);
  void setMenuVobStart(uint32_t sector) { setBe32(kMenuVobStart, sector); }
  void setTitleVobStart(uint32_t sector) { setBe32(kTitleVobStart, sector); }

  // Writes the whole buffer; a file error raises std::runtime_error with its reason ("disk
  // full") and leaves no truncated file.
  void SaveToFile(const std::filesystem::path &name);
  // The same into every file of `names` (an IFO and its backup): all or none are written.
  void SaveToFiles(const std::vector<std::filesystem::path> &names);
  const std::filesystem::path &fileName() const { return m_fileName; }

  // The parts, in the order the file model lists them.
  TPGC_Table &firstPlayPgc() { return m_firstPlay; }
  TVMG_PTT_SRPT_Table &ttSrpt() { return m_ttSrpt; }
  TMenu_Program_Chain_Table &vmgmPgciUt() { return m_vmgmPgciUt; }
  TVMG_PTL_MAIT_Table &ptlMait() { return m_ptlMait; }
  TVMG_VTS_ATRT_Table &vtsAtrt() { return m_vtsAtrt; }
  TVMG_TXTDT_MG_Table &txtdtMg() { return m_txtdtMg; }
  TCell_Address_Table &vmgmCadt() { return m_vmgmCadt; }
  TVOBU_Address_Map &vmgmVobuAdmap() { return m_vmgmVobuAdmap; }
  TIFOVideoAttributes &menuAttributes() { return m_menuAttributes; }
  TVTS_PTT_SRPT_Table &vtsPttSrpt() { return m_vtsPttSrpt; }
  TTitle_Program_Chain_Table &vtsPgcit() { return m_vtsPgcit; }
  TMenu_Program_Chain_Table &vtsmPgciUt() { return m_vtsmPgciUt; }
  TTime_Map &vtsTmapti() { return m_vtsTmapti; }
  TCell_Address_Table &vtsmCadt() { return m_vtsmCadt; }
  TVOBU_Address_Map &vtsmVobuAdmap() { return m_vtsmVobuAdmap; }
  TCell_Address_Table &vtsCadt() { return m_vtsCadt; }
  TVOBU_Address_Map &vtsVobuAdmap() { return m_vtsVobuAdmap; }
  TIFOVideoAttributes &titleAttributes() { return m_titleAttributes; }

private:
  struct Placement {
    TIfoPart *table;
    uint32_t pointerField;
  };
  void build(const char *identifier, std::initializer_list<Placement> tables);
  void detachParts();
  void attachTable(TIfoPart &part, uint32_t pointerField);

  TPGC_Table m_firstPlay{this};
  TVMG_PTT_SRPT_Table m_ttSrpt{this};
  TMenu_Program_Chain_Table m_vmgmPgciUt{this};
  TVMG_PTL_MAIT_Table m_ptlMait{this};
  TVMG_VTS_ATRT_Table m_vtsAtrt{this};
  TVMG_TXTDT_MG_Table m_txtdtMg{this};
  TCell_Address_Table m_vmgmCadt{this};
  TVOBU_Address_Map m_vmgmVobuAdmap{this};
  TIFOVideoAttributes m_menuAttributes{this};
  TVTS_PTT_SRPT_Table m_vtsPttSrpt{this};
  TTitle_Program_Chain_Table m_vtsPgcit{this};
  TMenu_Program_Chain_Table m_vtsmPgciUt{this};
  TTime_Map m_vtsTmapti{this};
  TCell_Address_Table m_vtsmCadt{this};
  TVOBU_Address_Map m_vtsmVobuAdmap{this};
  TCell_Address_Table m_vtsCadt{this};
  TVOBU_Address_Map m_vtsVobuAdmap{this};
  TIFOVideoAttributes m_titleAttributes{this};
  std::filesystem::path m_fileName;
};
