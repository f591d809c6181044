/*
 * Drives TBurningEngine through a TFakeBurner whose callback plays the library's notifications
 * into the engine. Message notifications become log entries, with severity taken from a text
 * prefix, or become notify events when no log hook is set. Media and writing notifications update
 * the engine's MediaReady and Writing state and are passed on to the event handler. Further tests
 * cover the speed and writer lists read from the fake, and the free helpers that turn completion,
 * media and size codes into text.
 */
#include "burning/BurningEngine.h"
#include "FakeBurner.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The engine takes ownership of the fake. burner keeps a raw pointer so tests can set the fake's
// fields and fire its callback after the move. The pointer stays valid while engine lives.
struct Engine {
  TFakeBurner *burner;
  std::unique_ptr<TBurningEngine> engine;
  Engine() {
    auto fake = std::make_unique<TFakeBurner>();
    burner = fake.get();
    engine = std::make_unique<TBurningEngine>(std::move(fake));
  }
};

struct Entry {
  TSeverity severity;
  std::string text;
};

} // namespace

TEST(BurningEngine, MessagesReachTheLogBySeverityPrefix) {
  // A recognised prefix, colon included, is cut off and sets the severity, so the remaining text
  // keeps its leading blank. A message with no prefix, or with "Error:" not followed by a blank,
  // is logged whole as info.
  const struct {
    const char *message;
    TSeverity severity;
    const char *text;
  } cases[] = {
      {"Critical error: buffer underrun", EVT_CRITICAL, " buffer underrun"},
      {"Error: cannot open", EVT_ERROR, " cannot open"},
      {"Warning: slow medium", EVT_WARNING, " slow medium"},
      {"Info: writing lead-in", EVT_INFO, " writing lead-in"},
      {"Drive ready", EVT_INFO, "Drive ready"},
      {"Error:no blank", EVT_INFO, "Error:no blank"}, // the prefix ends with its blank
      {"100%", EVT_INFO, "100%"},
  };
  Engine e;
  std::vector<Entry> log;
  int events = 0;
  // The hook gets no arguments, so the message text arrives as the format string, never expanded.
  // That is why "100%" passes through intact.
  e.engine->OnLog = [&](const void *sender, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
    EXPECT_EQ(sender, static_cast<const TLoggingObject *>(e.engine.get()));
    EXPECT_TRUE(args.empty());
    log.push_back({sev, fmt});
  };
  // The count shows that while a log hook is set, messages are not also sent to the notify event.
  e.engine->SetOnEvent([&](TAbstractHeadlessEngine *, uint8_t, int64_t, const std::string &) { ++events; });
  for (const auto &c : cases)
    e.burner->callback(bn_message, 0, c.message);
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].severity, cases[i].severity) << cases[i].message;
    EXPECT_EQ(log[i].text, cases[i].text) << cases[i].message;
  }
  EXPECT_EQ(events, 0);

  // Without a log hook the message goes to the notify event, text and all.
  e.engine->OnLog = nullptr;
  // With OnLog cleared, the message reaches the event with code bn_message and its text unchanged,
  // prefix included.
  std::string seen;
  e.engine->SetOnEvent([&](TAbstractHeadlessEngine *, uint8_t code, int64_t, const std::string &text) {
    EXPECT_EQ(code, bn_message);
    seen = text;
  });
  e.burner->callback(bn_message, 0, "Error: x");
  EXPECT_EQ(seen, "Error: x");
}

TEST(BurningEngine, NotificationsSetMediaStateAndReachTheEvent) {
  Engine e;
  std::vector<std::pair<int, int64_t>> events;
  e.engine->SetOnEvent([&](TAbstractHeadlessEngine *sender, uint8_t code, int64_t value, const std::string &) {
    EXPECT_EQ(sender, e.engine.get());
    events.emplace_back(code, value);
  });
  const struct {
    TMediaStatus status;
    bool ready;
  } media[] = {{ms_blank, true}, {ms_not_writable, false}, {ms_erasable, true}, {ms_unknown, false}};
  // Blank and erasable media count as ready. Not-writable and unknown media do not.
  for (const auto &m : media) {
    e.burner->status = m.status;
    e.burner->callback(bn_media_changed, 0, {});
    EXPECT_EQ(e.engine->MediaReady(), m.ready) << m.status;
  }
  // The fake still reports ms_unknown here. A later change to blank makes the media ready again,
  // and bn_no_media then clears readiness.
  e.burner->callback(bn_media_changed, 0, {});
  e.burner->status = ms_blank;
  e.burner->callback(bn_media_changed, 0, {});
  e.burner->callback(bn_no_media, 0, {});
  EXPECT_FALSE(e.engine->MediaReady());

  // bn_writing sets Writing and bn_finalizing clears it. Each notification's value reaches the
  // event, so after writing, finalizing and finished, the writing event is third from last.
  e.burner->callback(bn_writing, 1234, {});
  EXPECT_TRUE(e.engine->Writing());
  e.burner->callback(bn_finalizing, 65535, {});
  EXPECT_FALSE(e.engine->Writing());
  e.burner->callback(bn_finished, bc_success, {});
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3], std::make_pair(int(bn_writing), int64_t(1234)));
  EXPECT_EQ(events.back(), std::make_pair(int(bn_finished), int64_t(bc_success)));
}

