#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Builders of the DVD-Video virtual machine commands the disc's playback logic uses. Each
// overwrites all 8 bytes of the command slot it is given (b0, the most significant byte,
// first). `cmp` is the comparison code in b1 bits 6-4, `ops` the two register comparison
// operand bytes b6-b7 (0 in every generated program).

// Comparison codes.
constexpr uint8_t kCmpNone = 0, kCmpEqual = 2, kCmpNotEqual = 3, kCmpGreaterOrEqual = 4;
// Set operation "assign".
constexpr uint8_t kSetAssign = 1;
// Source register code of system parameter register n.
constexpr uint8_t sprm(uint8_t n) {
  return uint8_t(0x80 + n);
}
// Value of the highlighted-button register for button number b (1-based).
constexpr uint16_t buttonValue(int button) {
  return uint16_t(button * 1024);
}

// GPRM[reg] op= value.
void SetGprmImm(uint8_t *cmd, uint16_t value, uint8_t reg, uint8_t op);
// Chooses sub-picture stream n (SPRM2), shown or not (SetSTN).
void SetSubpictureStream(uint8_t *cmd, int stream, bool display);
// GPRM[reg] op= register `src` (0x80 + n for SPRM n).
void SetGprmReg(uint8_t *cmd, uint8_t src, uint8_t reg, uint8_t op);
// Calls the first-play PGC, resuming at cell rsmCell.
void CallSsFirstPlay(uint8_t *cmd, uint8_t rsmCell, uint8_t cmp = 0, uint16_t ops = 0);
// Calls VMGM PGC pgcn, resuming at cell rsmCell.
void CallSsVmgmPgc(uint8_t *cmd, uint16_t pgcn, uint8_t rsmCell, uint8_t cmp = 0, uint16_t ops = 0);
// If GPRM[reg] cmp value, go to command line `line` (1-based).
void IfGprmGoto(uint8_t *cmd, uint8_t line, uint8_t reg, uint16_t value, uint8_t cmp);
// Jumps to title `title`.
void JumpTt(uint8_t *cmd, uint8_t title, uint8_t cmp = 0, uint16_t ops = 0);
// If GPRM[reg] cmp value (always when cmp = 0), links PGC pgcn of the current domain.
void IfGprmLinkPgcn(uint8_t *cmd, uint16_t pgcn, uint16_t value, uint8_t reg, uint8_t cmp);
// Stops playback.
void ExitCmd(uint8_t *cmd, uint8_t cmp = 0, uint16_t ops = 0);
// Highlights a button (SPRM8 = button × 1024), then links PGC pgcn.
void SetHlBtnLinkPgcn(uint8_t *cmd, uint16_t pgcn, uint16_t buttonValue);
// Jumps to VMGM PGC pgcn.
void JumpSsVmgmPgc(uint8_t *cmd, uint16_t pgcn, uint8_t cmp = 0, uint16_t ops = 0);
// GPRM[reg] = value, then links PGC pgcn of the current domain.
void SetGprmImmLinkPgcn(uint8_t *cmd, uint16_t value, uint8_t reg, uint16_t pgcn);
// Jumps from the video manager's menus to menu `menu` (3 = root) of title set `vts`, title
// `ttn` of that set.
void JumpSsVtsm(uint8_t *cmd, uint8_t vts, uint8_t ttn, uint8_t menu);
// Jumps to chapter (part of title) `ptt` of title `ttn` of the current title set.
void JumpVtsPtt(uint8_t *cmd, uint8_t ttn, uint16_t ptt);
// GPRM[reg] = value in register mode, or counter mode when `counter` is set.
void SetGprmMode(uint8_t *cmd, uint8_t reg, uint16_t value, uint8_t cmp = 0, uint16_t ops = 0,
                 bool counter = false);

// ---------------------------------------------------------------------------------------
// The command programs of the disc's playback logic. Video manager menu PGCs are numbered
// for p menu pages and n titles: 1 return dispatcher, 2..p+1 menu pages, p+1+t launcher of
// title t, p+n+2 sequential gate, p+n+3 sequencer.

using TCommand = std::array<uint8_t, 8>;
using TCommandProgram = std::vector<TCommand>;

