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

inline uint8_t clip(int32_t v) {
  return uint8_t(std::clamp(v >> 16, 0, 255));
}

} // namespace

bool TDiscColours::Prepare(int matrix, bool fullRange) {
  const TLumaWeights from = weightsOf(matrix), to = weightsOf(SWS_CS_ITU601);
  m_needed = fullRange || from.kr != to.kr || from.kb != to.kb;
  if (!m_needed)
    return false;
  const TMatrix3 m = conversion(from, to);
  // Source samples to normalised values, normalised values to studio-range samples.
  const double lumaScale = fullRange ? 255.0 : 219.0, lumaBase = fullRange ? 0.0 : 16.0;
  const double chromaScale = fullRange ? 255.0 : 224.0;
  for (int s = 0; s < 256; ++s) {
    const double y = (s - lumaBase) / lumaScale, c = (s - 128) / chromaScale;
    m_yy[size_t(s)] = fixed(16 + 219 * m[0][0] * y + 0.5);
    m_yu[size_t(s)] = fixed(219 * m[0][1] * c);
    m_yv[size_t(s)] = fixed(219 * m[0][2] * c);
    m_uu[size_t(s)] = fixed(128 + 224 * m[1][1] * c + 0.5);
    m_uv[size_t(s)] = fixed(224 * m[1][2] * c);
    m_vu[size_t(s)] = fixed(224 * m[2][1] * c);
    m_vv[size_t(s)] = fixed(128 + 224 * m[2][2] * c + 0.5);
  }
  m_lumaKept = true;
  for (int s = 0; s < 256; ++s)
    m_lumaKept = m_lumaKept && m_yy[size_t(s)] == fixed(s + 0.5);
  // Every pair of chroma samples, once: one look-up a sample when converting.
  m_pairs.resize(65536);
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v) {
      TChromaPair &p = m_pairs[size_t(u << 8 | v)];
      p.cb = clip(m_uu[size_t(u)] + m_uv[size_t(v)]);
      p.cr = clip(m_vu[size_t(u)] + m_vv[size_t(v)]);
      p.lumaShift = int16_t((m_yu[size_t(u)] + m_yv[size_t(v)] + 32768) >> 16);
    }
  return true;
}

void TDiscColours::Apply(AVFrame *pic, int x, int y, int width, int height, bool byField) const {
  if (!m_needed || width <= 0 || height <= 0)
    return;
  const int cx = x / 2, cy = y / 2, cw = (width + 1) / 2, ch = (height + 1) / 2;
  // Luma first: it takes the chroma of its own 2x2 block (of its own field when interlaced)
  // before that is converted. Between studio ranges luma keeps its scale and only gains a
  // term of its chroma, computed once a chroma sample.
  std::vector<int16_t> shift(size_t(width) + 1);
  for (int r = 0; r < ch; ++r) {
    uint8_t *cb = pic->data[1] + ptrdiff_t(cy + r) * pic->linesize[1] + cx;
    uint8_t *cr = pic->data[2] + ptrdiff_t(cy + r) * pic->linesize[2] + cx;
    for (int c = 0; c < cw; ++c)
      shift[size_t(2 * c)] = shift[size_t(2 * c + 1)] = m_pairs[size_t(cb[c] << 8 | cr[c])].lumaShift;
    // The luma lines of this chroma line: 2r and 2r + 1, or by field the two nearest lines
    // of its own field.
    const int first = byField ? (r / 2) * 4 + (r % 2) : 2 * r;
    for (int line = first; line <= first + (byField ? 2 : 1) && line < height; line += byField ? 2 : 1) {
      uint8_t *luma = pic->data[0] + ptrdiff_t(y + line) * pic->linesize[0] + x;
      if (m_lumaKept) {
        for (int c = 0; c < width; ++c)
          luma[c] = uint8_t(std::clamp(luma[c] + shift[size_t(c)], 0, 255));
      } else {
        for (int c = 0; c < width; ++c)
          luma[c] = clip(m_yy[luma[c]] + (int32_t(shift[size_t(c)]) << 16));
      }
    }
    for (int c = 0; c < cw; ++c) {
      const TChromaPair &p = m_pairs[size_t(cb[c] << 8 | cr[c])];
      cb[c] = p.cb;
      cr[c] = p.cr;
    }
  }
}

} // namespace avconv
