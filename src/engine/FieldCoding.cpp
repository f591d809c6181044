/*
 * Decides whether a title's pictures are coded as frames or as fields, and scales decoded pictures
 * into a YUV 4:2:0 destination, either whole or one field at a time. Scale checks whether field
 * scaling is possible, prepare builds or reuses the swscale contexts and sets their colour
 * handling, and the scaled rectangle then goes to TDiscColours, which is prepared only for YUV
 * sources. CopyField separately filters one field of a progressive picture vertically.
 */
#include "engine/FieldCoding.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace avconv {

TFieldDecision DecideFieldCoding(bool sourceInterlaced, bool sourceTopFirst, double sourceRate,
                                 double codedRate, bool pulldown) {
  TFieldDecision d;
  // Pulldown overrides every other input, so the decision stays progressive with the top field
  // first.
  if (pulldown)
    return d;
  if (sourceInterlaced) {
    d.coding = TFieldCoding::Interlaced;
    d.topFieldFirst = sourceTopFirst;
  } else if (codedRate > 0 && sourceRate > 1.5 * codedRate) {
    d.coding = TFieldCoding::FieldsFromFrames;
    d.topFieldFirst = true;
  }
  return d;
}

namespace {

// Vertical chroma position of a 4:2:0 picture's field, in 1/256 of a chroma line: the
// chroma of the top field lies a quarter of a field line lower than in a progressive
// picture, that of the bottom field three quarters (the MPEG-2 convention).
int fieldChromaPosition(int parity) {
  return parity == 0 ? 64 : 192;
}

SwsContext *fieldScaler(const AVFrame *src, int dstWidth, int dstHeight, int parity) {
  SwsContext *s = sws_alloc_context();
  if (!s)
    return nullptr;
  av_opt_set_int(s, "srcw", src->width, 0);
  av_opt_set_int(s, "srch", src->height / 2, 0);
  av_opt_set_int(s, "src_format", src->format, 0);
  av_opt_set_int(s, "dstw", dstWidth, 0);
  av_opt_set_int(s, "dsth", dstHeight / 2, 0);
  av_opt_set_int(s, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
  // The source chroma position is set only for 4:2:0 sources, the layout that convention covers;
  // the destination is always 4:2:0.
  if (src->format == AV_PIX_FMT_YUV420P || src->format == AV_PIX_FMT_YUVJ420P)
    av_opt_set_int(s, "src_v_chr_pos", fieldChromaPosition(parity), 0);
  av_opt_set_int(s, "dst_v_chr_pos", fieldChromaPosition(parity), 0);
  if (sws_init_context(s, nullptr, nullptr) < 0) {
    sws_freeContext(s);
    return nullptr;
  }
  return s;
}

// Each field of the picture holds whole chroma lines.
bool splitsIntoFields(const AVFrame *src) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(src->format));
  if (!d || (d->flags & AV_PIX_FMT_FLAG_PAL))
    return false;
  // For 4:2:0 (log2_chroma_h 1) the height must be a multiple of 4, and for 4:2:2 or 4:4:4 a
  // multiple of 2, so that both fields get whole chroma lines; palette formats are refused.
  return src->height % (2 << d->log2_chroma_h) == 0;
}

} // namespace

int SourceColourMatrix(const AVFrame *picture) {
  switch (picture->colorspace) {
  case AVCOL_SPC_BT709:
    return SWS_CS_ITU709;
  case AVCOL_SPC_FCC:
    return SWS_CS_FCC;
  case AVCOL_SPC_SMPTE240M:
    return SWS_CS_SMPTE240M;
  case AVCOL_SPC_BT2020_NCL:
  case AVCOL_SPC_BT2020_CL:
    return SWS_CS_BT2020;
  case AVCOL_SPC_BT470BG:
  case AVCOL_SPC_SMPTE170M:
    return SWS_CS_ITU601;
  default:
    // Untagged pictures are judged by size: 720×576 gives BT.601, while 1280×720 or 1920×1080
    // gives BT.709.
    return picture->width >= 1280 || picture->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

namespace {
// A disc's pictures are BT.601 in studio range: HD colours (BT.709) and full-range sources
// are converted. Formats that name their range themselves keep it. Only for sources that are
// not YUV: the scaler converts from RGB to the disc's YUV at no extra cost.
void toDiscColours(SwsContext *s, int matrix, bool fullRange) {
  int *srcTable = nullptr, *dstTable = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  // The source stays full range when the scaler already took it as full range or the picture is
  // tagged so; the output is BT.601 in studio range, and brightness, contrast and saturation are
  // kept. A null context or a failed query leaves the scaler unchanged.
  if (s && sws_getColorspaceDetails(s, &srcTable, &srcRange, &dstTable, &dstRange, &brightness, &contrast,
                                    &saturation) >= 0)
    sws_setColorspaceDetails(s, sws_getCoefficients(matrix), srcRange || fullRange,
                             sws_getCoefficients(SWS_CS_ITU601), 0, brightness, contrast, saturation);
}

// A YUV source is only scaled, its sample values kept as they are (also those of a format
// the scaler takes as full range): TDiscColours converts them afterwards. True when the
// scaler took the source as full range.
bool scaleOnly(SwsContext *s) {
  int *srcTable = nullptr, *dstTable = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (!s || sws_getColorspaceDetails(s, &srcTable, &srcRange, &dstTable, &dstRange, &brightness, &contrast,
                                     &saturation) < 0)
    return false;
  const int *studio = sws_getCoefficients(SWS_CS_ITU601);
  // The same matrix and studio range on both sides means the scaler moves the samples without
  // converting their values.
  sws_setColorspaceDetails(s, studio, 0, studio, 0, brightness, contrast, saturation);
  return srcRange != 0;
}

bool isYuv(int format) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(format));
  // Gray formats with fewer than three components, RGB formats and palette formats all count as
  // not YUV and take the toDiscColours path.
  return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3;
}
} // namespace

