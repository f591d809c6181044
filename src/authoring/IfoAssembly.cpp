#include "authoring/IfoAssembly.h"

#include "authoring/IfoFile.h"
#include "authoring/IfoCommands.h"
#include "base/LoggingObject.h"
#include "mux/VobuCollection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace {
constexpr uint8_t kMpeg2 = 1, kPal = 1, kNtsc = 0, kAspect16x9 = 3, kAspect4x3 = 0;
constexpr uint8_t kCellFirstOfTitle = 0x02, kCellLater = 0x08, kCellMenu = 0x02, kStillInfinite = 255;
constexpr uint8_t kPlaybackTypeWithMenu = 0x3C, kPlaybackTypeWithoutMenu = 0x14;
constexpr uint8_t kEntryTitleMenu = 0x82;
constexpr uint32_t kTitleSetMenuProhibited = 0x00080BC1;
constexpr uint8_t kTimeUnitSeconds = 4;
constexpr int kMaxTitleSets = 99, kMaxCells = 255;

std::string titleSetFileName(int title, int vob, const char *extension) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%.2d_%d.%s", title, vob, extension);
  return name;
}

void putProgram(TPGC_Table &pgc, const TCommandProgram &program, bool post = false) {
  for (size_t i = 0; i < program.size(); ++i) {
    uint8_t *slot = post ? pgc.postCommand(int(i)) : pgc.preCommand(int(i));
    std::copy(program[i].begin(), program[i].end(), slot);
  }
}

void setPreCommands(TPGC_Table &pgc, const TCommandProgram &program) {
  pgc.setPreCommandCount(int(program.size()));
  putProgram(pgc, program);
}

uint64_t vobuTicks(const TVobuCollection &r) {
  uint64_t sum = 0;
  for (const TVobuData &v : r.Vobus)
    sum += uint64_t(v.EndTime - v.StartTime);
  return sum;
}

void checkRecord(const TVobuCollection &r, const char *what, int number) {
  if (r.FrameRate != 25 && r.FrameRate != 30)
    throw EIfoError(
        FormatLogText("Invalid Frame Per Second value %d - Only 25 or 30 allowed", MakeLogArgs(r.FrameRate)));
  if (r.Cells.empty() || r.Cells.size() > size_t(kMaxCells))
    throw EIfoError(FormatLogText("%s %d has %d cells; a program chain holds 1 to 255",
                                  MakeLogArgs(what, number, int(r.Cells.size()))));
}

// VOBU address map and cell address table of a title or of the menu video.
void fillAddressTables(const TVobuCollection &r, TVOBU_Address_Map &admap, TCell_Address_Table &cadt) {
  admap.SetFrameRate(r.FrameRate);
  admap.Init(int(r.Vobus.size()));
  for (size_t i = 0; i < r.Vobus.size(); ++i)
    admap.setStartSector(int(i), r.Vobus[i].StartSector);
  cadt.SetFrameRate(r.FrameRate);
  cadt.Init(int(r.Cells.size()));
  cadt.setVobIdCount(r.Cells.back().VobNumber);
  for (size_t k = 0; k < r.Cells.size(); ++k) {
    const TCell &c = r.Cells[k];
    cadt.setVobId(int(k), c.VobNumber);
    cadt.setCellId(int(k), c.CellNumber);
    cadt.setFirstSector(int(k), c.FirstSector);
    cadt.setLastSector(int(k), c.LastSector);
  }
}

void fillStreamsAndPalette(TPGC_Table &pgc, const TVobuCollection &r) {
  for (int i = 0; i < TVobuCollection::kMaxAudio; ++i)
    pgc.setAudioControl(i, r.AudioControl(i));
  for (int i = 0; i < TVobuCollection::kMaxSubpictures; ++i)
    pgc.setSubpictureControl(i, r.SubpictureControl(i));
  for (int i = 0; i < 16; ++i)
    pgc.setPaletteEntry(i, r.Palette[size_t(i)]);
}

