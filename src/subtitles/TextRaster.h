#pragma once

// Renders the text lines of a subtitle into a bitmap of 2-bit codes: 0 background,
// 1 second text colour, 2 main text colour, 3 outline. Glyphs are drawn with hard edges,
// character by character through a scratch cell that is ORed onto the bitmap, so that
// italic overhangs of neighbouring characters combine.
//
// Needs a QGuiApplication (the offscreen platform is enough).

#include <QImage>
#include <vector>

#include "subtitles/TextLayout.h"
#include "subtitles/SubtitleFiles.h"

class QFont;

class TSubtitleMap8 : public TSubtitleMap {
public:
  // width is rounded down to an even number of pixels.
  TSubtitleMap8(int width, TDVDPalette *palette, int height);

  TSize MeasureText(const std::u32string &text) override;
  void Draw() override;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  uint8_t Pixel(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
  // Top of the first text line of the last drawing.
  int FirstLineY() const { return m_firstLineY; }
  // The sub-picture bitmap: x 0, y 2, the four slot colours in code order.
  TSubPictureBitmap Bitmap() const;
  // 32-bit copy of the result in the slot colours (background transparent), for preview.
  const QImage &Preview() const { return m_preview; }

private:
  QFont styledFont(uint8_t style) const;
  uint8_t codeOf(uint32_t colour) const;
  void orCell(const QImage &cell, int x, int y);
  void drawOutline();
  void makePreview();

  int m_width;
  int m_height;
  std::vector<uint8_t> m_pixels;
  QImage m_preview;
  int m_firstLineY = 0;
};

// Renders a text frame with the settings of its file (the renderer of TSttList).
bool RenderSubtitleFrame(const TSttFile &file, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                         TSubPictureBitmap &bitmap);
inline TSttTextRenderer SubtitleTextRenderer() {
  return &RenderSubtitleFrame;
}
