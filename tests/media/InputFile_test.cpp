#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "MediaFixtures.h"
#include "media/TitleSet.h"

using fixtures::clip;
using fixtures::LogSink;

namespace {

struct ProbeCase {
  const char *clip;
  const char *format;
  std::vector<AVMediaType> types;
  int rateNum, rateDen;
  double aspect;
};

class InputProbe : public ::testing::TestWithParam<ProbeCase> {};

std::vector<std::string> one(const std::string &s) {
  return {s};
}

} // namespace

// Each container opens with the streams, frame rate, display shape and duration that the
// independent reader (ffprobe) reports, and its streams start in sync.
TEST_P(InputProbe, DescribesTheSourceLikeTheIndependentReader) {
  const ProbeCase &c = GetParam();
  const std::string path = clip(c.clip);
  ASSERT_FALSE(path.empty()) << "fixture " << c.clip;
  LogSink log;
  TAv_input_file in;
  in.OnLog = log.hook();
  in.SetInputFile(path);
  ASSERT_TRUE(in.Open()) << log.all();
  EXPECT_EQ(in.FormatName(), c.format);
  EXPECT_EQ(in.IsTransportStream(), std::string(c.format) == "mpegts");
  ASSERT_EQ(in.StreamCount(), int(c.types.size()));
  int audio = 0;
  for (int i = 0; i < in.StreamCount(); ++i) {
    EXPECT_EQ(in.MediaStream(i)->codecpar->codec_type, c.types[size_t(i)]) << i;
    EXPECT_EQ(in.StreamDescription(i), av::codecDescription(in.MediaStream(i)));
    EXPECT_TRUE(log.has(EVT_INFO, "Stream #" + std::to_string(i) + " - " + in.StreamDescription(i)));
    if (c.types[size_t(i)] == AVMEDIA_TYPE_AUDIO) {
      EXPECT_EQ(in.AudioIndex(audio++), i);
    }
  }
  EXPECT_EQ(in.AudioCount(), audio);
  EXPECT_EQ(in.StreamDescription(in.StreamCount()), "Not a valid stream");
  EXPECT_TRUE(in.HasVideo());
  EXPECT_EQ(in.RateNum(), c.rateNum);
  EXPECT_EQ(in.RateDen(), c.rateDen);
  EXPECT_NEAR(in.FrameRate(), double(c.rateNum) / c.rateDen, 1e-4);
  EXPECT_NEAR(in.DisplayAspect(), c.aspect, 0.01);
  const double oracle = std::stod(fixtures::ffprobe(path, "-show_entries format=duration"));
  EXPECT_NEAR(double(in.ContainerDuration()) / 1e6, oracle, 0.002);
  EXPECT_TRUE(log.contains("Opening file \"" + path + "\""));
  EXPECT_TRUE(log.contains("Stream(s) found - est. duration 00:00:0"));
  EXPECT_EQ(in.DurationEstimate(), in.ContainerDuration());
  in.SetDuration(5000000);
  EXPECT_EQ(in.DurationEstimate(), 5000000);
  in.SetDuration(-1);
  EXPECT_EQ(in.Duration(), NOTS);

  EXPECT_TRUE(in.AnalyseSync());
  EXPECT_TRUE(in.SyncOk());
  EXPECT_NE(in.StartPts(), NOTS);
  EXPECT_TRUE(in.Close());
  EXPECT_FALSE(in.Close());
  EXPECT_EQ(in.StreamCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, InputProbe,
    ::testing::Values(
        ProbeCase{"h264_aac.mkv", "matroska,webm", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}, 25, 1, 16.0 / 9},
        ProbeCase{"h264_aac.mp4",
                  "mov,mp4,m4a,3gp,3g2,mj2",
                  {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO},
                  24000,
                  1001,
                  4.0 / 3},
        ProbeCase{"mpeg4_mp3.avi", "avi", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}, 30000, 1001, 4.0 / 3},
        ProbeCase{"mpeg2_ac3.ts", "mpegts", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}, 25, 1, 16.0 / 9},
        ProbeCase{"wmv.asf", "asf", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}, 25, 1, 4.0 / 3},
        ProbeCase{"two_audio.mkv",
                  "matroska,webm",
                  {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_AUDIO},
                  25,
                  1,
                  4.0 / 3}),
    [](const auto &info) {
      std::string n = info.param.clip;
      for (char &ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return n;
    });

