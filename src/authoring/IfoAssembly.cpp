/*
 * Turns the VOBU records of the muxed titles and of the menu video into the DVD-Video navigation
 * files: one VTS_nn_0.IFO/.BUP per title and VIDEO_TS.IFO/.BUP. BuildIfoFiles checks every record
 * first, then builds and saves each title set through buildTitleSet. It keeps those TIfo objects
 * to fill the title set attribute table and to size each set, and only then lays out the video
 * manager, whose title table needs each set's start sector. Start sectors come from the sizes of
 * the VOB files already in the folder, so those files must exist before this runs. The menu PGC
 * numbers laid out by fillVmgMenus must match the ones the command programs of IfoCommands.cpp
 * link to.
 */
#include "authoring/IfoAssembly.h"

#include "authoring/IfoCommands.h"
#include "authoring/IfoFile.h"
#include "base/LoggingObject.h"
#include "mux/VobuCollection.h"

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace {
constexpr uint8_t kMpeg2 = 1, kPal = 1, kNtsc = 0, kAspect16x9 = 3, kAspect4x3 = 0, kOnlyLetterbox = 2;
constexpr uint8_t kCellFirstOfTitle = 0x02, kCellLater = 0x08, kCellMenu = 0x02, kStillInfinite = 255;
constexpr uint8_t kPlaybackTypeWithMenu = 0x3C, kPlaybackTypeWithoutMenu = 0x14;
constexpr uint8_t kEntryTitleMenu = 0x82;
constexpr uint32_t kTitleSetMenuProhibited = 0x00080BC1;
constexpr uint8_t kTimeUnitSeconds = 4;
// kMaxCells bounds the cells of one program chain, as checkRecord enforces; kMaxTitleSets bounds
// the titles BuildIfoFiles accepts.
constexpr int kMaxTitleSets = 99, kMaxCells = 255;

// %.2d pads the title to two digits: title 3, VOB 1, "VOB" gives VTS_03_1.VOB; index 0 is used for
// the IFO, the BUP and VTS_nn_0.VOB.
std::string titleSetFileName(int title, int vob, const char *extension) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%.2d_%d.%s", title, vob, extension);
  return name;
}

// Copies command i into pre-command slot i, or into post-command slot i when post is set; both
// callers set the chain's command count before calling this.
void putProgram(TPGC_Table &pgc, const TCommandProgram &program, bool post = false) {
  for (size_t i = 0; i < program.size(); ++i) {
    uint8_t *slot = post ? pgc.postCommand(int(i)) : pgc.preCommand(int(i));
    std::copy(program[i].begin(), program[i].end(), slot);
  }
}

// Sets the count first so the chain holds exactly program.size() pre-commands, then copies them.
void setPreCommands(TPGC_Table &pgc, const TCommandProgram &program) {
  pgc.setPreCommandCount(int(program.size()));
  putProgram(pgc, program);
}

// Chain length in ticks is the sum of every VOBU's presentation span, so gaps between VOBUs do not
// count; the cells take their own Duration instead, and the two totals are compared by long-check.
uint64_t vobuTicks(const TVobuCollection &r) {
  uint64_t sum = 0;
  for (const TVobuData &v : r.Vobus)
    sum += uint64_t(v.EndTime - v.StartTime);
  return sum;
}

// Refuses a record before any file is written: the frame rate must be 25 or 30, with 1 to 255
// cells; fillAddressTables relies on the cell list not being empty.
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
  // One entry per VOBU, in record order, holding its start sector.
  for (size_t i = 0; i < r.Vobus.size(); ++i)
    admap.setStartSector(int(i), r.Vobus[i].StartSector);
  cadt.SetFrameRate(r.FrameRate);
  cadt.Init(int(r.Cells.size()));
  // The VOB id count is taken from the last cell, so the cells must run in ascending VOB number
  // with the highest one last.
  cadt.setVobIdCount(r.Cells.back().VobNumber);
  for (size_t k = 0; k < r.Cells.size(); ++k) {
    const TCell &c = r.Cells[k];
    cadt.setVobId(int(k), c.VobNumber);
    cadt.setCellId(int(k), c.CellNumber);
    cadt.setFirstSector(int(k), c.FirstSector);
    cadt.setLastSector(int(k), c.LastSector);
  }
}

