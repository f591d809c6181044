/*
 * Unit tests for the navigation-file writer, from single fields up to whole VTS and VMG files.
 * They check BCD times, palette entries, language codes and bounds checks, PGC layout, and the
 * title, menu, chapter, cell-address, VOBU and time-map tables byte by byte. They also check that
 * sections land on 2048-byte sectors and that loading refuses streams that are not navigation
 * files. Expected bytes are written out, so a change to any layout shows up as a byte mismatch.
 */
#include "authoring/IfoFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {
// Copies `count` bytes starting at `offset` from the part's buffer, so expected bytes can be
// compared as whole vectors.
std::vector<uint8_t> slice(const TIfoPart &p, uint32_t offset, uint32_t count) {
  return std::vector<uint8_t>(p.GetData() + offset, p.GetData() + offset + count);
}

// A stand-alone table of exactly `size` bytes, for placement tests.
class TRawTable : public TIfoPart {
public:
  // Allocate sizes the buffer and memset gives every byte the fill value, so each table's bytes
  // can be told apart once placed in a file.
  explicit TRawTable(uint32_t size, uint8_t fill) {
    Allocate(size);
    std::memset(m_data, fill, size);
  }
};
} // namespace

// The fourth byte carries the rate flag (0x40 at 25 fps, 0xC0 at 30) ORed with the BCD frame
// count; e.g. 29 frames at 30 fps give 0xC0 | 0x29 = 0xE9.
TEST(IfoPart, BcdPlaybackTimes) {
  struct Case {
    int rate;
    uint64_t frames;
    std::vector<uint8_t> expected;
  } cases[] = {
      {25, ((1 * 3600 + 2 * 60 + 3) * 25 + 4), {0x01, 0x02, 0x03, 0x44}},
      {30, 0, {0x00, 0x00, 0x00, 0xC0}},
      {25, 0, {0x00, 0x00, 0x00, 0x40}},
      {30, 29, {0x00, 0x00, 0x00, 0xE9}},
      {30, 30 * 59 + 15, {0x00, 0x00, 0x59, 0xD5}},
      {25, uint64_t(25) * (99 * 3600 + 59 * 60 + 59) + 24, {0x99, 0x59, 0x59, 0x64}},
  };
  // Cases include the largest time, 99:59:59 plus 24 frames at 25 fps, which encodes as 99 59 59
  // 64.
  for (const auto &c : cases) {
    uint8_t out[4];
    EncodeBcdTime(out, c.frames, c.rate);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), c.expected) << c.rate << " fps, " << c.frames << " frames";
  }
  // Ticks become frames before encoding: 90 000 ticks are 25 or 30 frames.
  EXPECT_EQ(TIfoPart::framesOfTicks(90000, 25), 25u);
  // Conversion rounds down: 89 999 ticks at 30 fps are 29.9997 frames, giving 29.
  EXPECT_EQ(TIfoPart::framesOfTicks(89999, 30), 29u);
  // Ten hours of ticks, 3.24e9, must convert without losing range.
  EXPECT_EQ(TIfoPart::framesOfTicks(uint64_t(90000) * 36000, 30), uint64_t(30) * 36000);
}

// Entries come back as 0x00 Y Cr Cb; white gives Y 235 and black Y 16, both with Cr and Cb at 128.
TEST(IfoPart, ColourLookupEntriesAreZeroYCrCb) {
  struct Case {
    const char *name;
    uint32_t rgb; // red in the low byte
    uint32_t entry;
  } cases[] = {
      {"white", 0xFFFFFF, 0x00EB8080},
      {"black", 0x000000, 0x00108080},
      {"top byte ignored", 0xFF000000, 0x00108080},
      {"red", 0x0000FF, 0x0051F15C},
      {"green", 0x00FF00, 0x00902437},
      {"blue", 0xFF0000, 0x00296FF1},
  };
  // The name is streamed with each failure so the failing colour is identified.
  for (const auto &c : cases)
    EXPECT_EQ(PaletteEntryOfRgb(c.rgb), c.entry) << c.name;
}

// A rejected rate throws EIfoError with this text and leaves the stored rate at 25.
TEST(IfoPart, FrameRateMustBe25Or30) {
  TPGC_Table pgc;
  pgc.SetFrameRate(25);
  EXPECT_EQ(pgc.frameRate(), 25);
  try {
    pgc.SetFrameRate(24);
    FAIL() << "24 accepted";
  } catch (const EIfoError &e) {
    EXPECT_STREQ(e.what(), "Invalid Frame Per Second value 24 - Only 25 or 30 allowed");
  }
  EXPECT_EQ(pgc.frameRate(), 25);
}

