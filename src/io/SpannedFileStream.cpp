/*
 * Gives two continuous stream views over a cluster's pieces. Both go through each piece's own open
 * file and map a logical position to the piece whose Cluster_offset..Capacity range holds it. A
 * piece holding less than its capacity leaves a range with no bytes: the readers skip it and the
 * writer fills it. The read view opens every piece up front and fails if a size changed since
 * listing. The write view opens pieces as it reaches them, creating missing files and folders, and
 * keeps each piece's recorded size current; both close all pieces' files when they end.
 */
#include "io/SpannedFileStream.h"

#include <algorithm>

#include "io/FilePaths.h"

// ---- TFileClusterReadOnlyStream

TFileClusterReadOnlyStream::TFileClusterReadOnlyStream(TFileCluster &cluster) : m_cluster(cluster) {
  // Every piece is opened here, so Read can use a.Stream() without a null check.
  for (int i = 0; i < cluster.Count(); ++i) {
    TFileAtom &a = cluster.Item(i);
    bool ok = false;
    try {
      TWFileStream *s = a.OpenStream(fmOpenRead | fmShareDenyNone);
      // A file that grew, shrank or vanished since listing fails here, because its size no longer
      // equals the recorded FileSize.
      ok = s->Size() == a.FileSize();
      s->SetPosition(0);
    } catch (const EStreamError &) {
      ok = false;
    }
    if (!ok) {
      // The pieces opened before the failure are closed, so the failed constructor leaves no files
      // open.
      for (int j = 0; j < cluster.Count(); ++j)
        cluster.Item(j).CloseStream();
      throw EStreamError("File \"" + a.FileName + "\" missing or modified");
    }
    // m_size is the sum of the data bytes, not of the capacities.
    m_size += a.FileSize();
  }
}

TFileClusterReadOnlyStream::~TFileClusterReadOnlyStream() {
  for (int j = 0; j < m_cluster.Count(); ++j)
    m_cluster.Item(j).CloseStream();
}

int64_t TFileClusterReadOnlyStream::Read(void *buffer, int64_t count) {
  auto out = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  // Each pass serves the piece holding m_pos. m_pos only moves forward and the pieces are in
  // offset order, so a single sweep covers the request.
  for (int i = 0; i < m_cluster.Count() && done < count; ++i) {
    TFileAtom &a = m_cluster.Item(i);
    if (m_pos < a.Cluster_offset || m_pos >= a.Cluster_offset + a.Capacity())
      continue;
    int64_t inPiece = m_pos - a.Cluster_offset;
    int64_t avail = a.FileSize() - inPiece;
    if (avail <= 0) {
      // The rest of this piece's range holds no data: continue at the next piece.
      m_pos = a.Cluster_offset + a.Capacity();
      continue;
    }
    a.Stream()->SetPosition(inPiece);
    // Example: a piece at 0 with capacity 100 holds 60 bytes, m_pos is 50 and count is 30. This
    // reads 10, m_pos jumps to 100, and the next piece supplies the other 20.
    int64_t n = a.Stream()->Read(out + done, std::min(avail, count - done));
    if (n <= 0)
      break;
    done += n;
    m_pos += n;
    // Reading the rest of a piece moves to the next piece's start, skipping the unused tail of its
    // capacity.
    if (n == avail)
      m_pos = a.Cluster_offset + a.Capacity();
  }
  return done;
}

int64_t TFileClusterReadOnlyStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_pos : m_size;
  int64_t target = base + offset;
  if (origin == soCurrent && offset == 0)
    return m_pos;
  // A target outside every piece's range leaves m_pos unchanged.
  for (int i = 0; i < m_cluster.Count(); ++i) {
    const TFileAtom &a = m_cluster.Item(i);
    if (target >= a.Cluster_offset && target < a.Cluster_offset + a.Capacity()) {
      m_pos = target;
      break;
    }
  }
  // The end of the last piece is a valid position too (seek to the end).
  if (target == m_size && m_cluster.Count() > 0 && target != m_pos) {
    const TFileAtom &last = m_cluster.Item(m_cluster.Count() - 1);
    // This holds only when the sizes add up to the end of the last piece's capacity, that is, when
    // every earlier piece is full.
    if (target == last.Cluster_offset + last.Capacity())
      m_pos = target;
  }
  return m_pos;
}

// ---- TFileClusterRWStream

TFileClusterRWStream::TFileClusterRWStream(TFileCluster &cluster) : m_cluster(cluster) {
  // m_pos starts at the summed sizes; with earlier pieces below capacity, that value lies in
  // capacity space and not at the data's true end.
  for (int i = 0; i < cluster.Count(); ++i)
    m_size += cluster.Item(i).FileSize();
  // Opening the first piece up front creates its file and folders even if nothing is ever written.
  if (cluster.Count() > 0)
    openPiece(cluster.Item(0));
  m_pos = m_size;
}

