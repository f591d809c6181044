#pragma once

// A disc's pictures are BT.601 in studio range. HD sources are BT.709, some sources use the
// full range of sample values: their colours are converted after scaling, on the disc-sized
// picture, by a linear map in YUV computed once per source matrix and range and applied
// through tables (one look-up a chroma pair, an addition a luma sample). The scaler itself
// only scales: converting the matrix inside it goes through RGB at 16 bits a component, which
// costs several times the scaling.

#include "media/AvHandles.h"

#include <array>
#include <cstdint>
#include <vector>

namespace avconv {

class TDiscColours {
public:
  // matrix: the source's colour matrix (SWS_CS_*); fullRange: its samples use 0..255.
  // False when the source's colours are the disc's already (nothing to convert).
  bool Prepare(int matrix, bool fullRange);
  bool Needed() const { return m_needed; }
  // Converts the rectangle (x, y, width, height; x, y even) of a planar YUV 4:2:0 picture in
  // place. byField: the picture is interlaced, each chroma line belongs to one field (y a
  // multiple of 4).
  void Apply(AVFrame *picture, int x, int y, int width, int height, bool byField) const;

private:
  bool m_needed = false;
  bool m_lumaKept = false; // studio range to studio range: luma only gains a chroma term
  // 16.16 fixed point: Y' = yy[Y] + yu[Cb] + yv[Cr], Cb' = uu[Cb] + uv[Cr], Cr' = vu[Cb] + vv[Cr];
  // yy, uu and vv carry the offsets and the rounding.
  std::array<int32_t, 256> m_yy{}, m_yu{}, m_yv{}, m_uu{}, m_uv{}, m_vu{}, m_vv{};
  // By Cb * 256 + Cr: the converted chroma and the term it adds to its luma.
  struct TChromaPair {
    uint8_t cb, cr;
    int16_t lumaShift;
  };
  std::vector<TChromaPair> m_pairs;
};

} // namespace avconv