// Codes are lowercased and cut to two letters ("Fra" becomes "fr"); a one-letter code is written
// as two zero bytes, overwriting the 0xAA fill.
TEST(IfoPart, LanguageCodesAndBounds) {
  TRawTable t(8, 0xAA);
  t.setLanguage(0, "EN");
  t.setLanguage(2, "d");
  t.setLanguage(4, "Fra");
  EXPECT_EQ(slice(t, 0, 6), (std::vector<uint8_t>{'e', 'n', 0, 0, 'f', 'r'}));
  // A 4-byte write at offset 6 would run past the 8-byte table, and byteAt(8) is one past its end,
  // so both assert.
  EXPECT_THROW(t.setBe32(6, 1), EAssertionFailure);
  EXPECT_THROW(t.byteAt(8), EAssertionFailure);
}

// One program, one cell and four command slots: the 236-byte header, 8 + 4*8 command bytes, a
// 1-byte program map padded to 2, and 24 + 4 bytes of cell playback and position.
TEST(PgcTable, LayoutOfATitlePgc) {
  TPGC_Table pgc;
  pgc.layout(1, 1, 4);
  EXPECT_EQ(pgc.GetSize(), 236u + 2 + 28 + 8 + 4 * 8);
  EXPECT_EQ(pgc.be16At(TPGC_Table::kCommandTableOffset), 236);
  EXPECT_EQ(pgc.be16At(TPGC_Table::kProgramMapOffset), 236 + 40);
  EXPECT_EQ(pgc.be16At(TPGC_Table::kCellPlaybackOffset), 236 + 40 + 2);
  EXPECT_EQ(pgc.be16At(TPGC_Table::kCellPositionOffset), 236 + 40 + 2 + 24);
  pgc.setPreCommandCount(2);
  pgc.setPostCommandCount(2);
  // The command table's end address is 8 + 4*8 - 1 = 39 once two pre- and two post-commands fill
  // the four slots.
  EXPECT_EQ(pgc.be16At(236 + 6), 4 * 8 + 7);
  // A post-command slot follows the pre-commands.
  EXPECT_EQ(pgc.postCommand(0) - pgc.GetData(), 236 + 8 + 2 * 8);
  // Reading it back gives the same size.
  std::vector<uint8_t> copy(pgc.GetData(), pgc.GetData() + pgc.GetSize());
  // SetData works out the size from the stored bytes, so a re-read table must match the one
  // written.
  TPGC_Table view;
  view.SetData(copy.data(), uint32_t(copy.size()));
  EXPECT_EQ(view.GetSize(), pgc.GetSize());
  // No commands, three programs: no command table, map padded to even.
  TPGC_Table menu;
  // Three programs pad the map to 4 bytes; with no command slots the command-table offset is 0, so
  // preCommand(0) asserts.
  menu.layout(3, 3, 0);
  EXPECT_EQ(menu.GetSize(), 236u + 4 + 3 * 28);
  EXPECT_EQ(menu.be16At(TPGC_Table::kCommandTableOffset), 0);
  EXPECT_EQ(menu.be16At(TPGC_Table::kProgramMapOffset), 236);
  EXPECT_THROW(menu.preCommand(0), EAssertionFailure);
  // Cell indices run 0 to 2 here, so index 3 asserts.
  EXPECT_THROW(menu.setCellCategory(3, 2), EAssertionFailure);
}

// Init at 25 fps yields a 252-byte PGC: the header plus a 16-byte command table holding one
// pre-command and end address 15.
TEST(PgcTable, FirstPlayForm) {
  TPGC_Table fp;
  fp.SetFrameRate(25);
  fp.Init();
  EXPECT_EQ(fp.GetSize(), 252u);
  EXPECT_EQ(slice(fp, 4, 4), (std::vector<uint8_t>{0, 0, 0, 0x40}));
  EXPECT_EQ(slice(fp, 236, 16), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 15, 0x30, 2, 0, 0, 0, 1, 0, 0}));
}

