/*
 * Finds the turn a stream's pictures need, and turns decoded pictures by it. streamRotation reads
 * the display-matrix side data first and falls back to the "rotate" metadata tag; both are reduced
 * by normalised to 0, 90, 180 or 270. rotatePicture brings a picture into planar 4:2:0, converting
 * other formats into the caller's work frame through a cached scaler context. It then sizes the
 * output frame and copies each of the three planes with turnPlane. The caller owns out, work and
 * convert, and passes them in again so that frames and the scaler are reused.
 */
#include "media/PictureRotation.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/display.h>
}

namespace av {

namespace {

// Rounds to whole degrees and returns 0 for anything that is not a multiple of 90. Negative turns
// wrap: -90 gives -90 % 360 = -90, plus 360 is 270, and 270 % 360 is 270.
int normalised(double degrees) {
  const long turn = std::lround(degrees);
  if (turn % 90 != 0)
    return 0;
  return int(((turn % 360) + 360) % 360);
}

// A frame of that format and size whose buffers may be written, reusing `f` when it fits.
bool ensureFrame(FramePtr &f, AVPixelFormat format, int width, int height) {
  // A frame that fits is kept, but its buffers may be shared, so av_frame_make_writable copies
  // them when needed before they are written.
  if (f && f->format == format && f->width == width && f->height == height) {
    return av_frame_make_writable(f.get()) >= 0;
  }
  f = makeFrame();
  if (!f)
    return false;
  f->format = format;
  f->width = width;
  f->height = height;
  return av_frame_get_buffer(f.get(), 0) >= 0;
}

// Width and height are the source plane's; for 90 and 270 the destination is height wide and width
// tall. For 90 and a 4x2 source, dst(0,0) takes source row 1, column 0, the bottom-left pixel.
void turnPlane(const uint8_t *src, int srcStride, int width, int height, uint8_t *dst, int dstStride,
               int degrees) {
  switch (degrees) {
  case 90: // the left column becomes the top row
    for (int y = 0; y < width; ++y)
      for (int x = 0; x < height; ++x)
        dst[ptrdiff_t(y) * dstStride + x] = src[ptrdiff_t(height - 1 - x) * srcStride + y];
    break;
  case 270: // the right column becomes the top row
    for (int y = 0; y < width; ++y)
      for (int x = 0; x < height; ++x)
        dst[ptrdiff_t(y) * dstStride + x] = src[ptrdiff_t(x) * srcStride + (width - 1 - y)];
    break;
  default: // 180
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        dst[ptrdiff_t(y) * dstStride + x] = src[ptrdiff_t(height - 1 - y) * srcStride + (width - 1 - x)];
    break;
  }
}

} // namespace

int streamRotation(const AVStream *stream) {
  if (!stream)
    return 0;
  size_t size = 0;
  // At least nine 32-bit entries (the 3x3 matrix) are needed; shorter side data falls through to
  // the tag.
  const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix && size >= 9 * sizeof(int32_t)) {
    // The matrix gives the turn counter-clockwise.
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    // Negating the angle makes it clockwise, so -90 from the matrix gives 90. A NaN angle gives 0.
    return std::isnan(degrees) ? 0 : normalised(-degrees);
  }
  const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
  if (!tag || !tag->value)
    return 0;
  char *end = nullptr;
  const double degrees = std::strtod(tag->value, &end);
  // strtod reads the leading number, so "90" gives 90. A value with no number leaves end at the
  // start and gives 0.
  return end != tag->value ? normalised(degrees) : 0;
}

bool rotatePicture(const AVFrame *in, int degrees, FramePtr &out, FramePtr &work, SwsPtr &convert) {
  const AVFrame *src = in;
  // YUVJ420P has the same plane layout as YUV420P, so both are turned without conversion.
  if (in->format != AV_PIX_FMT_YUV420P && in->format != AV_PIX_FMT_YUVJ420P) {
    if (!ensureFrame(work, AV_PIX_FMT_YUV420P, in->width, in->height))
      return false;
    // sws_getCachedContext reuses the old context when the parameters match, and otherwise frees
    // it and builds a new one. release and reset pass ownership through that call.
    convert.reset(sws_getCachedContext(convert.release(), in->width, in->height, AVPixelFormat(in->format),
                                       in->width, in->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr));
    if (!convert ||
        sws_scale(convert.get(), in->data, in->linesize, 0, in->height, work->data, work->linesize) <= 0)
      return false;
    src = work.get();
  }
  // For quarter turns, width and height swap, so 1920x1080 becomes 1080x1920.
  const bool across = degrees == 90 || degrees == 270;
  const int width = across ? in->height : in->width;
  const int height = across ? in->width : in->height;
  if (!ensureFrame(out, AVPixelFormat(src->format), width, height))
    return false;
  for (int p = 0; p < 3; ++p) {
    // Chroma planes are half size, rounded up, so a luma plane 1919 wide has chroma planes 960
    // wide.
    const int w = p ? (in->width + 1) / 2 : in->width;
    const int h = p ? (in->height + 1) / 2 : in->height;
    turnPlane(src->data[p], src->linesize[p], w, h, out->data[p], out->linesize[p], degrees);
  }
  av_frame_copy_props(out.get(), in);
  // Numerator and denominator swap. An unknown input ratio of 0/1 becomes 1/0, whose zero
  // denominator is replaced by 1:1.
  out->sample_aspect_ratio = AVRational{in->sample_aspect_ratio.den, in->sample_aspect_ratio.num};
  if (out->sample_aspect_ratio.den == 0)
    out->sample_aspect_ratio = AVRational{1, 1};
  out->interlaced_frame = 0;
  return true;
}

} // namespace av
