// The title menu's layout: pages, buttons, neighbours, commands, the highlight's colours,
// markers and rectangles.

#include "authoring/MenuLayout.h"

#include "authoring/MenuLetterbox.h"

#include <gtest/gtest.h>

namespace {

std::vector<TMenuItem> titles(int n, int chapters = 1) {
  std::vector<TMenuItem> items;
  for (int i = 0; i < n; ++i) {
    TMenuItem item{"Title " + std::to_string(i + 1), {}};
    for (int c = 0; c < chapters; ++c)
      item.ChapterStarts.push_back(int64_t(c) * 90000 * 75);
    items.push_back(item);
  }
  return items;
}

TCommand jump(int pgc) {
  TCommand c{};
  JumpSsVmgmPgc(c.data(), uint16_t(pgc));
  return c;
}

struct Neighbours {
  int up, down, left, right;
};

void expectNeighbours(const TMenuButton &b, Neighbours n, const std::string &what) {
  EXPECT_EQ(b.Up, n.up) << what;
  EXPECT_EQ(b.Down, n.down) << what;
  EXPECT_EQ(b.Left, n.left) << what;
  EXPECT_EQ(b.Right, n.right) << what;
}

} // namespace

TEST(MenuLayout, NineTitlesFourAPageMakeThreePagesWithArrowsThatWrap) {
  TDVD_Menu_collection menu(true);
  menu.SetEntriesPerPage(4);
  ASSERT_EQ(menu.BuildPages(titles(9)), 3);
  EXPECT_EQ(menu.TitlePageCount(), 3);
  const int p = 3;
  const int expectedTitles[] = {4, 4, 1};
  // Arrow targets: previous k + 1 (the last page's p + 1 from the first), next k + 3 (page 1's
  // PGC 2 from the last).
  const int previousPgc[] = {p + 1, 2, 3}, nextPgc[] = {3, 4, 2};
  for (int k = 0; k < p; ++k) {
    SCOPED_TRACE(k);
    const TMenuPage &page = menu.Page(k);
    EXPECT_EQ(page.TitleButtons, expectedTitles[k]);
    EXPECT_EQ(page.ListedButtons(), expectedTitles[k]);
    EXPECT_EQ(page.First, k == 0);
    EXPECT_EQ(page.Last, k == p - 1);
    const int m = page.TitleButtons;
    ASSERT_EQ(page.Buttons.size(), size_t(m + 2));
    for (int i = 0; i < m; ++i) {
      const TMenuButton &b = page.Buttons[size_t(i)];
      EXPECT_EQ(b.Kind, TButtonKind::title);
      EXPECT_EQ(b.Caption, "Title " + std::to_string(4 * k + i + 1));
      EXPECT_EQ(b.Command, jump(4 * k + i + p + 2)) << "launcher of title " << 4 * k + i + 1;
      expectNeighbours(b, {(i + m - 1) % m + 1, (i + 1) % m + 1, m + 1, m + 2}, "title");
    }
    const TMenuButton &previous = page.Buttons[size_t(m)], &next = page.Buttons[size_t(m + 1)];
    EXPECT_EQ(previous.Kind, TButtonKind::previous);
    EXPECT_EQ(next.Kind, TButtonKind::next);
    EXPECT_EQ(previous.Command, jump(previousPgc[k]));
    EXPECT_EQ(next.Command, jump(nextPgc[k]));
    expectNeighbours(previous, {m, 1, m + 2, m + 2}, "previous");
    expectNeighbours(next, {m, 1, m + 1, m + 1}, "next");
    EXPECT_DOUBLE_EQ(previous.X, 0.12);
    EXPECT_DOUBLE_EQ(next.X, 0.88);
    EXPECT_DOUBLE_EQ(next.Y, 0.9);
  }
}