// Every kind of bad input gives a false result and an error naming the file and the reason.
TEST(InputRefusal, BadFilesDoNotOpenAndSayWhy) {
  const std::string missing = (testclips::clipFolder() / "absent.mkv").string();
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "File \"" + missing + "\" missing or modified"},
      {clip("empty.avi"), "Cannot determine format of input file \"" + clip("empty.avi") + "\""},
      {clip("notes.avi"), "\"" + clip("notes.avi") + "\""},
      {clip("truncated.mp4"), "\"" + clip("truncated.mp4") + "\""},
  };
  for (const Case &c : cases) {
    LogSink log;
    TAv_input_file in;
    in.OnLog = log.hook();
    in.SetInputFile(c.path);
    EXPECT_FALSE(in.Open()) << c.path;
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(in.StreamCount(), 0);
    bool found = false;
    for (const auto &l : log.lines)
      found |= l.first == EVT_ERROR && l.second.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.path << "\n" << log.all();

    Tav_titleset ts;
    LogSink tsLog;
    ts.OnLog = tsLog.hook();
    EXPECT_EQ(ts.AddFile(one(c.path), nullptr, NOTS), nullptr);
    EXPECT_TRUE(tsLog.has(EVT_ERROR, "Input file \"" + c.path + "\" can't be opened")) << tsLog.all();
    EXPECT_EQ(ts.FileCount(), 0);
    EXPECT_EQ(ts.StreamCount(), 0);
    EXPECT_EQ(ts.CurrentFile(), nullptr);
  }
}

TEST(InputRefusal, TruncatedMatroskaOpensAndReadsWhatIsThere) {
  LogSink log;
  TAv_input_file whole, cut;
  whole.SetInputFile(clip("h264_aac.mkv"));
  cut.OnLog = log.hook();
  cut.SetInputFile(clip("truncated.mkv"));
  ASSERT_TRUE(whole.Open());
  ASSERT_TRUE(cut.Open()) << log.all();
  auto count = [](TAv_input_file &f) {
    int n = 0;
    av::PacketPtr p = av::makePacket();
    while (f.ReadFrame(p.get())) {
      ++n;
      av_packet_unref(p.get());
    }
    return n;
  };
  const int all = count(whole), part = count(cut);
  EXPECT_GT(part, 10);
  EXPECT_LT(part, all);
  bool warned = false;
  for (const auto &l : log.lines)
    warned |= l.first == EVT_WARNING && l.second.rfind("truncated.mkv: the data ends at 00:00:0", 0) == 0 &&
              l.second.find("before the announced duration 00:00:03.0") != std::string::npos;
  EXPECT_TRUE(warned) << log.all();
  // A complete file gives no such warning.
  LogSink wholeLog;
  TAv_input_file again;
  again.OnLog = wholeLog.hook();
  again.SetInputFile(clip("h264_aac.mkv"));
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(count(again), all);
  EXPECT_FALSE(wholeLog.contains("truncated")) << wholeLog.all();
}