TEST(BurningEngine, AFailingHandlerNeverReachesTheLibrary) {
  Engine e;
  e.engine->SetOnEvent([](TAbstractHeadlessEngine *, uint8_t, int64_t, const std::string &) {
    throw std::runtime_error("handler failed");
  });
  e.engine->OnLog = [](const void *, TSeverity, const std::string &, const TLogArgs &) { throw 1; };
  // The engine catches exceptions from the event handler and from the log hook, including a thrown
  // int, so the callback returns normally.
  EXPECT_NO_THROW(e.burner->callback(bn_writing, 1, {}));
  EXPECT_NO_THROW(e.burner->callback(bn_message, 0, "Error: x"));
}

TEST(BurningEngine, SpeedsBecomeLinesWithTheirCodes) {
  Engine e;
  e.burner->multiples = {16.0f, 8.0f, 4.0f, 2.4f, 0.0f, 1.0f};
  e.burner->codes = {22160, 11080, 5540, 3324, 0, 1385};
  // GetSpeeds replaces the list's contents, so the "old" line disappears. The 1.0 multiple is
  // dropped because it comes after 0.0.
  std::vector<TListLine> lines{{"old", 1}};
  e.engine->GetSpeeds(lines);
  ASSERT_EQ(lines.size(), 4u); // the list ends at the first speed that is not above 0
  const char *texts[] = {"x16", "x8", "x4", "x2.4"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, texts[i]);
    EXPECT_EQ(lines[i].object, e.burner->codes[i]);
  }
  // SetSpeed selects by index. Index 3 is x2.4, so its code 3324 reaches the burner.
  e.engine->SetSpeed(lines, 3);
  EXPECT_EQ(e.burner->speedCode, 3324);
  e.engine->SetSpeed(lines, 9); // no such line: nothing changes
  EXPECT_EQ(e.burner->speedCode, 3324);

  // A whole-number multiple is printed without a fraction, so 1.0 gives "x1".
  EXPECT_EQ(SpeedText(12.5f), "x12.5");
  EXPECT_EQ(SpeedText(1.0f), "x1");
  EXPECT_EQ(SpeedText(10.0f), "x10");
}

TEST(BurningEngine, WritersAreListedWithTheirLetters) {
  Engine e;
  std::vector<TListLine> lines;
  // The fake offers two writers. Each line's object is the drive letter.
  e.engine->ListWriters(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "Writer two");
  EXPECT_EQ(lines[1].object, 'E');
}

TEST(BurningEngine, CompletionTexts) {
  EXPECT_EQ(BurnCompletionText(bc_success), "Writing successfully completed");
  EXPECT_EQ(BurnCompletionText(bc_write_error), "Write Failed - write error or aborted by user");
  EXPECT_EQ(BurnCompletionText(bc_ifo_bup_missing), "Write Failed - IFO / BUP missing");
  EXPECT_EQ(BurnCompletionText(bc_too_big), "Write Failed - Files are too big to fit on a DVD+/-R(W)");
  EXPECT_EQ(BurnCompletionText(bc_started), "Write init ok - write process has started");
  // Codes out of range, above or negative, share one fallback text.
  EXPECT_EQ(BurnCompletionText(18), "Unknown write completion status");
  EXPECT_EQ(BurnCompletionText(-1), "Unknown write completion status");
}

TEST(BurningEngine, MediaTypesAndSuitableMedia) {
  EXPECT_EQ(MediaTypeName(0x1b), "DVD+R");
  EXPECT_EQ(MediaTypeName(0x11), "DVD-R");
  EXPECT_EQ(MediaTypeName(0x2b), "Dual Layer DVD+R");
  EXPECT_EQ(MediaTypeName(1), "HDD");
  // A code with no known media type gives an empty name.
  EXPECT_EQ(MediaTypeName(6), "");
  EXPECT_EQ(MediaTypeName(0xffff), "");

  // 4 GB still fits single-layer media such as DVD+R. 6 GB needs dual layer. 9 GB fits no listed
  // medium, so the text is empty.
  EXPECT_NE(SuitableMediaText(4'000'000'000ull).find("DVD+R,"), std::string::npos);
  EXPECT_EQ(SuitableMediaText(6'000'000'000ull), "Dual Layer DVD-R Sequential, Dual Layer DVD+R");
  EXPECT_EQ(SuitableMediaText(9'000'000'000ull), "");
}
