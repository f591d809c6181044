#include <gtest/gtest.h>

#include <map>

#include "MediaFixtures.h"
#include "media/TitleSet.h"

using fixtures::clip;
using fixtures::LogSink;

namespace {
std::vector<std::string> one(const std::string &s) {
  return {s};
}
} // namespace

// Two files of one title: streams are linked to their predecessors, numbered on the disc,
// and read strictly one file after the other, each in time order.
TEST(TitleSet, ReadsTheFilesOfATitleOneAfterAnother) {
  LogSink log;
  Tav_titleset ts("movie");
  ts.OnLog = log.hook();
  TAv_input_file *a = ts.AddFile(one(clip("h264_aac.mkv")), nullptr, NOTS);
  ASSERT_NE(a, nullptr) << log.all();
  TAv_input_file *b = ts.AddFile(one(clip("h264_aac.mp4")), a, 2500000);
  ASSERT_NE(b, nullptr) << log.all();
  EXPECT_EQ(ts.CurrentFile(), b);
  EXPECT_EQ(a->Id(), 1);
  EXPECT_EQ(b->Id(), 2);
  EXPECT_EQ(ts.VideoFileCounter(), 2);
  EXPECT_EQ(b->DurationEstimate(), 2500000);
  // Title figures come from the first file with video.
  EXPECT_FLOAT_EQ(ts.FrameRate(), 25.0f);
  EXPECT_NEAR(ts.DisplayAspect(), 16.0 / 9, 0.01);
  EXPECT_EQ(ts.TotalDuration(), a->ContainerDuration() + 2500000);
  EXPECT_EQ(ts.TotalBytes(), a->TotalBytes() + b->TotalBytes());
  EXPECT_EQ(ts.VideoStreamCount(), 2);
  EXPECT_EQ(ts.AudioStreamCount(), 2);
  ASSERT_EQ(ts.StreamCount(), 4);
  EXPECT_EQ(ts.Stream(2)->previous, ts.Stream(0));
  EXPECT_EQ(ts.Stream(0)->next, ts.Stream(2));
  EXPECT_EQ(ts.Stream(3)->previous, ts.Stream(1));
  EXPECT_EQ(ts.Stream(3)->fileIndex, 1);
  EXPECT_FALSE(log.contains("doesn't match its predecessor"));

  for (int i = 0; i < ts.StreamCount(); ++i)
    ts.Stream(i)->discard = false;
  EXPECT_EQ(ts.AssignIds(), 2);
  EXPECT_EQ(ts.Stream(0)->dvdId, 192);
  EXPECT_EQ(ts.Stream(1)->dvdId, 128);
  EXPECT_EQ(ts.Stream(2)->dvdId, 192);
  EXPECT_EQ(ts.Stream(3)->dvdId, 128);

  av::PacketPtr p = av::makePacket();
  bool eof = false;
  std::vector<int> endsSeen;
  std::map<int, int> perStream;
  std::map<int, int64_t> lastDts;
  bool secondStarted = false;
  while (TAV_Input_Stream *s = ts.ReadPacket(p.get(), eof)) {
    if (eof) {
      endsSeen.push_back(s->fileIndex);
      continue;
    }
    if (s->fileIndex == 1) {
      secondStarted = true;
    } else {
      ASSERT_FALSE(secondStarted) << "a packet of the first file after the second began";
    }
    ASSERT_FALSE(s->fileIndex == 1 && !a->AtEnd());
    EXPECT_EQ(p->stream_index, s->index);
    const int64_t dts = av::toMicroseconds(p->dts, s->mediaStream->time_base);
    if (lastDts.count(s->index)) {
      EXPECT_GE(dts, lastDts[s->index]);
    }
    lastDts[s->index] = dts;
    ++perStream[s->index];
  }
  EXPECT_EQ(endsSeen, (std::vector<int>{0, 1}));
  EXPECT_TRUE(a->AtEnd() && b->AtEnd());
  EXPECT_EQ(perStream[0], 75); // 3 s at 25 fps
  EXPECT_EQ(perStream[2], 72); // 3 s at 23.976 fps
  EXPECT_EQ(perStream[0], ts.Stream(0)->packetCount);
  EXPECT_GT(perStream[1], 100);
  EXPECT_NE(ts.Stream(0)->firstPts, NOTS);
  EXPECT_EQ(ts.ReadPacket(p.get(), eof), nullptr);
  // Both files were read to (near) their ends; trailing indexes need not be read.
  EXPECT_LE(ts.BytesRead(), ts.TotalBytes());
  EXPECT_GT(ts.BytesRead(), ts.TotalBytes() * 9 / 10);
}

