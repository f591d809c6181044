// Whole jobs through the engine's API: generated clips become VIDEO_TS folders that
// ffprobe and libdvdread read back.

#include "engine/ConversionJob.h"
#include "engine/ThreadPriority.h"
#include "support/GeneratedClips.h"
#include "support/RunCommand.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A clip made by ffmpeg from its test sources, once per test run (the program's clip fixture).
testclips::Clip engineClip(const std::string &name, const std::string &videoSrc, const std::string &audioArgs,
                           double seconds, const std::string &codecArgs) {
  std::ostringstream args;
  args << "-f lavfi -i '" << videoSrc << "' " << audioArgs << " -t " << seconds << " " << codecArgs;
  return testclips::Clip(name, args.str());
}

const testclips::Clip kPal = engineClip("pal.mkv", "testsrc2=size=640x360:rate=25",
                                        "-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=5.5'", 6,
                                        "-c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 128k -ac 2");
const testclips::Clip kShort = engineClip("short.mkv", "testsrc2=size=352x288:rate=25",
                                          "-f lavfi -i 'sine=sample_rate=48000'", 1, "-c:v mpeg4 -c:a mp2");
const testclips::Clip kFilm =
    engineClip("film.mp4", "testsrc2=size=480x360:rate=24000/1001",
               "-f lavfi -i 'sine=frequency=1000:sample_rate=48000'", 4, "-c:v mpeg4 -q:v 4 -c:a aac -ac 2");
const testclips::Clip kTwoSeconds =
    engineClip("a.mkv", "testsrc2=size=352x288:rate=25", "-f lavfi -i 'sine=sample_rate=48000'", 2,
               "-c:v mpeg4 -q:v 5 -c:a ac3 -b:a 192k");
const testclips::Clip kTwentySeconds =
    engineClip("b.mkv", "testsrc2=size=352x288:rate=25", "-f lavfi -i 'sine=sample_rate=48000'", 20,
               "-c:v mpeg4 -q:v 5 -c:a ac3 -b:a 192k");
const testclips::Clip kThreeSeconds = engineClip("p.mkv", "testsrc2=size=352x288:rate=25",
                                                 "-f lavfi -i 'sine=sample_rate=48000'", 3, "-c:v mpeg4 -q:v 5 -c:a mp2");
const testclips::Clip kEarly =
    engineClip("early.mkv", "testsrc2=size=720x576:rate=25", "-f lavfi -i 'sine=sample_rate=48000:duration=4.5'",
               4, "-c:v mpeg4 -q:v 5 -c:a aac -ac 2");
const testclips::Clip kRecordingStart =
    engineClip("part1.ts", "testsrc2=size=720x576:rate=25", "-f lavfi -i 'sine=sample_rate=48000'", 2,
               "-c:v mpeg2video -b:v 4M -c:a ac3 -b:a 192k -f mpegts");
const testclips::Clip kRecordingLater =
    engineClip("part2.ts", "testsrc2=size=720x576:rate=25", "-f lavfi -i 'sine=sample_rate=48000'", 2,
               "-c:v mpeg2video -b:v 4M -c:a ac3 -b:a 192k -output_ts_offset 32 -f mpegts");
// Sound that starts one second after the picture, encoded as MP3 or as AC-3.
testclips::Clip lateSoundClip(const std::string &codec) {
  return engineClip("late_" + codec + ".mkv", "testsrc2=size=720x576:rate=25",
                    "-itsoffset 1 -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=3'", 4,
                    "-map 0:v -map 1:a -c:v mpeg4 -q:v 5 -ac 2 -c:a " + codec);
}
const testclips::Clip kLateMp3 = lateSoundClip("libmp3lame");
const testclips::Clip kLateAc3 = lateSoundClip("ac3");
const testclips::Clip kHole =
    engineClip("hole.mkv", "testsrc2=size=720x576:rate=25",
               "-f lavfi -i 'sine=frequency=440:sample_rate=48000,asetpts=if(gte(T\\,2)\\,PTS+0.3/TB\\,PTS)'", 4,
               "-map 0:v -map 1:a -c:v mpeg4 -q:v 5 -c:a aac -ac 2");
// Nine sound tracks of different tones.
const testclips::Clip kNineTracks = [] {
  std::string inputs, maps = "-map 0:v";
  for (int k = 1; k <= 9; ++k) {
    inputs += " -f lavfi -i sine=frequency=" + std::to_string(k * 100) + ":sample_rate=48000";
    maps += " -map " + std::to_string(k) + ":a";
  }
  return engineClip("nine.mkv", "testsrc2=size=352x288:rate=25", inputs, 2, maps + " -c:v mpeg4 -c:a mp2");
}();

