/*
 * Encodes DVD-Video navigation commands as 8-byte arrays and assembles them into the command
 * programs of the title sets, the video manager menus and the first-play PGC. The low-level
 * writers each fill one command's bytes through put, and the program builders wrap them in
 * TCommand values through cmd. Playback state lives in GPRM0 (last title), GPRM1 (sequential),
 * GPRM2 (loop), GPRM3 (playing) and GPRM4 (requested chapter): first play sets 0 to 2, each
 * title's pre-commands set 0 and 3, and the menu programs branch on them. Every PGC number linked
 * here must match the menu layout that IfoAssembly.cpp builds.
 */
#include "authoring/IfoCommands.h"

namespace {
void put(uint8_t *cmd, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
         uint8_t b7) {
  cmd[0] = b0;
  cmd[1] = b1;
  cmd[2] = b2;
  cmd[3] = b3;
  cmd[4] = b4;
  cmd[5] = b5;
  cmd[6] = b6;
  cmd[7] = b7;
}
constexpr uint8_t hi(uint16_t v) {
  return uint8_t(v >> 8);
}
constexpr uint8_t lo(uint16_t v) {
  return uint8_t(v);
}
// Puts the 3-bit comparison code into bits 4-6 of b1, beside the operation code in the low nibble.
constexpr uint8_t cmpBits(uint8_t cmp) {
  return uint8_t((cmp & 0x07) << 4);
}

// Command groups in b0 and the operation codes of b1 (low nibble).
constexpr uint8_t kGotoGroup = 0x00, kLinkGroup = 0x20, kJumpGroup = 0x30, kSetStreamsGroup = 0x51,
                  kSetHlGroup = 0x56, kSetModeGroup = 0x53, kSetRegGroup = 0x60, kSetImmGroup = 0x70;
// Set in b1 when the compared operand is the value in b4-b5 rather than a register.
constexpr uint8_t kImmediateCompare = 0x80;
constexpr uint8_t kOpGoto = 0x01, kOpLinkPgcn = 0x04, kOpExit = 0x01, kOpJumpTt = 0x02, kOpJumpVtsPtt = 0x05,
                  kOpJumpSs = 0x06, kOpCallSs = 0x08;
// Target domain in b5 of jumps and calls across domains.
constexpr uint8_t kFirstPlayDomain = 0x00, kVtsmDomain = 0x80, kVmgmPgcDomain = 0xC0;
constexpr uint8_t kCounterMode = 0x80;
} // namespace

// b0 is the set group plus the operation; b3 names the register, and b4-b5 hold the value, high
// byte first.
void SetGprmImm(uint8_t *cmd, uint16_t value, uint8_t reg, uint8_t op) {
  put(cmd, uint8_t(kSetImmGroup + op), 0, 0, reg, hi(value), lo(value), 0, 0);
}

void SetSubpictureStream(uint8_t *cmd, int stream, bool display) {
  // SetSTN: b3 audio, b4 sub-picture, b5 angle; bit 7 of a byte sets that stream register.
  constexpr uint8_t kSetThis = 0x80, kDisplay = 0x40;
  // Example: stream 1, displayed, gives b4 = 0x80 | 0x40 | 1 = 0xC1; only 6 stream bits are kept.
  put(cmd, kSetStreamsGroup, 0, 0, 0, uint8_t(kSetThis | (display ? kDisplay : 0) | (stream & 0x3F)), 0, 0,
      0);
}

// b5 names the source register, such as sprm(4) for the title number.
void SetGprmReg(uint8_t *cmd, uint8_t src, uint8_t reg, uint8_t op) {
  put(cmd, uint8_t(kSetRegGroup + op), 0, 0, reg, 0, src, 0, 0);
}

// b4 is the cell where playback resumes when the call returns.
void CallSsFirstPlay(uint8_t *cmd, uint8_t rsmCell, uint8_t cmp, uint16_t ops) {
  put(cmd, kJumpGroup, uint8_t(cmpBits(cmp) + kOpCallSs), 0, 0, rsmCell, kFirstPlayDomain, hi(ops), lo(ops));
}

