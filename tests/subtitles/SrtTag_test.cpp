/*
 * Exercises the pieces that read SRT formatting tags: the stack of style and colour states, hex
 * reading of colour values, and the factory whose Take removes one tag from the front of a string
 * and returns it. It also checks colour-name lookup against Qt's list and the text each tag writes
 * back. Most factory tests follow one pattern: push a zeroed record on the factory's stack, call
 * Take until it gives null, and Apply each returned tag to that stack.
 */
#include "subtitles/SrtTag.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

#include "subtitles/SrtTagParser.h"

namespace {

TEST(SrtTagStateStack, PushCopiesTopPopNeverBelowZero) {
  TSrtTagStateStack s;
  TSrtTagState st{7, 0x123456, 9};
  s.GetTop(st); // empty stack: caller's record untouched
  EXPECT_EQ(st, (TSrtTagState{7, 0x123456, 9}));
  s.SetTop(st); // no effect on an empty stack
  EXPECT_EQ(s.Count(), 0);
  s.Push();
  EXPECT_EQ(s.Top(), TSrtTagState{});
  s.SetTop(st);
  // Push copies the top record, so st now fills both levels.
  s.Push();
  EXPECT_EQ(s.Top(), st);
  for (int i = 0; i < 100; ++i) // growing past the initial capacity keeps the records
    s.Push();
  // 102 is the two single pushes plus the hundred in the loop.
  EXPECT_EQ(s.Count(), 102);
  EXPECT_EQ(s.Top(), st);
  // 200 pops against 102 levels: the surplus ones leave the count at zero, and Top of the empty
  // stack is a default record.
  for (int i = 0; i < 200; ++i)
    s.Pop();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Top(), TSrtTagState{});
}

