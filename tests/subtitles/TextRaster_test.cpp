#include "subtitles/TextRaster.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>

#include "SpuTestHelpers.h"

namespace {

using spu_test::tempDir;
using spu_test::writeFile;

// Text rendering needs a GUI application; the offscreen platform serves headless runs.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_subtitles";
    static char *argv[] = {name, nullptr};
    m_app = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { m_app.reset(); }

private:
  std::unique_ptr<QGuiApplication> m_app;
};
const auto *const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Census {
  int count[4] = {0, 0, 0, 0};
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1; // of non-zero pixels
};

Census census(const TSubtitleMap8 &m) {
  Census c;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) {
      uint8_t v = m.Pixel(x, y);
      ++c.count[v & 3];
      if (v) {
        c.left = std::min(c.left, x), c.right = std::max(c.right, x);
        c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
      }
    }
  return c;
}

std::unique_ptr<TSubtitleMap8> render(TDVDPalette &palette, const std::vector<std::u32string> &lines,
                                      int maxChars = 47) {
  auto m = std::make_unique<TSubtitleMap8>(720, &palette, 572);
  m->SetBackground(0xFF000000);
  m->SetMainColour(0xFFFFFF);
  m->SetOutline(0x000000);
  m->SetMaxCharsPerLine(maxChars);
  m->SetLines(lines);
  m->Render();
  return m;
}

// Each text pixel of the given values has only text or outline pixels as 4-neighbours, and
// every outline pixel touches a text pixel.
void expectOutlined(const TSubtitleMap8 &m, bool codeOneIsText) {
  auto text = [&](uint8_t v) { return v == 2 || (codeOneIsText && v == 1); };
  int bad = 0;
  const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  for (int y = 1; y + 1 < m.Height(); ++y)
    for (int x = 1; x + 1 < m.Width(); ++x) {
      uint8_t v = m.Pixel(x, y);
      bool touchesText = false;
      for (int k = 0; k < 4; ++k) {
        uint8_t n = m.Pixel(x + dx[k], y + dy[k]);
        touchesText |= text(n) && n != v;
        if (text(v) && n == 0)
          ++bad;
      }
      if (v == 3 && !touchesText)
        ++bad;
    }
  EXPECT_EQ(bad, 0);
}

