/*
 * Builds byte images of DVD program-stream packs, writing each field big-endian with explicit
 * shifts and its marker bits. Time stamps and the SCR are split into the PES and pack-header bit
 * layouts. TMPEG2_video_pack collects a PES header's optional fields and writes them in a fixed
 * order. ClosePack shortens a pack's PES and pads the rest of the 2048-byte sector. The NAV pack
 * zeroes a sector, reuses the pack and system header writers and SplitScr, then fills PCI and DSI
 * at fixed offsets.
 */
#include "mux/VobPacks.h"

#include <cmath>
#include <cstring>

#include "base/BigEndian.h"

namespace vob {

bool PutTimeStamp(uint8_t *dst, uint8_t prefix, int64_t ts) {
  // Bits 32..30, 29..15 and 14..0 each end in a marker bit. For example, 90000 with prefix 2 gives
  // 21 00 05 BF 21, which GetTimeStamp reads back as 90000.
  bool overflow = ts < 0 || ts >= (int64_t(1) << 33);
  auto v = uint64_t(ts) & 0x1FFFFFFFFull;
  dst[0] = uint8_t((prefix << 4) | ((v >> 29) & 0x0E) | 1);
  dst[1] = uint8_t(v >> 22);
  dst[2] = uint8_t(((v >> 14) & 0xFE) | 1);
  dst[3] = uint8_t(v >> 7);
  dst[4] = uint8_t(((v << 1) & 0xFE) | 1);
  return overflow;
}

int64_t GetTimeStamp(const uint8_t *p) {
  // Prefix and marker bits are masked off, so the result always lies in 0 to 2^33 − 1.
  return int64_t((uint64_t(p[0] & 0x0E) << 29) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] & 0xFE) << 14) |
                 (uint64_t(p[3]) << 7) | (uint64_t(p[4]) >> 1));
}

void SplitScr(double scr, int64_t &base, int &extension) {
  base = int64_t(std::floor(scr / 300.0));
  // (SCR / 300 - base) x 300, computed without losing the fraction on large values.
  double frac300 = scr - double(base) * 300.0;
  // Corrects a floor that floating-point rounding put one step off, keeping the fraction within 0
  // to 300.
  if (frac300 < 0) {
    base -= 1;
    frac300 += 300.0;
  } else if (frac300 >= 300.0) {
    base += 1;
    frac300 -= 300.0;
  }
  extension = int(frac300);
  // A fraction within half a tick of 300 moves up into the base. For example, 600299.7 gives base
  // 2001 and extension 0, where truncation alone would give 2000 and 299.
  if (extension > 298 && frac300 > 299.5) {
    extension = 0;
    base += 1;
  }
}

} // namespace vob

// ---- TMPEG2_program_pack

void TMPEG2_program_pack::WritePackHeader(uint8_t *d, double scr) {
  int64_t base;
  int ext;
  vob::SplitScr(scr, base, ext);
  // The base is cut to 33 bits and the extension to 9, the widths the header holds.
  auto b = uint64_t(base) & 0x1FFFFFFFFull;
  auto e = uint32_t(ext) & 0x1FF;
  d[0] = 0;
  d[1] = 0;
  d[2] = 1;
  d[3] = vob::kPackStartCode;
  // '01', base[32..30], marker, base[29..28]
  d[4] = uint8_t(0x40 | ((b >> 27) & 0x38) | 0x04 | ((b >> 28) & 0x03));
  d[5] = uint8_t(b >> 20);
  // base[19..15], marker, base[14..13]
  d[6] = uint8_t(((b >> 12) & 0xF8) | 0x04 | ((b >> 13) & 0x03));
  d[7] = uint8_t(b >> 5);
  // base[4..0], marker, ext[8..7]
  d[8] = uint8_t(((b << 3) & 0xF8) | 0x04 | ((e >> 7) & 0x03));
  // ext[6..0], marker
  d[9] = uint8_t(((e << 1) & 0xFE) | 1);
  // program mux rate (22 bits) and two markers
  uint32_t rate = vob::kProgramMuxRate << 2 | 3;
  // 25200 << 2 | 3 is 100803, written as 01 89 C3.
  d[10] = uint8_t(rate >> 16);
  d[11] = uint8_t(rate >> 8);
  d[12] = uint8_t(rate);
  d[13] = 0xF8; // reserved bits, pack stuffing length 0
}

