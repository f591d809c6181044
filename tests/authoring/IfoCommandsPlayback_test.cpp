// The command programs run by an independent DVD virtual machine (libdvdnav) on discs built
// from synthetic title records with NAV-pack-only VOB files.

#include "IfoTestDisc.h"
#include "authoring/IfoAssembly.h"
#include "authoring/IfoCommands.h"
#include "support/NavWalk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace ifotest;

namespace {
using navwalk::kUnknownPgc;
using navwalk::menu;
using navwalk::Player;
using navwalk::Step;
using navwalk::title;

class IfoPlayback : public DiscFolderTest {
protected:
  // n titles of two cells each, with their VOB files.
  std::vector<const TVobuCollection *> makeTitles(int n) {
    m_titles.clear();
    m_titles.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      m_titles.push_back(makeTitle(25, {1, 2}, kHalfSecond, 3));
      writeNavVob(m_folder / titleVobName(i + 1), m_titles.back());
    }
    std::vector<const TVobuCollection *> records;
    for (const auto &t : m_titles)
      records.push_back(&t);
    return records;
  }

  // The menu video: one still cell per page.
  const TVobuCollection *makeMenu(int pages) {
    m_menu = makeTitle(25, std::vector<int>(size_t(pages), 1), 90000, 2);
    writeNavVob(m_folder / "VIDEO_TS.VOB", m_menu);
    return &m_menu;
  }

  std::vector<TVobuCollection> m_titles;
  TVobuCollection m_menu;
};

// What a menu button of page PGC carries: jump to the launcher of title t.
bool pressTitleButton(dvdnav_t *nav, int pages, int title) {
  vm_cmd_t command;
  JumpSsVmgmPgc(command.bytes, uint16_t(pages + 1 + title));
  return dvdnav_button_activate_cmd(nav, 1, &command) == DVDNAV_STATUS_OK;
}
} // namespace

TEST_F(IfoPlayback, WithoutMenuTitlesPlayInOrderThenStop) {
  TIfoParametersContext noLoop;
  noLoop.LoopPlayback = false;
  ASSERT_TRUE(BuildIfoFiles(m_folder, makeTitles(3), {}, &noLoop));
  Player player(m_root);
  ASSERT_TRUE(player.ok());
  EXPECT_EQ(player.run(10), (std::vector<Step>{title(1), title(2), title(3)})) << player.error();
  EXPECT_TRUE(player.stopped());
}

TEST_F(IfoPlayback, WithoutMenuLoopStartsOverWithTitleOne) {
  ASSERT_TRUE(BuildIfoFiles(m_folder, makeTitles(2)));
  Player player(m_root);
  ASSERT_TRUE(player.ok());
  EXPECT_EQ(player.run(5), (std::vector<Step>{title(1), title(2), title(1), title(2), title(1)}))
      << player.error();
}

TEST_F(IfoPlayback, MenuReturnsWithTheNextTitleHighlighted) {
  // Two pages of two buttons, three titles; no auto-play, no sequential play.
  TIfoParametersContext context;
  context.AutoPlay = false;
  context.SequentialPlayback = false;
  context.MenuPageButtons = {2, 2};
  const auto titles = makeTitles(3);
  ASSERT_TRUE(BuildIfoFiles(m_folder, titles, {makeMenu(2)}, &context));
  Player player(m_root);
  ASSERT_TRUE(player.ok());
  int presses = 0;
  const int choices[] = {1, 2, 3};
  const auto steps = player.run(
      7, [&](dvdnav_t *nav, int) { return presses < 3 && pressTitleButton(nav, 2, choices[presses++]); });
  // Disc start: page 1 (PGC 2, not reported yet), button 1; after title 1: button 2; after
  // title 2, title 3 is button 1 of page 2 (PGC 3); after the last title: page 1, button 1.
  EXPECT_EQ(steps, (std::vector<Step>{menu(kUnknownPgc, 1), title(1), menu(2, 2), title(2), menu(3, 1),
                                      title(3), menu(2, 1)}))
      << player.error();
}

TEST_F(IfoPlayback, SequentialPlayWithLoopFromAutoPlay) {
  TIfoParametersContext context;
  context.MenuPageButtons = {4};
  ASSERT_TRUE(BuildIfoFiles(m_folder, makeTitles(2), {makeMenu(1)}, &context));
  Player player(m_root);
  ASSERT_TRUE(player.ok());
  EXPECT_EQ(player.run(5), (std::vector<Step>{title(1), title(2), title(1), title(2), title(1)}))
      << player.error();
}

TEST_F(IfoPlayback, SequentialPlayWithoutLoopEndsOnTheMenu) {
  TIfoParametersContext context;
  context.LoopPlayback = false;
  context.MenuPageButtons = {4};
  ASSERT_TRUE(BuildIfoFiles(m_folder, makeTitles(2), {makeMenu(1)}, &context));
  Player player(m_root);
  ASSERT_TRUE(player.ok());
  EXPECT_EQ(player.run(5), (std::vector<Step>{title(1), title(2), menu(2, 1)})) << player.error();
  EXPECT_FALSE(player.stopped());
}
