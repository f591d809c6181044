#include "engine/FieldCoding.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>

using namespace avconv;

// The scaler converts colours to the disc's after scaling, through tables; the result must be
// what the scaler library gives when it converts the colours itself (through RGB, slowly, and
// about one level off the matrices on strong colours, hence the tolerance of 2).
// Flat patches of strong colours, scaled from 1280x720 to the disc's size, are compared
// in their middle; grey must stay grey. (Colours that fall outside RGB in the disc's matrix
// are clipped by the library and kept by the tables: the cases stay inside.)

namespace {

struct Yuv {
  int y, u, v;
};

// A 1280x720 picture of 4x2 patches of the given colours.
av::FramePtr patches(AVPixelFormat format, AVColorRange range, const std::vector<Yuv> &colours) {
  av::FramePtr f = av::makeFrame();
  f->format = format;
  f->width = 1280;
  f->height = 720;
  f->color_range = range;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      const Yuv &c = colours[size_t((y / 360) * 4 + x / 320) % colours.size()];
      f->data[0][y * f->linesize[0] + x] = uint8_t(c.y);
      if (x % 2 == 0 && y % 2 == 0) {
        f->data[1][(y / 2) * f->linesize[1] + x / 2] = uint8_t(c.u);
        f->data[2][(y / 2) * f->linesize[2] + x / 2] = uint8_t(c.v);
      }
    }
  return f;
}

av::FramePtr discPicture() {
  av::FramePtr f = av::makeFrame();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 720;
  f->height = 576;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

// The scaler library's own conversion of the whole picture.
av::FramePtr libraryConversion(const AVFrame *src, int matrix, bool full) {
  av::FramePtr dst = discPicture();
  av::SwsPtr s(sws_getContext(src->width, src->height, AVPixelFormat(src->format), 720, 576,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  int *srcTable, *dstTable, srcRange, dstRange, brightness, contrast, saturation;
  sws_getColorspaceDetails(s.get(), &srcTable, &srcRange, &dstTable, &dstRange, &brightness, &contrast,
                           &saturation);
  sws_setColorspaceDetails(s.get(), sws_getCoefficients(matrix), srcRange || full,
                           sws_getCoefficients(SWS_CS_ITU601), 0, brightness, contrast, saturation);
  sws_scale(s.get(), src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  return dst;
}

Yuv at(const AVFrame *f, int x, int y) {
  return {f->data[0][y * f->linesize[0] + x], f->data[1][(y / 2) * f->linesize[1] + x / 2],
          f->data[2][(y / 2) * f->linesize[2] + x / 2]};
}

const std::vector<Yuv> kColours = {
    {235, 128, 128}, {16, 128, 128}, {126, 128, 128}, {63, 102, 240}, // white, black, grey, red
    {173, 42, 26},   {32, 240, 118}, {219, 16, 138},  {78, 214, 230}, // green, blue, yellow, magenta
};

} // namespace

TEST(DiscColours, ConvertedAsTheScalerLibraryDoes) {
  struct Case {
    const char *name;
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace tag;
    int matrix;
    int saturation = 100; // % of the patches' chroma
  };
  const Case cases[] = {
      {"HD, BT.709 by its size", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED,
       SWS_CS_ITU709},
      {"tagged BT.2020", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, SWS_CS_BT2020, 60},
      {"full range, tagged BT.601", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, SWS_CS_ITU601},
      {"full-range format, BT.709", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709,
       SWS_CS_ITU709},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Yuv> colours = kColours;
    for (Yuv &k : colours) {
      k.u = 128 + (k.u - 128) * c.saturation / 100;
      k.v = 128 + (k.v - 128) * c.saturation / 100;
    }
    av::FramePtr src = patches(c.format, c.range, colours);
    src->colorspace = c.tag;
    ASSERT_EQ(SourceColourMatrix(src.get()), c.matrix);
    av::FramePtr ours = discPicture();
    TPictureScaler scaler;
    ASSERT_EQ(scaler.Scale(src.get(), ours.get(), 0, 0, 720, 576, false), nullptr);
    av::FramePtr library = libraryConversion(src.get(), c.matrix, c.range == AVCOL_RANGE_JPEG);
    bool changed = false;
    for (int py = 0; py < 2; ++py)
      for (int px = 0; px < 4; ++px) {
        const int x = px * 180 + 90, y = py * 288 + 144;
        const Yuv a = at(ours.get(), x, y), b = at(library.get(), x, y), s = colours[size_t(py * 4 + px)];
        EXPECT_NEAR(a.y, b.y, 2) << "patch " << px << "," << py;
        EXPECT_NEAR(a.u, b.u, 2) << "patch " << px << "," << py;
        EXPECT_NEAR(a.v, b.v, 2) << "patch " << px << "," << py;
        changed = changed || std::abs(a.y - s.y) > 3 || std::abs(a.u - s.u) > 3;
        if (s.u == 128 && s.v == 128) { // grey stays grey
          EXPECT_EQ(a.u, 128);
          EXPECT_EQ(a.v, 128);
        }
      }
    EXPECT_TRUE(changed) << "the colours were not converted at all";
  }
}

// Field by field, each luma line takes the chroma of its own field: a picture whose two
// fields have different colours keeps them apart after conversion.
TEST(DiscColours, InterlacedPictureKeepsEachFieldsColour) {
  av::FramePtr src = av::makeFrame();
  src->format = AV_PIX_FMT_YUV420P;
  src->width = 1280;
  src->height = 720;
  ASSERT_GE(av_frame_get_buffer(src.get(), 0), 0);
  // Top field red, bottom field blue (chroma line k belongs to field k % 2).
  for (int y = 0; y < 720; ++y)
    std::fill_n(src->data[0] + y * src->linesize[0], 1280, uint8_t(y % 2 ? 32 : 63));
  for (int y = 0; y < 360; ++y) {
    std::fill_n(src->data[1] + y * src->linesize[1], 640, uint8_t(y % 2 ? 240 : 102));
    std::fill_n(src->data[2] + y * src->linesize[2], 640, uint8_t(y % 2 ? 118 : 240));
  }
  av::FramePtr ours = discPicture();
  TPictureScaler scaler;
  ASSERT_EQ(scaler.Scale(src.get(), ours.get(), 0, 0, 720, 576, true), nullptr);
  // BT.709 red (63,102,240) and blue (32,240,118) are, in BT.601, luma 81 and 41 near enough.
  for (int y : {100, 101, 102, 103}) {
    const int expected = y % 2 ? 41 : 81;
    EXPECT_NEAR(at(ours.get(), 360, y).y, expected, 4) << "line " << y;
  }
}
