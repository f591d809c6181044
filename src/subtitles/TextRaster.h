#pragma once

// Renders the text lines of a subtitle into a bitmap of 2-bit codes: 0 background,
// 1 second text colour, 2 main text colour, 3 outline. Each wrapped line is laid out whole by
// Qt's text layout, so that its direction (right to left for Hebrew and Arabic) and the
// joining of its letters come from the text itself; glyphs are drawn with hard edges in the
// code of their colour onto a scratch line that is ORed onto the bitmap. Lines are wrapped to
// the central 90 % of the width (the part every television shows) and centred there, and
// every row stays within the run-length limit of a sub-picture line: where the outline would
// take it past the limit, the picture is drawn with a simpler outline.
//
// Needs a QGuiApplication (the offscreen platform is enough).

#include <QImage>
#include <Qt>
#include <vector>

#include "subtitles/SubtitleFiles.h"
#include "subtitles/TextLayout.h"

class QFont;

class TSubtitleMap8 : public TSubtitleMap {
public:
  // width is rounded down to an even number of pixels.
  TSubtitleMap8(int width, TDVDPalette *palette, int height);

  TSize MeasureText(const std::u32string &text) override;
  // Width of the line's ink plus its one-pixel outline on either side.
  int MeasureLine(const TStyledLine &line) override;
  void Draw() override;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  uint8_t Pixel(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
  // Top of the first text line of the last drawing.
  int FirstLineY() const { return m_firstLineY; }
  // Outline of the last drawing: all four neighbours of the text, only those above and
  // below it (fewer runs in a row), or none; and whether the lines had to be wrapped
  // narrower than the safe area for the rows to keep within the run-length limit.
  enum class EOutline { Full, Vertical, None };
  EOutline OutlineDrawn() const { return m_outlineDrawn; }
  bool NarrowedForRowLimit() const { return m_narrowed; }
  // The sub-picture bitmap: x 0, y 2, the four slot colours in code order.
  TSubPictureBitmap Bitmap() const;
  // 32-bit copy of the result in the slot colours (background transparent), for preview.
  const QImage &Preview() const { return m_preview; }

private:
  // One line drawn onto a scratch image: its ink columns and the scratch row of the line's
  // top (Left > Right when nothing was drawn).
  struct TDrawnLine {
    QImage Image;
    int Left = 0, Right = -1, Top = 0;
  };
  QFont styledFont(uint8_t style) const;
  uint8_t codeOf(uint32_t colour) const;
  Qt::LayoutDirection directionOf(const TStyledLine &line) const;
  TDrawnLine drawLine(const TStyledLine &line) const;
  void drawText();
  bool rowsFit() const;
  void orCell(const QImage &cell, int x, int y);
  void drawOutline(EOutline outline);
  void makePreview();

  int m_width;
  int m_height;
  std::vector<uint8_t> m_pixels;
  QImage m_preview;
  int m_firstLineY = 0;
  EOutline m_outlineDrawn = EOutline::Full;
  bool m_narrowed = false;
};

// Characters per line for a font: 3300 div the pixel width of "none" in it, or 60 when there
// is nothing to measure with (no QGuiApplication) or the width is below 1.
int LineBreakOfFont(const TSubtitleFont &font);

// Renders a text frame with the settings of its file (the renderer of TSttList).
bool RenderSubtitleFrame(const TSttFile &file, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                         TSubPictureBitmap &bitmap);
inline TSttTextRenderer SubtitleTextRenderer() {
  return &RenderSubtitleFrame;
}