void CallSsVmgmPgc(uint8_t *cmd, uint16_t pgcn, uint8_t rsmCell, uint8_t cmp, uint16_t ops) {
  put(cmd, kJumpGroup, uint8_t(cmpBits(cmp) + kOpCallSs), hi(pgcn), lo(pgcn), rsmCell, kVmgmPgcDomain,
      hi(ops), lo(ops));
}

void IfGprmGoto(uint8_t *cmd, uint8_t line, uint8_t reg, uint16_t value, uint8_t cmp) {
  put(cmd, kGotoGroup, uint8_t(kImmediateCompare + cmpBits(cmp) + kOpGoto), 0, reg, hi(value), lo(value), 0,
      line);
}

void JumpTt(uint8_t *cmd, uint8_t title, uint8_t cmp, uint16_t ops) {
  put(cmd, kJumpGroup, uint8_t(cmpBits(cmp) + kOpJumpTt), 0, 0, 0, title, hi(ops), lo(ops));
}

// b6-b7 hold the PGC to link to when register reg compares true against value.
void IfGprmLinkPgcn(uint8_t *cmd, uint16_t pgcn, uint16_t value, uint8_t reg, uint8_t cmp) {
  put(cmd, kLinkGroup, uint8_t(kImmediateCompare + cmpBits(cmp) + kOpLinkPgcn), 0, reg, hi(value), lo(value),
      hi(pgcn), lo(pgcn));
}

void ExitCmd(uint8_t *cmd, uint8_t cmp, uint16_t ops) {
  put(cmd, kJumpGroup, uint8_t(cmpBits(cmp) + kOpExit), 0, 0, 0, 0, hi(ops), lo(ops));
}

// Links to PGC pgcn with the button encoded by buttonValue highlighted.
void SetHlBtnLinkPgcn(uint8_t *cmd, uint16_t pgcn, uint16_t buttonValue) {
  put(cmd, kSetHlGroup, kOpLinkPgcn, 0, 0, hi(buttonValue), lo(buttonValue), hi(pgcn), lo(pgcn));
}

void JumpSsVmgmPgc(uint8_t *cmd, uint16_t pgcn, uint8_t cmp, uint16_t ops) {
  put(cmd, kJumpGroup, uint8_t(cmpBits(cmp) + kOpJumpSs), hi(pgcn), lo(pgcn), 0, kVmgmPgcDomain, hi(ops),
      lo(ops));
}

// Sets the register and links in one command: b3-b5 carry the set, b1 the link code and b6-b7 the
// target PGC.
void SetGprmImmLinkPgcn(uint8_t *cmd, uint16_t value, uint8_t reg, uint16_t pgcn) {
  put(cmd, uint8_t(kSetImmGroup + kSetAssign), kOpLinkPgcn, 0, reg, hi(value), lo(value), hi(pgcn), lo(pgcn));
}

// b3 holds the title number within the set, b4 the title set, and b5 the VTSM domain bit with the
// menu id in its low nibble.
void JumpSsVtsm(uint8_t *cmd, uint8_t vts, uint8_t ttn, uint8_t menu) {
  put(cmd, kJumpGroup, kOpJumpSs, 0, ttn, vts, uint8_t(kVtsmDomain | (menu & 0x0F)), 0, 0);
}

// ptt keeps 10 bits split over b2 (top 2 bits) and b3: chapter 300 (0x12C) gives b2 = 0x01 and b3
// = 0x2C; ttn keeps 7 bits.
void JumpVtsPtt(uint8_t *cmd, uint8_t ttn, uint16_t ptt) {
  put(cmd, kJumpGroup, kOpJumpVtsPtt, uint8_t(ptt >> 8 & 0x03), lo(ptt), 0, uint8_t(ttn & 0x7F), 0, 0);
}

// The value goes in b2-b3; b5 carries the register number and the counter-mode bit.
void SetGprmMode(uint8_t *cmd, uint8_t reg, uint16_t value, uint8_t cmp, uint16_t ops, bool counter) {
  put(cmd, kSetModeGroup, cmpBits(cmp), hi(value), lo(value), 0,
      uint8_t((reg & 0x0F) + (counter ? kCounterMode : 0)), hi(ops), lo(ops));
}

