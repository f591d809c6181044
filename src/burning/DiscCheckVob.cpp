/*
 * Checks one VOB set in a single pass over its 2048-byte packs. ScanVobSet reads the set's files
 * in order and hands each sector, numbered across the whole set, to VobScanner::pack. pack checks
 * the pack header and clock, sends NAV packs to the VOBU, address-map and cell checks, and splits
 * other packs into PES packets for the video, audio and sub-picture readers. State carries from
 * pack to pack: the open VOBU, a ring of recent clock values, a start-code shift register and
 * per-stream sub-picture counters. finish must run after the last pack to close what is still open
 * and to compare the streams found with the plan.
 */
#include "burning/DiscCheckVob.h"

#include "burning/DiscCheckStreams.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSector = 2048;
// Start codes of a pack header and of the system header that follows it in a NAV pack.
constexpr uint32_t kPackStart = 0x000001BA, kSystemHeader = 0x000001BB;
// NAV pack: PCI packet at 0x26 (sub-stream 0 at 0x2C), its data from 0x2D; DSI packet at
// 0x400 (sub-stream 1 at 0x406), its data from 0x407.
constexpr size_t kPci = 0x2D, kDsi = 0x407;
constexpr size_t kPciLbn = kPci + 0;        // PCI_GI NV_PCK_LBN
constexpr size_t kDsiLbn = kDsi + 4;        // DSI_GI NV_PCK_LBN
constexpr size_t kDsiVobuEa = kDsi + 8;     // DSI_GI VOBU_EA
constexpr size_t kDsiVobId = kDsi + 24;     // DSI_GI VOBU_VOB_IDN
constexpr size_t kDsiCellId = kDsi + 27;    // DSI_GI VOBU_C_IDN
constexpr size_t kDsiNextVobu = kDsi + 314; // VOBU_SRI next VOBU
constexpr size_t kDsiPrevVobu = kDsi + 318; // VOBU_SRI previous VOBU
// Serves both as the "no VOBU" value of the next and previous VOBU fields and as the mask applied
// to them before they are compared with a VOBU's size in sectors.
constexpr uint32_t kNoVobu = 0x3FFFFFFF;
// The mux rate is measured over this many consecutive packs of one VOB.
constexpr int kMuxWindow = 100; // packs

// Big-endian reads, as the pack, NAV and PES fields read here are stored.
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t *p) {
  return uint16_t(p[0] << 8 | p[1]);
}
std::string num(uint64_t v) {
  return std::to_string(v);
}

// A NAV pack has a system header right after its 14-byte pack header, then a private stream 2
// packet with sub-stream 0 (PCI) at 0x26 and another with sub-stream 1 (DSI) at 0x400; all five
// tests must hold.
bool isNavPack(const uint8_t *p) {
  return be32(p + 0x0E) == kSystemHeader && be32(p + 0x26) == 0x000001BF && p[0x2C] == 0x00 &&
         be32(p + 0x400) == 0x000001BF && p[0x406] == 0x01;
}

// System clock reference of a pack header in 27 MHz ticks.
uint64_t packScr(const uint8_t *p) {
  // The 33-bit base, spread over bytes 4 to 8 between marker bits, counts 90 kHz; times 300 plus
  // the 9-bit extension gives 27 MHz ticks, so a base of 90000 with extension 0 is 27,000,000, one
  // second.
  const uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 0x03) << 28) |
                        (uint64_t(p[5]) << 20) | (uint64_t(p[6] & 0xF8) << 12) |
                        (uint64_t(p[6] & 0x03) << 13) | (uint64_t(p[7]) << 5) | (uint64_t(p[8]) >> 3);
  const uint64_t ext = (uint64_t(p[8] & 0x03) << 7) | (p[9] >> 1);
  return base * 300 + ext;
}
uint32_t packMuxRate(const uint8_t *p) {
  // The 22-bit program mux rate from bytes 10 to 12, in units of 50 bytes a second: 25200 is 25200
  // × 400 = 10,080,000 bit/s.
  return uint32_t(p[10]) << 14 | uint32_t(p[11]) << 6 | p[12] >> 2;
}

