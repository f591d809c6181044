/*
 * Implements the base stream helpers and two concrete streams, one over a byte vector in memory
 * and one over a C file. TWFileStream keeps stdio unbuffered and remembers whether the last
 * operation was a read or a write, because C needs a positioning call between the two on an update
 * stream. Positions and sizes are 64-bit throughout, through the platform's 64-bit seek calls.
 */
#include "io/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "io/FilePaths.h"

#ifdef _WIN32
#define vid_fseek _fseeki64
#define vid_ftell _ftelli64
#else
#define vid_fseek fseeko
#define vid_ftell ftello
#endif

// Measures the size by seeking to the end and back, which restores the position. The cluster
// streams override this with their own count.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
  // errno is reset so the text names this write's failure and not an older one.
  errno = 0;
  if (count > 0 && Write(buffer, count) != count)
    throw EStreamError("Stream write error: " + widepath::writeFailureText(errno));
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
  // The count is clamped between 0 and the bytes left: a read at or past the end returns 0, and so
  // does a negative count.
  int64_t n = std::clamp<int64_t>(int64_t(m_data.size()) - m_pos, 0, std::max<int64_t>(count, 0));
  if (n > 0)
    std::memcpy(buffer, m_data.data() + m_pos, size_t(n));
  m_pos += n;
  return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0)
    return 0;
  // Writing past the end grows the vector, and resize zero-fills any gap left by a seek beyond the
  // end.
  if (m_pos + count > int64_t(m_data.size()))
    m_data.resize(size_t(m_pos + count));
  std::memcpy(m_data.data() + m_pos, buffer, size_t(count));
  m_pos += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_pos : int64_t(m_data.size());
  m_pos = std::max<int64_t>(0, base + offset);
  return m_pos;
}

void TMemoryStream::SetSize(int64_t newSize) {
  m_data.resize(size_t(std::max<int64_t>(newSize, 0)));
  m_pos = std::min<int64_t>(m_pos, newSize);
}

// ---- TWFileStream

TWFileStream::TWFileStream(const std::string &fileName, uint32_t mode, uint32_t rights)
    : m_fileName(fileName) {
  // Any nonzero rights value is rejected.
  if (rights != 0)
    throw EStreamError("Wrong rights");
#ifdef _WIN32
  std::string sys = widepath::longPathName(fileName);
#else
  const std::string &sys = fileName;
#endif
  // fmCreate creates or truncates the file and opens it for both reading and writing.
  if (mode == fmCreate) {
    if (fileName.size() > 2)
      m_file = std::fopen(sys.c_str(), "w+b");
    if (!m_file)
      throw EStreamError("Cannot create file " + fileName);
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    return;
  }
  // The low two bits select the access. Plain read opens read-only; anything else opens for
  // update, which needs the file to exist.
  const char *how = (mode & 3) == fmOpenRead ? "rb" : "r+b";
  m_file = std::fopen(sys.c_str(), how);
  if (!m_file)
    throw EStreamError("Cannot open file " + fileName);
  // Unbuffered like a system file handle: what is written is on disk at once (sizes seen by
  // other readers are right) and the callers write in large blocks anyway.
  std::setvbuf(m_file, nullptr, _IONBF, 0);
}

TWFileStream::~TWFileStream() {
  if (m_file)
    std::fclose(m_file);
}

int64_t TWFileStream::Read(void *buffer, int64_t count) {
  if (count <= 0)
    return 0;
  // Switching from writing to reading needs a positioning call in between; a zero-distance seek
  // supplies it without moving.
  if (m_lastWasWrite)
    vid_fseek(m_file, 0, SEEK_CUR);
  m_lastWasWrite = false;
  m_lastWasRead = true;
  return int64_t(std::fread(buffer, 1, size_t(count), m_file));
}

int64_t TWFileStream::Write(const void *buffer, int64_t count) {
  if (count <= 0)
    return 0;
  if (m_lastWasRead)
    vid_fseek(m_file, 0, SEEK_CUR);
  m_lastWasRead = false;
  m_lastWasWrite = true;
  return int64_t(std::fwrite(buffer, 1, size_t(count), m_file));
}

int64_t TWFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  // A zero-offset seek from the current position is only a query. Skipping the call keeps the
  // read/write flags, so the next switch still repositions.
  if (!(origin == soCurrent && offset == 0)) {
    vid_fseek(m_file, offset, whence);
    m_lastWasRead = m_lastWasWrite = false;
  }
  return int64_t(vid_ftell(m_file));
}

void TWFileStream::SetSize(int64_t newSize) {
  // Flushed first so that no pending bytes land after the new end.
  std::fflush(m_file);
  std::error_code ec;
#ifdef _WIN32
  std::filesystem::path p(std::u8string(m_fileName.begin(), m_fileName.end()));
#else
  std::filesystem::path p(m_fileName);
#endif
  std::filesystem::resize_file(p, uint64_t(std::max<int64_t>(newSize, 0)), ec);
  if (ec)
    throw EStreamError("Cannot set size of file " + m_fileName);
  // The position ends up at the new end.
  Seek(newSize, soBeginning);
}