void TMPEG2_program_pack::WriteSystemHeader(uint8_t *d, int audioCount) {
  static const uint8_t kHeader[vob::kSystemHeaderSize] = {
      0x00, 0x00, 0x01, vob::kSystemHeaderCode, 0x00, 0x12, // header length 18
      0x80, 0xC4, 0xE1,                                     // rate bound 25200 with markers
      0x00,                                                 // audio bound (set below), fixed 0, CSPS 0
      0xE1,                                                 // audio and video lock, marker, video bound 1
      0x7F,                                                 // packet rate restriction 0, reserved
      0xB9, 0xE0, 0xE8,                                     // all video: 232 x 1024
      0xB8, 0xC0, 0x20,                                     // all audio: 32 x 128
      0xBD, 0xE0, 0x3A,                                     // private stream 1: 58 x 1024
      0xBF, 0xE0, 0x02,                                     // private stream 2: 2 x 1024
  };
  std::memcpy(d, kHeader, sizeof kHeader);
  // The audio bound sits in the upper six bits, so the count times 4 leaves the fixed and CSPS
  // flags at 0; two streams give 0x08.
  d[9] = uint8_t(audioCount * 4);
}

// ---- TMPEG2_video_pack

void TMPEG2_video_pack::Reset(uint8_t streamId) {
  *this = TMPEG2_video_pack{}, m_id = streamId;
}

void TMPEG2_video_pack::SetPts(int64_t pts) {
  m_ptsDtsFlags = 2;
  m_pts = pts;
}

void TMPEG2_video_pack::SetPtsDts(int64_t pts, int64_t dts) {
  m_ptsDtsFlags = 3;
  m_pts = pts;
  m_dts = dts;
}

void TMPEG2_video_pack::SetPstd(uint16_t field) {
  m_extension = true;
  m_pstd = field;
}

size_t TMPEG2_video_pack::HeaderSize() const {
  // Nine fixed bytes (start code, id, length, two flag bytes and the header data length) plus the
  // optional fields. PTS and DTS with the P-STD extension make 9 + 10 + 3 = 22.
  size_t n = 9;
  if (m_ptsDtsFlags == 2)
    n += 5;
  if (m_ptsDtsFlags == 3)
    n += 10;
  if (m_extension)
    n += 3;
  if (m_stuffing)
    n += 3;
  return n;
}

size_t TMPEG2_video_pack::Serialize(uint8_t *d, uint16_t pesLength) const {
  d[0] = 0;
  d[1] = 0;
  d[2] = 1;
  d[3] = m_id;
  d[4] = uint8_t(pesLength >> 8);
  d[5] = uint8_t(pesLength);
  d[6] = 0x81; // '10', not scrambled, original
  // The two PTS/DTS flag bits go to the top; bit 0 is the PES extension flag.
  d[7] = uint8_t((m_ptsDtsFlags << 6) | (m_extension ? 1 : 0));
  // Counts every header byte after this one, stuffing included: 13 in the 22-byte example.
  d[8] = uint8_t(HeaderSize() - 9);
  size_t n = 9;
  if (m_ptsDtsFlags == 2) {
    // m_overflow stays set across Serialize calls until Reset.
    m_overflow |= vob::PutTimeStamp(d + n, 0x2, m_pts);
    n += 5;
  } else if (m_ptsDtsFlags == 3) {
    // The PTS carries prefix 3 when a DTS with prefix 1 follows it.
    m_overflow |= vob::PutTimeStamp(d + n, 0x3, m_pts);
    m_overflow |= vob::PutTimeStamp(d + n + 5, 0x1, m_dts);
    n += 10;
  }
  if (m_extension) {
    d[n++] = 0x1E; // P-STD buffer flag, reserved bits
    d[n++] = uint8_t(m_pstd >> 8);
    d[n++] = uint8_t(m_pstd);
  }
  if (m_stuffing) {
    d[n++] = 0xFF;
    d[n++] = 0xFF;
    d[n++] = 0xFF;
  }
  // n equals HeaderSize().
  return n;
}

// ---- padding

