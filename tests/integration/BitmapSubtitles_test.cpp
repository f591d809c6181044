// Blu-ray (PGS) and DVB bitmap subtitle tracks inside a video become four-colour sub-pictures
// on the disc: read back with ffmpeg's dvdsub decoder (times) and laid over the title's
// pictures by ffmpeg (where the subtitle is drawn, and that its text is light on dark).

#include "DiscChecks.h"
#include "SubPictureChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace disc;

namespace {

// ---- a writer of Blu-ray presentation graphics streams (.sup) ------------------------------
//
// Each segment: "PG", presentation and decoding time (90 kHz), segment type, size, data.
// A display set is a presentation composition, a window, a palette, an object (run-length
// coded picture) and an end segment; a composition without objects clears the screen.

constexpr uint8_t kPaletteSegment = 0x14;     // PDS
constexpr uint8_t kObjectSegment = 0x15;      // ODS
constexpr uint8_t kCompositionSegment = 0x16; // PCS
constexpr uint8_t kWindowSegment = 0x17;      // WDS
constexpr uint8_t kEndSegment = 0x80;         // END
constexpr uint8_t kEpochStart = 0x80;         // composition state
constexpr uint8_t kFirstAndLast = 0xC0;       // object sequence flags

class SupWriter {
public:
  SupWriter(int width, int height) : m_width(width), m_height(height) {}

  // Shows a picture of palette indices (0 transparent) at (x, y) from `ms` on; palette
  // entries are {index, Y, Cr, Cb, alpha}.
  void show(int64_t ms, int x, int y, int w, int h, const std::vector<uint8_t> &pixels,
            const std::vector<std::array<uint8_t, 5>> &palette) {
    std::vector<uint8_t> d;
    composition(d, kEpochStart, 1);
    put16(d, 0);    // object id
    d.push_back(0); // window id
    d.push_back(0); // not cropped
    put16(d, x), put16(d, y);
    segment(ms, kCompositionSegment, d);

    d.clear();
    d.push_back(1); // one window
    d.push_back(0);
    put16(d, x), put16(d, y), put16(d, w), put16(d, h);
    segment(ms, kWindowSegment, d);

    d = {0, 0}; // palette id and version
    for (const auto &e : palette)
      d.insert(d.end(), e.begin(), e.end());
    segment(ms, kPaletteSegment, d);

    const std::vector<uint8_t> rle = runLength(w, h, pixels);
    d.clear();
    put16(d, 0);    // object id
    d.push_back(0); // version
    d.push_back(kFirstAndLast);
    const size_t length = rle.size() + 4;
    d.push_back(uint8_t(length >> 16)), d.push_back(uint8_t(length >> 8)), d.push_back(uint8_t(length));
    put16(d, w), put16(d, h);
    d.insert(d.end(), rle.begin(), rle.end());
    segment(ms, kObjectSegment, d);
    segment(ms, kEndSegment, {});
  }

  // Clears the screen from `ms` on.
  void clear(int64_t ms) {
    std::vector<uint8_t> d;
    composition(d, 0, 0);
    segment(ms, kCompositionSegment, d);
    segment(ms, kWindowSegment, {0});
    segment(ms, kEndSegment, {});
  }

  void save(const fs::path &file) const {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(m_bytes.data()), std::streamsize(m_bytes.size()));
  }

private:
  static void put16(std::vector<uint8_t> &d, int v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
  }
  void composition(std::vector<uint8_t> &d, uint8_t state, int objects) {
    put16(d, m_width), put16(d, m_height);
    d.push_back(0x10); // frame rate code
    put16(d, m_number++);
    d.push_back(state);
    d.push_back(0); // no palette-only update
    d.push_back(0); // palette id
    d.push_back(uint8_t(objects));
  }
  void segment(int64_t ms, uint8_t type, const std::vector<uint8_t> &data) {
    const uint32_t pts = uint32_t(ms * 90);
    m_bytes.push_back('P'), m_bytes.push_back('G');
    for (int shift = 24; shift >= 0; shift -= 8)
      m_bytes.push_back(uint8_t(pts >> shift));
    for (int k = 0; k < 4; ++k)
      m_bytes.push_back(0); // decoding time
    m_bytes.push_back(type);
    put16(m_bytes, int(data.size()));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
  }
  // Runs of one index: a single non-zero byte for one or two pixels, else 0 and a length
  // (6 or 14 bits) with a flag for colour 0 or a following index; 0 0 ends a row.
  static std::vector<uint8_t> runLength(int w, int h, const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
      const uint8_t *row = pixels.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w;) {
        const uint8_t c = row[x];
        int n = 1;
        while (x + n < w && row[x + n] == c && n < 16383)
          ++n;
        if (c != 0 && n < 3) {
          out.insert(out.end(), size_t(n), c);
        } else {
          out.push_back(0);
          const uint8_t colourFlag = c ? 0x80 : 0;
          if (n < 64) {
            out.push_back(uint8_t(colourFlag | n));
          } else {
            out.push_back(uint8_t(colourFlag | 0x40 | n >> 8));
            out.push_back(uint8_t(n));
          }
          if (c)
            out.push_back(c);
        }
        x += n;
      }
      out.push_back(0), out.push_back(0);
    }
    return out;
  }

  int m_width, m_height;
  int m_number = 0;
  std::vector<uint8_t> m_bytes;
};

} // namespace

