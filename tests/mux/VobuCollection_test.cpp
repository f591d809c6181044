#include <gtest/gtest.h>

#include "mux/VobuCollection.h"

namespace {

// VOBUs of 0.48 s (43 200 ticks) from t = 0, 100 sectors each, cells switching at `cellAt`.
TVobuCollection title(int count, int cellAt = 1 << 30) {
  TVobuCollection c;
  for (int i = 0; i < count; ++i) {
    TVobuData v;
    v.StartSector = uint32_t(i * 100);
    v.StartTime = int64_t(i) * 43200;
    v.EndTime = v.StartTime + 43200;
    v.CellNumber = i >= cellAt ? 2 : 1;
    v.VobNumber = 1;
    c.Vobus.push_back(v);
  }
  return c;
}

TEST(VobuCollection, TimeMapCountsAndEntries) {
  struct Case {
    int64_t endTicks;
    size_t count;
  } cases[] = {
      {180000, 0}, // 2 s: rounds to 0, no map
      {180090, 1}, // 2.001 s
      {855000, 2}, // 9.5 s: round(2.375)
      {990000, 3}, // 11 s
      {540000, 2}, // 6 s: 1.5 rounds to even
      {900000, 2}, // 10 s: 2.5 rounds to even
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.endTicks);
    TVobuCollection t = title(int(c.endTicks / 43200) + 1);
    t.Vobus.back().EndTime = c.endTicks;
    EXPECT_EQ(t.TimeMap(4).size(), c.count);
  }
  // 11 s: entries at 4 s and 8 s; no VOBU starts at or after 12 s, so the third entry is the
  // last VOBU, #22.
  TVobuCollection t = title(23);
  t.Vobus.back().EndTime = 990000;
  auto map = t.TimeMap(4);
  ASSERT_EQ(map.size(), 3u);
  // 4 s = 360 000: first VOBU starting at or after it is #9 (388 800); the entry is the one
  // before it, #8, which holds the 4 s point.
  EXPECT_EQ(map[0], 800u);
  EXPECT_EQ(map[1], 1600u);
  EXPECT_EQ(map[2], 2200u);
}

TEST(VobuCollection, TimeMapMarksCellChanges) {
  TVobuCollection t = title(40, 12);
  auto map = t.TimeMap(4);
  ASSERT_EQ(map.size(), 5u); // 19.2 s
  EXPECT_EQ(map[0], 800u);
  EXPECT_EQ(map[1], 1600u | 0x80000000u); // VOBU #17 lies in cell 2
  EXPECT_EQ(map[2], 2400u);               // VOBU #25 starts at 12 s exactly
}

TEST(VobuCollection, AttributeRecordsAndControlWords) {
  TVobuCollection c;
  TAudioStreamAttr ac3;
  ac3.CodingMode = acm_ac3;
  ac3.Channels = 6;
  ac3.Language = "fr";
  TAudioStreamAttr mp2;
  mp2.CodingMode = acm_mpeg;
  mp2.Channels = 2;
  EXPECT_EQ(c.AddAudio(ac3), 0);
  EXPECT_EQ(c.AddAudio(mp2), 1);
  EXPECT_EQ(c.AudioAttributes(0), (std::array<uint8_t, 8>{0x04, 0xC5, 'f', 'r', 0, 0, 0, 0}));
  EXPECT_EQ(c.AudioAttributes(1), (std::array<uint8_t, 8>{0x40, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.AudioAttributes(2), (std::array<uint8_t, 8>{}));
  EXPECT_EQ(c.AudioControl(1), 0x8100);
  EXPECT_EQ(c.AudioControl(2), 0);

  TSubpictureStreamAttr sp;
  sp.StreamNumber = 0;
  sp.Language = "de";
  EXPECT_EQ(c.AddSubpicture(sp), 0);
  EXPECT_EQ(c.AddSubpicture(sp), 0); // already present
  sp.StreamNumber = 1;
  sp.Language.clear();
  EXPECT_EQ(c.AddSubpicture(sp), 1);
  EXPECT_EQ(c.SubpictureAttributes(0), (std::array<uint8_t, 6>{1, 0, 'd', 'e', 0, 0}));
  EXPECT_EQ(c.SubpictureAttributes(1), (std::array<uint8_t, 6>{}));
  EXPECT_EQ(c.SubpictureControl(0), 0x80000000u);
  EXPECT_EQ(c.SubpictureControl(1), 0x81010101u);
  EXPECT_EQ(c.SubpictureControl(2), 0u);
  for (int i = 0; i < 10; ++i)
    c.AddAudio(mp2);
  EXPECT_EQ(c.AudioCount(), 8);
}

TEST(VobuCollection, DurationInFrames) {
  TVobuCollection c = title(10);
  EXPECT_EQ(c.DurationFrames(), 120); // 10 x 12 frames at 25
  c.FrameRate = 30;
  EXPECT_EQ(c.DurationFrames(), 144);
}

} // namespace