// Options of the playback logic that shape the programs.
struct TPlaybackOptions {
  bool menus = false;
  bool loop = true;
  bool sequential = true;
  bool autoPlay = true;
};

// Title PGC of every title set: GPRM3 = 1, GPRM0 = SPRM4; then, for a title that has one,
// the sub-picture stream shown from its start.
TCommandProgram TitlePreCommands(int shownSubpicture = -1);
// GPRM3 = 0, then back to the menus, the sequencer or the first-play PGC.
TCommandProgram TitlePostCommands(const TPlaybackOptions &options, int pages, int titles);
// Root menu PGC of a title set's menu domain: jump to the dispatcher. A title with
// scene-selection pages first links the chapter PGC of the chapter chosen there (GPRM4 = k:
// PGC k + 1 of the set's menus), so that a chapter button of the video manager's menus,
// which cannot jump into a title's chapter itself, plays the title from that chapter.
TCommandProgram TitleSetRootMenuCommands(int chapters = 0);
// Chapter PGC k + 1 of a title set's menus: clears GPRM4, then plays the set's title from
// chapter k.
TCommandProgram TitleSetChapterJump(int chapter);
// Chapter launcher of title t in the video manager's menus: to the root menu of its title
// set, which turns the chosen chapter into a jump.
TCommandProgram ChapterLauncher(int title);

// Most chapters of a title the scene-selection pages lead to (the root menu's chain of
// chapter links, one command each, stays within the 128 commands of a PGC).
constexpr int kMaxChapterButtons = 99;

// The video manager's menu PGCs for p title pages and n titles, and the scene-selection
// pages of each title (none for a title with one chapter): the PGCs of the title menus keep
// their numbers; each title with scene-selection pages adds its chapter launcher and then
// its pages after the sequencer. The menu video holds the title pages' cells first, then
// the scene-selection pages' cells title by title.
struct TMenuPgcLayout {
  int pages = 0, titles = 0;
  std::vector<int> chapterPages; // per title, in title order (missing: none)

  int page(int j) const { return 1 + j; } // title page j from 1
  int launcher(int t) const { return pages + 1 + t; }
  int gate() const { return pages + titles + 2; }
  int sequencer() const { return pages + titles + 3; }
  int chapterPageCount(int t) const;
  // Chapter launcher of title t (0 when it has no scene-selection pages).
  int chapterLauncher(int t) const;
  // Scene-selection page q (from 1) of title t.
  int chapterPage(int t, int q) const { return chapterLauncher(t) + q; }
  // Cell of the menu video that scene-selection page q of title t shows.
  int chapterPageCell(int t, int q) const;
  int pgcCount() const;
};

// Button commands of the scene-selection pages.
// Chapter k of title t: GPRM4 = k, then the title's chapter launcher.
TCommand ChapterButton(const TMenuPgcLayout &layout, int title, int chapter);
// To scene-selection page q of title t, with button b highlighted there.
TCommand ChapterPageButton(const TMenuPgcLayout &layout, int title, int page, int button = 1);
// Back to title page j with button b highlighted.
TCommand TitlePageButton(int page, int button);
// From a title page to the first scene-selection page of title t, its first button
// highlighted.
TCommand ScenesButton(const TMenuPgcLayout &layout, int title);
// First-play PGC of a disc without menus (n titles). At most 97 commands fit the first-play
// area: more than 48 titles without loop or 49 with loop raise EIfoError.
TCommandProgram FirstPlayWithoutMenu(int titles, bool loop);
// First-play PGC of a disc with menus.
TCommandProgram FirstPlayWithMenu(const TPlaybackOptions &options, int pages);
// VMGM PGC 1: after title t show the first page holding title t + 1, its button highlighted.
TCommandProgram ReturnDispatcher(const std::vector<int> &buttonsPerPage, int titles);
// Launcher of title t: GPRM0 = t, jump to title t.
TCommandProgram TitleLauncher(int title);
// Sequential gate: to the sequencer when sequential play is on, else to the dispatcher.
TCommandProgram SequentialGate(int pages, int titles);
// Sequencer: launch the title after the last one played, or title 1 again with loop playback,
// else menu page 1.
TCommandProgram Sequencer(int pages, int titles);

// Most commands the first-play area of the video manager holds.
constexpr int kMaxFirstPlayCommands = 97;
