// What a title takes from its sources beyond pictures and sound: the chapter marks of
// Matroska and MP4 files, and several files joined into one title.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace disc;

namespace {

std::string picture(const std::string &size, int seconds) {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds) +
         " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) + " ";
}

// 10 s with chapter marks at 0, 3 and 7.5 s, in a container that carries them.
testclips::Maker withChapters(const std::string &codecs) {
  return [codecs](const fs::path &out) {
    const fs::path meta = out.string() + ".chapters.txt";
    std::ofstream(meta) << ";FFMETADATA1\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=One\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=7500\ntitle=Two\n"
                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=7500\nEND=10000\ntitle=Three\n";
    return testclips::ffmpeg(picture("320x240", 10) + "-f ffmetadata -i '" + meta.string() +
                                 "' -map 0:v -map 1:a -map_chapters 2 -ac 2 " + codecs,
                             out);
  };
}

const Clip kChaptersMkv("chapters.mkv", withChapters("-c:v libx264 -preset ultrafast -c:a aac"));
const Clip kChaptersMp4("chapters.mp4", withChapters("-c:v libx264 -preset ultrafast -c:a aac"));

} // namespace

// The source's marks become the title's chapters; automatic chapters (the settings' or
// --chapters-every) fill only titles without marks of their own; --no-source-chapters
// leaves the marks out. The cells are read back with libdvdread.
TEST(SourceChapters, MarksOfTheSourceBecomeTheTitlesChapters) {
  struct Case {
    const Clip *clip;
    std::vector<std::string> options;
    std::vector<double> chapters;
  } cases[] = {
      {&kChaptersMkv, {}, {0, 3, 7.5}},
      {&kChaptersMp4, {}, {0, 3, 7.5}},
      {&kChaptersMkv, {"--chapters-every", "4"}, {0, 3, 7.5}},
      {&kChaptersMkv, {"--no-source-chapters"}, {0}},
      {&kChaptersMp4, {"--no-source-chapters", "--chapters-every", "4"}, {0, 4, 8}},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string name = c.clip->name() + " " + std::to_string(n);
    SCOPED_TRACE(name);
    fs::path out = freshDir("source-chapters-" + std::to_string(n++));
    std::vector<std::string> args = {"build", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.clip->path().string());
    RunResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    checkDisc(out, {{10, true, false, 1, {}, 2, c.chapters}});
  }
}

namespace {

// Parts of one recording: the same stream layout, 2 s and 3 s; a third part of another
// picture size cannot continue them.
// PCM sound has no encoder priming of its own, so any hole at the join is the join's.
const std::string kPartCodecs = "-ac 2 -c:v mpeg4 -q:v 4 -c:a pcm_s16le";
const Clip kPartOne("part1.avi", picture("320x240", 2) + kPartCodecs);
const Clip kPartTwo("part2.avi", picture("320x240", 3) + kPartCodecs);
const Clip kOtherSize("other_size.avi", picture("640x480", 2) + kPartCodecs);

// Title length from the program chain, as libdvdread reads it.
double titleSeconds(const fs::path &disc) {
  DvdPtr dvd = openDvd(disc);
  IfoPtr vts(dvd ? ifoOpen(dvd.get(), 1) : nullptr);
  if (!vts || !vts->vts_pgcit)
    return -1;
  return dvdTimeSeconds(vts->vts_pgcit->pgci_srp[0].pgc->playback_time);
}

} // namespace

// "part1.avi+part2.avi" plays as one title as long as both parts; the tone runs on without
// a silent hole at the join, and every picture of both parts is there.
TEST(JoinedFiles, PartsPlayAsOneTitleWithoutAGap) {
  fs::path out = freshDir("joined");
  RunResult r = runCli({"build", "-o", out.string(), kPartOne.path().string() + "+" + kPartTwo.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{5, true, false, 1, {}, 2, {}}});
  EXPECT_NEAR(titleSeconds(out), 5.0, 0.1);
  const fs::path vob = out / "VIDEO_TS" / "VTS_01_1.VOB";
  const std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of default=nw=1 '" + vob.string() + "'").out;
  const auto at = frames.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << frames;
  EXPECT_NEAR(std::stoi(frames.substr(at + 15)), 125, 2) << "pictures of both parts";
  // silencedetect names every stretch of 20 ms below -50 dB; none may lie inside the title.
  RunResult silence = run("ffmpeg -nostdin -hide_banner -i '" + vob.string() +
                          "' -map 0:a:0 -af silencedetect=n=-50dB:d=0.02 -f null - 2>&1");
  std::istringstream lines(silence.out);
  for (std::string line; std::getline(lines, line);)
    if (auto s = line.find("silence_start: "); s != std::string::npos) {
      const double t = std::stod(line.substr(s + 15));
      EXPECT_TRUE(t < 0.5 || t > 4.5) << "silence at " << t << " s";
    }
}

// Files whose streams differ are refused before anything is converted, naming the file and
// the difference.
TEST(JoinedFiles, DifferentLayoutsAreRefusedWithTheReason) {
  fs::path out = freshDir("joined-refused");
  RunResult r = runCli({"build", "-o", out.string(), kPartOne.path().string() + "+" + kOtherSize.path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("other_size.avi"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot be joined"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("640x480"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out / "VIDEO_TS" / "VIDEO_TS.IFO"));
}
