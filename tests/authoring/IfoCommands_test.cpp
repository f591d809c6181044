/*
 * Checks the 8-byte DVD VM command builders and the command programs assembled from them against
 * literal byte sequences. Each builder runs on a buffer pre-filled with 0xEE, so any byte it
 * leaves unwritten shows up as a mismatch. The program tests pin the PGC numbering the programs
 * rely on: the dispatcher is VMGM PGC 1, the menu pages follow it, then one launcher per title,
 * the gate and the sequencer, and title programs keep the current title number in GPRM0.
 */
#include "authoring/IfoCommands.h"
#include "authoring/IfoPart.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// A zero-filled command from the listed byte values; shorter lists leave the rest 0.
TCommand bytes(std::initializer_list<int> b) {
  TCommand c{};
  size_t i = 0;
  for (int v : b)
    c[i++] = uint8_t(v);
  return c;
}

TCommand run(const std::function<void(uint8_t *)> &f) {
  TCommand c;
  c.fill(0xEE); // every builder must overwrite all 8 bytes
  f(c.data());
  return c;
}

TCommandProgram program(std::initializer_list<TCommand> l) {
  return TCommandProgram(l);
}
} // namespace

TEST(IfoCommands, BuildersWriteTheirEightBytes) {
  // Argument orders differ between builders, as the bytes show: SetGprmImm takes value then
  // register, SetGprmMode register then value, IfGprmGoto line, register, value, and
  // IfGprmLinkPgcn PGC, value, register.
  struct Case {
    const char *name;
    std::function<void(uint8_t *)> build;
    TCommand expected;
  } cases[] = {
      {"GPRM3 = 1", [](uint8_t *c) { SetGprmImm(c, 1, 3, 1); }, bytes({0x71, 0, 0, 3, 0, 1, 0, 0})},
      {"GPRM5 = 0x1234", [](uint8_t *c) { SetGprmImm(c, 0x1234, 5, 1); },
       bytes({0x71, 0, 0, 5, 0x12, 0x34, 0, 0})},
      {"GPRM0 = SPRM4", [](uint8_t *c) { SetGprmReg(c, sprm(4), 0, 1); },
       bytes({0x61, 0, 0, 0, 0, 0x84, 0, 0})},
      {"CallSS FP", [](uint8_t *c) { CallSsFirstPlay(c, 1); }, bytes({0x30, 0x08, 0, 0, 1, 0, 0, 0})},
      {"CallSS VMGM 1", [](uint8_t *c) { CallSsVmgmPgc(c, 1, 1); }, bytes({0x30, 0x08, 0, 1, 1, 0xC0, 0, 0})},
      {"CallSS VMGM 0x102", [](uint8_t *c) { CallSsVmgmPgc(c, 0x102, 3); },
       bytes({0x30, 0x08, 1, 2, 3, 0xC0, 0, 0})},
      {"if GPRM0 == 1 goto 4", [](uint8_t *c) { IfGprmGoto(c, 4, 0, 1, kCmpEqual); },
       bytes({0x00, 0xA1, 0, 0, 0, 1, 0, 4})},
      {"if GPRM0 != 2 goto 5", [](uint8_t *c) { IfGprmGoto(c, 5, 0, 2, kCmpNotEqual); },
       bytes({0x00, 0xB1, 0, 0, 0, 2, 0, 5})},
      {"JumpTT 1", [](uint8_t *c) { JumpTt(c, 1); }, bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0})},
      {"JumpTT 42", [](uint8_t *c) { JumpTt(c, 42); }, bytes({0x30, 0x02, 0, 0, 0, 42, 0, 0})},
      {"LinkPGCN 1", [](uint8_t *c) { IfGprmLinkPgcn(c, 1, 0, 0, kCmpNone); },
       bytes({0x20, 0x84, 0, 0, 0, 0, 0, 1})},
      {"if GPRM2 >= 1 LinkPGCN 3", [](uint8_t *c) { IfGprmLinkPgcn(c, 3, 1, 2, kCmpGreaterOrEqual); },
       bytes({0x20, 0xC4, 0, 2, 0, 1, 0, 3})},
      {"Exit", [](uint8_t *c) { ExitCmd(c); }, bytes({0x30, 0x01, 0, 0, 0, 0, 0, 0})},
      {"SetHL_BTN 1, LinkPGCN 2", [](uint8_t *c) { SetHlBtnLinkPgcn(c, 2, buttonValue(1)); },
       bytes({0x56, 0x04, 0, 0, 0x04, 0x00, 0, 2})},
      {"SetHL_BTN 36, LinkPGCN 300", [](uint8_t *c) { SetHlBtnLinkPgcn(c, 300, buttonValue(36)); },
       bytes({0x56, 0x04, 0, 0, 0x90, 0x00, 0x01, 0x2C})},
      {"JumpSS VMGM 1", [](uint8_t *c) { JumpSsVmgmPgc(c, 1); }, bytes({0x30, 0x06, 0, 1, 0, 0xC0, 0, 0})},
      {"GPRM0 = 0 register", [](uint8_t *c) { SetGprmMode(c, 0, 0); }, bytes({0x53, 0, 0, 0, 0, 0, 0, 0})},
      {"GPRM2 = 1 register", [](uint8_t *c) { SetGprmMode(c, 2, 1); }, bytes({0x53, 0, 0, 1, 0, 2, 0, 0})},
      {"GPRM17 = 7 counter", [](uint8_t *c) { SetGprmMode(c, 17, 7, 0, 0, true); },
       bytes({0x53, 0, 0, 7, 0, 0x81, 0, 0})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run(c.build), c.expected) << c.name;
}

