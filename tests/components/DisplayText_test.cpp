/*
 * Checks the size and duration texts shown to users, covering unit boundaries, truncation and
 * extreme inputs.
 */
#include "components/DisplayText.h"

#include <gtest/gtest.h>

// Units step by 1024, and one decimal is shown only when it is not zero. BurnSizeText keeps
// counting in Gb. where SizeText moves on to Tb.
TEST(DisplayText, SizeTexts) {
  struct Case {
    uint64_t bytes;
    const char *main, *burn;
  } cases[] = {
      {0, "0    b.", "0    b."},
      {5, "5    b.", "5    b."},
      {1023, "1023 b.", "1023 b."},
      {1024, "1 Kb.", "1 Kb."},
      {1536, "1.5 Kb.", "1.5 Kb."},
      {10 * 1024 + 256, "10.2 Kb.", "10.2 Kb."},
      {1000 * 1024, "1000 Kb.", "1000 Kb."},
      {1048575, "1023 Kb.", "1023 Kb."}, // truncated, not rounded up
      {1023590, "999 Kb.", "999 Kb."},   // 999.6 Kb.: never "1e+03"
      {4400ull << 20, "4.3 Gb.", "4.3 Gb."},
      {3ull << 40, "3 Tb.", "3072 Gb."}, // the burn dialog stops at Gb.
      {UINT64_MAX, "16777216 Tb.", "17179869184 Gb."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SizeText(c.bytes), QLatin1String(c.main)) << c.bytes;
    EXPECT_EQ(BurnSizeText(c.bytes), QLatin1String(c.burn)) << c.bytes;
  }
}

// Durations are given in microseconds: 3723456789 is 3723 s, that is 1 h 2 min 3 s, and the rest
// is cut to 456 ms.
TEST(DisplayText, DurationTexts) {
  EXPECT_EQ(DurationText(0), "00:00:00");
  EXPECT_EQ(DurationTextMs(0), "00:00:00.000");
  EXPECT_EQ(DurationText(3723'456'789), "01:02:03");
  EXPECT_EQ(DurationTextMs(3723'456'789), "01:02:03.456");
  EXPECT_EQ(DurationText(int64_t(25) * 3600'000'000), "25:00:00"); // hours are not cut at a day
  EXPECT_EQ(DurationTextMs(-1'500'000), "-00:00:01.500");
  EXPECT_FALSE(DurationText(INT64_MIN).isEmpty());
}
