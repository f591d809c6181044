// Whole discs built by vidorra-cli from generated clips, checked with independent readers.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace disc;

namespace {

// A stereo tone (the output options of the clip carry "-ac 2").
const char *kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2";

std::string picture(const std::string &size, const std::string &rate, int seconds) {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds);
}

const Clip kH264Aac("h264_aac.mkv",
                    picture("1280x720", "25", 8) + " " + kTone + " -t 8 -c:v libx264 -preset ultrafast -c:a aac");
const Clip kFilm("film_23976.mp4", picture("854x480", "24000/1001", 8) + " " + kTone +
                                       " -t 8 -c:v libx264 -preset ultrafast -c:a aac");

struct Source {
  Clip clip;
  TitleExpectation expect;
};

// One clip per kind of input users bring, with what the disc must show for it.
std::vector<Source> sources() {
  return {
      {kH264Aac, {8, true, true, 1, {}, 2, {}}},
      {Clip("mpeg4_mp3.avi", picture("640x480", "30000/1001", 8) + " " + kTone +
                                 " -t 8 -c:v mpeg4 -q:v 4 -c:a libmp3lame"),
       {8, false, false, 1, {}, 2, {}}},
      {Clip("mpeg2_ac3_51.ts", picture("720x576", "25", 8) +
                                   " -f lavfi -i sine=frequency=300:sample_rate=48000 -t 8 -c:v mpeg2video "
                                   "-c:a ac3 -ac 6 -b:a 384k"),
       {8, true, false, 1, {}, 6, {}}},
      {kFilm, {8, false, true, 1, {}, 2, {}}},
      {Clip("wmv_wma.wmv", picture("640x480", "25", 8) + " " + kTone + " -t 8 -c:v wmv2 -c:a wmav2"),
       {8, true, false, 1, {}, 2, {}}},
      {Clip("slow_15fps.mov", picture("320x240", "15", 8) + " " + kTone + " -t 8 -c:v mpeg4 -c:a aac"),
       {8, false, false, 1, {}, 2, {}}},
      {Clip("scope_235.mkv",
            picture("1280x544", "25", 8) + " " + kTone + " -t 8 -c:v libx264 -preset ultrafast -c:a aac"),
       {8, true, true, 1, {}, 2, {}}},
      {Clip("mono.mkv",
            picture("640x360", "25", 6) + " " + kTone + " -t 6 -ac 1 -c:v libx264 -preset ultrafast -c:a aac"),
       // Mono AAC is carried as two channels.
       {6, true, true, 1, {}, 2, {}}},
  };
}

// Declared here so that the clips are known before any test is listed.
const std::vector<Source> kSources = sources();

const Clip kTwoTracks("two_tracks.mkv", picture("720x576", "25", 10) +
                                            " -f lavfi -i sine=frequency=500:sample_rate=44100 " + kTone +
                                            " -t 10 -map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a mp2");
const Clip kSecond("second.mp4",
                   picture("640x360", "25", 5) + " " + kTone + " -t 5 -c:v libx264 -preset ultrafast -c:a aac");
const Clip kWhole("whole.avi", picture("640x480", "25", 8) + " " + kTone + " -t 8 -c:v mpeg4 -q:v 5 -c:a libmp3lame");
const Clip kForty("forty.mp4",
                  picture("640x360", "25", 40) + " " + kTone + " -t 40 -c:v libx264 -preset ultrafast -c:a aac");
const Clip kTen("ten.mkv",
                picture("640x360", "25", 10) + " " + kTone + " -t 10 -c:v libx264 -preset ultrafast -c:a aac");
// The first 60 % of ten.mkv: a source cut short that still opens.
const Clip kCut("cut.mkv", [](const fs::path &out) {
  auto bytes = readFile(kTen.path());
  std::FILE *f = std::fopen(out.c_str(), "wb");
  if (!f)
    return std::string("cannot be written");
  std::fwrite(bytes.data(), 1, bytes.size() * 6 / 10, f);
  std::fclose(f);
  return std::string();
});

class SourceKinds : public ::testing::TestWithParam<Source> {};

} // namespace