void fillCell(TPGC_Table &pgc, int k, const TCell &c, uint8_t category, int rate) {
  pgc.setCellCategory(k, category);
  pgc.setCellPlaybackFrames(k, TIfoPart::framesOfTicks(uint64_t(c.Duration), rate));
  pgc.setCellFirstSector(k, c.FirstSector);
  pgc.setCellLastVobuStart(k, c.LastVobuSector);
  pgc.setCellLastSector(k, c.LastSector);
  pgc.setCellVobId(k, c.VobNumber);
  pgc.setCellId(k, c.CellNumber);
}

void fillAttributes(TIFOVideoAttributes &a, const TVobuCollection &r, bool withStreams, bool withFilm) {
  a.setCodingMode(kMpeg2);
  a.setStandard(r.FrameRate == 25 ? kPal : kNtsc);
  a.setAspect(r.WideScreen ? kAspect16x9 : kAspect4x3);
  a.setPictureSize(uint8_t(r.PictureSize));
  if (withFilm)
    a.setFilmFlag(r.Film != 0);
  if (!withStreams)
    return;
  a.setAudioCount(std::min(r.AudioCount(), TIFOVideoAttributes::kMaxAudio));
  for (int i = 0; i < TIFOVideoAttributes::kMaxAudio; ++i)
    a.setAudioAttributes(i, r.AudioAttributes(i));
  a.setSubpictureCount(std::min(r.SubpictureCount(), TIFOVideoAttributes::kMaxSubpictures));
  for (int i = 0; i < TIFOVideoAttributes::kMaxSubpictures; ++i)
    a.setSubpictureAttributes(i, r.SubpictureAttributes(i));
}

// Builds and saves one title set; the returned file stays for the video manager.
std::unique_ptr<TIfo> buildTitleSet(const std::filesystem::path &folder, int title, const TVobuCollection &r,
                                    const TPlaybackOptions &options, int pages, int titles) {
  checkRecord(r, "Title", title);
  const int rate = r.FrameRate, cells = int(r.Cells.size());

  TVOBU_Address_Map admap;
  TCell_Address_Table cadt;
  fillAddressTables(r, admap, cadt);

  TTime_Map tmap;
  tmap.SetFrameRate(rate);
  const std::vector<uint32_t> entries = r.TimeMap(kTimeUnitSeconds);
  if (!entries.empty()) {
    tmap.Init({int(entries.size())});
    tmap.setTimeUnit(0, kTimeUnitSeconds);
    for (size_t j = 0; j < entries.size(); ++j)
      tmap.setEntry(0, int(j), entries[j]);
  }

  TTitle_Program_Chain_Table pgcit;
  pgcit.SetFrameRate(rate);
  pgcit.Init({{cells, cells, 4}});
  TPGC_Table &pgc = pgcit.PGC(0);
  const TCommandProgram pre = TitlePreCommands(r.ShownSubpicture), post = TitlePostCommands(options, pages, titles);
  pgc.setPreCommandCount(int(pre.size()));
  pgc.setPostCommandCount(int(post.size()));
  putProgram(pgc, pre);
  putProgram(pgc, post, true);
  pgc.setPlaybackFrames(TIfoPart::framesOfTicks(vobuTicks(r), rate));
  pgc.setProhibitedOperations(0);
  fillStreamsAndPalette(pgc, r);
  for (int k = 0; k < cells; ++k) {
    pgc.setProgramEntryCell(k, k + 1);
    fillCell(pgc, k, r.Cells[size_t(k)], k == 0 ? kCellFirstOfTitle : kCellLater, rate);
  }

  TVTS_PTT_SRPT_Table ptt;
  ptt.SetFrameRate(rate);
  ptt.Init(1, cells);

  TMenu_Program_Chain_Table menus;
  menus.SetFrameRate(rate);
  menus.Init({1}, {{0, 0, 1}});
  TPGC_Table &root = menus.PGC(0, 0);
  root.setProhibitedOperations(kTitleSetMenuProhibited);
  setPreCommands(root, TitleSetRootMenuCommands());

  auto ifo = std::make_unique<TIfo>();
  ifo->SetFrameRate(rate);
  ifo->BuildVts(&ptt, &pgcit, &admap, &cadt, nullptr, nullptr, entries.empty() ? nullptr : &tmap, &menus);
  ifo->setMenuVobStart(0);
  ifo->setTitleVobStart(ifo->ifoSectors());
  fillAttributes(ifo->titleAttributes(), r, true, true);
  ifo->setLastSectorOfSet(2 * ifo->ifoSectors() + (r.LastSector + 1) - 1);
  ifo->SaveToFiles({folder / titleSetFileName(title, 0, "IFO"), folder / titleSetFileName(title, 0, "BUP")});
  return ifo;
}