// A file cut at an arbitrary byte into movie.avi + movie.avi.001 reads as the whole file.
TEST(SplitInput, NumberedContinuationsReadAsOneSource) {
  const std::string piece = clip("split/movie.avi");
  ASSERT_FALSE(piece.empty());
  LogSink log;
  TAv_input_file split, whole;
  split.OnLog = log.hook();
  split.SetInputFile(piece);
  ASSERT_EQ(split.Cluster().Count(), 2);
  EXPECT_EQ(split.Cluster().Item(1).FileName, piece + ".001");
  whole.SetInputFile(clip("mpeg4_mp3.avi"));
  ASSERT_TRUE(split.Open()) << log.all();
  ASSERT_TRUE(whole.Open());
  EXPECT_TRUE(log.has(EVT_INFO, "Cluster of files opened:"));
  EXPECT_TRUE(log.has(EVT_INFO, "#1 - \"movie.avi\""));
  EXPECT_TRUE(log.has(EVT_INFO, "#2 - \"movie.avi.001\""));
  EXPECT_EQ(split.TotalBytes(), whole.TotalBytes());
  EXPECT_EQ(split.ContainerDuration(), whole.ContainerDuration());

  // Same packets, same bytes, same order.
  av::PacketPtr a = av::makePacket(), b = av::makePacket();
  int n = 0;
  for (;;) {
    const bool ra = split.ReadFrame(a.get()), rb = whole.ReadFrame(b.get());
    ASSERT_EQ(ra, rb) << "packet " << n;
    if (!ra)
      break;
    ASSERT_EQ(a->stream_index, b->stream_index);
    ASSERT_EQ(a->dts, b->dts);
    ASSERT_EQ(a->size, b->size);
    ASSERT_EQ(0, std::memcmp(a->data, b->data, size_t(a->size))) << "packet " << n;
    av_packet_unref(a.get());
    av_packet_unref(b.get());
    ++n;
  }
  EXPECT_GT(n, 200);
  // Seeking back across the piece boundary works too.
  EXPECT_TRUE(split.Seek(0));
  ASSERT_TRUE(split.ReadFrame(a.get()));
  EXPECT_EQ(a->dts, 0);
}

// AnalyseSync measures where each stream starts; a stream that only begins after the
// analysis window leaves sync not ok.
TEST(InputSync, MeasuresLateStreamsAndGivesUpOnVeryLateOnes) {
  TAv_input_file late;
  late.SetInputFile(clip("late_audio.mkv"));
  ASSERT_TRUE(late.Open());
  EXPECT_TRUE(late.AnalyseSync());
  EXPECT_EQ(late.PtsOffset(0), 0);
  EXPECT_NEAR(double(late.PtsOffset(1)), 1.0e6, 30000.0); // AAC priming shifts it by ~21 ms
  EXPECT_EQ(late.PtsOffset(kMaxTrackedStreams), 0);

  TAv_input_file veryLate;
  veryLate.SetInputFile(clip("very_late_audio.mkv"));
  ASSERT_TRUE(veryLate.Open());
  EXPECT_FALSE(veryLate.AnalyseSync());
  EXPECT_FALSE(veryLate.SyncOk());
  EXPECT_EQ(veryLate.PtsOffset(1), 0); // never seen
}

// The picture stream starts on the grid most of its pictures sit on, not at an odd first stamp:
// a fragmented MP4 stamps its first picture 0 and the others a priming delay later.
TEST(InputSync, PicturesStartOnTheirGrid) {
  const std::string path = clip("fragmented.mp4");
  ASSERT_FALSE(path.empty());
  std::vector<double> stamps;
  std::istringstream probed(
      fixtures::ffprobe(path, "-select_streams v -show_entries packet=pts_time -read_intervals %+#4"));
  for (double t; probed >> t;)
    stamps.push_back(t);
  ASSERT_GE(stamps.size(), 3u);
  const double grid = stamps[2] - 2 * 0.04; // the third picture's stamp, two frames back
  ASSERT_GT(grid - stamps[0], 0.005) << "the clip has its first picture on the grid";
  TAv_input_file in;
  in.SetInputFile(path);
  ASSERT_TRUE(in.Open());
  EXPECT_TRUE(in.AnalyseSync());
  // The start found lies on that grid (any whole number of frames from it).
  const double start = double(in.StartPts() + in.PtsOffset(0)) / 1e6;
  const double frames = (start - grid) / 0.04;
  EXPECT_NEAR(frames, std::round(frames), 0.025) << start << " against " << grid;
  EXPECT_LT(std::abs(start - stamps[0]), 0.04); // and within a frame of the first picture
}

// What an edit list hides before a cut (the pictures from the key picture before it, the sound
// before it) neither starts the file nor moves its streams apart.
TEST(InputSync, HiddenPreRollOfAnEditListDoesNotCount) {
  TAv_input_file in;
  in.SetInputFile(clip("edited.mp4"));
  ASSERT_TRUE(in.Open());
  EXPECT_TRUE(in.AnalyseSync());
  EXPECT_GT(in.StartPts(), -50000); // not the key picture 1.48 s before the cut
  EXPECT_NEAR(double(in.PtsOffset(0)), double(in.PtsOffset(1)), 25000.0);
}

