/*
 * Tests TMediaCheck over a TBurningEngine driven by TFakeBurner, whose insert and callback calls
 * stand for media going in and out. Check builds that stack and keeps a raw pointer to the fake,
 * which the engine owns, so tests can change the medium and read what the check set on the fake.
 * Open picks the writer, the minimum size and the preferred speed. Each change of medium updates
 * the title, status text, speed list and burn state. Tick counts down to the burn, and Close
 * applies or drops the chosen speed and gives the engine's event back.
 */
#include "burning/MediaCheck.h"
#include "FakeBurner.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The medium type the fake reports; the check names it DVD+R in its texts.
constexpr int kDvdPlusR = 27;

struct Check {
  TFakeBurner *burner;
  std::unique_ptr<TBurningEngine> engine;
  std::unique_ptr<TMediaCheck> check;
  Check() {
    auto fake = std::make_unique<TFakeBurner>();
    // Raw pointer into the fake, which stays valid as long as engine owns it.
    burner = fake.get();
    burner->reportWhenPolled = false; // the tests insert and remove media themselves
    // multiples and codes are parallel lists: the speed list shows each multiple as a line such as
    // x16, and the code at the same index becomes that line's object.
    burner->multiples = {16.0f, 8.0f, 4.0f, 2.4f};
    burner->codes = {22160, 11080, 5540, 3324};
    engine = std::make_unique<TBurningEngine>(std::move(fake));
    check = std::make_unique<TMediaCheck>(*engine);
  }
};

} // namespace

TEST(MediaCheck, PreferredSpeedSelectsTheFirstSpeedNotAboveIt) {
  const struct {
    const char *setting;
    int preferred;
    const char *line;
  } cases[] = {
      {"8x", 11160, "x8"},   // 8 x 1395: the 8x code 11080 is the first that does not exceed it
      {"16x", 22320, "x16"},
      {"2.4x", 3348, "x2.4"},
      {"2,4x", 3348, "x2.4"},
      {"1x", 1395, "x2.4"},  // none slow enough: the last line
      {"Max", 0, "x16"},     // no number: the fastest
      {"", -1, "x16"},       // none: the fastest
  };
  for (const auto &c : cases) {
    Check t;
    t.check->Open(0, 0, c.setting);
    EXPECT_EQ(t.check->PreferredSpeed(), c.preferred) << c.setting;
    // A blank DVD+R of 2295104 × 2048 = 4700372992 bytes.
    t.burner->insert(ms_blank, kDvdPlusR, 2295104);
    ASSERT_GE(t.check->SelectedSpeed(), 0) << c.setting;
    EXPECT_EQ(t.check->Speeds()[size_t(t.check->SelectedSpeed())].text, c.line) << c.setting;
    t.check->Close(true);
    // Closing with true hands the selected line's object to the burner as its speed code.
    EXPECT_EQ(t.burner->speedCode, t.check->Speeds()[size_t(t.check->SelectedSpeed())].object) << c.setting;
  }
}

TEST(MediaCheck, WriterChosenByLetterElseTheFirst) {
  const struct {
    char letter;
    int writer;
  } cases[] = {{'E', 1}, {'e', 1}, {'D', 0}, {'Q', 0}, {0, 0}};
  for (const auto &c : cases) {
    Check t;
    t.check->Open(c.letter, 0, "");
    EXPECT_EQ(t.check->SelectedWriter(), c.writer) << c.letter;
    EXPECT_EQ(t.burner->selected, c.writer) << c.letter;
    // Open turns polling on for the chosen writer.
    EXPECT_TRUE(t.engine->GetEnablePolling());
  }
}

TEST(MediaCheck, ASuitableMediumEnablesTheBurnAndStartsTheCountdown) {
  Check t;
  t.check->Open(0, 1000, "8x");
  EXPECT_EQ(t.check->Title(),
            "Please insert a writable media in the selected device.\nThe burning process will start automatically.");
  // The minimum of 1000 sectors is 1000 × 2048 = 2048000 bytes, which is 1.95 in units of 1048576.
  EXPECT_EQ(t.check->StatusText(), "Min. Media size 1.95 Mb.");
  EXPECT_FALSE(t.check->BurnEnabled());

  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  EXPECT_TRUE(t.check->BurnEnabled());
  EXPECT_TRUE(t.check->SpeedsVisible());
  EXPECT_EQ(t.check->Title(), "DVD+R media inserted");
  // 2295104 × 2048 = 4700372992 bytes, shown as 4.38 Gb.
  EXPECT_EQ(t.check->StatusText(), "DVD+R - 4.38 Gb. bytes free");
  // The countdown starts at 15: fourteen ticks show 14 down to 1, and the fifteenth returns true
  // to start the burn.
  for (int left = 14; left > 0; --left) {
    EXPECT_FALSE(t.check->Tick());
    EXPECT_EQ(t.check->Title(), "DVD+R media inserted, burning will start in " + std::to_string(left) + " seconds");
  }
  EXPECT_TRUE(t.check->Tick());
}

