/*
 * Checks each set's IFO against its backup, the files' disc positions and libdvdread's parsed
 * tables, and turns each VOB set into a plan for the VOB scan. run groups the disc files by set
 * number. For each set, the raw IFO bytes are read first for the header, backup and address
 * checks; then libdvdread opens the set for the cell, VOBU, program chain and time map checks. The
 * video manager's handle is kept until every set is done, because its title search table and set
 * count concern all sets.
 */
#include "burning/DiscCheckIfo.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// IFO addresses count 2048-byte sectors; byte offsets in findings are these sectors times kSector.
constexpr uint32_t kSector = 2048;

// VMGI_MAT and VTSI_MAT fields (the same offsets in both where they share a meaning).
constexpr size_t kMatLastSector = 0x0C;    // VMG_EA / VTS_EA: last sector of the set
constexpr size_t kMatIfoLastSector = 0x1C; // VMGI_EA / VTSI_EA: last sector of the IFO
constexpr size_t kMatMenuVobs = 0xC0;      // VMGM_VOBS_SA / VTSM_VOBS_SA
constexpr size_t kVtsTitleVobs = 0xC4;     // VTSTT_VOBS_SA
// C_ADT: 8-byte header, 12 bytes per cell; VOBU_ADMAP: 4-byte header, 4 bytes per VOBU.
constexpr size_t kCadtHeader = 8, kCadtEntry = 12, kAdmapHeader = 4;

// Lets unique_ptr close the libdvdread handles on every path out, including continue.
struct IfoCloser {
  void operator()(ifo_handle_t *i) const { ifoClose(i); }
};
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

// A big-endian 32-bit read; the caller must keep at + 3 inside b.
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::string hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
  return s;
}
// For example, byteAt(0x1C, "last sector of the IFO") gives "byte 0x1C (last sector of the IFO)".
std::string byteAt(uint64_t offset, const std::string &field) {
  return "byte " + hex(offset) + " (" + field + ")";
}
std::string num(uint64_t v) {
  return std::to_string(v);
}

// Set 0 is the video manager: setName(0, "IFO") is "VIDEO_TS.IFO" and setName(3, "IFO") is
// "VTS_03_0.IFO"; part numbers the title VOBs.
std::string setName(int set, const char *ext, int part = 0) {
  char name[16];
  if (set == 0)
    std::snprintf(name, sizeof name, "VIDEO_TS.%s", ext);
  else
    std::snprintf(name, sizeof name, "VTS_%02d_%d.%s", set, part, ext);
  return name;
}

// The files of one set as they lie on the disc.
struct TSetFiles {
  // These point into m_disc.Files(), so that list must not change while the checker runs; each is
  // null when the set lacks the file.
  const TDiscEntry *Ifo = nullptr, *MenuVob = nullptr, *Bup = nullptr;
  // Kept in the order Files() lists them; checkSetAddresses expects the k-th to carry VOB number
  // k+1.
  std::vector<const TDiscEntry *> TitleVobs;
};

class IfoChecker {
public:
  IfoChecker(TDiscSource &disc, TDiscCheckReport &report) : m_disc(disc), m_report(report) {}

  std::vector<TVobSetPlan> run();

private:
  void checkBackup(const TSetFiles &set, const std::vector<uint8_t> &ifo);
  void checkSetAddresses(int number, const TSetFiles &set, const std::vector<uint8_t> &ifo);
  void checkTitleSearch(const ifo_handle_t &vmg);
  TVobSetPlan plan(const std::string &label, const std::string &ifoName,
                   std::vector<const TDiscEntry *> files, const c_adt_t *cadt, uint32_t cadtSector,
                   const vobu_admap_t *admap, uint32_t admapSector);
  void checkProgramChain(const TVobSetPlan &p, const pgc_t &pgc, const std::string &what);
  void checkTimeMap(const TVobSetPlan &p, const ifo_handle_t &vts);
  void declareFromChains(TDeclaredStreams &d, const std::vector<const pgc_t *> &chains);
  // The streams the chains name, then each chain against the set's cells ("<kind> program
  // chain n").
  void checkChains(TVobSetPlan &p, const std::vector<const pgc_t *> &chains, const std::string &kind);

