#include "subtitles/BitmapSubtitle.h"

#include <gtest/gtest.h>

#include "SpuTestHelpers.h"
#include "subtitles/SubtitleFiles.h"

namespace {

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kNavy = 0xFF000080;

// A paletted piece: palette index 0 clear, 1 the inner colour, 2 the border colour; a block
// of the inner colour inside a border `border` pixels wide (0: no border).
TBitmapSubtitleRect block(int x, int y, int w, int h, uint32_t inner, uint32_t edge, int border) {
  TBitmapSubtitleRect r;
  r.X = x, r.Y = y, r.Width = w, r.Height = h, r.Stride = w + 3; // rows padded, as decoders do
  r.Palette = {kClear, inner, edge};
  r.Indices.assign(size_t(r.Stride) * size_t(h), 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const bool inside = i >= border && j >= border && i < w - border && j < h - border;
      r.Indices[size_t(j) * size_t(r.Stride) + size_t(i)] = inside ? 1 : 2;
    }
  return r;
}

TBitmapSubtitle picture(int w, int h, std::vector<TBitmapSubtitleRect> rects) {
  TBitmapSubtitle s;
  s.SourceWidth = w, s.SourceHeight = h, s.Rects = std::move(rects);
  return s;
}

// The code at a place of the disc picture (0 outside the bitmap).
int codeAt(const TSubPictureBitmap &b, int x, int y) {
  if (x < b.X || y < b.Y || x >= b.X + b.Width || y >= b.Y + b.Height)
    return 0;
  return b.Pixel(x - b.X, y - b.Y);
}

uint32_t rgbOf(uint32_t subPictureColour) {
  return subPictureColour & 0xFFFFFF;
}

TEST(BitmapSubtitle, DrawnAreaIsTheSourcesScaledInProportion) {
  struct Case {
    const char *what;
    int sourceW, sourceH;
    TBitmapSubtitleRect rect;
    TDiscPictureArea area;
    double x, y, w, h; // expected place on the disc, before rounding
  };
  TDiscPictureArea letterbox = TDiscPictureArea::Whole(true);
  letterbox.Y = 72, letterbox.Height = 432;
  const Case cases[] = {
      {"Blu-ray 1080 on PAL", 1920, 1080, block(480, 900, 960, 120, kWhite, kBlack, 6),
       TDiscPictureArea::Whole(true), 180, 480, 360, 64},
      {"Blu-ray 1080 on NTSC", 1920, 1080, block(480, 900, 960, 120, kWhite, kBlack, 6),
       TDiscPictureArea::Whole(false), 180, 400, 360, 53.33},
      {"720p on PAL", 1280, 720, block(320, 600, 640, 80, kWhite, kBlack, 4), TDiscPictureArea::Whole(true),
       180, 480, 360, 64},
      {"DVB 576 on NTSC", 720, 576, block(100, 500, 200, 50, kWhite, kBlack, 3),
       TDiscPictureArea::Whole(false), 100, 416.67, 200, 41.67},
      {"1080 inside letterbox bands", 1920, 1080, block(480, 900, 960, 120, kWhite, kBlack, 6), letterbox,
       180, 432, 360, 48},
      {"piece reaching past the picture", 1920, 1080, block(1800, 1000, 300, 200, kWhite, kBlack, 6),
       TDiscPictureArea::Whole(true), 675, 533.33, 45, 42.67},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSubPictureBitmap b;
    ASSERT_TRUE(ReduceBitmapSubtitle(picture(c.sourceW, c.sourceH, {c.rect}), c.area, b));
    EXPECT_NEAR(b.X, c.x, 1);
    EXPECT_NEAR(b.Y, c.y, 1);
    EXPECT_NEAR(b.X + b.Width, c.x + c.w, 1);
    EXPECT_NEAR(b.Y + b.Height, c.y + c.h, 1);
    EXPECT_LE(b.X + b.Width, c.area.FrameWidth);
    EXPECT_LE(b.Y + b.Height, c.area.FrameHeight);
    EXPECT_EQ(b.Stride, b.Width);
    EXPECT_EQ(b.Pixels.size(), size_t(b.Width) * size_t(b.Height));
    // Block inside, outline around it.
    EXPECT_EQ(codeAt(b, b.X + b.Width / 2, b.Y + b.Height / 2), 2);
    EXPECT_EQ(codeAt(b, b.X, b.Y + b.Height / 2), 3);
  }
}

TEST(BitmapSubtitle, TextIsTheLighterDominantColourAndEachPixelKeepsItsLook) {
  struct Case {
    const char *what;
    uint32_t inner, edge;
    int border;
    uint32_t text, outline; // expected colours, red in the low byte
    int innerCode, edgeCode;
  };
  const Case cases[] = {
      {"white on black outline", kWhite, kBlack, 6, 0xFFFFFF, 0x000000, 2, 3},
      // The outline covers more pixels than the text: the lighter colour is still the text.
      {"yellow, wide black outline", kYellow, kBlack, 20, 0x00FFFF, 0x000000, 2, 3},
      {"black inside a white border", kBlack, kWhite, 6, 0xFFFFFF, 0x000000, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSubPictureBitmap b;
    ASSERT_TRUE(
        ReduceBitmapSubtitle(picture(1920, 1080, {block(480, 900, 960, 120, c.inner, c.edge, c.border)}),
                             TDiscPictureArea::Whole(true), b));
    EXPECT_EQ(b.Colours[0] >> 24, 0xFFu); // code 0 transparent
    EXPECT_EQ(rgbOf(b.Colours[2]), c.text);
    EXPECT_EQ(rgbOf(b.Colours[3]), c.outline);
    EXPECT_EQ(b.Colours[2] >> 24, 0u); // opaque
    EXPECT_EQ(b.Colours[3] >> 24, 0u);
    EXPECT_EQ(codeAt(b, b.X + b.Width / 2, b.Y + b.Height / 2), c.innerCode);
    EXPECT_EQ(codeAt(b, b.X + 1, b.Y + b.Height / 2), c.edgeCode);
  }
}

TEST(BitmapSubtitle, OneColourSubtitleGetsAnOutlineThatContrasts) {
  struct Case {
    uint32_t colour;
    uint32_t text, outline;
  };
  const Case cases[] = {{kWhite, 0xFFFFFF, 0x000000}, {kNavy, 0x880000, 0xFFFFFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.colour);
    // 720x576 to PAL: the block keeps its pixels, the outline is the ring around it.
    TSubPictureBitmap b;
    ASSERT_TRUE(ReduceBitmapSubtitle(picture(720, 576, {block(200, 500, 300, 40, c.colour, c.colour, 0)}),
                                     TDiscPictureArea::Whole(true), b));
    EXPECT_EQ(rgbOf(b.Colours[2]), c.text);
    EXPECT_EQ(rgbOf(b.Colours[3]), c.outline);
    EXPECT_EQ(b.X, 199);
    EXPECT_EQ(b.Y, 499);
    EXPECT_EQ(b.Width, 302);
    EXPECT_EQ(b.Height, 42);
    EXPECT_EQ(codeAt(b, 199, 520), 3);
    EXPECT_EQ(codeAt(b, 200, 520), 2);
    EXPECT_EQ(codeAt(b, 499, 539), 2);
    EXPECT_EQ(codeAt(b, 500, 540), 3);
  }
}

TEST(BitmapSubtitle, MixedPixelsOfTheScaledEdgeAreAntiAlias) {
  // 1920 -> 720: disc column 181 covers source columns 482.67 .. 485.33; white from 484 on
  // covers half of it.
  TBitmapSubtitleRect r = block(400, 900, 400, 60, kWhite, kBlack, 0);
  for (int j = 0; j < r.Height; ++j)
    for (int i = 0; i < r.Width; ++i)
      r.Indices[size_t(j) * size_t(r.Stride) + size_t(i)] = r.X + i >= 484 ? 1 : 2;
  TSubPictureBitmap b;
  ASSERT_TRUE(ReduceBitmapSubtitle(picture(1920, 1080, {r}), TDiscPictureArea::Whole(true), b));
  EXPECT_EQ(codeAt(b, 180, 500), 3);
  EXPECT_EQ(codeAt(b, 181, 500), 1);
  EXPECT_EQ(codeAt(b, 182, 500), 2);
  for (int channel = 0; channel < 24; channel += 8) {
    const int mid = int(b.Colours[1] >> channel & 255);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 255);
  }
}

TEST(BitmapSubtitle, HalfTransparentBoxKeepsItsContrast) {
  // DVB style: white text on a box of half-transparent black.
  TBitmapSubtitleRect r = block(100, 480, 400, 60, kWhite, 0x80000000, 10);
  TSubPictureBitmap b;
  ASSERT_TRUE(ReduceBitmapSubtitle(picture(720, 576, {r}), TDiscPictureArea::Whole(true), b));
  EXPECT_EQ(rgbOf(b.Colours[3]), 0x000000u);
  const int contrast = (255 - int(b.Colours[3] >> 24)) >> 4; // as the sub-picture encoder takes it
  EXPECT_EQ(contrast, 8);
  EXPECT_EQ((255 - int(b.Colours[2] >> 24)) >> 4, 15);
  EXPECT_EQ(codeAt(b, 105, 510), 3);
  EXPECT_EQ(codeAt(b, 300, 510), 2);
}

TEST(BitmapSubtitle, ThirtyTwoBitPictureGivesTheSameAsPaletted) {
  const TBitmapSubtitleRect paletted = block(480, 900, 960, 120, kYellow, kBlack, 6);
  TBitmapSubtitleRect argb = paletted;
  argb.Indices.clear();
  argb.Stride = 0;
  for (int j = 0; j < paletted.Height; ++j)
    for (int i = 0; i < paletted.Width; ++i)
      argb.Argb.push_back(
          paletted.Palette[paletted.Indices[size_t(j) * size_t(paletted.Stride) + size_t(i)]]);
  TSubPictureBitmap a, b;
  ASSERT_TRUE(ReduceBitmapSubtitle(picture(1920, 1080, {paletted}), TDiscPictureArea::Whole(true), a));
  ASSERT_TRUE(ReduceBitmapSubtitle(picture(1920, 1080, {argb}), TDiscPictureArea::Whole(true), b));
  EXPECT_EQ(std::tie(a.X, a.Y, a.Width, a.Height, a.Colours, a.Pixels),
            std::tie(b.X, b.Y, b.Width, b.Height, b.Colours, b.Pixels));
}

TEST(BitmapSubtitle, TwoPiecesShareOneBitmap) {
  // A line at the top and one at the bottom of the picture, as Blu-ray places two windows.
  TSubPictureBitmap b;
  ASSERT_TRUE(ReduceBitmapSubtitle(
      picture(1920, 1080,
              {block(480, 60, 960, 60, kWhite, kBlack, 4), block(600, 960, 720, 60, kWhite, kBlack, 4)}),
      TDiscPictureArea::Whole(true), b));
  EXPECT_NEAR(b.Y, 32, 1);
  EXPECT_NEAR(b.Y + b.Height, 544, 1);
  EXPECT_EQ(codeAt(b, 360, 48), 2);
  EXPECT_EQ(codeAt(b, 360, 528), 2);
  EXPECT_EQ(codeAt(b, 360, 300), 0);
}

TEST(BitmapSubtitle, NothingVisibleOrUnusableGivesNoBitmap) {
  TBitmapSubtitleRect clear = block(10, 10, 50, 20, kClear, kClear, 2);
  TBitmapSubtitleRect faint = block(10, 10, 50, 20, 0x20FFFFFF, 0x20FFFFFF, 0);
  faint.Palette[1] = kWhite; // one opaque pixel is enough to set the scale ...
  faint.Indices.assign(faint.Indices.size(), 2);
  faint.Indices[0] = 1; // ... but it covers too little of a disc pixel after 1920 -> 720
  TBitmapSubtitleRect shortData = block(10, 10, 50, 20, kWhite, kBlack, 2);
  shortData.Indices.resize(100);
  struct Case {
    const char *what;
    TBitmapSubtitle subtitle;
    TDiscPictureArea area;
  };
  TDiscPictureArea noArea = TDiscPictureArea::Whole(true);
  noArea.Width = 0;
  const Case cases[] = {
      {"no pieces", picture(1920, 1080, {}), TDiscPictureArea::Whole(true)},
      {"all clear", picture(1920, 1080, {clear}), TDiscPictureArea::Whole(true)},
      {"faint single pixel", picture(1920, 1080, {faint}), TDiscPictureArea::Whole(true)},
      {"pixel data too short", picture(1920, 1080, {shortData}), TDiscPictureArea::Whole(true)},
      {"piece outside the picture", picture(1920, 1080, {block(1920, 0, 50, 20, kWhite, kBlack, 2)}),
       TDiscPictureArea::Whole(true)},
      {"unknown source size", picture(0, 0, {block(10, 10, 50, 20, kWhite, kBlack, 2)}),
       TDiscPictureArea::Whole(true)},
      {"no disc area", picture(720, 576, {block(10, 10, 50, 20, kWhite, kBlack, 2)}), noArea},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSubPictureBitmap b;
    b.Width = 7;
    EXPECT_FALSE(ReduceBitmapSubtitle(c.subtitle, c.area, b));
    EXPECT_EQ(b.Width, 7); // left as it was
  }
}

TEST(BitmapSubtitle, BusyRowsStayWithinTheRowCodingLimit) {
  // Columns alternating text, anti-alias, outline one pixel each: 720 runs of 4 bits, twice
  // what a row may hold. Scale 1, so the pattern reaches the disc as it is.
  TBitmapSubtitleRect r;
  r.X = 0, r.Y = 500, r.Width = 720, r.Height = 8, r.Stride = 720;
  r.Palette = {kClear, kWhite, kBlack, 0xFF888888};
  for (int j = 0; j < r.Height; ++j)
    for (int i = 0; i < r.Width; ++i)
      r.Indices.push_back(j < 4 ? uint8_t(1 + i % 3) : uint8_t(1 + (i / 20) % 2));
  TSubPictureBitmap b;
  ASSERT_TRUE(ReduceBitmapSubtitle(picture(720, 576, {r}), TDiscPictureArea::Whole(true), b));
  ASSERT_EQ(b.Width, 720);
  int texts = 0, outlines = 0;
  for (int y = 0; y < b.Height; ++y) {
    EXPECT_LE(SubPictureRowBits(&b.Pixels[size_t(y) * size_t(b.Stride)], b.Width), kSubPictureRowBits) << y;
    for (int x = 0; x < b.Width; ++x)
      texts += b.Pixel(x, y) == 2, outlines += b.Pixel(x, y) == 3;
  }
  EXPECT_GT(texts, 720); // the busy rows still show both colours
  EXPECT_GT(outlines, 720);
  // Rows that fit are left alone: the 20-pixel stripes come through untouched.
  for (int x = 0; x < 720; ++x)
    ASSERT_EQ(b.Pixel(x, 6), (x / 20) % 2 ? 3 : 2) << x;

  // The encoded sub-picture decodes (with the test's own reader) to the very same codes: no
  // row was cut.
  TDVDPalette palette;
  for (uint32_t c : b.Colours)
    palette.Add(c);
  TSPUH spu;
  TSpuRequest request;
  request.Start = 0, request.End = 2000, request.Bitmaps = {&b}, request.Palette = &palette;
  ASSERT_GT(spu.Encode(request), 0);
  const spu_test::Decoded d = spu_test::decode(spu.Bytes());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, b.Pixels);
}

