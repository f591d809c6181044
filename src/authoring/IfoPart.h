#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>

#include "base/Assert.h"
#include <string>
#include <string_view>

class TIfo;

// Raised for invalid parameters and inconsistent tables of the navigation files; the
// conversion job reports the text and stops the build.
class EIfoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Sector size of the disc and of the navigation files.
constexpr uint32_t kSectorSize = 2048;

// Rounds x up to a multiple of m (m a power of two).
constexpr uint32_t roundUpTo(uint32_t x, uint32_t m) {
  return (x + m - 1) & ~(m - 1);
}
constexpr uint32_t sectorsOf(uint32_t bytes) {
  return roundUpTo(bytes, kSectorSize) / kSectorSize;
}

// Binary-coded decimal of a value 0..99, kept to 8 bits.
constexpr uint8_t toBcd(uint32_t v) {
  return uint8_t((v / 10) << 4 | (v % 10));
}

// Base of every table of a navigation file: a block of big-endian bytes, either owned or a
// view into the buffer of another part (the IFO file or a program chain information table).
// A view stays valid only while its parent's buffer is not reallocated.
class TIfoPart {
public:
  explicit TIfoPart(TIfo *owner = nullptr) : m_owner(owner) {}
  virtual ~TIfoPart();
  TIfoPart(const TIfoPart &) = delete;
  TIfoPart &operator=(const TIfoPart &) = delete;

  virtual uint32_t GetSize() const { return m_size; }
  virtual uint8_t *GetData() const { return m_data; }
  // Attaches bytes the part does not own; `available` is how many bytes may be read and
  // written from there on (the rest of the parent's buffer). Each table computes its size
  // from the attached bytes. An empty pointer leaves the part empty.
  virtual void SetData(uint8_t *bytes, uint32_t available);
  // Frame rate used for playback times: 25 or 30, anything else raises EIfoError.
  virtual void SetFrameRate(int rate);
  // Reads GetSize() bytes into the buffer.
  virtual void LoadFromStream(std::istream &stream);
  // Writes GetSize() bytes from the buffer.
  virtual void SaveToStream(std::ostream &stream) const;

  int frameRate() const { return m_frameRate; }
  TIfo *owner() const { return m_owner; }
  bool ownsBuffer() const { return m_owned != nullptr; }
  bool isEmpty() const { return m_data == nullptr; }

  uint8_t byteAt(uint32_t offset) const;
  uint16_t be16At(uint32_t offset) const;
  uint32_t be32At(uint32_t offset) const;
  void setByte(uint32_t offset, uint32_t value);
  void setBe16(uint32_t offset, uint32_t value);
  void setBe32(uint32_t offset, uint32_t value);
  void setBytes(uint32_t offset, const void *bytes, uint32_t count);
  // Grows or creates an owned, zero-filled buffer; bytes added on growth are zero. A view
  // is turned into an owned copy first. Returns false (buffer unchanged) on failure.
  bool Allocate(uint32_t size);
  // Playback time of a frame count at the part's frame rate, 4 BCD bytes.
  void setBcdTime(uint32_t offset, uint64_t frames);
  // Two lower-case language letters, or two zero bytes for a shorter text.
  void setLanguage(uint32_t offset, std::string_view language);
  // Drops the buffer and, for a non-zero offset, views the owner's buffer from there.
  void AttachAt(uint32_t byteOffset);

  // Frame count of a duration in 90 kHz ticks at a frame rate.
  static uint64_t framesOfTicks(uint64_t ticks, int rate) { return ticks * uint64_t(rate) / 90000; }

protected:
  void release();
  // Stores a view without computing a size (the caller sets m_size).
  void attachView(uint8_t *bytes, uint32_t available);
  void check(uint32_t offset, uint32_t count) const;

  TIfo *m_owner = nullptr;
  int m_frameRate = 30;
  std::unique_ptr<uint8_t[]> m_owned; // the buffer when the part owns it (then m_data points into it)
  uint8_t *m_data = nullptr;
  uint32_t m_size = 0;
  // Bytes that may be addressed: the allocated size, or the room left in the parent.
  uint32_t m_limit = 0;
};

// Fills the 4-byte BCD playback time of a frame count (25 or 30 frames per second).
void EncodeBcdTime(uint8_t *out, uint64_t frames, int rate);

// Colour lookup table entry (0, Y, Cr-ish, Cb-ish as the disc stores them) of a colour
// whose low byte is red, then green, then blue.
uint32_t PaletteEntryOfRgb(uint32_t rgb);