TEST(TitleSet, DiscardedStreamsNeverReachTheCaller) {
  Tav_titleset ts;
  TTitleSource src;
  src.files = one(clip("two_audio.mkv"));
  src.streams = {{0, false, ""}, {0, true, ""}, {250000, false, "de"}};
  src.chaptersMs = {1000, 2000};
  TAv_input_file *f = ts.AddSource(src);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(ts.Stream(1)->discard);
  EXPECT_EQ(ts.Stream(2)->syncOffset, 250000);
  EXPECT_STREQ(av_dict_get(ts.Stream(2)->mediaStream->metadata, "language", nullptr, 0)->value, "de");
  EXPECT_EQ(f->Chapters().Starts(), (std::vector<int64_t>{0, 90000, 180000}));
  EXPECT_EQ(ts.AssignIds(), 2);
  EXPECT_EQ(ts.Stream(2)->dvdId, 128); // the first audio stream that is kept
  av::PacketPtr p = av::makePacket();
  bool eof = false;
  int kept = 0;
  while (TAV_Input_Stream *s = ts.ReadPacket(p.get(), eof)) {
    if (eof)
      continue;
    ASSERT_NE(s->index, 1);
    ++kept;
  }
  EXPECT_GT(kept, 75);
  EXPECT_GT(ts.Stream(1)->packetCount, 100); // read, counted and dropped
}

// Offsets measured by AnalyseSync plus the user's delays, normalised to the smallest.
TEST(TitleSet, ComputeSyncAddsMeasuredOffsetsToNormalisedDelays) {
  Tav_titleset ts;
  TTitleSource src;
  src.files = one(clip("late_audio.mkv"));
  src.streams = {{-200000, false, ""}, {300000, false, ""}};
  TAv_input_file *f = ts.AddSource(src);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->SyncOk());
  const int64_t audioStart = f->PtsOffset(1);
  EXPECT_NEAR(double(audioStart), 1.0e6, 30000.0);
  EXPECT_TRUE(ts.ComputeSync());
  EXPECT_EQ(ts.Stream(0)->syncOffset, 0);
  EXPECT_EQ(ts.Stream(1)->syncOffset, audioStart + 500000);
  EXPECT_EQ(ts.Stream(1)->firstPts, f->StartPts());

  // A file whose sync could not be measured makes the title's sync not ok.
  TTitleSource bad;
  bad.files = one(clip("very_late_audio.mkv"));
  ASSERT_NE(ts.AddSource(bad, f), nullptr);
  EXPECT_FALSE(ts.ComputeSync());
}

TEST(TitleSet, AudioFiguresCopyAc3AndEstimateTheRest) {
  Tav_titleset ts;
  TAv_input_file *f = ts.AddFile(one(clip("mpeg2_ac3.ts")), nullptr, 10000000);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->AudioCount(), 1);
  EXPECT_EQ(f->AudioMediaStream(0)->codecpar->bit_rate, 448000);
  EXPECT_EQ(ts.AudioBitRate(), 448000); // AC-3 keeps its own rate
  EXPECT_EQ(ts.AudioSize(), 10000 * 448 / 8);
  LogSink log;
  ts.OnLog = log.hook();
  ASSERT_NE(ts.AddFile(one(clip("two_audio.mkv")), f, 4000000), nullptr);
  // Stereo AAC becomes 192 kb/s AC-3; the files play one after the other, so the first track
  // takes the higher rate of its two files and the second track adds its own.
  EXPECT_EQ(ts.AudioBitRate(), 448000 + 192000);
  EXPECT_EQ(ts.AudioSize(), 10000 * 448 / 8 + 4000 * 384 / 8);
  // The second audio track has nothing in the first file to continue.
  EXPECT_TRUE(log.has(EVT_WARNING, "Added file has a stream that doesn't match its predecessor"));
}

