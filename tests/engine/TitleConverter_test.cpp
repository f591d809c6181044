// Sub-pictures of external subtitle files through the engine's API: kept and left-out
// tracks, their numbering on the disc and their timing against the pictures, read back with
// libdvdread and ffprobe (ffmpeg's dvdsub decoder).

#include "support/GeneratedClips.h"
#include "support/RunCommand.h"
#include "engine/ConversionJob.h"
#include "subtitles/TextRaster.h"

#include "../subtitles/SpuTestHelpers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Clips made once per test run (the program's clip fixture): five seconds with sound; three
// seconds with sound and a subtitle track of their own; two seconds of pictures alone.
const testclips::Clip kFiveSeconds("subjob_5s.mkv", "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                                    "sine=sample_rate=48000:duration=5 -t 5 -c:v mpeg4 -q:v 5 "
                                                    "-c:a aac -ac 2");
const testclips::Clip kWithSubtitles("with_subs.mkv", testclips::Maker([](const fs::path &out) {
  const fs::path embedded = out.string() + ".srt";
  std::ofstream(embedded, std::ios::binary) << "1\n00:00:00,500 --> 00:00:01,500\nInside\n";
  const std::string why = testclips::ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                            "sine=sample_rate=48000:duration=3 -i '" +
                                                embedded.string() +
                                                "' -t 3 -map 0 -map 1 -map 2 -c:v mpeg4 -q:v 5 -c:a aac -ac 2 -c:s srt",
                                            out);
  std::error_code ec;
  fs::remove(embedded, ec);
  return why;
}));
const testclips::Clip kPicturesOnly("subjob_pictures_2s.mkv",
                                    "-f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -c:v mpeg4 -q:v 5");

class SubtitleJob : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Text subtitles are drawn with the Qt font engine.
    if (!QCoreApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "test_engine";
      static char *argv[] = {name, nullptr};
      static QGuiApplication app(argc, argv);
    }
  }
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vidorra_subjob_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(m_dir);
  }
  std::string srt(const std::string &name, const std::string &text) {
    const fs::path p = m_dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string logText() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
  }
  void attachLog(AvConverter &engine) {
    engine.OnLog = [this](const void *, TSeverity, const std::string &fmt, const TLogArgs &args) {
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log += FormatLogText(fmt, args) + "\n";
    };
  }

  fs::path m_dir;
  std::mutex m_logMutex;
  std::string m_log;
};

// Presentation times (seconds after the first picture) of the decoded sub-pictures of
// sub-picture stream n; errors gets what the decoder reported.
std::vector<double> subtitleTimes(const std::string &vob, int n, std::string &errors) {
  char spec[16];
  std::snprintf(spec, sizeof spec, "#0x%x", 0x20 + n);
  const std::string errFile = vob + ".err";
  const std::string out =
      runCommand("ffprobe -v error -select_streams '" + std::string(spec) +
          "' -show_frames -show_entries subtitle=pts_time -of csv=p=0 '" + vob + "' 2>'" + errFile + "'");
  std::ifstream e(errFile);
  errors.assign(std::istreambuf_iterator<char>(e), {});
  const double t0 = std::atof(runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time "
                                  "-read_intervals %+#1 -of csv=p=0 '" +
                                  vob + "'")
                                  .c_str());
  std::vector<double> times;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      times.push_back(std::atof(line.c_str()) - t0);
  return times;
}

} // namespace