TEST(MenuLayout, OnePageHasNoArrowsAndWrapsUpAndDown) {
  TDVD_Menu_collection menu(false);
  menu.SetEntriesPerPage(4);
  ASSERT_EQ(menu.BuildPages(titles(4)), 1);
  const TMenuPage &page = menu.Page(0);
  ASSERT_EQ(page.Buttons.size(), 4u);
  expectNeighbours(page.Buttons[0], {4, 2, 1, 1}, "first");
  expectNeighbours(page.Buttons[3], {3, 1, 4, 4}, "fourth");
  // Vertical centres 0.1 + (i + 1) x 0.8 / (E + 1).
  const double y[] = {0.26, 0.42, 0.58, 0.74};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(page.Buttons[size_t(i)].Y, y[i], 1e-6) << i;
    EXPECT_DOUBLE_EQ(page.Buttons[size_t(i)].X, 0.15);
  }
}

TEST(MenuLayout, EntriesPerPageAreKeptWithinOneToTwentyFour) {
  struct Case {
    int asked, kept;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {24, 24}, {25, 24}, {30, 24}};
  for (const Case &c : cases) {
    TDVD_Menu_collection menu;
    menu.SetEntriesPerPage(c.asked);
    EXPECT_EQ(menu.EntriesPerPage(), c.kept) << c.asked;
  }
  // A new value clears the pages.
  TDVD_Menu_collection menu;
  menu.BuildPages(titles(3));
  menu.SetEntriesPerPage(2);
  EXPECT_EQ(menu.PageCount(), 0);
}

// A page's buttons share one button group with the arrows (and the scene buttons): 36 on a
// 4:3 menu, 18 on a 16:9 one.
TEST(MenuLayout, TitlesAPageFitTheButtonGroup) {
  struct Case {
    bool wide;
    int chapters;
    int laidOut;
  } cases[] = {{false, 1, 24}, {true, 1, 16}, {false, 3, 17}, {true, 3, 8}};
  for (const Case &c : cases) {
    TDVD_Menu_collection menu;
    menu.SetWide(c.wide);
    menu.SetChapterMenus(true);
    menu.SetEntriesPerPage(24);
    menu.BuildPages(titles(30, c.chapters));
    EXPECT_EQ(menu.EntriesLaidOut(), c.laidOut) << c.wide << " " << c.chapters;
    for (int k = 0; k < menu.PageCount(); ++k) {
      const THighlightInfo info = menu.Highlight(k);
      EXPECT_LE(info.Buttons.size(), info.ButtonsPerGroup()) << k;
    }
  }
}