// Holds all state of one pass; each pack must be given once and in sector order, since the VOBU,
// clock, video and sub-picture state each build on the previous pack.
class VobScanner {
public:
  VobScanner(const TVobSetPlan &plan, TDiscCheckReport &report) : m_plan(plan), m_report(report) {
    // Start sector of each file in the set's numbering, counting whole sectors only, as ScanVobSet
    // does; files of 500 and 300 sectors start at 0 and 500.
    uint64_t at = 0;
    for (const TDiscEntry *f : plan.Files) {
      m_fileStarts.push_back(at);
      at += f->Size / kSector;
    }
  }

  void pack(uint32_t sector, const uint8_t *p);
  void finish();
  const TFoundStreams &found() const { return m_found; }
  std::pair<std::string, std::string> where(uint32_t sector) const;

private:
  struct TNav {
    uint32_t Sector = 0, VobuEa = 0, Next = 0, Prev = 0;
    int VobId = 0, CellId = 0;
    int Pictures = 0; // frames of the VOBU, counted in fields / 2
  };
  // Reports against the file holding the sector and the sector's offset within that file.
  void error(const char *kind, uint32_t sector, const std::string &text) {
    const auto [file, at] = where(sector);
    m_report.Error(kind, file, at, text);
  }
  void navPack(uint32_t sector, const uint8_t *p);
  void closeVobu(uint32_t end);
  void muxRate(uint32_t sector, const uint8_t *p);
  void endOverRate();
  void video(uint32_t sector, const uint8_t *payload, size_t n);
  void startCode(uint32_t sector, uint8_t code);
  void captured(uint32_t sector);
  void closeGop(uint32_t sector);
  void subPicture(uint32_t sector, int stream, bool unitStart, const uint8_t *payload, size_t n);
  void audio(uint32_t sector, int stream, int coding, const uint8_t *payload, size_t n);
  const TCellAddress *cellAt(uint32_t sector) const;
  int maxPictures() const;
  int maxVobuPictures() const;

  const TVobSetPlan &m_plan;
  TDiscCheckReport &m_report;
  std::vector<uint64_t> m_fileStarts;
  TFoundStreams m_found;

  // NAV packs.
  bool m_haveNav = false, m_sawData = false;
  TNav m_nav; // the last NAV pack, its VOBU still open
  uint32_t m_prevVobuSize = 0;
  size_t m_admap = 0; // next entry of the VOBU address map to meet
  // Mux rate: the SCRs of the last packs of the same VOB.
  std::array<uint64_t, kMuxWindow> m_scr{};
  // Packs stored since the window was last reset; pack k goes to slot k % kMuxWindow.
  size_t m_scrCount = 0;
  // VOB id the stored clock values belong to; -1 before the first pack.
  int m_scrVob = -1;
  uint32_t m_overStart = 0, m_overSectors = 0; // a run of windows above the rate: first, last
  // m_overSectors 0 means no run is open; m_overPeak keeps the highest rate of the open run.
  double m_overPeak = 0;
  // Video elementary stream: the last bytes before the current payload, the start code whose
  // fields are being gathered.
  uint32_t m_shift = 0xFFFFFFFF;
  uint8_t m_captureCode = 0;
  // Bytes after a start code still to gather; 0 when nothing is being gathered.
  size_t m_captureWant = 0;
  std::array<uint8_t, 8> m_capture{};
  size_t m_captureHave = 0;
  // Fields of the open GOP, and the sector of its GOP header for the report.
  int m_gopFields = 0;
  uint32_t m_gopSector = 0;
  bool m_inGop = false;
  // Sub-picture units being read: bytes still to come, per stream.
  std::array<int64_t, 32> m_spuLeft{};
  std::array<uint8_t, 32> m_spuHalf{}; // first size byte when a unit's size was split
  // Set while a unit's first size byte waits for its second one.
  std::array<bool, 32> m_spuSplit{};
};

