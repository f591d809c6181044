/*
 * Builds DVD-Video IFO and BUP files with BuildIfoFiles into a disc folder from synthetic title
 * records made by makeTitle, then reads them back through libdvdread (DVDOpen, ifoOpen) and checks
 * the sector layout, attribute tables, program chains and their 8-byte command programs field by
 * field. The fixture writes zero-filled VOB files before building, because the sizes and start
 * sectors the builder records depend on the VOB files present in the folder. Every successful
 * build is also checked for IFO files with a byte-equal BUP of whole 2048-byte sectors. Further
 * tests cover the time map, refused input leaving the folder empty, a load and save round trip
 * through TIfo, and a write failure in a forked child.
 */
#include "IfoTestDisc.h"
#include "authoring/IfoFile.h"
#include "authoring/IfoAssembly.h"
#include "mux/VobuCollection.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace ifotest;

namespace {
// Copies the 8 command bytes of a libdvdread command into a vector, so EXPECT_EQ can compare them
// with a literal and print both on failure.
std::vector<uint8_t> cmd(const vm_cmd_t &c) {
  return std::vector<uint8_t>(c.bytes, c.bytes + 8);
}

// Deleters for std::unique_ptr, so the reader and IFO handles are closed even when an ASSERT
// returns from a test early.
struct DvdCloser {
  void operator()(dvd_reader_t *d) const { DVDClose(d); }
};
struct IfoCloser {
  void operator()(ifo_handle_t *i) const { ifoClose(i); }
};
using Dvd = std::unique_ptr<dvd_reader_t, DvdCloser>;
using Ifo = std::unique_ptr<ifo_handle_t, IfoCloser>;

// Uses m_folder, the folder the files are written to, and m_root, the path DVDOpen opens as a
// disc.
class IfoAssembly : public DiscFolderTest {
protected:
  // Writes the title VOB of a record so that the title set sizes on disk are right.
  void writeVob(int title, const TVobuCollection &r) {
    // %02d gives two digits, so title 1 writes VTS_01_1.VOB, the first title VOB file of set 1.
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_1.VOB", title);
    // LastSector is the index of the last sector, so the file holds LastSector + 1 sectors: a
    // title ending at sector 119 gets 120 * 2048 = 245760 bytes.
    writeZeros(m_folder / name, uint64_t(r.LastSector + 1) * 2048);
  }

  Dvd open() { return Dvd(DVDOpen(m_root.c_str())); }

  // Every IFO in the folder must have a BUP with the same bytes and a size that is a multiple of
  // 2048; a folder without any IFO also fails.
  void expectBackupsIdentical() {
    int ifos = 0;
    for (const auto &e : fs::directory_iterator(m_folder)) {
      if (e.path().extension() != ".IFO")
        continue;
      ++ifos;
      fs::path bup = e.path();
      bup.replace_extension(".BUP");
      EXPECT_EQ(readFile(e.path()), readFile(bup)) << e.path();
      EXPECT_EQ(fs::file_size(e.path()) % 2048, 0u);
    }
    EXPECT_GT(ifos, 0);
  }
};
} // namespace

