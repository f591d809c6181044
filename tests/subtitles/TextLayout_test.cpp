#include "subtitles/TextLayout.h"

#include <gtest/gtest.h>

namespace {

std::u32string repeat(char32_t c, size_t n) {
  return std::u32string(n, c);
}

TEST(WrapLine, CutsIntoPiecesAroundTheTarget) {
  // 100 characters, maximum 47: target 100 div 3 + 1 = 34; spaces every 10 characters.
  std::u32string line;
  for (int i = 0; i < 10; ++i)
    line += repeat(U'a' + i, 9) + U" ";
  line.pop_back();
  line += U"j";
  ASSERT_EQ(line.size(), 100u);
  auto pieces = WrapLine(line, 47);
  // Looking at 34, 35, 33, 36, ... the first break found is the space at 39 (before 29).
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], line.substr(0, 39));
  EXPECT_EQ(pieces[1], line.substr(40, 39));
  EXPECT_EQ(pieces[2], line.substr(80));
  for (const auto &p : pieces)
    EXPECT_LE(p.size(), 47u);
}

TEST(WrapLine, TableOfCases) {
  struct Case {
    std::u32string line;
    int max;
    std::vector<std::u32string> pieces;
  } cases[] = {
      // A 60-character word: 31 characters and a hyphen, then the remaining 29.
      {repeat(U'x', 60), 47, {repeat(U'x', 31) + U"-", repeat(U'x', 29)}},
      {U"short line", 47, {U"short line"}},
      {repeat(U'x', 47), 47, {repeat(U'x', 47)}},
      // Hyphens and full stops are break characters and stay on the first piece.
      {U"aaaa-bbbb", 5, {U"aaaa-", U"bbbb"}},
      {U"aaaa.bbbb", 5, {U"aaaa.", U"bbbb"}},
      // The break search looks forward before looking further back (T = 6, space at 7).
      {U"aaaaaaa bbb", 8, {U"aaaaaaa", U"bbb"}},
      {U"a aaaaaa bbb", 8, {U"a aaaaaa", U"bbb"}},
      // ...but not beyond the maximum.
      {U"aaaaaaaaa bb", 8, {U"aaaaaaa-", U"aa bb"}},
      {U"", 47, {U""}},
      // The low byte of U+012D is 0x2D, the code of a hyphen.
      {U"aaaa\u012Dbbbb", 5, {U"aaaa\u012D", U"bbbb"}},
      {U"aaaa\tbbbb", 5, {U"aaaa", U"bbbb"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(WrapLine(c.line, c.max), c.pieces) << std::string(c.line.begin(), c.line.end());
}

class FixedMap : public TSubtitleMap {
public:
  using TSubtitleMap::TSubtitleMap;
  int noneWidth = 0;
  TSize MeasureText(const std::u32string &) override { return {noneWidth, 10}; }
};

TEST(TextLayout, MaximumLineLengthFromTheFont) {
  FixedMap m;
  EXPECT_EQ(m.EffectiveMaxChars(), 60); // nothing measurable
  m.noneWidth = 50;
  EXPECT_EQ(m.EffectiveMaxChars(), 66);
  m.SetMaxCharsPerLine(47);
  EXPECT_EQ(m.EffectiveMaxChars(), 47);
}

TEST(TextLayout, WrappedLinesKeepTheirTags) {
  FixedMap m;
  m.SetMaxCharsPerLine(10);
  m.SetLines({U"<i>one two <b>three</b> four</i>", U"<u>short</u>", repeat(U'z', 15)});
  m.Wrap();
  EXPECT_EQ(m.WrappedLines(), (std::vector<std::u32string>{U"one two", U"three four", U"short",
                                                           repeat(U'z', 8) + U"-", repeat(U'z', 7)}));
  // Tags travel with their characters; tags right after a piece stay on its line (the
  // style stack runs on from line to line).
  EXPECT_EQ(m.Lines(), (std::vector<std::u32string>{U"<i>one two<b>", U"three</b> four</i>", U"<u>short</u>",
                                                    repeat(U'z', 8) + U"-", repeat(U'z', 7)}));
}

TEST(TextLayout, RenderAssignsColoursAndFillsThePalette) {
  struct Case {
    std::vector<std::u32string> lines;
    int count;
    uint32_t main, second, outline;
  } cases[] = {
      // One or two colours: outlined in the outline colour set.
      {{U"plain"}, 1, 0xFFFFFF, 0x1111, 0x808080},
      {{U"<font color=\"#ff0000\">red</font> plain"}, 2, 0xFFFFFF, 0x0000FF, 0x808080},
      {{U"<font color=\"#ff0000\">r</font><font color=\"#00ff00\">g</font> x"},
       3,
       0xFFFFFF,
       0x0000FF,
       0x00FF00},
  };
  for (const auto &c : cases) {
    TDVDPalette palette;
    palette.Add(0);
    palette.Add(0xFFFFFF);
    FixedMap m(&palette);
    m.SetBackground(0xFF000000);
    m.SetMainColour(0xFFFFFF);
    m.SetSecondColour(0x1111);
    m.SetOutline(0x808080);
    m.SetLines(c.lines);
    EXPECT_TRUE(m.Dirty());
    m.Render();
    EXPECT_FALSE(m.Dirty());
    EXPECT_EQ(m.ColourCount(), c.count);
    EXPECT_EQ(m.MainColour(), c.main);
    EXPECT_EQ(m.SecondColour(), c.second);
    EXPECT_EQ(m.Outline(), c.outline);
    EXPECT_GE(palette.IndexOf(c.second), 0);
    EXPECT_GE(palette.IndexOf(0x808080), 0); // the slot colours were added first
  }
}

TEST(TextLayout, RightToLeftCodePages) {
  for (int cp : {708, 862, 1255, 1256, 28596, 38598})
    EXPECT_TRUE(IsRightToLeftCodePage(cp));
  for (int cp : {1252, 1251, 65001, 0})
    EXPECT_FALSE(IsRightToLeftCodePage(cp));
}

} // namespace