bool TPictureScaler::prepare(const AVFrame *src, int width, int height, bool byField) {
  const int matrix = SourceColourMatrix(src);
  const bool full = src->color_range == AVCOL_RANGE_JPEG;
  // The scalers are reused only while the source size, format, colour matrix and range, the target
  // size and the mode all match and the mode's scaler exists; any change rebuilds them.
  if (m_srcWidth == src->width && m_srcHeight == src->height && m_srcFormat == src->format &&
      m_dstWidth == width && m_dstHeight == height && m_byField == byField && m_srcMatrix == matrix &&
      m_srcFull == full && (byField ? m_fields[1] : m_frame))
    return true;
  m_srcMatrix = matrix;
  m_srcFull = full;
  m_frame.reset();
  m_fields[0].reset();
  m_fields[1].reset();
  m_srcWidth = src->width;
  m_srcHeight = src->height;
  m_srcFormat = src->format;
  m_dstWidth = width;
  m_dstHeight = height;
  m_byField = byField;
  if (byField) {
    m_fields[0].reset(fieldScaler(src, width, height, 0));
    m_fields[1].reset(fieldScaler(src, width, height, 1));
  } else {
    m_frame.reset(sws_getContext(src->width, src->height, AVPixelFormat(src->format), width, height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  }
  SwsContext *first = byField ? m_fields[0].get() : m_frame.get();
  SwsContext *second = byField ? m_fields[1].get() : nullptr;
  m_colours = TDiscColours();
  if (isYuv(src->format)) {
    const bool scalerFull = scaleOnly(first);
    scaleOnly(second);
    m_colours.Prepare(matrix, full || scalerFull);
  } else {
    toDiscColours(first, matrix, full);
    toDiscColours(second, matrix, full);
  }
  return first && (!byField || second);
}

const char *TPictureScaler::Scale(const AVFrame *src, AVFrame *dst, int x, int y, int width, int height,
                                  bool byField) {
  // Falls back to whole pictures when the source can't be split or y or height is not a multiple
  // of 4. Example: y = 8 puts top-field luma on rows 8, 10, 12 and chroma on rows 4, 6, 8, and
  // bottom-field luma on rows 9, 11, 13 and chroma on rows 5, 7, 9.
  byField = byField && splitsIntoFields(src) && y % 4 == 0 && height % 4 == 0;
  if (!prepare(src, width, height, byField))
    return src->width == width && src->height == height ? "pixel format conversion not handled"
                                                        : "Can't resample picture";
  for (int parity = 0; parity < (byField ? 2 : 1); ++parity) {
    const int step = byField ? 2 : 1;
    const uint8_t *in[4] = {};
    int inStride[4] = {};
    for (int p = 0; p < 4 && src->data[p]; ++p) {
      // For a field, every plane starts parity lines down and steps two lines at a time, so only
      // that field's lines are read; the loop stops at the first absent plane.
      in[p] = src->data[p] + (byField ? ptrdiff_t(parity) * src->linesize[p] : 0);
      inStride[p] = src->linesize[p] * step;
    }
    uint8_t *out[4] = {};
    int outStride[4] = {};
    for (int p = 0; p < 3; ++p) {
      const int px = p ? x / 2 : x;
      const int py = p ? y / 2 : y;
      out[p] = dst->data[p] + ptrdiff_t(py + parity) * dst->linesize[p] + px;
      outStride[p] = dst->linesize[p] * step;
    }
    SwsContext *s = byField ? m_fields[parity].get() : m_frame.get();
    if (sws_scale(s, in, inStride, 0, byField ? src->height / 2 : src->height, out, outStride) <= 0)
      return "Can't resample picture";
  }
  m_colours.Apply(dst, x, y, width, height, byField);
  return nullptr;
}

void CopyField(const AVFrame *src, AVFrame *dst, int parity) {
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? (src->height + 1) / 2 : src->height;
    const int cols = p ? (src->width + 1) / 2 : src->width;
    for (int r = parity; r < rows; r += 2) {
      const uint8_t *above = src->data[p] + ptrdiff_t(r > 0 ? r - 1 : r) * src->linesize[p];
      const uint8_t *line = src->data[p] + ptrdiff_t(r) * src->linesize[p];
      const uint8_t *below = src->data[p] + ptrdiff_t(r + 1 < rows ? r + 1 : r) * src->linesize[p];
      uint8_t *out = dst->data[p] + ptrdiff_t(r) * dst->linesize[p];
      for (int c = 0; c < cols; ++c)
        out[c] = uint8_t((above[c] + 2 * line[c] + below[c] + 2) >> 2);
    }
  }
}

} // namespace avconv