void ClosePack(uint8_t *pack, size_t used) {
  VID_ASSERT(used <= vob::kSectorSize);
  size_t left = vob::kSectorSize - used;
  if (left == 0)
    return;
  // The pack's own PES length shrinks by the unused bytes so that the PES ends at used; a full
  // pack keeps the length it already has.
  uint16_t len = uint16_t(vob::kFullPesLength - left);
  pack[vob::kPesLengthOffset] = uint8_t(len >> 8);
  pack[vob::kPesLengthOffset + 1] = uint8_t(len);
  uint8_t *p = pack + used;
  if (left > 13) {
    // A 6-byte padding header plus padLen bytes fill left exactly. For example, used 2000 leaves
    // 48 bytes, a PES length of 1980 and a padding length of 42.
    size_t padLen = left - 6;
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = vob::kPaddingStream;
    p[4] = uint8_t(padLen >> 8);
    p[5] = uint8_t(padLen);
    std::memset(p + 6, 0xFF, padLen);
  } else {
    // At 13 bytes or fewer, the rest is filled with FF bytes only.
    std::memset(p, 0xFF, left);
  }
}

// ---- TMPEG2_Nav_Pack

const std::array<int64_t, TMPEG2_Nav_Pack::kSearchCount> TMPEG2_Nav_Pack::kSearchDistances = {
    45000,  90000,  135000, 180000, 225000, 270000, 315000,  360000,  405000,  450000,
    495000, 540000, 585000, 630000, 675000, 900000, 2700000, 5400000, 10800000};

namespace {
// PCI field offsets (within the PCI data).
constexpr size_t PCI_NV_PCK_LBN = 0;
constexpr size_t PCI_VOBU_UOP_CTL = 8;
constexpr size_t PCI_VOBU_S_PTM = 12;
constexpr size_t PCI_VOBU_E_PTM = 16;
constexpr size_t PCI_VOBU_SE_E_PTM = 20;
constexpr size_t PCI_E_ELTM = 24;
constexpr size_t PCI_HLI_SS = 96;
constexpr size_t PCI_HLI_S_PTM = 98;
constexpr size_t PCI_HLI_E_PTM = 102;
constexpr size_t PCI_BTN_SL_E_PTM = 106;
constexpr size_t PCI_BTN_MD = 110;
constexpr size_t PCI_BTN_OFN = 112;
constexpr size_t PCI_BTN_NS = 113;
constexpr size_t PCI_NSL_BTN_NS = 114;
constexpr size_t PCI_FOSL_BTNN = 116;
constexpr size_t PCI_FOAC_BTNN = 117;
constexpr size_t PCI_BTN_COLIT = 118;
// Button entries start here, kButtonEntrySize bytes each.
constexpr size_t PCI_BTNIT = 142;
constexpr size_t kButtonEntrySize = 18;
// DSI field offsets (within the DSI data).
constexpr size_t DSI_NV_PCK_SCR = 0;
constexpr size_t DSI_NV_PCK_LBN = 4;
constexpr size_t DSI_VOBU_EA = 8;
constexpr size_t DSI_VOBU_1STREF_EA = 12;
constexpr size_t DSI_VOBU_VOB_IDN = 24;
constexpr size_t DSI_VOBU_C_IDN = 27;
constexpr size_t DSI_C_ELTM = 28;
constexpr size_t DSI_VOB_V_S_S_PTM = 44;
constexpr size_t DSI_VOB_V_E_E_PTM = 48;
constexpr size_t DSI_NEXT_VIDEO = 234;
// Nineteen 4-byte forward entries from 238 end at 314, where DSI_NEXT_VOBU starts; the backward
// table likewise runs from 322 to 398.
constexpr size_t DSI_FWD_SEARCH = 238;
constexpr size_t DSI_NEXT_VOBU = 314;
constexpr size_t DSI_PREV_VOBU = 318;
constexpr size_t DSI_BWD_SEARCH = 322;
constexpr size_t DSI_PREV_VIDEO = 398;
// Eight 2-byte audio entries end at 418, and the 32 sub-picture entries run on to 546.
constexpr size_t DSI_A_SYNCA = 402;
constexpr size_t DSI_SP_SYNCA = 418;

// Writes high byte first; put16 writes the low 16 bits.
void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
uint8_t bcd(int64_t v) {
  // Keeps two decimal digits only: 59 gives 0x59 and 125 gives 0x25.
  return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}

// One 18-byte BTNIT entry: colour number, rectangle, auto action, neighbours, command.
void putButton(uint8_t *e, const TButtonHighlight &b) {
  // Colour goes in bits 23..22, start in 21..12 and end in 9..0, leaving bits 11..10 zero; y
  // carries the auto-action bit at 22.
  uint32_t x = uint32_t(b.ColourNumber & 3) << 22 | uint32_t(b.XStart & 0x3FF) << 12 | (b.XEnd & 0x3FF);
  uint32_t y = uint32_t(b.AutoAction ? 1 : 0) << 22 | uint32_t(b.YStart & 0x3FF) << 12 | (b.YEnd & 0x3FF);
  e[0] = uint8_t(x >> 16);
  e[1] = uint8_t(x >> 8);
  e[2] = uint8_t(x);
  e[3] = uint8_t(y >> 16);
  e[4] = uint8_t(y >> 8);
  e[5] = uint8_t(y);
  e[6] = b.Up & 0x3F;
  e[7] = b.Down & 0x3F;
  e[8] = b.Left & 0x3F;
  e[9] = b.Right & 0x3F;
  std::memcpy(e + 10, b.Command.data(), 8);
}
} // namespace

