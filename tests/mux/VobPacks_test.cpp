/*
 * Checks the MPEG-2 program stream and DVD navigation writers against layouts built independently
 * here. A small MSB-first bit packer assembles the expected SCR and PES timestamp fields bit by
 * bit, so the writer's bytes are compared with a layout taken from the field order rather than
 * from the writer itself. Pack and system headers, the PES header variants, the padding at the end
 * of a 2048-byte pack and the BCD playback time are checked byte for byte. The navigation pack is
 * serialized and read back with libdvdread's navRead_PCI and navRead_DSI, so its field offsets are
 * judged by an outside reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "mux/VobPacks.h"

namespace {

// Independent MSB-first bit packer used to build the expected layouts.
class Bits {
public:
  // Appends the low n bits of v, most significant first. Bits above n are ignored because each
  // step shifts v right by i and keeps only bit 0. A new zero byte is opened whenever the bit
  // position is 0, so a partial last byte is zero-padded on the right. Example: put(1, 2) on an
  // empty packer yields the single byte 0x40 and leaves m_bit at 2.
  void put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (m_bit == 0)
        m_bytes.push_back(0);
      if ((v >> i) & 1)
        m_bytes.back() |= uint8_t(0x80 >> m_bit);
      // Wraps 0..7; a wrap to 0 makes the next bit open a new byte.
      m_bit = (m_bit + 1) & 7;
    }
  }
  const std::vector<uint8_t> &bytes() const { return m_bytes; }

private:
  std::vector<uint8_t> m_bytes;
  // Index within the last byte where the next bit lands; 0 means the next put starts a fresh byte.
  int m_bit = 0;
};

// Builds the 6-byte SCR field of a pack header: prefix 01, the 33-bit base split 3/15/15 with a
// marker 1 after each part, then the 9-bit extension and a final marker, 48 bits in all. put
// truncates each shifted part to its width, so base >> 15 contributes only bits 15..29.
std::vector<uint8_t> expectedScr(uint64_t base, uint32_t ext) {
  Bits b;
  b.put(1, 2);
  b.put(base >> 30, 3);
  b.put(1, 1);
  b.put(base >> 15, 15);
  b.put(1, 1);
  b.put(base, 15);
  b.put(1, 1);
  b.put(ext, 9);
  b.put(1, 1);
  return b.bytes();
}

// Builds a 5-byte PES timestamp: a 4-bit prefix (2 for a lone PTS, 3 for a PTS followed by a DTS,
// 1 for that DTS), then the 33-bit value split 3/15/15 with markers, 40 bits in all.
std::vector<uint8_t> expectedTs(uint64_t prefix, uint64_t ts) {
  Bits b;
  b.put(prefix, 4);
  b.put(ts >> 30, 3);
  b.put(1, 1);
  b.put(ts >> 15, 15);
  b.put(1, 1);
  b.put(ts, 15);
  b.put(1, 1);
  return b.bytes();
}

// scr is a double in 300ths of the base unit: the expected base counts whole 300-steps and ext
// holds the rest. The cases pin down fractional input: a remainder of 299.4 keeps ext 299, while
// 299.6 carries into the base as 1001 with ext 0.
TEST(PackHeader, ScrLayoutAndRounding) {
  struct Case {
    double scr;
    uint64_t base;
    uint32_t ext;
  } cases[] = {
      {0.0, 0, 0},
      {300.0, 1, 0},
      {300.0 * 0x123456789ull + 171, 0x123456789ull, 171},
      {300.0 * 1000 + 299.4, 1000, 299}, // extension 299 stays
      {300.0 * 1000 + 299.6, 1001, 0},   // rounds into the base
      {43885.714285714, 146, 85},        // one pack time
  };
  for (const auto &c : cases) {
    // 14 bytes: the 4-byte start code, the 6-byte SCR, then the mux rate and markers, and a last
    // byte holding the stuffing length.
    uint8_t pack[14];
    TMPEG2_program_pack::WritePackHeader(pack, c.scr);
    SCOPED_TRACE(c.scr);
    EXPECT_EQ(0, std::memcmp(pack, "\x00\x00\x01\xBA", 4));
    auto scr = expectedScr(c.base, c.ext);
    EXPECT_EQ(std::vector<uint8_t>(pack + 4, pack + 10), scr);
    // mux rate 25200 and markers, then reserved bits with stuffing length 0
    EXPECT_EQ(pack[10], 0x01);
    EXPECT_EQ(pack[11], 0x89);
    EXPECT_EQ(pack[12], 0xC3);
    EXPECT_EQ(pack[13], 0xF8);
  }
}

// The whole 24-byte header is compared against a fixed table, with 3 passed as the audio bound.
TEST(PackHeader, SystemHeaderCarriesAudioBound) {
  uint8_t h[24];
  TMPEG2_program_pack::WriteSystemHeader(h, 3);
  const uint8_t expected[24] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x0C, 0xE1, 0x7F,
                                0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  EXPECT_EQ(0, std::memcmp(h, expected, 24));
}

// For values that fit in 33 bits, PutTimeStamp returns false and GetTimeStamp reverses the layout
// exactly. 0x1FFFFFFFF is the largest such value; 2^33 + 5 makes PutTimeStamp return true and
// reads back as 5.
TEST(PesHeader, TimeStampLayouts) {
  const int64_t values[] = {0, 1, 90000, 0x1FFFFFFFF, 0x123456789};
  for (int64_t v : values) {
    uint8_t b[5];
    EXPECT_FALSE(vob::PutTimeStamp(b, 2, v));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), expectedTs(2, uint64_t(v)));
    EXPECT_EQ(vob::GetTimeStamp(b), v);
  }
  uint8_t b[5];
  EXPECT_TRUE(vob::PutTimeStamp(b, 3, (int64_t(1) << 33) + 5)); // low 33 bits written
  EXPECT_EQ(vob::GetTimeStamp(b), 5);
}

// The header length is 9 fixed bytes plus headerLen optional ones: 5 for a PTS, 10 for a PTS and a
// DTS, 3 for the P-STD field and 3 stuffing bytes for DTS audio. For example, the first video pack
// gets 10 + 3 = 13.
TEST(PesHeader, VariantsAndLengths) {
  struct Case {
    const char *name;
    int ts; // 0 none, 2 PTS, 3 PTS+DTS
    bool pstd;
    bool stuffing;
    uint8_t flags, headerLen;
  } cases[] = {
      {"first video pack", 3, true, false, 0xC1, 13}, {"VOBU start", 3, false, false, 0xC0, 10},
      {"I-picture", 2, false, false, 0x80, 5},        {"plain", 0, false, false, 0x00, 0},
      {"audio first pack", 2, true, false, 0x81, 8},  {"DTS audio", 2, false, true, 0x80, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMPEG2_video_pack pes;
    pes.Reset(0xE0);
    if (c.ts == 2)
      pes.SetPts(1234567);
    if (c.ts == 3)
      pes.SetPtsDts(1234567, 1230967);
    if (c.pstd)
      pes.SetPstd(vob::kPstdVideo);
    if (c.stuffing)
      pes.SetDtsStuffing();
    uint8_t buf[40];
    // Only the header is written here and its size returned; the 2028 passed in shows up as the
    // length 0x07EC in bytes 4 and 5, whatever the header size. 40 bytes hold the largest 22-byte
    // header.
    size_t n = pes.Serialize(buf, 2028);
    EXPECT_EQ(n, 9u + c.headerLen);
    EXPECT_EQ(n, pes.HeaderSize());
    EXPECT_EQ(0, std::memcmp(buf, "\x00\x00\x01\xE0\x07\xEC\x81", 7));
    EXPECT_EQ(buf[7], c.flags);
    EXPECT_EQ(buf[8], c.headerLen);
    // Optional fields follow in a fixed order (timestamps, then P-STD, then stuffing), so this
    // offset advances past each one present.
    size_t at = 9;
    if (c.ts == 2) {
      EXPECT_EQ(std::vector<uint8_t>(buf + 9, buf + 14), expectedTs(2, 1234567));
      at += 5;
    }
    if (c.ts == 3) {
      EXPECT_EQ(std::vector<uint8_t>(buf + 9, buf + 14), expectedTs(3, 1234567));
      EXPECT_EQ(std::vector<uint8_t>(buf + 14, buf + 19), expectedTs(1, 1230967));
      at += 10;
    }
    if (c.pstd) {
      EXPECT_EQ(buf[at], 0x1E);
      EXPECT_EQ(buf[at + 1], 0x60);
      EXPECT_EQ(buf[at + 2], 0xE8);
      at += 3;
    }
    if (c.stuffing) {
      EXPECT_EQ(0, std::memcmp(buf + at, "\xFF\xFF\xFF", 3));
    }
  }
}

// ClosePack fills a 2048-byte pack after `used` bytes. Up to 13 leftover bytes become 0xFF
// stuffing; 14 or more become a padding packet (start code 00 00 01 BE, length left - 6, 0xFF
// body). Either way the PES length becomes 2028 - left, and a full pack is not touched. A used
// count of 23 leaves only the 14-byte pack header and the 9 fixed PES header bytes.
TEST(Padding, StuffingBytesOrPaddingPacket) {
  struct Case {
    size_t left;
    bool paddingPacket;
  } cases[] = {{0, false}, {1, false}, {13, false}, {14, true}, {100, true}, {2048 - 23, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.left);
    std::vector<uint8_t> pack(2048, 0x55);
    size_t used = 2048 - c.left;
    ClosePack(pack.data(), used);
    // The PES length follows the 14-byte pack header and the 4-byte PES start code.
    uint16_t pesLen = uint16_t(pack[18] << 8 | pack[19]);
    if (c.left == 0) {
      EXPECT_EQ(pesLen, 0x5555); // untouched: a full pack keeps its length
      continue;
    }
    EXPECT_EQ(pesLen, 2028 - c.left);
    if (c.paddingPacket) {
      EXPECT_EQ(0, std::memcmp(&pack[used], "\x00\x00\x01\xBE", 4));
      EXPECT_EQ(size_t(pack[used + 4] << 8 | pack[used + 5]), c.left - 6);
      for (size_t i = used + 6; i < 2048; ++i)
        ASSERT_EQ(pack[i], 0xFF);
    } else {
      for (size_t i = used; i < 2048; ++i)
        ASSERT_EQ(pack[i], 0xFF);
    }
    // The last byte of the data already written must stay untouched.
    EXPECT_EQ(pack[used - 1], 0x55);
  }
}

// Frame count and rate become BCD hours, minutes, seconds and frames, one byte each, with the rate
// flagged in the top bits of the frame byte (0x40 at 25, 0xC0 at 30). Example: 25 * 3723 + 13
// frames is 1 h 2 min 3 s and 13 frames, giving 0x01020353, where 0x53 is 0x40 | 0x13.
TEST(NavPack, PlaybackTimeBcd) {
  EXPECT_EQ(TMPEG2_Nav_Pack::PlaybackTime(0, 25), 0x00000040u);
  EXPECT_EQ(TMPEG2_Nav_Pack::PlaybackTime(24, 25), 0x00000064u);
  EXPECT_EQ(TMPEG2_Nav_Pack::PlaybackTime(25 * 3723 + 13, 25), 0x01020353u);
  EXPECT_EQ(TMPEG2_Nav_Pack::PlaybackTime(30 * 59 + 29, 30), 0x000059E9u);
}

TEST(NavPack, FieldsReadBackByLibdvdread) {
  TMPEG2_Nav_Pack nav;
  nav.Scr = 300.0 * 123456;
  nav.AudioCount = 2;
  nav.LBN = 4321;
  nav.UopCtl = 0x00000002;
  nav.VobuSPtm = 3600 + 2182;
  nav.VobuEPtm = 3600 + 2182 + 43200;
  nav.VobuSeEPtm = 0;
  nav.ElapsedTime = TMPEG2_Nav_Pack::PlaybackTime(36, 25);
  nav.VobuEa = 211;
  nav.RefEa = {15, 40, 66};
  nav.VobIdn = 1;
  nav.CellIdn = 3;
  nav.VobVSSPtm = 5782;
  nav.VobVEEPtm = 99999;
  nav.NextVobu = 0x800000D4;
  nav.PrevVobu = 0x3FFFFFFF;
  for (int i = 0; i < 19; ++i) {
    nav.Forward[size_t(i)] = 0x80000000u | uint32_t(100 + i); // smallest distance first
    nav.Backward[size_t(i)] = 0x3FFFFFFF;
  }
  nav.AudioSync = {3, 0, 0, 0, 0, 0, 0, 0};
  nav.SubpictureSync[0] = 0x7FFFFFFF;
  auto hl = std::make_shared<THighlightInfo>();
  hl->ColourTable[0] = 0xAB;
  TButtonHighlight b;
  b.ColourNumber = 1;
  b.XStart = 100;
  b.XEnd = 300;
  b.YStart = 50;
  b.YEnd = 90;
  b.AutoAction = true;
  b.Up = 1;
  b.Down = 2;
  b.Left = 1;
  b.Right = 2;
  b.Command = {0x30, 0x02, 0, 0, 0, 1, 0, 0};
  hl->Buttons = {b, b};
  nav.Highlight = hl;
  nav.HighlightStartPtm = 5782;

  std::vector<uint8_t> pack(2048);
  nav.Serialize(pack.data());
  // The PCI packet starts at 38 with length 0x03D4 (980) and substream 0, so it ends at 38 + 6 +
  // 980 = 1024. There the DSI packet starts, with length 0x03FA (1018), and fills the pack to
  // 2048.
  EXPECT_EQ(0, std::memcmp(&pack[38], "\x00\x00\x01\xBF\x03\xD4\x00", 7));
  EXPECT_EQ(0, std::memcmp(&pack[1024], "\x00\x00\x01\xBF\x03\xFA\x01", 7));
  EXPECT_EQ(pack[14 + 9], 8); // audio bound 2

  pci_t pci;
  dsi_t dsi;
  // Each reader gets the data after the 7 bytes of start code, length and substream byte.
  navRead_PCI(&pci, &pack[45]);
  navRead_DSI(&dsi, &pack[1031]);
  EXPECT_EQ(pci.pci_gi.nv_pck_lbn, 4321u);
  // VobuSPtm was set as 3600 + 2182 = 5782.
  EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 5782u);
  EXPECT_EQ(pci.pci_gi.vobu_e_ptm, 5782u + 43200);
  // PlaybackTime(36, 25) is 1 s and 11 frames, read back as second 1 and frame byte 0x40 | 0x11.
  EXPECT_EQ(pci.pci_gi.e_eltm.second, 1);
  EXPECT_EQ(pci.pci_gi.e_eltm.frame_u, 0x40 | 0x11);
  EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
  EXPECT_EQ(pci.hli.hl_gi.hli_s_ptm, 5782u);
  // Only a highlight start is given; the end reads back as 0xFFFFFFFF.
  EXPECT_EQ(pci.hli.hl_gi.hli_e_ptm, 0xFFFFFFFFu);
  EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 1u);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, 2);
  EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, 2);
  // Both buttons are copies of b; checking slot 1 proves the second one was written too.
  EXPECT_EQ(pci.hli.btnit[1].btn_coln, 1u);
  EXPECT_EQ(pci.hli.btnit[1].x_start, 100u);
  EXPECT_EQ(pci.hli.btnit[1].x_end, 300u);
  EXPECT_EQ(pci.hli.btnit[1].auto_action_mode, 1u);
  EXPECT_EQ(pci.hli.btnit[1].y_start, 50u);
  EXPECT_EQ(pci.hli.btnit[1].y_end, 90u);
  EXPECT_EQ(pci.hli.btnit[1].up, 1);
  EXPECT_EQ(pci.hli.btnit[1].down, 2);
  EXPECT_EQ(pci.hli.btnit[1].right, 2);
  EXPECT_EQ(pci.hli.btnit[1].cmd.bytes[0], 0x30);
  EXPECT_EQ(pci.hli.btnit[1].cmd.bytes[5], 1);

  // An Scr of 300 * 123456 reads back as 123456.
  EXPECT_EQ(dsi.dsi_gi.nv_pck_scr, 123456u);
  EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, 4321u);
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, 211u);
  EXPECT_EQ(dsi.dsi_gi.vobu_1stref_ea, 15u);
  EXPECT_EQ(dsi.dsi_gi.vobu_3rdref_ea, 66u);
  EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
  EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 3);
  EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x800000D4u);
  // next_video repeats NextVobu; prev_video is PrevVobu with the top bit set, 0x3FFFFFFF becoming
  // 0xBFFFFFFF.
  EXPECT_EQ(dsi.vobu_sri.next_video, 0x800000D4u);
  EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x3FFFFFFFu);
  EXPECT_EQ(dsi.vobu_sri.prev_video, 0xBFFFFFFFu);
  // Forward search is stored 120 s first: the 0.5 s entry is the last.
  EXPECT_EQ(dsi.vobu_sri.fwda[18], 0x80000000u | 100);
  // Forward[i] holds 100 + i, smallest distance first, so the reversed storage puts Forward[18],
  // 118, in fwda[0].
  EXPECT_EQ(dsi.vobu_sri.fwda[0], 0x80000000u | 118);
  EXPECT_EQ(dsi.vobu_sri.bwda[0], 0x3FFFFFFFu);
  EXPECT_EQ(dsi.synci.a_synca[0], 3);
  EXPECT_EQ(dsi.synci.sp_synca[0], 0x7FFFFFFFu);
  // Only the first subpicture sync entry was set.
  EXPECT_EQ(dsi.synci.sp_synca[1], 0u);
  // Offsets as the layout fixes them (raw bytes, independent of the reader).
  EXPECT_EQ(pack[1031 + 48 - 1 + 4], uint8_t(99999 & 0xFF));
}

// A 16:9 menu page: the wide display's buttons in the first group, the letterbox display's in
// the second, each group in its half of the 36 slots; a page with more buttons than a group
// holds keeps the first 18 in both.
TEST(NavPack, ButtonGroupsOfAWideMenu) {
  // Letterbox Y positions are the wide ones scaled by 3/4 plus 72. For example, i = 17 has a wide
  // y_start of 440 and a letterbox y_start of 72 + 330 = 402. With 20 buttons and two groups,
  // btn_ns is 18, buttons 18 and 19 are dropped, and the letterbox group starts at slot 18.
  auto hl = std::make_shared<THighlightInfo>();
  hl->DisplayType = bd_wide;
  TButtonGroup letterbox;
  letterbox.DisplayType = bd_letterbox;
  for (int i = 0; i < 20; ++i) {
    TButtonHighlight b;
    b.ColourNumber = 1;
    b.XStart = 100;
    b.XEnd = 140;
    b.YStart = uint16_t(100 + 20 * i);
    b.YEnd = uint16_t(b.YStart + 16);
    b.Down = uint8_t(i + 2);
    b.Command = {0x30, 0x06, 0, uint8_t(i + 3), 0, 0xC0, 0, 0};
    hl->Buttons.push_back(b);
    b.YStart = uint16_t(72 + b.YStart * 3 / 4);
    b.YEnd = uint16_t(72 + b.YEnd * 3 / 4);
    letterbox.Buttons.push_back(b);
  }
  hl->OtherGroups = {letterbox};
  TMPEG2_Nav_Pack nav;
  nav.Highlight = hl;
  std::vector<uint8_t> pack(2048);
  nav.Serialize(pack.data());

  pci_t pci;
  navRead_PCI(&pci, &pack[45]);
  EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 2u);
  EXPECT_EQ(pci.hli.hl_gi.btngr1_dsp_ty, 1u);
  EXPECT_EQ(pci.hli.hl_gi.btngr2_dsp_ty, 2u);
  // With two groups, the third display type reads 0.
  EXPECT_EQ(pci.hli.hl_gi.btngr3_dsp_ty, 0u);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, 18);
  for (int i : {0, 17}) {
    EXPECT_EQ(pci.hli.btnit[i].y_start, 100u + 20 * unsigned(i)) << i;
    EXPECT_EQ(pci.hli.btnit[18 + i].y_start, 72u + (100u + 20 * unsigned(i)) * 3 / 4) << i;
    EXPECT_EQ(pci.hli.btnit[18 + i].x_end, 140u) << i;
    EXPECT_EQ(pci.hli.btnit[18 + i].down, i + 2) << i;
    EXPECT_EQ(pci.hli.btnit[18 + i].cmd.bytes[3], i + 3) << i;
  }
}

} // namespace