TEST(TextRaster, SingleColourTextIsCentredAndOutlined) {
  TDVDPalette palette;
  palette.Add(0);
  palette.Add(0xFFFFFF);
  auto m = render(palette, {U"Hello <i>World</i>, <b>bold</b> and <u>under</u>"});
  Census c = census(*m);
  EXPECT_EQ(m->ColourCount(), 1);
  EXPECT_EQ(c.count[1], 0);
  EXPECT_GT(c.count[2], 500);
  EXPECT_GT(c.count[3], 500);
  expectOutlined(*m, false);
  // One line of a 32-pixel font: it starts at round(572 × 0.9) − 36 = 479.
  EXPECT_EQ(m->FirstLineY(), 479);
  EXPECT_GE(c.top, 479 - 1);
  EXPECT_LE(c.bottom, 479 + 36 + 1);
  EXPECT_NEAR(c.left, 719 - c.right, 24);
  // The underline is one long run of text pixels.
  int longest = 0;
  for (int y = c.top; y <= c.bottom; ++y)
    for (int x = 0, run = 0; x < 720; ++x) {
      run = m->Pixel(x, y) == 2 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  EXPECT_GT(longest, 40);
  TSubPictureBitmap b = m->Bitmap();
  EXPECT_EQ(b.X, 0);
  EXPECT_EQ(b.Y, 2);
  EXPECT_EQ(b.Width, 720);
  EXPECT_EQ(b.Height, 572);
  EXPECT_EQ(b.Stride, 720);
  EXPECT_EQ(b.Colours, (std::array<uint32_t, 4>{0xFF000000, m->SecondColour(), 0xFFFFFF, 0}));

  auto dir = tempDir("render");
  EXPECT_TRUE(m->Preview().save(QString::fromStdString((dir / "sample.png").string())));
}

TEST(TextRaster, TwoAndThreeColours) {
  TDVDPalette palette;
  auto two = render(palette, {U"<font color=\"#ff0000\">Red words</font> and white"});
  EXPECT_EQ(two->ColourCount(), 2);
  EXPECT_EQ(two->SecondColour(), 0x0000FFu);
  Census c2 = census(*two);
  EXPECT_GT(c2.count[1], 100);
  EXPECT_GT(c2.count[2], 100);
  EXPECT_GT(c2.count[3], 100);
  expectOutlined(*two, true);

  auto three =
      render(palette, {U"<font color=\"#ff0000\">Red</font> <font color=\"#00ff00\">Green</font> white"});
  EXPECT_EQ(three->ColourCount(), 3);
  EXPECT_EQ(three->Outline(), 0x00FF00u); // the third colour takes the outline code
  Census c3 = census(*three);
  EXPECT_GT(c3.count[1], 50);
  EXPECT_GT(c3.count[2], 50);
  EXPECT_GT(c3.count[3], 50);
  // No outline: code 3 only where the green word is, between the red and the white words.
  int leftOfGreen = 720, rightOfGreen = 0, leftOfWhite = 720, rightOfRed = 0;
  for (int y = 0; y < 572; ++y)
    for (int x = 0; x < 720; ++x) {
      uint8_t v = three->Pixel(x, y);
      if (v == 3)
        leftOfGreen = std::min(leftOfGreen, x), rightOfGreen = std::max(rightOfGreen, x);
      if (v == 2)
        leftOfWhite = std::min(leftOfWhite, x);
      if (v == 1)
        rightOfRed = std::max(rightOfRed, x);
    }
  EXPECT_LT(rightOfRed, leftOfGreen);
  EXPECT_LT(rightOfGreen, leftOfWhite);
  EXPECT_EQ(palette.Count(), 4); // black, white, red, green
}

TEST(TextRaster, WrappedLinesStackUpwardsFromThePosition) {
  TDVDPalette palette;
  std::u32string longLine = U"This line is much longer than the maximum number of characters per line";
  auto m = render(palette, {longLine, U"second"});
  // 71 characters, target 36: cut at the space at 33, then the rest (37) once more.
  EXPECT_EQ(m->WrappedLines(),
            (std::vector<std::u32string>{U"This line is much longer than the",
                                         U"maximum number of characters per", U"line", U"second"}));
  EXPECT_EQ(m->FirstLineY(), 515 - 4 * 36);
  Census c = census(*m);
  EXPECT_GE(c.top, m->FirstLineY() - 1);
  EXPECT_LE(c.bottom, 515 + 1);
  // Many lines run off the top and are clipped.
  std::vector<std::u32string> many(30, U"line");
  auto clipped = render(palette, many);
  EXPECT_LT(clipped->FirstLineY(), 0);
  EXPECT_GT(census(*clipped).count[2], 0);
}

TEST(TextRaster, RightToLeftLinesAreDrawnWhole) {
  TDVDPalette palette;
  TSubtitleMap8 m(720, &palette, 476);
  m.SetBackground(0xFF000000);
  m.SetMainColour(0xFFFFFF);
  m.SetRightToLeft(true);
  m.SetFont(TSubtitleFont{"DejaVu Sans", 24, 0xFFFFFF, 0});
  m.SetLines({U"<b>\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD</b>"});
  m.Render();
  Census c = census(m);
  EXPECT_GT(c.count[2], 100);
  EXPECT_NEAR(c.left, 719 - c.right, 24);
  expectOutlined(m, false);
}

// The text pixels (main code) cut to their bounding box, row by row: the same text drawn at
// another place compares equal.
struct Ink {
  int width = 0, height = 0;
  std::vector<uint8_t> rows;
  bool operator==(const Ink &) const = default;
};

Ink inkOf(const TSubtitleMap8 &m) {
  Census c;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x)
      if (m.Pixel(x, y) == 2)
        c.left = std::min(c.left, x), c.right = std::max(c.right, x), c.top = std::min(c.top, y),
        c.bottom = std::max(c.bottom, y);
  Ink ink;
  if (c.right < 0)
    return ink;
  ink.width = c.right - c.left + 1, ink.height = c.bottom - c.top + 1;
  for (int y = c.top; y <= c.bottom; ++y)
    for (int x = c.left; x <= c.right; ++x)
      ink.rows.push_back(m.Pixel(x, y) == 2);
  return ink;
}

std::unique_ptr<TSubtitleMap8> renderLine(const std::u32string &line, int width = 720,
                                          bool rightToLeft = false) {
  TDVDPalette palette;
  auto m = std::make_unique<TSubtitleMap8>(width, &palette, 572);
  m->SetRightToLeft(rightToLeft);
  m->SetBackground(0xFF000000);
  m->SetMainColour(0xFFFFFF);
  m->SetMaxCharsPerLine(1000);
  m->SetLines({line});
  m->Render();
  return m;
}

