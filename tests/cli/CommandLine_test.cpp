#include "cli/CommandLine.h"
#include "cli/Progress.h"

#include <gtest/gtest.h>

using namespace cli;

TEST(BuildArguments, OptionsAndPerInputTrackSettings) {
  auto r = parseBuildArguments({"-o", "out", "--standard", "ntsc", "--screen=16:9", "a.mkv", "--audio-lang",
                                "en,fr", "--delay", "-120,40", "b.avi", "--quality", "1", "--target-size",
                                "700", "--threads", "2", "--force", "--no-auto-chapters", "--log", "x.log", "--no-loop"});
  ASSERT_TRUE(r.request) << r.error;
  const auto &q = *r.request;
  EXPECT_EQ(q.output, "out");
  EXPECT_EQ(q.standard, Standard::Ntsc);
  EXPECT_EQ(q.screen, Screen::Wide);
  ASSERT_EQ(q.inputs.size(), 2u);
  EXPECT_EQ(q.inputs[0].path, "a.mkv");
  EXPECT_EQ(q.inputs[0].audioLanguages, (std::vector<std::string>{"en", "fr"}));
  EXPECT_EQ(q.inputs[0].audioDelaysMs, (std::vector<int64_t>{-120, 40}));
  EXPECT_TRUE(q.inputs[1].audioLanguages.empty());
  EXPECT_EQ(q.quality, 1);
  EXPECT_EQ(q.targetSizeMB, 700);
  EXPECT_EQ(q.threads, 2);
  EXPECT_TRUE(q.force);
  EXPECT_EQ(q.chaptersEverySec, 0);
  EXPECT_EQ(q.logFile, "x.log");
  EXPECT_FALSE(q.loop);
  EXPECT_TRUE(parseBuildArguments({"a.avi"}).request->loop);
}

TEST(BuildArguments, UsageErrorsNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char *fragment;
  } cases[] = {
      {{}, "no INPUT"},
      {{"--audio-lang", "en", "a.avi"}, "must follow the INPUT"},
      {{"a.avi", "--audio-lang", "eng"}, "two-letter"},
      {{"a.avi", "--delay", "x"}, "milliseconds"},
      {{"a.avi", "--standard", "secam"}, "auto, pal or ntsc"},
      {{"a.avi", "--screen", "21:9"}, "4:3 or 16:9"},
      {{"a.avi", "--quality", "4"}, "1, 2 or 3"},
      {{"a.avi", "--target-size"}, "needs a value"},
      {{"a.avi", "--bogus"}, "unknown option --bogus"},
      {{"a.avi", "--chapters-every", "0"}, "seconds"},
  };
  for (const auto &c : cases) {
    auto r = parseBuildArguments(c.args);
    EXPECT_FALSE(r.request);
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
  }
}

TEST(BuildArguments, AutomaticChapterRule) {
  BuildRequest automatic;
  EXPECT_EQ(chapterIntervalFor(automatic, 14 * 60 + 59), 0);
  EXPECT_EQ(chapterIntervalFor(automatic, 15 * 60), 300);
  BuildRequest every;
  every.chaptersEverySec = 60;
  EXPECT_EQ(chapterIntervalFor(every, 30), 60);
  BuildRequest none;
  none.chaptersEverySec = 0;
  EXPECT_EQ(chapterIntervalFor(none, 7200), 0);
}