// Titles of 1, 8 and 3 chapters with scene selection: one title page (its titles, then a
// "Scenes" button for titles 2 and 3), then two scene pages of title 2 and one of title 3.
TEST(MenuLayout, ScenePagesFollowTheTitlePages) {
  TDVD_Menu_collection menu(true);
  menu.SetEntriesPerPage(4);
  menu.SetChapterMenus(true);
  std::vector<TMenuItem> items = titles(3);
  items[1] = titles(1, 8)[0];
  items[2] = titles(1, 3)[0];
  ASSERT_EQ(menu.BuildPages(items), 4);
  EXPECT_EQ(menu.TitlePageCount(), 1);
  EXPECT_EQ(menu.ChapterPages(), (std::vector<int>{0, 2, 1}));
  const TMenuPgcLayout &pgcs = menu.PgcLayout();

  const TMenuPage &titlePage = menu.Page(0);
  EXPECT_EQ(titlePage.ListedButtons(), 3);
  ASSERT_EQ(titlePage.Buttons.size(), 5u);
  EXPECT_EQ(titlePage.Buttons[3].Kind, TButtonKind::scenes);
  EXPECT_EQ(titlePage.Buttons[3].Caption, "Scenes");
  EXPECT_EQ(titlePage.Buttons[3].Command, ScenesButton(pgcs, 2));
  EXPECT_EQ(titlePage.Buttons[4].Command, ScenesButton(pgcs, 3));
  EXPECT_DOUBLE_EQ(titlePage.Buttons[3].Y, titlePage.Buttons[1].Y); // beside its title
  EXPECT_LT(titlePage.Buttons[1].CaptionLimit, titlePage.Buttons[3].X);
  expectNeighbours(titlePage.Buttons[0], {3, 2, 1, 1}, "title 1");
  expectNeighbours(titlePage.Buttons[1], {1, 3, 4, 4}, "title 2");
  expectNeighbours(titlePage.Buttons[3], {5, 5, 2, 2}, "scenes of title 2");

  // Title 2, scene page 1: chapters 1-6, previous, next, back.
  const TMenuPage &first = menu.Page(1);
  EXPECT_TRUE(first.IsScenePage());
  EXPECT_EQ(first.ScenePage, 1);
  EXPECT_EQ(first.ListedButtons(), 6);
  ASSERT_EQ(first.Buttons.size(), 9u);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(first.Buttons[size_t(j)].Command, ChapterButton(pgcs, 2, j + 1)) << j;
    EXPECT_EQ(first.Buttons[size_t(j)].Caption, ChapterTimeText(int64_t(j) * 90000 * 75)) << j;
  }
  EXPECT_EQ(first.Buttons[1].Caption, "1:15");
  // Arrows lead to the other page with its own arrow highlighted (page 2 holds 2 chapters).
  EXPECT_EQ(first.Buttons[6].Command, ChapterPageButton(pgcs, 2, 2, 3));
  EXPECT_EQ(first.Buttons[7].Command, ChapterPageButton(pgcs, 2, 2, 4));
  EXPECT_EQ(first.Buttons[8].Kind, TButtonKind::back);
  EXPECT_EQ(first.Buttons[8].Command, TitlePageButton(1, 4));
  expectNeighbours(first.Buttons[0], {9, 4, 6, 2}, "chapter 1");
  expectNeighbours(first.Buttons[4], {2, 9, 4, 6}, "chapter 5");
  expectNeighbours(first.Buttons[8], {6, 1, 7, 8}, "back");

  const TMenuPage &second = menu.Page(2);
  ASSERT_EQ(second.Buttons.size(), 5u);
  EXPECT_EQ(second.Buttons[0].Command, ChapterButton(pgcs, 2, 7));
  EXPECT_EQ(second.Buttons[2].Command, ChapterPageButton(pgcs, 2, 1, 7));
  EXPECT_EQ(second.Buttons[3].Command, ChapterPageButton(pgcs, 2, 1, 8));

  // Title 3: one scene page, no arrows, back to its "Scenes" button (5).
  const TMenuPage &third = menu.Page(3);
  ASSERT_EQ(third.Buttons.size(), 4u);
  EXPECT_EQ(third.Buttons[3].Command, TitlePageButton(1, 5));
  expectNeighbours(third.Buttons[3], {3, 1, 4, 4}, "back without arrows");
}

TEST(MenuLayout, ChapterTimes) {
  EXPECT_EQ(ChapterTimeText(0), "0:00");
  EXPECT_EQ(ChapterTimeText(int64_t(59) * 90000 + 89999), "0:59");
  EXPECT_EQ(ChapterTimeText(int64_t(3599) * 90000), "59:59");
  EXPECT_EQ(ChapterTimeText(int64_t(3600 + 62) * 90000), "1:01:02");
}

TEST(MenuLayout, PaletteHoldsTheDrawnColoursRedFirst) {
  TDVD_Menu_collection menu;
  menu.SetButtonColours(0x0033FF, 0x00FF00, 0xFF0000);
  const std::array<uint32_t, 16> p = menu.DiscPalette();
  // Page colour 1 (155, 102, 0) and 9 (0, 51, 152), red in the low byte.
  EXPECT_EQ(p[1], 0x00669Bu);
  EXPECT_EQ(p[9], 0x983300u);
  EXPECT_EQ(p[8], 0xFFFFFFu);
  EXPECT_EQ(p[0], 0u);
  // The buttons' colours: not selected (255, 51, 0), selected, activated.
  EXPECT_EQ(p[TDVD_Menu_collection::kNormalSlot], 0x0033FFu);
  EXPECT_EQ(p[TDVD_Menu_collection::kSelectedSlot], 0x00FF00u);
  EXPECT_EQ(p[TDVD_Menu_collection::kActionSlot], 0xFF0000u);
}