// Two PGCs: an 8-byte header and two 8-byte search pointers come before the PGCs, and the first
// one starts at offset 24.
TEST(ProgramChainTables, TitleTableLayoutAndReload) {
  TTitle_Program_Chain_Table t;
  t.SetFrameRate(25);
  t.Init({{2, 2, 4}, {0, 0, 1}});
  const uint32_t first = TPGC_Table::layoutSize(2, 2, 4), second = TPGC_Table::layoutSize(0, 0, 1);
  EXPECT_EQ(t.GetSize(), 8 + 16 + first + second);
  EXPECT_EQ(t.be32At(4), t.GetSize() - 1);
  EXPECT_EQ(t.be32At(8), 0x81000000u);
  EXPECT_EQ(t.be32At(12), 24u);
  EXPECT_EQ(t.be32At(16), 0x02000000u);
  EXPECT_EQ(t.be32At(20), 24u + first);
  EXPECT_EQ(t.PGC(0).frameRate(), 25);
  t.PGC(0).setPreCommandCount(2);
  t.PGC(0).setPostCommandCount(2);
  t.PGC(1).setPreCommandCount(1);
  // Cell index 1 is the second cell; 26 frames at 25 fps are 1 s and 1 frame, stored as 00 00 01
  // 41.
  t.PGC(0).setCellPlaybackFrames(1, 26);
  // Cell 2's playback time: 26 frames at 25 fps are 1 s 1 frame.
  const uint32_t cellTable = 24 + t.PGC(0).be16At(TPGC_Table::kCellPlaybackOffset);
  EXPECT_EQ(t.be32At(cellTable + TPGC_Table::kCellPlaybackSize + 4), 0x00000141u);

  std::vector<uint8_t> copy(t.GetData(), t.GetData() + t.GetSize());
  // Padding the copy to 4096 bytes shows that the re-read size, 2048 here, is not the buffer
  // length passed in.
  copy.resize(4096);
  TTitle_Program_Chain_Table reread;
  reread.SetData(copy.data(), uint32_t(copy.size()));
  EXPECT_EQ(reread.GetSize(), 2048u);
  EXPECT_EQ(reread.pgcCount(), 2);
  EXPECT_EQ(reread.PGC(0).cellCount(), 2);
  // A stored end address below the size the counts give is refused.
  copy[7] = uint8_t(copy[7] - 8);
  try {
    reread.SetData(copy.data(), uint32_t(copy.size()));
    FAIL();
  } catch (const EIfoError &e) {
    EXPECT_NE(std::string(e.what()).find("Title Program chain Table: End address"), std::string::npos)
        << e.what();
  }
}

// One language unit with two PGCs; its search pointer sits at 8 and the unit itself at 16.
TEST(ProgramChainTables, MenuUnitTableLayout) {
  TMenu_Program_Chain_Table t;
  t.Init({2}, {{0, 0, 1}, {1, 1, 0}});
  const uint32_t unitSize = 8 + 16 + TPGC_Table::layoutSize(0, 0, 1) + TPGC_Table::layoutSize(1, 1, 0);
  EXPECT_EQ(t.GetSize(), 16 + unitSize);
  EXPECT_EQ(t.be16At(0), 1);
  EXPECT_EQ(t.be32At(4), t.GetSize() - 1);
  // The unit's search pointer is language code "en", a byte 0x80 and the unit offset 16.
  EXPECT_EQ(slice(t, 8, 8), (std::vector<uint8_t>{'e', 'n', 0, 0x80, 0, 0, 0, 16}));
  EXPECT_EQ(t.be16At(16), 2);
  EXPECT_EQ(t.be32At(20), unitSize - 1);
  // PGC search-pointer offsets are relative to the unit start, so the first PGC is at 24, after
  // the 8-byte unit header and two 8-byte pointers.
  EXPECT_EQ(slice(t, 24, 8), (std::vector<uint8_t>{0x83, 0, 0, 0, 0, 0, 0, 24}));
  EXPECT_EQ(t.byteAt(32), 0);
  EXPECT_EQ(t.be32At(36), 24 + TPGC_Table::layoutSize(0, 0, 1));
  t.setCategory(0, 0, 0x82);
  EXPECT_EQ(t.byteAt(24), 0x82);
  EXPECT_EQ(t.PGC(0, 1).cellCount(), 1);
  try {
    t.PGC(0, 2);
    FAIL();
  } catch (const EIfoError &e) {
    // Index 2 of a two-PGC unit throws with the unit and PGC indices in the text.
    EXPECT_STREQ(e.what(), "GetVMG_PGC: Index (2) is out of bound (2) - LuIndex 0, PgcIndex 2");
  }
}