#include "authoring/IfoPart.h"
#include "base/Assert.h"
#include "base/LoggingObject.h"

namespace {
// GPRM registers of the playback logic.
constexpr uint8_t kRegLastTitle = 0, kRegSequential = 1, kRegLoop = 2, kRegPlaying = 3, kRegChapter = 4;
constexpr uint8_t kRootMenu = 3;
constexpr uint8_t kSprmTitle = 4;

// Zero-fills a command, lets fill write its bytes, and returns the command by value.
template <typename F> TCommand cmd(F &&fill) {
  TCommand c{};
  fill(c.data());
  return c;
}
} // namespace

// GPRM3 = 1 marks a title as playing, and GPRM0 takes the title number from SPRM4 for
// ReturnDispatcher and Sequencer to read later; a negative shownSubpicture leaves the sub-picture
// setting alone.
TCommandProgram TitlePreCommands(int shownSubpicture) {
  TCommandProgram program{
      cmd([](uint8_t *c) { SetGprmImm(c, 1, kRegPlaying, kSetAssign); }),
      cmd([](uint8_t *c) { SetGprmReg(c, sprm(kSprmTitle), kRegLastTitle, kSetAssign); })};
  if (shownSubpicture >= 0)
    program.push_back(cmd([&](uint8_t *c) { SetSubpictureStream(c, shownSubpicture, true); }));
  return program;
}

// Clears GPRM3, then calls the sequencer PGC (pages+titles+3) with sequential menus, dispatcher
// PGC 1 with plain menus, or first play without menus, resuming at cell 1 in each case.
TCommandProgram TitlePostCommands(const TPlaybackOptions &options, int pages, int titles) {
  TCommandProgram program{cmd([](uint8_t *c) { SetGprmImm(c, 0, kRegPlaying, kSetAssign); })};
  if (options.menus && options.sequential)
    program.push_back(cmd([&](uint8_t *c) { CallSsVmgmPgc(c, uint16_t(pages + titles + 3), 1); }));
  else if (options.menus)
    program.push_back(cmd([](uint8_t *c) { CallSsVmgmPgc(c, 1, 1); }));
  else
    program.push_back(cmd([](uint8_t *c) { CallSsFirstPlay(c, 1); }));
  return program;
}

// For each chapter k the root menu links PGC k+1 if GPRM4 equals k; when no test matches, it jumps
// to the video manager's PGC 1.
TCommandProgram TitleSetRootMenuCommands(int chapters) {
  VID_ASSERT(chapters >= 0 && chapters <= kMaxChapterButtons);
  TCommandProgram program;
  for (int k = 1; k <= chapters; ++k)
    program.push_back(
        cmd([&](uint8_t *c) { IfGprmLinkPgcn(c, uint16_t(k + 1), uint16_t(k), kRegChapter, kCmpEqual); }));
  program.push_back(cmd([](uint8_t *c) { JumpSsVmgmPgc(c, 1); }));
  return program;
}

TCommandProgram TitleSetChapterJump(int chapter) {
  // Clearing GPRM4 first stops the root menu from sending playback back to this chapter on a later
  // visit.
  return {cmd([](uint8_t *c) { SetGprmImm(c, 0, kRegChapter, kSetAssign); }),
          cmd([&](uint8_t *c) { JumpVtsPtt(c, 1, uint16_t(chapter)); })};
}

// Jumps into the root menu of title set `title`, where GPRM4 picks the chapter.
TCommandProgram ChapterLauncher(int title) {
  return {cmd([&](uint8_t *c) { JumpSsVtsm(c, uint8_t(title), 1, kRootMenu); })};
}

int TMenuPgcLayout::chapterPageCount(int t) const {
  // Titles outside the list count as having no scene pages.
  return t >= 1 && size_t(t) <= chapterPages.size() ? chapterPages[size_t(t - 1)] : 0;
}