// Writes the stream controls of every audio and sub-picture slot, not just the ones in use, and
// all 16 palette entries.
void fillStreamsAndPalette(TPGC_Table &pgc, const TVobuCollection &r) {
  for (int i = 0; i < TVobuCollection::kMaxAudio; ++i)
    pgc.setAudioControl(i, r.AudioControl(i));
  for (int i = 0; i < TVobuCollection::kMaxSubpictures; ++i)
    pgc.setSubpictureControl(i, r.SubpictureControl(i));
  for (int i = 0; i < 16; ++i)
    pgc.setPaletteEntry(i, r.Palette[size_t(i)]);
}

// The menus' one sub-picture stream: on a 4:3 menu stream 0; on a 16:9 menu stream 0 on
// wide TVs and stream 1 (when there is one) in letterbox, also where a player would use
// pan-scan, which the menu does not permit.
uint32_t menuSubpictureControl(const TVobuCollection &m) {
  // Worked values: a 16:9 video with two sub-picture streams gives 0x80000101 (wide 0, letterbox
  // and pan-scan 1); with one stream it gives 0x80000000; with none, 0.
  if (m.SubpictureCount() == 0)
    return 0;
  if (!m.WideScreen)
    return m.SubpictureControl(0);
  const uint32_t wide = 0, letterbox = m.SubpictureCount() > 1 ? 1 : 0;
  return 0x80000000u | wide << 16 | letterbox << 8 | letterbox;
}

// Overwrites the copied sub-picture controls: only slot 0 keeps a control, the one from
// menuSubpictureControl, and every other slot becomes 0.
void fillMenuStreamsAndPalette(TPGC_Table &pgc, const TVobuCollection &m) {
  fillStreamsAndPalette(pgc, m);
  for (int i = 0; i < TVobuCollection::kMaxSubpictures; ++i)
    pgc.setSubpictureControl(i, i == 0 ? menuSubpictureControl(m) : 0);
}

// The cell's playback time is its Duration converted to frames at rate; the last VOBU start comes
// from LastVobuSector.
void fillCell(TPGC_Table &pgc, int k, const TCell &c, uint8_t category, int rate) {
  pgc.setCellCategory(k, category);
  pgc.setCellPlaybackFrames(k, TIfoPart::framesOfTicks(uint64_t(c.Duration), rate));
  pgc.setCellFirstSector(k, c.FirstSector);
  pgc.setCellLastVobuStart(k, c.LastVobuSector);
  pgc.setCellLastSector(k, c.LastSector);
  pgc.setCellVobId(k, c.VobNumber);
  pgc.setCellId(k, c.CellNumber);
}

