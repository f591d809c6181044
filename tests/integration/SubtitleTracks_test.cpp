// The subtitle tracks inside a video on the command line: probe lists them, --subtitle-tracks
// chooses some, --no-embedded-subtitles drops them, a track number the video does not have is
// refused before anything is encoded.

#include "DiscChecks.h"

#include <gtest/gtest.h>

using namespace disc;

namespace {

constexpr const char *kCues = "1\n00:00:00,500 --> 00:00:01,500\nFirst words\n\n"
                              "2\n00:00:02,000 --> 00:00:03,000\nSecond words\n";

// An MKV with a SubRip track in English and an ASS track in French marked forced.
const Clip kTwoTracks("two_subtitle_tracks.mkv", [](const fs::path &out) {
  const fs::path srt = fs::path(out).replace_extension(".cues.srt");
  writeText(srt, kCues);
  return testclips::ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i "
                           "sine=frequency=440:duration=4 -i '" +
                               srt.string() + "' -i '" + srt.string() +
                               "' -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -c:a aac "
                               "-c:s:0 srt -c:s:1 ass -metadata:s:s:0 language=eng -metadata:s:s:1 language=fre "
                               "-disposition:s:0 default -disposition:s:1 forced",
                           out);
});
const Clip kNoTracks("no_subtitle_tracks.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                                               "sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a aac");

} // namespace

TEST(SubtitleTracks, ProbeListsTheTracksInsideTheVideo) {
  RunResult r = runCli({"probe", kTwoTracks.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("subtitle track 0: subrip, language en, default, kept"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("subtitle track 1: ass, language fr, forced, kept"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("subtitle track 2"), std::string::npos) << r.out;
}

TEST(SubtitleTracks, ATrackTheVideoDoesNotHaveIsRefusedBeforeEncoding) {
  struct Case {
    const Clip &clip;
    std::string tracks;
    std::string reason;
  } cases[] = {
      {kTwoTracks, "0,2", "has 2 subtitle track(s) inside (0 to 1): --subtitle-tracks 2 names none"},
      {kNoTracks, "0", "has no subtitle track inside: --subtitle-tracks 0 names none"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clip.name());
    const fs::path out = freshDir("tracks-refused-" + c.clip.name());
    RunResult r = runCli({"build", "-o", out.string(), c.clip.path().string(), "--subtitle-tracks", c.tracks});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("vidorra-cli: " + c.clip.path().string() + ": " + c.reason + "\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(anyIfo(out));
    EXPECT_FALSE(fs::exists(out / "VIDEO_TS" / "VTS_01_1.VOB"));
  }
}

namespace {

// Languages of the disc's sub-picture streams (title set 1), as libdvdread reads them.
std::vector<std::string> subPictureLanguages(const fs::path &disc) {
  std::vector<std::string> languages;
  DvdPtr dvd = openDvd(disc);
  EXPECT_TRUE(dvd);
  if (!dvd)
    return languages;
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  EXPECT_TRUE(vts);
  if (!vts)
    return languages;
  for (int i = 0; i < vts->vtsi_mat->nr_of_vts_subp_streams; ++i) {
    const uint16_t code = vts->vtsi_mat->vts_subp_attr[i].lang_code;
    languages.push_back({char(code >> 8), char(code & 255)});
  }
  return languages;
}

} // namespace

// The tracks kept by default, chosen, dropped; a saved project builds its choice again and
// --no-embedded-subtitles drops the tracks of a loaded project too.
TEST(SubtitleTracks, ChosenTracksReachTheDiscAndASavedProjectKeepsTheChoice) {
  const std::string clip = kTwoTracks.path().string();
  const fs::path project = workDir() / "tracks.Vidproj";
  fs::remove(project);
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> languages;
  } cases[] = {
      {"default", {clip}, {"en", "fr"}},
      {"chosen and saved", {clip, "--subtitle-tracks", "1", "--save-project", project.string()}, {"fr"}},
      {"saved project", {"--project", project.string()}, {"fr"}},
      {"saved project, dropped", {"--project", project.string(), "--no-embedded-subtitles"}, {}},
      {"dropped", {clip, "--no-embedded-subtitles"}, {}},
      {"dropped but chosen", {"--no-embedded-subtitles", clip, "--subtitle-tracks", "0"}, {"en"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = freshDir("tracks-choice-" + std::to_string(n++));
    std::vector<std::string> args = {"build", "-o", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(subPictureLanguages(out), c.languages);
  }
}