TEST(BitmapSubtitle, RowBitsFollowTheRunLengthCodes) {
  struct Case {
    const char *what;
    std::vector<uint8_t> row;
    int bits;
  };
  auto runs = [](std::initializer_list<std::pair<int, uint8_t>> list) {
    std::vector<uint8_t> row;
    for (auto [n, code] : list)
      row.insert(row.end(), size_t(n), code);
    return row;
  };
  const Case cases[] = {
      {"short runs", runs({{1, 2}, {3, 3}, {2, 0}}), 12},
      {"4 .. 15, 16 .. 63", runs({{4, 1}, {15, 2}, {16, 3}, {63, 0}, {1, 2}}), 8 + 8 + 12 + 12 + 4},
      {"long run to the end of the row", runs({{2, 2}, {300, 0}}), 4 + 16},
      {"long run, then more", runs({{300, 0}, {2, 2}}), 16 + 12 + 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SubPictureRowBits(c.row.data(), int(c.row.size())), c.bits);
    // The encoder's own output takes the same number of bits, rounded up to whole bytes.
    EXPECT_EQ(int(EncodeSpuLine(c.row.data(), int(c.row.size())).size()), (c.bits + 7) / 8);
  }
}

} // namespace

namespace {

// A frame of an embedded bitmap track, as the media side hands it over: palette indices and
// their 0xAARRGGBB colours.
std::unique_ptr<TSttFrame> imageFrame(int x, int y) {
  auto frame = std::make_unique<TSttFrame>();
  TSttImage image;
  image.X = x, image.Y = y, image.Width = 100, image.Height = 20;
  image.Colours = {kClear, 0xFF20E020, kBlack};
  for (int j = 0; j < image.Height; ++j)
    for (int i = 0; i < image.Width; ++i)
      image.Pixels.push_back(i < 3 || j < 3 || i >= 97 || j >= 17 ? 2 : 1);
  frame->Images.push_back(std::move(image));
  return frame;
}

} // namespace

