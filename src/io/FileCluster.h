#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/Stream.h"

class TFileClusterReadOnlyStream;
class TFileClusterRWStream;

// One piece of a logical file: a file with a fixed place in the cluster's address space.
class TFileAtom {
public:
  TFileAtom(std::string fileName, int64_t clusterOffset, int64_t capacity, int64_t fileSize);
  ~TFileAtom();

  std::string FileName;
  // Logical offset of the piece's first byte.
  int64_t Cluster_offset = 0;
  // Bytes reserved for the piece; the next piece starts at Cluster_offset + Capacity().
  int64_t Capacity() const { return m_capacity; }
  int64_t FileSize() const { return m_fileSize; }
  // Sets the recorded size, raises the capacity to at least that size and resizes the
  // open file (if one is open).
  void SetFileSize(int64_t size);

  // The piece's open file, or null.
  TWFileStream *Stream() const { return m_stream.get(); }
  // Opens the piece's file (replacing an open one); returns it.
  TWFileStream *OpenStream(uint32_t mode);
  void CloseStream() { m_stream.reset(); }

private:
  friend class TFileClusterRWStream;
  friend class TFileCluster;
  int64_t m_capacity = 0;
  int64_t m_fileSize = 0;
  std::unique_ptr<TWFileStream> m_stream;
};

// A logical file stored in several pieces: the VOB series of a title set or of the video
// manager, or an input split into numbered pieces (movie.avi, movie.avi.001, ...).
class TFileCluster {
public:
  // Capacity of each VOB file of a title set: 524 272 sectors, so that no sector is ever
  // split between two files.
  static constexpr int64_t kVobFileCapacity = 0x3FFF8000;

  TFileCluster();
  ~TFileCluster();
  TFileCluster(const TFileCluster &) = delete;
  TFileCluster &operator=(const TFileCluster &) = delete;

  int Count() const { return int(m_atoms.size()); }
  TFileAtom &Item(int i) { return *m_atoms.at(size_t(i)); }
  const TFileAtom &Item(int i) const { return *m_atoms.at(size_t(i)); }
  // Closes the attached stream and removes every piece.
  void Clear();

  // Appends a piece at the end of the logical space. Its FileSize is the file's current size
  // (0 when missing); its capacity the larger of capacity and that size (a negative capacity
  // means the file's own size).
  TFileAtom &AddFile(const std::string &fileName, int64_t capacity);
  // The VOB series: Path + "VIDEO_TS.VOB" for the video manager, else the nine pieces
  // Path + "VTS_nn_1.VOB" ... "VTS_nn_9.VOB", each with kVobFileCapacity.
  void SetDvdFiles(int titleSet, bool isVideoManager);
  // The pieces of an input file: the file and its numbered continuations "name.001", ...
  // (at most 998) as long as they exist; for a ".vob" file the series that the digit of its
  // name starts ("VTS_01_0.VOB" alone, "VTS_01_2.VOB" followed by _3 ... _9 while they exist).
  void SetInputFile(const std::string &fileName);
  // Deletes every piece's file and sets its size to 0; false when a deletion failed.
  bool DeleteFiles();
  int64_t TotalSize() const;
  // False with name = the first piece whose file size differs from its recorded size.
  bool CheckUnchanged(std::string &name) const;

  // The set folder (with trailing delimiter), or the folder of the first piece.
  std::string Path() const;
  void SetPath(const std::string &path);

  // Create and attach a stream over the pieces (the cluster owns it; it lives until the next
  // Open*, Clear or the cluster's end). OpenRead raises EStreamError
  // "File \"%s\" missing or modified" when a piece changed since it was listed.
  TFileClusterReadOnlyStream &OpenRead();
  TFileClusterRWStream &OpenWrite();
  // The attached stream, or null.
  TStream *Stream() const { return m_stream.get(); }
  void CloseStream();

private:
  std::vector<std::unique_ptr<TFileAtom>> m_atoms;
  std::string m_path;
  std::unique_ptr<TStream> m_stream;
};