TEST(SrtTag, ReadHexNeedsTwoDigitsAndStopsAtEight) {
  struct Case {
    std::u32string in;
    bool ok;
    uint32_t value;
    std::u32string rest;
  } cases[] = {
      {U"#ff\"", true, 0xFF, U"\""},
      {U"#f\"", false, 0, U"#f\""},
      {U"#12345678\"", true, 0x12345678, U"\""},
      {U"#123456789", true, 0x12345678, U"9"},
      {U"#AbCdEf", true, 0xABCDEF, U""},
      {U"ff", false, 0, U"ff"},
      {U"#", false, 0, U"#"},
      {U"#0g", false, 0, U"#0g"},
  };
  for (const auto &c : cases) {
    std::u32string t = c.in;
    uint32_t v = 0;
    // On success at most eight digits after '#' are consumed, e.g. "#123456789" gives 0x12345678
    // and leaves "9". With fewer than two digits, no '#' or a non-hex digit, the text is left
    // whole and v keeps its 0.
    EXPECT_EQ(TSrtTag::ReadHex(t, v), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(t, c.rest);
  }
}

// Each row: text, whether a tag is taken, the text left, style bits and colour of the top
// state after applying it to a stack holding one zeroed record, and the stack depth.
TEST(SrtTagFactory, RecognisesEveryTagForm) {
  struct Case {
    std::u32string in;
    bool tag;
    std::u32string rest;
    uint8_t style;
    uint32_t colour;
    // depth begins at 1 from the Push below. An opening tag adds a level (2), a closing style tag
    // pops to 0, and a rejected tag or a </font> with nothing to close leaves 1.
    int depth;
  } cases[] = {
      {U"<b>x", true, U"x", kStyleBold, 0, 2},
      {U"<B>x", true, U"x", kStyleBold, 0, 2},
      {U"<i>x", true, U"x", kStyleItalic, 0, 2},
      {U"<U>x", true, U"x", kStyleUnderline, 0, 2},
      {U"<!b>x", true, U"x", 0, 0, 2},
      {U"</b>x", true, U"x", 0, 0, 0},
      {U"</!I>x", true, U"x", 0, 0, 0},
      {U"</font>x", true, U"x", 0, 0, 1}, // no colour tag open: nothing to close
      {U"</FONT>x", false, U"</FONT>x", 0, 0, 1},
      {U"<FONT color=\"#ff0000\">x", false, U"<FONT color=\"#ff0000\">x", 0, 0, 1},
      {U"<font color=\"#ff0000\">x", true, U"x", 0, 0x0000FF, 2},
      {U"<font   color = \"#00ff00\" >x", true, U"x", 0, 0x00FF00, 2},
      {U"<font color=\"#ff\">x", true, U"x", 0, 0xFF0000, 2},
      {U"<font color=\"#f\">x", false, U"<font color=\"#f\">x", 0, 0, 1},
      {U"<font >x", true, U"x", 0, 0, 2},
      {U"<font>x", false, U"<font>x", 0, 0, 1},
      {U"<font color='#ff0000'>x", true, U"x", 0, 0x0000FF, 2},
      {U"<font color=\"red\">x", true, U"x", 0, 0x0000FF, 2},
      {U"<font color=Red>x", true, U"x", 0, 0x0000FF, 2},
      {U"<font color=#00ff00 >x", true, U"x", 0, 0x00FF00, 2},
      {U"<font color=\"00ff00\">x", true, U"x", 0, 0x00FF00, 2},
      {U"<font color=\"DarkSlateGray\">x", true, U"x", 0, 0x4F4F2F, 2},
      {U"<font color=\"blurple\">x", false, U"<font color=\"blurple\">x", 0, 0, 1},
      {U"<font color=\"red>x", false, U"<font color=\"red>x", 0, 0, 1},
      {U"<font color=>x", false, U"<font color=>x", 0, 0, 1},
      {U"<b", false, U"<b", 0, 0, 1},
      {U"<x>", false, U"<x>", 0, 0, 1},
      {U"plain", false, U"plain", 0, 0, 1},
  };
  // Style tags match in either case, the font tag only in lower case. A value with two hex digits
  // is read as written, so "#ff" is 0x0000FF, which is blue and is stored in the palette
  // convention as 0xFF0000.
  for (const auto &c : cases) {
    TSrtTagFactory f;
    f.Stack().Push();
    std::u32string t = c.in;
    // Take returns null and leaves the text whole when no complete tag starts it. An unknown
    // colour name, an unclosed quote or an empty value reject the whole tag.
    TSrtTag *tag = f.Take(t);
    EXPECT_EQ(tag != nullptr, c.tag) << std::string(c.in.begin(), c.in.end());
    if (tag)
      tag->Apply(f.Stack());
    EXPECT_EQ(t, c.rest);
    EXPECT_EQ(f.Stack().Top().Style, c.style);
    EXPECT_EQ(f.Stack().Top().Colour, c.colour);
    EXPECT_EQ(f.Stack().Count(), c.depth);
  }
}

TEST(SrtTagFactory, NegationsClearAndClosingTagsPopWhateverIsOnTop) {
  TSrtTagFactory f;
  f.Stack().Push();
  // From one record, <b>, <i> and <!b> push three levels (bold, bold and italic, italic) before
  // </u> pops one.
  std::u32string t = U"<b><i><!b></u>";
  while (TSrtTag *tag = f.Take(t))
    tag->Apply(f.Stack());
  // </u> popped the <!b> level although it does not match it.
  EXPECT_EQ(f.Stack().Top().Style, kStyleBold | kStyleItalic);
  t = std::u32string();
  // Thirty closes against the three remaining levels: the pops past the bottom do nothing and
  // leave an empty stack.
  for (int i = 0; i < 30; ++i)
    t += U"</i>";
  while (TSrtTag *tag = f.Take(t))
    tag->Apply(f.Stack());
  EXPECT_EQ(f.Stack().Count(), 0);
  EXPECT_EQ(f.Stack().Top(), TSrtTagState{});
}

// A </font> without an open colour tag leaves the style of the rest of the line; with one
// open it closes as before.
TEST(SrtTagFactory, StrayClosingColourTagChangesNothing) {
  struct Case {
    std::u32string text;
    uint8_t style;
    uint32_t colour; // palette convention
  } cases[] = {
      {U"<b>bold</font> still bold", kStyleBold, 0x123456},
      {U"</font></font><i>italic", kStyleItalic, 0x123456},
      {U"<font color=red>red</font></font> plain", 0, 0x123456},
      {U"<font color=red><b>x</font> red", 0, 0x0000FF},
  };
  // In the last case </font> pops the <b> level that is on top, so red remains without bold.
  for (const auto &c : cases) {
    TSrtTagFactory f;
    f.Stack().Push();
    f.Stack().SetTop({0, 0x123456, 0});
    std::u32string t = c.text;
    // Characters that begin no tag are dropped one at a time, so every tag in the line is reached.
    while (!t.empty())
      if (TSrtTag *tag = f.Take(t))
        tag->Apply(f.Stack());
      else
        t.erase(0, 1);
    EXPECT_GE(f.Stack().Count(), 1) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(f.Stack().Top().Style, c.style) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(f.Stack().Top().Colour, c.colour) << std::string(c.text.begin(), c.text.end());
  }
}

// Every colour name Qt knows (the names of web pages) gives Qt's colour.
TEST(SrtTag, ColourNamesAgreeWithQt) {
  const QStringList names = QColor::colorNames();
  ASSERT_GE(names.size(), 140);
  int checked = 0;
  for (const QString &name : names) {
    const QColor q = QColor::fromString(name);
    if (q.alpha() != 255)
      continue; // "transparent" is no text colour
    uint32_t rgb = 0;
    // The names go in upper-cased, so the lookup has to accept that case.
    EXPECT_TRUE(HtmlColourByName(name.toUpper().toStdU32String(), rgb)) << name.toStdString();
    // Qt's rgb() holds alpha in the top byte. After masking, HtmlColourByName must match Qt's
    // order with red high, unlike the palette convention the font tag stores.
    EXPECT_EQ(rgb, uint32_t(q.rgb()) & 0xFFFFFFu) << name.toStdString();
    ++checked;
  }
  EXPECT_GE(checked, 140);
}

TEST(SrtTag, CanonicalTexts) {
  TSrtTagFactory f;
  std::u32string t = U"<B></!U><font color=\"#00FF80\"></font>";
  std::u32string out;
  while (TSrtTag *tag = f.Take(t))
    out += tag->ToText();
  // Tags are written back in lower case and colours in hex without leading zeros, e.g. #00FF80
  // becomes #ff80. Take works here without a pushed record.
  EXPECT_EQ(out, U"<b></!u><font color=\"#ff80\"></font>");
  // A tag type that overrides only Consume and Apply shows the base defaults: an error marker as
  // its text, and no match for "<b>".
  struct Plain : TSrtTag {
    void Consume(std::u32string &) override {}
    void Apply(TSrtTagStateStack &) override {}
  } base;
  EXPECT_EQ(base.ToText(), U"\"TAG ERROR!!!\"");
  EXPECT_FALSE(base.Matches(U"<b>"));
}

} // namespace