// Folder of this test program's files, removed at the end.
class EngineJob : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vidorra_engine_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(m_dir);
  }

  std::string probe(const std::string &file, const std::string &what) {
    return runCommand("ffprobe -v error " + what + " -of default=nw=1:nk=1 '" + file + "'");
  }

  // Converts one title on an engine of its own into m_dir / folder and returns that folder;
  // an empty path, with the test failed and the log shown, when the job does not succeed.
  fs::path convert(const std::string &name, const TTitleSource &src, const fs::path &folder) {
    AvConverter engine;
    attachLog(engine);
    engine.Reset();
    const fs::path out = m_dir / folder;
    engine.SetOutputFolder(out.string());
    if (!engine.AddTitle(name, src)) {
      ADD_FAILURE() << "the title was not added\n" << logText();
      return {};
    }
    if (!engine.Start()) {
      ADD_FAILURE() << "the job did not start";
      return {};
    }
    engine.Wait();
    if (!engine.JobSucceeded()) {
      ADD_FAILURE() << "the job failed\n" << logText();
      return {};
    }
    return out;
  }

  void attachLog(AvConverter &engine) {
    engine.OnLog = [this](const void *, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log.push_back({sev, FormatLogText(fmt, args)});
    };
  }
  bool logged(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    for (const auto &l : m_log)
      if (l.second.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::string logText() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::string s;
    for (const auto &l : m_log)
      s += std::string(SeverityName(l.first)) + ": " + l.second + "\n";
    return s;
  }

  fs::path m_dir;
  std::mutex m_logMutex;
  std::vector<std::pair<TSeverity, std::string>> m_log;
};

struct DvdReader {
  dvd_reader_t *dvd = nullptr;
  ifo_handle_t *vmg = nullptr;
  ifo_handle_t *vts = nullptr;
  explicit DvdReader(const fs::path &folder) {
    dvd = DVDOpen(folder.c_str());
    if (dvd)
      vmg = ifoOpen(dvd, 0);
    if (vmg)
      vts = ifoOpen(dvd, 1);
  }
  ~DvdReader() {
    if (vts)
      ifoClose(vts);
    if (vmg)
      ifoClose(vmg);
    if (dvd)
      DVDClose(dvd);
  }
};

double bcdSeconds(const dvd_time_t &t) {
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
  const double fps = (t.frame_u & 0xC0) == 0xC0 ? 30000.0 / 1001.0 : 25.0;
  return bcd(t.hour) * 3600.0 + bcd(t.minute) * 60.0 + bcd(t.second) + bcd(t.frame_u & 0x3F) / fps;
}

} // namespace

