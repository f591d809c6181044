#include "authoring/MenuLetterbox.h"

#include <gtest/gtest.h>

TEST(Letterbox, LinesOfTheSqueezedPicture) {
  struct Case {
    int height, line, source;
  } cases[] = {
      {576, 71, -1},  {576, 72, 0},  {576, 73, 1}, {576, 75, 4},    {576, 503, 574},
      {576, 504, -1}, {480, 59, -1}, {480, 60, 0}, {480, 419, 478}, {480, 420, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TLetterbox(c.height).sourceLine(c.line), c.source) << c.height << " line " << c.line;
}

// A 16-line marker at lines 200..215 of the wide picture, in a highlight bitmap that starts at
// picture line 2: squeezed to 12 lines, and the letterbox rectangle covers exactly those.
TEST(Letterbox, MarkerAndRectangleSqueezeAlike) {
  const int width = 8, height = 572, top = 2;
  std::vector<uint8_t> wide(size_t(width * height), 0);
  for (int y = 200; y <= 215; ++y)
    for (int x = 2; x < 6; ++x)
      wide[size_t((y - top) * width + x)] = 1;
  const TLetterbox letterbox(576);
  const std::vector<uint8_t> squeezed = letterbox.codes(wide, width, height, top);
  std::vector<int> rows;
  for (int row = 0; row < height; ++row)
    if (squeezed[size_t(row * width + 3)] == 1)
      rows.push_back(row + top);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.back() - rows.front(), 11); // one block, no gaps

  TButtonHighlight b;
  b.YStart = 200;
  b.YEnd = 215;
  b.XStart = 2;
  b.XEnd = 5;
  b.Down = 3;
  const TButtonGroup g = letterbox.group({b});
  EXPECT_EQ(g.DisplayType, bd_letterbox);
  ASSERT_EQ(g.Buttons.size(), 1u);
  EXPECT_EQ(g.Buttons[0].YStart, rows.front());
  EXPECT_EQ(g.Buttons[0].YEnd, rows.back());
  EXPECT_EQ(g.Buttons[0].XStart, 2);
  EXPECT_EQ(g.Buttons[0].Down, 3);
}