// Three cells of four VOBUs; the VOBU map checked below shows 10 sectors per VOBU, so the title
// has 120 sectors. No menu video is passed.
TEST_F(IfoAssembly, OneTitleThreeCellsWithoutMenu) {
  TVobuCollection title = makeTitle(25, {4, 4, 4});
  title.WideScreen = 1;
  title.Film = 1;
  title.AddAudio({acm_ac3, 6, "en", 0});
  title.AddAudio({acm_mpeg, 2, "", 0});
  title.AddSubpicture({0x20, "de", 0, {true, true, true, true}});
  writeVob(1, title);
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&title}));
  expectBackupsIdentical();

  Dvd dvd = open();
  ASSERT_TRUE(dvd);
  Ifo vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg);
  const vmgi_mat_t &mat = *vmg->vmgi_mat;
  EXPECT_EQ(std::string(mat.vmg_identifier, 12), "DVDVIDEO-VMG");
  // TT_SRPT and VTS_ATRT: one sector each after the VMGI_MAT.
  EXPECT_EQ(mat.vmgi_last_sector, 2u);
  // The VMG is 3 sectors (MAT, TT_SRPT, VTS_ATRT) written twice, as IFO and BUP, with no menu VOB,
  // so it ends at sector 5 and title set 1 starts at sector 6.
  EXPECT_EQ(mat.vmg_last_sector, 2u * 3 - 1);
  EXPECT_EQ(mat.specification_version, 0x11);
  EXPECT_EQ(mat.vmg_nr_of_volumes, 1);
  EXPECT_EQ(mat.vmg_this_volume_nr, 1);
  EXPECT_EQ(mat.disc_side, 1);
  EXPECT_EQ(mat.vmg_nr_of_title_sets, 1);
  EXPECT_EQ(std::string(mat.provider_identifier), "QIV SOFTWARE");
  EXPECT_EQ(mat.vmgi_last_byte, 1275u);
  EXPECT_EQ(mat.first_play_pgc, 1024u);
  EXPECT_EQ(mat.vmgm_vobs, 0u);
  EXPECT_EQ(mat.tt_srpt, 1u);
  EXPECT_EQ(mat.vmgm_pgci_ut, 0u);
  EXPECT_EQ(mat.vts_atrt, 2u);
  EXPECT_EQ(mat.vmgm_video_attr.mpeg_version, 1);
  EXPECT_EQ(mat.vmgm_video_attr.video_format, 1);
  EXPECT_EQ(mat.vmgm_video_attr.display_aspect_ratio, 3);
  EXPECT_EQ(mat.nr_of_vmgm_audio_streams, 0);
  EXPECT_EQ(vmg->pgci_ut, nullptr);

  // Loop playback is on by default, so a single title needs no GPRM0 test: first play is just
  // JumpTT 1, the bytes of the JumpTT 1 case in IfoCommands_test.
  ASSERT_TRUE(vmg->first_play_pgc && vmg->first_play_pgc->command_tbl);
  EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);
  EXPECT_EQ(cmd(vmg->first_play_pgc->command_tbl->pre_cmds[0]),
            (std::vector<uint8_t>{0x30, 2, 0, 0, 0, 1, 0, 0}));

  const tt_srpt_t &tt = *vmg->tt_srpt;
  ASSERT_EQ(tt.nr_of_srpts, 1);
  EXPECT_EQ(tt.title[0].nr_of_ptts, 3);
  EXPECT_EQ(tt.title[0].nr_of_angles, 1);
  EXPECT_EQ(tt.title[0].title_set_nr, 1);
  EXPECT_EQ(tt.title[0].vts_ttn, 1);
  EXPECT_EQ(tt.title[0].title_set_sector, 2u * 3);
  const std::vector<uint8_t> vmgBytes = readFile(m_folder / "VIDEO_TS.IFO");
  // TT_SRPT is sector 1; its 8-byte header comes before the first title entry, whose first byte is
  // checked here.
  EXPECT_EQ(vmgBytes[2048 + 8], 0x14); // playback type without menus

  ASSERT_TRUE(vmg->vts_atrt);
  EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, 1);
  EXPECT_EQ(vmg->vts_atrt->vts[0].vtstt_vobs_video_attr.display_aspect_ratio, 3);
  EXPECT_EQ(vmg->vts_atrt->vts[0].nr_of_vtstt_audio_streams, 2);

  Ifo vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  const vtsi_mat_t &vmat = *vts->vtsi_mat;
  // vtsi_last_sector counts from 0, so this is the VTS IFO length in sectors, and the title VOB
  // starts right after it.
  const uint32_t ifoSectors = vmat.vtsi_last_sector + 1;
  EXPECT_EQ(std::string(vmat.vts_identifier, 12), "DVDVIDEO-VTS");
  EXPECT_EQ(vmat.vtstt_vobs, ifoSectors);
  EXPECT_EQ(vmat.vtsm_vobs, 0u);
  // IFO, then the 120-sector VOB, then the BUP, so the set ends at 2 * ifoSectors + 120 - 1.
  EXPECT_EQ(vmat.vts_last_sector, 2 * ifoSectors + 120 - 1);
  EXPECT_EQ(vmat.vtsi_last_byte, 2047u);
  EXPECT_EQ(vmat.vts_video_attr.mpeg_version, 1);
  EXPECT_EQ(vmat.vts_video_attr.video_format, 1);
  EXPECT_EQ(vmat.vts_video_attr.display_aspect_ratio, 3);
  EXPECT_EQ(vmat.vts_video_attr.film_mode, 1);
  EXPECT_EQ(vmat.vtsm_video_attr.mpeg_version, 0);
  ASSERT_EQ(vmat.nr_of_vts_audio_streams, 2);
  EXPECT_EQ(vmat.vts_audio_attr[0].audio_format, 0);
  EXPECT_EQ(vmat.vts_audio_attr[0].lang_type, 1);
  // The channel count is stored minus one: the 6-channel AC-3 stream reads 5.
  EXPECT_EQ(vmat.vts_audio_attr[0].channels, 5);
  EXPECT_EQ(vmat.vts_audio_attr[0].lang_code, ('e' << 8) | 'n');
  EXPECT_EQ(vmat.vts_audio_attr[1].audio_format, 2);
  // The second stream was added with an empty language and so has no language type; slot 2, beyond
  // the two streams, stays zero.
  EXPECT_EQ(vmat.vts_audio_attr[1].lang_type, 0);
  EXPECT_EQ(vmat.vts_audio_attr[2].audio_format, 0);
  ASSERT_EQ(vmat.nr_of_vts_subp_streams, 1);
  EXPECT_EQ(vmat.vts_subp_attr[0].type, 1);
  EXPECT_EQ(vmat.vts_subp_attr[0].lang_code, ('d' << 8) | 'e');

  ASSERT_TRUE(vts->vts_ptt_srpt);
  ASSERT_EQ(vts->vts_ptt_srpt->nr_of_srpts, 1);
  ASSERT_EQ(vts->vts_ptt_srpt->title[0].nr_of_ptts, 3);
  // Each of the three chapters points to PGC 1 and to the program with its own number, one program
  // per cell.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(vts->vts_ptt_srpt->title[0].ptt[k].pgcn, 1);
    EXPECT_EQ(vts->vts_ptt_srpt->title[0].ptt[k].pgn, k + 1);
  }

  ASSERT_TRUE(vts->vts_pgcit);
  ASSERT_EQ(vts->vts_pgcit->nr_of_pgci_srp, 1);
  EXPECT_EQ(vts->vts_pgcit->pgci_srp[0].entry_id, 0x81);
  const pgc_t &pgc = *vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(pgc.nr_of_programs, 3);
  EXPECT_EQ(pgc.nr_of_cells, 3);
  EXPECT_EQ(pgc.playback_time.second, 0x06);
  EXPECT_EQ(pgc.playback_time.frame_u, 0x40);
  EXPECT_EQ(pgc.audio_control[0], 0x8000);
  EXPECT_EQ(pgc.audio_control[1], 0x8100);
  EXPECT_EQ(pgc.audio_control[2], 0);
  EXPECT_EQ(pgc.subp_control[0], 0x80000000u);
  EXPECT_EQ(pgc.subp_control[1], 0u);
  EXPECT_EQ(pgc.palette[0], 0x00108080u);
  EXPECT_EQ(pgc.palette[1], 0x00EB8080u);
  EXPECT_EQ(pgc.palette[3], 0x00108080u); // unused slots hold black
  ASSERT_TRUE(pgc.command_tbl);
  EXPECT_EQ(pgc.command_tbl->nr_of_pre, 2);
  EXPECT_EQ(pgc.command_tbl->nr_of_post, 2);
  EXPECT_EQ(pgc.command_tbl->nr_of_cell, 0);
  // Pre-commands set GPRM3 = 1 and copy SPRM4 into GPRM0; post-commands clear GPRM3 and, without a
  // menu, call first play (see TitlePgcCommands).
  EXPECT_EQ(cmd(pgc.command_tbl->pre_cmds[0]), (std::vector<uint8_t>{0x71, 0, 0, 3, 0, 1, 0, 0}));
  EXPECT_EQ(cmd(pgc.command_tbl->pre_cmds[1]), (std::vector<uint8_t>{0x61, 0, 0, 0, 0, 0x84, 0, 0}));
  EXPECT_EQ(cmd(pgc.command_tbl->post_cmds[0]), (std::vector<uint8_t>{0x71, 0, 0, 3, 0, 0, 0, 0}));
  EXPECT_EQ(cmd(pgc.command_tbl->post_cmds[1]), (std::vector<uint8_t>{0x30, 8, 0, 0, 1, 0, 0, 0}));
  // Cell k spans VOBUs 4k to 4k + 3 at 10 sectors each: for k = 2 that is sectors 80 to 119, its
  // last VOBU starting at 110, and 2 s of play time.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pgc.program_map[k], k + 1);
    const cell_playback_t &c = pgc.cell_playback[k];
    EXPECT_EQ(c.first_sector, uint32_t(40 * k));
    EXPECT_EQ(c.last_vobu_start_sector, uint32_t(40 * k + 30));
    EXPECT_EQ(c.last_sector, uint32_t(40 * k + 39));
    EXPECT_EQ(c.playback_time.second, 2);
    EXPECT_EQ(c.playback_time.frame_u, 0x40);
    EXPECT_EQ(c.still_time, 0);
    EXPECT_EQ(pgc.cell_position[k].vob_id_nr, 1);
    EXPECT_EQ(pgc.cell_position[k].cell_nr, k + 1);
  }

  // Even without a menu the title set gets one root-menu PGC without cells, whose only command is
  // JumpSS VMGM PGC 1.
  ASSERT_TRUE(vts->pgci_ut);
  ASSERT_EQ(vts->pgci_ut->nr_of_lus, 1);
  EXPECT_EQ(vts->pgci_ut->lu[0].lang_code, ('e' << 8) | 'n');
  EXPECT_EQ(vts->pgci_ut->lu[0].exists, 0x80);
  ASSERT_EQ(vts->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 1);
  EXPECT_EQ(vts->pgci_ut->lu[0].pgcit->pgci_srp[0].entry_id, 0x83);
  const pgc_t &root = *vts->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(root.nr_of_cells, 0);
  EXPECT_EQ(root.prohibited_ops.title_or_time_play, 1);
  ASSERT_EQ(root.command_tbl->nr_of_pre, 1);
  EXPECT_EQ(cmd(root.command_tbl->pre_cmds[0]), (std::vector<uint8_t>{0x30, 6, 0, 1, 0, 0xC0, 0, 0}));

  ASSERT_TRUE(vts->vts_c_adt);
  EXPECT_EQ(vts->vts_c_adt->nr_of_vobs, 1);
  // An 8-byte table header plus 12 bytes per cell, minus one because last_byte is the offset of
  // the final byte: 8 + 36 - 1 = 43.
  EXPECT_EQ(vts->vts_c_adt->last_byte, 3u * 12 + 7);
  EXPECT_EQ(vts->vts_c_adt->cell_adr_table[2].cell_id, 3);
  EXPECT_EQ(vts->vts_c_adt->cell_adr_table[2].start_sector, 80u);
  EXPECT_EQ(vts->vts_c_adt->cell_adr_table[2].last_sector, 119u);
  ASSERT_TRUE(vts->vts_vobu_admap);
  // A 4-byte header plus one 4-byte start sector for each of the 12 VOBUs, minus one: 4 + 48 - 1 =
  // 51.
  EXPECT_EQ(vts->vts_vobu_admap->last_byte, 12u * 4 + 3);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(vts->vts_vobu_admap->vobu_start_sectors[i], uint32_t(10 * i));

  // 6 s in 4 s units: round(1.5) = 2 entries; at 4 s VOBU 8 starts in cell 3.
  ASSERT_TRUE(vts->vts_tmapt);
  ASSERT_EQ(vts->vts_tmapt->nr_of_tmaps, 1);
  EXPECT_EQ(vts->vts_tmapt->tmap[0].tmu, 4);
  ASSERT_EQ(vts->vts_tmapt->tmap[0].nr_of_entries, 2);
  // Entry 0 is sector 70, VOBU 7, the one before VOBU 8 that starts at 4 s; its top bit is set,
  // which the next test masks off.
  EXPECT_EQ(vts->vts_tmapt->tmap[0].map_ent[0], 0x80000000u | 70);
  EXPECT_EQ(vts->vts_tmapt->tmap[0].map_ent[1], 110u); // the last VOBU: none starts at 8 s
}