TEST_P(SourceKinds, BuildsAPlayableDisc) {
  const Source &s = GetParam();
  fs::path clip = s.clip.path();
  fs::path out = freshDir("kind-" + s.clip.name());
  RunResult r = runCli({"build", "-o", out.string(), clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {s.expect});
}

INSTANTIATE_TEST_SUITE_P(Inputs, SourceKinds, ::testing::ValuesIn(kSources),
                         [](const auto &info) {
                           std::string n = info.param.clip.name();
                           for (char &c : n)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return n;
                         });

TEST(Build, SeveralInputsMakeSeveralTitlesWithTheirLanguagesAndChapters) {
  fs::path a = kTwoTracks.path();
  fs::path b = kSecond.path();
  fs::path out = freshDir("two-titles");
  RunResult r = runCli({"build", "-o", out.string(), "--chapters-every", "3", a.string(), "--audio-lang",
                        "en,fr", b.string(), "--audio-lang", "de"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The summary counts both titles and what they play together.
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"(\n2 title\(s\), 0:00:15, [0-9.]+ MiB, average video bit rate [1-9][0-9]* kbit/s\n)")))
      << r.out;
  checkDisc(out, {{10, true, false, 2, {"en", "fr"}, 2, {0, 3, 6, 9}}, {5, true, true, 1, {"de"}, 2, {0, 3}}});
}

TEST(Build, ForcedStandardAndScreen) {
  fs::path a = kH264Aac.path();
  fs::path out = freshDir("forced");
  RunResult r = runCli({"build", "-o", out.string(), "--standard", "ntsc", "--screen", "4:3", a.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{8, false, false, 1, {}, 2, {}}});
}

TEST(Build, SplitInputIsOneTitle) {
  fs::path whole = kWhole.path();
  fs::path dir = workDir() / "split";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto bytes = readFile(whole);
  size_t cut = bytes.size() / 2;
  {
    std::FILE *f = std::fopen((dir / "movie.avi").c_str(), "wb");
    std::fwrite(bytes.data(), 1, cut, f);
    std::fclose(f);
    f = std::fopen((dir / "movie.avi.001").c_str(), "wb");
    std::fwrite(bytes.data() + cut, 1, bytes.size() - cut, f);
    std::fclose(f);
  }
  fs::path out = freshDir("split");
  RunResult r = runCli({"build", "-o", out.string(), (dir / "movie.avi").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{8, true, false, 1, {}, 2, {}}});
}

