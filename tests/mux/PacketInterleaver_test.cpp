#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "base/Assert.h"
#include "mux/PacketInterleaver.h"
#include "io/FilePaths.h"

namespace fs = std::filesystem;

namespace {

class InterleaverTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    m_dir = fs::temp_directory_path() / ("vidorra_il_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::vector<TMuxStreamInfo> streams(bool withAudio) {
    std::vector<TMuxStreamInfo> s(1);
    s[0].Codec = mc_mpeg2video;
    if (withAudio) {
      TMuxStreamInfo a;
      a.Codec = mc_ac3;
      a.Id = 0;
      s.push_back(a);
    }
    return s;
  }

  // A video picture; I-pictures carry the GOP time of 12 frames.
  size_t video(TAvPacketInterleaver &il, int64_t dts, uint8_t type, uint16_t vob = 1, int64_t gop = 43200,
               uint8_t payload = 0) {
    std::vector<uint8_t> data(100, payload);
    TMuxPacket p;
    p.Data = data.data();
    p.Size = data.size();
    p.StreamIndex = 0;
    p.Dts = dts;
    p.Pts = dts + 3600;
    p.Duration = 3600;
    TMuxSideData side;
    side.Kind = pk_video;
    side.PictureType = type;
    side.VobNumber = vob;
    side.Duration = type == pt_I ? gop : 0;
    p.Side = side;
    return il.Add(p);
  }
  size_t audio(TAvPacketInterleaver &il, int64_t pts, uint8_t payload = 0) {
    std::vector<uint8_t> data(768, payload);
    TMuxPacket p;
    p.Data = data.data();
    p.Size = data.size();
    p.StreamIndex = 1;
    p.Pts = p.Dts = pts;
    p.Duration = 2880;
    TMuxSideData side;
    side.Kind = pk_audio;
    p.Side = side;
    return il.Add(p);
  }
  // n GOPs of 12 pictures (I then P) from picture index `first`.
  void gops(TAvPacketInterleaver &il, int n, int first = 0) {
    for (int i = first; i < first + 12 * n; ++i)
      video(il, int64_t(i) * 3600, i % 12 == 0 ? pt_I : pt_P);
  }
  fs::path m_dir;
};

TEST_F(InterleaverTest, WithoutAudioReleasesAtThreeGopStarts) {
  TAvPacketInterleaver il(m_dir.string(), streams(false));
  gops(il, 2);
  EXPECT_FALSE(il.Release());
  video(il, 24 * 3600, pt_I);
  ASSERT_TRUE(il.Release());
  auto &r = il.Released();
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0]->Dts, 0);
  EXPECT_EQ(r[0]->GopDuration, 43200);
  EXPECT_TRUE(r[0]->IsReferenceStart);
  EXPECT_FALSE(r[1]->IsReferenceStart);
  EXPECT_FALSE(il.Release()); // two GOP starts left
  // End of stream: the rest GOP by GOP, the last GOP's duration from its last packet.
  ASSERT_TRUE(il.Flush());
  EXPECT_EQ(il.Released().size(), 12u);
  ASSERT_TRUE(il.Flush());
  ASSERT_EQ(il.Released().size(), 1u);
  EXPECT_EQ(il.Released()[0]->GopDuration, 3600);
  EXPECT_FALSE(il.Flush());
}

TEST_F(InterleaverTest, ExpectedAudioHoldsTheGopBack) {
  TAvPacketInterleaver il(m_dir.string(), streams(true));
  EXPECT_TRUE(il.AudioExpected(0));
  gops(il, 3);
  video(il, 36 * 3600, pt_I);
  EXPECT_FALSE(il.Release()); // no audio yet
  // 14 frames of 2880 ticks = 40320 < 43200: still held.
  for (int i = 0; i < 14; ++i)
    audio(il, 3600 + i * 2880);
  EXPECT_FALSE(il.Release());
  audio(il, 3600 + 14 * 2880);
  ASSERT_TRUE(il.Release());
  // The released GOP holds its 12 pictures and the audio sorted before the second GOP start.
  size_t audioCount = 0;
  int64_t lastDts = 0;
  for (auto &c : il.Released()) {
    EXPECT_GE(uint32_t(c->Dts), uint32_t(lastDts));
    lastDts = c->Dts;
    audioCount += c->Kind == pk_audio;
  }
  EXPECT_EQ(il.Released().size() - audioCount, 12u);
  EXPECT_EQ(audioCount, 14u); // the 15th starts after 12 frames
  EXPECT_EQ(il.AudioQueued(0), 2880);
  // Audio that stops: nothing more until the end of stream, which releases everything.
  gops(il, 2, 37);
  EXPECT_FALSE(il.Release());
  size_t total = 0;
  while (il.Flush())
    total += il.Released().size();
  EXPECT_EQ(total, 12u + 12 + 1 + 24 + 1); // two GOPs, the I-picture, two GOPs, one audio
  EXPECT_EQ(il.QueuedCount(), 0u);
}

