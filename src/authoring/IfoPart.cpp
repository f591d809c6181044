/*
 * TIfoPart gives bounds-checked big-endian access to a block that is either an owned allocation or
 * a view into a parent's buffer. m_size is the table's own length, while m_limit is how far access
 * may reach. It also provides the BCD playback times and the colour table entries of the
 * navigation files.
 */
#include "authoring/IfoPart.h"

#include "authoring/IfoFile.h"
#include "base/LoggingObject.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <istream>
#include <ostream>

TIfoPart::~TIfoPart() {
  release();
}

void TIfoPart::release() {
  m_owned.reset();
  m_data = nullptr;
  m_size = 0;
  m_limit = 0;
}

void TIfoPart::attachView(uint8_t *bytes, uint32_t available) {
  // Attaching the same non-null pointer again keeps the current buffer; any other pointer drops
  // it.
  if (bytes != m_data || !bytes)
    release();
  m_data = bytes;
  m_limit = bytes ? available : 0;
  // m_size is reset so that the caller sets a size suited to its table.
  m_size = 0;
}

void TIfoPart::SetData(uint8_t *bytes, uint32_t available) {
  attachView(bytes, available);
  m_size = bytes ? available : 0;
}

void TIfoPart::SetFrameRate(int rate) {
  if (rate != 25 && rate != 30)
    throw EIfoError(
        FormatLogText("Invalid Frame Per Second value %d - Only 25 or 30 allowed", MakeLogArgs(rate)));
  m_frameRate = rate;
}

void TIfoPart::LoadFromStream(std::istream &stream) {
  // Only as many bytes as the current size are read, and nothing is read when the part is empty.
  if (m_data && GetSize())
    stream.read(reinterpret_cast<char *>(m_data), GetSize());
}

void TIfoPart::SaveToStream(std::ostream &stream) const {
  if (m_data && GetSize())
    stream.write(reinterpret_cast<const char *>(m_data), GetSize());
}

void TIfoPart::check(uint32_t offset, uint32_t count) const {
  VID_ASSERT(m_data != nullptr);
  // Access is bounded by m_limit, not m_size, so a view may write past its current size into room
  // left in the parent; the 64-bit sum cannot wrap.
  VID_ASSERT(uint64_t(offset) + count <= m_limit);
}

uint8_t TIfoPart::byteAt(uint32_t offset) const {
  check(offset, 1);
  return m_data[offset];
}

uint16_t TIfoPart::be16At(uint32_t offset) const {
  check(offset, 2);
  return uint16_t(m_data[offset] << 8 | m_data[offset + 1]);
}

uint32_t TIfoPart::be32At(uint32_t offset) const {
  check(offset, 4);
  const uint8_t *p = m_data + offset;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void TIfoPart::setByte(uint32_t offset, uint32_t value) {
  check(offset, 1);
  m_data[offset] = uint8_t(value);
}

void TIfoPart::setBe16(uint32_t offset, uint32_t value) {
  check(offset, 2);
  m_data[offset] = uint8_t(value >> 8);
  m_data[offset + 1] = uint8_t(value);
}

void TIfoPart::setBe32(uint32_t offset, uint32_t value) {
  check(offset, 4);
  for (int i = 0; i < 4; ++i)
    m_data[offset + i] = uint8_t(value >> (24 - 8 * i));
}

void TIfoPart::setBytes(uint32_t offset, const void *bytes, uint32_t count) {
  if (!count)
    return;
  check(offset, count);
  std::memcpy(m_data + offset, bytes, count);
}

bool TIfoPart::Allocate(uint32_t size) {
  // A size of zero still allocates one byte, so m_data stays non-null.
  std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size ? size : 1]());
  if (!fresh)
    return false;
  if (m_data)
    std::memcpy(fresh.get(), m_data, std::min(size, m_size));
  release();
  m_owned = std::move(fresh);
  m_data = m_owned.get();
  m_size = size;
  m_limit = size;
  return true;
}

void EncodeBcdTime(uint8_t *out, uint64_t frames, int rate) {
  VID_ASSERT(rate == 25 || rate == 30);
  // Example at 30 fps: 111695 frames is 3723 s, which gives 01 02 03, and frame 5 gives 0x05 +
  // 0xC0 = 0xC5. Hours wrap at 100.
  const uint64_t seconds = frames / uint64_t(rate);
  out[0] = toBcd(uint32_t(seconds / 3600 % 100));
  out[1] = toBcd(uint32_t(seconds / 60 % 60));
  out[2] = toBcd(uint32_t(seconds % 60));
  // The BCD frame count is at most 0x29, so adding the rate bits never carries into it.
  out[3] = uint8_t(toBcd(uint32_t(frames % uint64_t(rate))) + (rate == 25 ? 0x40 : 0xC0));
}

void TIfoPart::setBcdTime(uint32_t offset, uint64_t frames) {
  check(offset, 4);
  EncodeBcdTime(m_data + offset, frames, m_frameRate);
}

void TIfoPart::setLanguage(uint32_t offset, std::string_view language) {
  uint8_t letters[2] = {0, 0};
  // Only the first two characters are used, so "eng" is stored as "en".
  if (language.size() >= 2)
    for (int i = 0; i < 2; ++i)
      letters[i] = uint8_t(std::tolower(static_cast<unsigned char>(language[i])));
  setBytes(offset, letters, 2);
}

void TIfoPart::AttachAt(uint32_t byteOffset) {
  release();
  // An offset of zero or one beyond the owner's size leaves the part empty.
  if (byteOffset && m_owner && m_owner->GetData() && byteOffset < m_owner->GetSize())
    SetData(m_owner->GetData() + byteOffset, m_owner->GetSize() - byteOffset);
}

namespace {
int clampByte(int v) {
  return std::clamp(v, 0, 255);
}
} // namespace

uint32_t PaletteEntryOfRgb(uint32_t rgb) {
  const int r = int(rgb & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb >> 16 & 0xFF);
  // Example: white gives Y 235, Cr 128 and Cb 128 (0x00EB8080), and black gives Y 16 (0x00108080).
  const int y = clampByte((263 * r + 516 * g + 100 * b + 16896) >> 10);
  // Colour differences, C++ division truncating toward zero like the disc's reference
  // conversion; players read the entry as 0, Y, Cr, Cb.
  const int cb = clampByte((450 * b - 152 * r - 298 * g + 1023) / 1024 + 128);
  const int cr = clampByte((450 * r - 377 * g - 73 * b + 1023) / 1024 + 128);
  return uint32_t(y) << 16 | uint32_t(cr) << 8 | uint32_t(cb);
}
