#include "support/GeneratedClips.h"
#include "support/RunCommand.h"
#include "engine/Pulldown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr double kFilm = 24000.0 / 1001;
constexpr double kNtsc = 30000.0 / 1001;

// Elementary-stream pieces as an MPEG-2 encoder writes them.
Bytes sequenceHeader(uint8_t rateCode) {
  return {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, uint8_t(0x30 | rateCode), 0x12, 0x34};
}
Bytes sequenceExtension() {
  return {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
}
Bytes gopHeader(uint8_t lastByte = 0x40) {
  return {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, lastByte};
}
Bytes pictureHeader(unsigned tr, unsigned type) {
  return {0, 0, 1, 0x00, uint8_t(tr >> 2), uint8_t(((tr & 3) << 6) | (type << 3)), 0xFF, 0xF8};
}
// picture_coding_extension of a progressive frame coded top field first = 0.
Bytes pictureCodingExtension() {
  return {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x00, 0x00};
}
Bytes slice() {
  return {0, 0, 1, 0x01, 0x13, 0xF8, 0x7D, 0x29};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes picturePacket(unsigned tr, unsigned type) {
  return cat({pictureHeader(tr, type), pictureCodingExtension(), slice()});
}

// Offset of the byte that follows a start code in a packet.
size_t after(const Bytes &b, uint8_t code, int nth = 0) {
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code && nth-- == 0)
      return i + 4;
  return b.size();
}

std::string failure(double target, double source) {
  try {
    TPulldown p(target, source);
  } catch (const EPulldown &e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(Pulldown, CreateMatchesTheTargetAndChecksTheRatio) {
  struct Case {
    double target, source;
    uint8_t code, base;
    bool drop;
    uint32_t duration;
  } ok[] = {
      {29.97, kFilm, 4, 30, true, 3003}, {25.0, kFilm, 3, 25, false, 3600},  {29.97, 25.0, 4, 30, true, 3003},
      {25.0, 16.5, 3, 25, false, 3600},  {23.98, 23.976, 1, 24, true, 3753}, {60.0, 24.0, 8, 60, false, 1500},
  };
  for (const auto &c : ok) {
    TPulldown p(c.target, c.source);
    EXPECT_EQ(p.TargetRateCode(), c.code) << c.target;
    EXPECT_EQ(p.TimeCodeBase(), c.base) << c.target;
    EXPECT_EQ(p.DropFrame(), c.drop) << c.target;
    EXPECT_EQ(p.FrameDuration(), c.duration) << c.target << " " << c.source;
  }
  TPulldown film(29.97, kFilm);
  EXPECT_EQ(film.TargetNumerator(), 30000u);
  EXPECT_EQ(film.SourceNumerator(), 24000u);
  EXPECT_EQ(film.Denominator(), 1001u);
  TPulldown pal(25.0, kFilm); // 25025 is odd: all terms doubled
  EXPECT_EQ(pal.TargetNumerator(), 50050u);
  EXPECT_EQ(pal.SourceNumerator(), 48000u);
  EXPECT_EQ(pal.Denominator(), 2002u);

  EXPECT_EQ(failure(24.0, 25.0), "Target/Source rate (24.000 / 25.000 ) must not be > 1.5.");
  EXPECT_EQ(failure(29.97, 9.5), "Target/Source rate (29.970 / 9.500 ) must not be > 1.5.");
  EXPECT_EQ(failure(26.0, 25.0), "Target rate (26.000 fps) is not a legal MPEG2 rate.");
  EXPECT_EQ(failure(29.96, 25.0), "Target rate (29.960 fps) is not a legal MPEG2 rate.");
}

TEST(Pulldown, PatternRepeatsTheShareOfPicturesTheRatesNeed) {
  TPulldown film(29.97, kFilm);
  const uint8_t R = TPulldown::kRepeatFirstField, T = TPulldown::kTopFieldFirst;
  film.MakePattern(true);
  const uint8_t top32[] = {uint8_t(T | R), 0, R, T, uint8_t(T | R), 0, R, T};
  for (size_t i = 0; i < std::size(top32); ++i)
    EXPECT_EQ(film.PatternEntry(i), top32[i]) << i;
  film.MakePattern(false);
  const uint8_t bottom32[] = {R, T, uint8_t(T | R), 0, R, T};
  for (size_t i = 0; i < std::size(bottom32); ++i)
    EXPECT_EQ(film.PatternEntry(i), bottom32[i]) << i;

  // 23.976 -> 25: 2 x 2050 of every 48 000 source units, one picture in 11.7.
  TPulldown pal(25.0, kFilm);
  pal.MakePattern(true);
  int repeats = 0;
  for (size_t i = 0; i < 48000; ++i)
    repeats += pal.PatternEntry(i) & R;
  EXPECT_EQ(repeats, 4100);

  TPulldown slow(25.0, 16.5);
  slow.MakePattern(true);
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_TRUE(slow.PatternEntry(i) & R) << i;
  EXPECT_EQ(slow.PatternEntry(TPulldown::kPatternSize - 1) & R, R);
}

TEST(Pulldown, RewritesHeadersAndFieldFlagsOfAGopInCodedOrder) {
  TPulldown p(29.97, kFilm);
  p.MakePattern(true);
  // Coded order I2 B0 B1 P5 B3 B4; display entries 0..5 are R, -, R, -, R, - (3:2).
  Bytes first = cat({sequenceHeader(1), sequenceExtension(), gopHeader(), picturePacket(2, 1)});
  const Bytes before = first;
  ASSERT_TRUE(p.Rewrite(first));
  EXPECT_EQ(first[after(first, 0xB3) + 3], 0x34); // frame_rate_code 4, aspect kept
  EXPECT_EQ(first[after(first, 0xB5) + 1], 0x82); // progressive_sequence cleared
  const size_t ext = after(first, 0xB5, 1);
  EXPECT_EQ(first[ext + 3], 0x43); // entry 2: bottom first, repeat (0x41 | rff)
  EXPECT_EQ(first[ext + 4], 0x80); // progressive_frame
  EXPECT_EQ(p.FieldsOfPicture(), 3u);
  EXPECT_EQ(p.FieldsBeforePicture(), 5u); // entries 1 and 0: 2 + 3
  // Nothing outside the rewritten fields changed.
  size_t changed = 0;
  for (size_t i = 0; i < first.size(); ++i)
    changed += first[i] != before[i];
  EXPECT_EQ(changed, 5u); // rate code, progressive_sequence, drop-frame flag, field flags, progressive_frame

  struct {
    unsigned tr, type;
    uint8_t flags; // byte 3 of the coding extension
    uint32_t fields, fieldsBefore;
  } rest[] = {
      {0, 3, 0xC3, 3, 0}, {1, 3, 0x41, 2, 3}, {5, 2, 0x41, 2, 13}, {3, 3, 0xC1, 2, 8}, {4, 3, 0xC3, 3, 10}};
  uint32_t total = 3;
  for (const auto &r : rest) {
    Bytes pkt = picturePacket(r.tr, r.type);
    ASSERT_TRUE(p.Rewrite(pkt));
    EXPECT_EQ(pkt[after(pkt, 0xB5) + 3], r.flags) << r.tr;
    EXPECT_EQ(p.FieldsOfPicture(), r.fields) << r.tr;
    EXPECT_EQ(p.FieldsBeforePicture(), r.fieldsBefore) << r.tr;
    total += r.fields;
  }
  EXPECT_EQ(p.TotalFields(), total);
  EXPECT_EQ(p.FieldsInGop(), 15u);

  // The next GOP starts at field 15, frame 7 of second 0; its first picture is entry 6
  // (bottom first, repeated).
  Bytes next = cat({gopHeader(0x3F), picturePacket(0, 1)});
  ASSERT_TRUE(p.Rewrite(next));
  const size_t tc = after(next, 0xB8);
  EXPECT_EQ(Bytes(next.begin() + tc, next.begin() + tc + 4), (Bytes{0x80, 0x08, 0x03, 0xBF}));
  EXPECT_EQ(p.TimeCode()[3], 7u);
  EXPECT_EQ(p.FieldsInGop(), 3u);
  EXPECT_EQ(next[after(next, 0xB5) + 3], 0x43);
}

TEST(Pulldown, APacketWithoutPictureCodingExtensionOnlyGetsItsHeadersRewritten) {
  TPulldown p(29.97, kFilm);
  p.MakePattern(true);
  Bytes headers = cat({Bytes{0, 0, 0}, sequenceHeader(1), sequenceExtension(), gopHeader(), slice()});
  Bytes expected = headers;
  expected[after(expected, 0xB3) + 3] = 0x34;
  expected[after(expected, 0xB5) + 1] = 0x82;
  expected[after(expected, 0xB8) + 0] = 0x80; // time code 0 with the drop-frame flag
  EXPECT_FALSE(p.Rewrite(headers));
  EXPECT_EQ(headers, expected);
  EXPECT_EQ(p.TotalFields(), 0u);

  // Truncated structures at the end of a packet are left alone and read nothing beyond it.
  const Bytes whole = cat({pictureHeader(0, 1), pictureCodingExtension()});
  for (size_t size = 4; size <= whole.size() - 2; ++size) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    std::copy_n(whole.begin(), size, exact.get());
    EXPECT_FALSE(p.Rewrite(exact.get(), size)) << size;
    EXPECT_TRUE(std::equal(exact.get(), exact.get() + size, whole.begin())) << size;
  }
}

TEST(Pulldown, GopTimeCodes) {
  // Drop-frame at 29.97: frame 17 982 is 00:10:00;00, not 00:09:59;12.
  TPulldown ntsc(29.97, kNtsc);
  ntsc.MakePattern(true);
  for (int i = 0; i < 17982; ++i) {
    Bytes pkt = picturePacket(0, 1);
    ASSERT_TRUE(ntsc.Rewrite(pkt));
  }
  Bytes gop = gopHeader(0x40);
  EXPECT_FALSE(ntsc.Rewrite(gop));
  EXPECT_EQ(Bytes(gop.begin() + 4, gop.end()), (Bytes{0x80, 0xA8, 0x00, 0x40}));

  // 23.976 -> 25 counts 25 frames per second without drop-frame: 48 000 source pictures
  // give 100 100 fields, 50 050 frames, 00:33:22:00.
  TPulldown pal(25.0, kFilm);
  pal.MakePattern(true);
  for (unsigned i = 0; i < 48000; ++i) {
    // GOPs of 12 pictures in display order.
    Bytes pkt = i % 12 ? picturePacket(i % 12, 2) : cat({gopHeader(), picturePacket(0, 1)});
    ASSERT_TRUE(pal.Rewrite(pkt));
  }
  EXPECT_EQ(pal.TotalFields(), 100100u);
  gop = gopHeader(0x00);
  pal.Rewrite(gop);
  EXPECT_EQ(pal.TimeCode()[0], 0u);
  EXPECT_EQ(pal.TimeCode()[1], 33u);
  EXPECT_EQ(pal.TimeCode()[2], 22u);
  EXPECT_EQ(pal.TimeCode()[3], 0u);
  EXPECT_EQ(Bytes(gop.begin() + 4, gop.end()), (Bytes{0x02, 0x1A, 0xC0, 0x00}));

  // At 60 fps the frame count needs all six bits: frame 59 of second 0.
  TPulldown sixty(60.0, 60.0);
  sixty.MakePattern(true);
  for (int i = 0; i < 59; ++i) {
    Bytes pkt = picturePacket(0, 1);
    ASSERT_TRUE(sixty.Rewrite(pkt));
  }
  gop = gopHeader(0x00);
  sixty.Rewrite(gop);
  EXPECT_EQ(Bytes(gop.begin() + 4, gop.end()), (Bytes{0x00, 0x08, 0x1D, 0x80}));
}

// A 23.976 fps MPEG-2 stream encoded by ffmpeg, made once per test run.
const testclips::Clip kFilmStream("film_2s.m2v", "-f lavfi -i testsrc=size=352x240:rate=24000/1001 -t 2 "
                                                 "-c:v mpeg2video -bf 2 -g 12 -f mpeg2video");

// The film stream rewritten picture by picture, read back by ffprobe.
TEST(Pulldown, FfprobeReadsTheRewrittenFilmClipAsNtscWithThreeTwoPulldown) {
  const fs::path dir = fs::temp_directory_path() / ("vidorra_pulldown_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path src;
  ASSERT_NO_THROW(src = kFilmStream.path());
  const fs::path dst = dir / "ntsc.m2v";
  std::ifstream in(src, std::ios::binary);
  const Bytes es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(es.size(), 1000u);

  // Cut the stream into access units: headers go with the picture that follows them.
  std::vector<size_t> cuts{0};
  bool hasPicture = false;
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1)
      continue;
    const uint8_t code = es[i + 3];
    if ((code == 0xB3 || code == 0xB8 || code == 0x00) && hasPicture) {
      cuts.push_back(i);
      hasPicture = false;
    }
    if (code == 0x00)
      hasPicture = true;
  }
  cuts.push_back(es.size());

  TPulldown p(29.97, kFilm);
  p.MakePattern(true);
  Bytes out;
  int pictures = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    Bytes unit(es.begin() + cuts[k], es.begin() + cuts[k + 1]);
    pictures += p.Rewrite(unit);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  EXPECT_EQ(pictures, 48);
  EXPECT_EQ(p.TotalFields(), 120u); // 48 pictures x 2.5 fields
  std::ofstream(dst, std::ios::binary)
      .write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));

  // The film clip reads at 24000/1001; the rewritten one at the field rate of NTSC.
  const std::string rate =
      runCommand("ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 '" + dst.string() + "'");
  EXPECT_EQ(rate.substr(0, rate.find_first_of(",\n")), "60000/1001");
  // Frames in display order: repeat_pict 1,0,1,0..., top_field_first 1,0,0,1..., progressive
  // frames, each lasting 3 or 2 fields of 1001/60000 s (in ffprobe's 1/1200000 time base).
  std::istringstream frames(runCommand("ffprobe -v error -show_entries frame=repeat_pict,top_field_first,"
                                       "interlaced_frame,pkt_duration -of compact=p=0 '" +
                                       dst.string() + "'"));
  std::string line;
  int n = 0;
  long totalTicks = 0;
  while (std::getline(frames, line)) {
    if (line.empty())
      continue;
    std::map<std::string, std::string> kv;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|'))
      if (auto eq = field.find('='); eq != std::string::npos)
        kv[field.substr(0, eq)] = field.substr(eq + 1);
    const bool repeat = n % 2 == 0;
    const bool top = (n % 4 == 0) || (n % 4 == 3);
    EXPECT_EQ(kv["repeat_pict"], repeat ? "1" : "0") << "frame " << n;
    EXPECT_EQ(kv["top_field_first"], top ? "1" : "0") << "frame " << n;
    EXPECT_EQ(kv["interlaced_frame"], "0") << "frame " << n;
    EXPECT_EQ(kv["pkt_duration"], repeat ? "60060" : "40040") << "frame " << n;
    totalTicks += std::atol(kv["pkt_duration"].c_str());
    ++n;
  }
  EXPECT_EQ(n, 48);
  EXPECT_EQ(totalTicks, 120 * 20020); // 120 fields: 2.002 s
  fs::remove_all(dir);
}
