#pragma once

// The 16-colour table of a title or of the menu set. Colours are 32-bit with red in the
// low byte, then green, then blue; the top byte is carried along and ignored when colours
// are compared. Slots beyond the count hold 0 (black).

#include <array>
#include <cstddef>
#include <cstdint>

class TDVDPalette {
public:
  static constexpr int kSize = 16;

  int Count() const { return m_count; }
  // Appends when there is room and no entry has the same low 24 bits.
  void Add(uint32_t colour);
  // First entry with equal low 24 bits, else -1.
  int IndexOf(uint32_t colour) const;
  // Entry with the smallest sum of squared differences of the three colour bytes (the
  // first on ties); 0 when the table is empty.
  int Nearest(uint32_t colour) const;
  // Replaces all entries; the count becomes 16.
  void Load(const uint32_t (&colours)[kSize]);
  void Load(const std::array<uint32_t, kSize> &colours);
  uint32_t Item(int i) const { return i >= 0 && i < kSize ? m_items[size_t(i)] : 0; }
  const std::array<uint32_t, kSize> &Items() const { return m_items; }
  void Clear() {
    m_items.fill(0);
    m_count = 0;
  }

private:
  std::array<uint32_t, kSize> m_items{};
  int m_count = 0;
};
