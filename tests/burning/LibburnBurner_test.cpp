/*
 * Runs TBurningEngine over a TLibburnBurner whose writer is a "stdio:" file, so a whole burn can
 * be checked without a drive. PatternImage generates each byte from its position, and
 * fileHoldsPattern reads the written file back against the same function. Recorder hooks the
 * engine's event and log callbacks and lets a test block until the finished event. Each test
 * builds a FileWriter, calls select to add and choose the file writer, starts writing and waits
 * for the completion code. The tests cover a full write, an abort, refusals before any byte,
 * simulation, writer addresses and handlers that call back into the engine.
 */
#include "burning/BurningEngine.h"
#include "burning/LibburnBurner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An image of `sectors` sectors whose bytes are a function of their position, made as it is
// read; `delayUs` slows each read down so that a write can be caught in the middle.
class PatternImage : public TBurnImage {
public:
  explicit PatternImage(uint64_t sectors, int delayUs = 0) : m_size(sectors * 2048), m_delayUs(delayUs) {}
  // Example: byte 2049 is (2049 × 7 + 1) & 0xFF = 8. Without the pos / 2048 term every sector
  // would hold the same bytes, since 2048 is a multiple of 256, and a sector written in the wrong
  // place would go unnoticed.
  static uint8_t byteAt(uint64_t pos) { return uint8_t((pos * 7 + pos / 2048) & 0xFF); }
  uint64_t Size() const override { return m_size; }
  // Reads go on from m_pos and return 0 once the end is reached, which ends the image. The delay
  // is applied before every read, including that last empty one.
  int64_t Read(uint8_t *buffer, size_t bytes) override {
    if (m_delayUs)
      std::this_thread::sleep_for(std::chrono::microseconds(m_delayUs));
    const size_t n = size_t(std::min<uint64_t>(bytes, m_size - m_pos));
    for (size_t i = 0; i < n; ++i)
      buffer[i] = byteAt(m_pos + i);
    m_pos += n;
    return int64_t(n);
  }
  std::string Error() const override { return {}; }

private:
  uint64_t m_size, m_pos = 0;
  int m_delayUs;
};

// What the engine reported during one write, in order.
struct Recorder {
  // Guards codes, messages and completion, which the engine's callbacks set from its own thread
  // while the test reads them.
  std::mutex lock;
  std::condition_variable done;
  std::vector<int> codes;
  std::vector<std::string> messages;
  // Stays -1 until bn_finished arrives, whose value is the completion code; wait returns -1 if 60
  // seconds pass first.
  int completion = -1;
  // Called for every event before lock is taken, so a test's handler may call back into the
  // engine, even one that raises another event, without blocking on lock.
  std::function<void(int code, int64_t value)> onEvent;

  void attach(TBurningEngine &engine) {
    engine.SetOnEvent([this](TAbstractHeadlessEngine *, uint8_t code, int64_t value, const std::string &) {
      if (onEvent)
        onEvent(code, value);
      std::lock_guard l(lock);
      // Consecutive events with the same code, such as repeated progress reports, are kept once,
      // so codes lists the phases in order.
      if (codes.empty() || codes.back() != code)
        codes.push_back(code);
      if (code == bn_finished) {
        completion = int(value);
        done.notify_all();
      }
    });
    engine.OnLog = [this](const void *, TSeverity, const std::string &text, const TLogArgs &) {
      std::lock_guard l(lock);
      messages.push_back(text);
    };
  }
  int wait() {
    std::unique_lock l(lock);
    done.wait_for(l, std::chrono::seconds(60), [this] { return completion >= 0; });
    return completion;
  }
};

struct FileWriter {
  fs::path dir, file;
  std::unique_ptr<TBurningEngine> engine;
  Recorder events;

