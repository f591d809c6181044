// Frames of subtitle tracks embedded in a source, as a media reader adds them to a title's
// list: copied DVD sub-picture units, text lines and decoded pictures, handed out as SPUs.

#include "subtitles/SubtitleFiles.h"

#include "SpuTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A list with one file of the given embedded kind; the log is kept.
struct Fixture {
  TSttList list;
  TSttFile *file;
  std::vector<std::string> log;
  explicit Fixture(TSttFile::TKind kind) {
    list.OnLog = [this](const void *, TSeverity, const std::string &fmt, const TLogArgs &) {
      log.push_back(fmt);
    };
    file = list.AddFile();
    file->OpenEmbedded("movie.mkv #2", kind);
  }
  TSttFrame *add(int64_t start, int64_t duration, bool forced = false) {
    auto f = std::make_unique<TSttFrame>();
    f->Start = start;
    f->Duration = duration;
    f->Forced = forced;
    TSttFrame *raw = f.get();
    file->AddFrame(std::move(f));
    return raw;
  }
};

// A 16 x 4 bitmap of code 2 (main colour) with the usual four colours.
TSubPictureBitmap smallBitmap() {
  TSubPictureBitmap b;
  b.X = 100;
  b.Y = 400;
  b.Width = b.Stride = 16;
  b.Height = 4;
  b.Colours = {0xFF000000u, 0x00808080u, 0x00FFFFFFu, 0x00000000u};
  b.Pixels.assign(64, 2);
  return b;
}

std::vector<uint8_t> encodedSpu(bool forced) {
  TDVDPalette palette;
  palette.Add(0x000000);
  palette.Add(0xFFFFFF);
  const TSubPictureBitmap b = smallBitmap();
  TSPUH spu;
  TSpuRequest r;
  r.Start = 0;
  r.End = 1500;
  r.Bitmaps = {&b};
  r.Forced = forced;
  r.Palette = &palette;
  EXPECT_GT(spu.Encode(r), 0);
  return spu.Bytes();
}

} // namespace

// A DVD subtitle track's units reach the disc byte for byte, carrying their own stop (no
// duration), moved by the file's start shift; a forced track's units start with FSTA_DSP.
TEST(EmbeddedFrames, DvdUnitsAreCopiedAndForcedTracksMadeForced) {
  Fixture f(TSttFile::sk_embedded_spu);
  f.file->Stream(0).SubpictureNumber = 3;
  f.file->StartShiftMs = 10000;
  const std::vector<uint8_t> unit = encodedSpu(false);
  f.add(1000, 0)->Spu = unit;
  EXPECT_EQ(f.file->FoundCount(), 1);
  ASSERT_TRUE(f.list.Prepare());
  TSttPacket p;
  ASSERT_EQ(f.list.NextPacket(p, true), int(unit.size()));
  EXPECT_EQ(std::vector<uint8_t>(p.Data, p.Data + p.Size), unit);
  EXPECT_EQ(p.Pts, 11000 * 90);
  EXPECT_EQ(p.Duration, 0);
  EXPECT_EQ(p.StreamNumber, 3);
  EXPECT_EQ(f.list.NextPacket(p, true), -1);

  // Forced: only the start command changes.
  std::vector<uint8_t> forced = unit;
  ASSERT_TRUE(MakeSpuForced(forced));
  EXPECT_EQ(forced, encodedSpu(true));
  const spu_test::Decoded d = spu_test::decode(forced);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.forced);
  EXPECT_EQ(d.stopDelay, TSPUH::StopDelay(1500, true));

  // A unit whose command list cannot be walked is left as it is.
  struct Bad {
    const char *why;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> unknownCommand = unit;
  const size_t dcsq = size_t(unit[2]) << 8 | unit[3];
  unknownCommand[dcsq + 4] = 0x42;
  std::vector<uint8_t> loop = unit;
  loop[dcsq + 2] = 0; // the next sequence before this one
  loop[dcsq + 3] = 0;
  std::vector<uint8_t> unended(unit.begin(), unit.begin() + long(dcsq) + 5);
  unended[0] = 0;
  unended[1] = uint8_t(unended.size());
  const Bad bad[] = {{"too short", {0, 3, 0}},
                     {"sequence past the end", {0, 8, 0, 200, 0, 0, 0, 0}},
                     {"unknown command", unknownCommand},
                     {"sequence pointing back", loop},
                     {"no end command", unended}};
  for (const Bad &b : bad) {
    std::vector<uint8_t> copy = b.bytes;
    const std::vector<uint8_t> before = copy;
    EXPECT_FALSE(MakeSpuForced(copy)) << b.why;
    EXPECT_EQ(copy, before) << b.why;
  }
}

