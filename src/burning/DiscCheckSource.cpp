/*
 * Opens a disc for checking, either an ISO image file or a disc folder, lists its DVD-Video files
 * as TDiscEntry records whose sectors count from VIDEO_TS.IFO, and serves byte reads of those
 * files. Open decides which kind of disc it has. For an image it opens the file, then libdvdread,
 * then lists the files through libdvdread's UDF lookup. For a folder it lists the files from the
 * TDvdImage layout first, then opens libdvdread. All reads share one descriptor: the image file's,
 * or the folder file last read, which is reopened when another file is asked for.
 */
#include "burning/DiscCheckSource.h"

#include "burning/DiscImage.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSector = 2048;

// Only warnings and errors are kept. Each is cut to 511 characters, and no more than 50 are kept,
// so a badly damaged disc cannot grow the list without end.
void collectMessage(void *context, dvd_logger_level_t level, const char *format, va_list args) {
  if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
    return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  auto *messages = static_cast<std::vector<std::string> *>(context);
  if (messages->size() < 50)
    messages->push_back(line);
}

// Title set 0 always gives VIDEO_TS.<ext>, whatever the part. Set 3, part 2, "VOB" gives
// "VTS_03_2.VOB", and part 0 with "IFO" gives "VTS_03_0.IFO"; the longest name fits the 16 bytes.
std::string setFileName(int titleSet, int part, const char *ext) {
  char name[16];
  if (titleSet == 0)
    std::snprintf(name, sizeof name, "VIDEO_TS.%s", ext);
  else
    std::snprintf(name, sizeof name, "VTS_%02d_%d.%s", titleSet, part, ext);
  return name;
}

} // namespace

std::unique_ptr<TDiscSource> TDiscSource::Open(const fs::path &disc, std::string &error) {
  std::unique_ptr<TDiscSource> s(new TDiscSource);
  std::error_code ec;
  if (fs::is_regular_file(disc, ec)) {
    s->m_image = true;
    s->m_path = disc;
    s->m_fd = ::open(disc.c_str(), O_RDONLY | O_CLOEXEC);
    if (s->m_fd < 0) {
      error = disc.string() + ": " + std::strerror(errno);
      return nullptr;
    }
    // libdvdread must be open before the listing, because listImage finds the files through m_dvd.
    if (!s->openDvd(error) || !s->listImage(error))
      return nullptr;
    return s;
  }
  if (!fs::is_directory(disc, ec)) {
    error = disc.string() + ": no such folder or image file";
    return nullptr;
  }
  s->m_path = VideoTsFolder(disc);
  // For a folder, m_path is the VIDEO_TS folder, and libdvdread is given that same path.
  if (!s->listFolder(error) || !s->openDvd(error))
    return nullptr;
  return s;
}

TDiscSource::~TDiscSource() {
  if (m_dvd)
    DVDClose(m_dvd);
  if (m_fd >= 0)
    ::close(m_fd);
}

bool TDiscSource::openDvd(std::string &error) {
  static const dvd_logger_cb logger = {collectMessage};
  // m_dvdMessages is the context that collectMessage writes into.
  m_dvd = DVDOpen2(&m_dvdMessages, &logger, m_path.c_str());
  if (!m_dvd) {
    error = m_path.string() + ": libdvdread cannot open it" +
            (m_dvdMessages.empty() ? std::string() : " (" + m_dvdMessages.front() + ")");
    return false;
  }
  return true;
}

