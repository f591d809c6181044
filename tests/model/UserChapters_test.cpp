/*
 * Tests the user chapter list: a new list holds a chapter at 0, additions near an existing chapter
 * are refused, items stay sorted, and Renumber and Advance step through them.
 */
#include "model/UserChapters.h"

#include <gtest/gtest.h>

TEST(UserChapters, NewListHoldsTheTitleStart) {
  TUserChapterList l;
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(0)->start, 0);
  EXPECT_EQ(l.Current(), l.Item(0));
}

TEST(UserChapters, AddWithinFiveSecondsOfAChapterAddsNothing) {
  TUserChapterList l;
  // 441000 ticks is less than five seconds (450000 at 90 kHz) from the chapter at 0, so that
  // chapter is returned and nothing is added.
  EXPECT_EQ(l.Add(441000), l.Item(0));
  EXPECT_EQ(l.Count(), 1);
  TUserChapter *c = l.Add(450000);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(c->start, 450000);
  EXPECT_EQ(c->pts, kUserChapterNoTimeStamp);
  // Inserted in order, whatever the order of addition.
  l.Add(2000000);
  l.Add(1000000);
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Item(2)->start, 1000000);
  EXPECT_EQ(l.Item(3)->start, 2000000);
  // A day count: 10.0005 s rounds to 10 001 ms.
  EXPECT_EQ(l.AddAtTime(10.0005 / 86400.0)->start, 10001 * 90);
}

TEST(UserChapters, RenumberAndAdvanceFromJustBeforeTheNextChapter) {
  TUserChapterList l;
  l.Add(900000);
  l.Add(2700000);
  l.Item(1)->pts = 5;
  // Renumber counts from 1, sets the first chapter's pts to 0 and clears the others to
  // kUserChapterNoTimeStamp.
  l.Renumber();
  EXPECT_EQ(l.Item(0)->number, 1);
  EXPECT_EQ(l.Item(2)->number, 3);
  EXPECT_EQ(l.Item(0)->pts, 0);
  EXPECT_EQ(l.Item(1)->pts, kUserChapterNoTimeStamp);
  EXPECT_EQ(l.CurrentIndex(), 0);
  // Advance moves on only past 0.4 s (36000 ticks) before the next chapter: 900000 − 36000 =
  // 864000 is not enough, 864001 is.
  EXPECT_FALSE(l.Advance(864000));
  EXPECT_TRUE(l.Advance(864001));
  EXPECT_EQ(l.Current()->number, 2);
  EXPECT_FALSE(l.Advance(900000));
  EXPECT_TRUE(l.Advance(9000000));
  EXPECT_FALSE(l.Advance(90000000)); // no chapter after the last
}
