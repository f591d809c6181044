#include "authoring/MenuLayout.h"

#include "authoring/MenuLetterbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMarkerSize = 16;
// A marker's right end lies this far left of its caption.
constexpr int kMarkerGap = 10;
constexpr int kPageArrows = 2;

// Page arrows and the bottom row of a page.
constexpr double kArrowRow = 0.9, kPreviousX = 0.12, kNextX = 0.88;
// Caption limits: the right edge of the TV-safe area, or the start of the "Scenes" column.
constexpr double kSafeRight = 0.95;
constexpr double kScenesX = 0.7, kTitleLimitBeforeScenes = 0.66;
// The "back" button of a scene-selection page.
constexpr double kBackX = 0.22;
// Thumbnail boxes of a scene-selection page: three columns, two rows, the start time beneath.
constexpr double kBoxWidth = 0.22, kBoxHeight = 0.22;
constexpr double kColumnCentres[3] = {0.22, 0.5, 0.78};
constexpr double kRowTops[2] = {0.2, 0.53};
constexpr double kTimeBelowBox = 0.045;
// Lines and columns of the frame that marks a thumbnail.
constexpr int kFrameLines = 3, kFrameGap = 1;

int roundOf(double v) {
  return int(std::lround(v));
}

TCommand jumpToPgc(int pgc) {
  TCommand c{};
  JumpSsVmgmPgc(c.data(), uint16_t(pgc));
  return c;
}

// Button b's neighbour one step `step` from it among `count` buttons numbered from `first`,
// wrapping around.
int wrapped(int first, int count, int index, int step) {
  return first + ((index + step) % count + count) % count;
}

} // namespace

// ---------------------------------------------------------------- markers

TMarkerBitmap MakeMarker(TMarkerShape shape, bool wide, int size) {
  // Drawn on size x size (16 x 16 unless the rows are closer), then squeezed to three
  // quarters of its columns for the anamorphic 16:9 picture.
  const int n = std::clamp(size, 4, kMarkerSize);
  std::vector<uint8_t> full(size_t(n) * n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distance of the row (or column) from the triangle's axis, in half pixels.
      const int dy = std::abs(2 * y - (n - 1));
      const int dx = std::abs(2 * x - (n - 1));
      bool on = false;
      switch (shape) {
      case TMarkerShape::square:
        on = x < n - 1 && y < n - 1;
        break;
      case TMarkerShape::triangleLeft: // apex in the middle of the left column, base the right one
        on = dy <= x + 1;
        break;
      case TMarkerShape::triangleRight:
        on = dy <= n - x;
        break;
      case TMarkerShape::triangleUp:
        on = dx <= y + 1;
        break;
      case TMarkerShape::triangleDown:
        on = dx <= n - y;
        break;
      }
      full[size_t(y) * n + size_t(x)] = on ? 1 : 0;
    }
  TMarkerBitmap m;
  m.Height = n;
  m.Width = wide ? n * 3 / 4 : n;
  m.Codes.assign(size_t(m.Width) * size_t(m.Height), 0);
  for (int y = 0; y < m.Height; ++y)
    for (int x = 0; x < m.Width; ++x) {
      // The squeezed column takes the full column at its centre.
      const int source = wide ? std::min(n - 1, (2 * x + 1) * n / (2 * m.Width)) : x;
      m.Codes[size_t(y) * size_t(m.Width) + size_t(x)] = full[size_t(y) * n + size_t(source)];
    }
  if (shape == TMarkerShape::square && wide) {
    // The square's last column stays empty, as on the 4:3 marker.
    for (int y = 0; y < m.Height; ++y)
      m.Codes[size_t(y) * size_t(m.Width) + size_t(m.Width - 1)] = 0;
  }
  return m;
}

int TMenuPage::ListedButtons() const {
  if (!IsScenePage())
    return TitleButtons;
  return int(std::count_if(Buttons.begin(), Buttons.end(),
                           [](const TMenuButton &b) { return b.Kind == TButtonKind::chapter; }));
}

std::string ChapterTimeText(int64_t ticks90k) {
  const int64_t seconds = std::max<int64_t>(0, ticks90k) / 90000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
  return text;
}

// ---------------------------------------------------------------- the collection