int TMenuPgcLayout::chapterLauncher(int t) const {
  if (chapterPageCount(t) == 0)
    return 0;
  // Example: with sequencer() = 8, title 1 having 2 scene pages and title 3 having 1, title 1's
  // launcher is PGC 9 (pages 10-11) and title 3's is PGC 12 (page 13).
  int pgc = sequencer() + 1;
  for (int u = 1; u < t; ++u)
    if (chapterPageCount(u) > 0)
      pgc += 1 + chapterPageCount(u);
  return pgc;
}

int TMenuPgcLayout::chapterPageCell(int t, int q) const {
  // Scene cells follow the title pages' cells: with 2 title pages and title 1 having 3 scene
  // pages, title 2's first page is cell 2 + 3 + 1 = 6.
  int cell = pages;
  for (int u = 1; u < t; ++u)
    cell += chapterPageCount(u);
  return cell + q;
}

int TMenuPgcLayout::pgcCount() const {
  // Gives the same total as the layout list fillVmgMenus builds, which asserts that the two agree.
  int count = sequencer();
  for (int t = 1; t <= titles; ++t)
    if (chapterPageCount(t) > 0)
      count += 1 + chapterPageCount(t);
  return count;
}

TCommand ChapterButton(const TMenuPgcLayout &layout, int title, int chapter) {
  // Sets GPRM4 to the chapter and links to the title's chapter launcher, which enters the title
  // set's root menu.
  VID_ASSERT(layout.chapterLauncher(title) > 0 && chapter >= 1 && chapter <= kMaxChapterButtons);
  return cmd([&](uint8_t *c) {
    SetGprmImmLinkPgcn(c, uint16_t(chapter), kRegChapter, uint16_t(layout.chapterLauncher(title)));
  });
}

TCommand ChapterPageButton(const TMenuPgcLayout &layout, int title, int page, int button) {
  VID_ASSERT(page >= 1 && page <= layout.chapterPageCount(title));
  return cmd([&](uint8_t *c) {
    SetHlBtnLinkPgcn(c, uint16_t(layout.chapterPage(title, page)), buttonValue(button));
  });
}

TCommand TitlePageButton(int page, int button) {
  return cmd([&](uint8_t *c) { SetHlBtnLinkPgcn(c, uint16_t(page + 1), buttonValue(button)); });
}

TCommand ScenesButton(const TMenuPgcLayout &layout, int title) {
  return ChapterPageButton(layout, title, 1);
}

TCommandProgram FirstPlayWithoutMenu(int titles, bool loop) {
  VID_ASSERT(titles >= 1);
  const int n = titles;
  // One title with loop playback needs only the jump: the title's end comes back here and
  // plays it again. Without loop playback a single title must stop after it has played
  // once, so it takes the general form with its exit.
  const int count = n == 1 && loop ? 1 : loop ? 2 * n - 1 : 2 * n + 1;
  // The limits in the message follow from the counts: 2n+1 gives (kMaxFirstPlayCommands-1)/2
  // titles, and 2n-1 gives (kMaxFirstPlayCommands+1)/2.
  if (count > kMaxFirstPlayCommands)
    throw EIfoError(
        FormatLogText("A disc without menu holds at most %d titles (%d with loop playback), not %d",
                      MakeLogArgs((kMaxFirstPlayCommands - 1) / 2, (kMaxFirstPlayCommands + 1) / 2, n)));
  TCommandProgram program;
  if (n == 1 && loop) {
    program.push_back(cmd([](uint8_t *c) { JumpTt(c, 1); }));
    return program;
  }
  // Jump to the title after the one last played (GPRM0); a fresh disc starts with title 1.
  const int tests = loop ? n - 1 : n;
  const int jumpLine = tests + 1; // line of JumpTt(1)
  for (int j = 1; j <= tests; ++j)
    program.push_back(cmd(
        [&](uint8_t *c) { IfGprmGoto(c, uint8_t(jumpLine + j), kRegLastTitle, uint16_t(j), kCmpEqual); }));
  for (int t = 1; t <= n; ++t)
    program.push_back(cmd([&](uint8_t *c) { JumpTt(c, uint8_t(t)); }));
  if (!loop)
    program.push_back(cmd([](uint8_t *c) { ExitCmd(c); }));
  VID_ASSERT(int(program.size()) == count);
  return program;
}

