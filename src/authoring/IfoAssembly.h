#pragma once

#include <filesystem>
#include <vector>

class TVobuCollection;

// Playback options of the disc and the menu set the menu video was made from.
struct TIfoParametersContext {
  bool LoopPlayback = true;
  bool SequentialPlayback = true;
  // Start with the first title instead of the menu.
  bool AutoPlay = true;
  bool MenuPresent = true;
  // The menu set: number of buttons of each menu page, in page order; empty when there is
  // no menu set. The menu builder fills it from the pages that produced VIDEO_TS.VOB.
  std::vector<int> MenuPageButtons;
  // Scene-selection pages of each title, in title order (0 or missing: none). Their cells
  // follow the title pages' in VIDEO_TS.VOB, title by title; their buttons lead to the
  // title's first kMaxChapterButtons chapters (TMenuPgcLayout numbers their PGCs).
  std::vector<int> ChapterPages;
};

// The context used when none is passed: every flag on, no menu set.
const TIfoParametersContext &DefaultIfoParameters();

// Writes VTS_nn_0.IFO/.BUP for every title record (one title set per title, in order) and
// VIDEO_TS.IFO/.BUP into `folder`. Menu tables are written when `menuRecords` is not empty:
// its first element is the record of VIDEO_TS.VOB, whose cells are the menu pages in page
// order. A menu video of 16:9 pictures carries two sub-picture streams, the wide display's
// (0) and the letterbox display's (1): its menus name both in their one sub-picture stream
// and permit only letterbox on 4:3 TVs. Returns false and writes nothing when there is no
// title. Invalid input (frame
// rate, more than 99 titles, a title without cells or with more than 255, a first-play
// program too long for a disc without menus, menu pages not matching the menu video) raises
// EIfoError; a file that cannot be written raises std::runtime_error with the file's name and
// the reason ("disk full"), and no IFO or BUP file is left truncated.
bool BuildIfoFiles(const std::filesystem::path &folder,
                   const std::vector<const TVobuCollection *> &titleRecords,
                   const std::vector<const TVobuCollection *> &menuRecords = {},
                   const TIfoParametersContext *parameters = nullptr);
