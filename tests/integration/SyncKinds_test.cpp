// Sound stays on the picture for every kind of source: containers that time their streams in
// their own ways (AVI, ASF, Matroska, fragmented and edited MP4, a transport stream cut in the
// middle of a group of pictures), the codecs' own delays (MP3 and AAC priming, WMA, PCM) and
// low picture rates. Each source shows a flash and sounds a burst at every whole second; the
// disc must keep the distance between them that ffmpeg plays from the source itself.

#include "SyncMeasure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>

using namespace disc;

namespace {

constexpr double kSeconds = 4;

std::string plain(int rate, int sampleRate, const std::string &codecs) {
  return flashPicture(rate, kSeconds) + " " + burstSound(sampleRate, kSeconds) + " " + codecs;
}
const std::string kH264 = "-c:v libx264 -preset ultrafast ";

// The first seconds of a longer clip, cut by copying: the cut falls between two key pictures,
// so the file keeps the pictures from the key picture before it and an edit list hides them.
const Clip kEditedMp4("synckind_edited.mp4", [](const fs::path &out) {
  const fs::path whole = out.parent_path() / ("whole-" + out.filename().string());
  std::string why = testclips::ffmpeg(
      flashPicture(25, 7) + " " + burstSound(48000, 7) + " " + kH264 + "-g 50 -c:a aac", whole);
  if (why.empty())
    why = testclips::ffmpeg("-ss 1.48 -i " + whole.string() + " -t 4 -c copy", out);
  fs::remove(whole);
  return why;
});

// A broadcast recording that starts in the middle of a group of pictures: its first pictures
// cannot be decoded, its sound starts earlier than its picture. (Key pictures fall between the
// flashes: the first picture fills the time before it, and a flash there would start early.)
const Clip kCutTs("synckind_cut.ts", [](const fs::path &out) {
  const fs::path whole = out.parent_path() / ("whole-" + out.filename().string());
  std::string why =
      testclips::ffmpeg(flashPicture(25, 7) + " " + burstSound(48000, 7) + " " + kH264 +
                            "-bf 2 -x264-params keyint=48:min-keyint=48:scenecut=0 -c:a mp2 -f mpegts",
                        whole);
  if (why.empty()) {
    // Whole transport packets from 30 % into the file on.
    std::error_code ec;
    const auto size = fs::file_size(whole, ec);
    const RunResult r = run("dd if=" + whole.string() + " of=" + out.string() +
                            " bs=188 skip=" + std::to_string(size / 188 * 3 / 10) + " 2>/dev/null");
    if (r.exitCode != 0)
      why = "dd failed";
  }
  fs::remove(whole);
  return why;
});

struct SyncKind {
  std::string name;
  Clip clip;
};

const Clip kFps12("synckind_12fps.mp4", plain(12, 48000, kH264 + "-c:a aac"));
const Clip kFps15("synckind_15fps.mp4", plain(15, 48000, kH264 + "-c:a aac"));

// The titles of the PAL disc: every kind, the low picture rates converted to PAL.
const std::vector<SyncKind> kPalKinds = {
    {"avi_mp3_44k", Clip("synckind_mp3_44k.avi", plain(25, 44100, "-c:v mpeg4 -c:a libmp3lame"))},
    {"avi_mp3_48k", Clip("synckind_mp3_48k.avi", plain(25, 48000, "-c:v mpeg4 -c:a libmp3lame"))},
    {"avi_pcm", Clip("synckind_pcm.avi", plain(25, 48000, "-c:v mpeg4 -c:a pcm_s16le"))},
    {"asf_wma", Clip("synckind_wma.asf", plain(25, 44100, "-c:v wmv2 -c:a wmav2"))},
    {"mkv_aac", Clip("synckind_aac.mkv", plain(25, 48000, kH264 + "-c:a aac"))},
    {"mp4_fragmented", Clip("synckind_fragmented.mp4",
                            plain(25, 48000, kH264 + "-c:a aac -movflags frag_keyframe+empty_moov"))},
    {"mp4_edit_list", kEditedMp4},
    // The picture starts 0.3 s after the sound (an empty edit delays it).
    {"mp4_sound_first",
     Clip("synckind_sound_first.mp4", "-itsoffset 0.3 " + flashPicture(25, kSeconds) + " " +
                                          burstSound(48000, kSeconds + 0.3, 1.3) + " " + kH264 + "-c:a aac")},
    {"ts_cut_mid_gop", kCutTs},
    {"fps12", kFps12},
    {"fps15", kFps15},
};
// The low picture rates on a disc of their own: NTSC, their standard.
const std::vector<SyncKind> kNtscKinds = {{"fps12", kFps12}, {"fps15", kFps15}};

// One disc per standard with a title per kind, built once.
struct BuiltDisc {
  fs::path folder;
  std::string problem;
};
const BuiltDisc &builtDisc(const std::string &standard, const std::vector<SyncKind> &kinds) {
  static std::map<std::string, BuiltDisc> discs;
  auto found = discs.find(standard);
  if (found != discs.end())
    return found->second;
  BuiltDisc d;
  d.folder = discFolder("synckinds-" + standard);
  const RunResult r = sharedBuild(d.folder, [&](const fs::path &folder) {
    std::vector<std::string> args = {"build", "--no-menu", "-o", folder.string()};
    for (const SyncKind &k : kinds)
      args.push_back(k.clip.path().string());
    return runCli(args);
  });
  if (r.exitCode != 0)
    d.problem = r.err;
  return discs.emplace(standard, d).first->second;
}

const std::vector<SyncKind> &kindsOf(const std::string &standard) {
  return standard == "pal" ? kPalKinds : kNtscKinds;
}

std::string listed(const std::vector<double> &v) {
  std::string s;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%.1f ", x);
    s += buf;
  }
  return s;
}