void PrintTo(const Ink &ink, std::ostream *os) {
  *os << ink.width << "x" << ink.height << " ink";
}

std::u32string reversed(std::u32string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// The text between U+202D and U+202C: drawn in the order given, from left to right.
std::u32string forcedLeftToRight(const std::u32string &s) {
  std::u32string out(1, U'\u202D');
  out.append(s);
  out.push_back(U'\u202C');
  return out;
}

// A frame through the text-subtitle caller, its unit encoded and decoded again.
struct Unit {
  TSubPictureBitmap bitmap;
  spu_test::Decoded decoded;
};

Unit renderUnit(TSttFile &file, TDVDPalette &palette, const std::vector<std::u32string> &lines) {
  TSttFrame frame;
  frame.Lines = lines;
  Unit u;
  EXPECT_TRUE(RenderSubtitleFrame(file, frame, true, palette, u.bitmap));
  TSpuRequest request;
  request.End = 1000;
  request.Bitmaps = {&u.bitmap};
  request.Palette = &palette;
  TSPUH spu;
  EXPECT_GT(spu.Encode(request), 0);
  u.decoded = spu_test::decode(std::vector<uint8_t>(spu.Data(), spu.Data() + spu.Size()));
  return u;
}

int mainCodePixels(const std::vector<uint8_t> &pixels) {
  return int(std::count(pixels.begin(), pixels.end(), uint8_t(2)));
}

// Long lines at the default font and the line length new files get: every line is wrapped
// inside the central 648 columns, every row survives run-length coding, and the wrapped
// picture holds as many text pixels as the same text drawn in one line on a wide picture.
TEST(TextRaster, LongLinesStayInsideTheSafeAreaAndKeepAllText) {
  const std::vector<std::vector<std::u32string>> cases = {
      // 60 characters each, 45 characters in each of two lines.
      {U"Is that really you? I thought you had left us for good, Sam."},
      {U"WILL YOU BE COMING BACK TO THE OLD HOUSE ON THE HILL TONIGHT"},
      {U"Two lines of forty-five characters each, both", U"wider than the safe area at the default font."},
      {U"<i>Italic words lean over their right edge, as far as the end of it all</i>"},
      {U"<b>Bold</b> and <font color=\"#ffff00\">yellow</font> words, then a long plain tail of text"},
      {U"Antidisestablishmentarianismantidisestablishmentarianismantidisestablishmentarianism"},
      {U"WWWWWWWWWW WWWWWWWWWW WWWWWWWWWW WWWWWWWWWW WWWWWWWWWW WWWWWWWWWW WWWWWWWWWW"},
  };
  for (const auto &lines : cases) {
    std::string name(lines[0].begin(), lines[0].begin() + 20);
    TDVDPalette palette;
    TSttList list(&palette);
    TSttFile *file = list.AddFile();
    file->line_break = 60;
    Unit u = renderUnit(*file, palette, lines);
    ASSERT_TRUE(u.decoded.ok) << name << ": " << u.decoded.error;
    EXPECT_EQ(u.decoded.pixels, u.bitmap.Pixels) << name << ": a row was cut by run-length coding";
    int left = 720, right = -1;
    for (int y = 0; y < u.bitmap.Height; ++y)
      for (int x = 0; x < u.bitmap.Width; ++x)
        if (u.bitmap.Pixel(x, y))
          left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(left, 36) << name;
    EXPECT_LE(right, 683) << name;

    int reference = 0;
    for (const auto &line : lines)
      reference += mainCodePixels(renderLine(line, 4000)->Bitmap().Pixels);
    EXPECT_GE(mainCodePixels(u.bitmap.Pixels), reference) << name;
  }
}

// Many narrow strokes side by side need more run-length codes per row than a sub-picture
// line holds with the full outline: the picture is drawn with a simpler outline, or its lines
// wrapped narrower, instead of losing the right part of its rows.
TEST(TextRaster, DenseRowsKeepTheirTextWithinTheRowLimit) {
  auto words = [](const std::u32string &word, int n) {
    std::u32string s = word;
    for (int i = 1; i < n; ++i)
      s += U" " + word;
    return s;
  };
  struct Case {
    std::u32string line;
    int size;
  } cases[] = {{words(U"iiiiiiii", 30), 12}, {words(U"il|li|il|li", 20), 14}, {words(U"il|li|il|li", 20), 8}};
  for (const auto &c : cases) {
    const TSubtitleFont font{"Arial", c.size, 0xFFFFFF, 0};
    TDVDPalette palette;
    TSubtitleMap8 m(720, &palette, 572);
    m.SetBackground(0xFF000000);
    m.SetMainColour(0xFFFFFF);
    m.SetMaxCharsPerLine(255);
    m.SetFont(font);
    m.SetLines({c.line});
    m.Render();
    EXPECT_TRUE(m.OutlineDrawn() != TSubtitleMap8::EOutline::Full || m.NarrowedForRowLimit()) << c.size;

    const TSubPictureBitmap b = m.Bitmap();
    TSpuRequest request;
    request.End = 1000;
    request.Bitmaps = {&b};
    request.Palette = &palette;
    TSPUH spu;
    ASSERT_GT(spu.Encode(request), 0);
    auto d = spu_test::decode(std::vector<uint8_t>(spu.Data(), spu.Data() + spu.Size()));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.pixels, b.Pixels) << c.size;

    TSubtitleMap8 reference(4000, &palette, 572);
    reference.SetMaxCharsPerLine(1000);
    reference.SetFont(font);
    reference.SetMainColour(0xFFFFFF);
    reference.SetLines({c.line});
    reference.Render();
    EXPECT_EQ(mainCodePixels(b.Pixels), mainCodePixels(reference.Bitmap().Pixels)) << c.size;
  }
}