const std::array<uint32_t, 16> TDVD_Menu_collection::kPageColours = {
    0x00000000, 0xFF9B6600, 0xFFCC9B00, 0xFFFFFF00, 0xFFFFFF9B, 0xFFFFCC66, 0xFFFF3300, 0xFF980000,
    0xFFFFFFFF, 0xFF003398, 0xFF009BFF, 0xFF9BCCFF, 0xFFCCFFFF, 0xFF006600, 0xFF66CC33, 0xFF9BFF66};

void TDVD_Menu_collection::SetStandard(bool pal) {
  if (pal != m_pal) {
    m_pal = pal;
    clear();
  }
}

void TDVD_Menu_collection::SetWide(bool wide) {
  if (wide != m_wide) {
    m_wide = wide;
    clear();
  }
}

void TDVD_Menu_collection::SetEntriesPerPage(int entries) {
  const int e = std::clamp(entries, kMinEntries, kMaxEntries);
  if (e != m_entries) {
    m_entries = e;
    clear();
  }
  m_laidOut = m_entries;
}

void TDVD_Menu_collection::SetChapterMenus(bool on) {
  if (on != m_chapterMenus) {
    m_chapterMenus = on;
    clear();
  }
}

void TDVD_Menu_collection::SetButtonColours(uint32_t normal, uint32_t selected, uint32_t action) {
  m_normal = normal & 0xFFFFFF;
  m_selected = selected & 0xFFFFFF;
  m_action = action & 0xFFFFFF;
}

void TDVD_Menu_collection::clear() {
  m_pages.clear();
  m_chapterPages.clear();
  m_items.clear();
  m_titlePages = 0;
  m_layout = TMenuPgcLayout();
}

int TDVD_Menu_collection::ScenePageCount(int chapters) {
  if (chapters < 2)
    return 0;
  const int shown = std::min(chapters, kMaxChapterButtons);
  return (shown + kChaptersPerPage - 1) / kChaptersPerPage;
}

int TDVD_Menu_collection::BuildPages(const std::vector<TMenuItem> &items) {
  clear();
  m_items = items;
  const int n = int(items.size());
  bool anyScenes = false;
  for (const TMenuItem &item : items) {
    m_chapterPages.push_back(m_chapterMenus ? ScenePageCount(item.Chapters()) : 0);
    anyScenes = anyScenes || m_chapterPages.back() > 0;
  }
  // A title page's buttons share one button group with the arrows and the scene buttons.
  m_laidOut = std::min(m_entries, (buttonLimit() - kPageArrows) / (anyScenes ? 2 : 1));
  if (n == 0)
    return 0;
  m_titlePages = (n + m_laidOut - 1) / m_laidOut;
  m_layout.pages = m_titlePages;
  m_layout.titles = n;
  m_layout.chapterPages = m_chapterPages;
  for (int k = 0; k < m_titlePages; ++k)
    buildTitlePage(k);
  for (int t = 1; t <= n; ++t)
    for (int q = 1; q <= m_chapterPages[size_t(t - 1)]; ++q)
      buildScenePage(t, q, m_chapterPages[size_t(t - 1)]);
  return PageCount();
}

