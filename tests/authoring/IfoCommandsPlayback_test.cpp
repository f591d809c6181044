// The command programs run by an independent DVD virtual machine (libdvdnav) on discs built
// from synthetic title records with NAV-pack-only VOB files.

#include "IfoTestDisc.h"
#include "authoring/IfoAssembly.h"
#include "authoring/IfoCommands.h"

#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace ifotest;

namespace {
// One observation of the player: a title that started, or a still menu page with the
// highlighted button.
struct Step {
  int title = 0;  // title started, 0 for a menu page
  int pgc = 0;    // video manager menu PGC of a menu page (page j is PGC j + 1)
  int button = 0; // highlighted button on a menu page
  bool operator==(const Step &o) const { return title == o.title && pgc == o.pgc && button == o.button; }
};

std::ostream &operator<<(std::ostream &os, const Step &s) {
  return s.title ? os << "title " << s.title : os << "menu PGC " << s.pgc << " button " << s.button;
}
constexpr int kUnknownPgc = -1;
constexpr Step title(int t) {
  return {t, 0, 0};
}
constexpr Step menu(int pgc, int button) {
  return {0, pgc, button};
}

class Player {
public:
  explicit Player(const fs::path &root) {
    if (dvdnav_open(&m_nav, root.c_str()) != DVDNAV_STATUS_OK)
      m_nav = nullptr;
    else
      dvdnav_set_readahead_flag(m_nav, 0);
  }
  ~Player() {
    if (m_nav)
      dvdnav_close(m_nav);
  }
  bool ok() const { return m_nav != nullptr; }

  // Plays until `count` steps were seen, the player stops or errs; at a menu page
  // `onMenu` may execute a button command (else the walk ends there).
  std::vector<Step> run(size_t count, const std::function<bool(dvdnav_t *, int button)> &onMenu = {}) {
    std::vector<Step> steps;
    uint8_t buf[2048];
    for (int guard = 0; guard < 200000 && steps.size() < count; ++guard) {
      int32_t event = 0, len = 0;
      if (dvdnav_get_next_block(m_nav, buf, &event, &len) != DVDNAV_STATUS_OK) {
        m_error = dvdnav_err_to_string(m_nav);
        break;
      }
      if (event == DVDNAV_STOP) {
        m_stopped = true;
        break;
      }
      if (event == DVDNAV_WAIT) {
        dvdnav_wait_skip(m_nav);
      } else if (event == DVDNAV_CELL_CHANGE) {
        int32_t title = 0, part = 0;
        if (dvdnav_is_domain_vts(m_nav) &&
            dvdnav_current_title_info(m_nav, &title, &part) == DVDNAV_STATUS_OK && part == 1) {
          steps.push_back({title, 0, 0});
        }
      } else if (event == DVDNAV_STILL_FRAME) {
        if (!dvdnav_is_domain_vmgm(m_nav)) {
          dvdnav_still_skip(m_nav);
          continue;
        }
        int32_t button = 0, title = -1, pgcn = 0, pgn = 0;
        dvdnav_get_current_highlight(m_nav, &button);
        // The player reports no PGC before it has opened any title set ("Bad VM state").
        if (dvdnav_current_title_program(m_nav, &title, &pgcn, &pgn) != DVDNAV_STATUS_OK)
          pgcn = kUnknownPgc;
        steps.push_back({0, pgcn, button});
        if (steps.size() >= count || !onMenu || !onMenu(m_nav, button))
          break;
      }
    }
    return steps;
  }

  bool stopped() const { return m_stopped; }
  const std::string &error() const { return m_error; }

private:
  dvdnav_t *m_nav = nullptr;
  bool m_stopped = false;
  std::string m_error;
};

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