  TDiscSource &m_disc;
  TDiscCheckReport &m_report;
  // Ordered by set number, so the video manager (set 0) is handled before the title sets.
  std::map<int, TSetFiles> m_sets;
};

// Needs set.Ifo to be set. The size check comes first because std::mismatch reads bup as far as
// ifo. The BUP name takes the IFO name's first nine characters, e.g. "VTS_01_0.", and appends
// "BUP".
void IfoChecker::checkBackup(const TSetFiles &set, const std::vector<uint8_t> &ifo) {
  if (!set.Bup) {
    m_report.Error("bup-missing", set.Ifo->Name, "",
                   "its backup " + set.Ifo->Name.substr(0, 9) + "BUP is missing");
    return;
  }
  const std::vector<uint8_t> bup = m_disc.ReadAll(*set.Bup);
  if (bup.size() != ifo.size()) {
    m_report.Error("bup-differs", set.Bup->Name, "",
                   num(bup.size()) + " bytes, its IFO " + num(ifo.size()) +
                       ": the backup differs from the IFO");
    return;
  }
  const auto diff = std::mismatch(ifo.begin(), ifo.end(), bup.begin());
  if (diff.first != ifo.end()) {
    const size_t at = size_t(diff.first - ifo.begin());
    // Counts every differing byte from the first difference on, for the finding's text.
    size_t count = 0;
    for (size_t i = at; i < ifo.size(); ++i)
      count += ifo[i] != bup[i];
    m_report.Error("bup-differs", set.Bup->Name, "byte " + hex(at),
                   "the backup differs from " + set.Ifo->Name + " (" + num(count) +
                       (count == 1 ? " byte differs" : " bytes differ") + ", the first here)");
  }
}