// Three SRT files, the second left out: the disc lists the other two as sub-picture streams
// 0 and 1 with their languages, the left-out one yields no packet, and the sub-pictures
// follow the pictures when the sound is moved half a second ahead (every stream keeps its
// place relative to the others).
TEST_F(SubtitleJob, LeftOutTrackYieldsNothingAndOffsetsFollowThePictures) {
  const std::string clip = kFiveSeconds.path().string();
  AvConverter engine;
  engine.SetTextRenderer(SubtitleTextRenderer());
  attachLog(engine);
  engine.Reset();
  const fs::path out = m_dir / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  TTitleSource src;
  src.files = {clip};
  src.streams = {{0, false, ""}, {-500000, false, ""}};
  TTitleSubtitle en, fr, de;
  en.fileName =
      srt("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:03,800\nTwo\n");
  en.language = "en";
  fr.fileName = srt("b.srt", "1\n00:00:01,500 --> 00:00:02,500\nUn\n");
  fr.language = "fr";
  fr.discardTracks = {true};
  de.fileName = srt("c.srt", "1\n00:00:02,000 --> 00:00:02,600\nEins\n");
  de.language = "de";
  de.font.Color = 0x00FFFF; // yellow (red in the low byte)
  src.subtitles = {en, fr, de};
  ASSERT_NE(engine.AddTitle("subs", src), nullptr) << logText();
  ASSERT_TRUE(engine.Start());
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();

  dvd_reader_t *dvd = DVDOpen(out.parent_path().string().c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t *vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 2);
  EXPECT_EQ(vts->vtsi_mat->vts_subp_attr[0].lang_code, ('e' << 8) | 'n');
  EXPECT_EQ(vts->vtsi_mat->vts_subp_attr[1].lang_code, ('d' << 8) | 'e');
  const pgc_t *pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_TRUE(pgc->subp_control[1] & 0x80000000u);
  EXPECT_FALSE(pgc->subp_control[2] & 0x80000000u);
  // The yellow of the third file is in the colour table (Y 210, Cr 146, Cb 16).
  bool yellow = false;
  for (uint32_t c : pgc->palette)
    yellow = yellow || (std::abs(int(c >> 16 & 255) - 210) <= 3 && std::abs(int(c >> 8 & 255) - 146) <= 3 &&
                        std::abs(int(c & 255) - 16) <= 3);
  EXPECT_TRUE(yellow);
  ifoClose(vts);
  DVDClose(dvd);

  const std::string vob = (out / "VTS_01_1.VOB").string();
  std::string errors;
  auto s0 = subtitleTimes(vob, 0, errors);
  EXPECT_TRUE(errors.empty()) << errors;
  ASSERT_EQ(s0.size(), 2u);
  EXPECT_NEAR(s0[0], 1.5, 0.04);
  EXPECT_NEAR(s0[1], 3.5, 0.04);
  auto s1 = subtitleTimes(vob, 1, errors);
  EXPECT_TRUE(errors.empty()) << errors;
  ASSERT_EQ(s1.size(), 1u);
  EXPECT_NEAR(s1[0], 2.5, 0.04);
  EXPECT_TRUE(subtitleTimes(vob, 2, errors).empty()) << "the left-out track has no packet";
}