void TDVD_Menu_collection::buildTitlePage(int k) {
  const int e = m_laidOut, p = m_titlePages, n = TitleCount();
  TMenuPage page;
  page.Index = k;
  page.First = k == 0;
  page.Last = k == p - 1;
  page.FirstTitle = e * k + 1;
  const int m = std::min(e, n - e * k);
  page.TitleButtons = m;
  const bool arrows = p >= 2;
  // Button numbers: titles 1..m, then the arrows, then a "Scenes" button for each title that
  // has scene pages.
  const int previous = m + 1, next = m + 2;
  std::vector<int> scenesOf(size_t(m), 0);
  int scenes = 0;
  for (int i = 0; i < m; ++i)
    if (m_chapterPages[size_t(page.FirstTitle - 1 + i)] > 0)
      scenesOf[size_t(i)] = m + (arrows ? kPageArrows : 0) + ++scenes;
  const bool scenesColumn = scenes > 0;

  const float factor = 0.8f / float(e + 1);
  for (int i = 0; i < m; ++i) {
    TMenuButton b;
    b.Kind = TButtonKind::title;
    b.Title = page.FirstTitle + i;
    b.Caption = m_items[size_t(b.Title - 1)].Caption;
    b.X = 0.15;
    b.Y = 0.1 + double(i + 1) * double(factor);
    b.CaptionLimit = scenesColumn ? kTitleLimitBeforeScenes : kSafeRight;
    b.Command = jumpToPgc(m_layout.launcher(b.Title));
    b.Up = wrapped(1, m, i, -1);
    b.Down = wrapped(1, m, i, 1);
    const int own = i + 1, scene = scenesOf[size_t(i)];
    b.Left = arrows ? previous : scene ? scene : own;
    b.Right = scene ? scene : arrows ? next : own;
    page.Buttons.push_back(b);
  }
  if (arrows) {
    TMenuButton prev;
    prev.Kind = TButtonKind::previous;
    prev.X = kPreviousX;
    prev.Y = kArrowRow;
    prev.Up = m;
    prev.Down = 1;
    prev.Left = prev.Right = next;
    prev.Command = jumpToPgc(k == 0 ? p + 1 : k + 1);
    TMenuButton nxt = prev;
    nxt.Kind = TButtonKind::next;
    nxt.X = kNextX;
    nxt.Left = nxt.Right = previous;
    nxt.Command = jumpToPgc(k == p - 1 ? 2 : k + 3);
    page.Buttons.push_back(prev);
    page.Buttons.push_back(nxt);
  }
  std::vector<int> sceneButtons;
  for (int i = 0; i < m; ++i)
    if (scenesOf[size_t(i)])
      sceneButtons.push_back(i);
  for (size_t s = 0; s < sceneButtons.size(); ++s) {
    const int i = sceneButtons[s];
    TMenuButton b;
    b.Kind = TButtonKind::scenes;
    b.Title = page.FirstTitle + i;
    b.Caption = "Scenes";
    b.X = kScenesX;
    b.Y = page.Buttons[size_t(i)].Y;
    b.Command = ScenesButton(m_layout, b.Title);
    const int count = int(sceneButtons.size());
    b.Up = scenesOf[size_t(sceneButtons[size_t(wrapped(0, count, int(s), -1))])];
    b.Down = scenesOf[size_t(sceneButtons[size_t(wrapped(0, count, int(s), 1))])];
    b.Left = i + 1;
    b.Right = arrows ? next : i + 1;
    page.Buttons.push_back(b);
  }
  const int size = markerSize(page);
  for (TMenuButton &b : page.Buttons)
    placeMarker(b, size);
  m_pages.push_back(std::move(page));
}

void TDVD_Menu_collection::buildScenePage(int title, int q, int count) {
  const TMenuItem &item = m_items[size_t(title - 1)];
  const int shown = std::min(item.Chapters(), kMaxChapterButtons);
  const auto chaptersOn = [&](int page) {
    return std::min(kChaptersPerPage, shown - (page - 1) * kChaptersPerPage);
  };
  TMenuPage page;
  page.Index = PageCount();
  page.First = q == 1;
  page.Last = q == count;
  page.FirstTitle = title;
  page.ScenePage = q;
  page.ScenePages = count;
  const int m = chaptersOn(q);
  const bool arrows = count >= 2;
  const int previous = m + 1, next = m + 2, back = m + (arrows ? kPageArrows : 0) + 1;

  for (int j = 0; j < m; ++j) {
    TMenuButton b;
    b.Kind = TButtonKind::chapter;
    b.Title = title;
    b.Chapter = (q - 1) * kChaptersPerPage + j + 1;
    b.Caption = ChapterTimeText(item.ChapterStarts.empty() ? 0 : item.ChapterStarts[size_t(b.Chapter - 1)]);
    const double centre = kColumnCentres[j % 3];
    b.BoxLeft = centre - kBoxWidth / 2;
    b.BoxRight = centre + kBoxWidth / 2;
    b.BoxTop = kRowTops[j / 3];
    b.BoxBottom = b.BoxTop + kBoxHeight;
    b.X = centre; // the start time is centred beneath the box
    b.Y = b.BoxBottom + kTimeBelowBox;
    b.CaptionLimit = b.BoxRight;
    b.Command = ChapterButton(m_layout, title, b.Chapter);
    b.Left = wrapped(1, m, j, -1);
    b.Right = wrapped(1, m, j, 1);
    b.Up = j >= 3 ? j - 2 : back;
    b.Down = j + 3 < m ? j + 4 : back;
    page.Buttons.push_back(b);
  }
  if (arrows) {
    const int before = q == 1 ? count : q - 1, after = q == count ? 1 : q + 1;
    TMenuButton prev;
    prev.Kind = TButtonKind::previous;
    prev.Title = title;
    prev.X = kPreviousX;
    prev.Y = kArrowRow;
    prev.Up = m;
    prev.Down = 1;
    prev.Left = next;
    prev.Right = back;
    // The arrow of the page it leads to stays highlighted, so that it can be pressed again.
    prev.Command = ChapterPageButton(m_layout, title, before, chaptersOn(before) + 1);
    TMenuButton nxt = prev;
    nxt.Kind = TButtonKind::next;
    nxt.X = kNextX;
    nxt.Left = back;
    nxt.Right = previous;
    nxt.Command = ChapterPageButton(m_layout, title, after, chaptersOn(after) + 2);
    page.Buttons.push_back(prev);
    page.Buttons.push_back(nxt);
  }
  TMenuButton b;
  b.Kind = TButtonKind::back;
  b.Title = title;
  b.Caption = "Back";
  b.X = kBackX;
  b.Y = kArrowRow;
  b.CaptionLimit = 0.45; // left of the page counter
  b.Up = m;
  b.Down = 1;
  b.Left = arrows ? previous : back;
  b.Right = arrows ? next : back;
  // The title page holding the title, its "Scenes" button highlighted.
  const int titlePage = (title - 1) / m_laidOut;
  const TMenuPage &holder = m_pages[size_t(titlePage)];
  int scenesButton = 1;
  for (size_t i = 0; i < holder.Buttons.size(); ++i)
    if (holder.Buttons[i].Kind == TButtonKind::scenes && holder.Buttons[i].Title == title)
      scenesButton = int(i) + 1;
  b.Command = TitlePageButton(titlePage + 1, scenesButton);
  page.Buttons.push_back(b);

  for (TMenuButton &button : page.Buttons)
    if (button.Kind == TButtonKind::chapter)
      placeFrame(button);
    else
      placeMarker(button, kMarkerSize);
  m_pages.push_back(std::move(page));
}

