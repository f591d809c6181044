#pragma once

// The disc menu as the conversion engine sees it: the choices of the project's menu
// description, and the pages the menu encoder turns into VIDEO_TS.VOB (their pictures frame
// by frame, their highlight sub-pictures and the button tables the NAV packs carry).

#include "components/FontDesc.h"
#include "mux/MuxTypes.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Shape of the menu pictures: automatic takes the shape of most titles.
enum class TMenuAspect { automatic, fourThree, sixteenNine };

// The menu choices of a build, as the project's menu description and the command line give
// them.
struct TMenuSettings {
  QString Title;      // title line of every page; empty: none
  QString Background; // picture file; empty or unreadable: the gradient
  int EntriesPerPage = 4;
  TFontDesc TitleFont;
  TFontDesc ItemFont;
  // Highlight colours of the buttons (0x00BBGGRR): not selected, selected, activated.
  TColor ButtonsNormal = TColor(0x0000FFFF);
  TColor ButtonsSelected = TColor(0x000000FF);
  TColor ButtonsAction = TColor(0x00FF0000);
  TMenuAspect Aspect = TMenuAspect::automatic;
  // A title with more than one chapter gets scene-selection pages.
  bool ChapterMenus = false;
  // Captions of the button beside a title that leads to its scene-selection pages, and of
  // the scene-selection pages' button back to the titles, in the program's language.
  QString ScenesCaption = QStringLiteral("Scenes");
  QString BackCaption = QStringLiteral("Back");
};

// One title as the menu lists it.
struct TMenuEntry {
  QString Name; // the button's caption
  // Chapter starts of the title, 90 kHz from its start (the first is 0). With ChapterMenus a
  // title of more than one chapter gets scene-selection pages.
  std::vector<int64_t> ChapterStarts;
  // A picture of each chapter's first frame (display shape, square pixels) for its
  // scene-selection button; missing or null: a plain frame is drawn in its place.
  std::vector<QImage> Thumbnails;
};

// One menu page's highlight: the coded sub-picture units (one per sub-picture stream of the
// menu, in stream order: one for a 4:3 menu, one per display mode for a 16:9 menu) and the
// buttons written into the NAV packs of the page.
struct TMenuPageHighlight {
  std::vector<std::vector<uint8_t>> Spu;
  std::shared_ptr<const THighlightInfo> Info;
};

// The pages of a menu, in page order, as the menu encoder asks for them.
class TMenuPictureSource {
public:
  virtual ~TMenuPictureSource() = default;

  // Every page, in the order of the menu video's cells: the title pages, then the
  // scene-selection pages title by title.
  virtual int PageCount() const = 0;
  // The title pages (the first pages); the rest are scene-selection pages.
  virtual int TitlePageCount() const { return PageCount(); }
  // Scene-selection pages of each title, in title order (0: none).
  virtual std::vector<int> ChapterPages() const { return {}; }
  // Pictures encoded for each page (250 PAL, 300 NTSC).
  virtual int FramesPerPage() const = 0;
  // Title buttons of a title page (for the IFO's menu set): buttons 1..n of the page are its titles
  // in title order, the page arrows come after them. The IFO's return dispatcher highlights
  // title t + 1 by this count, so arrows are not counted.
  virtual int ButtonCount(int page) const = 0;
  // Called once before the first frame of a page, with the encoder's picture size.
  virtual void PreparePage(int page, int width, int height) = 0;
  // Frame `frame` (from 0) of the page into `picture` (QImage::Format_RGB32, the size given
  // to PreparePage).
  virtual void DrawFrame(int page, int frame, QImage &picture) = 0;
  // The first frame from which every frame of the page is the same picture (the end of a
  // fade-in); FramesPerPage() when none is. Frames from there on are not drawn again.
  virtual int StillFrom(int /*page*/) const { return FramesPerPage(); }
  // The page's highlight sub-pictures and buttons.
  virtual TMenuPageHighlight Highlight(int page) = 0;
  // The 16 colours the highlight's colour indices refer to, as the disc's palette holds them
  // (TVobuCollection::Palette: red in the low byte, then green, then blue).
  virtual std::array<uint32_t, 16> Palette(int page) const = 0;
};