TEST(InputDuration, ScanMeasuresTheVideoAndAbortExtrapolates) {
  TAv_input_file in;
  in.SetInputFile(clip("h264_aac.mkv"));
  ASSERT_TRUE(in.Open());
  av::PacketPtr p = av::makePacket();
  ASSERT_TRUE(in.Seek(0));
  ASSERT_TRUE(in.ReadFrame(p.get()));
  const int64_t firstDts = p->dts;
  const int firstStream = p->stream_index;
  av_packet_unref(p.get());
  ASSERT_TRUE(in.Seek(0));
  int reports = 0;
  int64_t lastBytes = -1;
  in.OnProgress = [&](TAv_input_file *, int64_t, int64_t total, int64_t read) {
    ++reports;
    EXPECT_EQ(total, in.TotalBytes());
    EXPECT_GE(read, lastBytes);
    lastBytes = read;
  };
  EXPECT_EQ(in.ScanDuration(), 3000000); // 75 pictures of 40 ms
  EXPECT_TRUE(in.DurationScanned());
  EXPECT_EQ(reports, 75);

  // The source is back at its start after the scan.
  ASSERT_TRUE(in.ReadFrame(p.get()));
  EXPECT_EQ(p->dts, firstDts);
  EXPECT_EQ(p->stream_index, firstStream);
  av_packet_unref(p.get());

  TAv_input_file big;
  big.SetInputFile(clip("mpeg2_ac3.ts"));
  ASSERT_TRUE(big.Open());
  int seen = 0;
  int64_t atAbort = 0;
  big.OnProgress = [&](TAv_input_file *f, int64_t progress, int64_t, int64_t) {
    if (++seen == 20) {
      atAbort = progress;
      f->Abort();
    }
  };
  const int64_t estimate = big.ScanDuration();
  EXPECT_FALSE(big.DurationScanned());
  EXPECT_EQ(atAbort, 20 * 40000);
  EXPECT_GT(estimate, atAbort); // extrapolated over the whole file
}

TEST(InputCancel, TheJobFlagStopsReadingInsideTheLibrary) {
  TCancelFlag cancel;
  TAv_input_file in;
  in.SetInputFile(clip("mpeg2_ac3.ts"));
  in.SetCancelFlag(&cancel);
  ASSERT_TRUE(in.Open());
  cancel.set();
  av::PacketPtr p = av::makePacket();
  EXPECT_FALSE(in.AnalyseSync());
  EXPECT_FALSE(in.ReadFrame(p.get()));
  EXPECT_EQ(in.LastResult(), AVERROR_EXIT);
  cancel.clear();
  EXPECT_TRUE(in.ReadFrame(p.get()));
  EXPECT_EQ(TCancelFlag::interrupted(nullptr), 0);
}

// Half-D1 sources without a usable sample aspect: MPEG-2 is taken as 4:3, anything else
// keeps its pixel shape.
TEST(InputAspect, HalfD1WithoutSampleAspect) {
  struct Case {
    const char *clip;
    double aspect;
    int sarNum, sarDen;
  } cases[] = {{"mpeg2_480_noaspect.m2v", 4.0 / 3, 8, 5}, {"mpeg4_480.avi", 480.0 / 576, 1, 1}};
  for (const Case &c : cases) {
    LogSink log;
    TAv_input_file in;
    in.OnLog = log.hook();
    in.SetInputFile(clip(c.clip));
    ASSERT_TRUE(in.Open()) << c.clip << log.all();
    EXPECT_EQ(in.Width(), 480);
    EXPECT_EQ(in.Height(), 576);
    EXPECT_NEAR(in.DisplayAspect(), c.aspect, 1e-3) << c.clip;
    EXPECT_EQ(in.SampleAspectNum(), c.sarNum) << c.clip;
    EXPECT_EQ(in.SampleAspectDen(), c.sarDen) << c.clip;
  }
}
