#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Assert.h"

// Big-endian writer into a byte vector; disc structures (packs, NAV packs, IFO tables,
// sub-pictures) are big-endian.
class BEWriter {
public:
  explicit BEWriter(std::vector<uint8_t> &buf) : m_buf(buf) {}

  size_t pos() const { return m_buf.size(); }
  void u8(uint32_t v) { m_buf.push_back(uint8_t(v)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u24(uint32_t v) {
    u8(v >> 16);
    u16(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
  void u64(uint64_t v) {
    u32(uint32_t(v >> 32));
    u32(uint32_t(v));
  }
  void zeros(size_t n) { m_buf.insert(m_buf.end(), n, 0); }
  void bytes(const void *p, size_t n) {
    auto b = static_cast<const uint8_t *>(p);
    m_buf.insert(m_buf.end(), b, b + n);
  }
  // Pads with zeros up to an absolute position.
  void padTo(size_t position) {
    VID_ASSERT(position >= m_buf.size());
    zeros(position - m_buf.size());
  }
  // Writes into bytes already written (for offsets known only later).
  void put16At(size_t at, uint32_t v) {
    VID_ASSERT(at + 2 <= m_buf.size());
    m_buf[at] = uint8_t(v >> 8);
    m_buf[at + 1] = uint8_t(v);
  }
  void put32At(size_t at, uint32_t v) {
    VID_ASSERT(at + 4 <= m_buf.size());
    put16At(at, v >> 16);
    put16At(at + 2, v);
  }

private:
  std::vector<uint8_t> &m_buf;
};

inline uint16_t readBE16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readBE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
