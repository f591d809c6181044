/*
 * Builds a DVD-Video disc image that is produced as it is read. Open lists the VIDEO_TS files,
 * notes what the folder holds beyond them, settles the UDF and ISO volume names and plans the
 * layout, keeping only the head and tail sectors in memory. Read then hands out the image front to
 * back: the head bytes, then each file's bytes from disk at its planned sector followed by zeros
 * up to the next file, then the tail. readFile keeps one descriptor, reopened when the file
 * changes and closed once a file's bytes are out.
 */
#include "burning/DiscImage.h"

#include "burning/ImageTables.h"
#include "burning/VolumeName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::unique_ptr<TDvdImage> TDvdImage::Open(const fs::path &folder, const std::string &volumeName,
                                           std::string &error) {
  const fs::path videoTs = VideoTsFolder(folder);
  std::unique_ptr<TDvdImage> image(new TDvdImage);
  std::vector<TDvdFile> files;
  std::vector<std::string> others;
  if (!ListDvdFiles(videoTs, files, others, error))
    return nullptr;
  for (const std::string &name : others)
    image->m_leftOut.push_back("VIDEO_TS/" + name);
  // Beside VIDEO_TS in the disc folder (not when VIDEO_TS itself was named, whose parent
  // may be any folder): everything but an empty AUDIO_TS is left out.
  std::error_code ec;
  // Skipped when the folder named is VIDEO_TS itself, or when the comparison fails.
  if (!fs::equivalent(videoTs, folder, ec) && !ec) {
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (e.path() == videoTs)
        continue;
      // An empty AUDIO_TS is not listed as left out, since the image carries its own.
      if (name == "AUDIO_TS" && e.is_directory(ec) && fs::is_empty(e.path(), ec))
        continue;
      image->m_leftOut.push_back(name);
    }
    std::sort(image->m_leftOut.begin(), image->m_leftOut.end());
  }
  if (files.empty()) {
    error = videoTs.string() + ": no DVD-Video file to write";
    return nullptr;
  }

  image->m_volumeName =
      volumeName.empty() ? DefaultVolumeName(fs::absolute(videoTs).lexically_normal().string()) : volumeName;
  image->m_isoVolumeName = IsoVolumeIdentifier(image->m_volumeName);
  // When no UDF name results, the ISO form serves for both.
  if (image->m_volumeName.empty())
    image->m_volumeName = image->m_isoVolumeName;

  imagetables::TLayout layout;
  if (!imagetables::PlanLayout(files, layout, error))
    return nullptr;
  for (size_t i = 0; i < files.size(); ++i)
    image->m_files.push_back({files[i], layout.FileSectors[i]});
  image->m_head = imagetables::HeadSectors(layout, files, image->m_volumeName, image->m_isoVolumeName);
  image->m_tail = imagetables::TailSectors(layout);
  image->m_totalSectors = layout.TotalSectors;
  return image;
}

TDvdImage::~TDvdImage() {
  if (m_fd >= 0)
    ::close(m_fd);
}

// Reopens only when another file is asked for, and seeks only then: later calls for the same file
// continue where the last read stopped, as Read asks for a file's bytes in order.
bool TDvdImage::readFile(size_t index, uint64_t offset, uint8_t *buffer, size_t bytes) {
  const TDvdFile &file = m_files[index].File;
  if (m_fd < 0 || m_openIndex != index) {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
    m_openIndex = index;
    if (m_fd < 0) {
      m_error = file.Path.string() + ": " + std::strerror(errno);
      return false;
    }
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (offset != 0 && ::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
      m_error = file.Path.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  // read may return fewer bytes than asked, so it loops; EINTR is retried, and 0 before all bytes
  // have arrived means the file has shrunk since it was listed.
  while (bytes > 0) {
    const ssize_t n = ::read(m_fd, buffer, bytes);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      m_error = file.Path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      m_error = file.Path.string() + ": the file became shorter while the image was written";
      return false;
    }
    buffer += n;
    bytes -= size_t(n);
  }
  return true;
}

int64_t TDvdImage::Read(uint8_t *buffer, size_t bytes) {
  // A failure is kept, so every later call returns -1.
  if (!m_error.empty())
    return -1;
  const uint64_t total = Size();
  const uint64_t tailStart = total - m_tail.size();
  size_t done = 0;
  while (done < bytes && m_position < total) {
    const uint64_t pos = m_position;
    size_t n = 0;
    if (pos < m_head.size()) {
      n = size_t(std::min<uint64_t>(bytes - done, m_head.size() - pos));
      std::memcpy(buffer + done, m_head.data() + pos, n);
    } else if (pos >= tailStart) {
      n = size_t(std::min<uint64_t>(bytes - done, total - pos));
      std::memcpy(buffer + done, m_tail.data() + (pos - tailStart), n);
    } else {
      // The file whose sectors hold `pos`, each file taken up to the next one's start (the
      // rest of its last sector, and any padding before the next): files follow each other
      // from the end of the head to the start of the tail, so the first one whose stretch
      // ends after `pos` holds it.
      auto endOf = [&](size_t i) {
        // A file's stretch ends where the next file starts; the last file's stretch ends at the
        // tail.
        return i + 1 < m_files.size() ? uint64_t(m_files[i + 1].Sector) * kSector : tailStart;
      };
      // m_cursor only moves forward, which holds because Read's position never goes back.
      while (endOf(m_cursor) <= pos)
        ++m_cursor;
      const size_t index = m_cursor;
      const TPlacedFile &placed = m_files[index];
      const uint64_t offset = pos - uint64_t(placed.Sector) * kSector;
      // A file of 3000 bytes at sector 100 fills image bytes 204800 to 207799 from disk, then
      // zeros up to the next file's start.
      if (offset < placed.File.Size) {
        n = size_t(std::min<uint64_t>(bytes - done, placed.File.Size - offset));
        if (!readFile(index, offset, buffer + done, n))
          return -1;
      } else {
        // The rest of the file's last sector, and padding.
        n = size_t(std::min<uint64_t>(bytes - done, endOf(index) - pos));
        std::memset(buffer + done, 0, n);
      }
      // Closed as soon as its last data byte or its padding is out, so the next file opens afresh.
      if (offset + n >= placed.File.Size && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
      }
    }
    done += n;
    m_position += n;
  }
  return int64_t(done);
}
