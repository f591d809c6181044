#include "engine/DiscColours.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace avconv {

namespace {

// Luma weights of red and blue of a colour matrix.
struct TLumaWeights {
  double kr, kb;
};

TLumaWeights weightsOf(int matrix) {
  switch (matrix) {
  case SWS_CS_ITU709:
    return {0.2126, 0.0722};
  case SWS_CS_FCC:
    return {0.30, 0.11};
  case SWS_CS_SMPTE240M:
    return {0.212, 0.087};
  case SWS_CS_BT2020:
    return {0.2627, 0.0593};
  default:
    return {0.299, 0.114};
  }
}

// Normalised YUV (Y 0..1, U and V -0.5..0.5) from one matrix to another, through linear RGB
// of the same primaries: out = m * in.
using TMatrix3 = std::array<std::array<double, 3>, 3>;

TMatrix3 conversion(TLumaWeights from, TLumaWeights to) {
  TMatrix3 m{};
  for (int column = 0; column < 3; ++column) {
    double in[3] = {0, 0, 0};
    in[column] = 1;
    const double r = in[0] + 2 * (1 - from.kr) * in[2];
    const double b = in[0] + 2 * (1 - from.kb) * in[1];
    const double g = (in[0] - from.kr * r - from.kb * b) / (1 - from.kr - from.kb);
    const double y = to.kr * r + (1 - to.kr - to.kb) * g + to.kb * b;
    m[0][size_t(column)] = y;
    m[1][size_t(column)] = (b - y) / (2 * (1 - to.kb));
    m[2][size_t(column)] = (r - y) / (2 * (1 - to.kr));
  }
  return m;
}

constexpr double kOne = 65536.0;

int32_t fixed(double v) {
  return int32_t(std::lround(v * kOne));
}

} // namespace

bool TDiscColours::Prepare(int matrix, bool fullRange) {
  const TLumaWeights from = weightsOf(matrix), to = weightsOf(SWS_CS_ITU601);
  m_needed = fullRange || from.kr != to.kr || from.kb != to.kb;
  if (!m_needed)
    return false;
  const TMatrix3 m = conversion(from, to);
  // Source samples to normalised values, normalised values to studio-range samples; the
  // offsets carry the rounding.
  const double lumaScale = fullRange ? 255.0 : 219.0, lumaBase = fullRange ? 0.0 : 16.0;
  const double chromaScale = fullRange ? 255.0 : 224.0;
  m_k.yy = fixed(219 * m[0][0] / lumaScale);
  m_k.yOffset = fixed(16 + 0.5 - 219 * m[0][0] * lumaBase / lumaScale);
  m_k.yu = fixed(219 * m[0][1] / chromaScale);
  m_k.yv = fixed(219 * m[0][2] / chromaScale);
  m_k.uu = fixed(224 * m[1][1] / chromaScale);
  m_k.uv = fixed(224 * m[1][2] / chromaScale);
  m_k.vu = fixed(224 * m[2][1] / chromaScale);
  m_k.vv = fixed(224 * m[2][2] / chromaScale);
  m_k.chromaOffset = fixed(128 + 0.5);
  return true;
}

namespace {

// One chroma line: the term each chroma sample adds to the luma of its block (stored for both
// luma columns), then the chroma itself converted in place.
[[gnu::always_inline]] inline void chromaLine(const TDiscColours::TCoefficients &k, uint8_t *cb, uint8_t *cr,
                                              int count, int32_t *lumaTerm) {
  for (int c = 0; c < count; ++c) {
    const int32_t u = int32_t(cb[c]) - 128, v = int32_t(cr[c]) - 128;
    const int32_t t = k.yu * u + k.yv * v + k.yOffset;
    lumaTerm[2 * c] = t;
    lumaTerm[2 * c + 1] = t;
    cb[c] = uint8_t(std::clamp((k.uu * u + k.uv * v + k.chromaOffset) >> 16, 0, 255));
    cr[c] = uint8_t(std::clamp((k.vu * u + k.vv * v + k.chromaOffset) >> 16, 0, 255));
  }
}

[[gnu::always_inline]] inline void lumaLine(const TDiscColours::TCoefficients &k, uint8_t *luma, int count,
                                            const int32_t *lumaTerm) {
  for (int c = 0; c < count; ++c)
    luma[c] = uint8_t(std::clamp((k.yy * int32_t(luma[c]) + lumaTerm[c]) >> 16, 0, 255));
}

// The loops run once a sample of every picture: they are compiled for the common vector units
// and, on x86-64, once more for AVX2, taken when the processor has it.
struct TLineConverters {
  void (*chroma)(const TDiscColours::TCoefficients &, uint8_t *, uint8_t *, int, int32_t *);
  void (*luma)(const TDiscColours::TCoefficients &, uint8_t *, int, const int32_t *);
};

void chromaLineCommon(const TDiscColours::TCoefficients &k, uint8_t *cb, uint8_t *cr, int count, int32_t *t) {
  chromaLine(k, cb, cr, count, t);
}
void lumaLineCommon(const TDiscColours::TCoefficients &k, uint8_t *luma, int count, const int32_t *t) {
  lumaLine(k, luma, count, t);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void chromaLineAvx2(const TDiscColours::TCoefficients &k, uint8_t *cb, uint8_t *cr,
                                            int count, int32_t *t) {
  chromaLine(k, cb, cr, count, t);
}
[[gnu::target("avx2")]] void lumaLineAvx2(const TDiscColours::TCoefficients &k, uint8_t *luma, int count,
                                          const int32_t *t) {
  lumaLine(k, luma, count, t);
}
#endif

const TLineConverters &lineConverters() {
  static const TLineConverters converters = [] {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2"))
      return TLineConverters{chromaLineAvx2, lumaLineAvx2};
#endif
    return TLineConverters{chromaLineCommon, lumaLineCommon};
  }();
  return converters;
}

} // namespace

void TDiscColours::Apply(AVFrame *pic, int x, int y, int width, int height, bool byField) const {
  if (!m_needed || width <= 0 || height <= 0)
    return;
  const int cx = x / 2, cy = y / 2, cw = (width + 1) / 2, ch = (height + 1) / 2;
  // Luma first: it takes the chroma of its own 2x2 block (of its own field when interlaced)
  // before that is converted; its chroma's share is computed once a chroma sample.
  const TLineConverters &convert = lineConverters();
  std::vector<int32_t> term(size_t(2 * cw));
  for (int r = 0; r < ch; ++r) {
    uint8_t *cb = pic->data[1] + ptrdiff_t(cy + r) * pic->linesize[1] + cx;
    uint8_t *cr = pic->data[2] + ptrdiff_t(cy + r) * pic->linesize[2] + cx;
    convert.chroma(m_k, cb, cr, cw, term.data());
    // The luma lines of this chroma line: 2r and 2r + 1, or by field the two nearest lines
    // of its own field.
    const int first = byField ? (r / 2) * 4 + (r % 2) : 2 * r;
    for (int line = first; line <= first + (byField ? 2 : 1) && line < height; line += byField ? 2 : 1)
      convert.luma(m_k, pic->data[0] + ptrdiff_t(y + line) * pic->linesize[0] + x, width, term.data());
  }
}

} // namespace avconv