// Text frames of an embedded track go through the text renderer like SRT frames, keep their
// duration and their forced flag; picture frames need the picture renderer (the list has one
// of its own), and without one they are left out with one warning.
TEST(EmbeddedFrames, TextAndPictureFramesGoThroughTheirRenderers) {
  for (TSttFile::TKind kind : {TSttFile::sk_embedded_text, TSttFile::sk_embedded_image}) {
    SCOPED_TRACE(kind);
    Fixture f(kind);
    f.add(2000, 1200, true);
    f.add(500, 800);
    int calls = 0;
    TSttTextRenderer draw = [&](const TSttFile &file, const TSttFrame &, bool, TDVDPalette &,
                                TSubPictureBitmap &bitmap) {
      EXPECT_EQ(&file, f.file);
      ++calls;
      bitmap = smallBitmap();
      return true;
    };
    ASSERT_TRUE(f.list.Prepare());
    TSttPacket p;
    if (kind == TSttFile::sk_embedded_image) {
      f.list.SetTextRenderer(draw); // not the one for pictures
      f.list.SetImageRenderer(nullptr); // the list's own picture renderer set aside
      EXPECT_EQ(f.list.NextPacket(p, true), 0);
      EXPECT_EQ(f.list.NextPacket(p, true), 0);
      EXPECT_EQ(calls, 0);
      EXPECT_EQ(f.log.size(), 1u);
      f.list.Frames().First();
      f.list.SetImageRenderer(draw);
    } else {
      f.list.SetTextRenderer(draw);
    }
    ASSERT_GT(f.list.NextPacket(p, true), 0);
    EXPECT_EQ(p.Pts, 500 * 90);
    EXPECT_EQ(p.Duration, 800 * 90);
    EXPECT_FALSE(spu_test::decode(std::vector<uint8_t>(p.Data, p.Data + p.Size)).forced);
    ASSERT_GT(f.list.NextPacket(p, true), 0);
    EXPECT_EQ(p.Pts, 2000 * 90);
    EXPECT_EQ(p.Duration, 1200 * 90);
    const spu_test::Decoded d = spu_test::decode(std::vector<uint8_t>(p.Data, p.Data + p.Size));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.forced);
    EXPECT_EQ(calls, 2);
  }
}

// A DVD subtitle track's codec setup is an IDX header: its colours become the track's
// palette and its picture height decides the standard, like a SUB/IDX pair's.
TEST(EmbeddedFrames, DvdTrackSetupGivesPaletteAndStandard) {
  struct Case {
    std::string setup;
    bool decides;
    bool pal;
  };
  const Case cases[] = {
      {"size: 720x480\npalette: 000000, ffffff, 808080, ff0000, 00ff00, 0000ff, 111111, 222222, 333333, "
       "444444, 555555, 666666, 777777, 888888, 999999, aaaaaa\n",
       true, false},
      {"size: 720x576\r\norg: 0, 0\r\n", true, true},
      {"", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setup);
    Fixture f(TSttFile::sk_embedded_spu);
    f.file->ReadIdxHeader(c.setup);
    bool pal = !c.pal;
    EXPECT_EQ(f.list.PalStandardRequired(pal), c.decides);
    if (c.decides) {
      EXPECT_EQ(pal, c.pal);
    }
    EXPECT_EQ(f.file->HasCustomPalette(), c.setup.find("palette") != std::string::npos);
    if (f.file->HasCustomPalette()) {
      EXPECT_EQ(f.file->CustomPalette()[3], 0x0000ffu); // red, kept as 0xBBGGRR
      EXPECT_EQ(f.file->CustomPalette()[15], 0xaaaaaau);
    }
    EXPECT_TRUE(f.log.empty());
  }
}
