#include "media/Chapters.h"

#include <gtest/gtest.h>

TEST(Chapters, NewListHoldsTheTitleStart) {
  TChapterList l;
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(0).start, 0);
  EXPECT_EQ(l.Item(0).pts, 0);
  EXPECT_EQ(l.CurrentIndex(), 0);
  EXPECT_FALSE(l.Advance(INT64_MAX)); // no chapter after the only one
}

TEST(Chapters, AddKeepsTheOrderAndDropsTheStartAndRepeats) {
  TChapterList l;
  for (int64_t ticks :
       {int64_t(180000), int64_t(90000), int64_t(0), int64_t(-5), int64_t(90000), int64_t(90001)})
    l.Add(ticks);
  EXPECT_EQ(l.Starts(), (std::vector<int64_t>{0, 90000, 90001, 180000}));
  for (int i = 1; i < l.Count(); ++i)
    EXPECT_EQ(l.Item(i).pts, NOTS);
}

TEST(Chapters, AdvanceFromJustBeforeTheNextChapterAndRecordWhereItsCellBegan) {
  TChapterList l;
  l.Add(900000);
  l.Add(2700000);
  EXPECT_FALSE(l.Advance(864000)); // 0.4 s early is not yet
  EXPECT_TRUE(l.Advance(864001));
  EXPECT_EQ(l.CurrentIndex(), 1);
  // The chapter's start is the key picture that opens its cell, recorded once.
  EXPECT_EQ(l.Current().pts, NOTS);
  EXPECT_FALSE(l.Advance(900000));
  EXPECT_TRUE(l.CellStarted(918000));
  EXPECT_FALSE(l.CellStarted(954000));
  EXPECT_EQ(l.Current().pts, 918000);
  // One chapter per call, even when the time is past several.
  l.Add(3600000);
  EXPECT_TRUE(l.Advance(9000000));
  EXPECT_EQ(l.CurrentIndex(), 2);
  EXPECT_TRUE(l.CellStarted(9000000));
  EXPECT_EQ(l.Current().pts, 9000000);
  // A chapter inserted before the current one keeps the current one current.
  l.Add(450000);
  EXPECT_EQ(l.CurrentIndex(), 3);
  EXPECT_EQ(l.Current().start, 2700000);
  // A new conversion starts over.
  l.Restart();
  EXPECT_EQ(l.CurrentIndex(), 0);
  EXPECT_EQ(l.Item(0).pts, 0);
  for (int i = 1; i < l.Count(); ++i)
    EXPECT_EQ(l.Item(i).pts, NOTS) << i;
}

TEST(Chapters, AutomaticChapters) {
  struct Case {
    int64_t durationUs, everyMs, minDurationMs;
    size_t count;
  } cases[] = {
      {720LL * 1000000, 300000, 0, 2},         // 12 minutes every 5: 5:00 and 10:00
      {600LL * 1000000, 300000, 0, 1},         // no mark at the very end of an exact multiple
      {60LL * 1000000, 20000, 0, 2},           // 60 s every 20 s: 0, 20 and 40 s
      {60999999, 20000, 0, 2},                 // 60 s is less than one second before the end
      {61LL * 1000000, 20000, 0, 3},           // exactly one second before the end
      {720LL * 1000000, 300000, 900000, 0},    // shorter than the minimum
      {900LL * 1000000, 300000, 900000, 2},    // exactly the minimum
      {1300LL * 60 * 1000000, 300000, 0, 254}, // at most 254 marks besides the title start
      {3600LL * 1000000, 0, 0, 0},             // no interval
      {0, 300000, 0, 0},
      {NOTS, 300000, 0, 0},
  };
  for (const Case &c : cases) {
    const std::vector<int64_t> starts = AutomaticChapters(c.durationUs, c.everyMs, c.minDurationMs);
    ASSERT_EQ(starts.size(), c.count) << c.durationUs;
    for (size_t i = 0; i < starts.size(); ++i)
      EXPECT_EQ(starts[i], int64_t(i + 1) * c.everyMs);
  }
}
