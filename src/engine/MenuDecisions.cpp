/*
 * Computes the menu picture shape, the titles per page and the scene-page counts from user choices
 * and facts about the titles, attaching to each decision the message a caller logs.
 */
#include "engine/MenuDecisions.h"

#include "authoring/IfoCommands.h"

#include <algorithm>

namespace avconv {

namespace {
constexpr int kMinEntries = 1, kMaxEntries = 24, kPageArrows = 2;
} // namespace

TMenuAspectDecision DecideMenuAspect(TMenuAspect aspect, const std::vector<bool> &titlesWide) {
  TMenuAspectDecision d;
  switch (aspect) {
  case TMenuAspect::fourThree:
    d.message = {EVT_INFO, "Menu pictures 4:3 set by user", {}};
    break;
  case TMenuAspect::sixteenNine:
    d.wide = true;
    d.message = {EVT_INFO, "Menu pictures 16:9 set by user", {}};
    break;
  case TMenuAspect::automatic: {
    const int wide = int(std::count(titlesWide.begin(), titlesWide.end(), true));
    const int titles = int(titlesWide.size());
    // Needs a strict majority: 3 of 6 wide titles stays 4:3, 4 of 6 gives 16:9, and an empty list
    // gives 4:3.
    d.wide = 2 * wide > titles;
    d.message = {EVT_INFO,
                 d.wide ? "Menu pictures 16:9 set automatically: %d of %d titles are 16:9"
                        : "Menu pictures 4:3 set automatically: %d of %d titles are 16:9",
                 MakeLogArgs(wide, titles)};
    break;
  }
  }
  return d;
}

int MenuButtonsPerPage(bool wideMenu) {
  return wideMenu ? 18 : 36;
}

TEntriesDecision DecideEntriesPerPage(int requested, bool wideMenu, bool chapterMenus) {
  TEntriesDecision d;
  const int chosen = std::clamp(requested, kMinEntries, kMaxEntries);
  // Example: a 16:9 menu with scene pages fits (18 − 2) / 2 = 8 titles, so a request of 12 becomes
  // 8 with a warning; a 4:3 menu without scene pages fits 34, which is above the clamp of 24.
  const int fitting = (MenuButtonsPerPage(wideMenu) - kPageArrows) / (chapterMenus ? 2 : 1);
  d.entries = std::min(chosen, fitting);
  // Clamping a request into 1..24 gives no message on its own; only the fit to the buttons warns.
  if (d.entries < chosen)
    d.message = {EVT_WARNING,
                 chapterMenus ? "A %s menu page with scene selection lists at most %d titles, not %d"
                              : "A %s menu page lists at most %d titles, not %d",
                 MakeLogArgs(wideMenu ? "16:9" : "4:3", d.entries, chosen)};
  return d;
}

int ScenePageCount(int chapters) {
  if (chapters < 2)
    return 0;
  const int shown = std::min(chapters, kMaxChapterButtons);
  // Rounded up, so 13 chapters, when within kMaxChapterButtons, need (13 + 5) / 6 = 3 pages.
  return (shown + kChaptersPerScenePage - 1) / kChaptersPerScenePage;
}

} // namespace avconv
