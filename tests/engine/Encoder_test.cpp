/*
 * Tests the video and audio encoders and the encoder pipe by encoding generated pictures and sound
 * into raw elementary streams, then checking them with ffprobe run as an external command and
 * checking what reached the log hook. Each test fills a TEncoderOptions through SetDvdDefaults,
 * overrides a few fields, and only then opens an encoder. probeStream turns ffprobe's output into
 * a map, TempDir gives each test its own directory and removes it afterwards, appendPackets
 * concatenates packet payloads into a file, and Logged collects formatted log entries.
 */
#include "engine/Encoder.h"
#include "engine/EncoderPipe.h"
#include "support/RunCommand.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// key=value lines of ffprobe's flat output for the first stream.
std::map<std::string, std::string> probeStream(const fs::path &file, const std::string &format) {
  // ffprobe prints every stream's keys, and the one in effect for each key is the first seen, so
  // the first stream's values win; stderr is discarded, so a failed probe gives an empty map and
  // the checks fail on empty strings.
  std::map<std::string, std::string> kv;
  std::istringstream in(runCommand("ffprobe -v error -f " + format + " -show_streams -of default=nw=1 '" +
                                   file.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // The count check keeps the first occurrence of a key, so a later stream or section repeating
    // the same key cannot overwrite it.
    if (eq != std::string::npos && !kv.count(line.substr(0, eq)))
      kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

struct TempDir {
  fs::path path;
  TempDir() {
    // The process id and test name keep concurrent runs and different tests apart, and remove_all
    // first clears leftovers of an earlier run that did not reach the destructor.
    path = fs::temp_directory_path() / ("vidorra_enc_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Payloads are written back to back with no container, which is why ffprobe is told the format
// with -f when reading the files back.
void appendPackets(std::ofstream &f, const TEncodedPackets &pkts) {
  for (const auto &p : pkts)
    f.write(reinterpret_cast<const char *>(p->data), p->size);
}

struct Logged {
  std::vector<std::pair<TSeverity, std::string>> entries;
  // The lambda captures this, so a Logged must live as long as any encoder holding its hook.
  TLogEvent hook() {
    return [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &a) {
      entries.emplace_back(s, FormatLogText(fmt, a));
    };
  }
};

} // namespace

// Two seconds of moving noise-textured PAL video and a stereo tone, encoded to elementary
// streams and read back with ffprobe.
TEST(FFMpegEncoder, EncodesDvdVideoAndAc3AudioThatFfprobeReadsBack) {
  TempDir dir;
  Logged log;
  avconv::TEncoderOptions o;
  o.SetDvdDefaults(true);
  o.frameRate = {25, 1};
  o.gopSize = avconv::GopSizeFor(25.0);
  // 720x576 pixels with the 64:45 sample aspect give 720*64 / (576*45) = 46080/25920 = 16/9, which
  // ffprobe reports further down.
  o.sampleAspect = avconv::SampleAspectFor(720, 576, 16.0 / 9);
  o.maxRate = o.bitRateTolerance = 8'308'000;
  o.bitRate = 5'000'000;
  o.threadCount = 2;

  TFFMpeg_encoder video;
  video.OnLog = log.hook();
  ASSERT_TRUE(video.OpenVideo(o, 0));
  EXPECT_EQ(video.threadCount(), 2);
  TFFMpeg_encoder audio;
  audio.OnLog = log.hook();
  ASSERT_TRUE(audio.OpenAudio(1, o.audioSampleRate, 2));
  EXPECT_EQ(audio.context()->sample_rate, 48'000);

  const fs::path m2v = dir.path / "out.m2v", ac3 = dir.path / "out.ac3";
  std::ofstream vf(m2v, std::ios::binary), af(ac3, std::ios::binary);
  TEncodedPackets pkts;
  AVFrame *f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 720;
  f->height = 576;
  ASSERT_GE(av_frame_get_buffer(f, 0), 0);
  uint32_t seed = 1;
  const int frames = 50;
  for (int i = 0; i < frames; ++i) {
    // The encoder may still reference the previous picture's buffers; av_frame_make_writable gives
    // the frame its own buffers first, so the next fill cannot change a picture already handed
    // over.
    ASSERT_GE(av_frame_make_writable(f), 0);
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x) {
        // A linear congruential step adds noise of 0..15 from its top four bits, and the 4*i shift
        // moves the pattern 4 pixels per frame, so the encoder has texture and motion to spend
        // bits on.
        seed = seed * 1664525u + 1013904223u;
        f->data[0][y * f->linesize[0] + x] = uint8_t(((x + 4 * i) ^ y) + (seed >> 28));
      }
    // The chroma planes of 4:2:0 are half size, 360x288, and drift by one step per frame.
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 360; ++x)
          f->data[p][y * f->linesize[p] + x] = uint8_t(128 + ((x + y + i) & 31));
    f->pts = i;
    pkts.clear();
    ASSERT_TRUE(video.Encode(f, pkts));
    appendPackets(vf, pkts);
  }
  pkts.clear();
  // Flush returns the pictures the encoder held back for B-pictures; without it fewer than 50
  // picture types would be counted below.
  ASSERT_TRUE(video.Flush(pkts));
  appendPackets(vf, pkts);
  av_frame_free(&f);

  // Audio in odd-sized pieces: the encoder regroups them into whole codec frames.
  AVFrame *a = av_frame_alloc();
  // The frame takes the encoder's sample format, and the loop writes each channel to its own plane
  // as float, so this relies on that format being planar float.
  a->format = audio.context()->sample_fmt;
  a->sample_rate = 48'000;
  av_channel_layout_default(&a->ch_layout, 2);
  a->nb_samples = 1000;
  ASSERT_GE(av_frame_get_buffer(a, 0), 0);
  int64_t n = 0;
  // 96 pieces of 1000 samples make 96000 samples, two seconds at 48 kHz; 1000 is not a multiple of
  // the 1536-sample codec frame.
  for (int piece = 0; piece < 96; ++piece) {
    ASSERT_GE(av_frame_make_writable(a), 0);
    for (int c = 0; c < 2; ++c) {
      float *s = reinterpret_cast<float *>(a->data[c]);
      for (int k = 0; k < 1000; ++k)
        s[k] = float(0.3 * std::sin(2 * M_PI * 440 * double(n + k) / 48'000));
    }
    n += 1000;
    pkts.clear();
    ASSERT_TRUE(audio.Encode(a, pkts));
    appendPackets(af, pkts);
  }
  pkts.clear();
  ASSERT_TRUE(audio.Flush(pkts));
  appendPackets(af, pkts);
  av_frame_free(&a);
  vf.close();
  af.close();

  auto v = probeStream(m2v, "mpegvideo");
  EXPECT_EQ(v["codec_name"], "mpeg2video");
  EXPECT_EQ(v["width"], "720");
  EXPECT_EQ(v["height"], "576");
  EXPECT_EQ(v["sample_aspect_ratio"], "64:45");
  EXPECT_EQ(v["display_aspect_ratio"], "16:9");
  EXPECT_EQ(v["r_frame_rate"], "25/1");
  EXPECT_EQ(v["pix_fmt"], "yuv420p");
  EXPECT_EQ(v["has_b_frames"], "1");

  // Picture types in display order: the GOP size of 13 keeps every GOP within the DVD
  // limit of 15 pictures, with B-pictures between the anchors.
  EXPECT_EQ(video.context()->gop_size, 13);
  const std::string types =
      runCommand("ffprobe -v error -f mpegvideo -show_entries frame=pict_type -of csv=p=0 '" + m2v.string() +
                 "' 2>/dev/null");
  std::string seq;
  // The csv output has one letter per line; only the picture-type letters are kept.
  for (char ch : types)
    if (ch == 'I' || ch == 'P' || ch == 'B')
      seq += ch;
  ASSERT_EQ(seq.size(), size_t(frames));
  EXPECT_EQ(seq[0], 'I');
  std::vector<size_t> intra;
  for (size_t i = 0; i < seq.size(); ++i)
    if (seq[i] == 'I')
      intra.push_back(i);
  ASSERT_GE(intra.size(), 3u) << seq;
  for (size_t k = 1; k < intra.size(); ++k)
    EXPECT_LE(intra[k] - intra[k - 1], 15u) << seq;
  EXPECT_NE(seq.find("BB"), std::string::npos) << seq;

  // Rate control keeps two seconds near the average rate of 5 Mbit/s.
  const double bitsPerSecond = double(fs::file_size(m2v)) * 8 / 2.0;
  EXPECT_GT(bitsPerSecond, 3'500'000) << bitsPerSecond;
  EXPECT_LT(bitsPerSecond, 6'500'000) << bitsPerSecond;

  auto s = probeStream(ac3, "ac3");
  EXPECT_EQ(s["codec_name"], "ac3");
  EXPECT_EQ(s["sample_rate"], "48000");
  EXPECT_EQ(s["channels"], "2");
  EXPECT_EQ(s["bit_rate"], "192000");
  // 96 000 samples fill 62.5 frames of 1536: the last is completed with silence.
  EXPECT_EQ(fs::file_size(ac3), size_t(63) * (192'000 / 8 * 1536 / 48'000));

  // Every rate-control and motion option reached the encoder, and nothing failed.
  for (const auto &[sev, text] : log.entries) {
    // The check relies on severities being ordered, so anything below EVT_ERROR passes.
    EXPECT_LT(sev, EVT_ERROR) << text;
    EXPECT_EQ(text.find("not used"), std::string::npos) << text;
  }
}

TEST(FFMpegEncoder, RejectedParametersAreLoggedWithTheStreamNumber) {
  Logged log;
  avconv::TEncoderOptions o;
  o.SetDvdDefaults(false);
  o.frameRate = {30000, 1001};
  o.width = 0; // no picture size
  TFFMpeg_encoder video;
  video.OnLog = log.hook();
  // The stream number passed here, 3, is the one that appears in the error text.
  EXPECT_FALSE(video.OpenVideo(o, 3));
  EXPECT_FALSE(video.isOpen());
  ASSERT_FALSE(log.entries.empty());
  EXPECT_EQ(log.entries[0].first, EVT_ERROR);
  EXPECT_EQ(log.entries[0].second,
            "Error while opening encoder for stream #3 - maybe incorrect parameters such "
            "as bit_rate, frame_rate, frame_rate_base, width or height");
  TEncodedPackets pkts;
  // An encoder that failed to open refuses to encode, even for a null frame.
  EXPECT_FALSE(video.Encode(nullptr, pkts));
}

TEST(FFMpegEncoder, ThreadsAndAudioRatesFollowTheOptions) {
  avconv::TEncoderOptions o;
  o.SetDvdDefaults(false);
  o.frameRate = {24000, 1001};
  o.gopSize = avconv::GopSizeFor(24000.0 / 1001);
  o.threadCount = 0; // one per core
  TFFMpeg_encoder video;
  ASSERT_TRUE(video.OpenVideo(o, 0));
  // With a thread count of 0 the encoder uses one thread per core, and at least one when
  // hardware_concurrency reports 0.
  EXPECT_EQ(video.threadCount(), int(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(video.context()->thread_type, FF_THREAD_SLICE);
  EXPECT_EQ(video.context()->height, 480);

  struct {
    AVCodecID id;
    int channels;
    int64_t rate;
  } cases[] = {{AV_CODEC_ID_AC3, 6, 448'000}, {AV_CODEC_ID_AC3, 1, 192'000}, {AV_CODEC_ID_MP2, 2, 384'000}};
  for (const auto &c : cases) {
    TFFMpeg_encoder audio;
    ASSERT_TRUE(audio.OpenAudio(1, 48'000, c.channels, c.id)) << c.channels;
    EXPECT_EQ(audio.context()->bit_rate, c.rate);
    EXPECT_EQ(audio.context()->ch_layout.nb_channels, c.channels);
  }
}

// The encoder thread never calls the log hook: what the encoder reports while the pipe runs it
// reaches the hook on the thread that drives the pipe, and the encoder's own hook is back
// once the pipe is gone.
TEST(EncoderPipe, EncoderMessagesReachTheLogOnTheDrivingThread) {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::string>> calls;
  TFFMpeg_encoder audio;
  // The mutex and thread id are recorded because the hook could be called from any thread, and the
  // test must show which one it was.
  audio.OnLog = [&](const void *, TSeverity, const std::string &fmt, const TLogArgs &a) {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::this_thread::get_id(), FormatLogText(fmt, a));
  };
  ASSERT_TRUE(audio.OpenAudio(3, 48'000, 2));
  // Sound in a sample format the encoder does not take: it refuses it with a message.
  av::FramePtr wrong = av::makeFrame();
  wrong->format = AV_SAMPLE_FMT_S16;
  wrong->sample_rate = 48'000;
  av_channel_layout_default(&wrong->ch_layout, 2);
  wrong->nb_samples = 1536;
  ASSERT_GE(av_frame_get_buffer(wrong.get(), 0), 0);
  const std::string refusal = "Audio frame format does not match encoder of stream #3";
  {
    TEncoderPipe pipe(audio);
    // Push succeeds because the refusal happens later on the encoder thread; it is reported only
    // by Finish.
    ASSERT_TRUE(pipe.Push(wrong.get()));
    TEncodedPackets packets;
    EXPECT_FALSE(pipe.Finish(packets));
    EXPECT_FALSE(pipe.Push(wrong.get())) << "a failed encoder takes no more pictures";
    std::lock_guard lock(mutex);
    ASSERT_EQ(calls.size(), 1u);
    // The message was delivered on the thread that called Finish, not on the encoder thread.
    EXPECT_EQ(calls[0].first, std::this_thread::get_id());
    EXPECT_EQ(calls[0].second, refusal);
  }
  TEncodedPackets packets;
  // The pipe is gone, so the direct call reaches the encoder's own hook and logs the same refusal
  // a second time.
  EXPECT_FALSE(audio.Encode(wrong.get(), packets));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].second, refusal);
}