int TDVD_Menu_collection::markerSize(const TMenuPage &page) const {
  // A button's rectangle is its marker and two lines more; with many titles a page (24 on
  // an NTSC page: rows 15 lines apart) the rectangles of one column would overlap and two
  // buttons would light up at once, so the markers shrink to leave a line between them.
  int gap = kMarkerSize + 3;
  for (size_t i = 0; i < page.Buttons.size(); ++i)
    for (size_t j = i + 1; j < page.Buttons.size(); ++j) {
      const TMenuButton &a = page.Buttons[i], &b = page.Buttons[j];
      if (roundOf(kAreaWidth * a.X) != roundOf(kAreaWidth * b.X))
        continue;
      gap = std::min(gap, std::abs(roundOf(AreaHeight() * a.Y) - roundOf(AreaHeight() * b.Y)));
    }
  return std::clamp((gap - 3) & ~1, 8, kMarkerSize);
}

void TDVD_Menu_collection::placeMarker(TMenuButton &b, int size) const {
  TMarkerShape shape = TMarkerShape::square;
  if (b.Kind == TButtonKind::previous)
    shape = TMarkerShape::triangleLeft;
  else if (b.Kind == TButtonKind::next)
    shape = TMarkerShape::triangleRight;
  b.Marker = MakeMarker(shape, m_wide, size);
  const int w = b.Marker.Width, h = b.Marker.Height;
  const int centre = roundOf(AreaHeight() * b.Y);
  b.MarkerX = roundOf(kAreaWidth * b.X) - (w + kMarkerGap);
  b.MarkerY = centre - h / 2;
  // The rectangle holds the marker, and the two lines below it where the highlight bitmap
  // (which starts on picture line 2) shows the marker's last lines.
  b.XStart = b.MarkerX;
  b.XEnd = b.MarkerX + w + 1;
  b.YStart = b.MarkerY;
  b.YEnd = centre + h - h / 2 + 1;
}

void TDVD_Menu_collection::placeFrame(TMenuButton &b) const {
  // A frame around the thumbnail, a line apart from it; thinner columns on the anamorphic
  // 16:9 picture, so that it looks as thick as its rows.
  const int columns = m_wide ? 2 : kFrameLines;
  const int x0 = roundOf(kAreaWidth * b.BoxLeft) - kFrameGap - columns;
  const int x1 = roundOf(kAreaWidth * b.BoxRight) + kFrameGap + columns - 1;
  // Bitmap rows: the picture's line less the bitmap's top.
  const int y0 = roundOf(PictureHeight() * b.BoxTop) - kHighlightTop - kFrameGap - kFrameLines;
  const int y1 = roundOf(PictureHeight() * b.BoxBottom) - kHighlightTop + kFrameGap + kFrameLines - 1;
  TMarkerBitmap &f = b.Marker;
  f.Width = x1 - x0 + 1;
  f.Height = y1 - y0 + 1;
  f.Codes.assign(size_t(f.Width) * size_t(f.Height), 0);
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x)
      if (x < columns || x >= f.Width - columns || y < kFrameLines || y >= f.Height - kFrameLines)
        f.Codes[size_t(y) * size_t(f.Width) + size_t(x)] = 1;
  b.MarkerX = x0;
  b.MarkerY = y0;
  b.XStart = x0;
  b.XEnd = x1;
  b.YStart = y0 + kHighlightTop;
  b.YEnd = y1 + kHighlightTop;
}

