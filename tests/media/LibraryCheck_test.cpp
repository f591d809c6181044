#include <gtest/gtest.h>

#include "media/CodecCheck.h"
#include "media/LibraryCheck.h"
#include "media/AvHandles.h"

#include "media/WindowsMediaDecoders.h"
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(MediaLibraries, StartUpCheckPassesWithTheLinkedLibraries) {
  std::string message = "unchanged";
  EXPECT_TRUE(LoadMediaLibraries(message));
  // The message names this platform's libraries with their linked versions, no DLL.
  std::string codecLibrary = "libavcodec ";
  codecLibrary += av::versionText(avcodec_version());
  EXPECT_NE(message.find(codecLibrary), std::string::npos) << message;
  EXPECT_EQ(message.find(".dll"), std::string::npos) << message;
  EXPECT_TRUE(UnloadMediaLibraries());
  // Every codec the conversion relies on is present and found through the usual lookup.
  for (const av::TRequiredCodec &c : av::requiredCodecs())
    EXPECT_NE(c.encoder ? avcodec_find_encoder(c.id) : avcodec_find_decoder(c.id), nullptr) << c.name;
  EXPECT_EQ(av::versionText(AV_VERSION_INT(59, 37, 100)), "59.37.100");
}

TEST(WindowsMediaDecoders, AreReachedThroughTheDecoderLookup) {
  std::string message = "x";
  ASSERT_TRUE(av::RegisterWindowsMediaDecoders(message));
  EXPECT_TRUE(message.empty());
  const AVCodec *wmv3 = av::findDecoder(AV_CODEC_ID_WMV3);
  const AVCodec *wmapro = av::findDecoder(AV_CODEC_ID_WMAPRO);
  ASSERT_NE(wmv3, nullptr);
  ASSERT_NE(wmapro, nullptr);
  EXPECT_STREQ(wmv3->name, "wmv3");
  EXPECT_STREQ(wmapro->name, "wmapro");
  EXPECT_TRUE(av::isWindowsMediaCodec(AV_CODEC_ID_WMV3IMAGE));
  EXPECT_FALSE(av::isWindowsMediaCodec(AV_CODEC_ID_WMV2));
}

TEST(WindowsMediaDecoders, RefuseStreamsWithoutExtradata) {
  AVCodecParameters *par = avcodec_parameters_alloc();
  ASSERT_NE(par, nullptr);
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_WMV3;
  std::string message;
  EXPECT_FALSE(av::checkDecoderInput(par, message));
  EXPECT_EQ(message, "Demux problem: Some extradata are required for Wmv decoding");

  par->extradata = static_cast<uint8_t *>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
  par->extradata_size = 4;
  EXPECT_TRUE(av::checkDecoderInput(par, message));
  // Other codecs open without extradata.
  par->codec_id = AV_CODEC_ID_MPEG4;
  av_freep(&par->extradata);
  par->extradata_size = 0;
  EXPECT_TRUE(av::checkDecoderInput(par, message));
  avcodec_parameters_free(&par);
}

TEST(MediaLibraries, LibraryMessagesCanBeRouted) {
  std::vector<std::string> lines;
  av::setLibraryLogSink([&](int, const std::string &line) { lines.push_back(line); }, AV_LOG_WARNING);
  av_log(nullptr, AV_LOG_ERROR, "routed %d\n", 42);
  av_log(nullptr, AV_LOG_DEBUG, "too chatty\n");
  av::setLibraryLogSink(nullptr);
  av_log(nullptr, AV_LOG_QUIET, "after\n");
  av_log(nullptr, AV_LOG_ERROR, "not routed any more\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"routed 42"}));
}

// The sink runs without a lock shared by every thread: a message of a second thread gets
// through while the sink still works on the first one, which waits for it (up to 5 s).
TEST(MediaLibraries, LibraryMessagesOfTwoThreadsReachTheSinkAtOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  bool firstInside = false, secondArrived = false, firstSawSecond = false;
  av::setLibraryLogSink([&](int, const std::string &line) {
    std::unique_lock lock(mutex);
    if (line == "first") {
      firstInside = true;
      changed.notify_all();
      firstSawSecond = changed.wait_for(lock, std::chrono::seconds(5), [&] { return secondArrived; });
    } else {
      secondArrived = true;
      changed.notify_all();
    }
  });
  std::thread first([] { av_log(nullptr, AV_LOG_ERROR, "first\n"); });
  std::thread second([&] {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return firstInside; });
    }
    av_log(nullptr, AV_LOG_ERROR, "second\n");
  });
  first.join();
  second.join();
  av::setLibraryLogSink(nullptr);
  EXPECT_TRUE(firstSawSecond);
}

TEST(MediaUtils, TimeHelpers) {
  EXPECT_EQ(av::formatHms(3723004000), "01:02:03.004");
  EXPECT_EQ(av::formatHms(NOTS), "00:00:00.000");
  EXPECT_EQ(av::toMicroseconds(90000, AVRational{1, 90000}), 1000000);
  EXPECT_EQ(av::toMicroseconds(NOTS, AVRational{1, 90000}), NOTS);
  EXPECT_FALSE(av::errorText(AVERROR_EOF).empty());
}