TEST(MediaCheck, TheBurnNeverStartsWithoutAReadyMedium) {
  Check t;
  t.check->Open(0, 0, "");
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  for (int i = 0; i < 10; ++i)
    EXPECT_FALSE(t.check->Tick());
  // Taken out before 15 seconds: no burn, and the countdown starts again on the next medium.
  t.burner->insert(ms_no_media, 0, 0);
  EXPECT_EQ(t.check->StatusText(), "No media in device");
  EXPECT_FALSE(t.check->BurnEnabled());
  EXPECT_TRUE(t.check->Speeds().empty());
  for (int i = 0; i < 30; ++i)
    EXPECT_FALSE(t.check->Tick());
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  for (int i = 0; i < 14; ++i)
    EXPECT_FALSE(t.check->Tick());
  // A medium that is no longer ready during the countdown sets it back to 15.
  t.burner->status = ms_not_writable;
  // Changing the status alone does nothing until the fake raises the media-changed event.
  t.burner->callback(bn_media_changed, 0, {});
  EXPECT_FALSE(t.check->BurnEnabled());
  EXPECT_FALSE(t.check->Tick());
}

TEST(MediaCheck, AMediumTooSmallIsRefusedWithTheSuitableMedia) {
  Check t;
  // The minimum of 3000000 sectors is more than the DVD+R's 2295104, so the medium is refused, the
  // tray opens once and the title lists the suitable media.
  t.check->Open(0, 3000000, "");
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  EXPECT_TRUE(t.check->MediumTooSmall());
  EXPECT_FALSE(t.check->BurnEnabled());
  EXPECT_EQ(t.check->Title(), "Incorrect media. Use one of these :\nDual Layer DVD-R Sequential, Dual Layer DVD+R");
  EXPECT_EQ(t.burner->trayOpened, 1);
  EXPECT_FALSE(t.check->Tick());

  // Without a minimum any ready medium is accepted, however small.
  Check any;
  any.check->Open(0, 0, "");
  EXPECT_EQ(any.check->StatusText(), "");
  // A one-sector erasable medium of another type still passes when the minimum is 0.
  any.burner->insert(ms_erasable, 26, 1);
  EXPECT_TRUE(any.check->BurnEnabled());
}

TEST(MediaCheck, EditingTheVolumeNameRestartsTheCountdown) {
  Check t;
  t.check->Open(0, 0, "");
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  for (int i = 0; i < 10; ++i)
    t.check->Tick();
  // After ten ticks, editing the name sets the countdown back to 15.
  t.check->VolumeNameEdited();
  EXPECT_EQ(t.check->Title(), "Burning will start in 15 seconds");
  EXPECT_EQ(t.check->Countdown(), 15);
}

TEST(MediaCheck, ClosingGivesTheEngineItsEventBack) {
  Check t;
  int seen = 0;
  // This handler is set before Open. It must not see events while the check holds them, and must
  // see them again after Close.
  t.engine->SetOnEvent([&](TAbstractHeadlessEngine *, uint8_t, int64_t, const std::string &) { ++seen; });
  t.check->Open(0, 0, "");
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  EXPECT_EQ(seen, 0);
  t.check->Close(false);
  EXPECT_EQ(t.burner->speedCode, -1); // cancelled: no speed set
  t.burner->insert(ms_blank, kDvdPlusR, 2295104);
  EXPECT_EQ(seen, 1);
}

TEST(MediaCheck, SizeTexts) {
  const struct {
    uint64_t bytes;
    const char *text;
  } cases[] = {
      {0, "0    b."},
      {1023, "1023 b."},
      {1536, "1.5 Kb."},
      {1024 * 1000, "1000 Kb."},
      {1024 * 1023 + 1000, "1023 Kb."},
      {1048576, "1 Mb."},
      {4700372992ull, "4.38 Gb."},
      {2000ull << 30, "2000 Gb."},
  };
  // Below 1024 the count is shown in bytes; 1536 gives 1.5 Kb., and 4700372992 gives 4.38 Gb.
  for (const auto &c : cases)
    EXPECT_EQ(TMediaCheck::SizeText(c.bytes), c.text) << c.bytes;
}