// A subtitle track embedded in the source reaches the disc before the external files: the
// source's SubRip track is stream 0 with its cue, the external file stream 1; left out by the
// user's choice, the embedded track takes no number and the external file is stream 0.
TEST_F(SubtitleJob, EmbeddedSubtitlesComeBeforeExternalFilesUnlessLeftOut) {
  const std::string clip = kWithSubtitles.path().string();
  const std::string outside = srt("outside.srt", "1\n00:00:01,000 --> 00:00:02,000\nFuori\n");
  struct Case {
    bool keepEmbedded;
    std::vector<std::pair<uint16_t, double>> streams; // language, first sub-picture time
  };
  const Case cases[] = {{true, {{('e' << 8) | 'n', 0.5}, {('i' << 8) | 't', 1.0}}},
                        {false, {{('i' << 8) | 't', 1.0}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keepEmbedded ? "embedded track kept" : "embedded track left out");
    AvConverter engine;
    engine.SetTextRenderer(SubtitleTextRenderer());
    attachLog(engine);
    engine.Reset();
    const fs::path out = m_dir / (c.keepEmbedded ? "kept" : "left_out") / "VIDEO_TS";
    engine.SetOutputFolder(out.string());
    TTitleSource src;
    src.files = {clip};
    // Picture, sound, then the SubRip track (its language given by the user).
    src.streams = {{0, false, ""}, {0, false, ""}, {0, !c.keepEmbedded, "en"}};
    TTitleSubtitle it;
    it.fileName = outside;
    it.language = "it";
    src.subtitles = {it};
    ASSERT_NE(engine.AddTitle("embedded", src), nullptr) << logText();
    ASSERT_TRUE(engine.Start());
    engine.Wait();
    ASSERT_TRUE(engine.JobSucceeded()) << logText();
    dvd_reader_t *dvd = DVDOpen(out.parent_path().string().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t *vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, c.streams.size());
    for (size_t n = 0; n < c.streams.size(); ++n)
      EXPECT_EQ(vts->vtsi_mat->vts_subp_attr[n].lang_code, c.streams[n].first) << "stream " << n;
    ifoClose(vts);
    DVDClose(dvd);
    for (size_t n = 0; n < c.streams.size(); ++n) {
      std::string errors;
      auto times = subtitleTimes((out / "VTS_01_1.VOB").string(), int(n), errors);
      ASSERT_EQ(times.size(), 1u) << "stream " << n << ": " << errors;
      EXPECT_NEAR(times[0], c.streams[n].second, 0.04) << "stream " << n;
    }
  }
}

// A DVD holds 32 sub-picture streams: with the source's own track and 32 files, the last
// file is left out with a warning, and its cue shows in no other stream.
TEST_F(SubtitleJob, TracksBeyondThirtyTwoAreLeftOut) {
  AvConverter engine;
  engine.SetTextRenderer(SubtitleTextRenderer());
  attachLog(engine);
  engine.Reset();
  const fs::path out = m_dir / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  TTitleSource src;
  src.files = {kWithSubtitles.path().string()};
  // File k shows its cue from 1.0 + 0.05 k s; the source's own cue is at 0.5 s.
  auto cueStart = [](int k) { return 1000 + 50 * k; };
  for (int k = 0; k < 32; ++k) {
    char text[96];
    std::snprintf(text, sizeof text, "1\n00:00:0%d,%03d --> 00:00:0%d,%03d\nFile %d\n", cueStart(k) / 1000,
                  cueStart(k) % 1000, (cueStart(k) + 40) / 1000, (cueStart(k) + 40) % 1000, k);
    TTitleSubtitle file;
    file.fileName = srt("f" + std::to_string(k) + ".srt", text);
    file.language = "it";
    src.subtitles.push_back(file);
  }
  ASSERT_NE(engine.AddTitle("many", src), nullptr) << logText();
  ASSERT_TRUE(engine.Start());
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();
  EXPECT_NE(logText().find("f31.srt left out: a DVD holds at most 32 sub-picture streams"), std::string::npos)
      << logText();
  dvd_reader_t *dvd = DVDOpen(out.parent_path().string().c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t *vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  EXPECT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 32);
  ifoClose(vts);
  DVDClose(dvd);
  const std::string vob = (out / "VTS_01_1.VOB").string();
  const std::pair<int, double> shown[] = {{0, 0.5}, {1, cueStart(0) / 1000.0}, {31, cueStart(30) / 1000.0}};
  for (const auto &[n, at] : shown) {
    std::string errors;
    const auto times = subtitleTimes(vob, n, errors);
    ASSERT_EQ(times.size(), 1u) << "stream " << n << ": " << errors;
    EXPECT_NEAR(times[0], at, 0.04) << "stream " << n;
  }
}

// SUB/IDX pairs made for different standards cannot share a title: the job stops with the
// reason, before anything is written.
TEST_F(SubtitleJob, SubIdxOfDifferentStandardsStopTheJob) {
  const std::string clip = kPicturesOnly.path().string();
  const std::vector<uint8_t> spu = {0, 12, 0, 4, 0, 0, 0, 4, 0x01, 0xFF, 0xFF, 0xFF};
  std::array<uint32_t, 16> rgb{};
  spu_test::writeVobSub(m_dir / "pal", {{500, spu}}, rgb, 576);
  spu_test::writeVobSub(m_dir / "ntsc", {{500, spu}}, rgb, 480);
  AvConverter engine;
  engine.SetTextRenderer(SubtitleTextRenderer());
  attachLog(engine);
  engine.Reset();
  engine.SetOutputFolder((m_dir / "VIDEO_TS").string());
  TTitleSource src;
  src.files = {clip};
  TTitleSubtitle a, b;
  a.fileName = (m_dir / "pal.sub").string();
  b.fileName = (m_dir / "ntsc.idx").string();
  src.subtitles = {a, b};
  ASSERT_NE(engine.AddTitle("mixed", src), nullptr) << logText();
  ASSERT_TRUE(engine.Start());
  engine.Wait();
  EXPECT_FALSE(engine.JobSucceeded());
  EXPECT_NE(
      logText().find("Subtitle preparation failed, because SUB/IDX of different standard are included in the "
                     "same sequence."),
      std::string::npos)
      << logText();
  EXPECT_FALSE(fs::exists(m_dir / "VIDEO_TS" / "VTS_01_0.IFO"));
}
