#pragma once

// Decisions about the disc menu taken before its pages are laid out: the shape of the menu
// pictures, how many titles a page can list and how many scene-selection pages a title
// gets. Pure functions, each returning its decision with the log line that explains it.

#include "engine/MenuSource.h"
#include "engine/TitleDecisions.h"

#include <vector>

namespace avconv {

struct TMenuAspectDecision {
  bool wide = false;
  TDecisionMessage message;
};
// The shape of the menu pictures: as chosen, or automatically the shape of most titles
// (titlesWide: the shape decided for each title, true for 16:9); half and half stays 4:3.
TMenuAspectDecision DecideMenuAspect(TMenuAspect aspect, const std::vector<bool> &titlesWide);

// Buttons a menu page can hold: a 4:3 menu has one button group of 36; a 16:9 menu one group
// for wide TVs and one for letterbox, 18 buttons each.
int MenuButtonsPerPage(bool wideMenu);

struct TEntriesDecision {
  int entries = 4;
  TDecisionMessage message; // empty text when the choice stands
};
// Titles listed on a page: the choice (kept within 1..24), fewer when the page's buttons
// would not fit its button group: the titles, the two page arrows and, with scene-selection
// pages, a "Scenes" button beside each title.
TEntriesDecision DecideEntriesPerPage(int requested, bool wideMenu, bool chapterMenus);

// Chapter buttons on one scene-selection page (two rows of three thumbnails), beside the page
// arrows and the "back" button.
constexpr int kChaptersPerScenePage = 6;
// Scene-selection pages of a title: none for a title of one chapter, else enough for its
// chapters up to the most a title's scene pages lead to.
int ScenePageCount(int chapters);

} // namespace avconv