  FileWriter(const std::string &name, TBurnImageOpener opener) {
    // Each test gets its own folder under the gtest temporary directory, emptied first so a file
    // from an earlier run cannot pass for output.
    dir = fs::path(testing::TempDir()) / ("burner_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "disc.iso";
    engine = std::make_unique<TBurningEngine>(std::make_unique<TLibburnBurner>(std::move(opener)));
    events.attach(*engine);
  }
  bool select() {
    const int index = engine->AddWriter("stdio:" + file.string());
    // AddWriter gives -1 for an address it refuses, and SetWriter is only tried on a valid index.
    return index >= 0 && engine->SetWriter(index);
  }
};

TBurnImageOpener patternOpener(uint64_t sectors, int delayUs = 0) {
  // The folder, the volume name and the out-parameters are ignored; every open yields a new image
  // that starts at position 0.
  return [=](const std::string &, const std::string &, int &, std::string &) -> std::unique_ptr<TBurnImage> {
    return std::make_unique<PatternImage>(sectors, delayUs);
  };
}

// Reads 64 KiB at a time and compares byte by byte. The length check at the end also fails a file
// that is longer than the pattern, such as the tail of an older file.
bool fileHoldsPattern(const fs::path &file, uint64_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 16);
  uint64_t pos = 0;
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++pos)
      if (uint8_t(buf[size_t(i)]) != PatternImage::byteAt(pos))
        return false;
  }
  return pos == bytes;
}

} // namespace

TEST(LibburnBurner, WritesTheImageIntoAFileWithProgressAndSuccess) {
  FileWriter w("write", patternOpener(3000));
  ASSERT_TRUE(w.engine->InitStatus());
  // An older, longer file in its place is replaced, not overwritten in part.
  std::ofstream(w.file) << std::string(8 << 20, 'x');
  ASSERT_TRUE(w.select());
  EXPECT_EQ(w.engine->GetMediaStatus(), ms_blank);
  EXPECT_EQ(MediaTypeName(w.engine->GetMediaType()), "HDD");
  // The free size must hold the 3000-sector image and not exceed a dual-layer DVD.
  EXPECT_GT(w.engine->EmptyMediaSize(), 3000);
  EXPECT_LE(w.engine->EmptyMediaSize(), kDvdDualLayerSectors);

  ASSERT_TRUE(w.engine->StartWriting(w.dir.string(), "DISC"));
  EXPECT_FALSE(w.engine->StartWriting(w.dir.string(), "DISC")); // one write at a time
  EXPECT_EQ(w.events.wait(), bc_success);
  EXPECT_EQ(w.events.codes, (std::vector<int>{bn_browsing, bn_writing, bn_finalizing, bn_finished}));
  EXPECT_TRUE(fileHoldsPattern(w.file, 3000 * 2048));
}

TEST(LibburnBurner, AnAbortMidWriteEndsInTheAbortCode) {
  // Reading 20000 sectors with a 200 µs pause before each read leaves time to abort while
  // bn_writing is still reporting progress.
  FileWriter w("abort", patternOpener(20000, 200));
  ASSERT_TRUE(w.select());
  std::atomic<bool> aborted{false};
  w.events.onEvent = [&](int code, int64_t value) {
    // exchange makes the abort happen only once, on the first progress value above zero, although
    // bn_writing repeats.
    if (code == bn_writing && value > 0 && !aborted.exchange(true))
      w.engine->AbortWrite();
  };
  ASSERT_TRUE(w.engine->StartWriting(w.dir.string(), "DISC"));
  EXPECT_EQ(w.events.wait(), bc_write_error);
  EXPECT_TRUE(aborted.load());
  // A file shorter than the full image shows that the write stopped part way.
  EXPECT_LT(fs::file_size(w.file), uint64_t(20000) * 2048);
}

TEST(LibburnBurner, FolderRefusalsAndSizeChecksEndTheWriteBeforeAnyByte) {
  const struct {
    const char *name;
    TBurnImageOpener opener;
    int completion;
  } cases[] = {
      {"bup", [](const std::string &, const std::string &, int &code, std::string &why) -> std::unique_ptr<TBurnImage> {
         // The opener refuses the folder by setting the completion code and the reason and
         // returning no image; the engine then ends with that code.
         code = bc_ifo_bup_missing;
         why = "VTS_01_0.BUP is missing";
         return nullptr;
       },
       bc_ifo_bup_missing},
      // Larger than a recordable dual-layer DVD: too big for a file writer too.
      {"big", patternOpener(uint64_t(kDvdDualLayerSectors) + 1), bc_too_big},
  };
  for (const auto &c : cases) {
    FileWriter w(c.name, c.opener);
    ASSERT_TRUE(w.select());
    ASSERT_TRUE(w.engine->StartWriting(w.dir.string(), "DISC"));
    EXPECT_EQ(w.events.wait(), c.completion) << c.name;
    // Only browsing and finished occur: there is no writing phase and no byte in the file, but the
    // refusal is still logged.
    EXPECT_EQ(w.events.codes, (std::vector<int>{bn_browsing, bn_finished})) << c.name;
    EXPECT_FALSE(fs::exists(w.file) && fs::file_size(w.file) > 0) << c.name;
    EXPECT_FALSE(w.events.messages.empty()) << c.name;
  }
}