uint32_t TMPEG2_Nav_Pack::PlaybackTime(int64_t frames, int rate) {
  // Negative counts give zero time. rate must be non-zero, and any rate other than 30 gets the
  // 0x40 flag.
  if (frames < 0)
    frames = 0;
  int64_t secs = frames / rate;
  int64_t f = frames % rate;
  uint32_t flag = rate == 30 ? 0xC0 : 0x40;
  // For example, 90061 frames at 25 give 3602 s and 11 frames, which is 0x01000251 (1 h, 0 min, 2
  // s, 0x11 | 0x40). Hours wrap past 99 through bcd.
  return uint32_t(bcd(secs / 3600)) << 24 | uint32_t(bcd(secs / 60 % 60)) << 16 |
         uint32_t(bcd(secs % 60)) << 8 | (bcd(f) | flag);
}

void TMPEG2_Nav_Pack::Serialize(uint8_t *d) const {
  // Zeroing the sector first leaves every field not written below, and every unused table slot, at
  // 0.
  std::memset(d, 0, vob::kSectorSize);
  TMPEG2_program_pack::WritePackHeader(d, Scr);
  TMPEG2_program_pack::WriteSystemHeader(d + vob::kPackHeaderSize, AudioCount);
  static const uint8_t kPciHeader[7] = {0x00, 0x00, 0x01, vob::kPrivateStream2, 0x03, 0xD4, 0x00};
  static const uint8_t kDsiHeader[7] = {0x00, 0x00, 0x01, vob::kPrivateStream2, 0x03, 0xFA, 0x01};
  // The pack header (14 bytes) and system header (24 bytes) end at 38. The 7-byte private stream 2
  // header, with length 980 and first payload byte 0x00, puts PCI data at 45, ending at 1024. The
  // DSI header there, with length 1018 and payload byte 0x01, puts DSI at 1031 and ends the pack
  // at 2048.
  std::memcpy(d + kPciOffset - 7, kPciHeader, 7);
  std::memcpy(d + kDsiOffset - 7, kDsiHeader, 7);

  uint8_t *pci = d + kPciOffset;
  put32(pci + PCI_NV_PCK_LBN, LBN);
  put32(pci + PCI_VOBU_UOP_CTL, UopCtl);
  put32(pci + PCI_VOBU_S_PTM, VobuSPtm);
  put32(pci + PCI_VOBU_E_PTM, VobuEPtm);
  put32(pci + PCI_VOBU_SE_E_PTM, VobuSeEPtm);
  put32(pci + PCI_E_ELTM, ElapsedTime);
  if (Highlight) {
    // Highlight status 1, with the highlight end and button-select end set to all ones.
    put16(pci + PCI_HLI_SS, 1);
    put32(pci + PCI_HLI_S_PTM, HighlightStartPtm);
    put32(pci + PCI_HLI_E_PTM, 0xFFFFFFFF);
    put32(pci + PCI_BTN_SL_E_PTM, 0xFFFFFFFF);
    // BTN_MD: number of button groups, then the display type of each.
    const size_t groups = Highlight->GroupCount(), perGroup = Highlight->ButtonsPerGroup();
    std::array<const std::vector<TButtonHighlight> *, THighlightInfo::kMaxGroups> lists{};
    std::array<uint8_t, THighlightInfo::kMaxGroups> types{};
    lists[0] = &Highlight->Buttons;
    types[0] = Highlight->DisplayType;
    for (size_t g = 1; g < groups; ++g) {
      lists[g] = &Highlight->OtherGroups[g - 1].Buttons;
      types[g] = Highlight->OtherGroups[g - 1].DisplayType;
    }
    // The group count goes in the top nibble, then one 3-bit display type per nibble; types of
    // absent groups stay 0. Two groups of types 1 and 2 give 0x2120.
    put16(pci + PCI_BTN_MD, uint32_t(groups) << 12 | uint32_t(types[0] & 7) << 8 |
                                uint32_t(types[1] & 7) << 4 | (types[2] & 7u));
    // The first group's button count, capped at ButtonsPerGroup, is the count written and the
    // limit for every group; each group is also capped at its own size.
    const size_t count = std::min(Highlight->Buttons.size(), perGroup);
    pci[PCI_BTN_OFN] = 0;
    pci[PCI_BTN_NS] = uint8_t(count);
    pci[PCI_NSL_BTN_NS] = uint8_t(count);
    pci[PCI_FOSL_BTNN] = 0;
    pci[PCI_FOAC_BTNN] = 0;
    std::memcpy(pci + PCI_BTN_COLIT, Highlight->ColourTable.data(), Highlight->ColourTable.size());
    // BTNIT: group g's buttons from slot g x (36 / groups).
    for (size_t g = 0; g < groups; ++g)
      for (size_t i = 0; i < std::min(count, lists[g]->size()); ++i)
        putButton(pci + PCI_BTNIT + (g * perGroup + i) * kButtonEntrySize, (*lists[g])[i]);
  }

  uint8_t *dsi = d + kDsiOffset;
  int64_t base;
  int ext;
  vob::SplitScr(Scr, base, ext);
  // Only the low 32 bits of the 33-bit base are kept; the extension is not stored.
  put32(dsi + DSI_NV_PCK_SCR, uint32_t(base));
  put32(dsi + DSI_NV_PCK_LBN, LBN);
  put32(dsi + DSI_VOBU_EA, VobuEa);
  for (size_t i = 0; i < 3; ++i)
    put32(dsi + DSI_VOBU_1STREF_EA + 4 * i, RefEa[i]);
  put16(dsi + DSI_VOBU_VOB_IDN, VobIdn);
  dsi[DSI_VOBU_C_IDN] = CellIdn;
  put32(dsi + DSI_C_ELTM, ElapsedTime);
  put32(dsi + DSI_VOB_V_S_S_PTM, VobVSSPtm);
  put32(dsi + DSI_VOB_V_E_E_PTM, VobVEEPtm);
  // The 0x3FFFFFFF value is written here as 0xBFFFFFFF, and any other value as it stands.
  // PREV_VIDEO below does the same with PrevVobu.
  put32(dsi + DSI_NEXT_VIDEO, NextVobu == 0x3FFFFFFF ? 0xBFFFFFFF : NextVobu);
  for (int i = 0; i < kSearchCount; ++i) {
    // i = 0 writes Forward[18], the largest distance, so the forward table goes largest first
    // while the backward table goes smallest first.
    put32(dsi + DSI_FWD_SEARCH + 4 * size_t(i), Forward[size_t(kSearchCount - 1 - i)]);
    put32(dsi + DSI_BWD_SEARCH + 4 * size_t(i), Backward[size_t(i)]);
  }
  put32(dsi + DSI_NEXT_VOBU, NextVobu);
  put32(dsi + DSI_PREV_VOBU, PrevVobu);
  put32(dsi + DSI_PREV_VIDEO, PrevVobu == 0x3FFFFFFF ? 0xBFFFFFFF : PrevVobu);
  for (size_t i = 0; i < 8; ++i)
    put16(dsi + DSI_A_SYNCA + 2 * i, AudioSync[i]);
  for (size_t i = 0; i < 32; ++i)
    put32(dsi + DSI_SP_SYNCA + 4 * i, SubpictureSync[i]);
}
