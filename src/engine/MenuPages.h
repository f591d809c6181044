#pragma once

// The title menu's pages as the menu encoder and the menu preview take them: laid out from
// the menu choices and the titles, drawn frame by frame (background fading in, shadowed
// title line, captions, page counter, scene-selection thumbnails), with each page's
// highlight sub-pictures and buttons.
//
// A 4:3 page is drawn on the encoder's picture itself. A 16:9 page is drawn on a picture of
// square pixels as wide as a 16:9 TV shows the lines (1024 for 576 lines) and squeezed to the
// encoder's 720 columns, so that its text and thumbnails keep their shape on the TV.

#include "authoring/MenuLayout.h"
#include "base/LoggingObject.h"
#include "engine/MenuSource.h"

#include <QFont>
#include <QImage>

#include <memory>
#include <vector>

class TMenuPages : public TMenuPictureSource {
public:
  // Use MakeMenuPages.
  TMenuPages(const TMenuSettings &menu, bool pal, bool wide, const std::vector<TMenuEntry> &entries,
             TLoggingObject &log);

  int PageCount() const override { return m_layout.PageCount(); }
  int TitlePageCount() const override { return m_layout.TitlePageCount(); }
  std::vector<int> ChapterPages() const override { return m_layout.ChapterPages(); }
  int FramesPerPage() const override { return m_layout.IsPal() ? 250 : 300; }
  // Title pages: their titles; scene-selection pages: their chapters.
  int ButtonCount(int page) const override;
  void PreparePage(int page, int width, int height) override;
  void DrawFrame(int page, int frame, QImage &picture) override;
  int StillFrom(int page) const override;
  TMenuPageHighlight Highlight(int page) override;
  std::array<uint32_t, 16> Palette(int page) const override;

  const TDVD_Menu_collection &Layout() const { return m_layout; }
  bool IsWide() const { return m_layout.IsWide(); }
  // Where the last PreparePage drew each button's caption (the encoder's picture, empty for
  // buttons without one), and the title line.
  const std::vector<QRect> &CaptionRects() const { return m_captionRects; }
  QRect TitleRect() const { return m_titleRect; }

private:
  // Both layers of the page at the drawing size, squeezed to the picture's size.
  void drawLayers(int page, int width, int height);
  void drawOverlay(QPainter &painter, int page, int canvasWidth, int canvasHeight, double toPicture);
  QFont fontOf(const TFontDesc &desc, int defaultSize, bool title, TLoggingObject &log) const;
  QColor colourOf(const TFontDesc &desc) const;

  TMenuSettings m_menu;
  std::vector<TMenuEntry> m_entries;
  TDVD_Menu_collection m_layout;
  QImage m_backgroundPicture; // as read; null: the gradient
  QFont m_titleFont, m_itemFont;

  // The prepared page.
  int m_page = -1, m_width = 0, m_height = 0;
  QImage m_background, m_overlay;
  std::vector<QRect> m_captionRects;
  QRect m_titleRect;
};

// The pages of a build's menu: the disc's standard, the menu's shape (16:9 when `wide`) and
// one entry per title in title order. Problems that do not stop the menu (a background that
// can't be read, a font that isn't installed) are warned in `log`; null when no page can be
// made (no entry, or no font engine: the pages need a QGuiApplication).
std::unique_ptr<TMenuPictureSource> MakeMenuPages(const TMenuSettings &menu, bool pal, bool wide,
                                                  const std::vector<TMenuEntry> &entries,
                                                  TLoggingObject &log);

// Page `page` (from 0, clamped to the pages there are) as a TV shows it once its fade-in
// has ended: the picture the encoder codes, resampled to square pixels (720 x 540 for a 4:3
// menu, 720 x 406 for a 16:9 one), with the highlight's markers over it as they show before
// the remote is touched (the first button selected, the others in the colour of buttons not
// selected). Pages not made by MakeMenuPages are shown without markers.
QImage DrawMenuPreview(TMenuPictureSource &pages, int page);