// The time map as libdvdread reads it: one entry per 4 s (the title length rounded), each the
// start of the VOBU holding that time, taken from the VOBU address map, never decreasing, and
// at the title's last seconds the last VOBU, never 0 (a player would jump back to the start).
// With and without chapters; 5000-sector VOBUs put the longest title past the first 1 GiB
// VOB file.
TEST_F(IfoAssembly, TimeMapEntriesAreVobuStartsToTheEnd) {
  // Title end times in 90 kHz ticks with the expected entry counts, the length in seconds divided
  // by 4 and rounded: 351000 = 3.9 s gives 1, 723600 = 8.04 s gives 2, and 45000 = 0.5 s gives 0
  // and no table.
  const struct {
    int64_t endTicks;
    int entries;
  } cases[] = {{45000, 0}, {351000, 1}, {360000, 1}, {723600, 2}, {1350000, 4}, {5490000, 15}};
  const uint32_t kSectors = 5000;
  for (bool chapters : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.endTicks / 90000.0 << " s" << (chapters ? ", chapters" : ""));
      // Rounds up to whole half-second VOBUs: 723600 ticks need 17, and the next line cuts the
      // last one to end at 8.04 s.
      const int vobus = int((c.endTicks + kHalfSecond - 1) / kHalfSecond);
      std::vector<int> cells = {vobus};
      // With chapters the VOBUs go into two cells, 17 as 8 and 9; a one-VOBU title keeps a single
      // cell.
      if (chapters && vobus > 1)
        cells = {vobus / 2, vobus - vobus / 2};
      TVobuCollection title = makeTitle(25, cells, kHalfSecond, kSectors);
      title.Vobus.back().EndTime = c.endTicks;
      ASSERT_TRUE(BuildIfoFiles(m_folder, {&title}));
      Dvd dvd = open();
      Ifo vts(ifoOpen(dvd.get(), 1));
      ASSERT_TRUE(vts);
      if (c.entries == 0) {
        EXPECT_EQ(vts->vts_tmapt, nullptr);
        continue;
      }
      ASSERT_TRUE(vts->vts_tmapt);
      ASSERT_TRUE(vts->vts_vobu_admap);
      const vobu_admap_t &admap = *vts->vts_vobu_admap;
      const std::vector<uint32_t> starts(admap.vobu_start_sectors,
                                         admap.vobu_start_sectors + (admap.last_byte + 1 - 4) / 4);
      ASSERT_EQ(int(starts.size()), vobus);
      const vts_tmap_t &map = vts->vts_tmapt->tmap[0];
      ASSERT_EQ(map.nr_of_entries, c.entries);
      uint32_t previous = 0;
      for (int j = 0; j < c.entries; ++j) {
        // The top bit is masked off so only the sector is compared.
        const uint32_t sector = map.map_ent[j] & 0x7FFFFFFFu;
        // The VOBU before the first one starting at or after (j + 1) * 4 s, else the last.
        const int holder = std::min(8 * (j + 1), vobus) - 1;
        EXPECT_EQ(sector, starts[size_t(holder)]) << "entry " << j;
        EXPECT_GE(sector, previous) << "entry " << j;
        previous = sector;
      }
      // Only the 61 s case has 122 VOBUs; the last starts at 121 * 5000 = 605000, beyond 524288
      // sectors, which is 1 GiB at 2048 bytes.
      if (vobus == 122) {
        EXPECT_GT(starts.back(), 524288u); // past the first VOB file
      }
    }
  }
}

