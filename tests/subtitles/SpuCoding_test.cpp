/*
 * Checks the sub-picture encoder against the spu_test decoder, which is written separately from
 * the format. It covers single run-length lines, both by their exact bytes and by decoding them
 * back, and the 1440-bit cap on a line. It also covers random lines from a fixed seed, the stop
 * delay for PAL and NTSC, and the byte layout of whole units with one or two bitmaps. Further
 * tests cover requests that must give no unit and cropping a bitmap to its used rows. Each test
 * builds its own bitmaps and encoder, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <random>

#include "SpuTestHelpers.h"
#include "subtitles/SubtitleFiles.h"

namespace {

using spu_test::decode;
using spu_test::tempDir;
using spu_test::writeFile;

// A line from (count, code) runs.
std::vector<uint8_t> runs(std::initializer_list<std::pair<int, int>> r) {
  // Expands the runs in order, so {{2, 1}, {1, 3}} gives 1, 1, 3.
  std::vector<uint8_t> out;
  for (auto [n, c] : r)
    out.insert(out.end(), size_t(n), uint8_t(c));
  return out;
}

// Decodes one encoded line with the independent decoder.
std::vector<uint8_t> decodeLine(const std::vector<uint8_t> &bytes, int width) {
  // 0xEE is not a 2-bit code, so any pixel the bytes leave unwritten shows up as a mismatch.
  std::vector<uint8_t> px(size_t(width), 0xEE);
  bool bad = false;
  // Height 1 and parity 0 means only row 0 is decoded, starting at byte 0 of the line's bytes.
  size_t end = spu_test::decodeField(bytes, 0, width, 1, 0, px, bad);
  EXPECT_FALSE(bad);
  EXPECT_EQ(end, bytes.size()); // the line uses exactly its bytes
  return px;
}

// Each row is checked twice: once for the exact bytes EncodeSpuLine writes, and once for the
// independent decoder turning them back into the same line.
TEST(SpuRunLength, LineCodes) {
  struct Case {
    const char *what;
    std::vector<uint8_t> line;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"background line: one end-of-line code", runs({{720, 0}}), {0x00, 0x00}},
      {"255 + 45 of code 1, then the end-of-line code",
       runs({{300, 1}, {420, 0}}),
       {0x03, 0xFD, 0x0B, 0x50, 0x00, 0x00}},
      {"64 in the middle: 16-bit code", runs({{18, 0}, {64, 1}, {18, 0}}), {0x04, 0x80, 0x10, 0x10, 0x48}},
      {"64 at the end: end-of-line code", runs({{36, 0}, {64, 1}}), {0x09, 0x00, 0x00, 0x10}},
      {"short runs",
       runs({{1, 1}, {2, 2}, {3, 3}, {4, 0}, {15, 1}, {16, 2}}),
       {0x5A, 0xF1, 0x03, 0xD0, 0x42}},
      {"a run of 63 reaching the end is not an end-of-line code", runs({{63, 2}}), {0x0F, 0xE0}},
  };
  for (const auto &c : cases) {
    auto bytes = EncodeSpuLine(c.line.data(), int(c.line.size()));
    EXPECT_EQ(bytes, c.bytes) << c.what;
    EXPECT_EQ(decodeLine(bytes, int(c.line.size())), c.line) << c.what;
  }
}

TEST(SpuRunLength, LineLimitedTo1440Bits) {
  // Codes 1 and 2 alternate, so no run is longer than one pixel and each pixel takes a 4-bit code:
  // 720 × 4 = 2880 bits, twice the cap.
  std::vector<uint8_t> line(720);
  for (size_t i = 0; i < line.size(); ++i)
    line[i] = uint8_t(i & 1 ? 2 : 1);
  auto bytes = EncodeSpuLine(line.data(), 720);
  // 180 bytes is exactly 1440 bits, the cap.
  EXPECT_EQ(bytes.size(), 180u);
  // 355 single-pixel codes fit below 1420 bits; the rest of the line is background.
  auto px = decodeLine(bytes, 720);
  // decodeLine has already checked that the bytes cover all 720 pixels, so past the cut every
  // pixel must read 0 rather than the 0xEE fill.
  for (size_t i = 0; i < 720; ++i)
    ASSERT_EQ(px[i], i < 355 ? line[i] : 0) << i;
}

// A line whose codes take at most 1440 bits is written whole, even when its last codes reach
// into the room the encoder keeps for cutting a longer line short.
TEST(SpuRunLength, LinesThatFitAreNeverCut) {
  struct Case {
    int codes; // single-pixel codes of 4 bits, then background to 720 pixels
    int bits;
    bool whole;
  } cases[] = {{300, 1216, true}, {356, 1440, true}, {357, 1444, false}};
  for (const auto &c : cases) {
    std::vector<uint8_t> line(720, 0);
    for (int i = 0; i < c.codes; ++i)
      line[size_t(i)] = uint8_t(i & 1 ? 2 : 1);
    // SpuLineBits counts the uncut length, so it can exceed 1440 while the encoded bytes stay
    // within 180.
    EXPECT_EQ(SpuLineBits(line.data(), 720), c.bits) << c.codes;
    auto px = decodeLine(EncodeSpuLine(line.data(), 720), 720);
    EXPECT_EQ(px == line, c.whole) << c.codes;
  }
}

TEST(SpuRunLength, RandomLinesDecodeBack) {
  // A fixed seed draws the same 300 lines on every run, so a failing n is reproducible.
  std::mt19937 rng(12345);
  for (int n = 0; n < 300; ++n) {
    // Widths of 1 to 720, and runs of up to maxRun (itself 1 to 300), mix short codes, long codes
    // and runs clipped at the line end.
    int width = 1 + int(rng() % 720);
    std::vector<uint8_t> line(static_cast<size_t>(width));
    int maxRun = 1 + int(rng() % 300);
    for (int x = 0; x < width;) {
      int r = 1 + int(rng() % unsigned(maxRun));
      uint8_t c = uint8_t(rng() % 4);
      for (int k = 0; k < r && x < width; ++k)
        line[size_t(x++)] = c;
    }
    auto bytes = EncodeSpuLine(line.data(), width);
    // Every line stays within 180 bytes, whether it is cut or not.
    ASSERT_LE(bytes.size(), 180u);
    if (SpuLineBits(line.data(), width) <= 1440) { // longer lines are cut and end in background
      ASSERT_EQ(decodeLine(bytes, width), line) << n;
    }
  }
}

TEST(Spu, StopDelay) {
  struct Case {
    int64_t ms;
    bool pal;
    int delay;
  } cases[] = {{2000, true, 176},   {10, true, 3},     {10, false, 2},     {0, true, 3},
               {60000, true, 5274}, {1234, true, 105}, {1234, false, 108}, {75000, true, 6591}};
  // The table expects PAL and NTSC to differ for the same time (10 ms gives 3 and 2, 1234 ms gives
  // 105 and 108), and 0 ms gives the same 3 as 10 ms under PAL.
  for (const auto &c : cases)
    EXPECT_EQ(TSPUH::StopDelay(c.ms, c.pal), c.delay) << c.ms;
}

// Builds a w × h bitmap of random runs of 1 to 40 pixels, cut at the line end and placed at (x,
// y). Seeding with 7 on each call makes equal sizes give equal pixels; Colours are left for the
// caller.
TSubPictureBitmap patterned(int w, int h, int x = 0, int y = 2) {
  TSubPictureBitmap b;
  b.X = x;
  b.Y = y;
  b.Width = w;
  b.Height = h;
  b.Stride = w;
  b.Pixels.resize(size_t(w) * size_t(h));
  std::mt19937 rng(7);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w;) {
      int r = 1 + int(rng() % 40);
      uint8_t c = uint8_t(rng() % 4);
      for (int k = 0; k < r && xx < w; ++k)
        b.Pixels[size_t(yy) * size_t(w) + size_t(xx++)] = c;
    }
  return b;
}

TEST(Spu, LayoutAndIndependentDecode) {
  TDVDPalette palette;
  for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u, 0x808080u})
    palette.Add(c);
  // The bitmap is 720 × 40 at y = 2, so the decoded area should span x 0..719 and y 2..41, both
  // inclusive.
  TSubPictureBitmap b = patterned(720, 40, 0, 2);
  b.Colours = {0xFF000000, 0x00FF00, 0xFEFEFE, 0x101010}; // transparent background
  TSPUH spu;
  TSpuRequest req;
  req.Start = 1000;
  req.End = 3000;
  req.Bitmaps = {&b};
  req.Palette = &palette;
  // Encode returns the unit's size in bytes, or 0 when it produces nothing.
  const int size = spu.Encode(req);
  ASSERT_GT(size, 0);
  const auto &d = spu.Bytes();
  ASSERT_EQ(int(d.size()), size);
  EXPECT_EQ(size % 2, 0);
  // The first word holds the whole unit's size and the second the offset of the first control
  // sequence.
  EXPECT_EQ(spu.Word(0), size);
  const int a = spu.Word(2);
  // First control sequence: delay 0, link to the second, start, colours, contrast, area,
  // field offsets, end; the second: stop delay, link to itself, stop, end.
  EXPECT_EQ(spu.Word(a), 0);
  const int second = spu.Word(a + 2);
  EXPECT_EQ(second, a + 24);
  // These 20 bytes are start (1), colours (3), contrast (3), area (7), field offsets (5) and end
  // (1). The top field's data is expected at byte 4, right after the two header words. The bottom
  // field's offset depends on how long the top field encodes, so it is taken from the output.
  const std::vector<uint8_t> first(d.begin() + a + 4, d.begin() + a + 24);
  EXPECT_EQ(first, (std::vector<uint8_t>{0x01,
                                         0x03,
                                         0x01,
                                         0x30,
                                         0x04,
                                         0xFF,
                                         0xF0,
                                         0x05,
                                         0x00,
                                         0x02,
                                         0xCF,
                                         0x00,
                                         0x20,
                                         0x29,
                                         0x06,
                                         0x00,
                                         0x04,
                                         d[size_t(a + 21)],
                                         d[size_t(a + 22)],
                                         0xFF}));
  // 3000 - 1000 is 2000 ms, and 176 is what the StopDelay test expects for 2000 ms under PAL.
  EXPECT_EQ(spu.Word(second), 176);
  EXPECT_EQ(spu.Word(second + 2), second);
  EXPECT_EQ(d[size_t(second + 4)], 0x02);
  EXPECT_EQ(d[size_t(second + 5)], 0xFF);
  EXPECT_EQ(size, (second + 6 + 1) & ~1); // padded to even

  auto dec = decode(d);
  ASSERT_TRUE(dec.ok) << dec.error;
  EXPECT_TRUE(dec.started);
  EXPECT_FALSE(dec.forced);
  EXPECT_TRUE(dec.stopped);
  EXPECT_EQ(dec.stopDelay, 176);
  EXPECT_EQ(dec.x1, 0);
  EXPECT_EQ(dec.x2, 719);
  EXPECT_EQ(dec.y1, 2);
  EXPECT_EQ(dec.y2, 41);
  // Colour code 1 equals palette entry 3 exactly, and codes 2 and 3 are expected at the nearest
  // entries, 1 and 0. Code 0, whose colour has a top byte of 0xFF, is the only code at contrast 0.
  EXPECT_EQ((std::vector<int>(dec.colour, dec.colour + 4)), (std::vector<int>{0, 3, 1, 0}));
  EXPECT_EQ((std::vector<int>(dec.contrast, dec.contrast + 4)), (std::vector<int>{0, 15, 15, 15}));
  EXPECT_EQ(dec.pixels, b.Pixels);
}

TEST(Spu, ForcedWithoutStopAndTwoBitmaps) {
  TSubPictureBitmap a = patterned(100, 9, 10, 20), b = patterned(50, 4, 300, 400);
  TSPUH spu;
  TSpuRequest req;
  req.Start = req.End = 5000; // no display time: no stop sequence
  req.Bitmaps = {&a, &b};
  req.Forced = true;
  const int size = spu.Encode(req);
  ASSERT_GT(size, 0);
  const int c = spu.Word(2);
  EXPECT_EQ(spu.Word(c + 2), c); // the only sequence links to itself
  EXPECT_EQ(spu.Bytes()[size_t(c + 4)], 0x00);
  // The sum is header 4, forced start 1, colours 3 and contrast 3, then area 7 and offsets 5 for
  // each of the two bitmaps (24), then end 1. The final + 1 with & ~1 rounds the total up to even.
  EXPECT_EQ(size, (c + 4 + 1 + 3 + 3 + 24 + 1 + 1) & ~1); // padded to even with 0xFF
  EXPECT_EQ(spu.Bytes().back(), 0xFF);
  auto dec = decode(spu.Bytes()); // the decoder keeps the last area: the second bitmap
  ASSERT_TRUE(dec.ok) << dec.error;
  EXPECT_TRUE(dec.forced);
  EXPECT_FALSE(dec.stopped);
  EXPECT_EQ(dec.x1, 300);
  EXPECT_EQ(dec.y2, 403);
  EXPECT_EQ(dec.pixels, b.Pixels);
}

TEST(Spu, UnusableOrOversizedBitmapsGiveNoUnit) {
  TSPUH spu;
  TSpuRequest req;
  TSubPictureBitmap empty;
  req.Bitmaps = {&empty};
  // A default bitmap has no pixels, so Encode gives 0.
  EXPECT_EQ(spu.Encode(req), 0);
  TSubPictureBitmap shortPixels = patterned(10, 10);
  // Fewer pixels than Width × Height (50 of 100) are refused too.
  shortPixels.Pixels.resize(50);
  req.Bitmaps = {&shortPixels};
  EXPECT_EQ(spu.Encode(req), 0);
  // Every line at its 180-byte limit: far beyond the largest unit.
  TSubPictureBitmap noise = patterned(720, 576);
  // Alternating 1 and 2 pushes every line to the 180-byte cap: 576 × 180 = 103,680 bytes, more
  // than the 16-bit size word at the unit's start can hold.
  for (size_t i = 0; i < noise.Pixels.size(); ++i)
    noise.Pixels[i] = uint8_t(1 + (i & 1));
  req.Bitmaps = {&noise};
  req.End = 1000;
  EXPECT_EQ(spu.Encode(req), 0);
  // A refused request leaves no bytes behind in the encoder.
  EXPECT_EQ(spu.Size(), 0);
}

TEST(Spu, CropToContent) {
  TSubPictureBitmap b;
  b.Width = b.Stride = 4;
  b.Height = 5;
  b.Y = 2;
  // Rows 1 and 3 hold codes and rows 0 and 4 are empty; row 2 is kept because it lies between used
  // rows.
  b.Pixels = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  ASSERT_TRUE(CropToContent(b));
  // Y moves down by the one empty row on top, 2 + 1 = 3, while Width stays as it was.
  EXPECT_EQ(b.Y, 3);
  EXPECT_EQ(b.Height, 3);
  EXPECT_EQ(b.Pixels, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}));
  TSubPictureBitmap blank;
  blank.Width = blank.Stride = blank.Height = 2;
  blank.Pixels.assign(4, 0);
  // A bitmap of only code 0 has nothing to keep, so cropping reports false.
  EXPECT_FALSE(CropToContent(blank));
}

} // namespace