TEST(MenuLayout, ColourGroupsSelectAndActivateTheMarkerCode) {
  const std::array<uint8_t, 24> groups = TDVD_Menu_collection().ColourGroups();
  // Group 1: codes 3, 2, 1, 0 from the high nibble; code 1 (the marker) in the selected slot
  // (6) or the activated slot (10); code 0 transparent.
  const std::array<uint8_t, 8> first = {0x88, 0x60, 0xFF, 0xF0, 0x88, 0xA0, 0xFF, 0xF0};
  const std::array<uint8_t, 8> second = {0xCB, 0xA0, 0x88, 0x80, 0xFE, 0xD0, 0x88, 0x80};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), groups.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), groups.begin() + 8));
  EXPECT_TRUE(std::all_of(groups.begin() + 16, groups.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MenuLayout, Markers) {
  const auto count = [](const TMarkerBitmap &m) { return std::count(m.Codes.begin(), m.Codes.end(), 1); };
  const TMarkerBitmap square = MakeMarker(TMarkerShape::square, false);
  EXPECT_EQ(square.Width, 16);
  EXPECT_EQ(count(square), 15 * 15);
  EXPECT_EQ(square.Code(15, 0), 0);
  const TMarkerBitmap left = MakeMarker(TMarkerShape::triangleLeft, false);
  // Apex at the left in the middle rows, base along the right column.
  EXPECT_EQ(left.Code(0, 7), 1);
  EXPECT_EQ(left.Code(0, 0), 0);
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(left.Code(15, y), 1) << y;
  const TMarkerBitmap right = MakeMarker(TMarkerShape::triangleRight, false);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(right.Code(x, y), left.Code(15 - x, y));
  const TMarkerBitmap up = MakeMarker(TMarkerShape::triangleUp, false);
  EXPECT_EQ(up.Code(7, 0), 1);
  EXPECT_EQ(up.Code(0, 0), 0);
  // Squeezed for the anamorphic 16:9 picture: 12 columns, looks square on a wide TV.
  const TMarkerBitmap wide = MakeMarker(TMarkerShape::square, true);
  EXPECT_EQ(wide.Width, 12);
  EXPECT_EQ(count(wide), 11 * 15);
}

TEST(MenuLayout, HighlightRectanglesHoldTheirMarkers) {
  TDVD_Menu_collection menu(true);
  menu.SetEntriesPerPage(4);
  menu.BuildPages(titles(5));
  const TMenuButton &b = menu.Page(0).Buttons[0];
  // Left: round(720 x 0.15) - (16 + 10); centre round(572 x 0.26) = 149.
  EXPECT_EQ(b.XStart, 82);
  EXPECT_EQ(b.XEnd, 99);
  EXPECT_EQ(b.YStart, 141);
  EXPECT_EQ(b.YEnd, 158);
  const std::vector<uint8_t> codes = menu.HighlightCodes(0);
  ASSERT_EQ(codes.size(), size_t(720 * 572));
  const auto code = [&](int x, int y) { return codes[size_t(y) * 720 + size_t(x)]; };
  EXPECT_EQ(code(82, 141), 1);
  EXPECT_EQ(code(96, 155), 1);
  EXPECT_EQ(code(97, 155), 0);
  EXPECT_EQ(code(81, 141), 0);
  // Every code-1 pixel lies inside some button's rectangle as the picture shows it (the
  // bitmap starts on picture line 2), so each marker changes colour when selected.
  const THighlightInfo info = menu.Highlight(0);
  for (int y = 0; y < 572; ++y)
    for (int x = 0; x < 720; ++x) {
      if (!code(x, y))
        continue;
      const int line = y + TDVD_Menu_collection::kHighlightTop;
      const bool inside =
          std::any_of(info.Buttons.begin(), info.Buttons.end(), [&](const TButtonHighlight &h) {
            return x >= h.XStart && x <= h.XEnd && line >= h.YStart && line <= h.YEnd;
          });
      ASSERT_TRUE(inside) << x << "," << y;
    }
}

// However close the rows stand, no two buttons' rectangles share a line of a column: a
// selection never lights two markers, and each marker still sits inside its rectangle.
TEST(MenuLayout, RectanglesOfNeighbouringButtonsNeverOverlap) {
  struct Case {
    bool pal, wide, chapterMenus;
    int entries;
  } cases[] = {{false, false, false, 24}, {true, false, false, 24}, {false, true, false, 24},
               {false, false, true, 24},  {false, false, false, 4}, {true, true, true, 12}};
  for (const Case &c : cases) {
    TDVD_Menu_collection menu(c.pal);
    menu.SetWide(c.wide);
    menu.SetChapterMenus(c.chapterMenus);
    menu.SetEntriesPerPage(c.entries);
    menu.BuildPages(titles(30, c.chapterMenus ? 3 : 1));
    const std::string what = std::to_string(c.pal) + std::to_string(c.wide) + std::to_string(c.chapterMenus) +
                             " " + std::to_string(c.entries);
    for (int k = 0; k < menu.PageCount(); ++k) {
      const std::vector<TMenuButton> &buttons = menu.Page(k).Buttons;
      for (size_t i = 0; i < buttons.size(); ++i) {
        const TMenuButton &a = buttons[i];
        EXPECT_GE(a.Marker.Height, 8) << what;
        EXPECT_LE(a.YEnd - a.YStart, a.Marker.Height + 1) << what;
        for (size_t j = i + 1; j < buttons.size(); ++j) {
          const TMenuButton &b = buttons[j];
          const bool apart = a.XEnd < b.XStart || b.XEnd < a.XStart || a.YEnd < b.YStart || b.YEnd < a.YStart;
          EXPECT_TRUE(apart) << what << " page " << k << " buttons " << i + 1 << " and " << j + 1;
        }
      }
    }
  }
  // Four titles a page keep the full-size marker.
  TDVD_Menu_collection roomy(false);
  roomy.SetEntriesPerPage(4);
  roomy.BuildPages(titles(4));
  EXPECT_EQ(roomy.Page(0).Buttons[0].Marker.Height, 16);
}

TEST(MenuLayout, WideMenuCarriesALetterboxGroup) {
  TDVD_Menu_collection menu(false);
  menu.SetWide(true);
  menu.SetEntriesPerPage(3);
  menu.BuildPages(titles(4));
  const THighlightInfo info = menu.Highlight(1);
  EXPECT_EQ(info.DisplayType, bd_wide);
  ASSERT_EQ(info.OtherGroups.size(), 1u);
  const TButtonGroup expected = TLetterbox(480).group(info.Buttons);
  EXPECT_EQ(info.OtherGroups[0].DisplayType, bd_letterbox);
  ASSERT_EQ(info.OtherGroups[0].Buttons.size(), info.Buttons.size());
  for (size_t i = 0; i < info.Buttons.size(); ++i) {
    EXPECT_EQ(info.OtherGroups[0].Buttons[i].YStart, expected.Buttons[i].YStart);
    EXPECT_EQ(info.OtherGroups[0].Buttons[i].Command, info.Buttons[i].Command);
  }
  // Squeezed markers: 12 columns before the caption.
  const TMenuButton &b = menu.Page(0).Buttons[0];
  EXPECT_EQ(b.XStart, 108 - 22);
  EXPECT_EQ(b.XEnd - b.XStart, 13);
}
