// Mutated and random inputs through the SRT and IDX/SUB readers and the hand-out of
// sub-picture units, with a fixed seed: nothing may crash, throw or hand out a unit that
// breaks the limits.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "SpuTestHelpers.h"
#include "subtitles/SubtitleFiles.h"

namespace {

using spu_test::tempDir;
using spu_test::writeFile;

// Fragments the mutator splices in: SRT line ends, arrows, times, cue numbers and in-text breaks,
// tags, IDX keywords, byte-order marks, a stray high byte and a NUL.
const char *const kSnippets[] = {"\n",
                                 "\r\n",
                                 "-->",
                                 " --> ",
                                 "/n",
                                 "<b>",
                                 "</i>",
                                 "<font color=\"#ff\">",
                                 "</font>",
                                 "00:00:01,000",
                                 "1\n",
                                 "2\n",
                                 "\xEF\xBB\xBF",
                                 "\xFF\xFE",
                                 "\xC3",
                                 "\0",
                                 "timestamp: ",
                                 "filepos: ",
                                 "id: en, index: ",
                                 "size: 720x",
                                 "palette: "};

std::string mutate(std::string s, std::mt19937 &rng) {
  // One to eight edits, each of one of five kinds. The position at may equal the size, which
  // inserts at the end.
  const int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
    case 0: // flip a byte
      if (!s.empty())
        s[rng() % s.size()] = char(rng());
      break;
    case 1: { // insert a snippet
      const char *snip = kSnippets[rng() % std::size(kSnippets)];
      // strlen of the NUL snippet is 0, so a leading NUL byte inserts one byte instead of nothing.
      s.insert(at, std::string(snip, snip[0] ? std::strlen(snip) : 1));
      break;
    }
    case 2: // delete a range
      if (!s.empty())
        s.erase(at < s.size() ? at : s.size() - 1, rng() % 40);
      break;
    case 3: // duplicate a range
      if (!s.empty()) {
        size_t from = rng() % s.size();
        // substr likewise cuts a length past the end, so up to 199 bytes are copied.
        s.insert(at, s.substr(from, rng() % 200));
      }
      break;
    default: // cut short
      // With at equal to the size this edit changes nothing.
      s.resize(at);
      break;
    }
  }
  return s;
}

std::string randomBytes(std::mt19937 &rng, size_t n, bool printable) {
  std::string s(n, '\0');
  for (char &c : s)
    c = printable ? char(32 + rng() % 95) : char(rng());
  return s;
}

// Renders a small block per text line; enough to produce real units.
bool blockRenderer(const TSttFile &, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                   TSubPictureBitmap &b) {
  // Each text line becomes a 20-row band, starting at row 400 and moving 24 rows up per line. Its
  // pixel codes come from the low two bits of its characters, over at most 700 columns, and rows
  // outside the bitmap are skipped.
  b.X = 0;
  b.Y = 2;
  b.Width = b.Stride = 720;
  b.Height = isPal ? 572 : 476;
  b.Pixels.assign(size_t(b.Width * b.Height), 0);
  int y = 400;
  for (const auto &line : frame.Lines) {
    for (int yy = y; yy < y + 20 && yy >= 0 && yy < b.Height; ++yy)
      for (int x = 0; x < int(std::min<size_t>(line.size(), 700)); ++x)
        b.Pixels[size_t(yy * 720 + x)] = uint8_t(line[size_t(x)] & 3);
    y -= 24;
  }
  b.Colours = {0xFF000000, 0x0000FF, 0xFFFFFF, 0};
  palette.Add(0xFFFFFF);
  return true;
}

// Loads one title's subtitle files and hands out every unit.
int drain(const std::vector<std::filesystem::path> &files, int &logged) {
  // Every file is opened before Prepare, then NextPacket is called until it gives a negative
  // result. A positive result is a unit of p.Size bytes, and 0 is a frame that gave no unit. The
  // boolean argument alternates with the unit count so both values are used, and once drained,
  // NextTime must report INT64_MAX.
  TDVDPalette palette;
  TSttList list(&palette);
  list.OnLog = [&](const void *, TSeverity, const std::string &fmt, const TLogArgs &a) {
    // Formatting each entry makes every logged format be rendered with its arguments as well.
    FormatLogText(fmt, a);
    ++logged;
  };
  list.SetTextRenderer(&blockRenderer);
  for (const auto &f : files)
    list.AddFile()->Open(f.string());
  list.Prepare();
  int units = 0;
  TSttPacket p;
  for (int n; (n = list.NextPacket(p, units % 2 == 0)) >= 0;) {
    EXPECT_LE(n, 65535);
    if (n > 0) {
      EXPECT_EQ(n, p.Size);
      EXPECT_GE(n, 4);
      ++units;
    }
  }
  EXPECT_EQ(list.NextTime(), INT64_MAX);
  return units;
}

