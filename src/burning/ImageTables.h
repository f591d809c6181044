#pragma once

// The file-system tables of a DVD-Video image: where everything lies, and the bytes of the
// sectors before the first file (ISO 9660 volume descriptors, path tables and directories;
// UDF volume recognition, anchor, volume descriptor sequences, integrity descriptor, file
// set, file entries and directories) and after the last one (the closing UDF anchor).
//
//   0-15        system area (zeros)
//   16, 17      ISO 9660 primary volume descriptor, set terminator
//   18-20       BEA01, NSR02, TEA01 (UDF volume recognition)
//   21, 22      ISO path tables (L, M)
//   23, 24, 25… ISO directories: root, AUDIO_TS, VIDEO_TS
//   MainVds…    UDF main and reserve volume descriptor sequences (16 sectors each), the
//               logical volume integrity descriptor and its terminator
//   256         UDF anchor volume descriptor pointer
//   257…        the UDF partition: file set descriptor and terminator, file entries and
//               directories of root, AUDIO_TS and VIDEO_TS, the files' entries, the files
//   last        UDF anchor volume descriptor pointer

#include "burning/DvdFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetables {

struct TLayout {
  static constexpr uint32_t kPathTableL = 21, kPathTableM = 22, kIsoRoot = 23, kIsoAudioTs = 24,
                            kIsoVideoTs = 25;
  static constexpr uint32_t kAnchor = 256, kPartition = 257;
  // Partition blocks (relative to kPartition).
  static constexpr uint32_t kFileSet = 0, kRootEntry = 2, kRootDir = 3, kAudioTsEntry = 4, kAudioTsDir = 5,
                            kVideoTsEntry = 6, kVideoTsDir = 7;

  uint32_t IsoVideoTsSectors = 1;
  uint32_t MainVds = 32, ReserveVds = 48, Integrity = 64;
  uint32_t VideoTsDirBytes = 0;      // UDF directory data of VIDEO_TS
  uint32_t FirstFileEntry = 0;       // partition block of the first file's entry
  std::vector<uint32_t> FileSectors; // absolute sector of each file's data
  uint32_t FilesEnd = 0;             // first sector after the last file (the closing anchor)
  uint32_t TotalSectors = 0;
  int64_t RecordingTime = 0; // the newest file's time, so that the same folder gives the same image
};

// Places the files (in the given order) and the tables. False with `error` when the image
// would pass 2^32 sectors.
bool PlanLayout(const std::vector<TDvdFile> &files, TLayout &layout, std::string &error);

// Sectors 0 to the first file's data.
std::vector<uint8_t> HeadSectors(const TLayout &layout, const std::vector<TDvdFile> &files,
                                 const std::string &volumeName, const std::string &isoVolumeName);
// The sectors after the last file.
std::vector<uint8_t> TailSectors(const TLayout &layout);

// Largest piece of a file one ISO 9660 directory record (a 32-bit size) and one UDF short
// allocation descriptor (a 30-bit length) describe; both whole sectors.
constexpr uint64_t kIsoExtentMax = 0xFFFFF800u;
constexpr uint64_t kUdfExtentMax = 0x3FFFF800u;

} // namespace imagetables
