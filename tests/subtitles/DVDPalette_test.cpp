/*
 * Tests TDVDPalette, a table of at most 16 colours. Add compares colours without their top byte
 * and skips duplicates and anything past 16 entries. Nearest picks the least squared RGB distance,
 * taking the lower index on ties, and Load replaces the whole table.
 */
#include "subtitles/DVDPalette.h"

#include <gtest/gtest.h>

namespace {

TEST(DVDPalette, AddIgnoresDuplicatesByColourAndAFullTable) {
  TDVDPalette p;
  EXPECT_EQ(p.Nearest(0x123456), 0); // empty table
  EXPECT_EQ(p.IndexOf(0), -1);
  p.Add(0x000000);
  p.Add(0xFF000000); // same colour, other top byte
  p.Add(0xFFFFFF);
  EXPECT_EQ(p.Count(), 2);
  // After black and white, the grey steps fill indices 2 to 15, so 15*0x010101 sits at 15 and
  // steps 16 to 19 are dropped.
  for (uint32_t i = 2; i < 20; ++i)
    p.Add(i * 0x010101);
  EXPECT_EQ(p.Count(), 16);
  EXPECT_EQ(p.IndexOf(17 * 0x010101), -1);
  EXPECT_EQ(p.IndexOf(15 * 0x010101), 15);
  EXPECT_EQ(p.Item(16), 0u);
}

TEST(DVDPalette, NearestBySquaredDistanceFirstOnTies) {
  TDVDPalette p;
  p.Add(0x000000);
  p.Add(0xFFFFFF);
  p.Add(0x0000FF); // red
  EXPECT_EQ(p.Nearest(0x0000FF), 2);
  EXPECT_EQ(p.Nearest(0x101010), 0);
  EXPECT_EQ(p.Nearest(0xF0F0F0), 1);
  EXPECT_EQ(p.Nearest(0x000080), 2); // 128² to black, 127² to red
  TDVDPalette tie;
  tie.Add(0x000010);
  tie.Add(0x000030);
  // Both entries are 0x10 away from 0x20, so the first added one wins.
  EXPECT_EQ(tie.Nearest(0x000020), 0);
}

TEST(DVDPalette, LoadReplacesAll) {
  TDVDPalette p;
  p.Add(0x123456);
  uint32_t c[16];
  for (int i = 0; i < 16; ++i)
    c[i] = uint32_t(i) << 4;
  p.Load(c);
  EXPECT_EQ(p.Count(), 16);
  EXPECT_EQ(p.Item(0), 0u);
  EXPECT_EQ(p.Item(15), 0xF0u);
}

} // namespace