// Title search entries are 12 bytes after an 8-byte header, so two entries end at 31; the
// untouched first entry still holds nonzero defaults.
TEST(IfoTables, HeadersAndEntries) {
  TVMG_PTT_SRPT_Table tt;
  tt.Init(2);
  tt.setPlaybackType(1, 0x3C);
  tt.setChapterCount(1, 7);
  tt.setStartSector(1, 0x123456);
  EXPECT_EQ(slice(tt, 0, 32),
            (std::vector<uint8_t>{0, 2, 0, 0, 0,    0, 0, 31, 0, 1, 0, 1, 0, 0,    1,    1,
                                  0, 0, 0, 0, 0x3C, 1, 0, 7,  0, 0, 2, 1, 0, 0x12, 0x34, 0x56}));
  // One title with three chapters: each 4-byte chapter entry names PGC 1 and program k.
  TVTS_PTT_SRPT_Table ptt;
  ptt.Init(1, 3);
  EXPECT_EQ(slice(ptt, 0, 24),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 23, 0, 0, 0, 12, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 3}));
  // Two 12-byte cell entries after an 8-byte header give 32 bytes; entry 1 starts at byte 20.
  TCell_Address_Table cadt;
  cadt.Init(2);
  cadt.setVobIdCount(1);
  cadt.setVobId(1, 1);
  cadt.setCellId(1, 2);
  cadt.setFirstSector(1, 10);
  cadt.setLastSector(1, 20);
  EXPECT_EQ(cadt.GetSize(), 32u);
  EXPECT_EQ(slice(cadt, 0, 8), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 31}));
  EXPECT_EQ(slice(cadt, 20, 12), (std::vector<uint8_t>{0, 1, 2, 0, 0, 0, 0, 10, 0, 0, 0, 20}));
  // A 4-byte end address, then one 4-byte start sector per VOBU; entry 2 is at byte 12.
  TVOBU_Address_Map admap;
  admap.Init(3);
  admap.setStartSector(2, 99);
  EXPECT_EQ(slice(admap, 0, 16), (std::vector<uint8_t>{0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99}));
  // One map of two entries: its 4-byte header (time unit, a zero byte, count) follows the 8-byte
  // table header and one 4-byte offset.
  TTime_Map tmap;
  tmap.Init({2});
  tmap.setTimeUnit(0, 4);
  tmap.setEntry(0, 1, 0x80000010);
  EXPECT_EQ(slice(tmap, 0, 24), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 23, 0,    0, 0, 12,
                                                      4, 0, 0, 2, 0, 0, 0, 0,  0x80, 0, 0, 0x10}));
  // Index 2 is past the two entries, so the write asserts.
  EXPECT_THROW(tmap.setEntry(0, 2, 1), EAssertionFailure);
}

// The VTS header takes sector 0; after it the parts go in the order PTT, PGCIT, cell addresses,
// VOBU map, so pgcit's 2049 bytes take sectors 2-3.
TEST(Ifo, TablesStartOnSectorBoundaries) {
  // 2048 bytes take one sector, 2049 two; absent tables get pointer 0.
  TRawTable ptt(2048, 0x11), pgcit(2049, 0x22), cadt(12, 0x33), admap(8, 0x44);
  TIfo ifo;
  ifo.SetFrameRate(25);
  // No menu PGC table and no time map are passed, so their pointers stay 0.
  ifo.BuildVts(&ptt, &pgcit, &admap, &cadt, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ifo.GetSize(), 6u * 2048);
  EXPECT_EQ(std::memcmp(ifo.GetData(), "DVDVIDEO-VTS", 12), 0);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsPttSrpt), 1u);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsPgcit), 2u);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsmPgciUt), 0u);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsTmapti), 0u);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsCadt), 4u);
  EXPECT_EQ(ifo.be32At(TIfo::kVtsVobuAdmap), 5u);
  EXPECT_EQ(ifo.be32At(TIfo::kLastIfoSector), 5u);
  EXPECT_EQ(ifo.byteAt(0x20), 0);
  EXPECT_EQ(ifo.byteAt(0x21), 0x11);
  EXPECT_EQ(ifo.be32At(TIfo::kMatEndAddress), 2047u);
  EXPECT_EQ(ifo.byteAt(2 * 2048), 0x22);
  EXPECT_EQ(ifo.byteAt(3 * 2048), 0x22);
  EXPECT_EQ(ifo.byteAt(3 * 2048 + 1), 0); // rest of the last sector is zero
  EXPECT_EQ(ifo.byteAt(4 * 2048 + 11), 0x33);
  EXPECT_EQ(ifo.byteAt(4 * 2048 + 12), 0);
  // The title attributes are a view at 0x200 inside the header, not a copy.
  EXPECT_EQ(ifo.titleAttributes().GetData(), ifo.GetData() + 0x200);
}