// Text in UTF-8 takes its direction and shaping from its own letters: Hebrew reads right to
// left (as its letters drawn in reverse order from left to right), Arabic letters join
// (unlike the same letters kept apart by zero-width non-joiners).
TEST(TextRaster, RightToLeftScriptsTakeTheirDirectionFromTheText) {
  const std::u32string hebrew = U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
  const Ink drawn = inkOf(*renderLine(hebrew));
  ASSERT_GT(drawn.width, 50);
  EXPECT_EQ(drawn, inkOf(*renderLine(forcedLeftToRight(reversed(hebrew)))));
  EXPECT_NE(drawn, inkOf(*renderLine(forcedLeftToRight(hebrew))));
  // A Latin word and digits after a Hebrew word stay left of it in their own order.
  EXPECT_EQ(inkOf(*renderLine(U"\u05E9\u05DC\u05D5\u05DD DVD 42")),
            inkOf(*renderLine(forcedLeftToRight(U"DVD 42 \u05DD\u05D5\u05DC\u05E9"))));

  // A line that begins with a Latin word runs left to right, unless the file's code page is
  // a right-to-left one: then the Hebrew word comes first, on the right.
  const std::u32string latinFirst = U"DVD \u05E9\u05DC\u05D5\u05DD";
  EXPECT_EQ(inkOf(*renderLine(latinFirst)),
            inkOf(*renderLine(forcedLeftToRight(U"DVD \u05DD\u05D5\u05DC\u05E9"))));
  EXPECT_EQ(inkOf(*renderLine(latinFirst, 720, true)),
            inkOf(*renderLine(forcedLeftToRight(U"\u05DD\u05D5\u05DC\u05E9 DVD"))));
  EXPECT_EQ(inkOf(*renderLine(U"Plain Latin", 720, true)), inkOf(*renderLine(U"Plain Latin")));

  const std::u32string arabic = U"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645";
  std::u32string apart;
  for (char32_t c : arabic)
    apart += c == U' ' ? std::u32string(U" ") : std::u32string{c, U'\u200C'};
  const Ink joined = inkOf(*renderLine(arabic)), isolated = inkOf(*renderLine(apart));
  ASSERT_GT(joined.width, 50);
  EXPECT_NE(joined.width, isolated.width);
  EXPECT_NE(joined, isolated);
}

