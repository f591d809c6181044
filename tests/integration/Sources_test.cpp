// What a title takes from its sources beyond pictures and sound: the chapter marks of
// Matroska and MP4 files, and several files joined into one title.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <fstream>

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
