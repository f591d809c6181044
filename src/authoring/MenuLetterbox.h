#pragma once

// The letterbox display of a 16:9 menu on a 4:3 TV: the player squeezes the picture to
// three quarters of its height between two black bands of an eighth each, and shows the
// letterbox sub-picture stream unscaled over it. That stream's markers and the buttons'
// rectangles are therefore the wide display's, squeezed the same way.

#include "mux/MuxTypes.h"

#include <cstdint>
#include <vector>

class TLetterbox {
public:
  // pictureHeight: lines of the disc's picture (576 PAL, 480 NTSC).
  explicit TLetterbox(int pictureHeight) : m_height(pictureHeight) {}

  int band() const { return m_height / 8; }
  // The wide picture's line shown on letterbox line `line`; -1 on the bands.
  int sourceLine(int line) const;
  // First and last letterbox lines showing wide lines `first`..`last`.
  int firstLineOf(int first) const;
  int lastLineOf(int last) const;

  // A wide display's buttons as the letterbox display shows them: the same buttons with
  // their rectangles squeezed (neighbours and commands unchanged), as a group for letterbox.
  TButtonGroup group(const std::vector<TButtonHighlight> &wide) const;
  // A highlight bitmap of width x height codes whose first row is picture line `top`, as the
  // letterbox display shows it (same size and place; code 0 on the bands).
  std::vector<uint8_t> codes(const std::vector<uint8_t> &wide, int width, int height, int top) const;

private:
  int m_height;
};
