/*
 * Table-driven checks of the menu decisions made before any encoding: the menu aspect from the
 * user's choice or from the titles' shapes, the number of titles a page may list, and the number
 * of scene-selection pages a chapter count needs. Each case pairs its inputs with the expected
 * result and the exact log line, which is read back through a helper that formats the decision's
 * message.
 */
#include "engine/MenuDecisions.h"

#include <gtest/gtest.h>

using namespace avconv;

namespace {
// An empty format string stands for a decision that logs nothing, so the tables can write "" for
// those cases.
std::string text(const TDecisionMessage &m) {
  return m.fmt.empty() ? std::string() : FormatLogText(m.fmt, m.args);
}
} // namespace

// The automatic cases show where the threshold lies: 2 of 3 wide titles give 16:9, but 1 of 2
// gives 4:3, so a tie stays 4:3. An explicit user choice wins whatever the titles are.
TEST(MenuDecisions, AspectFollowsTheChoiceOrMostTitles) {
  struct Case {
    TMenuAspect choice;
    std::vector<bool> titles;
    bool wide;
    const char *message;
  } cases[] = {
      {TMenuAspect::automatic,
       {true, true, false},
       true,
       "Menu pictures 16:9 set automatically: 2 of 3 titles are 16:9"},
      {TMenuAspect::automatic,
       {true, false},
       false,
       "Menu pictures 4:3 set automatically: 1 of 2 titles are 16:9"},
      {TMenuAspect::automatic, {false}, false, "Menu pictures 4:3 set automatically: 0 of 1 titles are 16:9"},
      {TMenuAspect::automatic, {true}, true, "Menu pictures 16:9 set automatically: 1 of 1 titles are 16:9"},
      {TMenuAspect::fourThree, {true, true}, false, "Menu pictures 4:3 set by user"},
      {TMenuAspect::sixteenNine, {false}, true, "Menu pictures 16:9 set by user"},
  };
  for (const Case &c : cases) {
    const TMenuAspectDecision d = DecideMenuAspect(c.choice, c.titles);
    EXPECT_EQ(d.wide, c.wide) << c.message;
    EXPECT_EQ(text(d.message), c.message);
  }
}

// Besides the exact counts, every case must fit the page's button group: one button per title, a
// second per title when scene selection is on, and the two arrows. For example, 8 titles with
// scenes need 8 * 2 + 2 = 18 buttons.
TEST(MenuDecisions, EntriesPerPageFitTheButtonGroup) {
  struct Case {
    int requested;
    bool wide, chapters;
    int entries;
    const char *message;
  } cases[] = {
      {24, false, false, 24, ""},
      {30, false, false, 24, ""}, // the choice itself is kept within 1..24
      {0, true, true, 1, ""},
      {24, false, true, 17, "A 4:3 menu page with scene selection lists at most 17 titles, not 24"},
      {24, true, false, 16, "A 16:9 menu page lists at most 16 titles, not 24"},
      {16, true, false, 16, ""},
      {9, true, true, 8, "A 16:9 menu page with scene selection lists at most 8 titles, not 9"},
  };
  for (const Case &c : cases) {
    const TEntriesDecision d = DecideEntriesPerPage(c.requested, c.wide, c.chapters);
    EXPECT_EQ(d.entries, c.entries) << c.requested << " " << c.wide << " " << c.chapters;
    EXPECT_EQ(text(d.message), c.message);
    // Titles, arrows and scene buttons fit one group.
    EXPECT_LE(d.entries * (c.chapters ? 2 : 1) + 2, MenuButtonsPerPage(c.wide));
  }
}

// Pairs of chapter count and pages: none for 0 or 1 chapter, one page for 2 to 6, two from 7, and
// 17 for both 99 and 255.
TEST(MenuDecisions, ScenePages) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {6, 1}, {7, 2}, {99, 17}, {255, 17}};
  for (auto [chapters, pages] : cases)
    EXPECT_EQ(ScenePageCount(chapters), pages) << chapters;
}