// upper_bound finds the first file starting after the sector, and the one before holds it: with
// starts 0 and 500, sector 600 is file 1, sector 100.
std::pair<std::string, std::string> VobScanner::where(uint32_t sector) const {
  size_t i =
      std::upper_bound(m_fileStarts.begin(), m_fileStarts.end(), uint64_t(sector)) - m_fileStarts.begin();
  i = i == 0 ? 0 : i - 1;
  // With no files, the set's label and the set-wide sector are given.
  if (i >= m_plan.Files.size())
    return {m_plan.Label, "sector " + num(sector)};
  return {m_plan.Files[i]->Name, "sector " + num(sector - m_fileStarts[i])};
}

const TCellAddress *VobScanner::cellAt(uint32_t sector) const {
  // Cells must be sorted by First; the last cell starting at or before the sector holds it only if
  // the sector is not past its Last, so a sector in a gap between cells gives null.
  const auto it = std::upper_bound(m_plan.Cells.begin(), m_plan.Cells.end(), sector,
                                   [](uint32_t s, const TCellAddress &c) { return s < c.First; });
  if (it == m_plan.Cells.begin())
    return nullptr;
  const TCellAddress &c = *(it - 1);
  return sector <= c.Last ? &c : nullptr;
}

int VobScanner::maxPictures() const {
  // 25 pictures a second: 15; 29.97 (or film at 23.976 shown at 29.97): 18.
  const bool pal = m_found.HaveSequence ? m_found.FrameRateCode == 3 : m_plan.Declared.Pal;
  return pal ? 15 : 18;
}

int VobScanner::maxVobuPictures() const {
  // A VOBU lasts at most a second: the pictures of one second at the coded rate.
  static const int perSecond[] = {0, 24, 24, 25, 30, 30};
  const int code = m_found.HaveSequence ? m_found.FrameRateCode : 0;
  return code >= 1 && code <= 5 ? perSecond[code] : m_plan.Declared.Pal ? 25 : 30;
}

void VobScanner::pack(uint32_t sector, const uint8_t *p) {
  // Bytes 0 to 3 must be the pack start code, and the top bits of byte 4 must carry the markers of
  // an MPEG-2 pack header; otherwise nothing more of the sector is read.
  if (be32(p) != kPackStart || (p[4] & 0xC4) != 0x44) {
    error("pack-header", sector, "no MPEG-2 pack header");
    return;
  }
  const bool nav = isNavPack(p);
  if (nav)
    navPack(sector, p);
  else if (!m_haveNav && !m_sawData) {
    m_sawData = true;
    error("vobu-start", sector, "the " + m_plan.Label + " do not start with a NAV pack");
  }
  // Runs after navPack, so a NAV pack that opens a new VOB has already set the VOB id that the
  // clock check compares with.
  muxRate(sector, p);
  // NAV packs carry only PCI and DSI, no elementary stream.
  if (nav)
    return;

  // The PES packets of the pack.
  size_t at = 14 + (p[13] & 7);
  // Each PES packet starts with 00 00 01, a stream id and a 16-bit length of what follows those
  // six bytes; the walk stops at anything else, or when fewer than six bytes remain.
  while (at + 6 <= kSector) {
    if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
      break;
    const uint8_t id = p[at + 3];
    const size_t length = be16(p + at + 4);
    // A length running past the sector is cut at the sector's end.
    const size_t end = std::min<size_t>(at + 6 + length, kSector);
    // System header, padding and private stream 2 packets have no PES header extension to skip,
    // and a packet too short for the three extension bytes is passed over.
    if (id == 0xBB || id == 0xBE || id == 0xBF || at + 9 > end) {
      at = end;
      continue;
    }
    // Bit 7 of the flags byte is the PTS flag, taken here as the start of a new sub-picture unit.
    const bool pts = (p[at + 7] & 0x80) != 0;
    // The payload follows the three fixed extension bytes plus the header data length held in the
    // third; with at = 14, a header data length of 5 puts the payload at 28.
    const size_t payload = at + 9 + p[at + 8];
    if (payload >= end) {
      at = end;
      continue;
    }
    const uint8_t *data = p + payload;
    const size_t n = end - payload;
    if (id >= 0xE0 && id <= 0xEF) {
      video(sector, data, n);
    } else if (id >= 0xC0 && id <= 0xC7) {
      audio(sector, id - 0xC0, kCodingMpeg1, data, n);
    } else if (id == 0xBD) {
      // Private stream 1 starts its payload with a sub-stream id. Sub-pictures get the bytes after
      // it. AC-3 and DTS get the whole payload, id included, since audio reads AC-3's frame count
      // and pointer at bytes 1 to 3. LPCM's reader gets the bytes after the id.
      const uint8_t sub = data[0];
      if (sub >= 0x20 && sub <= 0x3F)
        subPicture(sector, sub - 0x20, pts, data + 1, n - 1);
      else if (sub >= 0x80 && sub <= 0x87)
        audio(sector, sub - 0x80, kCodingAc3, data, n);
      else if (sub >= 0x88 && sub <= 0x8F)
        audio(sector, sub - 0x88, kCodingDts, data, n);
      else if (sub >= 0xA0 && sub <= 0xA7)
        audio(sector, sub - 0xA0, kCodingLpcm, data, n);
    }
    at = end;
  }
}