// The sound the disc gets: discarded tracks and tracks beyond the eighth are not written,
// so neither their rate nor their size is reserved on the disc.
TEST(TitleSet, AudioFiguresCountOnlyTheWrittenTracks) {
  struct Case {
    const char *name;
    std::vector<bool> discard; // per audio track, after the video stream
    int written;
  } cases[] = {{"all nine", {}, 8},
               {"two discarded", {true, true}, 7},
               {"the last two discarded", {false, false, false, false, false, false, false, true, true}, 7},
               {"all discarded", std::vector<bool>(9, true), 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tav_titleset ts;
    TTitleSource src;
    src.files = one(clip("nine_audio.mkv"));
    src.durationUs = 10000000;
    src.streams.resize(10);
    for (size_t k = 0; k < c.discard.size(); ++k)
      src.streams[k + 1].discard = c.discard[k];
    ASSERT_NE(ts.AddSource(src), nullptr);
    ASSERT_EQ(ts.AudioStreamCount(), 9);
    int written = 0;
    for (int i = 0; i < ts.StreamCount(); ++i)
      written += ts.IsWrittenAudio(*ts.Stream(i));
    EXPECT_EQ(written, c.written);
    // Each mono MP2 track becomes 192 kbit/s AC-3.
    EXPECT_EQ(ts.AudioBitRate(), c.written * 192000);
    EXPECT_EQ(ts.AudioSize(), int64_t(c.written) * 10000 * 192 / 8);
  }
}

// A transport stream whose time stamps jump by 30 seconds: the title set hands the packets
// on in order with the jump visible, for the conversion loop to close the gap.
TEST(TitleSet, ATransportStreamHoleShowsAsATimeStampJump) {
  Tav_titleset ts;
  TAv_input_file *f = ts.AddFile(one(clip("hole.ts")), nullptr, NOTS);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->IsTransportStream());
  ts.Stream(0)->discard = false;
  av::PacketPtr p = av::makePacket();
  bool eof = false;
  int64_t last = NOTS, biggestGap = 0;
  int pictures = 0;
  while (TAV_Input_Stream *s = ts.ReadPacket(p.get(), eof)) {
    if (eof || s->index != 0)
      continue;
    ++pictures;
    const int64_t dts = av::toMicroseconds(p->dts, s->mediaStream->time_base);
    if (last != NOTS)
      biggestGap = std::max(biggestGap, dts - last);
    last = dts;
  }
  EXPECT_EQ(pictures, 100);
  EXPECT_GT(biggestGap, 29000000);
  EXPECT_LT(biggestGap, 33000000);
}

TEST(TitleSet, ReadingStopsWhenTheJobIsCancelled) {
  TCancelFlag cancel;
  Tav_titleset ts;
  ts.SetCancelFlag(&cancel);
  ASSERT_NE(ts.AddFile(one(clip("h264_aac.mkv")), nullptr, NOTS), nullptr);
  ts.Stream(0)->discard = ts.Stream(1)->discard = false;
  av::PacketPtr p = av::makePacket();
  bool eof = false;
  ASSERT_NE(ts.ReadPacket(p.get(), eof), nullptr);
  EXPECT_FALSE(eof);
  cancel.set();
  TAV_Input_Stream *s = ts.ReadPacket(p.get(), eof);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(eof);
  EXPECT_EQ(ts.File(0)->LastResult(), AVERROR_EXIT);
  EXPECT_EQ(ts.ReadPacket(p.get(), eof), nullptr);
}
