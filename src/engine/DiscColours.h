#pragma once

// A disc's pictures are BT.601 in studio range. HD sources are BT.709, some sources use the
// full range of sample values: their colours are converted after scaling, on the disc-sized
// picture, by a linear map in YUV computed once per source matrix and range and applied as a
// few multiply-adds a sample. The scaler itself only scales: converting the matrix inside it
// goes through RGB at 16 bits a component, which costs several times the scaling.

#include "media/AvHandles.h"

#include <cstdint>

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

  // 16.16 fixed point, with U = Cb - 128 and V = Cr - 128:
  // Y' = yy Y + yu U + yv V + yOffset, Cb' = uu U + uv V + chromaOffset, Cr' = vu U + vv V + chromaOffset.
  struct TCoefficients {
    int32_t yy = 0, yu = 0, yv = 0, yOffset = 0, uu = 0, uv = 0, vu = 0, vv = 0, chromaOffset = 0;
  };

private:
  bool m_needed = false;
  TCoefficients m_k;
};

} // namespace avconv