// Title `index` + 1 of the disc of `standard` keeps the offset of its source.
void checkKind(const std::string &standard, size_t index) {
  const SyncKind &kind = kindsOf(standard)[index];
  SCOPED_TRACE(standard + " " + kind.name);
  const SyncMeasurement source = measureSync(kind.clip.path());
  ASSERT_TRUE(source.problem.empty()) << source.problem;
  ASSERT_GE(source.flashes.size(), 3u);
  // The source's own pairs agree with each other: the measurement is sound.
  ASSERT_LE(worstFrom(source.offsetsMs, source.median), 2.0) << listed(source.offsetsMs);

  const BuiltDisc &disc = builtDisc(standard, kindsOf(standard));
  ASSERT_TRUE(disc.problem.empty()) << disc.problem;
  const fs::path vob = titleVob(disc.folder, int(index) + 1);
  const SyncMeasurement onDisc = measureSync(vob);
  ASSERT_TRUE(onDisc.problem.empty()) << onDisc.problem;
  const double shift = onDisc.median - source.median;
  const double worst = worstFrom(onDisc.offsetsMs, source.median);
  // The table bench/sync prints.
  std::printf("sync-kind %-5s %-16s source %7.1f ms  disc median %+6.1f ms  worst %5.1f ms\n",
              standard.c_str(), kind.name.c_str(), source.median, shift, worst);
  // Every flash is there once, none that an edit list hides, and the first comes as long after
  // the start as in the source: an edit list's hidden pictures and sound do not lead the title
  // (a file moves by up to a frame to start on one, and decoders start sound a frame apart).
  ASSERT_EQ(onDisc.flashes.size(), source.flashes.size()) << listed(onDisc.flashes);
  EXPECT_NEAR(onDisc.flashes[0] - onDisc.start, source.flashes[0] - source.start, 0.1)
      << "disc starts " << onDisc.start << ", source " << source.start;
  EXPECT_LE(std::abs(shift), 10.0) << "source " << listed(source.offsetsMs) << "disc "
                                   << listed(onDisc.offsetsMs);
  EXPECT_LE(worst, 20.0) << "source " << listed(source.offsetsMs) << "disc " << listed(onDisc.offsetsMs);
}

} // namespace

// One disc per standard holds every kind as a title; it is built once and each title is
// measured against its source.
TEST(SyncKinds, PalDiscKeepsEachSourcesOffset) {
  for (size_t i = 0; i < kPalKinds.size(); ++i)
    checkKind("pal", i);
}

TEST(SyncKinds, NtscDiscKeepsEachSourcesOffset) {
  for (size_t i = 0; i < kNtscKinds.size(); ++i)
    checkKind("ntsc", i);
}