namespace {

constexpr double kFrame = 0.04; // one PAL frame

// 960x120 at (x, y) of a 1920x1080 picture: white inside a black border 8 pixels wide.
void showBlock(SupWriter &sup, int64_t ms, int x, int y) {
  const int w = 960, h = 120, border = 8;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      pixels[size_t(j) * size_t(w) + size_t(i)] =
          i >= border && j >= border && i < w - border && j < h - border ? 1 : 2;
  sup.show(ms, x, y, w, h, pixels, {{1, 235, 128, 128, 255}, {2, 16, 128, 128, 255}});
}

// A black 1080p clip with a German Blu-ray subtitle track: the block at the bottom from 1.0
// to 2.5 s, at the top from 3.0 to 3.5 s.
const Clip kPgsMkv("pgs_1080.mkv", [](const fs::path &out) {
  SupWriter sup(1920, 1080);
  sup.clear(0); // the stream starts with the video (ffmpeg moves an input's first time to 0)
  showBlock(sup, 1000, 480, 900);
  sup.clear(2500);
  showBlock(sup, 3000, 480, 60);
  sup.clear(3500);
  const fs::path file = fs::path(out).replace_extension(".sup");
  sup.save(file);
  return testclips::ffmpeg("-f lavfi -i color=black:size=1920x1080:rate=25:duration=4 -f lavfi -i "
                           "sine=frequency=440:duration=4 -i '" +
                               file.string() +
                               "' -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a aac -c:s copy "
                               "-metadata:s:s:0 language=ger",
                           out);
});

// The same subtitles as a DVB track of a transport stream (ffmpeg's DVB subtitle encoder).
const Clip kDvbTs("dvb_1080.ts", [](const fs::path &out) {
  return testclips::ffmpeg("-fix_sub_duration -i '" + kPgsMkv.path().string() +
                               "' -map 0 -c:v copy -c:a copy -c:s dvbsub -metadata:s:s:0 language=ger",
                           out);
});

// A small clip with a Blu-ray track whose one picture stays 7 s (1.0 to 8.0 s), longer than a
// subtitle whose end no packet gives may last.
const Clip kLongPgs("pgs_long.mkv", [](const fs::path &out) {
  SupWriter sup(1920, 1080);
  sup.clear(0);
  showBlock(sup, 1000, 480, 900);
  sup.clear(8000);
  const fs::path file = fs::path(out).replace_extension(".sup");
  sup.save(file);
  return testclips::ffmpeg("-f lavfi -i color=black:size=320x240:rate=25:duration=9 -f lavfi -i "
                           "sine=frequency=440:duration=9 -i '" +
                               file.string() +
                               "' -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a aac -c:s copy",
                           out);
});

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // of the bright pixels, inclusive
  bool empty() const { return right < 0; }
};

// The bright pixels of each picture of the title with sub-picture stream 0 laid over it by
// ffmpeg (dvdsub decoder, the IFO's colour table): the source is black, so they are subtitle.
std::vector<Box> brightBoxes(const fs::path &disc, const fs::path &vob) {
  const std::vector<uint8_t> grey = overlaidPictures(disc, vob, 0);
  std::vector<Box> boxes;
  const size_t frameSize = 720 * 576;
  for (size_t f = 0; f + frameSize <= grey.size(); f += frameSize) {
    Box b;
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x)
        if (grey[f + size_t(y) * 720 + size_t(x)] > 200)
          b.left = std::min(b.left, x), b.right = std::max(b.right, x), b.top = std::min(b.top, y),
          b.bottom = std::max(b.bottom, y);
    boxes.push_back(b);
  }
  return boxes;
}

} // namespace

