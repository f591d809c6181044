/*
 * Checks the two text helpers of the SRT tag parser on fixed cases. StripTags removes the tags it
 * recognises and keeps any other angle-bracket text as written. CountColours returns how many
 * colour runs a line has and fills up to three out-parameters with their colours.
 */
#include "subtitles/SrtTagParser.h"

#include <gtest/gtest.h>

namespace {

TEST(StripTags, RemovesRecognisedTagsOnly) {
  struct Case {
    std::u32string in, out;
  } cases[] = {
      {U"<b>Hello</b> <i>world</i>", U"Hello world"},
      {U"<font color=\"#ff0000\">red</font> and <FONT color=\"#ff0000\">x</FONT>",
       U"red and <FONT color=\"#ff0000\">x</FONT>"},
      {U"a < b > c", U"a < b > c"},
      {U"<<b>>", U"<>"},
      {U"", U""},
      {U"<", U"<"},
      {U"Ünïcödé <u>ü</u>", U"Ünïcödé ü"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(StripTags(c.in), c.out);
  // The vector overload handles each element on its own: the <b> opening in the first element and
  // the </b> closing in the second are each stripped separately.
  EXPECT_EQ(StripTags(std::vector<std::u32string>{U"<b>a", U"b</b>"}),
            (std::vector<std::u32string>{U"a", U"b"}));
}

// Colours are given in the palette convention (red low): "#ff0000" is 0x0000FF.
TEST(CountColours, CensusOfTextColours) {
  const uint32_t d = 0xFFFFFF, red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000;
  struct Case {
    std::u32string text;
    int count;
    // Plain text's default white takes the first slot wherever the plain text stands, e.g. "red
    // plain" gives 2 with d and then red. A tag naming white still counts as a run of its own, so
    // plain text plus a white tag gives 2.
    uint32_t first, second, third;
  } cases[] = {
      {U"plain", 1, d, d, d},
      {U"", 1, d, d, d},
      {U"<font color=\"#ff0000\">all red</font>", 1, red, d, d},
      {U"<font color=\"#ff0000\">red</font> plain", 2, d, red, d},
      {U"plain <font color=\"#ffffff\">white too</font>", 2, d, d, d},
      {U"<font color=\"#ff0000\">r</font><font color=\"#00ff00\">g</font>", 2, red, green, d},
      {U"<font color=\"#ff0000\">r</font><font color=\"#00ff00\">g</font> plain", 3, d, red, green},
      {U"<font color=\"#ff0000\">r</font><font color=\"#00ff00\">g</font><font color=\"#0000ff\">b</font>", 3,
       red, green, blue},
      // A style tag in front of a colour tag does not hide it.
      {U"<i><font color=\"#ff0000\">red</font></i>", 1, red, d, d},
      {U"<b>x</b><font color=\"#ff0000\">red</font>", 2, d, red, d},
  };
  for (const auto &c : cases) {
    // Each out-parameter starts at d, so the expectations hold whether or not the call writes a
    // slot it does not use.
    uint32_t a = d, b = d, e = d;
    EXPECT_EQ(CountColours(c.text, a, b, e), c.count) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
    EXPECT_EQ(e, c.third);
  }
}

} // namespace