// A PAL 16:9 clip of 6 s with 5.5 s of stereo MP3 sound delayed by 500 ms: MPEG-2 720x576 16:9 with
// 192 kbit/s AC-3, its length kept, chapters as cells, and IFO files libdvdread accepts.
TEST_F(EngineJob, PalClipBecomesAPlayableTitle) {
  const std::string clip = kPal.path().string();
  AvConverter engine;
  attachLog(engine);
  std::atomic<int> progressCalls{0}, titleStarts{0};
  std::atomic<bool> doneCalled{false};
  TConversionHooks hooks;
  hooks.OnProgress = [&](int64_t total, int64_t done) {
    EXPECT_LE(done, total);
    ++progressCalls;
  };
  int64_t startRate = 0;
  hooks.OnTitleStart = [&](int i, const avconv::TEncoderOptions &o) {
    titleStarts += i;
    startRate = o.bitRate;
  };
  std::vector<std::pair<int, TConversionStatistics>> titlesDone;
  hooks.OnTitleDone = [&](int i, const TConversionStatistics &stats) { titlesDone.emplace_back(i, stats); };
  hooks.OnConversionDone = [&](bool) { doneCalled = true; };
  std::atomic<int> previews{0}, statusTexts{0};
  std::string previewSize;
  hooks.OnPreviewSize = [&](int w, int h, int rate, int ax, int ay) {
    previewSize = std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(rate) + " " +
                  std::to_string(ax) + ":" + std::to_string(ay);
  };
  hooks.OnPreviewPicture = [&](const AVFrame *f) {
    EXPECT_EQ(f->width, 720);
    EXPECT_EQ(f->height, 576);
    ++previews;
  };
  hooks.OnTranslate = [](const std::string &fmt) { return "T " + fmt; };
  hooks.OnStatusText = [&](const std::string &text) {
    EXPECT_EQ(text.rfind("T Encoding frame ", 0), 0u) << text;
    ++statusTexts;
  };
  engine.Reset();
  engine.SetSendPreview(true);
  const fs::path out = m_dir / "disc" / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  engine.SetThreadCount(2);
  TTitleSource src;
  src.files = {clip};
  src.streams = {{0, false, ""}, {500000, false, "fr"}};
  src.chaptersMs = {3000};
  ASSERT_NE(engine.AddTitle("pal", src), nullptr) << logText();
  ASSERT_TRUE(engine.Start(std::move(hooks)));
  EXPECT_FALSE(engine.Start()) << "a second job must not start while one runs";
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();
  EXPECT_TRUE(doneCalled);
  EXPECT_EQ(titleStarts, 1);
  EXPECT_GT(startRate, 0) << "the title's encoder options reach the title start hook";
  // The title's statistics arrive once, as a copy: the video bytes fit in the VOB, and the
  // video lasts the clip's 6 s.
  ASSERT_EQ(titlesDone.size(), 1u);
  EXPECT_EQ(titlesDone[0].first, 1);
  const TConversionStatistics &stats = titlesDone[0].second;
  EXPECT_GT(progressCalls, 0);
  EXPECT_GT(previews, 0);
  EXPECT_GT(statusTexts, 0);
  EXPECT_EQ(previewSize, "720x576@25 16:9");
  EXPECT_TRUE(logged("PAL 25 FPS output format set automatically")) << logText();
  EXPECT_TRUE(logged("Widescreen (16:9) set automatically"));
  // The chapter list records where each chapter's cell really starts (from 0.4 s early to one
  // GOP late), and the log line names that time.
  const TChapterList &chapters = engine.TitleSet(0)->File(0)->Chapters();
  ASSERT_EQ(chapters.Count(), 2);
  EXPECT_EQ(chapters.Item(0).pts, 0);
  const int64_t cellStart = chapters.Item(1).pts;
  EXPECT_GT(cellStart, 3000 * 90 - 36000);
  EXPECT_LE(cellStart, 3000 * 90 + 45000);
  char startLine[64];
  std::snprintf(startLine, sizeof startLine, "Chapter #2 start at 0:%d.%.3d", int(cellStart / 90000),
                int(cellStart / 90 % 1000));
  EXPECT_TRUE(logged(startLine)) << startLine << "\n" << logText();

  const std::string vob = (out / "VTS_01_1.VOB").string();
  ASSERT_TRUE(fs::exists(vob));
  EXPECT_GT(stats.videoBytes, 0);
  EXPECT_GT(stats.audioBytes, 0);
  EXPECT_LT(stats.videoBytes + stats.audioBytes, int64_t(fs::file_size(vob)));
  EXPECT_NEAR(double(stats.videoDuration) / 90000.0, 6.0, 0.5);
  EXPECT_FALSE(fs::exists(out / "Muxer.Tmp"));
  // Nothing beside the disc folder's files.
  for (const auto &e : fs::directory_iterator(m_dir / "disc"))
    EXPECT_EQ(e.path().filename(), "VIDEO_TS");

  EXPECT_EQ(
      probe(vob, "-select_streams v:0 -show_entries stream=codec_name,width,height,display_aspect_ratio"),
      "mpeg2video\n720\n576\n16:9\n");
  EXPECT_EQ(probe(vob, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate"),
            "ac3\n48000\n2\n192000\n");
  // Length of the picture stream, counted by decoding every frame.
  const std::string frames =
      probe(vob, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
  EXPECT_NEAR(std::stod(frames) / 25.0, 6.0, 0.5) << frames;
  const double duration = std::stod(probe(vob, "-show_entries format=duration"));
  EXPECT_NEAR(duration, 6.0, 0.5);

  // The 500 ms delay: the sound starts half a second after the picture.
  const double vStart = std::stod(probe(vob, "-select_streams v:0 -show_entries stream=start_time"));
  const double aStart = std::stod(probe(vob, "-select_streams a:0 -show_entries stream=start_time"));
  EXPECT_NEAR(aStart - vStart, 0.0, 0.05) << "the silence is part of the sound stream";
  // The first 400 ms of sound are silent, the tone follows by 600 ms.
  const std::string quiet = runCommand("ffmpeg -nostdin -hide_banner -nostats -i '" + vob +
                                "' -map 0:a:0 -t 0.4 -af volumedetect -f null - 2>&1 | grep max_volume");
  const std::string loud = runCommand("ffmpeg -nostdin -hide_banner -nostats -ss 0.6 -i '" + vob +
                               "' -map 0:a:0 -t 0.5 -af volumedetect -f null - 2>&1 | grep max_volume");
  EXPECT_NE(quiet.find("-91"), std::string::npos) << quiet;
  EXPECT_EQ(loud.find("-91"), std::string::npos) << loud;

  DvdReader dvd(out);
  ASSERT_NE(dvd.vmg, nullptr);
  ASSERT_NE(dvd.vts, nullptr);
  EXPECT_EQ(dvd.vmg->tt_srpt->nr_of_srpts, 1);
  EXPECT_EQ(dvd.vmg->tt_srpt->title[0].nr_of_ptts, 2);
  const pgc_t *pgc = dvd.vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(pgc->nr_of_cells, 2);
  EXPECT_NEAR(bcdSeconds(pgc->playback_time), 6.0, 0.5);
  // The second cell starts where the chapter list and the log say (to the frame).
  EXPECT_NEAR(bcdSeconds(pgc->cell_playback[0].playback_time), double(cellStart) / 90000.0, 0.041);
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_video_attr.display_aspect_ratio, 3); // 16:9
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_video_attr.video_format, 1);         // PAL
  EXPECT_EQ(dvd.vts->vtsi_mat->nr_of_vts_audio_streams, 1);
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_audio_attr[0].audio_format, 0); // AC-3
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_audio_attr[0].lang_code, ('f' << 8) | 'r');
}