// Title table in sector 1, attribute table in sector 2, no menu PGC table, three sectors in all.
TEST(Ifo, VideoManagerHeader) {
  TRawTable tt(20, 1), atrt(788, 2);
  TIfo vmg;
  vmg.SetFrameRate(30);
  vmg.BuildVmg(&tt, &atrt);
  EXPECT_EQ(vmg.GetSize(), 3u * 2048);
  EXPECT_EQ(std::memcmp(vmg.GetData(), "DVDVIDEO-VMG", 12), 0);
  EXPECT_EQ(vmg.be32At(TIfo::kVmgTtSrpt), 1u);
  EXPECT_EQ(vmg.be32At(TIfo::kVmgmPgciUt), 0u);
  EXPECT_EQ(vmg.be32At(TIfo::kVmgVtsAtrt), 2u);
  EXPECT_EQ(vmg.be32At(TIfo::kLastIfoSector), 2u);
  EXPECT_EQ(slice(vmg, 0x20, 12), (std::vector<uint8_t>{0, 0x11, 0, 0x40, 0, 0, 0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(vmg.be16At(TIfo::kTitleSetCount), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(vmg.GetData() + 0x40)), "QIV SOFTWARE");
  EXPECT_EQ(vmg.byteAt(0x40 + 12), 0);
  EXPECT_EQ(vmg.be32At(TIfo::kMatEndAddress), 1275u);
  // The first-play PGC lives at byte 1024 of the VMG header.
  EXPECT_EQ(vmg.be32At(TIfo::kFirstPlayAddress), 1024u);
  // The first-play PGC is filled in place.
  vmg.firstPlayPgc().Init();
  EXPECT_EQ(vmg.firstPlayPgc().GetData(), vmg.GetData() + 1024);
  EXPECT_EQ(vmg.be16At(1024 + 0xE4), 236);
  // Byte 7 of the first-play PGC is the rate flag of its zero playback time, 0xC0 at 30 fps.
  EXPECT_EQ(vmg.byteAt(1024 + 7), 0xC0);
  // The provider text is cut to 32 bytes, a shorter one zero-padded.
  vmg.setProvider(std::string(40, 'x'));
  EXPECT_EQ(vmg.byteAt(0x40 + 31), 'x');
  EXPECT_EQ(vmg.byteAt(0x40 + 32), 0);
  vmg.setProvider("ab");
  EXPECT_EQ(slice(vmg, 0x40, 4), (std::vector<uint8_t>{'a', 'b', 0, 0}));
}

// Starting at 1024, the PGC takes 244 + 8*n bytes; 97 commands end at 2044 and 98 would end at
// 2052, past the 2048-byte header sector, so it throws.
TEST(Ifo, FirstPlayAreaHoldsAtMost97Commands) {
  TRawTable tt(20, 1), atrt(788, 2);
  TIfo vmg;
  vmg.BuildVmg(&tt, &atrt);
  TPGC_Table &fp = vmg.firstPlayPgc();
  fp.Init();
  fp.setPreCommandCount(97);
  EXPECT_EQ(fp.GetSize(), 244u + 97 * 8);
  EXPECT_THROW(fp.setPreCommandCount(98), EIfoError);
}

// 100 bytes are less than a sector, and a wrong identifier is refused too; a zeroed sector with
// the VTS identifier loads, with every table empty.
TEST(Ifo, LoadRejectsWhatIsNoNavigationFile) {
  TIfo ifo;
  std::istringstream tooShort(std::string(100, '\0'));
  EXPECT_FALSE(ifo.loadFromStream(tooShort));
  std::string sector(2048, '\0');
  sector.replace(0, 12, "DVDVIDEO-XYZ");
  std::istringstream wrongId(sector);
  EXPECT_FALSE(ifo.loadFromStream(wrongId));
  sector.replace(0, 12, "DVDVIDEO-VTS");
  std::istringstream empty(sector);
  EXPECT_TRUE(ifo.loadFromStream(empty));
  EXPECT_TRUE(ifo.vtsPgcit().isEmpty());
}
