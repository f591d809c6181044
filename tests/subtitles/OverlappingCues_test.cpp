// Subtitles whose times overlap: the display intervals a stream shows them in, and the
// frames a file's timing clean-up makes of them.

#include "subtitles/SubtitleFiles.h"

#include <gtest/gtest.h>

#include "SpuTestHelpers.h"

namespace {

using Lines = std::vector<std::u32string>;

// Builds an input or expected cue. Most rows leave JoinsNext false and Cues at 1, so only
// intervals that join the next one, or that count a number of subtitles other than one, pass the
// last two arguments.
TTextCue cue(int64_t start, int64_t end, Lines lines, bool joins = false, int cues = 1) {
  TTextCue c;
  c.Start = start;
  c.End = end;
  c.Lines = std::move(lines);
  c.JoinsNext = joins;
  c.Cues = cues;
  return c;
}

// Renders cues one per line for failure messages: the times, then the lines run together with no
// separator, then the join flag and the cue count. Non-ASCII characters are shown as '?' so the
// output stays plain text.
std::string describe(const std::vector<TTextCue> &cues) {
  std::string s;
  for (const auto &c : cues) {
    s += std::to_string(c.Start) + "-" + std::to_string(c.End) + " [";
    for (const auto &l : c.Lines)
      for (char32_t ch : l)
        s += ch < 128 ? char(ch) : '?';
    s += c.JoinsNext ? "] joins" : "]";
    s += " cues " + std::to_string(c.Cues) + "\n";
  }
  return s;
}

// Each row pairs cues in file order with the display intervals expected back, and the two lists
// are compared whole with operator==.
struct StackCase {
  const char *name;
  std::vector<TTextCue> in, out;
};

TEST(StackOverlappingCues, DisplayIntervals) {
  // In these rows the output Cues add up to the number of input cues. Each subtitle is counted
  // once, in the interval where it begins or into which its start is moved, so an interval made
  // only of subtitles already counted has 0. JoinsNext is set on each interval of a group except
  // the last, and is not set between cues that only touch.
  const StackCase cases[] = {
      {"two overlapping",
       {cue(1000, 5000, {U"A"}), cue(3000, 7000, {U"B"})},
       {cue(1000, 3000, {U"A"}, true), cue(3000, 5000, {U"A", U"B"}, true),
        cue(5000, 7000, {U"B"}, false, 0)}},
      {"equal starts, the first in the file above",
       {cue(1000, 4000, {U"A1", U"A2"}), cue(1000, 2000, {U"B"})},
       {cue(1000, 2000, {U"A1", U"A2", U"B"}, true, 2), cue(2000, 4000, {U"A1", U"A2"}, false, 0)}},
      {"equal starts, the other order",
       {cue(1000, 2000, {U"B"}), cue(1000, 4000, {U"A"})},
       {cue(1000, 2000, {U"B", U"A"}, true, 2), cue(2000, 4000, {U"A"}, false, 0)}},
      {"equal starts and ends",
       {cue(1000, 3000, {U"A"}), cue(1000, 3000, {U"B"})},
       {cue(1000, 3000, {U"A", U"B"}, false, 2)}},
      {"nested",
       {cue(1000, 9000, {U"A"}), cue(3000, 5000, {U"B"})},
       {cue(1000, 3000, {U"A"}, true), cue(3000, 5000, {U"A", U"B"}, true),
        cue(5000, 9000, {U"A"}, false, 0)}},
      {"chain of three, two at a time",
       {cue(1000, 4000, {U"A"}), cue(3000, 6000, {U"B"}), cue(5000, 8000, {U"C"})},
       {cue(1000, 3000, {U"A"}, true), cue(3000, 4000, {U"A", U"B"}, true), cue(4000, 5000, {U"B"}, true, 0),
        cue(5000, 6000, {U"B", U"C"}, true), cue(6000, 8000, {U"C"}, false, 0)}},
      {"chain of three, all at once",
       {cue(1000, 6000, {U"A"}), cue(2000, 7000, {U"B"}), cue(3000, 8000, {U"C"})},
       {cue(1000, 2000, {U"A"}, true), cue(2000, 3000, {U"A", U"B"}, true),
        cue(3000, 6000, {U"A", U"B", U"C"}, true), cue(6000, 7000, {U"B", U"C"}, true, 0),
        cue(7000, 8000, {U"C"}, false, 0)}},
      {"touching cues stay apart",
       {cue(1000, 3000, {U"A"}), cue(3000, 5000, {U"B"})},
       {cue(1000, 3000, {U"A"}), cue(3000, 5000, {U"B"})}},
      {"identical cues are shown once",
       {cue(1000, 3000, {U"same"}), cue(1000, 3000, {U"same"})},
       {cue(1000, 3000, {U"same"}, false, 2)}},
      {"the same text overlapping itself runs on",
       {cue(1000, 3000, {U"same"}), cue(2000, 4000, {U"same"})},
       {cue(1000, 4000, {U"same"}, false, 2)}},
      {"a moment under a picture goes to the interval before",
       {cue(1000, 3000, {U"A"}), cue(2990, 5000, {U"B"})},
       {cue(1000, 3000, {U"A"}, true, 2), cue(3000, 5000, {U"B"}, false, 0)}},
      {"a short first moment goes to the interval after",
       {cue(1000, 1020, {U"A"}), cue(1010, 3000, {U"B"})},
       {cue(1000, 3000, {U"B"}, false, 2)}},
      {"cues around a group are left alone",
       {cue(0, 500, {U"X"}), cue(1000, 5000, {U"A"}), cue(3000, 7000, {U"B"}), cue(7000, 8000, {U"Y"})},
       {cue(0, 500, {U"X"}), cue(1000, 3000, {U"A"}, true), cue(3000, 5000, {U"A", U"B"}, true),
        cue(5000, 7000, {U"B"}, false, 0), cue(7000, 8000, {U"Y"})}},
      {"a cue without time inside another is not shown",
       {cue(1000, 3000, {U"A"}), cue(2000, 2000, {U"Z"})},
       {cue(1000, 3000, {U"A"}, false, 2)}},
      {"tags left open are closed before the cue below",
       {cue(1000, 3000, {U"<i>one", U"<b><font color=\"#ff0000\">two"}), cue(2000, 4000, {U"<u>three"})},
       {cue(1000, 2000, {U"<i>one", U"<b><font color=\"#ff0000\">two"}, true),
        cue(2000, 3000, {U"<i>one", U"<b><font color=\"#ff0000\">two</font></b></i>", U"<u>three"}, true),
        cue(3000, 4000, {U"<u>three"}, false, 0)}},
      {"closed tags are left as they are",
       {cue(1000, 3000, {U"<i>one</i>"}), cue(2000, 4000, {U"two"})},
       {cue(1000, 2000, {U"<i>one</i>"}, true), cue(2000, 3000, {U"<i>one</i>", U"two"}, true),
        cue(3000, 4000, {U"two"}, false, 0)}},
  };
  for (const auto &c : cases) {
    // Within an interval, lines follow the order of the cues in the input, as the two equal-start
    // rows show.
    const auto got = StackOverlappingCues(c.in);
    EXPECT_EQ(got, c.out) << c.name << "\ngot:\n" << describe(got) << "wanted:\n" << describe(c.out);
  }
}

// Frames of an SRT file through the file's clean-up: overlapping subtitles are stacked, the
// pieces of one group follow each other without the gap left between other frames.
TEST(StackOverlappingCues, FileCleanUpStacksBeforeTiming) {
  // Each test writes into its own fresh folder under this process's temporary root.
  auto dir = spu_test::tempDir("overlap-file");
  spu_test::writeFile(dir / "o.srt", "1\n00:00:01,000 --> 00:00:05,000\nfirst\n\n"
                                     "2\n00:00:03,000 --> 00:00:07,000\nsecond\nline two\n\n"
                                     "3\n00:00:07,000 --> 00:00:08,000\nthird\n\n"
                                     "4\n00:00:09,000 --> 00:00:10,000\nfourth\n\n"
                                     "5\n00:00:09,000 --> 00:00:10,000\nfifth\n");
  // The file is built on this list, and the test reads its results back from the list.
  TSttFrameList frames;
  TSttFile file(&frames);
  std::vector<std::string> log;
  // Entries are kept fully formatted, so the report below can be found by its text with the count
  // filled in.
  file.OnLog = [&](const void *, TSeverity, const std::string &fmt, const TLogArgs &a) {
    log.push_back(FormatLogText(fmt, a));
  };
  file.Open((dir / "o.srt").string());
  // LoadSrt returns the number of subtitles read: all five, before any stacking.
  ASSERT_EQ(file.LoadSrt(), 5);
  // Two groups stacked, and the last piece of the first group ends 50 ms before the third
  // subtitle that touches it.
  EXPECT_EQ(file.CleanupTiming(), 3);
  struct Want {
    int64_t start, duration;
    Lines lines;
  };
  // The first group becomes three pieces at 1000, 3000 and 5000 ms, and the third subtitle stays
  // alone. The fourth and fifth subtitles have equal times, so they become one frame with both
  // texts.
  const std::vector<Want> want = {{1000, 2000, {U"first"}},
                                  {3000, 2000, {U"first", U"second", U"line two"}},
                                  {5000, 1950, {U"second", U"line two"}},
                                  {7000, 1000, {U"third"}},
                                  {9000, 1000, {U"fourth", U"fifth"}}};
  // Five subtitles give five frames: stacking adds two pieces to the first group and merges the
  // last two subtitles into one frame.
  ASSERT_EQ(frames.Count(), int(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    const TSttFrame *f = frames.Item(int(i));
    EXPECT_EQ(f->Start, want[i].start) << i;
    EXPECT_EQ(f->Duration, want[i].duration) << i;
    EXPECT_EQ(f->Lines, want[i].lines) << i;
    // Stacked pieces still belong to the file that loaded them.
    EXPECT_EQ(f->Owner, &file);
    EXPECT_EQ(f->StreamId, ' ');
  }
  // Cue counts follow the subtitles, not the frames: the first group's two subtitles are spread
  // over its three pieces, and the merged frame counts both of its own.
  EXPECT_EQ(frames.Item(0)->Cues + frames.Item(1)->Cues + frames.Item(2)->Cues, 2);
  EXPECT_EQ(frames.Item(4)->Cues, 2);
  bool reported = false;
  for (const auto &l : log)
    reported = reported || l.find("4 overlapping subtitles are shown together") != std::string::npos;
  EXPECT_TRUE(reported) << ::testing::PrintToString(log);
}

} // namespace

namespace {

// Subtitles not handed out when a title's pictures end are counted per file by the
// subtitles that begin in them, not by frames; excluded streams count for nothing.
TEST(StackOverlappingCues, SubtitlesLeftAfterTheLastPicture) {
  // The file holds a lone "x", then an overlapping pair A and B, then "C".
  auto dir = spu_test::tempDir("overlap-left");
  spu_test::writeFile(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n\n"
                                     "2\n00:00:05,000 --> 00:00:08,000\nA\n\n"
                                     "3\n00:00:06,000 --> 00:00:09,000\nB\n\n"
                                     "4\n00:00:10,000 --> 00:00:11,000\nC\n");
  spu_test::writeFile(dir / "b.srt", "1\n00:00:12,000 --> 00:00:13,000\nno\n\n"
                                     "2\n00:00:14,000 --> 00:00:15,000\nnone\n");
  spu_test::writeFile(dir / "c.srt", "1\n00:00:20,000 --> 00:00:21,000\nlate\n");
  TSttList list;
  TSttFile *a = list.AddFile(), *b = list.AddFile(), *c = list.AddFile();
  a->Open((dir / "a.srt").string());
  b->Open((dir / "b.srt").string());
  // Excluding b's only stream keeps its two subtitles out of CuesLeft entirely.
  b->SetDiscardStreams("1");
  c->Open((dir / "c.srt").string());
  ASSERT_TRUE(list.Prepare());
  // Before anything is handed out every file with subtitles is listed.
  using Left = std::vector<std::pair<const TSttFile *, int>>;
  // The four subtitles of a are counted as written, even though A and B overlap.
  EXPECT_EQ(list.CuesLeft(), (Left{{a, 4}, {c, 1}}));
  // The pictures end at 6.5 s: "x", "A" and "A" above "B" are out; of "B" alone and "C"
  // only "C" begins later.
  TSttPacket p;
  // Times are in 90 kHz ticks, milliseconds × 90. Packets are handed out until the next one would
  // start after 6.5 s.
  while (list.NextTime() <= 6500 * 90)
    list.NextPacket(p, true);
  EXPECT_EQ(list.CuesLeft(), (Left{{a, 1}, {c, 1}}));
  // Draining every packet leaves nothing; NextPacket returns a negative value once the list has no
  // more.
  while (list.NextPacket(p, true) >= 0) {
  }
  EXPECT_TRUE(list.CuesLeft().empty());
}

} // namespace