TFileClusterRWStream::~TFileClusterRWStream() {
  for (int j = 0; j < m_cluster.Count(); ++j)
    m_cluster.Item(j).CloseStream();
}

TWFileStream *TFileClusterRWStream::openPiece(TFileAtom &atom) {
  if (atom.Stream())
    return atom.Stream();
  // An existing file is opened for update so its bytes are kept; only a missing one is created,
  // and it starts empty.
  if (widepath::fileExists(atom.FileName))
    return atom.OpenStream(fmOpenReadWrite | fmShareDenyWrite);
  const std::string folder = widepath::extractFilePath(atom.FileName);
  std::string reason;
  if (!widepath::forceFolders(folder, &reason))
    throw EStreamError("Cannot create folder " + folder + ": " + reason);
  return atom.OpenStream(fmCreate);
}

// Linear search. Returns -1 for a position past the last piece's capacity.
int TFileClusterRWStream::pieceAt(int64_t pos) const {
  for (int i = 0; i < m_cluster.Count(); ++i) {
    const TFileAtom &a = m_cluster.Item(i);
    if (pos >= a.Cluster_offset && pos < a.Cluster_offset + a.Capacity())
      return i;
  }
  return -1;
}

int64_t TFileClusterRWStream::Read(void *buffer, int64_t count) {
  auto out = static_cast<uint8_t *>(buffer);
  int64_t done = 0;
  while (done < count) {
    int i = pieceAt(m_pos);
    if (i < 0)
      break;
    TFileAtom &a = m_cluster.Item(i);
    int64_t inPiece = m_pos - a.Cluster_offset;
    int64_t avail = a.FileSize() - inPiece;
    if (avail <= 0) {
      // Reading stops inside a piece's unused range when the next piece holds no data, since
      // nothing further can be read.
      if (i + 1 >= m_cluster.Count() || m_cluster.Item(i + 1).FileSize() == 0)
        break;
      m_pos = a.Cluster_offset + a.Capacity();
      continue;
    }
    TWFileStream *s = openPiece(a);
    s->SetPosition(inPiece);
    int64_t n = s->Read(out + done, std::min(avail, count - done));
    if (n <= 0)
      break;
    done += n;
    m_pos += n;
  }
  return done;
}

int64_t TFileClusterRWStream::Write(const void *buffer, int64_t count) {
  auto in = static_cast<const uint8_t *>(buffer);
  int64_t done = 0;
  while (done < count) {
    int i = pieceAt(m_pos);
    if (i < 0)
      break; // beyond the last piece: the write comes back short
    TFileAtom &a = m_cluster.Item(i);
    int64_t inPiece = m_pos - a.Cluster_offset;
    // room caps the write at the piece's capacity, and the rest goes to the next piece on the next
    // pass. Example: capacity 100, inPiece 90 and count 25 write 10 bytes here, then 15 at the
    // next piece's start.
    int64_t room = a.Capacity() - inPiece;
    TWFileStream *s = openPiece(a);
    s->SetPosition(inPiece);
    int64_t n = s->Write(in + done, std::min(room, count - done));
    if (n <= 0)
      break;
    done += n;
    m_pos += n;
    // Writing past the recorded size grows it; overwriting inside keeps it.
    a.m_fileSize = std::max(a.m_fileSize, inPiece + n);
    m_size = std::max(m_size, m_pos);
  }
  return done;
}

int64_t TFileClusterRWStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_pos : m_size;
  // Negative results clamp to 0. Positions beyond every piece are accepted, and a write there
  // returns 0.
  m_pos = std::max<int64_t>(0, base + offset);
  return m_pos;
}

void TFileClusterRWStream::SetSize(int64_t newSize) {
  for (int i = 0; i < m_cluster.Count(); ++i) {
    TFileAtom &a = m_cluster.Item(i);
    // Example: with capacities of 100 and newSize 150, the first piece keeps 100, the second gets
    // 50 and later ones get 0.
    int64_t share = std::clamp<int64_t>(newSize - a.Cluster_offset, 0, a.Capacity());
    if (share == a.FileSize())
      continue;
    // The piece's file must be open for SetFileSize to resize it on disk; openPiece creates it
    // when it is missing.
    openPiece(a);
    a.SetFileSize(share);
  }
  m_size = std::max<int64_t>(newSize, 0);
  if (m_pos > m_size)
    m_pos = m_size;
}
