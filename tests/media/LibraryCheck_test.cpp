#include <gtest/gtest.h>

#include "media/AvHandles.h"
#include "media/LibraryCheck.h"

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
  // Every codec the conversion relies on is present and found through the usual lookup.
  for (const av::TRequiredCodec &c : av::requiredCodecs())
    EXPECT_NE(c.encoder ? avcodec_find_encoder(c.id) : avcodec_find_decoder(c.id), nullptr) << c.name;
  EXPECT_EQ(av::versionText(AV_VERSION_INT(59, 37, 100)), "59.37.100");
}

TEST(MediaLibraries, GenerationCheckComparesTheMajorVersionOnly) {
  std::string reason;
  EXPECT_TRUE(
      av::checkGeneration("libavcodec", AV_VERSION_INT(60, 31, 102), AV_VERSION_INT(60, 3, 100), reason));
  EXPECT_TRUE(reason.empty());
  EXPECT_FALSE(
      av::checkGeneration("libavformat", AV_VERSION_INT(59, 27, 100), AV_VERSION_INT(60, 3, 100), reason));
  EXPECT_EQ(reason, "libavformat 59.27.100 found, generation 60 required");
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
  EXPECT_EQ(av::toMicroseconds(90000, AVRational{1, 90000}), 1000000);
  EXPECT_EQ(av::toMicroseconds(NOTS, AVRational{1, 90000}), NOTS);
  EXPECT_FALSE(av::errorText(AVERROR_EOF).empty());
}
