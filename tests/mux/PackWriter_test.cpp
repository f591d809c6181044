/*
 * Tests for the DVD multiplexer. Each test builds a TDVDMux that writes 2048-byte packs into a
 * TMemoryStream while filling a TVobuCollection, feeds it video, sub-picture or audio packets, and
 * then checks both the collection and the raw pack bytes. Calls run in order: SetParameters,
 * WriteHeader, then each WritePacket, then WriteTrailer. Navigation packs are decoded with
 * libdvdread's navRead_PCI and navRead_DSI.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "mux/Multiplexer.h"
#include "mux/VobPacks.h"

namespace fs = std::filesystem;

namespace {

class MuxPackTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random value keep concurrent runs from sharing a directory, and
    // TearDown removes it afterwards.
    m_dir = fs::temp_directory_path() / ("vidorra_muxpack_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string outName() const { return (m_dir / "VIDEO_TS.VOB").string(); }
  fs::path m_dir;
};

// Builds a packet whose Data points into the caller's vector without copying, so the vector must
// outlive the WritePacket call. CellNumber is always 1.
TMuxPacket packet(const std::vector<uint8_t> &data, int index, uint8_t kind, int64_t dts, int64_t pts,
                  uint8_t type = pt_none, uint16_t vob = 1) {
  TMuxPacket p;
  p.Data = data.data();
  p.Size = data.size();
  p.StreamIndex = index;
  p.Dts = dts;
  p.Pts = pts;
  TMuxSideData side;
  side.Kind = kind;
  side.PictureType = type;
  side.VobNumber = vob;
  side.CellNumber = 1;
  p.Side = side;
  return p;
}

// Two NTSC menu pages, each a single picture in its own VOB with a highlighted sub-picture.
TEST_F(MuxPackTest, MenuStillsCarryHighlightsAndStillDurations) {
  // Stream indices here must match the StreamIndex passed to packet(): 0 is video and 1 is
  // sub-picture.
  std::vector<TMuxStreamInfo> streams(2);
  streams[0].Codec = mc_mpeg2video;
  streams[1].Codec = mc_subpicture;
  TMemoryStream out;
  TVobuCollection coll;
  TDVDMux mux(out, outName(), streams);
  // The collection is passed by pointer and filled during the writes; it is read only after
  // WriteTrailer.
  mux.SetParameters({"ntsc", &coll});
  mux.WriteHeader();

  auto hl = std::make_shared<THighlightInfo>();
  hl->ColourTable = {0x11, 0x22, 0x33, 0x44};
  for (int b = 0; b < 3; ++b) {
    TButtonHighlight btn;
    btn.XStart = uint16_t(100 + b);
    btn.XEnd = 600;
    btn.YStart = uint16_t(100 + 60 * b);
    btn.YEnd = uint16_t(140 + 60 * b);
    btn.Up = uint8_t(b == 0 ? 3 : b);
    btn.Down = uint8_t(b == 2 ? 1 : b + 2);
    btn.Left = btn.Right = uint8_t(b + 1);
    btn.AutoAction = b == 1;
    btn.Command = {0x30, 0x06, 0x00, 0x01, 0x00, uint8_t(b + 1), 0x00, 0x00};
    hl->Buttons.push_back(btn);
  }
  std::vector<uint8_t> picture(20000, 0x5A), spu(2500, 0x3C);
  for (uint16_t page = 1; page <= 2; ++page) {
    // Pages start one second (90000 ticks at 90 kHz) apart, and each picture's PTS is one NTSC
    // frame (3003 ticks) after its DTS.
    int64_t dts = (page - 1) * 90000;
    // The last argument becomes VobNumber, so each page lands in its own VOB.
    mux.WritePacket(packet(picture, 0, pk_video, dts, dts + 3003, pt_I, page));
    TMuxPacket sp = packet(spu, 1, pk_subpicture, dts + 3003, dts + 3003, pt_none, page);
    sp.Side->Highlight = hl;
    mux.WritePacket(sp);
  }
  mux.WriteTrailer();

  ASSERT_EQ(coll.Vobus.size(), 2u);
  ASSERT_EQ(coll.Cells.size(), 2u);
  // Page 2's packets carry VobNumber 2, so its cell is the second one.
  EXPECT_EQ(coll.Cells[1].VobNumber, 2);
  EXPECT_EQ(coll.Cells[1].CellNumber, 1);
  EXPECT_EQ(coll.Cells[1].FirstSector, coll.Vobus[1].StartSector);
  // A still lasts the largest whole number of frames not above 0.5 s: 14 NTSC frames.
  EXPECT_EQ(coll.Vobus[0].EndTime - coll.Vobus[0].StartTime, 14 * 3003);
  ASSERT_EQ(coll.SubpictureCount(), 1);

  // For this data: (22500*147+147)/2021 = 3307647/2021 = 1636. That lies between the 1501 floor
  // and the 6-frame cap of 18018, so delay is 1636 and the VOBU start is 1636+3003 = 4639.
  int64_t delay = std::max<int64_t>(std::min<int64_t>(6 * 3003, ((20000 + 2500) * 147 + 147) / 2021), 1501);
  const auto &data = out.Data();
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    // Each VOBU's first sector is its navigation pack. The PCI and DSI payloads are read at byte
    // offsets 45 and 1031 within it.
    const uint8_t *nav = &data[size_t(coll.Vobus[page].StartSector) * 2048];
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, const_cast<uint8_t *>(nav) + 45);
    navRead_DSI(&dsi, const_cast<uint8_t *>(nav) + 1031);
    uint32_t start = uint32_t(delay + 3003);
    EXPECT_EQ(pci.pci_gi.vobu_s_ptm, start);
    // The end is 14 frames after the start, matching the still duration checked on the collection.
    EXPECT_EQ(pci.pci_gi.vobu_e_ptm, start + 14 * 3003);
    EXPECT_EQ(pci.pci_gi.vobu_se_e_ptm, start + 3003); // from the duration before the change
    EXPECT_EQ(pci.pci_gi.e_eltm.frame_u, 0xC0);        // 30 fps time code, frame 0
    // The DSI VOB id follows the VobNumber given to the packets (page+1).
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, page + 1);
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    EXPECT_EQ(pci.hli.hl_gi.hli_s_ptm, start);
    EXPECT_EQ(pci.hli.hl_gi.btn_se_e_ptm, 0xFFFFFFFFu);
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, 3);
    EXPECT_EQ(pci.hli.hl_gi.fosl_btnn, 0);
    EXPECT_EQ(pci.hli.btn_colit.btn_coli[0][0], 0x11223344u);
    // Button 2 was built with YStart 100+60*2 = 220.
    EXPECT_EQ(pci.hli.btnit[2].y_start, 220u);
    EXPECT_EQ(pci.hli.btnit[1].auto_action_mode, 1u);
    EXPECT_EQ(pci.hli.btnit[0].auto_action_mode, 0u);
    // Command byte 5 was set to b+1, which is 3 for button 2.
    EXPECT_EQ(pci.hli.btnit[2].cmd.bytes[5], 3);
    // The sub-picture stream was first packed in this VOBU's own time: no earlier VOBU.
    EXPECT_EQ(dsi.synci.sp_synca[0],
              page == 0 ? 0x7FFFFFFFu
                        : 0x80000000u | (coll.Vobus[1].StartSector - coll.Vobus[0].StartSector));
    // Each VOB restarts with P-STD fields on its first video and sub-picture packs.
    const uint8_t *video = nav + 2048;
    // The sector after the nav pack is the first video pack. Byte 17 is its stream id, and byte 22
    // is the PES header data length, 13 here.
    ASSERT_EQ(video[17], 0xE0);
    EXPECT_EQ(video[22], 13);
    // The first time stamp starts at byte 23 and equals the VOBU start, 4639.
    EXPECT_EQ(vob::GetTimeStamp(video + 23), delay + 3003);
  }
  // Sub-picture packs: PTS on the first pack of the unit only, one sub-stream byte 0x20 each.
  int spPacks = 0;
  for (size_t s = 0; s < data.size() / 2048; ++s) {
    const uint8_t *p = &data[s * 2048];
    if (p[17] != 0xBD)
      continue;
    // Skips the 14-byte pack header, the 9 fixed PES bytes and the variable header length. What
    // remains is the sub-stream byte.
    size_t hdr = 14 + 9 + p[22];
    EXPECT_EQ(p[hdr], 0x20);
    ++spPacks;
  }
  // Each page's 2500-byte sub-picture unit needs two packs, so two pages give 4.
  EXPECT_EQ(spPacks, 4);
}

TEST_F(MuxPackTest, DtsFramesArePairedOrAlone) {
  std::vector<TMuxStreamInfo> streams(2);
  streams[0].Codec = mc_mpeg2video;
  streams[1].Codec = mc_dts;
  streams[1].Channels = 6;
  TMemoryStream out;
  TVobuCollection coll;
  TDVDMux mux(out, outName(), streams);
  mux.SetParameters({"pal", &coll});
  mux.WriteHeader();
  // In PAL a frame is 3600 ticks. Two 1006-byte frames or one 2013-byte frame exactly match the
  // pack payload space.
  std::vector<uint8_t> pic(3000, 0x01), small(1006, 0x7F), large(2013, 0x7E);
  for (int i = 0; i < 12; ++i)
    mux.WritePacket(packet(pic, 0, pk_video, i * 3600, i * 3600 + 3600, i == 0 ? pt_I : pt_P));
  for (int i = 0; i < 4; ++i) {
    TMuxPacket a = packet(small, 1, pk_audio, 3600 + i * 960, 3600 + i * 960);
    a.Duration = 960;
    mux.WritePacket(a);
  }
  for (int i = 4; i < 6; ++i) {
    TMuxPacket a = packet(large, 1, pk_audio, 3600 + i * 960, 3600 + i * 960);
    a.Duration = 960;
    mux.WritePacket(a);
  }
  mux.WriteTrailer();
  // The first attribute byte is 6*32 = 192 for this six-channel track.
  EXPECT_EQ(coll.AudioAttributes(0)[0], 6 * 32);
  EXPECT_EQ(coll.AudioAttributes(0)[1], 5);

  std::vector<std::pair<int, uint8_t>> seen; // (frames, fill byte)
  const auto &data = out.Data();
  bool first = true;
  for (size_t s = 0; s < data.size() / 2048; ++s) {
    const uint8_t *p = &data[s * 2048];
    if (p[17] != 0xBD)
      continue;
    // 2028 = 2048 minus the 14-byte pack header and the 6 PES start bytes, so the PES ends exactly
    // at the pack end with no padding packet.
    EXPECT_EQ(p[18] << 8 | p[19], 2028); // completed inside the PES payload
    EXPECT_EQ(p[22], 8);
    if (first) {
      EXPECT_EQ(p[21], 0x81); // PTS and extension
      EXPECT_EQ(p[28], 0x1E);
    } else {
      EXPECT_EQ(p[21], 0x80);
      EXPECT_EQ(p[28], 0xFF); // three stuffing bytes instead of the P-STD field
      EXPECT_EQ(p[30], 0xFF);
    }
    first = false;
    // Byte 31 is the sub-stream byte, and byte 32 is the frame count recorded below. The payload
    // space after byte 34 is 2048-35 = 2013 bytes.
    EXPECT_EQ(p[31], 0x88);
    EXPECT_EQ(p[33], 0x00);
    EXPECT_EQ(p[34], 0x01);
    // The pack's last byte tells whether the payload ended in a zero fill byte or in frame data.
    seen.emplace_back(p[32], p[2047]);
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(2, uint8_t(0x00))); // 2 x 1006 = 2012: one zero byte
  EXPECT_EQ(seen[1], std::make_pair(2, uint8_t(0x00)));
  EXPECT_EQ(seen[2], std::make_pair(1, uint8_t(0x7E))); // 2013 bytes fill the pack
  EXPECT_EQ(seen[3], std::make_pair(1, uint8_t(0x7E)));
}

} // namespace

namespace {

// The second audio track starts earlier than the first: its record still goes to slot 1, and
// each track's packs carry its own sub-stream number.
TEST_F(MuxPackTest, StreamRecordsFollowStreamNumbersNotArrival) {
  // Audio Ids 0 and 1 decide the record slots and sub-stream numbers, whatever order packets
  // arrive in.
  std::vector<TMuxStreamInfo> streams(3);
  streams[0].Codec = mc_mpeg2video;
  streams[1].Codec = mc_ac3;
  streams[1].Id = 0;
  streams[1].Channels = 2;
  streams[1].Language = "eng";
  streams[2].Codec = mc_ac3;
  streams[2].Id = 1;
  streams[2].Channels = 6;
  streams[2].Language = "fr";
  TMemoryStream out;
  TVobuCollection coll;
  TDVDMux mux(out, outName(), streams);
  mux.SetParameters({"pal", &coll});
  mux.WriteHeader();
  std::vector<uint8_t> pic(2000, 0x01), frame(768, 0x0B);
  for (int i = 0; i < 24; ++i)
    mux.WritePacket(packet(pic, 0, pk_video, i * 3600, i * 3600 + 3600, i % 12 == 0 ? pt_I : pt_P));
  // Stream 2 (s=1) is written first, and stream 1's times are shifted 20000 ticks later, so the
  // second track both arrives and starts first.
  for (int s = 1; s >= 0; --s)
    for (int i = 0; i < 30; ++i) {
      TMuxPacket a = packet(frame, 1 + s, pk_audio, 3600 + i * 2880 + (s ? 0 : 20000),
                            3600 + i * 2880 + (s ? 0 : 20000));
      a.Duration = 2880;
      a.Side->StreamNumber = uint8_t(s);
      mux.WritePacket(a);
    }
  mux.WriteTrailer();
  ASSERT_EQ(coll.AudioCount(), 2);
  // The records differ only in language and in byte 1, which follows the channel count: 2 channels
  // give 0xC1 and 6 give 0xC5.
  EXPECT_EQ(coll.AudioAttributes(0), (std::array<uint8_t, 8>{0x04, 0xC1, 'e', 'n', 0, 0, 0, 0}));
  EXPECT_EQ(coll.AudioAttributes(1), (std::array<uint8_t, 8>{0x04, 0xC5, 'f', 'r', 0, 0, 0, 0}));
  std::set<uint8_t> subStreams;
  for (size_t s = 0; s < out.Data().size() / 2048; ++s) {
    const uint8_t *p = &out.Data()[s * 2048];
    if (p[17] == 0xBD)
      subStreams.insert(p[14 + 9 + p[22]]);
  }
  // Each track's packs carry 0x80 plus its StreamNumber.
  EXPECT_EQ(subStreams, (std::set<uint8_t>{0x80, 0x81}));
}

} // namespace