// The outline colour of the file is the outline of text with one or two colours: its own
// palette entry, code 3 in the unit; text with three colours keeps its third colour there.
TEST(TextRaster, OutlineColourOfTheFile) {
  struct Case {
    std::u32string line;
    uint32_t outline;
  } cases[] = {
      {U"One colour", 0x0000FF},
      {U"<font color=\"#ffff00\">Two</font> colours", 0x0000FF},
      {U"<font color=\"#0000ff\">Three</font> <font color=\"#00ff00\">colours</font> here", 0x00FF00},
  };
  for (const auto &c : cases) {
    TDVDPalette palette;
    TSttList list(&palette);
    TSttFile *file = list.AddFile();
    file->outline_color = 0x0000FF; // red
    Unit u = renderUnit(*file, palette, {c.line});
    ASSERT_TRUE(u.decoded.ok) << u.decoded.error;
    EXPECT_EQ(u.bitmap.Colours[3], c.outline);
    ASSERT_GE(palette.IndexOf(c.outline), 0);
    EXPECT_EQ(u.decoded.colour[3], palette.IndexOf(c.outline));
    EXPECT_GT(std::count(u.decoded.pixels.begin(), u.decoded.pixels.end(), uint8_t(3)), 50);
  }
}

// The characters per line new subtitle files get follow their font: 3300 div the width of
// "none", about twice as many at half the size, never the fixed figure for an unmeasurable font.
TEST(TextRaster, LineBreakFollowsTheFont) {
  const int normal = LineBreakOfFont(TSubtitleFont{});
  EXPECT_NE(normal, 60);
  EXPECT_GT(normal, 20);
  EXPECT_NEAR(LineBreakOfFont(TSubtitleFont{"Arial", 12, 0xFFFFFF, 0}), 2 * normal, 3);
  EXPECT_LT(LineBreakOfFont(TSubtitleFont{"Arial", 24, 0xFFFFFF, kStyleBold}), normal);
}

// An SRT file through the subtitle list with the text renderer, checked by decoding the unit
// ourselves and by ffmpeg.
TEST(TextRaster, TextFrameToUnitReadByFfmpeg) {
  auto dir = tempDir("render-ffmpeg");
  writeFile(dir / "a.srt", "1\n00:00:00,000 --> 00:00:02,000\n"
                           "<font color=\"#ffff00\">Yellow</font> subtitle with <i>italics</i>\n");
  TDVDPalette palette;
  palette.Add(0);
  palette.Add(0xFFFFFF);
  TSttList list(&palette);
  list.SetTextRenderer(SubtitleTextRenderer());
  TSttFile *file = list.AddFile();
  file->Open((dir / "a.srt").string());
  ASSERT_TRUE(list.Prepare());
  TSttPacket p;
  const int n = list.NextPacket(p, true);
  ASSERT_GT(n, 0);
  std::vector<uint8_t> spu(p.Data, p.Data + n);
  auto d = spu_test::decode(spu);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.y1, 2);
  EXPECT_EQ(d.y2, 2 + 572 - 1);

  // The same frame rendered directly gives the decoded codes.
  TDVDPalette again = palette;
  TSubPictureBitmap b;
  ASSERT_TRUE(RenderSubtitleFrame(*file, *list.Frames().Item(0), true, again, b));
  EXPECT_EQ(d.pixels, b.Pixels);

  std::array<uint32_t, 16> rgb{};
  for (int i = 0; i < 16; ++i) {
    uint32_t c = palette.Item(i);
    rgb[size_t(i)] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
  spu_test::writeVobSub(dir / "v", {{0, spu}}, rgb);
  std::string out;
  const std::string png = (dir / "ffmpeg-overlay.png").string();
  ASSERT_EQ(
      spu_test::run("ffmpeg -v error -y -f lavfi -i color=c=0x336699:s=720x576:r=25:d=1 -i " +
                        (dir / "v.idx").string() +
                        " -filter_complex \"[0:v]format=gbrp[b];[b][1:s]overlay=format=gbrp,format=rgb24,"
                        "select=eq(n\\,5)\" -frames:v 1 " +
                        png,
                    out),
      0)
      << out;
  QImage shown(QString::fromStdString(png));
  ASSERT_EQ(shown.size(), QSize(720, 576));
  const QRgb expected[4] = {shown.pixel(5, 5), qRgb(255, 255, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)};
  int wrong[4] = {0, 0, 0, 0}, text = 0;
  for (int y = 0; y < 572; ++y)
    for (int x = 0; x < 720; ++x) {
      uint8_t v = b.Pixel(x, y);
      text += v != 0;
      wrong[v] += shown.pixel(x, y + 2) != expected[v];
    }
  EXPECT_GT(text, 500);
  EXPECT_EQ((std::vector<int>(wrong, wrong + 4)), (std::vector<int>{0, 0, 0, 0}));
}

} // namespace
