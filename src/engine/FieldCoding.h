#pragma once

// Interlaced pictures on the disc: whether a title's pictures are coded as frames or as
// pairs of fields, and the picture operations that keep two moments in time apart.
//
// An interlaced source (DV, broadcast, camcorders) shows 50 or 59.94 fields a second, each
// its own moment: its pictures are coded interlaced in their own field order, and scaled
// field by field, since scaling the woven frame would blend the two moments into one. A
// source of 50 or 59.94 whole pictures a second is turned into fields: each picture gives
// one field of the disc's frame, so that no motion is thrown away.

#include "engine/DiscColours.h"
#include "engine/TitleDecisions.h"
#include "media/AvHandles.h"

namespace avconv {

enum class TFieldCoding {
  Progressive,      // whole pictures
  Interlaced,       // the source's own fields, in its field order
  FieldsFromFrames, // one source picture per field
};

struct TFieldDecision {
  TFieldCoding coding = TFieldCoding::Progressive;
  bool topFieldFirst = true; // of the coded pictures (interlaced codings)
  bool interlacedCoding() const { return coding != TFieldCoding::Progressive; }
};

// sourceInterlaced, sourceTopFirst: what the source's pictures are (media/PictureFields);
// sourceRate: its picture rate; codedRate: the disc's coded frame rate. Film converted by
// pulldown stays progressive (its repeated fields are flags of whole pictures). A progressive
// source of more than 1.5 pictures per coded frame gives one field per picture, top field
// first.
TFieldDecision DecideFieldCoding(bool sourceInterlaced, bool sourceTopFirst, double sourceRate,
                                 double codedRate, bool pulldown);

// Scales a picture into a rectangle of a planar YUV 4:2:0 picture: a progressive one as a
// whole, an interlaced one field by field (each field into the lines of the same field of
// the destination), so that the fields of an interlaced source never mix. The colours come
// out as the disc's (BT.601, studio range).
class TPictureScaler {
public:
  // Null when the picture is in the rectangle (x, y, width, height of the destination;
  // all even, y and height multiples of 4 for field scaling), else why it is not.
  const char *Scale(const AVFrame *src, AVFrame *dst, int x, int y, int width, int height, bool byField);

private:
  bool prepare(const AVFrame *src, int width, int height, bool byField);

  av::SwsPtr m_frame;     // whole pictures
  av::SwsPtr m_fields[2]; // top field, bottom field
  int m_srcWidth = 0, m_srcHeight = 0, m_srcFormat = -1, m_dstWidth = 0, m_dstHeight = 0;
  int m_srcMatrix = -1;   // colour matrix of the source (SWS_CS_*)
  bool m_srcFull = false; // the source uses the full range of sample values
  bool m_byField = false;
  TDiscColours m_colours; // the scaled picture's colours to the disc's (YUV sources)
};

// Copies the lines of one field (parity 0: the top field, lines 0, 2, 4 …; 1: the bottom
// field) of a progressive planar YUV 4:2:0 picture into the same lines of dst (same size
// and format), each line smoothed with its neighbours above and below (1:2:1), so that
// fine horizontal detail does not flicker at field rate on an interlaced screen.
void CopyField(const AVFrame *src, AVFrame *dst, int parity);

// The colour matrix (SWS_CS_*) of a decoded picture: the one it is tagged with, else BT.709
// for HD sizes and BT.601 below. A disc's pictures are BT.601.
int SourceColourMatrix(const AVFrame *picture);

} // namespace avconv