TEST(IfoCommands, ButtonNumberOccupiesTheTopSixBits) {
  // Button n is stored as n << 10 in bytes 4-5: 36 << 10 = 0x9000, so byte 4 is 0x90 and byte 5 is
  // 0; the low two bits of byte 5 must stay clear.
  for (int button = 1; button <= 36; ++button) {
    const TCommand c = run([&](uint8_t *p) { SetHlBtnLinkPgcn(p, 2, buttonValue(button)); });
    EXPECT_EQ(((c[4] << 8 | c[5]) >> 10), button);
    EXPECT_EQ(c[5] & 0x03, 0);
  }
}

TEST(IfoPrograms, TitlePgcCommands) {
  EXPECT_EQ(TitlePreCommands(),
            program({bytes({0x71, 0, 0, 3, 0, 1, 0, 0}), bytes({0x61, 0, 0, 0, 0, 0x84, 0, 0})}));
  TPlaybackOptions noMenu;
  // The second post-command is CallSS FP without a menu, CallSS VMGM 1 with a menu but no
  // sequential play, else CallSS to the sequencer.
  EXPECT_EQ(TitlePostCommands(noMenu, 0, 3),
            program({bytes({0x71, 0, 0, 3, 0, 0, 0, 0}), bytes({0x30, 0x08, 0, 0, 1, 0, 0, 0})}));
  TPlaybackOptions menuOnly{true, true, false, true};
  EXPECT_EQ(TitlePostCommands(menuOnly, 2, 3)[1], bytes({0x30, 0x08, 0, 1, 1, 0xC0, 0, 0}));
  TPlaybackOptions sequential{true, true, true, true};
  // Sequencer of 2 pages and 3 titles is PGC 8.
  EXPECT_EQ(TitlePostCommands(sequential, 2, 3)[1], bytes({0x30, 0x08, 0, 8, 1, 0xC0, 0, 0}));
  EXPECT_EQ(TitleSetRootMenuCommands(), program({bytes({0x30, 0x06, 0, 1, 0, 0xC0, 0, 0})}));
}

