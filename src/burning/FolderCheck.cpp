/*
 * Checks a DVD-Video folder before it is written out and returns the first problem it finds as a
 * completion code, a text and a detail that names the file. CheckDiscFolder takes the files in
 * disc order from ListDvdFiles and groups them into sets keyed by title set number. While
 * grouping, it adds up each set's start and length in sectors. It then checks presence (code 2),
 * then the file sizes and each IFO's sector fields against those computed positions (code 3), then
 * the video manager's title search table, and last whether libdvdread opens the folder. Each stage
 * returns on its first failure, so later stages can assume what earlier ones checked, for example
 * that every set has an IFO and a BUP.
 */
#include "burning/FolderCheck.h"

#include "burning/DvdFolder.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The IFO fields count in these units. An IFO must hold at least one whole sector, so the fixed
// header fields read below lie inside it.
constexpr uint32_t kSector = 2048;

// VMGI_MAT and VTSI_MAT fields (the same offsets in both where they share a meaning).
constexpr size_t kMatLastSector = 0x0C;    // VMG_EA / VTS_EA: last sector of the set
constexpr size_t kMatIfoLastSector = 0x1C; // VMGI_EA / VTSI_EA: last sector of the IFO
constexpr size_t kVmgTitleSets = 0x3E;     // VMG_NOTS
constexpr size_t kMatMenuVobs = 0xC0;      // VMGM_VOBS_SA / VTSM_VOBS_SA
constexpr size_t kVtsTitleVobs = 0xC4;     // VTSTT_VOBS_SA
// This has the same offset as kVtsTitleVobs, but it is read only from VIDEO_TS.IFO, where it gives
// the sector of the title search table.
constexpr size_t kVmgTitleSearch = 0xC4;   // TT_SRPT_SA
// TT_SRPT: number of titles, then 12-byte entries from byte 8; VTSN and VTS_SA in each.
constexpr size_t kTtEntries = 8, kTtEntrySize = 12, kTtTitleSet = 6, kTtTitleSetSector = 8;

// Builds the check result. `code` indexes texts, so it must be 0..3, the codes documented for
// TFolderCheck; 0 gives empty text.
TFolderCheck result(int code, std::string detail) {
  static const char *const texts[] = {
      "", "Write Failed - No files in the folder", "Write Failed - IFO / BUP missing",
      "Write Failed - IFO contains invalid data. Will not work on some dvd players"};
  return {code, texts[code], std::move(detail)};
}

// Big-endian reads, which is how IFO fields are stored. The caller must keep at+3 (at+1 for be16)
// inside b.
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t> &b, size_t at) {
  return uint16_t(b[at] << 8 | b[at + 1]);
}

// An unopenable or empty file yields an empty vector. setMismatch's header check then rejects it
// as not an IFO.
std::vector<uint8_t> readAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of one set (the video manager is set 0) and where the set starts, in sectors
// from the start of VIDEO_TS.IFO, as a disc holds them.
struct TSet {
  // These point into CheckDiscFolder's `files` vector. They stay valid because that vector is not
  // changed after the sets are built.
  const TDvdFile *Ifo = nullptr, *MenuVob = nullptr, *Bup = nullptr;
  std::vector<const TDvdFile *> TitleVobs;
  // Start and Sectors include each file's Padding, so they give where the set lies on the disc,
  // not just the sum of its file sizes.
  uint32_t Start = 0, Sectors = 0;
};

std::string sectorText(const char *what, uint32_t found, uint32_t expected) {
  return std::string(what) + " is " + std::to_string(found) + ", the files give " + std::to_string(expected);
}

// The disagreement between a set's IFO and its files, or "".
std::string setMismatch(const TSet &set, const std::vector<uint8_t> &ifo) {
  const std::string name = set.Ifo->Name + ": ";
  // The 12-byte identifier at the start of the IFO differs between the video manager (set 0) and a
  // title set.
  const char *identifier = set.Ifo->TitleSet == 0 ? "DVDVIDEO-VMG" : "DVDVIDEO-VTS";
  if (ifo.size() < kSector || std::string(ifo.begin(), ifo.begin() + 12) != identifier)
    return name + "not an IFO file (no " + identifier + " header)";
  // Each field below holds either a last sector (hence the +1) or a start sector counted from the
  // IFO's own first sector. Each is compared with what the file sizes give. Example: a 3-sector
  // IFO must give IFO last sector 2, and a menu VOB must then start at 3.
  const uint32_t ifoSectors = set.Ifo->Sectors();
  const uint32_t menuSectors = set.MenuVob ? set.MenuVob->Sectors() : 0;
  if (be32(ifo, kMatIfoLastSector) + 1 != ifoSectors)
    return name + sectorText("its last sector", be32(ifo, kMatIfoLastSector), ifoSectors - 1);
  // A menu VOB that no menu uses may lie there with a start of 0; one that is named must
  // start right after the IFO.
  const uint32_t menuStart = be32(ifo, kMatMenuVobs);
  // A start of 0 passes even when a menu VOB exists. Without a menu VOB the expected value is 0,
  // so any nonzero start fails.
  if (menuStart != 0 && menuStart != (set.MenuVob ? ifoSectors : 0))
    return name + sectorText("the menu VOB's start sector", menuStart, set.MenuVob ? ifoSectors : 0);
  // Only a title set records where its title VOBs start: right after the IFO and the menu VOB. For
  // example, a 3-sector IFO and a 100-sector menu VOB give 103.
  if (set.Ifo->TitleSet != 0 && be32(ifo, kVtsTitleVobs) != ifoSectors + menuSectors)
    return name +
           sectorText("the title VOBs' start sector", be32(ifo, kVtsTitleVobs), ifoSectors + menuSectors);
  // set.Sectors counts the BUP and any Padding before it. So an IFO that declares a larger set
  // passes only if ListDvdFiles put that gap in as Padding.
  if (be32(ifo, kMatLastSector) + 1 != set.Sectors)
    return name + sectorText("the set's last sector", be32(ifo, kMatLastSector), set.Sectors - 1);
  return {};
}