// ---------------------------------------------------------------- highlight

std::array<uint32_t, 16> TDVD_Menu_collection::DiscPalette() const {
  std::array<uint32_t, 16> p{};
  for (size_t i = 0; i < p.size(); ++i) {
    const uint32_t c = kPageColours[i];
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    p[i] = r | g << 8 | b << 16;
  }
  p[kNormalSlot] = m_normal;
  p[kSelectedSlot] = m_selected;
  p[kActionSlot] = m_action;
  return p;
}

std::array<uint8_t, 24> TDVD_Menu_collection::ColourGroups() const {
  // Each group: selection colours, selection contrasts, action colours, action contrasts,
  // two bytes each with the nibbles of codes 3, 2, 1, 0 from the high one.
  const auto nibbles = [](int c0, int c1, int c2, int c3) {
    return std::array<uint8_t, 2>{uint8_t(c3 << 4 | c2), uint8_t(c1 << 4 | c0)};
  };
  struct Group {
    std::array<int, 4> selection, selectionContrast, action, actionContrast;
  };
  // Group 1 (every button's): code 1, the marker, in the selected or the activated colour.
  const Group groups[2] = {
      {{0, kSelectedSlot, 8, 8}, {0, 15, 15, 15}, {0, kActionSlot, 8, 8}, {0, 15, 15, 15}},
      {{0, 10, 11, 12}, {0, 8, 8, 8}, {0, 13, 14, 15}, {0, 8, 8, 8}},
  };
  std::array<uint8_t, 24> table{};
  size_t at = 0;
  for (const Group &g : groups)
    for (const auto *part : {&g.selection, &g.selectionContrast, &g.action, &g.actionContrast}) {
      const auto n = nibbles((*part)[0], (*part)[1], (*part)[2], (*part)[3]);
      table[at++] = n[0];
      table[at++] = n[1];
    }
  return table;
}

std::vector<uint8_t> TDVD_Menu_collection::HighlightCodes(int page) const {
  const int w = kAreaWidth, h = AreaHeight();
  std::vector<uint8_t> codes(size_t(w) * size_t(h), 0);
  for (const TMenuButton &b : Page(page).Buttons)
    for (int y = 0; y < b.Marker.Height; ++y)
      for (int x = 0; x < b.Marker.Width; ++x) {
        const int px = b.MarkerX + x, py = b.MarkerY + y;
        if (px >= 0 && px < w && py >= 0 && py < h && b.Marker.Code(x, y))
          codes[size_t(py) * size_t(w) + size_t(px)] = 1;
      }
  return codes;
}

THighlightInfo TDVD_Menu_collection::Highlight(int page) const {
  THighlightInfo info;
  info.ColourTable = ColourGroups();
  const int maxX = kAreaWidth - 1, maxY = PictureHeight() - 1;
  for (const TMenuButton &b : Page(page).Buttons) {
    TButtonHighlight h;
    h.ColourNumber = uint8_t(b.ColourGroup);
    h.AutoAction = b.AutoAction;
    h.XStart = uint16_t(std::clamp(b.XStart, 0, maxX));
    h.XEnd = uint16_t(std::clamp(b.XEnd, 0, maxX));
    h.YStart = uint16_t(std::clamp(b.YStart, 0, maxY));
    h.YEnd = uint16_t(std::clamp(b.YEnd, 0, maxY));
    h.Up = uint8_t(b.Up);
    h.Down = uint8_t(b.Down);
    h.Left = uint8_t(b.Left);
    h.Right = uint8_t(b.Right);
    h.Command = b.Command;
    info.Buttons.push_back(h);
  }
  if (m_wide) {
    info.DisplayType = bd_wide;
    info.OtherGroups = {TLetterbox(PictureHeight()).group(info.Buttons)};
  }
  return info;
}
