#include "DiscChecks.h"

#include "burning/DiscCheck.h"

#include <algorithm>

#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace disc {

namespace {

constexpr size_t kSector = 2048;

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool isNavPack(const std::vector<uint8_t> &vob, uint32_t sector) {
  size_t o = size_t(sector) * kSector;
  if (o + kSector > vob.size())
    return false;
  const uint8_t *p = vob.data() + o;
  // Pack header, system header, PCI packet (private stream 2, sub-stream 0) at 0x26,
  // DSI packet (sub-stream 1) at 0x400.
  return be32(p) == 0x000001BA && be32(p + 0x0E) == 0x000001BB && be32(p + 0x26) == 0x000001BF &&
         p[0x2C] == 0x00 && be32(p + 0x400) == 0x000001BF && p[0x406] == 0x01;
}

// System clock reference of a pack header in 27 MHz ticks.
uint64_t packScr(const uint8_t *p) {
  uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 0x03) << 28) | (uint64_t(p[5]) << 20) |
                  (uint64_t(p[6] & 0xF8) << 12) | (uint64_t(p[6] & 0x03) << 13) | (uint64_t(p[7]) << 5) |
                  (uint64_t(p[8]) >> 3);
  uint64_t ext = (uint64_t(p[8] & 0x03) << 7) | (p[9] >> 1);
  return base * 300 + ext;
}

uint32_t packMuxRate(const uint8_t *p) { return uint32_t(p[10]) << 14 | uint32_t(p[11]) << 6 | p[12] >> 2; }

void checkPacks(const std::vector<uint8_t> &vob, const std::string &what) {
  ASSERT_EQ(vob.size() % kSector, 0u) << what << ": not a whole number of sectors";
  size_t packs = vob.size() / kSector;
  uint64_t prevScr = 0;
  int badRate = 0, backwards = 0, badStart = 0;
  for (size_t i = 0; i < packs; ++i) {
    const uint8_t *p = vob.data() + i * kSector;
    if (be32(p) != 0x000001BA || (p[4] & 0xC4) != 0x44) {
      ++badStart;
      continue;
    }
    if (packMuxRate(p) > 25200) // 10.08 Mbit/s in units of 50 bytes/s
      ++badRate;
    uint64_t scr = packScr(p);
    if (i > 0 && scr <= prevScr)
      ++backwards;
    // Consecutive packs can never be closer than one pack time at 10.08 Mbit/s.
    else if (i > 0 && scr - prevScr < 43885)
      ++badRate;
    prevScr = scr;
  }
  EXPECT_EQ(badStart, 0) << what << ": packs without an MPEG-2 pack header";
  EXPECT_EQ(badRate, 0) << what << ": packs above 10.08 Mbit/s";
  EXPECT_EQ(backwards, 0) << what << ": system clock going backwards";
}

// libdvdnav plays the title from its start through every sector of its last cell, and then
// its playback ends: it stops, or leaves the title (for the next title, the first-play
// program or a new round of the same title).
void checkNavigation(const fs::path &folder, int titleNumber, const pgc_t &pgc) {
  const int cells = pgc.nr_of_cells;
  ASSERT_GT(cells, 0) << "title " << titleNumber << " has no cell";
  const cell_playback_t &last = pgc.cell_playback[cells - 1];
  const int lastCellSectors = int(last.last_sector - last.first_sector + 1);
  dvdnav_t *nav = nullptr;
  ASSERT_EQ(dvdnav_open(&nav, folder.c_str()), DVDNAV_STATUS_OK);
  ASSERT_EQ(dvdnav_title_play(nav, titleNumber), DVDNAV_STATUS_OK) << dvdnav_err_to_string(nav);
  uint8_t buf[kSector];
  int blocks = 0, events = 0;
  int lastCellPlayed = 0; // sectors of the last cell: its blocks and its NAV packs
  bool inLastCell = false, ended = false;
  auto inTitle = [&] {
    int t = 0, part = 0;
    return dvdnav_current_title_info(nav, &t, &part) == DVDNAV_STATUS_OK && t == titleNumber;
  };
  while (!ended && events < 2000000) {
    int event = 0, len = 0;
    if (dvdnav_get_next_block(nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
      ADD_FAILURE() << "libdvdnav: " << dvdnav_err_to_string(nav);
      break;
    }
    ++events;
    switch (event) {
    case DVDNAV_BLOCK_OK:
      ++blocks;
      lastCellPlayed += inLastCell;
      break;
    case DVDNAV_NAV_PACKET:
      lastCellPlayed += inLastCell;
      break;
    case DVDNAV_STOP:
      ended = true;
      break;
    case DVDNAV_STILL_FRAME:
      dvdnav_still_skip(nav);
      break;
    case DVDNAV_WAIT:
      dvdnav_wait_skip(nav);
      break;
    case DVDNAV_CELL_CHANGE: {
      const auto *cell = reinterpret_cast<const dvdnav_cell_change_event_t *>(buf);
      // A cell change after the last cell played: the title is over (even when a looping
      // disc starts the same title again).
      if (lastCellPlayed > 0)
        ended = true;
      else
        inLastCell = inTitle() && cell->cellN == cells;
      break;
    }
    case DVDNAV_VTS_CHANGE:
      if (blocks > 0 && !inTitle())
        ended = true;
      break;
    default:
      break;
    }
  }
  dvdnav_close(nav);
  EXPECT_GT(blocks, 0) << "libdvdnav played no block of title " << titleNumber;
  EXPECT_TRUE(ended) << "the playback of title " << titleNumber << " did not end after " << events
                     << " events";
  EXPECT_EQ(lastCellPlayed, lastCellSectors)
      << "sectors of the last cell of title " << titleNumber << " that libdvdnav played";
}

} // namespace

