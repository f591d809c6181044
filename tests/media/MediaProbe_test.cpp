/*
 * Checks ProbeMediaFile against clips generated by the fixtures, with ffmpeg-made files as the
 * only input. The first test reads one accepted Matroska clip and one AVI split into two pieces,
 * checking streams, languages, rate, aspect and durations. The second runs a table of files that
 * must be refused or accepted, each through a fresh TAv_input_file whose log goes to a LogSink. It
 * compares the refusal kind, its text, and that text rebuilt from its format and arguments.
 */
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "media/InputFile.h"
#include "media/MediaProbe.h"

using fixtures::clip;
using fixtures::LogSink;

TEST(MediaProbe, DescribesWhatTheEngineSees) {
  LogSink log;
  const TProbeResult p = ProbeMediaFile(clip("two_audio.mkv"), log.hook());
  ASSERT_TRUE(p.opened) << log.all();
  EXPECT_TRUE(p.accepted);
  EXPECT_EQ(p.refusalKind, TProbeRefusal::None);
  EXPECT_TRUE(p.refusal.empty());
  EXPECT_EQ(p.formatName, "matroska,webm");
  EXPECT_TRUE(p.hasVideo);
  EXPECT_EQ(p.audioCount, 2);
  ASSERT_EQ(p.streams.size(), 3u);
  EXPECT_EQ(p.streams[0].kind, TStreamKind::Video);
  EXPECT_EQ(p.streams[0].codecName, "h264");
  EXPECT_EQ(p.streams[0].description.rfind("Video: h264", 0), 0u) << p.streams[0].description;
  EXPECT_EQ(p.streams[1].kind, TStreamKind::Audio);
  EXPECT_EQ(p.streams[1].language, "eng");
  EXPECT_EQ(p.streams[2].language, "fre");
  EXPECT_EQ(p.rateNum, 25);
  EXPECT_EQ(p.rateDen, 1);
  // The clip is 320x240 with square pixels, so 320/240 gives 4:3.
  EXPECT_NEAR(p.displayAspect, 4.0 / 3.0, 0.001);
  EXPECT_TRUE(p.analysed);
  EXPECT_TRUE(p.syncOk);
  // The probe's duration here equals what the container declares, and the clip holds 3 s of
  // picture and sound.
  EXPECT_EQ(p.durationUs, p.containerDurationUs);
  EXPECT_GE(p.durationUs, 3000000);

  // The clip was cut at a byte offset into movie.avi and movie.avi.001, and both paths must come
  // back in order.
  const TProbeResult split = ProbeMediaFile(clip("split/movie.avi"), log.hook());
  EXPECT_EQ(split.pieces,
            (std::vector<std::string>{clip("split/movie.avi"), clip("split/movie.avi") + ".001"}));
  // The rate is that of mpeg4_mp3.avi, the clip the pieces were cut from: 30000/1001.
  EXPECT_EQ(split.rateNum, 30000);
  EXPECT_EQ(split.rateDen, 1001);
}

// The reasons a file cannot become a title, each with the file's name; the caller logs them.
TEST(MediaProbe, RefusalsNameTheFileAndTheReason) {
  // Nothing creates this file, so opening it fails.
  const std::string missing = (testclips::clipFolder() / "nothing-here.avi").string();
  struct Case {
    std::string path;
    std::vector<std::string> refusedCodecs;
    TProbeRefusal kind;
    std::string refusal;
  } cases[] = {
      {missing, {}, TProbeRefusal::NotOpened, "File \"" + missing + "\" is unsupported or not A/V file"},
      {clip("empty.avi"),
       {},
       TProbeRefusal::NotOpened,
       "File \"" + clip("empty.avi") + "\" is unsupported or not A/V file"},
      {clip("notes.avi"),
       {},
       TProbeRefusal::NotOpened,
       "File \"" + clip("notes.avi") + "\" is unsupported or not A/V file"},
      {clip("truncated.mp4"),
       {},
       TProbeRefusal::NotOpened,
       "File \"" + clip("truncated.mp4") + "\" is unsupported or not A/V file"},
      {clip("audio_only.m4a"),
       {},
       TProbeRefusal::NoVideo,
       "File \"" + clip("audio_only.m4a") + "\" not added (doesn't contain a video stream)"},
      // A refused codec is named by the library's short name, matched without case.
      {clip("two_audio.mkv"),
       {"", "AAC"},
       TProbeRefusal::RefusedCodec,
       "File \"two_audio.mkv\" not added (no support for Stream \"aac\")"},
      {clip("two_audio.mkv"), {"mpeg4"}, TProbeRefusal::None, ""},
  };
  for (const Case &c : cases) {
    LogSink log;
    TAv_input_file input;
    input.OnLog = log.hook();
    const TProbeResult p = ProbeMediaFile(input, c.path, c.refusedCodecs);
    // Every kind except NotOpened means the file did open.
    EXPECT_EQ(p.opened, c.kind != TProbeRefusal::NotOpened) << c.path;
    EXPECT_EQ(p.accepted, c.kind == TProbeRefusal::None) << c.path;
    EXPECT_EQ(p.refusalKind, c.kind) << c.path;
    EXPECT_EQ(p.refusal, c.refusal);
    EXPECT_EQ(FormatLogText(p.refusalFmt, p.refusalArgs), c.refusal);
    // The refusal text must not reach the log here.
    EXPECT_FALSE(c.refusal.empty() ? false : log.contains(c.refusal)) << log.all();
  }
}