// The log hook is fixed when the job starts, like the job's hooks: a client that replaces it
// while the job runs (here from the title start hook) changes nothing for that job, whose
// title messages still reach the hook it started with.
TEST_F(EngineJob, TheLogHookOfARunningJobStaysTheOneItStartedWith) {
  const std::string clip = kShort.path().string();
  AvConverter engine;
  attachLog(engine);
  engine.SetOutputFolder((m_dir / "VIDEO_TS").string());
  TTitleSource src;
  src.files = {clip};
  ASSERT_NE(engine.AddTitle("fixed", src), nullptr) << logText();
  std::atomic<int> stray{0};
  TConversionHooks hooks;
  hooks.OnTitleStart = [&](int, const avconv::TEncoderOptions &) {
    engine.OnLog = [&](const void *, TSeverity, const std::string &, const TLogArgs &) { ++stray; };
  };
  ASSERT_TRUE(engine.Start(std::move(hooks)));
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();
  EXPECT_EQ(stray, 0);
  EXPECT_TRUE(logged("Output Stream#0 - mpeg2video")) << logText();
  EXPECT_TRUE(logged("Multiplexing and IFO writing")) << logText();
}

// An output that can't be written ends the job with the real cause in the log: a folder that
// can't be created, and a spill file of the multiplexer that can't be created.
TEST_F(EngineJob, OutputThatCannotBeWrittenIsReportedWithItsCause) {
  const std::string clip = kShort.path().string();
  // A plain file where a folder is needed.
  std::ofstream(m_dir / "plain").put('x');
  const fs::path spillBlocked = m_dir / "blocked" / "VIDEO_TS";
  fs::create_directories(spillBlocked / "Muxer.Tmp");
  struct {
    fs::path folder;
    std::string cause;
  } cases[] = {
      {m_dir / "plain" / "VIDEO_TS",
       "The output folder \"" + (m_dir / "plain" / "VIDEO_TS").string() + "\" can't be created: "},
      {spillBlocked,
       "Could not write header for output file: Cannot create file " + (spillBlocked / "Muxer.Tmp").string()},
  };
  for (const auto &c : cases) {
    AvConverter engine;
    attachLog(engine);
    engine.SetOutputFolder(c.folder.string());
    TTitleSource src;
    src.files = {clip};
    ASSERT_NE(engine.AddTitle("short", src), nullptr) << logText();
    std::atomic<int> done{-1};
    TConversionHooks hooks;
    hooks.OnConversionDone = [&](bool ok) { done = ok ? 1 : 0; };
    ASSERT_TRUE(engine.Start(std::move(hooks)));
    engine.Wait();
    EXPECT_FALSE(engine.JobSucceeded()) << c.folder;
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(logged(c.cause)) << c.cause << "\n" << logText();
    EXPECT_FALSE(logged("incorrect codec")) << logText();
  }
}

// A film-rate 4:3 clip becomes NTSC with 3:2 pulldown: 24 pictures per second are shown as
// 29.97 frames, so the length stays, and the picture gets pillarbox bands on 16:9.
TEST_F(EngineJob, FilmClipGetsPulldownOnNtsc) {
  const std::string clip = kFilm.path().string();
  AvConverter engine;
  attachLog(engine);
  engine.Reset();
  const fs::path out = m_dir / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  engine.SetTvScreen(tvs_forcewide);
  engine.SetThreadCount(0);
  TTitleSource src;
  src.files = {clip};
  ASSERT_NE(engine.AddTitle("film", src), nullptr) << logText();
  ASSERT_TRUE(engine.Start());
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();
  EXPECT_TRUE(logged("NTSC 29.97 FPS output format set automatically"));
  EXPECT_TRUE(logged("Pulldown : 23.976 -> 29.97 Fps")) << logText();
  EXPECT_TRUE(logged("Padded source image : Left 88, Top 0, Right 88, Bottom 0")) << logText();

  const std::string vob = (out / "VTS_01_1.VOB").string();
  EXPECT_EQ(probe(vob, "-select_streams v:0 -show_entries stream=width,height,display_aspect_ratio"),
            "720\n480\n16:9\n");
  EXPECT_NEAR(std::stod(probe(vob, "-show_entries format=duration")), 4.0, 0.5);
  // The picture stream is coded at 23.976 pictures, every second one flagged to repeat a field.
  const std::string repeats = probe(vob, "-select_streams v:0 -show_frames -show_entries frame=repeat_pict");
  int withRepeat = 0, pictures = 0;
  std::istringstream lines(repeats);
  for (std::string l; std::getline(lines, l);)
    if (l == "0" || l == "1") {
      ++pictures;
      withRepeat += l == "1";
    }
  EXPECT_NEAR(pictures, 96, 2);
  EXPECT_NEAR(withRepeat, pictures / 2, 1);

  DvdReader dvd(out);
  ASSERT_NE(dvd.vts, nullptr);
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_video_attr.video_format, 0); // NTSC
  EXPECT_EQ(dvd.vts->vtsi_mat->vts_video_attr.film_mode, 1);
  const pgc_t *pgc = dvd.vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_NEAR(bcdSeconds(pgc->playback_time), 4.0, 0.5);
}

