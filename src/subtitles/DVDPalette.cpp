/*
 * Keeps the colour table as a fixed array plus a fill count. Add and IndexOf compare only the low
 * 24 bits, Nearest picks by squared distance, and Load fills all 16 slots.
 */
#include "subtitles/DVDPalette.h"

#include <limits>

void TDVDPalette::Add(uint32_t colour) {
  // Once 16 colours are held, or the colour's low 24 bits are already present, the call changes
  // nothing.
  if (m_count < kSize && IndexOf(colour) < 0)
    m_items[size_t(m_count++)] = colour;
}

int TDVDPalette::IndexOf(uint32_t colour) const {
  for (int i = 0; i < m_count; ++i)
    if (((m_items[size_t(i)] ^ colour) & 0xFFFFFF) == 0)
      return i;
  return -1;
}

int TDVDPalette::Nearest(uint32_t colour) const {
  int best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < m_count; ++i) {
    int64_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int64_t a = (m_items[size_t(i)] >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
      d += (a - b) * (a - b);
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void TDVDPalette::Load(const uint32_t (&colours)[kSize]) {
  for (int i = 0; i < kSize; ++i)
    m_items[size_t(i)] = colours[i];
  m_count = kSize;
}

void TDVDPalette::Load(const std::array<uint32_t, kSize> &colours) {
  m_items = colours;
  m_count = kSize;
}
