// Which streams of a file make the title: the picture stream among cover pictures and
// further video streams.

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "media/InputFile.h"
#include "media/MediaProbe.h"

using fixtures::clip;
using fixtures::LogSink;
namespace fs = std::filesystem;

namespace {

const std::string kCoverPicture = "-f lavfi -i color=red:size=320x320:duration=1 -frames:v 1 ";

// A 16:9 picture at 25 fps with sound, and a 320x320 cover picture stored as the container
// stores covers (after the picture stream, as ffprobe lists it).
const testclips::Clip kCoverMp4("cover.mp4",
                                fixtures::video("25", "640x360", 3) + fixtures::tone(3) +
                                    "-f lavfi -i color=red:size=320x320:duration=1 -map 0:v -map 1:a "
                                    "-map 2:v -frames:v:1 1 -c:v:0 libx264 -preset ultrafast "
                                    "-c:v:1 mjpeg -disposition:v:1 attached_pic -c:a aac");
const testclips::Clip kCoverMkv("cover.mkv", testclips::Maker([](const fs::path &out) {
                                  const fs::path jpeg = out.string() + ".jpg";
                                  std::string why = testclips::ffmpeg(kCoverPicture, jpeg);
                                  if (why.empty())
                                    why = testclips::ffmpeg(fixtures::video("25", "640x360", 3) +
                                                                fixtures::tone(3) + "-attach '" +
                                                                jpeg.string() +
                                                                "' -metadata:s:t mimetype=image/jpeg" +
                                                                fixtures::kX264 + "-c:a aac",
                                                            out);
                                  std::error_code ec;
                                  fs::remove(jpeg, ec);
                                  return why;
                                }));
// A second, smaller video stream at another rate after the first.
const testclips::Clip kTwoVideos("two_videos.mkv", fixtures::video("25", "640x360", 3) +
                                                       fixtures::video("30", "320x240", 3) +
                                                       fixtures::tone(3) + "-map 0:v -map 1:v -map 2:a" +
                                                       fixtures::kX264 + "-c:a aac");
// Music files whose only picture is their cover.
const testclips::Clip kSongMp3("song.mp3", fixtures::tone(10) + kCoverPicture +
                                               "-map 0:a -map 1:v -c:v mjpeg -disposition:v attached_pic "
                                               "-c:a libmp3lame");
const testclips::Clip kSongM4a("song.m4a",
                               fixtures::tone(10) + kCoverPicture +
                                   "-map 0:a -map 1:v -c:v mjpeg -disposition:v attached_pic -c:a aac");

// Nine sound tracks, one more than a DVD carries.
const testclips::Clip kNineAudio("nine_audio.mkv", [] {
  std::string inputs = fixtures::video("25", "160x120", 1), maps = "-map 0:v";
  for (int k = 1; k <= 9; ++k) {
    inputs += fixtures::tone(1, 100 * k);
    maps += " -map " + std::to_string(k) + ":a";
  }
  return inputs + maps + " -c:v mpeg4 -c:a mp2 -ac 1";
}());

} // namespace

// The title's picture is the first real video stream: its size, shape and rate, whatever
// cover pictures or further video streams the file holds; a file whose only picture is a
// cover is refused like a file without video.
TEST(StreamChoice, TheTitlePictureIsTheFirstRealVideoStream) {
  struct Case {
    const testclips::Clip &source;
    bool accepted;
    int videoIndex;
  } cases[] = {{kCoverMp4, true, 0},
               {kCoverMkv, true, 0},
               {kTwoVideos, true, 0},
               {kSongMp3, false, -1},
               {kSongM4a, false, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.name());
    LogSink log;
    TAv_input_file input;
    input.OnLog = log.hook();
    const TProbeResult p = ProbeMediaFile(input, c.source.path().string());
    ASSERT_TRUE(p.opened) << log.all();
    EXPECT_EQ(p.accepted, c.accepted) << p.refusal;
    EXPECT_EQ(input.VideoStreamIndex(), c.videoIndex);
    if (!c.accepted) {
      EXPECT_EQ(p.refusalKind, TProbeRefusal::NoVideo);
      EXPECT_FALSE(p.hasVideo);
      continue;
    }
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.rateNum, 25);
    EXPECT_EQ(p.rateDen, 1);
    EXPECT_NEAR(p.displayAspect, 16.0 / 9.0, 0.01);
    // The cover's single picture does not hold the analysis of the stream starts back.
    EXPECT_TRUE(p.syncOk);
  }
}
