#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "media/MediaProbe.h"

using fixtures::clip;
using fixtures::LogSink;

TEST(MediaProbe, DescribesWhatTheEngineSees) {
  LogSink log;
  const TProbeResult p = ProbeMediaFile(clip("two_audio.mkv"), log.hook());
  ASSERT_TRUE(p.opened) << log.all();
  EXPECT_TRUE(p.accepted);
  EXPECT_TRUE(p.refusal.empty());
  ASSERT_EQ(p.streams.size(), 3u);
  EXPECT_EQ(p.streams[1].language, "eng");
  EXPECT_EQ(p.streams[2].language, "fre");
  EXPECT_TRUE(p.syncOk);
  const std::string text = DescribeProbe(p);
  for (const char *part :
       {"Format: matroska,webm", "Duration: 00:00:03.0", "Streams: 3", "  #0 Video: h264", "  #1 Audio: aac",
        "[fre]", "Frame rate: 25.000 (25/1)", "Display aspect: 1.333", "Sync: ok", "Usable as a title: yes"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  const std::string split = DescribeMediaFile(clip("split/movie.avi"), log.hook());
  EXPECT_NE(split.find("continued by: " + clip("split/movie.avi") + ".001"), std::string::npos) << split;
  EXPECT_NE(split.find("Frame rate: 29.970 (30000/1001)"), std::string::npos) << split;
}

// The reasons a file cannot become a title, each logged with the file's name.
TEST(MediaProbe, RefusalsAreLoggedWithTheFileAndTheReason) {
  const std::string missing = (fixtures::Clips::instance().dir() / "nothing-here.avi").string();
  struct Case {
    std::string path;
    bool opens;
    std::string warning;
  } cases[] = {
      {missing, false, "File \"" + missing + "\" is unsupported or not A/V file"},
      {clip("empty.avi"), false, "File \"" + clip("empty.avi") + "\" is unsupported or not A/V file"},
      {clip("notes.avi"), false, "File \"" + clip("notes.avi") + "\" is unsupported or not A/V file"},
      {clip("truncated.mp4"), false, "File \"" + clip("truncated.mp4") + "\" is unsupported or not A/V file"},
      {clip("audio_only.m4a"), true,
       "File \"" + clip("audio_only.m4a") + "\" not added (doesn't contain a video stream)"},
  };
  for (const Case &c : cases) {
    LogSink log;
    const TProbeResult p = ProbeMediaFile(c.path, log.hook());
    EXPECT_EQ(p.opened, c.opens) << c.path;
    EXPECT_FALSE(p.accepted) << c.path;
    EXPECT_EQ(p.refusal, c.warning);
    EXPECT_TRUE(log.has(EVT_WARNING, c.warning)) << log.all();
    EXPECT_EQ(DescribeProbe(p).empty(), !c.opens);
  }
}
