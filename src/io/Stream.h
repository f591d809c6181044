#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// Raised when a stream cannot be created or opened; the message is the user-visible text.
class EStreamError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Byte stream with a position: the common base of file, memory and file-cluster streams.
class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns the number read (0 at the end).
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  // Writes up to count bytes; returns the number written (short when the medium is full).
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t Size();
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Writes everything or raises EStreamError("Stream write error: " and the reason, "disk full"
  // when there is no room left).
  void WriteBuffer(const void *buffer, int64_t count);
};

// Growable in-memory stream.
class TMemoryStream : public TStream {
public:
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return int64_t(m_data.size()); }
  const std::vector<uint8_t> &Data() const { return m_data; }
  std::vector<uint8_t> &Data() { return m_data; }

private:
  std::vector<uint8_t> m_data;
  int64_t m_pos = 0;
};

// Open modes of TWFileStream (access in the low bits, sharing in bits 4-6).
constexpr uint32_t fmCreate = 0xFFFF;
constexpr uint32_t fmOpenRead = 0x0000;
constexpr uint32_t fmOpenWrite = 0x0001;
constexpr uint32_t fmOpenReadWrite = 0x0002;
constexpr uint32_t fmShareExclusive = 0x0010;
constexpr uint32_t fmShareDenyWrite = 0x0020;
constexpr uint32_t fmShareDenyRead = 0x0030;
constexpr uint32_t fmShareDenyNone = 0x0040;

// File stream on a Unicode file name. fmCreate creates or replaces the file (read/write);
// any other mode opens an existing file with the given access. Sharing bits are honoured
// where the platform has them. Failures raise EStreamError with "Cannot create file %s" or
// "Cannot open file %s"; a non-zero rights argument raises "Wrong rights".
class TWFileStream : public TStream {
public:
  TWFileStream(const std::string &fileName, uint32_t mode, uint32_t rights = 0);
  ~TWFileStream() override;
  TWFileStream(const TWFileStream &) = delete;
  TWFileStream &operator=(const TWFileStream &) = delete;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Seeks to newSize and sets the end of the file there.
  void SetSize(int64_t newSize) override;
  const std::string &FileName() const { return m_fileName; }

private:
  std::string m_fileName;
  std::FILE *m_file = nullptr;
  bool m_lastWasWrite = false;
  bool m_lastWasRead = false;
};