// Title a has one cell of 2 VOBUs, b two cells of one VOBU; with loop playback off, first play
// ends in Exit.
TEST_F(IfoAssembly, TwoTitlesWithoutMenuChainThroughFirstPlay) {
  TVobuCollection a = makeTitle(30, {2}), b = makeTitle(30, {1, 1});
  writeVob(1, a);
  writeVob(2, b);
  TIfoParametersContext noLoop;
  noLoop.LoopPlayback = false;
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&a, &b}, {}, &noLoop));
  expectBackupsIdentical();
  Dvd dvd = open();
  Ifo vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg);
  EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 2);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.video_format, 0);
  const pgc_command_tbl_t &fp = *vmg->first_play_pgc->command_tbl;
  ASSERT_EQ(fp.nr_of_pre, 5);
  // The same program as FirstPlayWithoutMenu(2, false): two GPRM0 tests, two JumpTT commands and
  // Exit as the last of the five.
  EXPECT_EQ(cmd(fp.pre_cmds[0]), (std::vector<uint8_t>{0, 0xA1, 0, 0, 0, 1, 0, 4}));
  EXPECT_EQ(cmd(fp.pre_cmds[4]), (std::vector<uint8_t>{0x30, 1, 0, 0, 0, 0, 0, 0}));
  // Title set 2 starts after the VMG (IFO + BUP) and title set 1 (IFO, BUP and VOB).
  Ifo vts1(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts1);
  const uint32_t vts1Sectors = vts1->vtsi_mat->vtsi_last_sector + 1;
  EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector, 6u);
  // The VMG takes 6 sectors, then title set 1 adds its IFO and BUP and a 20-sector VOB.
  EXPECT_EQ(vmg->tt_srpt->title[1].title_set_sector, 6u + 2 * vts1Sectors + 20);
  EXPECT_EQ(vmg->tt_srpt->title[1].title_set_nr, 2);
  EXPECT_EQ(vmg->tt_srpt->title[1].nr_of_ptts, 2);
  Ifo vts2(ifoOpen(dvd.get(), 2));
  ASSERT_TRUE(vts2);
  EXPECT_EQ(vts2->vts_pgcit->pgci_srp[0].pgc->cell_playback[0].block_mode, 0);
  EXPECT_EQ(vts2->vts_pgcit->pgci_srp[0].pgc->playback_time.frame_u, 0xC0);
  // No streams: counts 0 and every attribute slot zero.
  EXPECT_EQ(vts2->vtsi_mat->nr_of_vts_audio_streams, 0);
  EXPECT_EQ(vts2->vtsi_mat->nr_of_vts_subp_streams, 0);
  const std::vector<uint8_t> vts2Bytes = readFile(m_folder / "VTS_02_0.IFO");
  // These byte ranges are read from the raw file, so slots beyond the zero stream counts are
  // checked too.
  EXPECT_TRUE(
      std::all_of(vts2Bytes.begin() + 0x204, vts2Bytes.begin() + 0x244, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(
      std::all_of(vts2Bytes.begin() + 0x256, vts2Bytes.begin() + 0x316, [](uint8_t b) { return b == 0; }));
}

// Five titles alternating one and two cells, a two-page menu of 4 buttons per page and auto-play
// off.
TEST_F(IfoAssembly, MenuTablesForFiveTitlesOnTwoPages) {
  std::vector<TVobuCollection> titles;
  for (int i = 0; i < 5; ++i)
    titles.push_back(makeTitle(25, {1 + i % 2}));
  std::vector<const TVobuCollection *> records;
  for (auto &t : titles)
    records.push_back(&t);
  for (int i = 0; i < 5; ++i)
    writeVob(i + 1, titles[size_t(i)]);
  // Title set 2 also has a menu VOB, title set 3 its video split in two files; a numbered
  // file after a gap does not count.
  writeZeros(m_folder / "VTS_02_0.VOB", 4096);
  writeZeros(m_folder / "VTS_03_2.VOB", 2048 * 7);
  writeZeros(m_folder / "VTS_03_4.VOB", 2048 * 100);

  // Menu video of two cells, each one VOBU of 90000 ticks (1 s) and 5 sectors, one cell per page.
  TVobuCollection menu = makeTitle(25, {1, 1}, 90000, 5);
  menu.AddAudio({acm_mpeg, 2, "", 0});
  const uint32_t menuPalette[2] = {0x00FF00, 0xFFFFFF};
  menu.SetPalette(menuPalette, 2);
  writeZeros(m_folder / "VIDEO_TS.VOB", 2048 * 10);
  TIfoParametersContext context;
  context.AutoPlay = false;
  context.MenuPageButtons = {4, 4};
  ASSERT_TRUE(BuildIfoFiles(m_folder, records, {&menu}, &context));
  expectBackupsIdentical();

  Dvd dvd = open();
  Ifo vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg);
  const vmgi_mat_t &mat = *vmg->vmgi_mat;
  const uint32_t vmgSectors = mat.vmgi_last_sector + 1;
  // MAT, TT_SRPT, PGCI_UT (2 sectors), VTS_ATRT (2 sectors), C_ADT, VOBU_ADMAP
  EXPECT_EQ(vmgSectors, 8u);
  EXPECT_EQ(mat.vmgm_vobs, vmgSectors);
  // VMG IFO and BUP of 8 sectors each around the 10-sector VIDEO_TS.VOB: 2 * 8 + 10 - 1 = 25.
  EXPECT_EQ(mat.vmg_last_sector, 2 * vmgSectors + 10 - 1);
  EXPECT_EQ(mat.vmg_nr_of_title_sets, 5);
  EXPECT_EQ(mat.nr_of_vmgm_audio_streams, 1);
  EXPECT_EQ(mat.vmgm_audio_attr.audio_format, 2);
  EXPECT_EQ(mat.vmgm_video_attr.video_format, 1);
  EXPECT_EQ(mat.vmgm_video_attr.display_aspect_ratio, 0);

  const pgc_command_tbl_t &fp = *vmg->first_play_pgc->command_tbl;
  ASSERT_EQ(fp.nr_of_pre, 4);
  // First play sets GPRM1 = 1 and GPRM2 = 1 in register mode and, with auto-play off, jumps to
  // VMGM PGC 1, the dispatcher.
  EXPECT_EQ(cmd(fp.pre_cmds[1]), (std::vector<uint8_t>{0x53, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(cmd(fp.pre_cmds[2]), (std::vector<uint8_t>{0x53, 0, 0, 1, 0, 2, 0, 0}));
  EXPECT_EQ(cmd(fp.pre_cmds[3]), (std::vector<uint8_t>{0x30, 6, 0, 1, 0, 0xC0, 0, 0}));

  // Start sectors: the VMG set, then each title set with its IFO, BUP and VOB files.
  uint32_t expected = 2 * vmgSectors + 10;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vmg->tt_srpt->title[i].title_set_sector, expected);
    Ifo vts(ifoOpen(dvd.get(), i + 1));
    ASSERT_TRUE(vts);
    // The extra VOB sectors from the files written above: 2 for set 2, 7 for set 3.
    const uint32_t extraVobSectors = i == 1 ? 2 : i == 2 ? 7 : 0;
    expected +=
        2 * (vts->vtsi_mat->vtsi_last_sector + 1) + titles[size_t(i)].LastSector + 1 + extraVobSectors;
    const pgc_t &pgc = *vts->vts_pgcit->pgci_srp[0].pgc;
    // Each title's post-command calls VMGM PGC 10, the sequencer: PGC 1 is the dispatcher, 2-3 the
    // pages, 4-8 the launchers, 9 the gate.
    EXPECT_EQ(cmd(pgc.command_tbl->post_cmds[1]), (std::vector<uint8_t>{0x30, 8, 0, 10, 1, 0xC0, 0, 0}));
  }
  EXPECT_EQ(readFile(m_folder / "VIDEO_TS.IFO")[2048 + 8], 0x3C);

  ASSERT_TRUE(vmg->pgci_ut);
  ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
  const pgcit_t &menus = *vmg->pgci_ut->lu[0].pgcit;
  // 2 pages + 5 launchers + dispatcher, gate and sequencer = 10 PGCs; only the dispatcher carries
  // an entry id.
  ASSERT_EQ(menus.nr_of_pgci_srp, 2 + 5 + 3);
  EXPECT_EQ(menus.pgci_srp[0].entry_id, 0x82);
  for (int i = 1; i < 10; ++i)
    EXPECT_EQ(menus.pgci_srp[i].entry_id, 0) << i;
  const pgc_t &dispatcher = *menus.pgci_srp[0].pgc;
  ASSERT_EQ(dispatcher.command_tbl->nr_of_pre, 9);
  EXPECT_EQ(cmd(dispatcher.command_tbl->pre_cmds[6]), (std::vector<uint8_t>{0, 0xB1, 0, 0, 0, 4, 0, 9}));
  EXPECT_EQ(cmd(dispatcher.command_tbl->pre_cmds[7]), (std::vector<uint8_t>{0x56, 4, 0, 0, 4, 0, 0, 3}));
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const pgc_t &page = *menus.pgci_srp[1 + j].pgc;
    EXPECT_EQ(page.nr_of_programs, 1);
    ASSERT_EQ(page.nr_of_cells, 1);
    EXPECT_EQ(page.command_tbl, nullptr);
    EXPECT_EQ(page.cell_playback[0].still_time, 255);
    // Page j plays menu cell j + 1, starting at sector 5 * j, held as a still.
    EXPECT_EQ(page.cell_playback[0].first_sector, uint32_t(5 * j));
    EXPECT_EQ(page.cell_playback[0].playback_time.second, 1);
    EXPECT_EQ(page.cell_position[0].cell_nr, j + 1);
    EXPECT_EQ(page.audio_control[0], 0x8000);
    EXPECT_EQ(page.palette[0], 0x00902437u);
  }
  // Search pointer 7 is PGC 8, the launcher of title 5: GPRM0 = 5, then JumpTT 5.
  const pgc_t &launcher5 = *menus.pgci_srp[7].pgc;
  EXPECT_EQ(cmd(launcher5.command_tbl->pre_cmds[0]), (std::vector<uint8_t>{0x71, 0, 0, 0, 0, 5, 0, 0}));
  EXPECT_EQ(cmd(launcher5.command_tbl->pre_cmds[1]), (std::vector<uint8_t>{0x30, 2, 0, 0, 0, 5, 0, 0}));
  const pgc_t &gate = *menus.pgci_srp[8].pgc;
  // PGC 9, the gate: if GPRM1 >= 1 link PGC 10, the sequencer.
  EXPECT_EQ(cmd(gate.command_tbl->pre_cmds[0]), (std::vector<uint8_t>{0x20, 0xC4, 0, 1, 0, 1, 0, 10}));
  const pgc_t &sequencer = *menus.pgci_srp[9].pgc;
  ASSERT_EQ(sequencer.command_tbl->nr_of_pre, 6);
  // The sequencer links title 5's launcher, PGC 8, when GPRM0 == 4 and launcher 1, PGC 4, when
  // GPRM2 >= 1.
  EXPECT_EQ(cmd(sequencer.command_tbl->pre_cmds[3]), (std::vector<uint8_t>{0x20, 0xA4, 0, 0, 0, 4, 0, 8}));
  EXPECT_EQ(cmd(sequencer.command_tbl->pre_cmds[4]), (std::vector<uint8_t>{0x20, 0xC4, 0, 2, 0, 1, 0, 4}));

  ASSERT_TRUE(vmg->menu_c_adt);
  // Menu cell 2 and its VOBU start at sector 5 of VIDEO_TS.VOB, after the first 5-sector VOBU.
  EXPECT_EQ(vmg->menu_c_adt->cell_adr_table[1].start_sector, 5u);
  ASSERT_TRUE(vmg->menu_vobu_admap);
  EXPECT_EQ(vmg->menu_vobu_admap->vobu_start_sectors[1], 5u);
}

