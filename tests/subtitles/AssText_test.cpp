// Cues of embedded text tracks, as the decoders give them (ASS dialogue events), turned into
// the lines and tags of a text frame.

#include "subtitles/AssText.h"

#include <gtest/gtest.h>

namespace {

std::string utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 63));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

std::u32string wide(const std::string &ascii) {
  return std::u32string(ascii.begin(), ascii.end());
}

} // namespace

TEST(AssEventLines, OverridesBecomeTagsAndNoTextIsLost) {
  struct Case {
    const char *event; // the Text field, after the eight fields the decoders put first
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Plain text", {"Plain text"}},
      {"One\\NTwo\\nThree", {"One", "Two", "Three"}},
      {"{\\i1}Italic{\\i0} plain", {"<i>Italic</i> plain"}},
      {"{\\b1}Bold{\\b0} {\\u1}under{\\u0}", {"<b>Bold</b> <u>under</u>"}},
      {"{\\b700}Heavy{\\b400} light", {"<b>Heavy</b> light"}},
      // An italic run over a line break is closed and opened again on each line.
      {"{\\i1}two\\Nlines", {"<i>two</i>", "<i>lines</i>"}},
      // Colours are &HBBGGRR&: blue-green-red.
      {"{\\c&H0000FF&}red{\\c} and {\\1c&HFF0000&}blue",
       {"<font color=\"#FF0000\">red</font> and <font "
        "color=\"#0000FF\">blue</font>"}},
      {"{\\i1\\b1}both{\\r} none", {"<b><i>both</i></b> none"}},
      // Positioning, karaoke, fades and transforms (with backslashes in brackets) go; the text stays.
      {"{\\an8\\pos(10,20)}Top {\\k20}ka{\\kf30}ra{\\K10}o{\\fad(100,200)}ke", {"Top karaoke"}},
      {"{\\t(0,500,\\i1\\fs40)}Transformed", {"Transformed"}},
      {"Hard\\hspace", {"Hard\u00A0space"}},
      // Drawing commands are no text.
      {"Before{\\p1}m 0 0 l 100 0 100 100{\\p0}After", {"BeforeAfter"}},
      // Unknown escapes and an unclosed brace stay as text; empty lines are left out.
      {"a\\b {not closed", {"a\\b {not closed"}},
      {"\\N\\NText\\N  \\N", {"Text"}},
      {"{\\i1}{\\i0}", {}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.event);
    const auto withFields = AssEventLines(U"3,0,Default,Someone,0,0,0,," + wide(c.event));
    const auto alone = AssEventLines(wide(c.event), false);
    std::vector<std::string> got, gotAlone;
    for (const auto &l : withFields)
      got.push_back(utf8(l));
    for (const auto &l : alone)
      gotAlone.push_back(utf8(l));
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(gotAlone, c.lines);
  }
}

TEST(AssEventLines, FieldsAreSkippedEvenWhenTheTextHoldsCommas) {
  const auto lines = AssEventLines(U"0,0,Default,,0,0,0,,One, two, three");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], U"One, two, three");
  // An event with fewer fields than a dialogue line has no text.
  EXPECT_TRUE(AssEventLines(U"0,0,Default,text").empty());
}