TEST_F(InterleaverTest, VobChangeOpensGopEvenWhenShort) {
  TAvPacketInterleaver il(m_dir.string(), streams(false));
  // I-pictures 4 frames apart (0.16 s): not a new GOP within a VOB...
  video(il, 0, pt_I, 1, 0);
  video(il, 3600, pt_P);
  video(il, 4 * 3600, pt_I, 1, 14400);
  EXPECT_EQ(il.GopStartCount(), 1u);
  // ...but always at a VOB change.
  video(il, 8 * 3600, pt_I, 2, 14400);
  EXPECT_EQ(il.GopStartCount(), 2u);
  ASSERT_TRUE(il.Flush());
  ASSERT_EQ(il.Released().size(), 3u);
  EXPECT_EQ(il.Released()[0]->GopDuration, 28800); // the running duration at the change
}

TEST_F(InterleaverTest, EqualKeysLeaveInReverseArrivalOrder) {
  TAvPacketInterleaver il(m_dir.string(), streams(true));
  video(il, 0, pt_I);
  EXPECT_EQ(audio(il, 7200, 1), 1u);
  EXPECT_EQ(audio(il, 7200, 2), 1u); // in front of the equal key
  EXPECT_EQ(audio(il, 7200, 3), 1u);
  EXPECT_EQ(video(il, 3600, pt_P), 1u);
  ASSERT_TRUE(il.Flush());
  auto &r = il.Released();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[2]->Data[0], 3);
  EXPECT_EQ(r[3]->Data[0], 2);
  EXPECT_EQ(r[4]->Data[0], 1);
}

TEST_F(InterleaverTest, PayloadsBeyondTheLimitAreParkedAndRestored) {
  std::string tmp;
  {
    TAvPacketInterleaver il(m_dir.string(), streams(false));
    tmp = il.TempFileName();
    EXPECT_EQ(widepath::extractFileName(tmp), "Muxer.Tmp");
    EXPECT_FALSE(widepath::fileExists(tmp)); // open, but without a name from the start
    il.SetMemoryLimit(250);
    for (int i = 0; i < 36; ++i)
      video(il, int64_t(i) * 3600, i % 12 == 0 ? pt_I : pt_P, 1, 43200, uint8_t(i));
    video(il, 36 * 3600, pt_I, 1, 43200, 36);
    EXPECT_EQ(il.BytesHeld(), 300);               // three payloads in memory
    EXPECT_EQ(il.SpillFileSize(), 34 * 100);      // the rest parked
    int expected = 0;
    while (il.Release() || il.Flush()) {
      for (auto &c : il.Released()) {
        EXPECT_FALSE(c->Parked);
        ASSERT_EQ(c->Data.size(), 100u);
        EXPECT_EQ(c->Data[0], expected);
        EXPECT_EQ(c->Data[99], expected);
        ++expected;
      }
    }
    EXPECT_EQ(expected, 37);
    EXPECT_EQ(il.BytesHeld(), 0);
  }
  EXPECT_FALSE(widepath::fileExists(tmp)); // nor after it
}

// The spill file as the process holds it open: its name was removed when it was created.
static int openSpillFile(const fs::path &dir) {
  const std::string wanted = (dir / "Muxer.Tmp").string() + " (deleted)";
  for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == wanted)
      return std::stoi(e.path().filename().string());
  }
  return -1;
}

TEST_F(InterleaverTest, LostSpillFileStopsInsteadOfWritingDamagedData) {
  TAvPacketInterleaver il(m_dir.string(), streams(false));
  il.SetMemoryLimit(1);
  gops(il, 3);
  video(il, 36 * 3600, pt_I);
  const int fd = openSpillFile(m_dir);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 150), 0); // the parked payloads are gone
  EXPECT_THROW(il.Release(), EAssertionFailure);
}

TEST_F(InterleaverTest, PacketWithoutSideRecordIsAnAssertion) {
  TAvPacketInterleaver il(m_dir.string(), streams(false));
  uint8_t b[4] = {};
  TMuxPacket p;
  p.Data = b;
  p.Size = 4;
  EXPECT_THROW(il.Add(p), EAssertionFailure);
}

} // namespace