// Each refused call returns false or throws before writing anything, so the folder is still empty
// after all of them.
TEST_F(IfoAssembly, RefusedInputWritesNothing) {
  // No titles at all: false is returned rather than thrown.
  EXPECT_FALSE(BuildIfoFiles(m_folder, {}));
  TVobuCollection empty;
  EXPECT_THROW(BuildIfoFiles(m_folder, {&empty}), EIfoError);
  TVobuCollection wrongRate = makeTitle(25, {1});
  wrongRate.FrameRate = 24;
  EXPECT_THROW(BuildIfoFiles(m_folder, {&wrongRate}), EIfoError);
  // 49 titles without menu and without loop need 99 first-play commands.
  TVobuCollection t = makeTitle(25, {1});
  // 49 pointers to one record; without loop first play needs 2 * 49 + 1 = 99 commands, with loop 2
  // * 49 - 1 = 97.
  std::vector<const TVobuCollection *> many(49, &t);
  TIfoParametersContext noLoop;
  noLoop.LoopPlayback = false;
  EXPECT_THROW(BuildIfoFiles(m_folder, many, {}, &noLoop), EIfoError);
  // A menu video whose pages do not match the menu set.
  TVobuCollection menu = makeTitle(25, {1});
  TIfoParametersContext twoPages;
  twoPages.MenuPageButtons = {2, 2};
  // One menu cell against two pages of buttons.
  EXPECT_THROW(BuildIfoFiles(m_folder, {&t}, {&menu}, &twoPages), EIfoError);
  EXPECT_TRUE(fs::is_empty(m_folder));
  // With loop playback 49 titles fit.
  EXPECT_TRUE(BuildIfoFiles(m_folder, many));
  EXPECT_TRUE(fs::exists(m_folder / "VTS_49_0.BUP"));
}

