#include <gtest/gtest.h>

#include "media/PictureRotation.h"

namespace {

// A 4x2 picture whose luma samples are numbered row by row (1..8), in the given format.
av::FramePtr numbered(AVPixelFormat format) {
  av::FramePtr f = av::makeFrame();
  f->format = format;
  f->width = 4;
  f->height = 2;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      f->data[0][y * f->linesize[0] + x] = uint8_t(16 + 20 * (y * 4 + x));
  const int chromaWidth = format == AV_PIX_FMT_YUV444P ? 4 : 2,
            chromaHeight = format == AV_PIX_FMT_YUV444P ? 2 : 1;
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < chromaHeight; ++y)
      for (int x = 0; x < chromaWidth; ++x)
        f->data[p][y * f->linesize[p] + x] = 128;
  return f;
}

std::vector<std::vector<int>> lumaRows(const AVFrame *f) {
  std::vector<std::vector<int>> rows;
  for (int y = 0; y < f->height; ++y) {
    rows.emplace_back();
    for (int x = 0; x < f->width; ++x)
      rows.back().push_back((f->data[0][y * f->linesize[0] + x] - 16 + 10) / 20 + 1);
  }
  return rows;
}

} // namespace

// Turning clockwise: by 90 degrees the left column becomes the top row, by 270 the right one;
// pictures of another format are converted to 4:2:0 first.
TEST(PictureRotation, TurnsDecodedPicturesClockwise) {
  using Rows = std::vector<std::vector<int>>;
  const struct {
    int degrees;
    Rows rows;
  } cases[] = {{90, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}},
               {180, {{8, 7, 6, 5}, {4, 3, 2, 1}}},
               {270, {{4, 8}, {3, 7}, {2, 6}, {1, 5}}}};
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P}) {
    const av::FramePtr in = numbered(format);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << int(format) << " " << c.degrees);
      av::FramePtr out, work;
      av::SwsPtr convert;
      ASSERT_TRUE(av::rotatePicture(in.get(), c.degrees, out, work, convert));
      EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
      EXPECT_EQ(lumaRows(out.get()), c.rows);
    }
  }
}