TEST(LibburnBurner, ASimulatedWriteWritesNothing) {
  FileWriter w("dummy", patternOpener(500));
  ASSERT_TRUE(w.select());
  // Set before StartWriting: the write reports success and leaves the file empty or absent.
  w.engine->SetSimulate(true);
  ASSERT_TRUE(w.engine->StartWriting(w.dir.string(), "DISC"));
  EXPECT_EQ(w.events.wait(), bc_success);
  EXPECT_FALSE(fs::exists(w.file) && fs::file_size(w.file) > 0);
}

TEST(LibburnBurner, WriterAddresses) {
  FileWriter w("addresses", patternOpener(1));
  const int before = w.engine->GetWritersCount();
  const int index = w.engine->AddWriter("stdio:" + w.file.string());
  ASSERT_GE(index, 0);
  // Adding the same address again returns the index it already has, and the count rises by one
  // only.
  EXPECT_EQ(w.engine->AddWriter("stdio:" + w.file.string()), index); // once
  EXPECT_EQ(w.engine->GetWritersCount(), before + 1);
  EXPECT_EQ(w.engine->GetWriterDrive(index), 0);
  EXPECT_EQ(w.engine->GetWriterAddress(index), "stdio:" + w.file.string());
  // An address in a folder that does not exist and an address naming a folder are both refused.
  EXPECT_EQ(w.engine->AddWriter("stdio:" + (w.dir / "no-such-folder" / "x.iso").string()), -1);
  EXPECT_EQ(w.engine->AddWriter("stdio:" + w.dir.string()), -1);

  // Polling reports the medium of the selected writer once it is on.
  std::mutex m;
  std::condition_variable cv;
  int changed = 0;
  // Set after attach, this handler takes the engine's events for this test and counts only media
  // changes.
  w.engine->SetOnEvent([&](TAbstractHeadlessEngine *, uint8_t code, int64_t, const std::string &) {
    std::lock_guard l(m);
    changed += code == bn_media_changed;
    cv.notify_all();
  });
  ASSERT_TRUE(w.engine->SetWriter(index));
  // Polling is turned on after the writer is chosen, and the wait gives the first media-change
  // event ten seconds to arrive.
  w.engine->SetEnablePolling(true);
  std::unique_lock l(m);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return changed > 0; }));
  EXPECT_TRUE(w.engine->MediaReady());
}

TEST(LibburnBurner, HandlersMayCallBackIntoTheLibrary) {
  // Every message and event handler asks the library something, from whatever thread it runs
  // on; the refusal raises its message while the writer holds libburn.
  FileWriter w("reentry", patternOpener(uint64_t(kDvdDualLayerSectors) + 1));
  // The image is one sector too big, so the write is refused while the writer holds libburn, and
  // the refusal's log message runs OnLog in that state.
  ASSERT_TRUE(w.select());
  std::atomic<int> asked{0};
  w.engine->OnLog = [&](const void *, TSeverity, const std::string &, const TLogArgs &) {
    w.engine->GetMediaStatus();
    ++asked;
  };
  w.events.onEvent = [&](int, int64_t) {
    w.engine->EmptyMediaSize();
    ++asked;
  };
  ASSERT_TRUE(w.engine->StartWriting(w.dir.string(), "DISC"));
  EXPECT_EQ(w.events.wait(), bc_too_big);
  EXPECT_GE(asked.load(), 3); // browsing, the message, finished
}