// Each written IFO is parsed with TIfo and saved again; the output must equal the file byte for
// byte.
TEST_F(IfoAssembly, WrittenFilesLoadAndSaveUnchanged) {
  TVobuCollection title = makeTitle(25, {3, 2});
  TVobuCollection menu = makeTitle(25, {1});
  TIfoParametersContext context;
  context.MenuPageButtons = {1};
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&title}, {&menu}, &context));
  for (const char *name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = readFile(m_folder / name);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    TIfo ifo;
    ASSERT_TRUE(ifo.loadFromStream(in));
    EXPECT_EQ(ifo.frameRate(), 25);
    std::ostringstream out;
    ifo.SaveToStream(out);
    const std::string saved = out.str();
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), bytes);
    if (ifo.isVts()) {
      EXPECT_EQ(ifo.vtsPgcit().pgcCount(), 1);
      EXPECT_EQ(ifo.vtsPgcit().PGC(0).cellCount(), 2);
      EXPECT_EQ(ifo.vtsPgcit().GetSize(), 2048u);
      EXPECT_EQ(ifo.vtsmPgciUt().unitPgcCount(0), 1);
      EXPECT_FALSE(ifo.vtsCadt().isEmpty());
    } else {
      // One page, one title launcher, and the dispatcher, gate and sequencer.
      EXPECT_EQ(ifo.vmgmPgciUt().unitPgcCount(0), 1 + 1 + 3);
      EXPECT_EQ(ifo.firstPlayPgc().preCommandCount(), 4);
      // The first-play PGC grows by 8 bytes for each of its 4 pre-commands.
      EXPECT_EQ(ifo.firstPlayPgc().GetSize(), 244u + 4 * 8);
      EXPECT_TRUE(ifo.ptlMait().isEmpty());
    }
  }
}

