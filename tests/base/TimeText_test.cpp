#include "base/TimeText.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(TimeText, HoursMinutesSeconds) {
  struct Case {
    uint64_t us;
    bool withMs;
    int hourDigits;
    const char *text;
  } cases[] = {
      {0, true, 2, "00:00:00.000"},
      {3723'456'789, true, 2, "01:02:03.456"},             // parts of a millisecond are cut
      {3723'999'999, false, 2, "01:02:03"},                // parts of a second are cut, not rounded
      {uint64_t(25) * 3600'000'000, false, 2, "25:00:00"}, // hours are not cut at a day
      {uint64_t(123) * 3600'000'000, true, 2, "123:00:00.000"},
      {59'000'000, false, 1, "0:00:59"},
      {uint64_t(1) << 63, false, 2, "2562047788:00:54"}, // the largest magnitude a signed time has
  };
  for (const Case &c : cases)
    EXPECT_EQ(HmsText(c.us, c.withMs, c.hourDigits), c.text) << c.us;
  // A missing or negative time reads as zero.
  EXPECT_EQ(HmsTextOrZero(INT64_MIN), "00:00:00.000");
  EXPECT_EQ(HmsTextOrZero(-1), "00:00:00.000");
  EXPECT_EQ(HmsTextOrZero(1'500'000, false), "00:00:01");
}