// The set's own addresses against the files' real positions: the IFO's last sector, the menu
// VOB's and the title VOBs' start, the set's last sector.
void IfoChecker::checkSetAddresses(int number, const TSetFiles &set, const std::vector<uint8_t> &ifo) {
  const std::string &name = set.Ifo->Name;
  // The IFO's addresses are relative to the set's first sector, which is the IFO's own.
  const uint32_t start = set.Ifo->Sector;
  // Rounded up: an IFO of 6144 bytes spans 3 sectors, so its last-sector field must read 2.
  const uint32_t ifoSectors = uint32_t((set.Ifo->Size + kSector - 1) / kSector);
  auto mismatch = [&](const char *kind, size_t field, const std::string &what, uint64_t stated,
                      uint64_t real) {
    m_report.Error(kind, name, byteAt(field, what), "says " + num(stated) + ", the disc has " + num(real));
  };
  if (be32(ifo, kMatIfoLastSector) + 1 != ifoSectors)
    mismatch("ifo-end", kMatIfoLastSector, "last sector of the IFO", be32(ifo, kMatIfoLastSector),
             ifoSectors - 1);
  const uint32_t menuStart = be32(ifo, kMatMenuVobs);
  if (set.MenuVob) {
    // A zero start with a menu VOB present only warns, since no menu reaches the file; a nonzero
    // start without a menu VOB is an error.
    if (menuStart == 0)
      m_report.Warning("menu-vob-unnamed", name, byteAt(kMatMenuVobs, "menu VOB start"),
                       "is 0, but " + set.MenuVob->Name + " is on the disc (no menu will use it)");
    else if (menuStart != set.MenuVob->Sector - start)
      mismatch("menu-vob-start", kMatMenuVobs, "menu VOB start", menuStart, set.MenuVob->Sector - start);
  } else if (menuStart != 0) {
    m_report.Error("menu-vob-start", name, byteAt(kMatMenuVobs, "menu VOB start"),
                   "names sector " + num(menuStart) + ", but there is no menu VOB");
  }
  // Only title sets have title VOBs; set 0 skips these checks.
  if (number > 0) {
    if (set.TitleVobs.empty())
      m_report.Error("title-vobs", name, "", "the title set has no title VOB");
    else if (be32(ifo, kVtsTitleVobs) != set.TitleVobs.front()->Sector - start)
      mismatch("title-vob-start", kVtsTitleVobs, "title VOBs start", be32(ifo, kVtsTitleVobs),
               set.TitleVobs.front()->Sector - start);
    for (size_t k = 0; k < set.TitleVobs.size(); ++k) {
      const TDiscEntry &v = *set.TitleVobs[k];
      // Each VOB is compared with its position, so one gap reports every VOB after it; VOB numbers
      // 1, 2, 4 report the third entry.
      if (v.VobNumber != int(k + 1))
        m_report.Error("title-vobs", v.Name, "",
                       "title VOB " + num(k + 1) + " of the set is missing before it");
      if (v.Size % kSector != 0)
        m_report.Error("vob-size", v.Name, "", num(v.Size) + " bytes, not whole sectors of 2048");
      if (k > 0) {
        const TDiscEntry &before = *set.TitleVobs[k - 1];
        // VOB k must start right after the last sector, whole or partial, of VOB k-1.
        if (v.Sector != before.Sector + (before.Size + kSector - 1) / kSector)
          m_report.Error("title-vobs", v.Name, "sector " + num(v.Sector),
                         "does not follow " + before.Name +
                             " on the disc (the title VOBs are one run of sectors)");
      }
    }
  }
  if (set.Bup) {
    // The BUP closes the set. With the IFO at sector 100 and a 4096-byte BUP at sector 500, the
    // last sector is 500 + 2 - 1 - 100 = 401. This check is made only when the BUP exists.
    const uint64_t last = set.Bup->Sector + (set.Bup->Size + kSector - 1) / kSector - 1 - start;
    if (be32(ifo, kMatLastSector) != last)
      mismatch("set-end", kMatLastSector, "last sector of the set", be32(ifo, kMatLastSector), last);
  }
}

// Each title of the video manager names an existing title set and its real start.
void IfoChecker::checkTitleSearch(const ifo_handle_t &vmg) {
  if (!vmg.tt_srpt) {
    m_report.Error("tt-srpt", "VIDEO_TS.IFO", "", "no title search table");
    return;
  }
  // Each title entry is 12 bytes after an 8-byte header in the table's sector; that layout gives
  // the byte offsets in the findings.
  const uint64_t table = uint64_t(vmg.vmgi_mat->tt_srpt) * kSector;
  for (int t = 0; t < vmg.tt_srpt->nr_of_srpts; ++t) {
    const title_info_t &ti = vmg.tt_srpt->title[t];
    const std::string where = byteAt(table + 8 + 12 * uint64_t(t), "title " + num(t + 1));
    const auto set = m_sets.find(ti.title_set_nr);
    // Set 0 is the manager and never a title. A set that has VOBs but no IFO counts as absent.
    if (ti.title_set_nr == 0 || set == m_sets.end() || !set->second.Ifo) {
      m_report.Error("tt-srpt", "VIDEO_TS.IFO", where,
                     "names title set " + num(ti.title_set_nr) + ", which is not on the disc");
      continue;
    }
    // Unlike the IFO's own fields, this entry holds the absolute sector of the title set's IFO.
    if (ti.title_set_sector != set->second.Ifo->Sector)
      m_report.Error("tt-srpt", "VIDEO_TS.IFO", where,
                     "says title set " + num(ti.title_set_nr) + " starts at sector " +
                         num(ti.title_set_sector) + ", it starts at " + num(set->second.Ifo->Sector));
  }
}