void VobScanner::muxRate(uint32_t sector, const uint8_t *p) {
  // Above 25200 units of 50 bytes a second is above 10.08 Mbit/s; this is reported for each such
  // pack.
  if (packMuxRate(p) > 25200) // units of 50 bytes/s
    error("mux-rate", sector,
          "the pack header gives a mux rate of " + num(uint64_t(packMuxRate(p)) * 400) +
              " bit/s, above 10.08 Mbit/s");
  const uint64_t scr = packScr(p);
  if (m_scrCount > 0) {
    const uint64_t last = m_scr[(m_scrCount - 1) % kMuxWindow];
    // A clock that does not rise ends the window, but it is an error only while the VOB id stays
    // the same.
    if (scr <= last) {
      // A new VOB may start its clock again; within one VOB the clock only runs forward.
      if (m_nav.VobId == m_scrVob)
        error("scr-order", sector,
              "the system clock goes back or stands still (VOB " + num(m_nav.VobId) + ")");
      endOverRate();
      m_scrCount = 0;
    }
  }
  // A pack of another VOB also starts a fresh window, so a window never spans two VOBs.
  if (m_nav.VobId != m_scrVob) {
    endOverRate();
    m_scrCount = 0;
  }
  m_scrVob = m_nav.VobId;
  // Only once 100 earlier packs are stored: the slot about to be overwritten holds the clock of
  // the pack 100 back.
  if (m_scrCount >= kMuxWindow) {
    // The 100 packs before this one are delivered between the oldest SCR and this one.
    const uint64_t span = scr - m_scr[m_scrCount % kMuxWindow];
    // 100 packs of 16384 bits over span / 27e6 seconds: a span of 4,500,000 ticks (1/6 s) gives
    // 9,830,400 bit/s, within the limit.
    const double rate = double(kMuxWindow) * kSector * 8 * 27e6 / double(span);
    // SCRs are whole ticks: a deficit below one part in a million is their rounding.
    if (rate > kMaxMuxRate * (1 + 1e-6)) {
      // Windows above the rate are gathered into one run, keeping its first and last sector and
      // its peak, and the run is reported once when it ends.
      if (m_overSectors == 0)
        m_overStart = sector;
      m_overPeak = std::max(m_overPeak, rate);
      m_overSectors = sector;
    } else {
      endOverRate();
    }
  }
  m_scr[m_scrCount % kMuxWindow] = scr;
  ++m_scrCount;
}

