#include "engine/FieldCoding.h"

#include <gtest/gtest.h>

using namespace avconv;

TEST(FieldCoding, DecisionFromSourceAndRates) {
  struct Case {
    bool interlaced, topFirst;
    double source, coded;
    bool pulldown;
    TFieldCoding coding;
    bool codedTopFirst;
  } cases[] = {
      {true, false, 25, 25, false, TFieldCoding::Interlaced, false}, // DV: bottom field first
      {true, true, 30000 / 1001.0, 30000 / 1001.0, false, TFieldCoding::Interlaced, true},
      {true, true, 50, 25, false, TFieldCoding::Interlaced, true}, // a 25i stream counted in fields
      {true, true, 30000 / 1001.0, 25, false, TFieldCoding::Interlaced, true},
      {false, true, 50, 25, false, TFieldCoding::FieldsFromFrames, true},
      {false, false, 60000 / 1001.0, 30000 / 1001.0, false, TFieldCoding::FieldsFromFrames, true},
      {false, true, 25, 25, false, TFieldCoding::Progressive, true},
      {false, true, 30000 / 1001.0, 25, false, TFieldCoding::Progressive, true}, // frames dropped, not fields
      {false, true, 24000 / 1001.0, 24000 / 1001.0, true, TFieldCoding::Progressive, true},
      {true, false, 24000 / 1001.0, 24000 / 1001.0, true, TFieldCoding::Progressive, true}, // pulldown flags
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.coded << (c.interlaced ? " interlaced" : ""));
    const TFieldDecision d = DecideFieldCoding(c.interlaced, c.topFirst, c.source, c.coded, c.pulldown);
    EXPECT_EQ(d.coding, c.coding);
    EXPECT_EQ(d.interlacedCoding(), c.coding != TFieldCoding::Progressive);
    if (d.interlacedCoding()) {
      EXPECT_EQ(d.topFieldFirst, c.codedTopFirst);
    }
  }
}

namespace {

av::FramePtr picture(int width, int height) {
  av::FramePtr f = av::makeFrame();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = width;
  f->height = height;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

// Luma of every line y of the picture is value(y); chroma is neutral.
template <class F> void fill(AVFrame *f, F value) {
  for (int y = 0; y < f->height; ++y)
    std::fill_n(f->data[0] + ptrdiff_t(y) * f->linesize[0], f->width, uint8_t(value(y)));
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < f->height / 2; ++y)
      std::fill_n(f->data[p] + ptrdiff_t(y) * f->linesize[p], f->width / 2, uint8_t(128));
}

int luma(const AVFrame *f, int x, int y) {
  return f->data[0][ptrdiff_t(y) * f->linesize[0] + x];
}

} // namespace

// Two moments in one interlaced picture: the top field bright, the bottom field dark. Scaled
// field by field from 1080 to 576 lines, every output line keeps its own field's brightness;
// scaled as a whole picture, the two would blend into grey.
TEST(FieldCoding, ScalingByFieldKeepsTheFieldsApart) {
  av::FramePtr src = picture(64, 1080);
  fill(src.get(), [](int y) { return y % 2 ? 40 : 200; });
  for (bool byField : {true, false}) {
    SCOPED_TRACE(byField ? "by field" : "whole picture");
    av::FramePtr dst = picture(32, 576);
    fill(dst.get(), [](int) { return 16; });
    TPictureScaler scaler;
    ASSERT_EQ(scaler.Scale(src.get(), dst.get(), 0, 8, 32, 560, byField), nullptr);
    for (int y : {8, 9, 200, 201, 566, 567}) {
      if (byField)
        EXPECT_NEAR(luma(dst.get(), 16, y), y % 2 ? 40 : 200, 2) << "line " << y;
      else
        EXPECT_NEAR(luma(dst.get(), 16, y), 120, 20) << "line " << y;
    }
    // The band above the rectangle is untouched.
    EXPECT_EQ(luma(dst.get(), 16, 7), 16);
  }
}

// One field of a progressive picture goes into the lines of that field, smoothed 1:2:1
// with the lines above and below; the other field's lines stay.
TEST(FieldCoding, CopyFieldTakesOneFieldSmoothed) {
  av::FramePtr src = picture(16, 8);
  fill(src.get(), [](int y) { return y == 4 ? 200 : 100; });
  av::FramePtr dst = picture(16, 8);
  fill(dst.get(), [](int) { return 16; });
  CopyField(src.get(), dst.get(), 1);
  const int expected[8] = {16, 100, 16, 125, 16, 125, 16, 100};
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(luma(dst.get(), 3, y), expected[y]) << "line " << y;
  CopyField(src.get(), dst.get(), 0);
  EXPECT_EQ(luma(dst.get(), 3, 0), 100);
  EXPECT_EQ(luma(dst.get(), 3, 4), 150);
  EXPECT_EQ(luma(dst.get(), 3, 3), 125);
}