// Sectors a title set occupies on the disc: its VOB files as they are on disk plus both IFOs.
uint32_t titleSetSectors(const std::filesystem::path &folder, int title, const TIfo &ifo) {
  uint64_t bytes = 0;
  std::error_code ec;
  const auto menuSize = std::filesystem::file_size(folder / titleSetFileName(title, 0, "VOB"), ec);
  if (!ec)
    bytes += menuSize;
  for (int vob = 1; vob <= 9; ++vob) {
    const auto size = std::filesystem::file_size(folder / titleSetFileName(title, vob, "VOB"), ec);
    if (ec)
      break;
    bytes += size;
  }
  return uint32_t(bytes / kSectorSize) + 2 * ifo.ifoSectors();
}

// Menu PGCI unit table of the video manager: dispatcher, pages, launchers, gate, sequencer.
void fillVmgMenus(TMenu_Program_Chain_Table &ut, const TVobuCollection &m, const std::vector<int> &buttons,
                  int titles) {
  const int pages = int(buttons.size()), n = titles;
  std::vector<TPgcLayout> layouts;
  layouts.push_back({0, 0, 2 * n - 1});
  for (int j = 0; j < pages; ++j)
    layouts.push_back({1, 1, 0});
  for (int t = 0; t < n; ++t)
    layouts.push_back({0, 0, 2});
  layouts.push_back({0, 0, 2});
  layouts.push_back({0, 0, n + 1});
  ut.SetFrameRate(m.FrameRate);
  ut.Init({int(layouts.size())}, layouts);
  ut.setCategory(0, 0, kEntryTitleMenu);
  for (int i = 0; i < int(layouts.size()); ++i) {
    ut.PGC(0, i).setPlaybackFrames(0);
    ut.PGC(0, i).setProhibitedOperations(0);
  }
  setPreCommands(ut.PGC(0, 0), ReturnDispatcher(buttons, n));
  for (int j = 1; j <= pages; ++j) {
    TPGC_Table &page = ut.PGC(0, j);
    const TCell &cell = m.Cells[size_t(j - 1)];
    page.setPlaybackFrames(TIfoPart::framesOfTicks(uint64_t(cell.Duration), m.FrameRate));
    fillStreamsAndPalette(page, m);
    page.setProgramEntryCell(0, 1);
    fillCell(page, 0, cell, kCellMenu, m.FrameRate);
    page.setCellStillTime(0, kStillInfinite);
  }
  for (int t = 1; t <= n; ++t)
    setPreCommands(ut.PGC(0, pages + t), TitleLauncher(t));
  setPreCommands(ut.PGC(0, pages + n + 1), SequentialGate(pages, n));
  setPreCommands(ut.PGC(0, pages + n + 2), Sequencer(pages, n));
}
} // namespace

const TIfoParametersContext &DefaultIfoParameters() {
  static const TIfoParametersContext defaults;
  return defaults;
}