// A disk that fills up while the IFO files are written (a file size limit of two sectors in
// a child process, whose writes then fail like on a full disk): the job is told "disk full"
// with the file's name, and no truncated IFO or BUP file, nor a temporary one, is left; an
// IFO file already there stays as it was.
TEST_F(IfoAssembly, FullDiskLeavesNoTruncatedFile) {
  TVobuCollection title = makeTitle(25, {3, 2});
  // The VOB is written before the fork, so only the child's IFO and BUP writes meet the size
  // limit.
  writeVob(1, title);
  {
    // A stale IFO that the failed build must leave untouched.
    std::ofstream old(m_folder / "VTS_01_0.IFO", std::ios::binary);
    old << "earlier disc";
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard file size limit of 4096 bytes, two sectors.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string what = "no error";
    try {
      BuildIfoFiles(m_folder, {&title});
    } catch (const std::exception &e) {
      what = e.what();
    }
    (void)!write(pipeFds[1], what.data(), what.size());
    // _exit ends the child without running the test framework's teardown or atexit handlers
    // inherited from the parent.
    _exit(0);
  }
  close(pipeFds[1]);
  std::string message;
  char buffer[256];
  // Reads until the child's end of the pipe closes at exit.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(message.find("disk full"), std::string::npos) << message;
  EXPECT_NE(message.find("VTS_01_0.IFO"), std::string::npos) << message;
  const std::vector<uint8_t> old = readFile(m_folder / "VTS_01_0.IFO");
  EXPECT_EQ(std::string(old.begin(), old.end()), "earlier disc");
  // Only the VOB and the old IFO may remain: no BUP and no temporary file.
  for (const auto &e : fs::directory_iterator(m_folder))
    EXPECT_TRUE(e.path().extension() == ".VOB" || e.path().filename() == "VTS_01_0.IFO") << e.path();

  // With room on the disk the same files are written whole.
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&title}));
  expectBackupsIdentical();
}