TEST(IfoPrograms, FirstPlayWithoutMenu) {
  // A single title without loop playback stops after it has played once.
  EXPECT_EQ(FirstPlayWithoutMenu(1, false),
            program({bytes({0x00, 0xA1, 0, 0, 0, 1, 0, 3}), bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0}),
                     bytes({0x30, 0x01, 0, 0, 0, 0, 0, 0})}));
  EXPECT_EQ(FirstPlayWithoutMenu(1, true), program({bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0})}));
  EXPECT_EQ(FirstPlayWithoutMenu(2, false),
            program({bytes({0x00, 0xA1, 0, 0, 0, 1, 0, 4}), bytes({0x00, 0xA1, 0, 0, 0, 2, 0, 5}),
                     bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0}), bytes({0x30, 0x02, 0, 0, 0, 2, 0, 0}),
                     bytes({0x30, 0x01, 0, 0, 0, 0, 0, 0})}));
  // With loop the last title gets no test: GPRM0 == 2 falls through to JumpTT 1 and playback
  // starts over.
  EXPECT_EQ(FirstPlayWithoutMenu(2, true),
            program({bytes({0x00, 0xA1, 0, 0, 0, 1, 0, 3}), bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0}),
                     bytes({0x30, 0x02, 0, 0, 0, 2, 0, 0})}));
  // Three titles with loop: after title 1 line 4 (title 2), after title 2 line 5 (title 3).
  const TCommandProgram loop3 = FirstPlayWithoutMenu(3, true);
  ASSERT_EQ(loop3.size(), 5u);
  EXPECT_EQ(loop3[0], bytes({0x00, 0xA1, 0, 0, 0, 1, 0, 4}));
  EXPECT_EQ(loop3[1], bytes({0x00, 0xA1, 0, 0, 0, 2, 0, 5}));
  EXPECT_EQ(loop3[2], bytes({0x30, 0x02, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(loop3[4], bytes({0x30, 0x02, 0, 0, 0, 3, 0, 0}));
}

TEST(IfoPrograms, FirstPlayWithoutMenuMustFitTheFirstPlayArea) {
  // 2n + 1 commands without loop and 2n - 1 with loop: 97 fit, 99 throw.
  EXPECT_EQ(FirstPlayWithoutMenu(48, false).size(), 97u);
  EXPECT_EQ(FirstPlayWithoutMenu(49, true).size(), 97u);
  EXPECT_THROW(FirstPlayWithoutMenu(49, false), EIfoError);
  EXPECT_THROW(FirstPlayWithoutMenu(50, true), EIfoError);
}

TEST(IfoPrograms, FirstPlayWithMenu) {
  TPlaybackOptions o{true, true, false, false};
  // GPRM0, GPRM1 and GPRM2 are set in register mode, then JumpSS VMGM 1 to the dispatcher; the
  // second option set gives GPRM1 = 1, GPRM2 = 0 and a jump to PGC 5.
  EXPECT_EQ(FirstPlayWithMenu(o, 3),
            program({bytes({0x53, 0, 0, 0, 0, 0, 0, 0}), bytes({0x53, 0, 0, 0, 0, 1, 0, 0}),
                     bytes({0x53, 0, 0, 1, 0, 2, 0, 0}), bytes({0x30, 0x06, 0, 1, 0, 0xC0, 0, 0})}));
  TPlaybackOptions autoPlay{true, false, true, true};
  const TCommandProgram p = FirstPlayWithMenu(autoPlay, 3);
  EXPECT_EQ(p[1], bytes({0x53, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(p[2], bytes({0x53, 0, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(p[3], bytes({0x30, 0x06, 0, 5, 0, 0xC0, 0, 0})); // launcher of title 1 = PGC p + 2
}

TEST(IfoPrograms, OneTitleWithMenus) {
  // With one page and one title the dispatcher has no tests; the sequencer links launcher PGC 3
  // when GPRM2 >= 1, and the gate links the sequencer, PGC 5, when GPRM1 >= 1, else the
  // dispatcher, PGC 1.
  EXPECT_EQ(ReturnDispatcher({1}, 1), program({bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 2})}));
  EXPECT_EQ(Sequencer(1, 1),
            program({bytes({0x20, 0xC4, 0, 2, 0, 1, 0, 3}), bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 2})}));
  EXPECT_EQ(SequentialGate(1, 1),
            program({bytes({0x20, 0xC4, 0, 1, 0, 1, 0, 5}), bytes({0x20, 0x84, 0, 0, 0, 0, 0, 1})}));
  EXPECT_EQ(TitleLauncher(7),
            program({bytes({0x71, 0, 0, 0, 0, 7, 0, 0}), bytes({0x30, 0x02, 0, 0, 0, 7, 0, 0})}));
}

TEST(IfoPrograms, DispatcherWalksPagesAndButtons) {
  // Two pages of four buttons, five titles.
  const TCommandProgram d = ReturnDispatcher({4, 4}, 5);
  ASSERT_EQ(d.size(), 9u);
  for (int t = 1; t <= 4; ++t)
    EXPECT_EQ(d[size_t(2 * t - 2)], bytes({0x00, 0xB1, 0, 0, 0, t, 0, 2 * t + 1})) << t;
  EXPECT_EQ(d[1], bytes({0x56, 0x04, 0, 0, 0x08, 0, 0, 2}));
  EXPECT_EQ(d[3], bytes({0x56, 0x04, 0, 0, 0x0C, 0, 0, 2}));
  EXPECT_EQ(d[5], bytes({0x56, 0x04, 0, 0, 0x10, 0, 0, 2}));
  EXPECT_EQ(d[7], bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 3}));
  EXPECT_EQ(d[8], bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 2}));
  // After the last page the walk wraps to page 1.
  const TCommandProgram wrap = ReturnDispatcher({1, 1}, 3);
  EXPECT_EQ(wrap[1], bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 3}));
  EXPECT_EQ(wrap[3], bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 2}));
}

TEST(IfoPrograms, SequencerLaunchesTheNextTitle) {
  // p = 2, n = 3: launchers are PGCs 4..6, the sequencer chains 1 -> 2 -> 3, then loops.
  EXPECT_EQ(Sequencer(2, 3),
            program({bytes({0x20, 0xA4, 0, 0, 0, 1, 0, 5}), bytes({0x20, 0xA4, 0, 0, 0, 2, 0, 6}),
                     bytes({0x20, 0xC4, 0, 2, 0, 1, 0, 4}), bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 2})}));
}