// Without withStreams the audio and sub-picture fields are left untouched; the counts are clamped
// to the table's maximum, while every slot is written from the record.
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
                                    const TPlaybackOptions &options, int pages, int titles,
                                    int chapterButtons) {
  // Checked again here, though BuildIfoFiles has already checked every record.
  checkRecord(r, "Title", title);
  const int rate = r.FrameRate, cells = int(r.Cells.size());

  TVOBU_Address_Map admap;
  TCell_Address_Table cadt;
  fillAddressTables(r, admap, cadt);

  TTime_Map tmap;
  tmap.SetFrameRate(rate);
  // Entries every 4 seconds; with no entry the set is built without a time map, because nullptr is
  // passed to BuildVts.
  const std::vector<uint32_t> entries = r.TimeMap(kTimeUnitSeconds);
  if (!entries.empty()) {
    tmap.Init({int(entries.size())});
    tmap.setTimeUnit(0, kTimeUnitSeconds);
    for (size_t j = 0; j < entries.size(); ++j)
      tmap.setEntry(0, int(j), entries[j]);
  }

  TTitle_Program_Chain_Table pgcit;
  pgcit.SetFrameRate(rate);
  // One program per cell: program k starts at cell k+1, so each cell is a chapter, matching the
  // chapter count the video manager gives this title.
  pgcit.Init({{cells, cells, 4}});
  TPGC_Table &pgc = pgcit.PGC(0);
  // The pre-commands mark the title as playing and record its number in GPRM0; the post-commands
  // decide where playback goes after the title ends.
  const TCommandProgram pre = TitlePreCommands(r.ShownSubpicture),
                        post = TitlePostCommands(options, pages, titles);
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
  // One title with one chapter per cell.
  ptt.Init(1, cells);

  // Menu domain: the root menu, and a PGC per chapter the scene-selection pages lead to.
  TMenu_Program_Chain_Table menus;
  menus.SetFrameRate(rate);
  // Menu PGC 1 is the root menu; PGC k+1 jumps to chapter k and is reached when the root menu
  // finds GPRM4 set to k by a scene-selection button.
  const TCommandProgram rootProgram = TitleSetRootMenuCommands(chapterButtons);
  std::vector<TPgcLayout> menuLayouts{{0, 0, int(rootProgram.size())}};
  for (int k = 1; k <= chapterButtons; ++k)
    menuLayouts.push_back({0, 0, 2});
  menus.Init({int(menuLayouts.size())}, menuLayouts);
  // Every menu PGC of the set gets the same prohibited user operations.
  for (int i = 0; i < int(menuLayouts.size()); ++i)
    menus.PGC(0, i).setProhibitedOperations(kTitleSetMenuProhibited);
  setPreCommands(menus.PGC(0, 0), rootProgram);
  for (int k = 1; k <= chapterButtons; ++k)
    setPreCommands(menus.PGC(0, k), TitleSetChapterJump(k));

  auto ifo = std::make_unique<TIfo>();
  ifo->SetFrameRate(rate);
  ifo->BuildVts(&ptt, &pgcit, &admap, &cadt, nullptr, nullptr, entries.empty() ? nullptr : &tmap, &menus);
  // Title VOBs start right after the IFO; the menu VOB start is 0, as the set's menu PGCs hold no
  // cells.
  ifo->setMenuVobStart(0);
  ifo->setTitleVobStart(ifo->ifoSectors());
  fillAttributes(ifo->titleAttributes(), r, true, true);
  // Last sector, counted from the set's start: IFO, VOB sectors and BUP, minus one. With a
  // 10-sector IFO and LastSector 999 this is 2*10 + 1000 - 1 = 1019.
  ifo->setLastSectorOfSet(2 * ifo->ifoSectors() + (r.LastSector + 1) - 1);
  ifo->SaveToFiles({folder / titleSetFileName(title, 0, "IFO"), folder / titleSetFileName(title, 0, "BUP")});
  // The caller keeps the object: atrt.Fill reads it, and titleSetSectors uses its ifoSectors.
  return ifo;
}