// Reports a run of windows above the rate once, with its highest rate.
void VobScanner::endOverRate() {
  // The count is the sectors from the run's first to its last pack; a run from sector 5000 to 5009
  // is reported at 5000 as 10 windows. The reset lets the next run start afresh.
  if (m_overSectors == 0)
    return;
  char text[200];
  std::snprintf(text, sizeof text,
                "%u windows of %d packs ending from here on come at up to %.3f Mbit/s, above 10.08 Mbit/s",
                m_overSectors - m_overStart + 1, kMuxWindow, m_overPeak / 1e6);
  error("mux-rate", m_overStart, text);
  m_overSectors = 0;
  m_overPeak = 0;
}

void VobScanner::navPack(uint32_t sector, const uint8_t *p) {
  // The previous VOBU is closed first, which sets m_prevVobuSize for the previous-VOBU check
  // below.
  closeVobu(sector);
  TNav nav;
  nav.Sector = sector;
  nav.VobuEa = be32(p + kDsiVobuEa);
  nav.Next = be32(p + kDsiNextVobu);
  nav.Prev = be32(p + kDsiPrevVobu);
  nav.VobId = be16(p + kDsiVobId);
  nav.CellId = p[kDsiCellId];
  // Both the PCI and the DSI copy of the pack's own sector must equal the sector it is read at.
  if (be32(p + kPciLbn) != sector || be32(p + kDsiLbn) != sector)
    error("nav-lbn", sector,
          "the NAV pack names sector " + num(be32(p + kDsiLbn)) + " (DSI) and " + num(be32(p + kPciLbn)) +
              " (PCI) as its own");
  // The VOBU address map names every NAV pack, in order.
  if (m_plan.HaveVobus) {
    // Map entries below this sector were passed without a NAV pack and are reported one by one;
    // this walk needs the map in ascending order.
    while (m_admap < m_plan.Vobus.size() && m_plan.Vobus[m_admap] < sector) {
      error("vobu-map", m_plan.Vobus[m_admap],
            "the VOBU address map of " + m_plan.IfoName + " names this sector (entry " + num(m_admap) +
                "), which is no NAV pack");
      ++m_admap;
    }
    // A matching entry is used up, so each map entry can match one NAV pack only.
    if (m_admap < m_plan.Vobus.size() && m_plan.Vobus[m_admap] == sector)
      ++m_admap;
    else
      error("vobu-map", sector, "the NAV pack is missing from the VOBU address map of " + m_plan.IfoName);
  }
  const TCellAddress *cell = cellAt(sector);
  // A NAV pack outside every cell is only a warning, and it counts as the first and the last VOBU
  // of its cell.
  if (!cell)
    m_report.Warning("nav-cell", where(sector).first, where(sector).second,
                     "the NAV pack lies in no cell of the cell address table of " + m_plan.IfoName);
  else if (cell->VobId != nav.VobId || cell->CellId != nav.CellId)
    error("nav-cell", sector,
          "the NAV pack says VOB " + num(nav.VobId) + " cell " + num(nav.CellId) +
              ", the cell address table VOB " + num(cell->VobId) + " cell " + num(cell->CellId));
  // The previous VOBU of a VOBU that begins its cell is none; otherwise the one just read.
  const bool firstOfCell = !cell || cell->First == sector;
  // NAV packs at 1000 and 1250 make the second one's previous VOBU 250 sectors back; a VOBU that
  // opens its cell may instead give none.
  const uint32_t prev = nav.Prev & kNoVobu;
  if (firstOfCell ? (nav.Prev != kNoVobu && (!m_haveNav || prev != m_prevVobuSize))
                  : (!m_haveNav || prev != m_prevVobuSize))
    error("nav-prev", sector,
          "previous VOBU " + (nav.Prev == kNoVobu ? std::string("none") : num(prev) + " sectors back") +
              ", the previous VOBU starts " +
              (m_haveNav ? num(m_prevVobuSize) + " sectors back" : "nowhere"));
  // Replaces the open VOBU; its picture count starts at zero for the fields that follow.
  m_nav = nav;
  m_haveNav = true;
}