void checkDisc(const fs::path &discFolder, const std::vector<TitleExpectation> &titles) {
  fs::path vts = discFolder / "VIDEO_TS";
  ASSERT_TRUE(fs::exists(vts / "VIDEO_TS.IFO")) << vts;
  // Our own compliance check, in this process: a built disc shows no error.
  const TDiscCheckReport compliance = CheckDisc(discFolder);
  EXPECT_EQ(compliance.Errors(), 0) << compliance.Text();
  EXPECT_EQ(readFile(vts / "VIDEO_TS.IFO"), readFile(vts / "VIDEO_TS.BUP"));

  DvdPtr dvd = openDvd(discFolder);
  ASSERT_TRUE(dvd) << "libdvdread cannot open " << discFolder;
  IfoPtr vmg(ifoOpen(dvd.get(), 0));
  ASSERT_TRUE(vmg) << "libdvdread cannot read VIDEO_TS.IFO";
  ASSERT_TRUE(vmg->tt_srpt);
  ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, titles.size());

  for (size_t t = 0; t < titles.size(); ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    const TitleExpectation &x = titles[t];
    const title_info_t &ti = vmg->tt_srpt->title[t];
    int vtsN = ti.title_set_nr;
    char ifoName[32];
    std::snprintf(ifoName, sizeof ifoName, "VTS_%02d_0.IFO", vtsN);
    std::string bupName = ifoName;
    bupName.replace(bupName.size() - 3, 3, "BUP");
    EXPECT_EQ(readFile(vts / ifoName), readFile(vts / bupName));

    IfoPtr ifo(ifoOpen(dvd.get(), vtsN));
    ASSERT_TRUE(ifo) << "libdvdread cannot read " << ifoName;
    const video_attr_t &va = ifo->vtsi_mat->vts_video_attr;
    EXPECT_EQ(va.mpeg_version, 1) << "MPEG-2";
    EXPECT_EQ(va.video_format, x.pal ? 1 : 0) << "PAL/NTSC";
    // A disc uses one TV system throughout: every title set has the first one's, and so does
    // the video manager.
    EXPECT_EQ(va.video_format, titles.front().pal ? 1 : 0) << "a title set of another TV system";
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.video_format, va.video_format)
        << "the video manager's TV system";
    EXPECT_EQ(va.display_aspect_ratio, x.wide ? 3 : 0) << "4:3/16:9";
    EXPECT_EQ(va.picture_size, x.width == 352 ? 2 : 0) << "picture size (720 or 352 wide)";
    EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, x.audioStreams);
    for (int a = 0; a < ifo->vtsi_mat->nr_of_vts_audio_streams && a < 8; ++a) {
      // Sound on a DVD is at 48 kHz; AC-3 carries the quantisation/DRC value 3.
      const audio_attr_t &aa = ifo->vtsi_mat->vts_audio_attr[a];
      EXPECT_EQ(aa.sample_frequency, 0) << "48 kHz, audio stream " << a;
      if (aa.audio_format == 0) {
        EXPECT_EQ(aa.quantization, 3) << "AC-3 quantisation/DRC, audio stream " << a;
      }
    }
    for (size_t a = 0; a < x.languages.size() && a < 8; ++a) {
      const audio_attr_t &aa = ifo->vtsi_mat->vts_audio_attr[a];
      std::string code{char(aa.lang_code >> 8), char(aa.lang_code & 0xFF)};
      EXPECT_EQ(code, x.languages[a]) << "language of audio stream " << a;
    }

    // Playback time of the title's program chain.
    ASSERT_TRUE(ifo->vts_pgcit);
    int pgcn = ifo->vts_ptt_srpt->title[ti.vts_ttn - 1].ptt[0].pgcn;
    const pgc_t *pgc = ifo->vts_pgcit->pgci_srp[pgcn - 1].pgc;
    ASSERT_TRUE(pgc);
    EXPECT_NEAR(dvdTimeSeconds(pgc->playback_time), x.seconds, 0.5) << "title length";

    // Chapters: where each part of title starts.
    if (!x.chapterStarts.empty()) {
      ASSERT_EQ(ifo->vts_ptt_srpt->title[ti.vts_ttn - 1].nr_of_ptts, x.chapterStarts.size());
      for (size_t c = 0; c < x.chapterStarts.size(); ++c) {
        int pgn = ifo->vts_ptt_srpt->title[ti.vts_ttn - 1].ptt[c].pgn;
        int firstCell = pgc->program_map[pgn - 1];
        double start = 0;
        for (int cell = 1; cell < firstCell; ++cell)
          start += dvdTimeSeconds(pgc->cell_playback[cell - 1].playback_time);
        EXPECT_NEAR(start, x.chapterStarts[c], 0.5) << "chapter " << c + 1;
      }
    }

    // NAV packs against the VOBU address map and the cells.
    std::vector<uint8_t> vob = titleVobBytes(vts, vtsN);
    ASSERT_FALSE(vob.empty());
    checkPacks(vob, ifoName);
    const vobu_admap_t *admap = ifo->vts_vobu_admap;
    ASSERT_TRUE(admap);
    size_t entries = (admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    size_t navPacks = 0;
    for (size_t s = 0; s < vob.size() / kSector; ++s)
      navPacks += isNavPack(vob, uint32_t(s));
    EXPECT_EQ(entries, navPacks) << "VOBU address map against NAV packs in the VOBs";
    int notNav = 0, wrongLbn = 0;
    for (size_t e = 0; e < entries; ++e) {
      uint32_t s = admap->vobu_start_sectors[e];
      if (!isNavPack(vob, s)) {
        ++notNav;
        continue;
      }
      // DSI_GI.nv_pck_lbn and PCI_GI.nv_pck_lbn name the pack's own sector.
      if (be32(vob.data() + size_t(s) * kSector + 0x40B) != s ||
          be32(vob.data() + size_t(s) * kSector + 0x2D) != s)
        ++wrongLbn;
    }
    EXPECT_EQ(notNav, 0) << "VOBU address map entries that are not NAV packs";
    EXPECT_EQ(wrongLbn, 0) << "NAV packs that do not name their own sector";
    for (int c = 0; c < pgc->nr_of_cells; ++c) {
      const cell_playback_t &cp = pgc->cell_playback[c];
      EXPECT_TRUE(isNavPack(vob, cp.first_sector)) << "cell " << c + 1 << " first sector";
      EXPECT_TRUE(isNavPack(vob, cp.last_vobu_start_sector)) << "cell " << c + 1 << " last VOBU";
      EXPECT_LT(cp.last_sector, vob.size() / kSector);
    }
    checkNavigation(discFolder, int(t + 1), *pgc);

    // The time map: every entry is a VOBU start of the address map and the entries never
    // decrease, so that a time search never lands at the title's start by mistake.
    const std::vector<uint32_t> vobuStarts(admap->vobu_start_sectors, admap->vobu_start_sectors + entries);
    if (ifo->vts_tmapt && ifo->vts_tmapt->nr_of_tmaps > 0) {
      const vts_tmap_t &map = ifo->vts_tmapt->tmap[0];
      uint32_t previous = 0;
      for (int e = 0; e < map.nr_of_entries; ++e) {
        const uint32_t sector = map.map_ent[e] & 0x7FFFFFFFu;
        EXPECT_TRUE(std::binary_search(vobuStarts.begin(), vobuStarts.end(), sector))
            << "time map entry " << e << " (sector " << sector << ") is not a VOBU start";
        EXPECT_GE(sector, previous) << "time map entry " << e;
        previous = sector;
      }
      if (map.nr_of_entries > 0) {
        EXPECT_GT(map.map_ent[map.nr_of_entries - 1] & 0x7FFFFFFFu, 0u)
            << "the last time map entry points at the title's start";
      }
    }

    // ffprobe's view of the first VOB of the title.
    char vobName[32];
    std::snprintf(vobName, sizeof vobName, "VTS_%02d_1.VOB", vtsN);
    std::string v = ffprobe(vts / vobName, "stream=codec_name,width,height", "v:0");
    EXPECT_NE(v.find("codec_name=mpeg2video"), std::string::npos) << v;
    EXPECT_NE(v.find(x.pal ? "height=576" : "height=480"), std::string::npos) << v;
    EXPECT_NE(v.find("width=" + std::to_string(x.width)), std::string::npos) << v;
    std::string a = ffprobe(vts / vobName, "stream=codec_name,channels", "a:0");
    EXPECT_NE(a.find("codec_name=ac3"), std::string::npos) << a;
    EXPECT_NE(a.find("channels=" + std::to_string(x.firstAudioChannels)), std::string::npos) << a;
    RunResult dec = run("ffmpeg -nostdin -v error -i '" + (vts / vobName).string() + "' -f null -");
    EXPECT_EQ(dec.exitCode, 0);
    // ffmpeg's own null output complains when its interpolated times of pictures without a
    // time stamp collide under repeated fields; that is not a decoding error.
    std::string errors;
    std::istringstream lines(dec.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("non monotonically increasing dts to muxer") == std::string::npos)
        errors += line + "\n";
    EXPECT_EQ(errors, "") << "decoder errors in " << vobName;
  }
}

} // namespace disc
