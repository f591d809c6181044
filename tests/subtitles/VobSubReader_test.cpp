/*
 * Checks that a VobSub IDX/SUB pair is read back through TSttList. Sub-pictures are encoded with
 * TSPUH and written with spu_test::writeVobSub. The tests then require that packets come back byte
 * for byte with the right times and stream number, that damaged units give empty packets with a
 * log message, and that discarded streams give no data. A last test has ffmpeg decode the pair and
 * overlay it, and the picture must show each code's palette colour. The helpers share kRgb, so the
 * IDX palette and the palette used for encoding agree.
 */
#include <gtest/gtest.h>

#include <random>

#include "SpuTestHelpers.h"
#include "subtitles/SubtitleFiles.h"

namespace {

using spu_test::decode;
using spu_test::tempDir;
using spu_test::writeFile;

// Palette of the pair as the IDX file writes it (0xRRGGBB) and as the title holds it.
const std::array<uint32_t, 16> kRgb = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                       0x808080, 0x404040, 0x101010, 0x202020, 0x303030, 0x505050,
                                       0x606060, 0x707070, 0x909090, 0xA0A0A0};
TDVDPalette titlePalette() {
  std::array<uint32_t, 16> c{};
  for (size_t i = 0; i < 16; ++i)
    c[i] = (kRgb[i] >> 16 & 0xFF) | (kRgb[i] & 0xFF00) | (kRgb[i] & 0xFF) << 16;
  TDVDPalette p;
  p.Load(c);
  return p;
}

// A text-like bitmap: filled rectangles in codes 1, 2 and 3 on a transparent background.
TSubPictureBitmap boxes(int height) {
  TSubPictureBitmap b;
  b.X = 0;
  b.Y = 2;
  b.Width = b.Stride = 720;
  b.Height = height;
  b.Pixels.assign(size_t(720 * height), 0);
  // Rows within 10 of the top or bottom stay code 0; for height 40 only rows 10 to 29 carry boxes.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 720; ++x) {
      uint8_t c = 0;
      if (y >= 10 && y < height - 10) {
        if (x >= 100 && x < 200)
          c = 1;
        else if (x >= 300 && x < 500)
          c = 2;
        else if (x >= 550 && x < 600 && (y & 1))
          c = 3;
      }
      b.Pixels[size_t(y * 720 + x)] = c;
    }
  // Transparent background, red, white, blue.
  b.Colours = {0xFF000000, 0x0000FF, 0xFFFFFF, 0xFF0000};
  return b;
}

// Encode's result is only checked with EXPECT_GT, so the test goes on with whatever Bytes() holds
// even when encoding failed.
std::vector<uint8_t> encodeSpu(const TSubPictureBitmap &b, int64_t start, int64_t end) {
  TDVDPalette p = titlePalette();
  TSPUH spu;
  TSpuRequest r;
  r.Start = start;
  r.End = end;
  r.Bitmaps = {&b};
  r.Palette = &p;
  EXPECT_GT(spu.Encode(r), 0);
  return spu.Bytes();
}