// Sectors a title set occupies on the disc: its VOB files as they are on disk plus both IFOs.
uint32_t titleSetSectors(const std::filesystem::path &folder, int title, const TIfo &ifo) {
  // Counts VTS_nn_0.VOB if it is present, then VTS_nn_1.VOB to _9.VOB up to the first missing one;
  // bytes are truncated to whole sectors, and both IFO copies are added.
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

// Menu PGCI unit table of the video manager: dispatcher, pages, launchers, gate, sequencer,
// then the chapter launcher and scene-selection pages of each title that has them.
void fillVmgMenus(TMenu_Program_Chain_Table &ut, const TVobuCollection &m, const std::vector<int> &buttons,
                  const TMenuPgcLayout &layout) {
  // PGC numbers, from 1: dispatcher 1, pages 2 to pages+1, title launchers pages+2 to pages+n+1,
  // gate pages+n+2, sequencer pages+n+3, then, for each title with scene pages, a chapter launcher
  // followed by its pages. With 2 pages and 3 titles: dispatcher 1, pages 2-3, launchers 4-6, gate
  // 7, sequencer 8. Each layout's third field equals the length of the program set on that PGC
  // below.
  const int pages = layout.pages, n = layout.titles;
  std::vector<TPgcLayout> layouts;
  layouts.push_back({0, 0, 2 * n - 1});
  for (int j = 0; j < pages; ++j)
    layouts.push_back({1, 1, 0});
  for (int t = 0; t < n; ++t)
    layouts.push_back({0, 0, 2});
  layouts.push_back({0, 0, 2});
  layouts.push_back({0, 0, n + 1});
  for (int t = 1; t <= n; ++t) {
    if (layout.chapterPageCount(t) == 0)
      continue;
    layouts.push_back({0, 0, 1});
    for (int q = 0; q < layout.chapterPageCount(t); ++q)
      layouts.push_back({1, 1, 0});
  }
  // pgcCount derives the same total from sequencer() and the chapter blocks; if they differ, the
  // command programs would link to the wrong PGCs.
  VID_ASSERT(int(layouts.size()) == layout.pgcCount());
  ut.SetFrameRate(m.FrameRate);
  ut.Init({int(layouts.size())}, layouts);
  ut.setCategory(0, 0, kEntryTitleMenu);
  // Every PGC starts with no playback time and no prohibited operations; fillPage then gives the
  // still pages their times.
  for (int i = 0; i < int(layouts.size()); ++i) {
    ut.PGC(0, i).setPlaybackFrames(0);
    ut.PGC(0, i).setProhibitedOperations(0);
  }
  // A still page: PGC `pgc` showing cell `cell` (from 1) of the menu video.
  auto fillPage = [&](int pgc, int cell) {
    TPGC_Table &page = ut.PGC(0, pgc - 1);
    const TCell &c = m.Cells[size_t(cell - 1)];
    page.setPlaybackFrames(TIfoPart::framesOfTicks(uint64_t(c.Duration), m.FrameRate));
    fillMenuStreamsAndPalette(page, m);
    page.setProgramEntryCell(0, 1);
    fillCell(page, 0, c, kCellMenu, m.FrameRate);
    // Infinite still: the page holds on its cell rather than ending.
    page.setCellStillTime(0, kStillInfinite);
  };
  setPreCommands(ut.PGC(0, 0), ReturnDispatcher(buttons, n));
  for (int j = 1; j <= pages; ++j)
    fillPage(layout.page(j), j);
  for (int t = 1; t <= n; ++t)
    setPreCommands(ut.PGC(0, layout.launcher(t) - 1), TitleLauncher(t));
  setPreCommands(ut.PGC(0, layout.gate() - 1), SequentialGate(pages, n));
  setPreCommands(ut.PGC(0, layout.sequencer() - 1), Sequencer(pages, n));
  for (int t = 1; t <= n; ++t) {
    if (layout.chapterPageCount(t) == 0)
      continue;
    setPreCommands(ut.PGC(0, layout.chapterLauncher(t) - 1), ChapterLauncher(t));
    for (int q = 1; q <= layout.chapterPageCount(t); ++q)
      fillPage(layout.chapterPage(t, q), layout.chapterPageCell(t, q));
  }
}
} // namespace