// libdvdread log callback. It keeps only the first error-level message, in the string passed as
// context, and drops other levels and later errors. vsnprintf cuts a message to 511 characters.
void quietLog(void *context, dvd_logger_level_t level, const char *format, va_list args) {
  auto *first = static_cast<std::string *>(context);
  if (level != DVD_LOGGER_LEVEL_ERROR || !first->empty())
    return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  *first = line;
}

// libdvdread's view: the folder opens and every IFO of sets 0..titleSets parses.
std::string libdvdreadFailure(const fs::path &videoTs, int titleSets) {
  // Collects libdvdread's first error, reaching quietLog through the logger's context pointer.
  std::string message;
  const dvd_logger_cb logger = {quietLog};
  // The unique_ptr deleter runs DVDClose on every return path.
  std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t *)> dvd(DVDOpen2(&message, &logger, videoTs.c_str()),
                                                              DVDClose);
  if (!dvd)
    return "libdvdread cannot open the folder" + (message.empty() ? std::string() : ": " + message);
  // Covers sets 0..titleSets as counted by VIDEO_TS.IFO. Each handle is closed as soon as it
  // parses, since only success is checked.
  for (int n = 0; n <= titleSets; ++n) {
    ifo_handle_t *ifo = ifoOpen(dvd.get(), n);
    if (!ifo) {
      char name[16];
      // Builds the IFO's name with the same pattern CheckDiscFolder uses, so the detail points at
      // the file.
      std::snprintf(name, sizeof name, n == 0 ? "VIDEO_TS.IFO" : "VTS_%02d_0.IFO", n);
      return std::string(name) + ": libdvdread cannot read it" +
             (message.empty() ? std::string() : ": " + message);
    }
    ifoClose(ifo);
  }
  return {};
}

} // namespace

