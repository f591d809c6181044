// 16:9 menus and scene-selection pages on synthetic discs, read by libdvdread and walked by
// libdvdnav (in a child process) with the button commands of their NAV packs.

#include "MenuDisc.h"
#include "authoring/IfoAssembly.h"
#include "authoring/IfoCommands.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

using namespace ifotest;

namespace {

std::array<uint8_t, 8> jumpToPgc(int pgc) {
  std::array<uint8_t, 8> c{};
  JumpSsVmgmPgc(c.data(), uint16_t(pgc));
  return c;
}

class MenuExtras : public DiscFolderTest {
protected:
  // Titles with the given chapter counts (one VOBU per chapter), their VOB files written.
  std::vector<const TVobuCollection *> makeTitles(const std::vector<int> &chapters, bool wide = false) {
    m_titles.clear();
    m_titles.reserve(chapters.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
      m_titles.push_back(makeTitle(25, std::vector<int>(size_t(chapters[i]), 1), kHalfSecond, 3));
      m_titles.back().WideScreen = wide ? 1 : 0;
      writeNavVob(m_folder / titleVobName(int(i) + 1), m_titles.back());
    }
    std::vector<const TVobuCollection *> records;
    for (const auto &t : m_titles)
      records.push_back(&t);
    return records;
  }

  // The menu video: one still cell per page, its NAV packs carrying the page's buttons.
  const TVobuCollection *makeMenu(const std::vector<THighlightPtr> &pages, bool wide = false) {
    m_menu = makeTitle(25, std::vector<int>(pages.size(), 1), 90000, 2);
    m_menu.WideScreen = wide ? 1 : 0;
    TSubpictureStreamAttr stream;
    m_menu.SetSubpictureAt(0, stream);
    if (wide)
      m_menu.SetSubpictureAt(1, stream);
    writeMenuVob(m_folder / "VIDEO_TS.VOB", m_menu, pages);
    return &m_menu;
  }

  std::string walk(const std::vector<int> &presses, size_t steps, bool menuKey = false,
                   const std::function<void(dvdnav_t *, std::ostream &)> &atMenu = {}) {
    const ChildRun run = runInChild([&] { return walkDisc(m_root, presses, steps, menuKey, atMenu); });
    EXPECT_TRUE(run.exited) << "libdvdnav ended the walk: " << run.err;
    EXPECT_EQ(run.err.find("CHECK_VALUE"), std::string::npos) << run.err;
    return run.out;
  }

  std::vector<TVobuCollection> m_titles;
  TVobuCollection m_menu;
};

// Letterbox on a 4:3 PAL TV: the 16:9 picture squeezed to 432 lines between bands of 72.
uint16_t letterboxLine(uint16_t y) {
  return uint16_t(72 + y * 3 / 4);
}

TEST_F(MenuExtras, WideMenuNamesItsDisplaysAndButtonGroups) {
  const auto titles = makeTitles({1, 1}, true);
  auto page = std::make_shared<THighlightInfo>(*pageHighlight({jumpToPgc(3), jumpToPgc(4)}));
  page->DisplayType = bd_wide;
  TButtonGroup letterbox{bd_letterbox, page->Buttons};
  for (TButtonHighlight &b : letterbox.Buttons) {
    b.YStart = letterboxLine(b.YStart);
    b.YEnd = letterboxLine(b.YEnd);
  }
  page->OtherGroups = {letterbox};
  TIfoParametersContext context;
  context.AutoPlay = false;
  context.SequentialPlayback = false;
  context.MenuPageButtons = {2};
  ASSERT_TRUE(BuildIfoFiles(m_folder, titles, {makeMenu({page}, true)}, &context));

  dvd_reader_t *dvd = DVDOpen(m_root.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t *vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, 3);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.permitted_df, 2); // letterbox only
  EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_subp_streams, 1);
  const pgc_t *menuPage = vmg->pgci_ut->lu[0].pgcit->pgci_srp[1].pgc;
  // Stream 0 on a wide TV, stream 1 in letterbox (and where pan-scan would be used).
  EXPECT_EQ(menuPage->subp_control[0], 0x80000101u);
  EXPECT_EQ(menuPage->subp_control[1], 0u);
  ifoClose(vmg);
  DVDClose(dvd);

  // The player's view: a 16:9 menu that permits letterbox, the wide stream shown, and the
  // button group each display picks by its display type (libdvdnav itself knows only the
  // first group, which is therefore the wide one).
  const std::string steps = walk({2}, 2, false, [](dvdnav_t *nav, std::ostream &out) {
    pci_t *pci = dvdnav_get_current_nav_pci(nav);
    const hl_gi_t &gi = pci->hli.hl_gi;
    out << "aspect " << int(dvdnav_get_video_aspect(nav)) << " permitted "
        << int(dvdnav_get_video_scale_permission(nav)) << " stream " << int(dvdnav_get_active_spu_stream(nav))
        << "\n";
    const unsigned types[3] = {gi.btngr1_dsp_ty, gi.btngr2_dsp_ty, gi.btngr3_dsp_ty};
    for (unsigned display : {1u, 2u})
      for (unsigned g = 0; g < gi.btngr_ns; ++g)
        if (types[g] & display) {
          const btni_t &b = pci->hli.btnit[g * (36 / gi.btngr_ns) + 1];
          out << "display " << display << " button 2 lines " << b.y_start << "-" << b.y_end << "\n";
          break;
        }
    dvdnav_highlight_area_t area;
    if (dvdnav_get_highlight_area(pci, 2, 0, &area) == DVDNAV_STATUS_OK)
      out << "highlight button 2 lines " << area.sy << "-" << area.ey << "\n";
  });
  EXPECT_EQ(steps, "menu 1 1\n"
                   "aspect 3 permitted 2 stream 0\n"
                   "display 1 button 2 lines 100-130\n"
                   "display 2 button 2 lines " +
                       std::to_string(letterboxLine(100)) + "-" + std::to_string(letterboxLine(130)) +
                       "\n"
                       "highlight button 2 lines 100-130\n"
                       "title 2 1\n");
}