// mpv plays the disc through libdvdnav from the first-play program to the end without a
// decoder error; without loop playback it stops by itself after the last title.
TEST(Build, MpvPlaysTheDiscToTheEnd) {
  fs::path a = kH264Aac.path();
  fs::path b = kFilm.path();
  for (const auto &clip : {a, b}) {
    SCOPED_TRACE(clip.filename().string());
    fs::path out = freshDir("mpv-" + clip.stem().string());
    RunResult r = runCli({"build", "--no-loop", "-o", out.string(), clip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RunResult play = run("timeout 120 mpv --no-config --vo=null --ao=null --untimed --really-quiet "
                         "--msg-level=all=warn --dvd-device='" +
                         out.string() + "' dvd://");
    EXPECT_EQ(play.exitCode, 0) << "mpv did not finish the disc\n" << play.err << play.out;
    std::string problems;
    std::istringstream lines(play.out + play.err);
    for (std::string line; std::getline(lines, line);) {
      bool fromDiscReader = line.rfind("libdvd", 0) == 0;
      if (!fromDiscReader && (line.find("rror") != std::string::npos || line.find("nvalid") != std::string::npos))
        problems += line + "\n";
    }
    EXPECT_EQ(problems, "");
  }
}

// The disc fills the target size without passing it.
TEST(Build, FitsTheTargetSize) {
  fs::path clip = kForty.path();
  fs::path out = freshDir("target-size");
  RunResult r = runCli({"build", "--target-size", "12", "-o", out.string(), clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  uintmax_t bytes = 0;
  for (const auto &e : fs::directory_iterator(out / "VIDEO_TS"))
    bytes += e.file_size();
  EXPECT_LE(bytes, 12u * 1048576);
  EXPECT_GE(bytes, 9u * 1048576) << "the disc should be filled, not starved";
  // About 2.2 Mbit/s of video: half-D1 pictures.
  TitleExpectation x{40, true, true, 1, {}, 2, {}};
  x.width = 352;
  checkDisc(out, {x});
}

// A source cut short that still opens converts what it holds, with a warning, into a
// valid disc as long as the readable part.
TEST(Build, TruncatedSourceThatStillOpens) {
  fs::path cut = kCut.path();
  // The readable part, as ffprobe sees it: the time of the last picture.
  std::string times = run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                          cut.string() + "' | sort -g | tail -1")
                          .out;
  double readable = std::atof(times.c_str());
  ASSERT_GT(readable, 3.0);
  ASSERT_LT(readable, 9.0);
  fs::path out = freshDir("truncated");
  RunResult r = runCli({"build", "-o", out.string(), cut.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning:"), std::string::npos) << r.err;
  checkDisc(out, {{readable, true, true, 1, {}, 2, {}}});
}

// Automatic chapters every 4 s of an 8 s title: marks at 0 and 4 s; none at the very end,
// where it would open a cell of a few pictures.
TEST(Build, NoAutomaticChapterAtTheEndOfATitle) {
  fs::path clip = kWhole.path();
  fs::path out = freshDir("chapters-end");
  RunResult r = runCli({"build", "-o", out.string(), "--chapters-every", "4", clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{8, true, false, 1, {}, 2, {0, 4}}});
}

// "Engine Log" switches the media libraries' messages in the log on and off (the truncated
// source makes the demuxer complain); our own messages are logged either way.
TEST(Build, EngineLogSettingSwitchesTheLibrariesMessages) {
  fs::path cut = kCut.path();
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    const std::string name = on ? "engine-log-on" : "engine-log-off";
    fs::path config = freshDir(name + "-config");
    RunResult set = runCli({"settings", "set", "enc_Log_Engine_Messages", on ? "true" : "false"}, config);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    fs::path out = freshDir(name);
    fs::path logFile = out.string() + ".log";
    fs::remove(logFile);
    RunResult r = runCli({"build", "-o", out.string(), "--log", logFile.string(), cut.string()}, config);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = readFile(logFile);
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("Conversion completed"), std::string::npos) << log;
    EXPECT_EQ(log.find("ENGINE: ") != std::string::npos, on) << log;
    EXPECT_EQ(r.err.find("ENGINE"), std::string::npos) << r.err;
  }
}

// A picture full of fine detail that the MPEG-2 encoder cannot code at a low rate.
const Clip kHard("hard.mkv", "-f lavfi -i testsrc2=size=352x288:rate=25,noise=alls=30:allf=t " +
                                 std::string(kTone) + " -t 2 -c:v mpeg4 -q:v 8 -c:a mp2");

// Half-D1 pictures (352 wide, declared so in the IFO): chosen automatically when the video
// rate a small target size leaves is below 2.5 Mbit/s, always with --resolution half, never
// with --resolution full.
TEST(Build, HalfWidthPicturesForLowVideoRates) {
  fs::path clip = kSecond.path(); // 5 s, 16:9
  struct Case {
    std::string resolution, targetMB;
    int width;
  } cases[] = {{"auto", "1", 352}, {"auto", "4400", 720}, {"full", "1", 720}, {"half", "4400", 352}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.resolution + " " + c.targetMB);
    fs::path out = freshDir("resolution-" + c.resolution + "-" + c.targetMB);
    fs::path logFile = out.string() + ".log";
    fs::remove(logFile);
    RunResult r = runCli({"build", "-o", out.string(), "--log", logFile.string(), "--resolution",
                          c.resolution, "--target-size", c.targetMB, clip.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TitleExpectation x{5, true, true, 1, {}, 2, {}};
    x.width = c.width;
    checkDisc(out, {x});
    // ffprobe shows the picture at its 16:9 shape.
    std::string v = ffprobe(out / "VIDEO_TS" / "VTS_01_1.VOB", "stream=display_aspect_ratio", "v:0");
    EXPECT_NE(v.find("display_aspect_ratio=16:9"), std::string::npos) << v;
    const auto bytes = readFile(logFile);
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(log.find("Half-D1 pictures (352 pixels wide) set") != std::string::npos, c.width == 352) << log;
  }
}

// When the encoder cannot come down to the rate a small target needs, the overshoot is said
// with its figure; when the target is used up before the last title, the job ends after the
// current title, the disc keeps it with its IFO files, every title left out is named and the
// exit status is 1.
TEST(Build, UsedUpTargetSizeEndsTheJobAndNamesTheTitlesLeftOut) {
  fs::path clip = kHard.path();
  fs::path out = freshDir("used-up");
  RunResult r = runCli({"build", "-o", out.string(), "--resolution", "full", "--target-size", "1",
                        clip.string(), clip.string(), clip.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err,
      std::regex(R"(warning: Title 1: the video encoder could not come down to [0-9]+ kbit/s and needed )"
                 R"([0-9]+ kbit/s \([0-9]+%\))")))
      << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(R"(warning: The disc takes [0-9.]+ MiB, 1[0-9][0-9]% of the 1.0 MiB)")))
      << r.err;
  EXPECT_NE(r.err.find("title 2 \"hard\" left out: the target size is used up"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("title 3 \"hard\" left out: the target size is used up"), std::string::npos) << r.err;
  checkDisc(out, {{2, true, false, 1, {}, 2, {}}});
}