TEST(SubtitleFuzz, MutatedSrtFiles) {
  const std::string seed =
      "1\r\n00:00:01,000 --> 00:00:03,000\r\n<i>Hello</i>/nWorld\r\n\r\n"
      "2\r\n00:00:02,500 --> 00:00:04,000\r\n<font color=\"#ff0000\">red</font> text\r\n\r\n"
      "3\r\n00:00:05,000 --> 00:00:05,020\r\nshort\r\n\r\n"
      "4\r\n00:01:00,000 --> 00:01:02,000\r\nGr\xC3\xBC\xC3\x9F"
      "e\r\n";
  auto dir = tempDir("fuzz-srt");
  std::mt19937 rng(20261212);
  int units = 0, logged = 0;
  for (int i = 0; i < 400; ++i) {
    // Every tenth input is up to 2999 random bytes, printable on every twentieth. The others are
    // mutations of the seed.
    std::string bytes = i % 10 == 9 ? randomBytes(rng, rng() % 3000, i % 20 == 9) : mutate(seed, rng);
    writeFile(dir / "f.srt", bytes);
    SCOPED_TRACE(i);
    // EXPECT_NO_THROW reports any exception, and the unit count is only added when drain returns.
    EXPECT_NO_THROW(units += drain({dir / "f.srt"}, logged));
  }
  EXPECT_GT(units, 100); // most mutations keep some subtitles
  EXPECT_GT(logged, 0);
}

TEST(SubtitleFuzz, MutatedIdxAndSubFiles) {
  auto dir = tempDir("fuzz-idx");
  std::vector<spu_test::VobSubEntry> entries;
  // Three real units are encoded from sparse random bitmaps of 100, 250 and 400 rows to build a
  // valid IDX/SUB pair as the seed.
  for (int k = 0; k < 3; ++k) {
    TSubPictureBitmap b;
    b.Width = b.Stride = 720;
    b.Height = 100 + 150 * k;
    b.Y = 2;
    b.Pixels.assign(size_t(b.Width * b.Height), 0);
    // Seeded by k, so the bitmaps are the same on every run.
    std::mt19937 r{static_cast<unsigned>(k)};
    for (auto &p : b.Pixels)
      p = uint8_t(r() % 7 == 0 ? r() % 4 : 0);
    TSPUH spu;
    TSpuRequest req;
    req.End = 1000;
    req.Bitmaps = {&b};
    ASSERT_GT(spu.Encode(req), 0);
    entries.push_back({1000 + 2000 * k, spu.Bytes()});
  }
  std::array<uint32_t, 16> rgb{};
  rgb[1] = 0xFFFFFF;
  spu_test::writeVobSub(dir / "seed", entries, rgb);
  std::string idxSeed, subSeed;
  {
    std::ifstream a(dir / "seed.idx", std::ios::binary), b(dir / "seed.sub", std::ios::binary);
    idxSeed.assign(std::istreambuf_iterator<char>(a), {});
    subSeed.assign(std::istreambuf_iterator<char>(b), {});
  }
  std::mt19937 rng(4711);
  int units = 0, logged = 0;
  for (int i = 0; i < 300; ++i) {
    std::string idx = idxSeed, sub = subSeed;
    // Inputs rotate through three kinds: a mutated index, a few overwritten bytes in the SUB data
    // with its length kept, and both files mutated.
    switch (i % 3) {
    case 0:
      idx = mutate(idx, rng);
      break;
    case 1:
      for (int k = 0; k < 1 + int(rng() % 20); ++k)
        sub[rng() % sub.size()] = char(rng());
      break;
    default:
      idx = mutate(idx, rng);
      sub = mutate(sub, rng);
      break;
    }
    writeFile(dir / "f.idx", idx);
    writeFile(dir / "f.sub", sub);
    SCOPED_TRACE(i);
    // Only the index is opened; the reader takes f.sub beside it by the shared stem.
    EXPECT_NO_THROW(units += drain({dir / "f.idx"}, logged));
  }
  EXPECT_GT(units, 100);
  EXPECT_GT(logged, 0);
}

} // namespace