// Ends the open VOBU before `end` (the next NAV pack, or the end of the set).
void VobScanner::closeVobu(uint32_t end) {
  // Nothing is open before the first NAV pack, so pictures counted before it are never checked.
  if (!m_haveNav)
    return;
  const TNav &n = m_nav;
  // NAV packs at 1000 and 1250 make a VOBU of 250 sectors, whose end address, relative to its NAV
  // pack, must be 249.
  const uint32_t size = end - n.Sector;
  m_prevVobuSize = size;
  if (n.VobuEa != size - 1)
    error("nav-end", n.Sector,
          "VOBU end address " + num(n.VobuEa) + ", the VOBU has " + num(size) + " sectors (end address " +
              num(size - 1) + ")");
  const TCellAddress *cell = cellAt(n.Sector);
  // The VOBU is the last of its cell when it lies in no cell, when the next VOBU starts past the
  // cell's Last, or when the set ends; then the next pointer may be none.
  const bool lastOfCell = !cell || end > cell->Last || end >= m_plan.Sectors;
  const uint32_t next = n.Next & kNoVobu;
  if (lastOfCell ? (n.Next != kNoVobu && next != size) : next != size)
    error("nav-next", n.Sector,
          "next VOBU " + (n.Next == kNoVobu ? std::string("none") : num(next) + " sectors on") +
              ", the next VOBU starts " + num(size) + " sectors on" + (lastOfCell ? " (the cell ends)" : ""));
  // Fields are halved, rounding up: 51 fields make 26 pictures, above the 25 allowed at 25 a
  // second.
  if ((n.Pictures + 1) / 2 > maxVobuPictures())
    error("vobu-length", n.Sector,
          "the VOBU holds " + num((n.Pictures + 1) / 2) + " pictures, more than a second's " +
              num(maxVobuPictures()));
}

void VobScanner::video(uint32_t sector, const uint8_t *data, size_t n) {
  m_found.Video = true;
  for (size_t i = 0; i < n;) {
    // The shift register holds the last bytes across packets, so a start code split between two
    // payloads is still found; the jump is skipped while a start code's fields are being gathered,
    // since every byte is needed then.
    if (m_captureWant == 0 && (m_shift & 0xFFFFFF) != 0x000001) {
      // No start code can end before the next 0x01 byte: jump there, keeping the bytes
      // before it in the shift register.
      const void *one = std::memchr(data + i, 0x01, n - i);
      const size_t j = one ? size_t(static_cast<const uint8_t *>(one) - data) : n;
      // Only the last three bytes before the 0x01 can matter to the 24-bit compare, so at most
      // three are shifted in.
      for (size_t k = j - i > 3 ? j - 3 : i; k < j; ++k)
        m_shift = m_shift << 8 | data[k];
      i = j;
      if (i >= n)
        break;
    }
    const uint8_t b = data[i++];
    // A byte is captured before the start-code test, so the code byte itself is never captured and
    // the bytes right after it are.
    if (m_captureWant > 0) {
      m_capture[m_captureHave++] = b;
      if (m_captureHave == m_captureWant) {
        m_captureWant = 0;
        captured(sector);
      }
    }
    // The byte after 00 00 01 is the start code.
    if ((m_shift & 0xFFFFFF) == 0x000001)
      startCode(sector, b);
    m_shift = m_shift << 8 | b;
  }
}

void VobScanner::startCode(uint32_t sector, uint8_t code) {
  // Sequence headers and extensions ask for their next bytes to be gathered; a GOP header checks
  // the previous GOP's count and opens a new one at this sector.
  switch (code) {
  case 0xB3: // sequence header: sizes, aspect, frame rate
    m_captureCode = code;
    m_captureWant = 4;
    m_captureHave = 0;
    break;
  case 0xB5: // extension: the picture coding extension tells frame or field
    m_captureCode = code;
    m_captureWant = 3;
    m_captureHave = 0;
    break;
  case 0xB8: // group of pictures
    closeGop(sector);
    m_inGop = true;
    m_gopSector = sector;
    m_gopFields = 0;
    break;
  default:
    break;
  }
}