// Cancelling during the second title keeps the first title's VOB files and writes no IFO.
TEST_F(EngineJob, CancelInSecondTitleWritesNoIfo) {
  const std::string a = kTwoSeconds.path().string();
  const std::string b = kTwentySeconds.path().string();
  AvConverter engine;
  attachLog(engine);
  engine.Reset();
  const fs::path out = m_dir / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  TTitleSource sa, sb;
  sa.files = {a};
  sb.files = {b};
  ASSERT_NE(engine.AddTitle("a", sa), nullptr);
  ASSERT_NE(engine.AddTitle("b", sb), nullptr);
  std::atomic<bool> cancelled{false};
  TConversionHooks hooks;
  // Cancel at the second title's first progress report.
  hooks.OnProgress = [&](int64_t, int64_t done) {
    if (done > int64_t(fs::file_size(a)) && !cancelled.exchange(true))
      engine.Cancel();
  };
  std::atomic<int> lastTitle{0};
  hooks.OnTitleStart = [&](int i, const avconv::TEncoderOptions &) { lastTitle = i; };
  // Each title that ran reports its statistics, the cancelled one too.
  std::vector<std::pair<int, int64_t>> titlesDone;
  hooks.OnTitleDone = [&](int i, const TConversionStatistics &stats) {
    titlesDone.emplace_back(i, stats.videoBytes);
  };
  ASSERT_TRUE(engine.Start(std::move(hooks)));
  engine.Wait();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(lastTitle, 2);
  ASSERT_EQ(titlesDone.size(), 2u);
  EXPECT_EQ(titlesDone[0].first, 1);
  EXPECT_EQ(titlesDone[1].first, 2);
  EXPECT_GT(titlesDone[0].second, 0);
  EXPECT_FALSE(engine.JobSucceeded());
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_TRUE(fs::exists(out / "VTS_01_1.VOB"));
  EXPECT_GT(fs::file_size(out / "VTS_01_1.VOB"), 0u);
  // The first title's sound was copied (AC-3 source).
  EXPECT_TRUE(logged("(Copy)")) << logText();
  EXPECT_FALSE(fs::exists(out / "VIDEO_TS.IFO"));
  EXPECT_FALSE(fs::exists(out / "VTS_01_0.IFO"));
  EXPECT_FALSE(fs::exists(out / "VTS_02_0.IFO"));
}

// Pause holds the worker between packets; a cancel lifts the pause and ends the job.
TEST_F(EngineJob, PausedJobEndsOnCancel) {
  const std::string a = kThreeSeconds.path().string();
  AvConverter engine;
  attachLog(engine);
  engine.Reset();
  engine.SetOutputFolder((m_dir / "VIDEO_TS").string());
  TTitleSource s;
  s.files = {a};
  ASSERT_NE(engine.AddTitle("p", s), nullptr);
  std::atomic<int> progress{0};
  TConversionHooks hooks;
  hooks.OnProgress = [&](int64_t, int64_t) { ++progress; };
  hooks.OnTitleStart = [&](int, const avconv::TEncoderOptions &) { engine.SetPaused(true); };
  ASSERT_TRUE(engine.Start(std::move(hooks)));
  // The worker stops at the title's first packet: no picture is reported however long we wait.
  while (!engine.Paused())
    std::this_thread::yield();
  EXPECT_TRUE(engine.Running());
  engine.Cancel();
  engine.Wait();
  EXPECT_EQ(progress, 0);
  EXPECT_FALSE(engine.JobSucceeded());
  EXPECT_FALSE(engine.Running());
}

