#pragma once

// The image of a DVD-Video disc: ISO 9660 (level 1 names, VIDEO_TS and an empty AUDIO_TS)
// and the UDF 1.02 bridge, both describing the same files at the same sectors. The files of
// VIDEO_TS lie contiguous and sector-aligned in the order players expect (see DvdFolder.h),
// so that the sector addresses inside the IFO files are the files' real positions.
//
// The image is produced while it is read: only the file-system tables (a few hundred
// sectors) are held in memory; the files' bytes go from disk to the reader's buffer.

#include "burning/DvdFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TDvdImage {
public:
  // A file of the image and the sector where its data starts.
  struct TPlacedFile {
    TDvdFile File;
    uint32_t Sector = 0;
  };

  // The image of the disc folder `folder` (the folder holding VIDEO_TS, or VIDEO_TS itself),
  // named `volumeName` (the ISO 9660 side holds its IsoVolumeIdentifier form; an empty name
  // takes DefaultVolumeName of the folder). Null with `error` set when the folder cannot be
  // imaged: it cannot be read, holds no DVD-Video file, or is too large for 32-bit sectors.
  static std::unique_ptr<TDvdImage> Open(const std::filesystem::path &folder, const std::string &volumeName,
                                         std::string &error);
  ~TDvdImage();

  // Bytes of the whole image, a multiple of 2048.
  uint64_t Size() const { return uint64_t(m_totalSectors) * kSector; }
  // The next bytes of the image into `buffer`: the number given (less only at the end), 0
  // at the end, -1 on failure (a file that cannot be read or became shorter; see Error).
  int64_t Read(uint8_t *buffer, size_t bytes);
  // Bytes handed out so far.
  uint64_t Position() const { return m_position; }
  const std::string &Error() const { return m_error; }

  // The files in image order, with their sectors.
  const std::vector<TPlacedFile> &Files() const { return m_files; }
  // What the disc folder holds beyond the image, relative to it: entries of VIDEO_TS that
  // are not DVD-Video files ("VIDEO_TS/desktop.ini"), and entries beside VIDEO_TS other than
  // an empty AUDIO_TS ("ORIGINAL" of the copied source files).
  const std::vector<std::string> &LeftOut() const { return m_leftOut; }
  // The names the disc is given: UDF (as asked) and ISO 9660.
  const std::string &VolumeName() const { return m_volumeName; }
  const std::string &IsoVolumeName() const { return m_isoVolumeName; }

  static constexpr uint32_t kSector = 2048;

private:
  TDvdImage() = default;
  bool readFile(size_t index, uint64_t offset, uint8_t *buffer, size_t bytes);

  std::vector<uint8_t> m_head; // the sectors before the first file
  std::vector<uint8_t> m_tail; // the sectors after the last file (the closing UDF anchor)
  std::vector<TPlacedFile> m_files;
  std::vector<std::string> m_leftOut;
  std::string m_volumeName, m_isoVolumeName;
  uint32_t m_totalSectors = 0;
  uint64_t m_position = 0;
  std::string m_error;
  // The file whose stretch of the image is being read, and its descriptor while open.
  size_t m_cursor = 0;
  int m_fd = -1;
  size_t m_openIndex = 0;
};
