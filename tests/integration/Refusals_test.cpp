// Bad input and unsafe output folders are refused with one clear line, exit status 1,
// and no IFO written.

#include "DiscChecks.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace disc;

namespace {

const Clip kAudioOnly("audio_only.mp3", "-f lavfi -i sine=frequency=440:duration=3");
const Clip kGood("good.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i "
                             "sine=frequency=440:duration=4 -c:v libx264 -preset ultrafast -c:a aac");
const Clip kShort("short.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                               "sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -c:a aac");
// Pixels a thousand times as high as wide: a broken header, built as square pixels.
const Clip kThinPixels("thin_pixels.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2,setsar=1/1000 "
                                          "-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:v mpeg4 -c:a libmp3lame");
const Clip kLong("long.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=60 -f lavfi -i "
                             "sine=frequency=440:duration=60 -c:v libx264 -preset ultrafast -c:a aac");

} // namespace

TEST(Refusals, BadInputsNameTheFileAndWriteNoIfo) {
  fs::path dir = workDir() / "bad-inputs";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path empty = dir / "empty.avi";
  writeText(empty, "");
  fs::path text = dir / "notes.mkv";
  writeText(text, "these are not moving pictures\n");
  fs::path audioOnly = kAudioOnly.path();
  fs::path good = kGood.path();
  auto goodBytes = readFile(good);
  fs::path truncated = dir / "truncated.mp4";
  {
    // The first kilobytes only: the index at the end is missing, nothing can be opened.
    std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char *>(goodBytes.data()), 2000);
  }
  fs::path cases[] = {dir / "missing.avi", empty, text, audioOnly, truncated};
  for (const auto &bad : cases) {
    fs::path out = freshDir("refused-" + bad.filename().string());
    RunResult r = runCli({"build", "-o", out.string(), good.string(), bad.string()});
    EXPECT_EQ(r.exitCode, 1) << bad << "\n" << r.err;
    EXPECT_NE(r.err.find(bad.filename().string()), std::string::npos) << r.err;
    EXPECT_FALSE(anyIfo(out)) << bad;
  }
}

TEST(Refusals, ExistingOutputFolderNeedsForce) {
  fs::path clip = kGood.path();
  fs::path out = freshDir("occupied");
  fs::create_directories(out);
  writeText(out / "keep.txt", "mine");
  RunResult r = runCli({"build", "-o", out.string(), clip.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(out / "keep.txt"));
  EXPECT_FALSE(anyIfo(out));

  r = runCli({"build", "--force", "-o", out.string(), clip.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(out / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

TEST(Refusals, UsageErrorsExitWithTwo) {
  EXPECT_EQ(runCli({}).exitCode, 2);
  EXPECT_EQ(runCli({"build"}).exitCode, 2);
  EXPECT_EQ(runCli({"build", "--quality", "9", "x.avi"}).exitCode, 2);
  RunResult preview = runCli({"menu-preview", "x.avi"});
  EXPECT_EQ(preview.exitCode, 2);
  EXPECT_NE(preview.err.find("-o PAGE.png"), std::string::npos);
}

TEST(Refusals, InterruptCancelsLikeCancel) {
  fs::path first = kShort.path();
  fs::path second = kLong.path();
  fs::path out = freshDir("interrupted");
  fs::path vts = out / "VIDEO_TS";
  // Start the build, wait until the second title has written its first bytes, then press Ctrl-C.
  std::string script = std::string("'") + VIDORRA_CLI + "' build -o '" + out.string() + "' '" + first.string() +
                       "' '" + second.string() + "' & pid=$!; for i in $(seq 600); do " + "[ -s '" +
                       (vts / "VTS_02_1.VOB").string() + "' ] && break; sleep 0.1; done; kill -INT $pid; wait $pid";
  RunResult r = run(script);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_TRUE(fs::exists(vts / "VTS_01_1.VOB")) << "the finished title stays";
  EXPECT_GT(probeDuration(vts / "VTS_01_1.VOB"), 2.5);
  EXPECT_FALSE(fs::exists(vts / "VTS_02_1.VOB")) << "the unfinished title goes";
  EXPECT_FALSE(anyIfo(out));
}

// An output that cannot be made says why on stderr, not only in the log: a file where the
// folder should be, a place that cannot be written, a disk that fills up (a file size limit
// makes the writes fail like a full disk). A failed title leaves no VOB file behind.
TEST(Refusals, OutputProblemsAreNamedOnStderr) {
  fs::path clip = kGood.path();
  fs::path dir = freshDir("output-problems");
  fs::create_directories(dir);
  writeText(dir / "a-file", "not a folder");
  struct Case {
    std::string output;
    std::string prefix; // shell commands run before vidorra-cli
    std::string reason;
  } cases[] = {
      {(dir / "a-file").string(), "", "exists and is not a folder"},
      {"/proc/vidorra-output", "", "cannot be created"},
      {(dir / "full").string(), "trap '' XFSZ; ulimit -f 200; ", "disk full"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = run(c.prefix + "'" + VIDORRA_CLI + "' build -o '" + c.output + "' '" + clip.string() + "'");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(c.output) / "VIDEO_TS" / "VTS_01_1.VOB"));
    EXPECT_FALSE(anyIfo(c.output));
  }
  EXPECT_EQ(readFile(dir / "a-file").size(), 12u);
}

TEST(Refusals, AbsurdSampleAspectIsBuiltWithSquarePixels) {
  fs::path out = freshDir("thin-pixels");
  RunResult r = runCli({"build", "-o", out.string(), kThinPixels.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("sample aspect ratio 1:1000 is out of range"), std::string::npos) << r.err;
  checkDisc(out, {{2, true, false, 1, {}, 2, {}}});
}