void VobScanner::captured(uint32_t sector) {
  const uint8_t *c = m_capture.data();
  if (m_captureCode == 0xB3) {
    // Width and height are 12 bits each over the first three bytes, so 2D 02 40 gives 720 by 576;
    // then come 4 bits of aspect and 4 of frame rate.
    const int width = c[0] << 4 | c[1] >> 4, height = (c[1] & 0x0F) << 8 | c[2];
    const int aspect = c[3] >> 4, rate = c[3] & 0x0F;
    // The first sequence header fixes the stream's values; later ones are compared on size and
    // frame rate, not aspect.
    if (!m_found.HaveSequence) {
      m_found.HaveSequence = true;
      m_found.Width = width;
      m_found.Height = height;
      m_found.AspectCode = aspect;
      m_found.FrameRateCode = rate;
      m_found.SequenceSector = sector;
    } else if (width != m_found.Width || height != m_found.Height || rate != m_found.FrameRateCode) {
      error("video-change", sector,
            "a sequence header of " + num(width) + "x" + num(height) + " after one of " + num(m_found.Width) +
                "x" + num(m_found.Height) + (rate != m_found.FrameRateCode ? " (another frame rate)" : ""));
    }
  } else if (m_captureCode == 0xB5 && (c[0] >> 4) == 8) {
    // Extension id 8, the top nibble of the first byte, marks the picture coding extension. Its
    // structure is 3 for a frame, counted as two fields, and otherwise one field. The fields go to
    // both the GOP and the open VOBU.
    const int structure = c[2] & 3; // 3 frame, 1 and 2 a field
    const int fields = structure == 3 ? 2 : 1;
    m_gopFields += fields;
    m_nav.Pictures += fields;
  }
}

void VobScanner::closeGop(uint32_t) {
  // Fields are halved, rounding up: 30 frame pictures are 60 fields, 30 pictures, above both 18
  // and 15.
  if (m_inGop && (m_gopFields + 1) / 2 > maxPictures())
    error("gop-length", m_gopSector,
          "a GOP of " + num((m_gopFields + 1) / 2) + " pictures, at most " + num(maxPictures()) +
              " are allowed");
  m_inGop = false;
}

void VobScanner::subPicture(uint32_t sector, int stream, bool unitStart, const uint8_t *data, size_t n) {
  // Records the first sector of each sub-picture stream.
  if (!m_found.SubPictures.count(stream))
    m_found.SubPictures[stream] = sector;
  int64_t &left = m_spuLeft[size_t(stream)];
  // A packet with a PTS starts a unit; if bytes of the previous unit are still due, the new unit
  // began too early, unless only a split size byte was awaited.
  if (unitStart && left > 0 && !m_spuSplit[size_t(stream)])
    error("spu-size", sector,
          "sub-picture stream " + num(stream) + ": a new unit starts " + num(uint64_t(left)) +
              " bytes before the last one's end");
  // A unit starts on a PTS, or once the previous one is used up.
  if (unitStart || left <= 0) {
    // SPDSZ, the unit's size, in its first two bytes (the second may be in the next packet).
    size_t size = 0;
    if (m_spuSplit[size_t(stream)] && !unitStart && n >= 1) {
      size = size_t(m_spuHalf[size_t(stream)]) << 8 | data[0];
      m_spuSplit[size_t(stream)] = false;
      // Both size bytes are now known, one from the previous packet and one here; the size counts
      // from its first byte, so the two size bytes and this packet's remaining bytes are taken
      // off.
      left = int64_t(size) - 2 - int64_t(n - 1);
    } else if (n >= 2) {
      size = size_t(data[0]) << 8 | data[1];
      // The size counts the whole unit including its two size bytes: a unit of 3000 bytes with
      // 2000 here leaves 1000 for later packets.
      left = int64_t(size) - int64_t(n);
      m_spuSplit[size_t(stream)] = false;
    } else if (n == 1) {
      m_spuHalf[size_t(stream)] = data[0];
      m_spuSplit[size_t(stream)] = true;
      // A left of 1 keeps the stream marked as inside a unit until more bytes arrive.
      left = 1;
      return;
    }
    if (size > kMaxSubPictureUnit)
      error("spu-size", sector,
            "sub-picture stream " + num(stream) + ": a unit of " + num(size) + " bytes, at most " +
                num(kMaxSubPictureUnit) + " fit a player's buffer");
    return;
  }
  // Continuation packets only count down; left may fall below zero, which lets the next packet
  // start a unit.
  left -= int64_t(n);
}

