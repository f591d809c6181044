#pragma once

// Bitmap subtitles of Blu-ray and DVB sources as sub-pictures. Their pictures come decoded
// (paletted or 32-bit, with alpha, placed in a source picture of any size, often 1920x1080);
// a sub-picture holds four codes over the disc's 720-pixel-wide picture. The picture is
// scaled to the disc's picture (its place kept in proportion) and reduced to the codes the
// text renderer uses: 0 transparent, 1 anti-alias, 2 text, 3 outline. The text and outline
// colours are the source's two dominant opaque colours, the lighter one as text, so that
// the subtitle stays light on dark; anti-alias is the colour between them. A source drawn in
// one colour only gets an outline of its own (black, or white around dark text).

#include <cstdint>
#include <vector>

#include "subtitles/TextLayout.h"

class TDVDPalette;
class TSttFile;
struct TSttFrame;

// One decoded piece of a bitmap subtitle.
struct TBitmapSubtitleRect {
  int X = 0; // place and size in the source picture
  int Y = 0;
  int Width = 0;
  int Height = 0;
  // Paletted: one palette index per pixel, Stride bytes per row; the palette holds
  // 0xAARRGGBB colours (alpha 0 transparent), as the media library's decoders give them.
  std::vector<uint8_t> Indices;
  int Stride = 0;
  std::vector<uint32_t> Palette;
  // 32-bit: one 0xAARRGGBB colour per pixel, Width to a row (used when Indices is empty).
  std::vector<uint32_t> Argb;
};

// One bitmap subtitle: the pieces shown together and the size of the picture they are
// placed in.
struct TBitmapSubtitle {
  int SourceWidth = 0;
  int SourceHeight = 0;
  std::vector<TBitmapSubtitleRect> Rects;
};

// Where the source's picture lands on the disc: the disc picture and the part of it that
// shows the source (smaller than the whole picture when bands are added).
struct TDiscPictureArea {
  int FrameWidth = 720;
  int FrameHeight = 576;
  int X = 0;
  int Y = 0;
  int Width = 720;
  int Height = 576;
  // The whole 720x576 (PAL) or 720x480 (NTSC) picture.
  static TDiscPictureArea Whole(bool isPal);
};

// A sub-picture row may take at most 1440 bits of run-length codes; the reduction keeps each
// row below this many bits (the end-of-line code included) so that no row is cut.
constexpr int kSubPictureRowBits = 1408;

// Scales and reduces a bitmap subtitle to a sub-picture bitmap: its place on the disc's
// picture, cropped to the drawn pixels, codes 0..3 and the four colours in code order (red in
// the low byte, the top byte 0xFF transparent ... 0 opaque). False when nothing of it is
// visible or the picture sizes are unusable.
bool ReduceBitmapSubtitle(const TBitmapSubtitle &subtitle, const TDiscPictureArea &area,
                          TSubPictureBitmap &bitmap);

// Bits of run-length codes of one sub-picture row of codes 0..3 (end-of-line code included).
int SubPictureRowBits(const uint8_t *codes, int width);

// Draws the pictures of a frame of a Blu-ray or DVB track (the picture renderer of TSttList):
// placed on the track's picture (the file's picture size; 720x576 when the track names none,
// as DVB subtitles without a display definition are) and reduced over the file's picture area
// (one of the standard's size), else the whole PAL or NTSC picture; the three drawn colours
// are added to the palette. False: nothing to show.
bool RenderBitmapSubtitleFrame(const TSttFile &file, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                               TSubPictureBitmap &bitmap);