// Builds one VOB set's plan and checks its cell table and VOBU map against the set's size; their
// sectors count from the set's first VOB sector. cadtSector and admapSector only place the
// findings inside the IFO.
TVobSetPlan IfoChecker::plan(const std::string &label, const std::string &ifoName,
                             std::vector<const TDiscEntry *> files, const c_adt_t *cadt, uint32_t cadtSector,
                             const vobu_admap_t *admap, uint32_t admapSector) {
  TVobSetPlan p;
  p.Label = label;
  p.IfoName = ifoName;
  p.Files = std::move(files);
  for (const TDiscEntry *f : p.Files)
    p.Sectors += f->Size / kSector;
  if (cadt) {
    // The cell count is the table's length, last_byte + 1, minus its header, divided by the entry
    // size.
    const size_t cells = (cadt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
    for (size_t i = 0; i < cells; ++i) {
      const cell_adr_t &c = cadt->cell_adr_table[i];
      p.Cells.push_back({c.vob_id, c.cell_id, c.start_sector, c.last_sector});
      const std::string where = byteAt(uint64_t(cadtSector) * kSector + kCadtHeader + kCadtEntry * i,
                                       "C_ADT cell " + num(c.vob_id) + "/" + num(c.cell_id));
      // A cell that runs backwards or past the set is reported but stays in the list.
      if (c.start_sector > c.last_sector || c.last_sector >= p.Sectors)
        m_report.Error("cell-address", ifoName, where,
                       "sectors " + num(c.start_sector) + " to " + num(c.last_sector) + " lie outside the " +
                           label + " (" + num(p.Sectors) + " sectors)");
    }
    std::sort(p.Cells.begin(), p.Cells.end(),
              [](const TCellAddress &a, const TCellAddress &b) { return a.First < b.First; });
  } else if (p.Sectors > 0) {
    m_report.Error("cell-address", ifoName, "", "no cell address table for the " + label);
  }
  if (admap) {
    // HaveVobus separates a missing map from an empty one; the later VOBU lookups are skipped only
    // when no map exists.
    p.HaveVobus = true;
    const size_t vobus = (admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    p.Vobus.assign(admap->vobu_start_sectors, admap->vobu_start_sectors + vobus);
    for (size_t i = 0; i < vobus; ++i)
      if (p.Vobus[i] >= p.Sectors || (i > 0 && p.Vobus[i] <= p.Vobus[i - 1])) {
        m_report.Error(
            "vobu-address", ifoName,
            byteAt(uint64_t(admapSector) * kSector + kAdmapHeader + 4 * i, "VOBU_ADMAP entry " + num(i)),
            "sector " + num(p.Vobus[i]) +
                (p.Vobus[i] >= p.Sectors ? " lies outside the " + label : " does not follow the one before"));
      }
  } else if (p.Sectors > 0) {
    m_report.Error("vobu-address", ifoName, "", "no VOBU address map for the " + label);
  }
  return p;
}

// The cells of a program chain lie in the VOB set, start at a VOBU, and are those of the
// cell address table.
void IfoChecker::checkProgramChain(const TVobSetPlan &p, const pgc_t &pgc, const std::string &what) {
  // The loop stops at once if either cell array is missing, so nr_of_cells is never relied on
  // alone.
  for (int c = 0; c < pgc.nr_of_cells && pgc.cell_playback && pgc.cell_position; ++c) {
    const cell_playback_t &cp = pgc.cell_playback[c];
    const cell_position_t &pos = pgc.cell_position[c];
    const std::string where = what + ", cell " + num(c + 1);
    if (cp.first_sector > cp.last_sector || cp.last_sector >= p.Sectors ||
        cp.last_vobu_start_sector > cp.last_sector || cp.last_vobu_start_sector < cp.first_sector) {
      m_report.Error("pgc-cell", p.IfoName, where,
                     "sectors " + num(cp.first_sector) + " to " + num(cp.last_sector) + " (last VOBU " +
                         num(cp.last_vobu_start_sector) + ") lie outside the " + p.Label + " (" +
                         num(p.Sectors) + " sectors)");
      // An out-of-range cell skips the VOBU and table checks, which would only repeat the same
      // fault.
      continue;
    }
    if (p.HaveVobus) {
      // The cell's first sector and the start of its last VOBU must both be VOBU starts.
      for (uint32_t s : {cp.first_sector, cp.last_vobu_start_sector})
        if (!std::binary_search(p.Vobus.begin(), p.Vobus.end(), s))
          m_report.Error("pgc-cell", p.IfoName, where,
                         "sector " + num(s) + " is no VOBU start of the VOBU address map");
    }
    // Cells are matched by VOB id and cell number, and their sectors must then equal the table's
    // exactly.
    const auto entry = std::find_if(p.Cells.begin(), p.Cells.end(), [&](const TCellAddress &a) {
      return a.VobId == pos.vob_id_nr && a.CellId == pos.cell_nr;
    });
    if (entry == p.Cells.end())
      m_report.Error("pgc-cell", p.IfoName, where,
                     "VOB " + num(pos.vob_id_nr) + " cell " + num(pos.cell_nr) +
                         " is not in the cell address table");
    else if (entry->First != cp.first_sector || entry->Last != cp.last_sector)
      m_report.Error("pgc-cell", p.IfoName, where,
                     "sectors " + num(cp.first_sector) + " to " + num(cp.last_sector) +
                         ", the cell address table " + num(entry->First) + " to " + num(entry->Last));
  }
}

void IfoChecker::checkTimeMap(const TVobSetPlan &p, const ifo_handle_t &vts) {
  if (!vts.vts_tmapt)
    return;
  for (int m = 0; m < vts.vts_tmapt->nr_of_tmaps; ++m) {
    const vts_tmap_t &map = vts.vts_tmapt->tmap[m];
    for (int e = 0; e < map.nr_of_entries; ++e) {
      // The mask drops the entry's top bit, leaving a sector counted from the start of the title
      // VOBs.
      const uint32_t s = map.map_ent[e] & 0x7FFFFFFFu;
      // A sector past the set is reported as outside it; otherwise, when a VOBU map exists, the
      // sector must be a VOBU start.
      if (s >= p.Sectors || (p.HaveVobus && !std::binary_search(p.Vobus.begin(), p.Vobus.end(), s))) {
        m_report.Error("time-map", p.IfoName, "time map " + num(m + 1) + ", entry " + num(e + 1),
                       "sector " + num(s) +
                           (s >= p.Sectors ? " lies outside the " + p.Label
                                           : " is no VOBU start of the VOBU address map"));
      }
    }
  }
}

// The stream numbers of the packs that the program chains give to the declared streams.
void IfoChecker::declareFromChains(TDeclaredStreams &d, const std::vector<const pgc_t *> &chains) {
  // Each audio stream's number defaults to its index. The first chain whose control word has bit
  // 15 set supplies bits 8 to 10 instead, so 0x8200 gives stream number 2.
  for (size_t i = 0; i < d.Audio.size(); ++i) {
    d.Audio[i].Number = int(i);
    for (const pgc_t *pgc : chains)
      if (pgc && (pgc->audio_control[i] & 0x8000)) {
        d.Audio[i].Number = (pgc->audio_control[i] >> 8) & 7;
        break;
      }
  }
  bool named = false;
  // Every enabled subpicture control word adds all four of its 5-bit numbers; 0x80010203 adds 0,
  // 1, 2 and 3.
  for (const pgc_t *pgc : chains)
    for (int i = 0; pgc && i < d.SubPictures && i < 32; ++i)
      if (pgc->subp_control[i] & 0x80000000u) {
        named = true;
        for (int shift : {24, 16, 8, 0})
          d.SubPictureNumbers.insert(int(pgc->subp_control[i] >> shift) & 0x1F);
      }
  // When no entry is enabled, the streams are taken as numbered 0 to SubPictures - 1.
  if (!named)
    for (int i = 0; i < d.SubPictures; ++i)
      d.SubPictureNumbers.insert(i);
}

void IfoChecker::checkChains(TVobSetPlan &p, const std::vector<const pgc_t *> &chains,
                             const std::string &kind) {
  // Streams are declared before the chains are checked; null chains are skipped.
  declareFromChains(p.Declared, chains);
  for (size_t i = 0; i < chains.size(); ++i)
    if (chains[i])
      checkProgramChain(p, *chains[i], kind + " program chain " + num(i + 1));
}

// The audio count is capped at 8. The channels field holds the channel count minus one, hence the
// + 1, and Number starts as the index until declareFromChains sets it.
TDeclaredStreams declared(const video_attr_t &v, int audioCount, const audio_attr_t *audio, int subCount) {
  TDeclaredStreams d;
  d.VideoCoding = v.mpeg_version;
  d.Pal = v.video_format == 1;
  d.Aspect = v.display_aspect_ratio;
  d.PictureSize = v.picture_size;
  for (int i = 0; i < audioCount && i < 8; ++i)
    d.Audio.push_back({audio[i].audio_format, audio[i].channels + 1, audio[i].sample_frequency, i});
  d.SubPictures = subCount;
  return d;
}

// Collects the chains of all language units into one list in unit order; a unit without a chain
// table adds nothing.
std::vector<const pgc_t *> menuChains(const pgci_ut_t *ut) {
  std::vector<const pgc_t *> chains;
  for (int u = 0; ut && u < ut->nr_of_lus; ++u)
    for (int i = 0; ut->lu[u].pgcit && i < ut->lu[u].pgcit->nr_of_pgci_srp; ++i)
      chains.push_back(ut->lu[u].pgcit->pgci_srp[i].pgc);
  return chains;
}

std::vector<TVobSetPlan> IfoChecker::run() {
  for (const TDiscEntry &f : m_disc.Files()) {
    // operator[] creates an entry for every set number that has a file, so a set with only VOBs
    // still appears and is reported for its missing IFO.
    TSetFiles &s = m_sets[f.TitleSet];
    switch (f.Type) {
    case TDvdFile::Ifo:
      s.Ifo = &f;
      break;
    case TDvdFile::MenuVob:
      s.MenuVob = &f;
      break;
    case TDvdFile::TitleVob:
      s.TitleVobs.push_back(&f);
      break;
    case TDvdFile::Bup:
      s.Bup = &f;
      break;
    }
  }
  std::vector<TVobSetPlan> plans;
  dvd_reader_t *dvd = m_disc.Dvd();
  IfoPtr vmg;
  for (auto &[number, set] : m_sets) {
    if (!set.Ifo) {
      m_report.Error("ifo-missing", setName(number, "IFO"), "", "is missing");
      continue;
    }
    const std::vector<uint8_t> ifo = m_disc.ReadAll(*set.Ifo);
    const char *identifier = number == 0 ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
    // Requiring a whole sector also covers every raw field read below; the first 12 bytes must
    // match the manager's or the title set's identifier.
    if (ifo.size() < kSector || std::string(ifo.begin(), ifo.begin() + 12) != identifier) {
      m_report.Error("ifo-header", set.Ifo->Name, "",
                     std::string("not an IFO file (no ") + identifier + " header)");
      continue;
    }
    checkBackup(set, ifo);
    // These raw checks run before libdvdread opens the set, so they still report when ifoOpen
    // fails.
    checkSetAddresses(number, set, ifo);

    // Only the libdvdread messages logged during this ifoOpen are joined into the failure's text.
    const size_t messagesBefore = m_disc.DvdMessages().size();
    IfoPtr handle(ifoOpen(dvd, number));
    if (!handle) {
      std::string why;
      for (size_t i = messagesBefore; i < m_disc.DvdMessages().size(); ++i)
        why += (why.empty() ? ": " : "; ") + m_disc.DvdMessages()[i];
      m_report.Error("ifo-unreadable", set.Ifo->Name, "", "libdvdread cannot read it" + why);
      continue;
    }
    const ifo_handle_t &h = *handle;
    if (number == 0) {
      const vmgi_mat_t &mat = *h.vmgi_mat;
      if (set.MenuVob) {
        // The manager's menu VOB gets its own plan; its audio attribute is a single entry, hence
        // the address taken.
        TVobSetPlan p = plan("menu VOB of the video manager", set.Ifo->Name, {set.MenuVob}, h.menu_c_adt,
                             mat.vmgm_c_adt, h.menu_vobu_admap, mat.vmgm_vobu_admap);
        p.Declared = declared(mat.vmgm_video_attr, mat.nr_of_vmgm_audio_streams, &mat.vmgm_audio_attr,
                              mat.nr_of_vmgm_subp_streams);
        checkChains(p, menuChains(h.pgci_ut), "menu");
        plans.push_back(std::move(p));
      }
      // The manager's handle is kept for the checks after the loop, since the manager has no title
      // VOBs.
      vmg = std::move(handle);
      continue;
    }
    const vtsi_mat_t &mat = *h.vtsi_mat;
    if (set.MenuVob) {
      TVobSetPlan p = plan("menu VOB of title set " + num(number), set.Ifo->Name, {set.MenuVob}, h.menu_c_adt,
                           mat.vtsm_c_adt, h.menu_vobu_admap, mat.vtsm_vobu_admap);
      p.Declared = declared(mat.vtsm_video_attr, mat.nr_of_vtsm_audio_streams, &mat.vtsm_audio_attr,
                            mat.nr_of_vtsm_subp_streams);
      checkChains(p, menuChains(h.pgci_ut), "menu");
      plans.push_back(std::move(p));
    }
    if (!set.TitleVobs.empty()) {
      TVobSetPlan p = plan("title VOBs of title set " + num(number), set.Ifo->Name, set.TitleVobs,
                           h.vts_c_adt, mat.vts_c_adt, h.vts_vobu_admap, mat.vts_vobu_admap);
      // Title VOBs take their audio attributes from the title set's array.
      p.Declared = declared(mat.vts_video_attr, mat.nr_of_vts_audio_streams, mat.vts_audio_attr,
                            mat.nr_of_vts_subp_streams);
      std::vector<const pgc_t *> chains;
      for (int i = 0; h.vts_pgcit && i < h.vts_pgcit->nr_of_pgci_srp; ++i)
        chains.push_back(h.vts_pgcit->pgci_srp[i].pgc);
      checkChains(p, chains, "title");
      checkTimeMap(p, h);
      plans.push_back(std::move(p));
    }
  }
  // Without a readable manager, the title search and set count checks are skipped.
  if (vmg) {
    checkTitleSearch(*vmg);
    const int titleSets = vmg->vmgi_mat->vmg_nr_of_title_sets;
    // Calling count before operator[] keeps the lookup from adding sets while m_sets is iterated
    // below.
    for (int n = 1; n <= titleSets; ++n)
      if (!m_sets.count(n) || !m_sets[n].Ifo)
        m_report.Error("ifo-missing", setName(n, "IFO"), "",
                       "is missing (VIDEO_TS.IFO names " + num(titleSets) + " title sets)");
    // Sets numbered past the manager's count are only warned about, since players never reach
    // them.
    for (const auto &[number, set] : m_sets)
      if (number > titleSets)
        m_report.Warning("extra-set", setName(number, "IFO"), "",
                         "title set " + num(number) + " is on the disc, but VIDEO_TS.IFO names only " +
                             num(titleSets));
  }
  return plans;
}

} // namespace

// Plans come back in set order, with each set's menu VOB plan before its title VOB plan.
std::vector<TVobSetPlan> CheckIfoFiles(TDiscSource &disc, TDiscCheckReport &report) {
  return IfoChecker(disc, report).run();
}