// Resets GPRM0 to 0 so the dispatcher highlights the first button, and stores the sequential and
// loop flags in GPRM1 and GPRM2. It then jumps to title 1's launcher (PGC pages+2) with autoPlay,
// or to dispatcher PGC 1 without it.
TCommandProgram FirstPlayWithMenu(const TPlaybackOptions &options, int pages) {
  return {cmd([](uint8_t *c) { SetGprmMode(c, kRegLastTitle, 0); }),
          cmd([&](uint8_t *c) { SetGprmMode(c, kRegSequential, options.sequential ? 1 : 0); }),
          cmd([&](uint8_t *c) { SetGprmMode(c, kRegLoop, options.loop ? 1 : 0); }),
          cmd([&](uint8_t *c) { JumpSsVmgmPgc(c, options.autoPlay ? uint16_t(pages + 2) : 1); })};
}

TCommandProgram ReturnDispatcher(const std::vector<int> &buttonsPerPage, int titles) {
  VID_ASSERT(titles >= 1 && !buttonsPerPage.empty());
  const int pages = int(buttonsPerPage.size());
  TCommandProgram program;
  int page = 1, button = 1;
  for (int t = 1; t < titles; ++t) {
    ++button;
    if (buttonsPerPage[size_t(page - 1)] < button) {
      // Past the last page the count wraps to page 1.
      page = page % pages + 1;
      button = 1;
    }
    program.push_back(cmd(
        [&](uint8_t *c) { IfGprmGoto(c, uint8_t(2 * t + 1), kRegLastTitle, uint16_t(t), kCmpNotEqual); }));
    program.push_back(cmd([&](uint8_t *c) { SetHlBtnLinkPgcn(c, uint16_t(page + 1), buttonValue(button)); }));
  }
  program.push_back(cmd([](uint8_t *c) { SetHlBtnLinkPgcn(c, 2, buttonValue(1)); }));
  return program;
}

// Records the title in GPRM0 before jumping, so the dispatcher and the sequencer can see which
// title played last.
TCommandProgram TitleLauncher(int title) {
  return {cmd([&](uint8_t *c) { SetGprmImm(c, uint16_t(title), kRegLastTitle, kSetAssign); }),
          cmd([&](uint8_t *c) { JumpTt(c, uint8_t(title)); })};
}

// With GPRM1 ≥ 1 this links to the sequencer (PGC pages+titles+3); otherwise the second command
// links to dispatcher PGC 1 with no comparison.
TCommandProgram SequentialGate(int pages, int titles) {
  return {cmd([&](uint8_t *c) {
            IfGprmLinkPgcn(c, uint16_t(pages + titles + 3), 1, kRegSequential, kCmpGreaterOrEqual);
          }),
          cmd([](uint8_t *c) { IfGprmLinkPgcn(c, 1, 0, kRegLastTitle, kCmpNone); })};
}

// After title t (GPRM0 = t, t below titles) it links title t+1's launcher at PGC pages+2+t. After
// the last title it links title 1's launcher at pages+2 when GPRM2 ≥ 1, and otherwise page 1 (PGC
// 2) with button 1.
TCommandProgram Sequencer(int pages, int titles) {
  TCommandProgram program;
  for (int t = 1; t < titles; ++t)
    program.push_back(cmd([&](uint8_t *c) {
      IfGprmLinkPgcn(c, uint16_t(pages + 2 + t), uint16_t(t), kRegLastTitle, kCmpEqual);
    }));
  program.push_back(
      cmd([&](uint8_t *c) { IfGprmLinkPgcn(c, uint16_t(pages + 2), 1, kRegLoop, kCmpGreaterOrEqual); }));
  program.push_back(cmd([](uint8_t *c) { SetHlBtnLinkPgcn(c, 2, buttonValue(1)); }));
  return program;
}