// One title page for titles of 3, 1 and 4 chapters: buttons title 1..3, then the scene
// buttons of titles 1 and 3 (4 and 5). Title 1 has one scene page (chapters 1-3, back);
// title 3 two (chapters 1-2 and 3-4, each with previous, next and back).
class ChapterMenus : public MenuExtras {
protected:
  void SetUp() override {
    MenuExtras::SetUp();
    m_layout.pages = 1;
    m_layout.titles = 3;
    m_layout.chapterPages = {1, 0, 2};
    const auto titles = makeTitles({3, 1, 4});
    const auto back = [](int sceneButton) { return TitlePageButton(1, sceneButton); };
    const auto chapter = [&](int t, int k) { return ChapterButton(m_layout, t, k); };
    const auto toPage = [&](int q, int button) { return ChapterPageButton(m_layout, 3, q, button); };
    std::vector<THighlightPtr> pages{
        pageHighlight({jumpToPgc(m_layout.launcher(1)), jumpToPgc(m_layout.launcher(2)),
                       jumpToPgc(m_layout.launcher(3)), ScenesButton(m_layout, 1),
                       ScenesButton(m_layout, 3)}),
        pageHighlight({chapter(1, 1), chapter(1, 2), chapter(1, 3), back(4)}),
        pageHighlight({chapter(3, 1), chapter(3, 2), toPage(2, 3), toPage(2, 4), back(5)}),
        pageHighlight({chapter(3, 3), chapter(3, 4), toPage(1, 3), toPage(1, 4), back(5)})};
    TIfoParametersContext context;
    context.AutoPlay = false;
    context.SequentialPlayback = false;
    context.MenuPageButtons = {3};
    context.ChapterPages = m_layout.chapterPages;
    ASSERT_TRUE(BuildIfoFiles(m_folder, titles, {makeMenu(pages)}, &context));
  }
  TMenuPgcLayout m_layout;
};

TEST_F(ChapterMenus, PgcLayout) {
  // Title menus keep their numbers; each title with scene pages adds a launcher and its pages.
  EXPECT_EQ(m_layout.sequencer(), 7);
  EXPECT_EQ(m_layout.chapterLauncher(1), 8);
  EXPECT_EQ(m_layout.chapterPage(1, 1), 9);
  EXPECT_EQ(m_layout.chapterLauncher(2), 0);
  EXPECT_EQ(m_layout.chapterLauncher(3), 10);
  EXPECT_EQ(m_layout.chapterPage(3, 2), 12);
  EXPECT_EQ(m_layout.chapterPageCell(3, 1), 3);
  EXPECT_EQ(m_layout.pgcCount(), 12);
}

TEST_F(ChapterMenus, ChoosingAChapterPlaysTheTitleFromIt) {
  struct Case {
    std::vector<int> presses;
    const char *steps;
  } cases[] = {
      // Scenes of title 1, chapter k: title 1 from chapter k, then the menu with title 2 next.
      {{4, 1}, "menu 1 1\nmenu 2 1\ntitle 1 1\nmenu 1 2\n"},
      {{4, 3}, "menu 1 1\nmenu 2 1\ntitle 1 3\nmenu 1 2\n"},
      // Title 3's second scene page through "next", its last chapter; after the last title
      // the menu starts over at button 1.
      {{5, 4, 2}, "menu 1 1\nmenu 3 1\nmenu 4 4\ntitle 3 4\nmenu 1 1\n"},
      // "previous" from the first scene page wraps to the second; its chapter 3.
      {{5, 3, 1}, "menu 1 1\nmenu 3 1\nmenu 4 3\ntitle 3 3\nmenu 1 1\n"},
      // A title button still plays its title from the start.
      {{3}, "menu 1 1\ntitle 3 1\nmenu 1 1\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(walk(c.presses, 8), c.steps) << "presses " << ::testing::PrintToString(c.presses);
}

TEST_F(ChapterMenus, BackReturnsToTheTitlePageOnTheScenesButton) {
  EXPECT_EQ(walk({5, 5}, 3), "menu 1 1\nmenu 3 1\nmenu 1 5\n");
  EXPECT_EQ(walk({4, 4, 2}, 4), "menu 1 1\nmenu 2 1\nmenu 1 4\ntitle 2 1\n");
}

TEST_F(ChapterMenus, MenuKeyAfterAChapterShowsTheMenu) {
  // The chosen chapter is forgotten once it has been jumped to: the title set's root menu
  // then leads to the menu, not to the chapter again.
  EXPECT_EQ(walk({4, 2}, 4, true), "menu 1 1\nmenu 2 1\ntitle 1 2\nmenu 1 2\n");
}

} // namespace