// A sound track advanced by 500 ms makes the picture start 500 ms late: its first picture is
// repeated to fill that time, and the title grows by that half second.
TEST_F(EngineJob, NegativeSoundDelayRepeatsTheFirstPicture) {
  const std::string clip = kEarly.path().string();
  TTitleSource src;
  src.files = {clip};
  src.streams = {{0, false, ""}, {-500000, false, ""}};
  const fs::path out = convert("early", src, "VIDEO_TS");
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(logged("frames duplicated")) << logText();
  const std::string vob = (out / "VTS_01_1.VOB").string();
  const std::string frames =
      probe(vob, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
  EXPECT_NEAR(std::stod(frames), 4.5 * 25, 3) << frames;
  EXPECT_NEAR(std::stod(probe(vob, "-show_entries format=duration")), 4.5, 0.5);
}

// A 30-second hole in a transport stream is reported and skipped: the title keeps the
// length of what was recorded instead of freezing for 30 seconds. A jump back in time is
// skipped the same way instead of dropping everything after it.
TEST_F(EngineJob, TransportStreamHoleIsSkipped) {
  const std::string early = kRecordingStart.path().string();
  const std::string late = kRecordingLater.path().string();
  struct Case {
    const char *name;
    std::string first, second;
  } cases[] = {{"forward", early, late}, {"backward", late, early}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path joined = m_dir / (std::string(c.name) + ".ts");
    runCommand("cat '" + c.first + "' '" + c.second + "' > '" + joined.string() + "'");
    TTitleSource src;
    src.files = {joined.string()};
    const fs::path out = convert("recording", src, std::string("VIDEO_TS_") + c.name);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(logged("Discontinuity in stream#")) << logText();
    EXPECT_TRUE(logged("This is frequent for DVB sources (ADS skipping)"));
    const std::string vob = (out / "VTS_01_1.VOB").string();
    const std::string frames =
        probe(vob, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
    EXPECT_NEAR(std::stod(frames), 100, 5) << frames;
    EXPECT_NEAR(std::stod(probe(vob, "-show_entries format=duration")), 4.0, 0.5);
    // The copied AC-3 frames (several to a transport packet) keep rising time stamps.
    const std::string decode = runCommand("ffmpeg -nostdin -v error -i '" + vob + "' -map 0:a -f null - 2>&1");
    EXPECT_EQ(decode.find("non monotonically"), std::string::npos) << decode;
  }
}

// Sound that starts one second after the picture in its file starts one second after the
// picture on the disc: encoded sound gets a second of silence in front, copied AC-3 sound
// starts one second later. The gap is never closed up.
TEST_F(EngineJob, LateSoundKeepsItsPlace) {
  struct Case {
    const char *codec;
    const testclips::Clip &source;
    bool copied;
  } cases[] = {{"libmp3lame", kLateMp3, false}, {"ac3", kLateAc3, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string clip = c.source.path().string();
    TTitleSource src;
    src.files = {clip};
    const fs::path out = convert("late", src, std::string("VIDEO_TS_") + c.codec);
    ASSERT_FALSE(out.empty());
    EXPECT_FALSE(logged("frames duplicated")) << logText();
    EXPECT_FALSE(logged("frames dropped"));
    const std::string vob = (out / "VTS_01_1.VOB").string();
    EXPECT_NEAR(std::stod(probe(vob, "-show_entries format=duration")), 4.0, 0.5);
    const double vStart = std::stod(probe(vob, "-select_streams v:0 -show_entries stream=start_time"));
    const double aStart = std::stod(probe(vob, "-select_streams a:0 -show_entries stream=start_time"));
    if (c.copied) {
      EXPECT_NEAR(aStart - vStart, 1.0, 0.04);
      continue;
    }
    EXPECT_NEAR(aStart - vStart, 0.0, 0.04);
    const std::string quiet = runCommand("ffmpeg -nostdin -hide_banner -nostats -i '" + vob +
                                  "' -map 0:a:0 -t 0.9 -af volumedetect -f null - 2>&1 | grep max_volume");
    const std::string loud = runCommand("ffmpeg -nostdin -hide_banner -nostats -ss 1.1 -i '" + vob +
                                 "' -map 0:a:0 -t 0.5 -af volumedetect -f null - 2>&1 | grep max_volume");
    EXPECT_NE(quiet.find("-91"), std::string::npos) << quiet;
    EXPECT_EQ(loud.find("-91"), std::string::npos) << loud;
  }
}

namespace {
// Rewrites a raw DTS stream into core frames of `frameSize` bytes (the frame-size field is set
// and each frame cut to that size): the frame sizes a DVD carries, which ffmpeg's encoder
// does not make.
bool resizeDtsFrames(const fs::path &in, const fs::path &out, int frameSize) {
  std::FILE *f = std::fopen(in.c_str(), "rb");
  if (!f)
    return false;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  std::vector<uint8_t> o;
  size_t i = 0;
  while (i + 8 <= d.size() && d[i] == 0x7F && d[i + 1] == 0xFE && d[i + 2] == 0x80 && d[i + 3] == 0x01) {
    const uint32_t bits = (uint32_t(d[i + 5]) << 16) | (uint32_t(d[i + 6]) << 8) | d[i + 7];
    const size_t size = ((bits >> 4) & 0x3FFF) + 1;
    if (size < size_t(frameSize) || i + size > d.size())
      return false;
    const uint32_t nb = (bits & ~(0x3FFFu << 4)) | (uint32_t(frameSize - 1) << 4);
    const size_t at = o.size();
    o.insert(o.end(), d.begin() + ptrdiff_t(i), d.begin() + ptrdiff_t(i) + frameSize);
    o[at + 5] = uint8_t(nb >> 16);
    o[at + 6] = uint8_t(nb >> 8);
    o[at + 7] = uint8_t(nb);
    i += size;
  }
  f = std::fopen(out.c_str(), "wb");
  if (!f)
    return false;
  std::fwrite(o.data(), 1, o.size(), f);
  std::fclose(f);
  return !o.empty();
}

// 5.1 DTS in 2013-byte frames, the size a DVD carries, copied into a clip.
const testclips::Clip kDtsDvdFrames("dvd.mkv", testclips::Maker([](const fs::path &out) {
  const fs::path raw = out.string() + ".raw.dts", dvd = out.string() + ".dvd.dts";
  std::string why = testclips::ffmpeg("-f lavfi -i sine=sample_rate=48000 -t 3 -c:a dca -strict -2 -ac 6 -b:a 1509750", raw);
  if (why.empty() && !resizeDtsFrames(raw, dvd, 2013))
    why = "the DTS frames cannot be resized";
  if (why.empty())
    why = testclips::ffmpeg("-f lavfi -i 'testsrc2=size=720x576:rate=25' -i '" + dvd.string() +
                                "' -t 3 -map 0:v -map 1:a -c:v mpeg2video -c:a copy",
                            out);
  std::error_code ec;
  fs::remove(raw, ec);
  fs::remove(dvd, ec);
  return why;
}));
// 5.1 DTS in ffmpeg's own frame size (2048 bytes).
const testclips::Clip kDtsOtherFrames =
    engineClip("other.mkv", "testsrc2=size=720x576:rate=25", "-f lavfi -i sine=sample_rate=48000", 3,
               "-map 0:v -map 1:a -c:v mpeg2video -c:a dca -strict -2 -ac 6 -b:a 1536k");
} // namespace

// DTS in the DVD's frame sizes is copied frame by frame; DTS in other frame sizes is encoded
// as AC-3 instead of being cut into pieces a player can't decode.
TEST_F(EngineJob, DtsIsCopiedOnlyInDvdFrameSizes) {
  struct Case {
    const char *name;
    const testclips::Clip &source;
    bool copied;
  } cases[] = {{"dvd", kDtsDvdFrames, true}, {"other", kDtsOtherFrames, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = c.source.path().string();
    TTitleSource src;
    src.files = {clip};
    const fs::path out = convert(c.name, src, std::string("VIDEO_TS_") + c.name);
    ASSERT_FALSE(out.empty());
    const std::string vob = (out / "VTS_01_1.VOB").string();
    EXPECT_EQ(probe(vob, "-select_streams a:0 -show_entries stream=codec_name,channels"),
              c.copied ? "dts\n6\n" : "ac3\n6\n");
    if (c.copied) {
      // Every frame arrives whole: 3 s of 512-sample frames.
      const std::string sizes = probe(vob, "-select_streams a:0 -show_packets -show_entries packet=size");
      std::istringstream lines(sizes);
      int frames = 0, whole = 0;
      for (std::string l; std::getline(lines, l); ++frames)
        whole += l == "2013";
      EXPECT_NEAR(frames, 282, 2);
      EXPECT_EQ(whole, frames);
    } else {
      EXPECT_TRUE(logged("DTS frames of 2048 bytes can't be copied to a DVD, encoding AC-3")) << logText();
    }
  }
}

// A 300 ms hole in the sound's time stamps is filled with silence, so that the sound after
// the hole stays on its pictures.
TEST_F(EngineJob, HoleInSoundIsFilledWithSilence) {
  const std::string clip = kHole.path().string();
  TTitleSource src;
  src.files = {clip};
  const fs::path out = convert("hole", src, "VIDEO_TS");
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(logged("ms of audio missing")) << logText();
  const std::string vob = (out / "VTS_01_1.VOB").string();
  auto maxVolume = [&](double from, double length) {
    return runCommand("ffmpeg -nostdin -hide_banner -nostats -ss " + std::to_string(from) + " -i '" + vob +
               "' -map 0:a:0 -t " + std::to_string(length) +
               " -af volumedetect -f null - 2>&1 | grep max_volume");
  };
  EXPECT_EQ(maxVolume(1.5, 0.4).find("-91"), std::string::npos);
  EXPECT_NE(maxVolume(2.07, 0.16).find("-91"), std::string::npos) << maxVolume(2.07, 0.16);
  EXPECT_EQ(maxVolume(2.45, 0.4).find("-91"), std::string::npos);
}

// A source with nine sound tracks keeps the first eight: a ninth would take the stream
// number of the first.
TEST_F(EngineJob, NinthSoundTrackIsLeftOut) {
  const std::string clip = kNineTracks.path().string();
  TTitleSource src;
  src.files = {clip};
  const fs::path out = convert("nine", src, "VIDEO_TS");
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(logged("Audio stream #9 left out: a DVD holds at most 8 audio streams")) << logText();
  std::istringstream ids(probe((out / "VTS_01_1.VOB").string(), "-select_streams a -show_entries stream=id"));
  std::set<std::string> found;
  for (std::string l; std::getline(ids, l);)
    found.insert(l);
  EXPECT_EQ(found, (std::set<std::string>{"0x80", "0x81", "0x82", "0x83", "0x84", "0x85", "0x86", "0x87"}));
  DvdReader dvd(out);
  ASSERT_NE(dvd.vts, nullptr);
  EXPECT_EQ(dvd.vts->vtsi_mat->nr_of_vts_audio_streams, 8);
}

// A title's program chain holds 255 cells, the title start among them: 254 added marks are
// taken, a 255th is refused when the title is added, before anything is converted.
TEST_F(EngineJob, ChapterMarksBeyondTheCellLimitAreRefusedBeforeConversion) {
  const std::string clip = kShort.path().string();
  for (int marks : {254, 255}) {
    SCOPED_TRACE(marks);
    AvConverter engine;
    attachLog(engine);
    engine.Reset();
    TTitleSource src;
    src.files = {clip};
    for (int k = 1; k <= marks; ++k)
      src.chaptersMs.push_back(k * 100);
    src.chaptersMs.push_back(100); // a repeated mark is one mark
    const bool added = engine.AddTitle("many", src) != nullptr;
    EXPECT_EQ(added, marks <= 254) << logText();
    EXPECT_EQ(engine.TitleCount(), added ? 1 : 0);
    EXPECT_EQ(logged("Title \"many\" has 255 chapter marks; a title holds at most 254 besides its start"),
              !added)
        << logText();
  }
}

// The ids of this process's threads, from /proc. A thread is started and joined first: a
// runtime's helper thread that comes with the first thread of a process (a sanitizer's) is
// then among them.
std::set<std::string> threadIds() {
  std::thread([] {}).join();
  std::set<std::string> ids;
  for (const auto &e : fs::directory_iterator("/proc/self/task"))
    ids.insert(e.path().filename().string());
  return ids;
}

// Nice values of this process's threads other than those given (the main thread and any
// helper thread that was there before the job, such as a sanitizer's), read from /proc.
std::vector<int> newThreadsNiceValues(const std::set<std::string> &before) {
  std::vector<int> values;
  for (const auto &e : fs::directory_iterator("/proc/self/task")) {
    if (before.count(e.path().filename().string()))
      continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name: state is field 3, nice is field 19.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int k = 3; k <= 19 && fields >> field; ++k) {
    }
    values.push_back(std::stoi(field));
  }
  return values;
}

// The conversion priority reaches the worker and the threads it starts (the video encoder's,
// the codecs'); a priority above normal that the system refuses is logged and not applied.
TEST_F(EngineJob, ConversionPriorityIsGivenToTheJobsThreads) {
  const std::string clip = kShort.path().string();
  for (TThreadPriority priority : {tpIdle, tpHigher}) {
    SCOPED_TRACE(avconv::PriorityName(priority));
    AvConverter engine;
    attachLog(engine);
    engine.Reset();
    engine.SetOutputFolder((m_dir / avconv::PriorityName(priority) / "VIDEO_TS").string());
    engine.SetThreadCount(2);
    engine.SetPriority(priority);
    TTitleSource src;
    src.files = {clip};
    ASSERT_NE(engine.AddTitle("p", src), nullptr) << logText();
    std::atomic<int> workerNice{1000};
    std::mutex m;
    std::vector<int> during;
    std::set<std::string> before; // the threads that were there before the job
    TConversionHooks hooks;
    hooks.OnTitleStart = [&](int, const avconv::TEncoderOptions &) {
      workerNice = avconv::CurrentThreadNiceValue();
    };
    hooks.OnProgress = [&](int64_t, int64_t) {
      std::lock_guard<std::mutex> lock(m);
      if (during.empty())
        during = newThreadsNiceValues(before);
    };
    before = threadIds();
    ASSERT_TRUE(engine.Start(std::move(hooks)));
    engine.Wait();
    ASSERT_TRUE(engine.JobSucceeded()) << logText();
    const int wanted = avconv::NiceValueOf(priority);
    if (workerNice != wanted) {
      // Only a raise may be refused, and then it is said.
      EXPECT_LT(wanted, 0);
      EXPECT_EQ(workerNice, 0);
      EXPECT_TRUE(logged("can't be set")) << logText();
      continue;
    }
    EXPECT_TRUE(logged(std::string("Conversion priority: ") + avconv::PriorityName(priority))) << logText();
    // The worker, the encoder's thread and the codecs' threads, all at the wanted value.
    ASSERT_GE(during.size(), 2u);
    for (int nice : during)
      EXPECT_EQ(nice, wanted);
  }
}

const testclips::Clip kNtscSecond = engineClip("ntsc1.mkv", "testsrc2=size=352x240:rate=30000/1001",
                                               "-f lavfi -i 'sine=sample_rate=48000'", 1, "-c:v mpeg4 -c:a mp2");

// A disc uses one TV system: a 1 s NTSC title before a 2 s PAL one makes both title sets PAL
// (most of the running time prefers PAL), the NTSC title converted with a log line.
TEST_F(EngineJob, AutomaticStandardGivesTheDiscOneTvSystem) {
  AvConverter engine;
  attachLog(engine);
  engine.Reset();
  const fs::path out = m_dir / "disc" / "VIDEO_TS";
  engine.SetOutputFolder(out.string());
  TTitleSource ntsc, pal;
  ntsc.files = {kNtscSecond.path().string()};
  pal.files = {kTwoSeconds.path().string()};
  ASSERT_NE(engine.AddTitle("ntsc", ntsc), nullptr) << logText();
  ASSERT_NE(engine.AddTitle("pal", pal), nullptr) << logText();
  ASSERT_TRUE(engine.Start());
  engine.Wait();
  ASSERT_TRUE(engine.JobSucceeded()) << logText();
  EXPECT_TRUE(logged("Title 1 (29.97 fps) is converted to PAL 25 FPS: a disc holds one TV system")) << logText();
  dvd_reader_t *dvd = DVDOpen(out.parent_path().c_str());
  ASSERT_NE(dvd, nullptr);
  for (int vts = 1; vts <= 2; ++vts) {
    SCOPED_TRACE(vts);
    ifo_handle_t *ifo = ifoOpen(dvd, vts);
    ASSERT_NE(ifo, nullptr);
    EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.video_format, 1); // PAL
    ifoClose(ifo);
    char vob[32];
    std::snprintf(vob, sizeof vob, "VTS_%02d_1.VOB", vts);
    EXPECT_EQ(probe((out / vob).string(), "-select_streams v:0 -show_entries stream=height,r_frame_rate"),
              "576\n25/1\n");
  }
  DVDClose(dvd);
}