// Keeps every log message, formatted, so that tests can count them or look for a phrase with
// has().
struct Logged {
  std::vector<std::string> lines;
  TLogEvent hook() {
    return [this](const void *, TSeverity, const std::string &fmt, const TLogArgs &a) {
      lines.push_back(FormatLogText(fmt, a));
    };
  }
  bool has(const std::string &part) const {
    for (const auto &l : lines)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
};

TEST(SttListSubIdx, SubPicturesAreCopiedUnchanged) {
  auto dir = tempDir("vobsub-roundtrip");
  auto small = encodeSpu(boxes(40), 0, 2000);
  std::mt19937 rng(3);
  TSubPictureBitmap big = boxes(300);
  // The fixed seed makes the noise repeat between runs; about a quarter of the pixels get a random
  // code, which keeps the encoded unit larger than one pack.
  for (auto &p : big.Pixels)
    p = uint8_t(rng() % 4 == 0 ? rng() % 4 : p);
  auto large = encodeSpu(big, 0, 1000);
  ASSERT_GT(large.size(), 4096u); // spans several packs
  spu_test::writeVobSub(dir / "v", {{1000, small}, {5000, large}}, kRgb, 576, 2);

  TSttList list;
  Logged log;
  list.OnLog = log.hook();
  TSttFile *file = list.AddFile();
  file->Open((dir / "v.idx").string());
  // Gives stream 2 the sub-picture number 5, which each packet must then carry in StreamNumber.
  file->Stream(2).SubpictureNumber = 5;
  ASSERT_TRUE(list.Prepare());
  bool pal = false;
  EXPECT_TRUE(list.PalStandardRequired(pal));
  EXPECT_TRUE(pal);
  EXPECT_EQ(file->Stream(2).Language, "en");
  // The first unit's timestamp of 1000 ms, in 90 kHz ticks: 1000 × 90 = 90000.
  EXPECT_EQ(list.NextTime(), 90000);
  TSttPacket p;
  ASSERT_EQ(list.NextPacket(p, true), int(small.size()));
  EXPECT_EQ(std::vector<uint8_t>(p.Data, p.Data + p.Size), small);
  EXPECT_EQ(p.Pts, 90000);
  EXPECT_EQ(p.Dts, 90000);
  EXPECT_EQ(p.Duration, 0);
  EXPECT_EQ(p.StreamNumber, 5);
  ASSERT_EQ(list.NextPacket(p, true), int(large.size()));
  EXPECT_EQ(std::vector<uint8_t>(p.Data, p.Data + p.Size), large);
  // After the last unit NextPacket returns -1 and NextTime returns INT64_MAX.
  EXPECT_EQ(list.NextPacket(p, true), -1);
  EXPECT_EQ(list.NextTime(), INT64_MAX);
  // An intact pair must produce no log message at all.
  EXPECT_TRUE(log.lines.empty());
}

TEST(SttListSubIdx, DamagedSubFilesSkipFramesWithAMessage) {
  auto dir = tempDir("vobsub-damaged");
  auto spu = encodeSpu(boxes(300), 0, 1000);
  auto positions = spu_test::writeVobSub(dir / "v", {{1000, spu}, {2000, spu}, {3000, spu}}, kRgb);
  std::string sub;
  {
    std::ifstream in(dir / "v.sub", std::ios::binary);
    sub.assign(std::istreambuf_iterator<char>(in), {});
  }
  sub[size_t(positions[1]) + 14 + 9 + 5] = 0x21; // second unit: another stream's packet
  // The unit is larger than 3000 bytes, so the cut falls inside the third sub-picture.
  sub.resize(size_t(positions[2]) + 3000);       // third unit: cut short
  writeFile(dir / "v.sub", sub);
  // An index entry beyond the end of the file.
  {
    std::ofstream idx(dir / "v.idx", std::ios::app);
    idx << "timestamp: 00:00:04:000, filepos: 0000FFFFF\n";
  }
  TSttList list;
  Logged log;
  list.OnLog = log.hook();
  list.AddFile()->Open((dir / "v.idx").string());
  ASSERT_TRUE(list.Prepare());
  TSttPacket p;
  std::vector<int> sizes;
  for (int n; (n = list.NextPacket(p, true)) >= 0;)
    sizes.push_back(n);
  // The first unit arrives whole; each of the three damaged entries still yields a packet, but an
  // empty one.
  EXPECT_EQ(sizes, (std::vector<int>{int(spu.size()), 0, 0, 0}));
  EXPECT_TRUE(log.has("packet of another stream"));
  EXPECT_TRUE(log.has("the file ends inside the sub-picture"));
  // Three messages, one per damaged entry; the third comes from the index entry past the end of
  // the file.
  EXPECT_EQ(log.lines.size(), 3u);
}

TEST(SttListSubIdx, ExcludedStreamsGiveNoPackets) {
  auto dir = tempDir("vobsub-excluded");
  auto spu = encodeSpu(boxes(40), 0, 1000);
  spu_test::writeVobSub(dir / "v", {{1000, spu}}, kRgb);
  TSttList list;
  TSttFile *f = list.AddFile();
  f->Open((dir / "v.sub").string());
  // With stream 1 discarded, its one unit comes back as an empty packet before the end, not as
  // data.
  f->SetDiscardStreams("1");
  ASSERT_TRUE(list.Prepare());
  TSttPacket p;
  EXPECT_EQ(list.NextPacket(p, true), 0);
  EXPECT_EQ(list.NextPacket(p, true), -1);
}

// The unit decoded by ffmpeg's DVD subtitle decoder and overlaid on a plain picture gives
// back the colours of our codes pixel for pixel.
TEST(SttListSubIdx, DecodedByFfmpeg) {
  auto dir = tempDir("vobsub-ffmpeg");
  TSubPictureBitmap b = boxes(60);
  auto spu = encodeSpu(b, 0, 2000);
  spu_test::writeVobSub(dir / "v", {{0, spu}}, kRgb);
  std::string out;
  ASSERT_EQ(spu_test::run("ffprobe -v error -show_frames -of compact " + (dir / "v.idx").string(), out), 0);
  EXPECT_NE(out.find("subtitle"), std::string::npos) << out;
  EXPECT_NE(out.find("end_display_time=2002"), std::string::npos) << out; // 176 units of 1024/90000 s
  EXPECT_NE(out.find("num_rects=1"), std::string::npos) << out;

  const std::string raw = (dir / "frame.rgb").string();
  // Overlays onto a plain 720x576 picture at 25 fps, both in planar RGB, so the output pixels can
  // be compared exactly with the palette colours.
  ASSERT_EQ(
      spu_test::run("ffmpeg -v error -y -f lavfi -i color=c=0x336699:s=720x576:r=25:d=1 -i " +
                        (dir / "v.idx").string() +
                        " -filter_complex \"[0:v]format=gbrp[b];[b][1:s]overlay=format=gbrp,format=rgb24\""
                        " -frames:v 6 -f rawvideo " +
                        raw,
                    out),
      0)
      << out;
  std::string rgb;
  {
    std::ifstream in(raw, std::ios::binary);
    rgb.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The overlay shows the sub-picture from the frames after the first; the last one is used.
  ASSERT_EQ(rgb.size(), size_t(6 * 720 * 576 * 3));
  auto pixel = [&](int x, int y) {
    // Bytes of the sixth frame (index 5) at 3 bytes per pixel: pixel(150, 22) is at (5·720·576 +
    // 22·720 + 150)·3.
    size_t i = size_t(5 * 720 * 576 + y * 720 + x) * 3;
    return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
  };
  // The plain picture's colour as ffmpeg converts it, read outside the display area.
  const uint32_t background = pixel(10, 300);
  // Indexed by code: code 0 is transparent and must show the background.
  const uint32_t expected[4] = {background, 0xFF0000, 0xFFFFFF, 0x0000FF};
  int wrong[4] = {0, 0, 0, 0};
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < 720; ++x)
      wrong[b.Pixel(x, y)] += pixel(x, y + b.Y) != expected[b.Pixel(x, y)];
  EXPECT_EQ((std::vector<int>(wrong, wrong + 4)), (std::vector<int>{0, 0, 0, 0}));
  // Row 22 is bitmap row 20, inside the code-1 box at x 100 to 199, so the pixel must be red.
  EXPECT_EQ(pixel(150, 2 + 20), 0xFF0000u);
}

} // namespace