void VobScanner::audio(uint32_t sector, int stream, int coding, const uint8_t *data, size_t n) {
  // A negative Coding marks a stream not met yet; its first packet fixes the coding and sector,
  // and a later packet of another coding is reported and not parsed.
  TFoundAudio &a = m_found.Audio[stream];
  if (a.Coding < 0) {
    a.Coding = coding;
    a.FirstSector = sector;
  } else if (a.Coding != coding) {
    error("audio-change", sector, "audio stream " + num(stream) + " changes its kind");
    return;
  }
  // Once rate and channels are known, later packets are not parsed.
  if (a.Channels > 0)
    return;
  int rate = 0, channels = 0;
  bool ok = false;
  if (coding == kCodingAc3 && n > 4) {
    // Stream number, frame count, first access unit pointer (1 + bytes before the frame).
    const size_t first = size_t(be16(data + 2));
    if (data[1] > 0 && first >= 1 && 4 + first - 1 < n)
      ok = ReadAc3Header(data + 4 + first - 1, n - 4 - (first - 1), rate, channels);
  } else if (coding == kCodingMpeg1) {
    ok = FindMpegAudioHeader(data, n, rate, channels);
  } else if (coding == kCodingLpcm) {
    ok = ReadLpcmHeader(data + 1, n - 1, rate, channels);
  }
  // DTS is not parsed, so ok stays false and its stream keeps no rate or channels.
  if (ok) {
    a.Rate = rate;
    a.Channels = channels;
  }
}

void VobScanner::finish() {
  // The order matters: the open rate run and GOP are reported, the last VOBU is closed at the
  // set's end, map entries never met are reported, and then the streams are compared.
  endOverRate();
  closeGop(0);
  closeVobu(uint32_t(m_plan.Sectors));
  if (m_plan.HaveVobus)
    for (; m_admap < m_plan.Vobus.size(); ++m_admap)
      error("vobu-map", m_plan.Vobus[m_admap],
            "the VOBU address map of " + m_plan.IfoName + " names this sector (entry " + num(m_admap) +
                "), which is no NAV pack");
  CompareStreams(m_plan, m_found, m_report, [this](uint32_t s) { return where(s); });
}

} // namespace

// Sectors are numbered across the set in the same whole-sector way as the scanner's file starts; a
// trailing part-sector of a file is not read.
bool ScanVobSet(TDiscSource &disc, const TVobSetPlan &plan, TDiscCheckReport &report, uint64_t &done,
                const std::function<bool(uint64_t)> &progress) {
  VobScanner scanner(plan, report);
  // 256 sectors, 512 KiB per read.
  constexpr size_t kChunk = 256 * kSector;
  std::vector<uint8_t> buffer(kChunk);
  uint32_t sector = 0;
  for (const TDiscEntry *file : plan.Files) {
    const uint64_t sectors = file->Size / kSector;
    for (uint64_t at = 0; at < sectors * kSector;) {
      const size_t n = size_t(std::min<uint64_t>(kChunk, sectors * kSector - at));
      // On a failed read the rest of the file is skipped, but the sector counter still moves past
      // it so later files keep their set numbers; done is not advanced for the skipped bytes.
      if (!disc.Read(*file, at, buffer.data(), n)) {
        report.Error("read", file->Name, "sector " + num(at / kSector), "cannot be read");
        sector += uint32_t((sectors * kSector - at) / kSector);
        break;
      }
      for (size_t s = 0; s < n; s += kSector)
        scanner.pack(sector++, buffer.data() + s);
      at += n;
      done += n;
      // Stopping returns false without finish, so no end-of-set checks are reported.
      if (progress && !progress(done))
        return false;
    }
  }
  scanner.finish();
  return true;
}
