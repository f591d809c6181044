#include "subtitles/TextRaster.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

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
