/*
 * Finds a disc folder's VIDEO_TS and lists its DVD-Video files. Names are matched
 * case-insensitively against the VIDEO_TS and VTS_nn_m patterns and given a role; other entries
 * are returned apart. The files are sorted by title set and, within a set, as IFO, menu VOB, title
 * VOBs and BUP. padSets relies on that order to find each set's IFO first and BUP last and to size
 * the padding placed before the BUP from the set size the IFO states.
 */
#include "burning/DvdFolder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char &c : s)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The role of a file named `name` (upper case), or nothing when it is not a DVD-Video file:
// VIDEO_TS.IFO/VOB/BUP, VTS_nn_0.IFO/BUP (nn 01..99), VTS_nn_m.VOB (m 0..9).
std::optional<TDvdFile> classify(const std::string &name) {
  // Only 8.3 names of 12 characters with the dot at index 8 can match.
  if (name.size() != 12 || name[8] != '.')
    return std::nullopt;
  const std::string ext = name.substr(9);
  TDvdFile f;
  f.Name = name;
  if (name.compare(0, 8, "VIDEO_TS") == 0) {
    f.TitleSet = 0;
    if (ext == "IFO")
      f.Type = TDvdFile::Ifo;
    else if (ext == "VOB")
      f.Type = TDvdFile::MenuVob;
    else if (ext == "BUP")
      f.Type = TDvdFile::Bup;
    else
      return std::nullopt;
    return f;
  }
  if (name.compare(0, 4, "VTS_") != 0 || !digit(name[4]) || !digit(name[5]) || name[6] != '_' ||
      !digit(name[7]))
    return std::nullopt;
  // Two digits; 00 is rejected, since VIDEO_TS is set 0.
  f.TitleSet = (name[4] - '0') * 10 + (name[5] - '0');
  const int part = name[7] - '0';
  if (f.TitleSet == 0)
    return std::nullopt;
  if (ext == "VOB") {
    // VTS_nn_0.VOB is the set's menu; 1 to 9 are its title VOBs.
    f.Type = part == 0 ? TDvdFile::MenuVob : TDvdFile::TitleVob;
    f.VobNumber = part;
  } else if (part == 0 && ext == "IFO")
    f.Type = TDvdFile::Ifo;
  else if (part == 0 && ext == "BUP")
    f.Type = TDvdFile::Bup;
  else
    return std::nullopt;
  return f;
}

// Position of a file within its set: IFO, menu VOB, title VOBs 1..9, BUP.
int rank(const TDvdFile &f) {
  switch (f.Type) {
  case TDvdFile::Ifo:
    return 0;
  case TDvdFile::MenuVob:
    return 1;
  case TDvdFile::TitleVob:
    return 1 + f.VobNumber;
  case TDvdFile::Bup:
    return 11;
  }
  // Only reached for a type the switch does not list.
  return 12;
}

int64_t unixSeconds(fs::file_time_type t) {
  // Converted from the file clock to the system clock, then to whole seconds since the Unix epoch.
  const auto system = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The last sector of the set that an IFO gives (VMG_EA / VTS_EA), or nothing when the file
// is no IFO.
std::optional<uint32_t> statedLastSector(const TDvdFile &ifo) {
  constexpr size_t kLastSector = 0x0C;
  char mat[16] = {};
  // Only the first 16 bytes are read: a 12-byte identifier, then the last sector as big-endian 32
  // bits at offset 12. A short or unreadable file, or another identifier, gives nothing.
  std::ifstream in(ifo.Path, std::ios::binary);
  if (!in.read(mat, sizeof mat))
    return std::nullopt;
  const std::string id(mat, 12);
  if (id != "DVDVIDEO-VMG" && id != "DVDVIDEO-VTS")
    return std::nullopt;
  const auto *b = reinterpret_cast<const unsigned char *>(mat + kLastSector);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Padding before each BUP: the sectors its IFO gives the set beyond those of its files.
void padSets(std::vector<TDvdFile> &files) {
  // Files of one set are adjacent after sorting; a set gets padding only if it starts with an IFO
  // and ends with a BUP.
  for (size_t i = 0; i < files.size();) {
    size_t end = i;
    uint64_t sectors = 0;
    for (; end < files.size() && files[end].TitleSet == files[i].TitleSet; ++end)
      sectors += files[end].Sectors();
    TDvdFile &bup = files[end - 1];
    if (files[i].Type == TDvdFile::Ifo && bup.Type == TDvdFile::Bup) {
      const std::optional<uint32_t> last = statedLastSector(files[i]);
      // Files of 1000 sectors and a stated last sector of 1099 give 100 sectors of padding, if
      // that is no more than kMaxSetPadding; a stated size no larger than the files gives none.
      if (last && uint64_t(*last) + 1 > sectors && uint64_t(*last) + 1 - sectors <= kMaxSetPadding)
        bup.Padding = uint32_t(uint64_t(*last) + 1 - sectors);
    }
    i = end;
  }
}

} // namespace

fs::path VideoTsFolder(const fs::path &dir) {
  fs::path d = dir;
  if (!d.has_filename() && d.has_parent_path())
    d = d.parent_path(); // "…/VIDEO_TS/" names VIDEO_TS
  std::error_code ec;
  // The given folder is taken when it is named VIDEO_TS in any case, or when it holds
  // VIDEO_TS.IFO.
  if (upper(d.filename().string()) == "VIDEO_TS" || fs::exists(d / "VIDEO_TS.IFO", ec))
    return d;
  // A copy from a disc may name it in lower case.
  for (const fs::directory_entry &e : fs::directory_iterator(d, ec))
    if (upper(e.path().filename().string()) == "VIDEO_TS" && e.is_directory(ec))
      return e.path();
  // When nothing matches, the plain VIDEO_TS path is returned even if it does not exist, and
  // listing it then reports the error.
  return d / "VIDEO_TS";
}

bool ListDvdFiles(const fs::path &videoTs, std::vector<TDvdFile> &files, std::vector<std::string> &others,
                  std::string &error) {
  files.clear();
  others.clear();
  std::error_code ec;
  fs::directory_iterator it(videoTs, ec);
  if (ec) {
    error = videoTs.string() + ": " + ec.message();
    return false;
  }
  for (const fs::directory_entry &entry : it) {
    const std::string name = entry.path().filename().string();
    std::optional<TDvdFile> f = classify(upper(name));
    // Entries whose names are no DVD-Video file, and matching names that are not regular files, go
    // to others under their own names.
    if (!f || !entry.is_regular_file(ec)) {
      others.push_back(name);
      continue;
    }
    f->Path = entry.path();
    f->Size = entry.file_size(ec);
    if (ec) {
      error = entry.path().string() + ": " + ec.message();
      return false;
    }
    f->ModifiedTime = unixSeconds(entry.last_write_time(ec));
    // Names are compared after upper-casing, so two entries differing only in case collide.
    if (std::any_of(files.begin(), files.end(), [&](const TDvdFile &g) { return g.Name == f->Name; })) {
      error = videoTs.string() + ": " + name + " is there twice, in upper and lower case";
      return false;
    }
    files.push_back(*f);
  }
  // Sorted by set, then by rank; padSets depends on this order.
  std::sort(files.begin(), files.end(), [](const TDvdFile &a, const TDvdFile &b) {
    return a.TitleSet != b.TitleSet ? a.TitleSet < b.TitleSet : rank(a) < rank(b);
  });
  std::sort(others.begin(), others.end());
  padSets(files);
  return true;
}