bool BuildIfoFiles(const std::filesystem::path &folder,
                   const std::vector<const TVobuCollection *> &titleRecords,
                   const std::vector<const TVobuCollection *> &menuRecords,
                   const TIfoParametersContext *parameters) {
  if (titleRecords.empty())
    return false;
  const TIfoParametersContext &context = parameters ? *parameters : DefaultIfoParameters();
  const int n = int(titleRecords.size());
  if (n > kMaxTitleSets)
    throw EIfoError(
        FormatLogText("A disc holds at most %d title sets, not %d", MakeLogArgs(kMaxTitleSets, n)));
  const TVobuCollection *menu = menuRecords.empty() ? nullptr : menuRecords.front();
  TPlaybackOptions options;
  options.menus = menu != nullptr;
  options.loop = context.LoopPlayback;
  options.sequential = context.SequentialPlayback;
  options.autoPlay = context.AutoPlay;
  const std::vector<int> &buttons = context.MenuPageButtons;
  const int pages = options.menus ? int(buttons.size()) : 0;

  // Everything that can be refused is checked before the first file is written.
  for (int i = 0; i < n; ++i)
    checkRecord(*titleRecords[size_t(i)], "Title", i + 1);
  if (menu) {
    checkRecord(*menu, "Menu", 1);
    if (pages == 0 || size_t(pages) > menu->Cells.size())
      throw EIfoError(FormatLogText("The menu set has %d pages but the menu video %d cells",
                                    MakeLogArgs(pages, int(menu->Cells.size()))));
  } else {
    FirstPlayWithoutMenu(n, options.loop); // refuses programs that do not fit the first-play area
  }

  std::vector<std::unique_ptr<TIfo>> titleSets;
  for (int i = 0; i < n; ++i)
    titleSets.push_back(buildTitleSet(folder, i + 1, *titleRecords[size_t(i)], options, pages, n));

  TVMG_VTS_ATRT_Table atrt;
  std::vector<const TIfo *> sets;
  for (const auto &s : titleSets)
    sets.push_back(s.get());
  atrt.Fill(sets);

  TVMG_PTT_SRPT_Table tt;
  tt.Init(n);
  for (int i = 0; i < n; ++i) {
    tt.setChapterCount(i, uint16_t(titleRecords[size_t(i)]->Cells.size()));
    tt.setPlaybackType(i, options.menus ? kPlaybackTypeWithMenu : kPlaybackTypeWithoutMenu);
  }

  TVOBU_Address_Map menuAdmap;
  TCell_Address_Table menuCadt;
  TMenu_Program_Chain_Table menuUt;
  uint32_t vmgSectors = 1 + sectorsOf(tt.GetSize()) + sectorsOf(atrt.GetSize());
  uint32_t menuVobSectors = 0;
  if (menu) {
    fillAddressTables(*menu, menuAdmap, menuCadt);
    fillVmgMenus(menuUt, *menu, buttons, n);
    vmgSectors +=
        sectorsOf(menuUt.GetSize()) + sectorsOf(menuCadt.GetSize()) + sectorsOf(menuAdmap.GetSize());
    menuVobSectors = menu->LastSector + 1;
  }
  uint32_t start = 2 * vmgSectors + menuVobSectors;
  for (int i = 0; i < n; ++i) {
    tt.setStartSector(i, start);
    start += titleSetSectors(folder, i + 1, *titleSets[size_t(i)]);
  }

  const TVobuCollection &first = *titleRecords.front();
  TIfo vmg;
  vmg.SetFrameRate(menu ? menu->FrameRate : first.FrameRate);
  if (menu)
    vmg.BuildVmg(&tt, &atrt, &menuUt, &menuAdmap, &menuCadt);
  else
    vmg.BuildVmg(&tt, &atrt);
  VID_ASSERT(vmg.ifoSectors() == vmgSectors);
  vmg.setTitleSetCount(n);
  vmg.setLastSectorOfSet(2 * vmg.ifoSectors() + menuVobSectors - 1);
  vmg.setMenuVobStart(menu ? vmg.ifoSectors() : 0);
  fillAttributes(vmg.menuAttributes(), menu ? *menu : first, menu != nullptr, false);

  TPGC_Table &firstPlay = vmg.firstPlayPgc();
  firstPlay.Init();
  if (menu)
    setPreCommands(firstPlay, FirstPlayWithMenu(options, pages));
  else if (n > 1 || !options.loop)
    setPreCommands(firstPlay, FirstPlayWithoutMenu(n, options.loop));

  vmg.SaveToFiles({folder / "VIDEO_TS.IFO", folder / "VIDEO_TS.BUP"});
  return true;
}
