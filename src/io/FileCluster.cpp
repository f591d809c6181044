/*
 * Keeps the list of pieces that make up one logical file and hands out the single stream that
 * reads or writes across them. Each piece gets a fixed logical offset when it is appended, right
 * after the previous piece's capacity, so listed offsets never move. SetDvdFiles and SetInputFile
 * rebuild the list from scratch. OpenRead and OpenWrite close the previous stream and the pieces'
 * files before attaching a new stream, which the cluster owns. The pieces' recorded sizes are what
 * CheckUnchanged and the read stream compare against the files on disk.
 */
#include "io/FileCluster.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "io/SpannedFileStream.h"
#include "io/FilePaths.h"

// ---- TFileAtom

TFileAtom::TFileAtom(std::string fileName, int64_t clusterOffset, int64_t capacity, int64_t fileSize)
    : FileName(std::move(fileName)), Cluster_offset(clusterOffset), m_capacity(std::max(capacity, fileSize)),
      m_fileSize(fileSize) {
}

TFileAtom::~TFileAtom() = default;

// Capacity only grows: shrinking the size keeps the reserved range, so the offsets of later pieces
// stay valid.
void TFileAtom::SetFileSize(int64_t size) {
  m_fileSize = size;
  m_capacity = std::max(m_capacity, size);
  if (m_stream)
    m_stream->SetSize(size);
}

// The old stream is reset first, so the previous file is closed before the same name is opened
// again.
TWFileStream *TFileAtom::OpenStream(uint32_t mode) {
  m_stream.reset();
  m_stream = std::make_unique<TWFileStream>(FileName, mode);
  return m_stream.get();
}

// ---- TFileCluster

TFileCluster::TFileCluster() = default;

TFileCluster::~TFileCluster() {
  CloseStream();
}

// The cluster stream goes first because its destructor closes the pieces' files; the loop then
// closes any piece file still open.
void TFileCluster::CloseStream() {
  m_stream.reset();
  for (auto &a : m_atoms)
    a->CloseStream();
}

void TFileCluster::Clear() {
  CloseStream();
  m_atoms.clear();
}

TFileAtom &TFileCluster::AddFile(const std::string &fileName, int64_t capacity) {
  // Example: if the last piece sits at offset 1000 with capacity 500, the new piece starts at
  // 1500. The first piece starts at 0.
  int64_t offset = m_atoms.empty() ? 0 : m_atoms.back()->Cluster_offset + m_atoms.back()->Capacity();
  // fileSize gives -1 for a missing file; the clamp records such a piece as empty.
  int64_t size = std::max<int64_t>(widepath::fileSize(fileName), 0);
  if (capacity < 0)
    capacity = size;
  m_atoms.push_back(std::make_unique<TFileAtom>(fileName, offset, capacity, size));
  return *m_atoms.back();
}

void TFileCluster::SetDvdFiles(int titleSet, bool isVideoManager) {
  Clear();
  std::string path = Path();
  if (isVideoManager) {
    AddFile(path + "VIDEO_TS.VOB", kVobFileCapacity);
    return;
  }
  // All nine names are listed whether or not their files exist yet; missing ones have size 0.
  for (int i = 1; i <= 9; ++i) {
    char name[32];
    // Example: titleSet 3 and i 2 give "VTS_03_2.VOB".
    std::snprintf(name, sizeof name, "VTS_%.2d_%d.VOB", titleSet, i);
    AddFile(path + name, kVobFileCapacity);
  }
}

void TFileCluster::SetInputFile(const std::string &fileName) {
  Clear();
  std::string ext = widepath::extractFileExt(fileName);
  // The extension is lower-cased so that ".VOB" and ".Vob" take the VOB path too.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext != ".vob") {
    AddFile(fileName, -1);
    // Stops at the first missing number. Example: with movie.avi.001 and .002 present and .003
    // missing, the cluster has three pieces.
    for (int i = 1; i <= 998; ++i) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, ".%.3d", i);
      std::string piece = fileName + suffix;
      if (!widepath::fileExists(piece))
        break;
      AddFile(piece, -1);
    }
    return;
  }
  // VTS_nn_d.VOB: the digit d tells where in the title set's series the file stands.
  std::string folder = widepath::extractFilePath(fileName);
  std::string name = widepath::extractFileName(fileName);
  AddFile(fileName, -1);
  // Index 7 is the character after "VTS_nn_". A name shorter than that, or one whose digit there
  // is outside 1–9 such as _0, stays alone.
  if (name.size() < 8 || name[7] < '1' || name[7] > '9')
    return;
  for (char d = char(name[7] + 1); d <= '9'; ++d) {
    std::string next = name;
    next[7] = d;
    if (!widepath::fileExists(folder + next))
      break;
    AddFile(folder + next, -1);
  }
}

bool TFileCluster::DeleteFiles() {
  CloseStream();
  bool ok = true;
  for (auto &a : m_atoms) {
    if (widepath::fileExists(a->FileName) && !widepath::deleteFile(a->FileName))
      ok = false;
    // The recorded size is zeroed even when the deletion failed.
    a->m_fileSize = 0;
  }
  return ok;
}

int64_t TFileCluster::TotalSize() const {
  int64_t sum = 0;
  for (auto &a : m_atoms)
    sum += a->FileSize();
  return sum;
}

// A missing file gives -1 here, so it never matches a recorded size and is reported.
bool TFileCluster::CheckUnchanged(std::string &name) const {
  for (auto &a : m_atoms) {
    if (widepath::fileSize(a->FileName) != a->FileSize()) {
      name = a->FileName;
      return false;
    }
  }
  name.clear();
  return true;
}

std::string TFileCluster::Path() const {
  if (!m_path.empty())
    return m_path;
  if (!m_atoms.empty())
    return widepath::extractFilePath(m_atoms.front()->FileName);
  return std::string();
}

void TFileCluster::SetPath(const std::string &path) {
  // An empty path clears the set folder, so Path falls back to the first piece's folder.
  m_path = path.empty() ? path : widepath::includeTrailingPathDelimiter(path);
}

// The old stream must close before the new one is built. Its destructor closes every piece's file,
// and if it ran after the new stream opened them, it would close the new stream's files.
TFileClusterReadOnlyStream &TFileCluster::OpenRead() {
  CloseStream();
  auto s = std::make_unique<TFileClusterReadOnlyStream>(*this);
  auto &ref = *s;
  m_stream = std::move(s);
  return ref;
}

TFileClusterRWStream &TFileCluster::OpenWrite() {
  CloseStream();
  auto s = std::make_unique<TFileClusterRWStream>(*this);
  auto &ref = *s;
  m_stream = std::move(s);
  return ref;
}
