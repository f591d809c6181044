/*
 * Draws the pictures and highlights of a disc menu's pages. The constructor lays out the pages
 * from the menu settings and titles, and loads the background picture and fonts. For each page and
 * picture size it paints and caches two layers: a background (the picture or a gradient) and a
 * transparent overlay holding the title, captions, thumbnails and page counter. DrawFrame fades
 * the background in under that overlay. Highlight turns the layout's highlight codes into
 * sub-picture units. DrawMenuPreview draws a page's still frame with its button markers, scaled to
 * square pixels.
 */
#include "engine/MenuPages.h"

#include "authoring/MenuLetterbox.h"
#include "engine/MenuDecisions.h"
#include "engine/MenuPainting.h"
#include "subtitles/DVDPalette.h"
#include "subtitles/SubtitleFiles.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The page layout and the menu decisions must split a title's chapters into scene pages the same
// way, or buttons would point at the wrong chapters.
static_assert(TDVD_Menu_collection::kChaptersPerPage == avconv::kChaptersPerScenePage,
              "the layout and the menu decisions count the same chapters on a scene page");

namespace {

// Fonts of the menu description when it names none.
const char *const kDefaultFamily = "Tahoma";
constexpr int kDefaultTitleSize = 22, kDefaultItemSize = 18;
// Captions end this far (in a 720-column picture) before the right edge at the latest.
constexpr int kRightMargin = 40;
// The central share of the picture every TV shows.
constexpr double kSafeShare = 0.9;
// Title line and page counter: vertical centres.
constexpr double kTitleRow = 0.1, kCounterRow = 0.9;
// Lines between the title line and the first row of titles; the title's smallest size.
constexpr int kTitleGap = 3, kSmallestTitle = 10;
constexpr double kCounterWidth = 0.3;
// Height of the square-pixel picture of a preview: 720 wide, 4:3 or 16:9 (rounded up to even).
constexpr int kPreviewWidth = 720, kPreviewHeight43 = 540, kPreviewHeight169 = 406;

// Red is taken from the low byte, green from the next and blue from the third; the top byte is
// ignored. For example, 0x0000FF gives (255, 0, 0).
QColor colourOfRgb(uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundOf(double v) {
  return int(std::lround(v));
}

} // namespace

TMenuPages::TMenuPages(const TMenuSettings &menu, bool pal, bool wide, const std::vector<TMenuEntry> &entries,
                       TLoggingObject &log)
    : m_menu(menu), m_entries(entries), m_layout(pal) {
  // Every layout setting is passed in before BuildPages lays out the items.
  m_layout.SetWide(wide);
  m_layout.SetEntriesPerPage(menu.EntriesPerPage);
  m_layout.SetChapterMenus(menu.ChapterMenus);
  m_layout.SetButtonColours(uint32_t(menu.ButtonsNormal), uint32_t(menu.ButtonsSelected),
                            uint32_t(menu.ButtonsAction));
  std::vector<TMenuItem> items;
  for (const TMenuEntry &e : entries)
    items.push_back(TMenuItem{e.Name.toStdString(), e.ChapterStarts});
  m_layout.BuildPages(items);
  // Only a request the layout can't meet is reported. For example, asking for 20 titles when the
  // layout fits 12 logs "at most 12, not 20".
  const int asked =
      std::clamp(menu.EntriesPerPage, TDVD_Menu_collection::kMinEntries, TDVD_Menu_collection::kMaxEntries);
  if (m_layout.EntriesLaidOut() < asked)
    log.LogFmt(EVT_WARNING, "A %s menu page lists at most %d titles, not %d", wide ? "16:9" : "4:3",
               m_layout.EntriesLaidOut(), asked);

  // With no background named, or one that can't be read, m_backgroundPicture stays null and
  // drawLayers paints the gradient instead.
  if (!menu.Background.isEmpty()) {
    QImageReader reader(menu.Background);
    // Applies the orientation stored in the image file, so rotated photos are drawn upright.
    reader.setAutoTransform(true);
    m_backgroundPicture = reader.read();
    if (m_backgroundPicture.isNull())
      log.LogFmt(EVT_WARNING, "The menu background \"%s\" cannot be read: %s; the gradient is drawn instead",
                 menu.Background.toStdString(), reader.errorString().toStdString());
  }
  m_titleFont = fontOf(menu.TitleFont, kDefaultTitleSize, true, log);
  m_itemFont = fontOf(menu.ItemFont, kDefaultItemSize, false, log);
}

// A description with no name and size 0 counts as unset: its font is bold, and it is underlined
// only for the title. A size of 0 or less takes defaultSize. A family that isn't installed is
// logged and replaced by the family Qt actually resolves.
QFont TMenuPages::fontOf(const TFontDesc &desc, int defaultSize, bool title, TLoggingObject &log) const {
  const bool unset = desc.Name.isEmpty() && desc.Size == 0;
  const QString family = desc.Name.isEmpty() ? QString::fromLatin1(kDefaultFamily) : desc.Name;
  TFontDesc d = desc;
  if (d.Size <= 0)
    d.Size = defaultSize;
  QFont font(family);
  // The pixel size is the negated Height(), and at least 1.
  font.setPixelSize(std::max(1, -d.Height()));
  font.setBold(unset || d.Style.fsBold);
  font.setItalic(d.Style.fsItalic);
  font.setUnderline(unset ? title : d.Style.fsUnderline);
  font.setStrikeOut(d.Style.fsStrikeOut);
  font.setStyleStrategy(QFont::PreferAntialias);
  if (!QFontDatabase::hasFamily(family)) {
    const QString drawn = QFontInfo(font).family();
    log.LogFmt(EVT_WARNING, "The menu font \"%s\" is not installed; the menu is drawn with \"%s\"",
               family.toStdString(), drawn.toStdString());
    font.setFamily(drawn);
  }
  return font;
}

// An unset description draws in white; otherwise its Color is read with the red byte lowest.
QColor TMenuPages::colourOf(const TFontDesc &desc) const {
  if (desc.Name.isEmpty() && desc.Size == 0)
    return Qt::white;
  return colourOfRgb(uint32_t(desc.Color));
}

// A page outside 0..PageCount()-1 has no buttons.
int TMenuPages::ButtonCount(int page) const {
  return page >= 0 && page < PageCount() ? m_layout.Page(page).ListedButtons() : 0;
}

// Same for every page: the still frame is the first frame after the fade, or the page's frame
// count if that is smaller.
int TMenuPages::StillFrom(int) const {
  return std::min(menupaint::kFadeFrames, FramesPerPage());
}

// The layers are redrawn only when the page or picture size changes, so successive frames of one
// page reuse them.
void TMenuPages::PreparePage(int page, int width, int height) {
  if (page == m_page && width == m_width && height == m_height)
    return;
  drawLayers(page, width, height);
  m_page = page;
  m_width = width;
  m_height = height;
}

void TMenuPages::drawLayers(int page, int width, int height) {
  // A 16:9 page is drawn with square pixels, then squeezed to the picture's columns.
  const int canvasWidth = IsWide() ? roundOf(height * 16.0 / 9) : width;
  m_background = m_backgroundPicture.isNull()
                     ? menupaint::Gradient(canvasWidth, height)
                     : menupaint::CoverAndCrop(m_backgroundPicture, canvasWidth, height);
  m_overlay = QImage(canvasWidth, height, QImage::Format_ARGB32_Premultiplied);
  m_overlay.fill(Qt::transparent);
  {
    // The painter lives in its own block so it has finished with m_overlay before the layer is
    // scaled.
    QPainter painter(&m_overlay);
    drawOverlay(painter, page, canvasWidth, height, double(width) / canvasWidth);
  }
  if (canvasWidth != width) {
    m_background = m_background.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_overlay = m_overlay.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
}

void TMenuPages::drawOverlay(QPainter &painter, int page, int cw, int ch, double toPicture) {
  const TMenuPage &p = m_layout.Page(page);
  const QColor titleColour = colourOf(m_menu.TitleFont), itemColour = colourOf(m_menu.ItemFont);
  // Only columns are mapped, since the squeeze is horizontal. The right edge is scaled as an
  // exclusive bound: for 0..1023 at 720/1024 this gives 0..719.
  const auto toPictureRect = [toPicture](const QRect &r) {
    if (r.isEmpty())
      return r;
    const int left = roundOf(r.left() * toPicture), right = roundOf((r.right() + 1) * toPicture) - 1;
    return QRect(QPoint(left, r.top()), QPoint(right, r.bottom()));
  };

  const QFontMetrics itemMetrics(m_itemFont);
  // Rows of titles closer than the item font's lines (many titles a page): their captions
  // are drawn in a font small enough for the rows not to run into each other.
  QFont rowFont = m_itemFont;
  // 80% of the height is shared among the rows plus one. For example, 576 lines and 12 titles give
  // 460.8 / 13 ≈ 35.4. A 36-pixel font 40 lines high then shrinks to int(36 × 35.4 / 40) = 31,
  // never below 8.
  const double rowPitch = ch * 0.8 / (m_layout.EntriesLaidOut() + 1);
  if (!p.IsScenePage() && itemMetrics.height() > rowPitch) {
    const int size = rowFont.pixelSize() > 0 ? rowFont.pixelSize() : itemMetrics.height();
    rowFont.setPixelSize(std::max(8, int(size * rowPitch / itemMetrics.height())));
  }

  // A scene page is titled with the name of its title; FirstTitle counts from 1.
  const QString title = p.IsScenePage() ? m_entries[size_t(p.FirstTitle - 1)].Name : m_menu.Title;
  // The title line ends above the first row of titles. With many rows it moves up towards
  // the top of the safe area, keeping its size, and only what does not fit there is drawn
  // smaller.
  QFont titleFont = m_titleFont;
  int titleRow = roundOf(kTitleRow * ch);
  // Each pass places the title line at its usual row, or higher if needed to end kTitleGap above
  // the first row. It stops once the line's top is within the safe area (29 lines on a 576-line
  // page) or the font reaches kSmallestTitle; otherwise it shrinks the font by one pixel.
  if (!p.IsScenePage() && !p.Buttons.empty()) {
    const int firstRowTop = roundOf(ch * p.Buttons.front().Y) - QFontMetrics(rowFont).height() / 2;
    const int safeTop = roundOf((1 - kSafeShare) / 2 * ch);
    for (;;) {
      const int h = QFontMetrics(titleFont).height();
      titleRow = std::min(roundOf(kTitleRow * ch), firstRowTop - kTitleGap - (h + 1) / 2);
      if (titleRow - h / 2 >= safeTop || titleFont.pixelSize() <= kSmallestTitle)
        break;
      titleFont.setPixelSize(titleFont.pixelSize() - 1);
    }
  }
  // Cleared first, so an empty title leaves no title rectangle from the previous page.
  m_titleRect = QRect();
  if (!title.isEmpty())
    m_titleRect = toPictureRect(menupaint::DrawShadowedText(
        painter, titleFont, titleColour, title, QPoint(cw / 2, titleRow), roundOf(kSafeShare * cw)));

  // The margin scales with the canvas: on a 1024-wide canvas, round(40 × 1024 / 720) = 57, so
  // captions end by column 967.
  const int rightmost = cw - roundOf(kRightMargin * cw / 720.0);
  m_captionRects.assign(p.Buttons.size(), QRect());
  for (size_t i = 0; i < p.Buttons.size(); ++i) {
    const TMenuButton &b = p.Buttons[i];
    const QString caption = b.Kind == TButtonKind::scenes ? m_menu.ScenesCaption
                            : b.Kind == TButtonKind::back ? m_menu.BackCaption
                                                          : QString::fromStdString(b.Caption);
    QRect drawn;
    // A chapter without a thumbnail gets a null image drawn in its box. Title and chapter numbers
    // count from 1.
    if (b.Kind == TButtonKind::chapter) {
      const QRect box(QPoint(roundOf(cw * b.BoxLeft), roundOf(ch * b.BoxTop)),
                      QPoint(roundOf(cw * b.BoxRight) - 1, roundOf(ch * b.BoxBottom) - 1));
      const auto &thumbs = m_entries[size_t(b.Title - 1)].Thumbnails;
      const size_t k = size_t(b.Chapter - 1);
      menupaint::DrawThumbnail(painter, k < thumbs.size() ? thumbs[k] : QImage(), box);
      // The start time centred beneath the box.
      const QString shown = menupaint::Elided(caption, m_itemFont, box.width());
      // The caption is elided to the box width and centred under it. It may run up to 16 pixels
      // past the box width.
      const int x = box.center().x() - itemMetrics.horizontalAdvance(shown) / 2 - 4;
      drawn = menupaint::DrawCaption(painter, m_itemFont, itemColour, shown, x, roundOf(ch * b.Y),
                                     x + box.width() + 16);
    } else if (!caption.isEmpty()) {
      // A caption stops at whichever comes first, the page margin or the button's own limit.
      const int right = std::min(rightmost, roundOf(cw * b.CaptionLimit));
      const bool row = b.Kind == TButtonKind::title || b.Kind == TButtonKind::scenes;
      drawn = menupaint::DrawCaption(painter, row ? rowFont : m_itemFont, itemColour, caption,
                                     roundOf(cw * b.X), roundOf(ch * b.Y), right);
    }
    // One rectangle per button, in picture columns; empty where no caption was drawn.
    m_captionRects[i] = toPictureRect(drawn);
  }

  // Scene pages count within their title, title pages among the title pages. A single page draws
  // no counter.
  int number = 0, count = 0;
  if (p.IsScenePage()) {
    number = p.ScenePage;
    count = p.ScenePages;
  } else {
    number = p.Index + 1;
    count = m_layout.TitlePageCount();
  }
  if (count > 1)
    menupaint::DrawShadowedText(painter, m_itemFont, itemColour, QString("%1 / %2").arg(number).arg(count),
                                QPoint(cw / 2, roundOf(kCounterRow * ch)), roundOf(kCounterWidth * cw));
}

// The picture starts black and the background is drawn at the fade's opacity. The overlay is
// always drawn at full strength, so the text is already solid while the background fades in.
void TMenuPages::DrawFrame(int page, int frame, QImage &picture) {
  PreparePage(page, picture.width(), picture.height());
  picture.fill(Qt::black);
  QPainter painter(&picture);
  painter.setOpacity(menupaint::FadeAlpha(frame) / 255.0);
  painter.drawImage(0, 0, m_background);
  painter.setOpacity(1);
  painter.drawImage(0, 0, m_overlay);
}

// One unit is encoded from the codes as they are. A wide page adds a second unit whose codes are
// passed through TLetterbox for the picture height. The four colours come from the disc palette
// through kCodeSlots.
TMenuPageHighlight TMenuPages::Highlight(int page) {
  const std::vector<uint8_t> codes = m_layout.HighlightCodes(page);
  const std::array<uint32_t, 16> colours = m_layout.DiscPalette();
  TDVDPalette palette;
  palette.Load(colours);
  const int height = m_layout.AreaHeight();
  const auto encode = [&](const std::vector<uint8_t> &pixels) {
    TSubPictureBitmap bitmap;
    bitmap.X = 0;
    bitmap.Y = TDVD_Menu_collection::kHighlightTop;
    bitmap.Width = bitmap.Stride = TDVD_Menu_collection::kAreaWidth;
    bitmap.Height = height;
    bitmap.Pixels = pixels;
    // Code 0 transparent, the others opaque.
    for (size_t k = 0; k < 4; ++k)
      bitmap.Colours[k] = colours[size_t(TDVD_Menu_collection::kCodeSlots[k])] | (k == 0 ? 0xFF000000u : 0u);
    TSpuRequest request;
    request.Bitmaps = {&bitmap};
    request.Forced = true;
    request.Pal = m_layout.IsPal();
    request.Palette = &palette;
    TSPUH spu;
    spu.Encode(request);
    return spu.Bytes();
  };
  TMenuPageHighlight h;
  h.Spu.push_back(encode(codes));
  if (IsWide())
    h.Spu.push_back(encode(
        TLetterbox(m_layout.PictureHeight())
            .codes(codes, TDVD_Menu_collection::kAreaWidth, height, TDVD_Menu_collection::kHighlightTop)));
  // The button table is shared with the page's highlight units.
  h.Info = std::make_shared<THighlightInfo>(m_layout.Highlight(page));
  return h;
}

std::array<uint32_t, 16> TMenuPages::Palette(int) const {
  return m_layout.DiscPalette();
}

// Returns null when there are no titles, when no QGuiApplication exists for the fonts to be drawn
// with, or when the layout yields no pages.
std::unique_ptr<TMenuPictureSource> MakeMenuPages(const TMenuSettings &menu, bool pal, bool wide,
                                                  const std::vector<TMenuEntry> &entries,
                                                  TLoggingObject &log) {
  if (entries.empty()) {
    log.Log(EVT_ERROR, "A menu needs at least one title");
    return nullptr;
  }
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    log.Log(EVT_ERROR, "The menu pages cannot be drawn: no font engine was started");
    return nullptr;
  }
  auto pages = std::make_unique<TMenuPages>(menu, pal, wide, entries, log);
  if (pages->PageCount() <= 0)
    return nullptr;
  return pages;
}

QImage DrawMenuPreview(TMenuPictureSource &pages, int page) {
  if (pages.PageCount() <= 0)
    return {};
  // An out-of-range page is clamped to the first or last page.
  page = std::clamp(page, 0, pages.PageCount() - 1);
  auto *own = dynamic_cast<TMenuPages *>(&pages);
  // A source that isn't a TMenuPages counts as PAL when it has 250 frames per page, and is never
  // wide.
  const bool pal = own ? own->Layout().IsPal() : pages.FramesPerPage() == 250;
  const bool wide = own && own->IsWide();
  const int width = TDVD_Menu_collection::kAreaWidth, height = pal ? 576 : 480;
  QImage picture(width, height, QImage::Format_RGB32);
  pages.PreparePage(page, width, height);
  // The still frame is drawn, kept within the page's frames.
  pages.DrawFrame(page, std::max(0, std::min(pages.StillFrom(page), pages.FramesPerPage() - 1)), picture);

  if (own) {
    // The wide display's markers: code 1 in the colour of buttons not selected, in the
    // selected colour within the first button's rectangle.
    const TDVD_Menu_collection &layout = own->Layout();
    const std::vector<uint8_t> codes = layout.HighlightCodes(page);
    const std::array<uint32_t, 16> colours = layout.DiscPalette();
    const QRgb normal = colourOfRgb(colours[TDVD_Menu_collection::kNormalSlot]).rgb();
    const QRgb selected = colourOfRgb(colours[TDVD_Menu_collection::kSelectedSlot]).rgb();
    const TMenuPage &p = layout.Page(page);
    const TMenuButton *first = p.Buttons.empty() ? nullptr : &p.Buttons.front();
    const int top = TDVD_Menu_collection::kHighlightTop;
    // Pixels with code 1 are painted over the drawn frame, in the selected colour inside the first
    // button's rectangle and the normal colour elsewhere.
    for (int row = 0; row < layout.AreaHeight(); ++row) {
      const int y = row + top;
      auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
      for (int x = 0; x < width; ++x) {
        if (codes[size_t(row) * size_t(width) + size_t(x)] != 1)
          continue;
        const bool inFirst =
            first && x >= first->XStart && x <= first->XEnd && y >= first->YStart && y <= first->YEnd;
        line[x] = inFirst ? selected : normal;
      }
    }
  }
  // The stored picture is squeezed; scaling it to 720 × 540 or 720 × 406 shows it with square
  // pixels.
  return picture.scaled(kPreviewWidth, wide ? kPreviewHeight169 : kPreviewHeight43, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}