TFolderCheck CheckDiscFolder(const fs::path &folder) {
  // VideoTsFolder may return dir/VIDEO_TS even when that folder does not exist, hence the
  // directory test before listing.
  const fs::path videoTs = VideoTsFolder(folder);
  std::vector<TDvdFile> files;
  std::vector<std::string> others;
  std::string error;
  if (!fs::is_directory(videoTs))
    return result(1, videoTs.string() + ": no such folder");
  if (!ListDvdFiles(videoTs, files, others, error))
    return result(1, error);
  if (files.empty())
    return result(1, videoTs.string() + ": no DVD-Video file in the folder");

  std::map<int, TSet> sets;
  // position counts sectors from the start of VIDEO_TS.IFO. Because files arrive in disc order, a
  // set's Start is the position when its first file arrives.
  uint32_t position = 0;
  for (const TDvdFile &f : files) {
    TSet &set = sets[f.TitleSet];
    // Only a freshly created map entry has no file yet, so the start is recorded once per set.
    if (set.Ifo == nullptr && set.MenuVob == nullptr && set.TitleVobs.empty() && set.Bup == nullptr)
      set.Start = position;
    switch (f.Type) {
    case TDvdFile::Ifo:
      set.Ifo = &f;
      break;
    case TDvdFile::MenuVob:
      set.MenuVob = &f;
      break;
    case TDvdFile::TitleVob:
      set.TitleVobs.push_back(&f);
      break;
    case TDvdFile::Bup:
      set.Bup = &f;
      break;
    }
    // Padding counts toward the set of the file it precedes. Example: video manager files of 10,
    // 20 and 10 sectors give set 0 Start 0 and Sectors 40, and the next set Start 40.
    set.Sectors += f.Padding + f.Sectors();
    position += f.Padding + f.Sectors();
  }

  // Presence: the video manager, then each set's IFO and BUP.
  if (!sets.count(0) || !sets[0].Ifo)
    return result(2, "VIDEO_TS.IFO is missing");
  // Every set in the map came from at least one file. One of the four is therefore present, and
  // front() is never reached on an empty list.
  for (const auto &[number, set] : sets) {
    const TDvdFile *any = set.Ifo       ? set.Ifo
                          : set.Bup     ? set.Bup
                          : set.MenuVob ? set.MenuVob
                                        : set.TitleVobs.front();
    // The first 8 characters give the set's stem, e.g. VTS_01_ plus 1 from VTS_01_1.VOB, or
    // VIDEO_TS from VIDEO_TS.BUP.
    const std::string stem = any->Name.substr(0, 8);
    if (!set.Ifo)
      return result(2, stem + ".IFO is missing");
    if (!set.Bup)
      return result(2, stem + ".BUP is missing");
  }
  const std::vector<uint8_t> vmg = readAll(sets[0].Ifo->Path);
  // The title set count comes from VMG_NOTS. A VIDEO_TS.IFO shorter than a sector gives 0 here and
  // fails the header check later.
  const int titleSets = vmg.size() >= kSector ? be16(vmg, kVmgTitleSets) : 0;
  // Only the sets named by the video manager must exist. Further title sets on disk are not
  // rejected by this loop.
  for (int n = 1; n <= titleSets; ++n)
    if (!sets.count(n)) {
      char name[16];
      std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", n);
      return result(2, std::string(name) + " is missing (VIDEO_TS.IFO names " + std::to_string(titleSets) +
                           " title sets)");
    }

  // Contents: whole sectors, numbered title VOBs, and the IFO addresses against the files.
  for (const TDvdFile &f : files)
    if (f.Type != TDvdFile::Ifo && f.Type != TDvdFile::Bup && f.Size % kSector != 0)
      return result(3, f.Name + ": " + std::to_string(f.Size) + " bytes, not whole sectors of 2048");
  // The IFO and BUP must match in size only; their bytes are not compared.
  for (const auto &[number, set] : sets) {
    if (set.Bup->Size != set.Ifo->Size)
      return result(3, set.Bup->Name + ": " + std::to_string(set.Bup->Size) + " bytes, its IFO " +
                           std::to_string(set.Ifo->Size));
    if (number > 0 && set.TitleVobs.empty())
      return result(3, set.Ifo->Name + ": the title set has no title VOB");
    // ListDvdFiles returns title VOBs in number order, so the k-th must be number k+1. For
    // example, VOBs 1, 2, 4 fail at k=2, reporting VOB 3 missing.
    for (size_t k = 0; k < set.TitleVobs.size(); ++k)
      if (set.TitleVobs[k]->VobNumber != int(k + 1))
        return result(3, set.Ifo->Name + ": title VOB " + std::to_string(k + 1) + " is missing");
    // The video manager's bytes are already in vmg. Each title set's IFO is read here, one at a
    // time.
    const std::string mismatch = setMismatch(set, number == 0 ? vmg : readAll(set.Ifo->Path));
    if (!mismatch.empty())
      return result(3, mismatch);
  }
  // vmg holds at least one sector here because set 0 passed setMismatch. The 64-bit product keeps
  // a huge sector number from wrapping before it is compared with the file size.
  const uint32_t titleSearch = be32(vmg, kVmgTitleSearch);
  if ((uint64_t(titleSearch) + 1) * kSector > vmg.size())
    return result(3, "VIDEO_TS.IFO: the title search table lies outside the file");
  const size_t table = size_t(titleSearch) * kSector;
  // Reads the number of titles, then checks that all of their entries lie inside the file before
  // any entry is read.
  const int titles = be16(vmg, table);
  if (table + kTtEntries + size_t(titles) * kTtEntrySize > vmg.size())
    return result(3, "VIDEO_TS.IFO: the title search table runs past the file's end");
  for (int t = 0; t < titles; ++t) {
    const size_t entry = table + kTtEntries + size_t(t) * kTtEntrySize;
    // The title set number (VTSN) is the single byte at offset 6 of each entry.
    const int number = vmg[entry + kTtTitleSet];
    const std::string title = "VIDEO_TS.IFO: title " + std::to_string(t + 1);
    if (number < 1 || !sets.count(number))
      return result(3, title + " names title set " + std::to_string(number) + ", which is not there");
    // Each title's title set start must equal the Start computed from file sizes and padding.
    if (be32(vmg, entry + kTtTitleSetSector) != sets[number].Start)
      return result(3, title + ": " +
                           sectorText("its title set's start sector", be32(vmg, entry + kTtTitleSetSector),
                                      sets[number].Start));
  }

  // libdvdread runs last, only after all structural checks have passed.
  const std::string unreadable = libdvdreadFailure(videoTs, titleSets);
  if (!unreadable.empty())
    return result(3, unreadable);
  return {};
}