// A function-local static, built once on first use and shared by every call that passes no
// parameters.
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
  // Menus are on only when a menu record is given; pages then comes from MenuPageButtons, and an
  // empty list makes the menu check below refuse the menu.
  options.menus = menu != nullptr;
  options.loop = context.LoopPlayback;
  options.sequential = context.SequentialPlayback;
  options.autoPlay = context.AutoPlay;
  const std::vector<int> &buttons = context.MenuPageButtons;
  const int pages = options.menus ? int(buttons.size()) : 0;
  TMenuPgcLayout layout;
  layout.pages = pages;
  layout.titles = n;
  if (options.menus)
    layout.chapterPages = context.ChapterPages;
  // Scene pages count only when there are menus; the list is cut or padded with 0 to exactly one
  // entry per title.
  layout.chapterPages.resize(size_t(n), 0);
  int chapterPageTotal = 0;
  for (int t = 1; t <= n; ++t)
    chapterPageTotal += layout.chapterPageCount(t);
  // Chapters of each title that the scene-selection pages lead to.
  auto chapterButtons = [&](int t) {
    // Title t gets one chapter button per cell, at most kMaxChapterButtons, and none when it has
    // no scene pages.
    return layout.chapterPageCount(t) > 0
               ? std::min(int(titleRecords[size_t(t - 1)]->Cells.size()), kMaxChapterButtons)
               : 0;
  };

  // Everything that can be refused is checked before the first file is written.
  for (int i = 0; i < n; ++i)
    checkRecord(*titleRecords[size_t(i)], "Title", i + 1);
  if (menu) {
    checkRecord(*menu, "Menu", 1);
    // The menu video needs at least one cell per title page and per scene page: 2 pages and 3
    // scene pages need 5 cells or more.
    if (pages == 0 || size_t(pages + chapterPageTotal) > menu->Cells.size())
      throw EIfoError(FormatLogText("The menu set has %d pages but the menu video %d cells",
                                    MakeLogArgs(pages + chapterPageTotal, int(menu->Cells.size()))));
    for (int t = 1; t <= n; ++t)
      if (layout.chapterPageCount(t) < 0)
        throw EIfoError(FormatLogText("Title %d has %d scene-selection pages",
                                      MakeLogArgs(t, layout.chapterPageCount(t))));
  } else {
    // Called only for its check; the program it returns is discarded.
    FirstPlayWithoutMenu(n, options.loop); // refuses programs that do not fit the first-play area
  }

  std::vector<std::unique_ptr<TIfo>> titleSets;
  for (int i = 0; i < n; ++i)
    titleSets.push_back(
        buildTitleSet(folder, i + 1, *titleRecords[size_t(i)], options, pages, n, chapterButtons(i + 1)));

  TVMG_VTS_ATRT_Table atrt;
  std::vector<const TIfo *> sets;
  for (const auto &s : titleSets)
    sets.push_back(s.get());
  // Filled from the title set objects kept above.
  atrt.Fill(sets);

  TVMG_PTT_SRPT_Table tt;
  tt.Init(n);
  for (int i = 0; i < n; ++i) {
    // Chapter count equals the cell count, matching one program per cell in buildTitleSet.
    tt.setChapterCount(i, uint16_t(titleRecords[size_t(i)]->Cells.size()));
    tt.setPlaybackType(i, options.menus ? kPlaybackTypeWithMenu : kPlaybackTypeWithoutMenu);
  }

  TVOBU_Address_Map menuAdmap;
  TCell_Address_Table menuCadt;
  TMenu_Program_Chain_Table menuUt;
  // VMG IFO size in sectors: one sector, plus the title table and the attribute table, plus the
  // menu tables when there is a menu; the assertion after BuildVmg checks the same figure.
  uint32_t vmgSectors = 1 + sectorsOf(tt.GetSize()) + sectorsOf(atrt.GetSize());
  uint32_t menuVobSectors = 0;
  if (menu) {
    fillAddressTables(*menu, menuAdmap, menuCadt);
    fillVmgMenus(menuUt, *menu, buttons, layout);
    vmgSectors +=
        sectorsOf(menuUt.GetSize()) + sectorsOf(menuCadt.GetSize()) + sectorsOf(menuAdmap.GetSize());
    menuVobSectors = menu->LastSector + 1;
  }
  // The first title set starts after the VMG IFO, the menu VOB and the BUP, and each later set
  // starts after the previous set's sectors. Example: a 5-sector IFO and a 100-sector menu VOB
  // give 2*5 + 100 = 110.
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
  // Menu attributes come from the menu video, or, without one, from the first title but without
  // stream fields; the film flag is never set for menus.
  fillAttributes(vmg.menuAttributes(), menu ? *menu : first, menu != nullptr, false);
  if (menu) {
    // The menus have one sub-picture stream, however many display variants the video holds.
    TIFOVideoAttributes &attributes = vmg.menuAttributes();
    attributes.setSubpictureCount(std::min(menu->SubpictureCount(), 1));
    for (int i = 1; i < TIFOVideoAttributes::kMaxSubpictures; ++i)
      attributes.setSubpictureAttributes(i, {});
    // 16:9 menus permit only letterbox, matching the letterbox position that menuSubpictureControl
    // names.
    if (menu->WideScreen)
      attributes.setPermittedDisplay(kOnlyLetterbox);
  }

  TPGC_Table &firstPlay = vmg.firstPlayPgc();
  firstPlay.Init();
  // With menus, first play sets the registers and then enters either the menus or the first title.
  if (menu)
    setPreCommands(firstPlay, FirstPlayWithMenu(options, pages));
  else if (n > 1 || !options.loop)
    setPreCommands(firstPlay, FirstPlayWithoutMenu(n, options.loop));

  vmg.SaveToFiles({folder / "VIDEO_TS.IFO", folder / "VIDEO_TS.BUP"});
  return true;
}
