#pragma once

// Pictures of phones that were held upright: the file stores the picture as the camera
// took it and a rotation (display matrix or "rotate" tag) that players apply when showing it.
// The conversion turns the decoded pictures itself, so that the disc shows them upright.

#include "media/AvHandles.h"

namespace av {

// The clockwise turn (0, 90, 180 or 270 degrees) that shows a stream's pictures upright:
// from its display matrix, else from its "rotate" tag; 0 when it has neither or the turn is
// not a multiple of 90 degrees.
int streamRotation(const AVStream *stream);

// Turns a decoded picture clockwise by 90, 180 or 270 degrees into `out` (planar YUV 4:2:0,
// 8 bits; made or remade as needed). A picture of another format is first converted into
// `work` with `convert`. False when a picture cannot be allocated or converted.
bool rotatePicture(const AVFrame *in, int degrees, FramePtr &out, FramePtr &work, SwsPtr &convert);

} // namespace av
