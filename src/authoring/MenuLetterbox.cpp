/*
 * Maps lines between the wide picture and its letterbox display: sourceLine maps a letterbox line
 * back to a wide line, the two search methods invert it by scanning, and group and codes use them
 * to squeeze button rectangles and highlight bitmaps.
 */
#include "authoring/MenuLetterbox.h"

#include <algorithm>

int TLetterbox::sourceLine(int line) const {
  const int shown = m_height - 2 * band();
  const int inside = line - band();
  if (inside < 0 || inside >= shown)
    return -1;
  return inside * m_height / shown;
}

int TLetterbox::firstLineOf(int first) const {
  int line = band();
  // Stops at the first line whose wide line reaches `first`; if none does, the result is the first
  // line of the bottom band.
  while (line < m_height - band() && sourceLine(line) < first)
    ++line;
  return line;
}

int TLetterbox::lastLineOf(int last) const {
  int line = m_height - band() - 1;
  while (line > band() && sourceLine(line) > last)
    --line;
  return line;
}

TButtonGroup TLetterbox::group(const std::vector<TButtonHighlight> &wide) const {
  TButtonGroup g;
  g.DisplayType = bd_letterbox;
  g.Buttons = wide;
  for (TButtonHighlight &b : g.Buttons) {
    b.YStart = uint16_t(firstLineOf(b.YStart));
    // The already squeezed YStart is the floor, so a button too thin to survive the squeeze keeps
    // one line instead of an inverted rectangle.
    b.YEnd = uint16_t(std::max<int>(b.YStart, lastLineOf(b.YEnd)));
  }
  return g;
}

std::vector<uint8_t> TLetterbox::codes(const std::vector<uint8_t> &wide, int width, int height,
                                       int top) const {
  std::vector<uint8_t> out(wide.size(), 0);
  for (int row = 0; row < height; ++row) {
    // Rows that fall on a band, or whose wide line lies outside this bitmap, keep code 0.
    const int source = sourceLine(top + row) - top;
    if (source < 0 || source >= height)
      continue;
    std::copy_n(wide.begin() + ptrdiff_t(source) * width, width, out.begin() + ptrdiff_t(row) * width);
  }
  return out;
}
