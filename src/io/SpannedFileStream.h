#pragma once

#include <cstdint>

#include "io/FileCluster.h"
#include "io/Stream.h"

// Reading view of a file cluster: one continuous stream over all pieces (used for inputs in
// several pieces; the media layer wraps it in its I/O context).
class TFileClusterReadOnlyStream : public TStream {
public:
  // Opens every piece for reading and checks its size against the recorded FileSize; raises
  // EStreamError "File \"%s\" missing or modified" otherwise.
  explicit TFileClusterReadOnlyStream(TFileCluster &cluster);
  ~TFileClusterReadOnlyStream() override;

  // Reads across piece boundaries until the request is met or the last piece ends.
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *, int64_t) override { return 0; }
  // A position outside every piece leaves the stream where it is.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t) override {}
  int64_t Size() override { return m_size; }

private:
  TFileCluster &m_cluster;
  int64_t m_size = 0;
  int64_t m_pos = 0;
};

// Writing view of a file cluster: the multiplexer writes one continuous stream and the
// pieces split it; each piece takes at most its capacity.
class TFileClusterRWStream : public TStream {
public:
  // Opens (creating it and its folders when missing) the first piece and positions at the
  // end of the logical stream.
  explicit TFileClusterRWStream(TFileCluster &cluster);
  ~TFileClusterRWStream() override;

  int64_t Read(void *buffer, int64_t count) override;
  // Writes into the current piece up to its capacity, then continues in the next; after the
  // last piece the write returns short.
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends every piece to its share of the new size.
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return m_size; }

private:
  int pieceAt(int64_t pos) const;
  TWFileStream *openPiece(TFileAtom &atom);

  TFileCluster &m_cluster;
  int64_t m_size = 0;
  int64_t m_pos = 0;
};