// The white inside of the block: 488..1431 x 908..1011 of 1920x1080 (bottom) and 488..1431 x
// 68..171 (top); on the 720x576 disc picture 183..536.6 x 484.3..539.7 and 36.3..91.7.
TEST(BitmapSubtitles, BluRayAndDvbTracksBecomeSubPicturesWhereTheSourceDrewThem) {
  for (const Clip *clip : {&kPgsMkv, &kDvbTs}) {
    SCOPED_TRACE(clip->name());
    const fs::path out = freshDir("bitmap-" + clip->name());
    RunResult r = runCli({"build", "-o", out.string(), "--standard", "pal", clip->path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    checkDisc(out, {{4, true, true, 1, {}, 2, {}}});

    DvdPtr dvd = openDvd(out);
    ASSERT_TRUE(dvd);
    IfoPtr vts(ifoOpen(dvd.get(), 1));
    ASSERT_TRUE(vts);
    ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 1);
    EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[0]), "de");

    const fs::path vob = titleVob(out);
    std::string errors;
    const std::vector<DecodedSub> subs = decodeSubPictures(vob, 0, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(subs.size(), 2u);
    const double times[2][2] = {{1.0, 2.5}, {3.0, 3.5}};
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(subs[k].rects, 1);
      EXPECT_NEAR(subs[k].start, times[k][0], kFrame) << k;
      EXPECT_NEAR(subs[k].end, times[k][1], kFrame) << k;
    }

    const std::vector<Box> boxes = brightBoxes(out, vob);
    ASSERT_GE(boxes.size(), 95u);
    struct Expect {
      int frame;
      bool shown;
      double top, bottom;
    } expects[] = {{10, false, 0, 0}, {37, true, 484.3, 539.7}, {70, false, 0, 0}, {80, true, 36.3, 91.7}};
    for (const Expect &e : expects) {
      SCOPED_TRACE(e.frame);
      const Box &b = boxes[size_t(e.frame)];
      ASSERT_EQ(!b.empty(), e.shown);
      if (!e.shown)
        continue;
      EXPECT_NEAR(b.left, 183, 2);
      EXPECT_NEAR(b.right, 536.6, 2);
      EXPECT_NEAR(b.top, e.top, 2);
      EXPECT_NEAR(b.bottom, e.bottom, 2);
    }
  }
}

// A picture stays until the packet that clears it, however long that is.
TEST(BitmapSubtitles, APictureStaysUntilItsTrackClearsIt) {
  const fs::path out = freshDir("bitmap-long");
  RunResult r = runCli({"build", "-o", out.string(), "--standard", "pal", kLongPgs.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path vob = titleVob(out);
  std::string errors;
  const std::vector<DecodedSub> subs = decodeSubPictures(vob, 0, errors);
  EXPECT_TRUE(errors.empty()) << errors;
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_NEAR(subs[0].start, 1.0, kFrame);
  EXPECT_NEAR(subs[0].end, 8.0, kFrame);
}

// A 16:9 picture on a 4:3 disc gets bands above and below (72 lines each in PAL): the
// subtitle drawn on that picture stays on it, in proportion, between the bands: the white
// inside of the bottom block, 908..1011 of 1080 lines, lies at 72 + 363.2 .. 72 + 404.8.
TEST(BitmapSubtitles, ASubtitleOfTheSourcesPictureStaysOnItBetweenTheBands) {
  const fs::path out = freshDir("bitmap-letterbox");
  RunResult r =
      runCli({"build", "-o", out.string(), "--standard", "pal", "--screen", "4:3", kPgsMkv.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path vob = titleVob(out);
  const std::vector<Box> boxes = brightBoxes(out, vob);
  ASSERT_GE(boxes.size(), 95u);
  const Box &b = boxes[37];
  ASSERT_FALSE(b.empty());
  EXPECT_NEAR(b.left, 183, 2);
  EXPECT_NEAR(b.right, 536.6, 2);
  EXPECT_NEAR(b.top, 435.2, 2);
  EXPECT_NEAR(b.bottom, 476.8, 2);
}