// The image's files as its UDF side names them. A set is looked for while its IFO or BUP is
// there; its VOBs by their names.
bool TDiscSource::listImage(std::string &error) {
  struct TFound {
    TDiscEntry Entry;
    uint32_t Lbn;
  };
  std::vector<TFound> found;
  // UDFFindFile returns block 0 for a missing file, so look reports whether the name exists.
  // VobNumber is set only for title VOBs.
  auto look = [&](int set, int part, const char *ext, TDvdFile::Kind kind) {
    const std::string name = setFileName(set, part, ext);
    uint32_t size = 0;
    const uint32_t lbn = UDFFindFile(m_dvd, ("/VIDEO_TS/" + name).c_str(), &size);
    if (lbn == 0)
      return false;
    TFound f{{name, size, 0, set, kind, kind == TDvdFile::TitleVob ? part : 0}, lbn};
    found.push_back(f);
    return true;
  };
  // All 100 title sets are probed, and a set with neither IFO nor BUP is skipped. If set 0 lacks
  // both, the whole open fails. VOBs are looked up only for sets that were found.
  for (int set = 0; set <= 99; ++set) {
    const bool ifo = look(set, 0, "IFO", TDvdFile::Ifo);
    const bool bup = look(set, 0, "BUP", TDvdFile::Bup);
    if (!ifo && !bup) {
      if (set == 0) {
        error = m_path.string() + ": the image holds no VIDEO_TS/VIDEO_TS.IFO or VIDEO_TS.BUP";
        return false;
      }
      continue;
    }
    look(set, 0, "VOB", TDvdFile::MenuVob);
    if (set > 0)
      for (int part = 1; part <= 9; ++part)
        look(set, part, "VOB", TDvdFile::TitleVob);
  }
  std::sort(found.begin(), found.end(), [](const TFound &a, const TFound &b) { return a.Lbn < b.Lbn; });
  const auto vmg = std::find_if(found.begin(), found.end(), [](const TFound &f) {
    return f.Entry.TitleSet == 0 && f.Entry.Type == TDvdFile::Ifo;
  });
  // found is not empty here, because set 0 gave an IFO or a BUP. If only VIDEO_TS.BUP exists, the
  // lowest block is the base. With the IFO at block 300, a VOB at block 310 gets Sector 10, and
  // m_imageBase is 614400.
  const uint32_t base = vmg != found.end() ? vmg->Lbn : found.front().Lbn;
  m_imageBase = uint64_t(base) * kSector;
  for (TFound &f : found) {
    // A file lying before VIDEO_TS.IFO gets a sector past every address of the disc, which
    // no table can name.
    f.Entry.Sector = f.Lbn >= base ? f.Lbn - base : UINT32_MAX;
    m_files.push_back(f.Entry);
  }
  // libdvdread's UDF reading gives its files as one extent; the file's bytes are read from
  // the image at its place.
  return true;
}

bool TDiscSource::listFolder(std::string &error) {
  std::unique_ptr<TDvdImage> image = TDvdImage::Open(m_path, "CHECK", error);
  if (!image)
    return false;
  if (image->Files().empty()) {
    error = m_path.string() + ": no DVD-Video file in the folder";
    return false;
  }
  // m_files and m_paths are filled in step, so an index into one is valid in the other; descriptor
  // relies on this.
  const uint32_t base = image->Files().front().Sector;
  for (const TDvdImage::TPlacedFile &p : image->Files()) {
    const TDvdFile &f = p.File;
    m_files.push_back({f.Name, f.Size, p.Sector - base, f.TitleSet, f.Type, f.VobNumber});
    m_paths.push_back(f.Path);
  }
  return true;
}

const TDiscEntry *TDiscSource::Find(const std::string &name) const {
  for (const TDiscEntry &f : m_files)
    if (f.Name == name)
      return &f;
  return nullptr;
}

int TDiscSource::descriptor(const TDiscEntry &file) {
  if (m_image)
    return m_fd;
  // The index comes from the entry's address, so only entries from Files() or Find() find their
  // path; an index past the end gives -1.
  const size_t index = size_t(&file - m_files.data());
  if (index >= m_files.size())
    return -1;
  // A failed open sets m_fdFile to SIZE_MAX, so the next call tries to open the file again.
  if (m_fdFile != index) {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = ::open(m_paths[index].c_str(), O_RDONLY | O_CLOEXEC);
    m_fdFile = m_fd >= 0 ? index : SIZE_MAX;
  }
  return m_fd;
}

bool TDiscSource::Read(const TDiscEntry &file, uint64_t offset, uint8_t *buffer, size_t bytes) {
  // Reads past the file's end are refused, as are reads of an image file lying before
  // VIDEO_TS.IFO.
  if (offset + bytes > file.Size || (m_image && file.Sector == UINT32_MAX))
    return false;
  const int fd = descriptor(file);
  if (fd < 0)
    return false;
  // In an image, with the base at 614400 and Sector 10, offset 0 is read at byte 634880. In a
  // folder, the offset is used as it stands in the file's own descriptor.
  uint64_t at = m_image ? m_imageBase + uint64_t(file.Sector) * kSector + offset : offset;
  // Short reads are continued, and EINTR is retried; end of file or any other error fails the
  // whole read.
  while (bytes > 0) {
    const ssize_t n = ::pread(fd, buffer, bytes, off_t(at));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    buffer += n;
    bytes -= size_t(n);
    at += uint64_t(n);
  }
  return true;
}

std::vector<uint8_t> TDiscSource::ReadAll(const TDiscEntry &file) {
  std::vector<uint8_t> bytes(file.Size);
  // Files over 64 MiB give an empty result, the same as a failed read.
  if (file.Size > (64u << 20) || !Read(file, 0, bytes.data(), bytes.size()))
    return {};
  return bytes;
}