TEST(BitmapSubtitle, TrackFramesArePlacedOnTheTracksPictureAndTheirColoursJoinThePalette) {
  struct Case {
    const char *what;
    int trackWidth, trackHeight; // 0: the track names none
    bool pal;
    int x, y; // expected place
  };
  const Case cases[] = {
      {"DVB without display definition: 720x576", 0, 0, true, 300, 500},
      {"same onto NTSC", 0, 0, false, 300, 417},
      {"1080 track", 1920, 1080, true, 113, 267},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSttFile file;
    file.SetPictureSize(c.trackWidth, c.trackHeight);
    const auto frame = imageFrame(300, 500);
    TDVDPalette palette;
    TSubPictureBitmap b;
    ASSERT_TRUE(RenderBitmapSubtitleFrame(file, *frame, c.pal, palette, b));
    EXPECT_NEAR(b.X, c.x, 1);
    EXPECT_NEAR(b.Y, c.y, 1);
    EXPECT_EQ(palette.IndexOf(b.Colours[2]), palette.IndexOf(0x22DD22)); // green text, snapped
    EXPECT_GE(palette.IndexOf(0x22DD22), 0);
    EXPECT_GE(palette.IndexOf(0x000000), 0);
    EXPECT_GE(palette.IndexOf(b.Colours[1]), 0);
  }
  TSttFile file;
  TDVDPalette palette;
  TSubPictureBitmap b;
  EXPECT_FALSE(RenderBitmapSubtitleFrame(file, TSttFrame{}, true, palette, b)); // no picture
  EXPECT_EQ(palette.Count(), 0);
}
