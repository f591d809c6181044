// Whole discs with external subtitles (--subtitle), read back with libdvdread (stream
// attributes, colour table), ffprobe and ffmpeg's dvdsub decoder (timing, pictures) and a
// plain pack walk over the title VOBs (sub-picture units byte for byte).

#include "DiscChecks.h"
#include "SubPictureChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

using namespace disc;

namespace {

constexpr int kW = 720, kH = 576;
constexpr double kFrame = 0.04; // one PAL frame

// A black PAL clip with sound: every bright pixel of a decoded picture is subtitle.
const Clip kBlackPal("black_pal_6s.mkv", "-f lavfi -i color=black:size=720x576:rate=25:duration=6 -f lavfi -i "
                                         "sine=frequency=440:sample_rate=48000 -ac 2 -t 6 -c:v libx264 -preset "
                                         "ultrafast -c:a aac");
fs::path blackClip() {
  return kBlackPal.path();
}

// The same in NTSC.
const Clip kBlackNtsc("black_ntsc_6s.mkv", "-f lavfi -i color=black:size=720x480:rate=30000/1001:duration=6 -f "
                                           "lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 6 -c:v "
                                           "libx264 -preset ultrafast -c:a aac");

// Sub-picture units of the title VOBs per sub-picture stream (0..31), in order: private
// stream 1 payloads with sub-stream 0x20 + n, gathered until the size in the first two
// bytes is complete.
std::map<int, std::vector<std::vector<uint8_t>>> spusOnDisc(const std::vector<uint8_t> &vob) {
  std::map<int, std::vector<std::vector<uint8_t>>> out;
  std::map<int, std::vector<uint8_t>> open;
  for (size_t pack = 0; pack + 2048 <= vob.size(); pack += 2048) {
    const uint8_t *p = vob.data() + pack;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA)
      continue;
    size_t i = 14 + (p[13] & 7);
    while (i + 6 <= 2048 && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      const uint8_t id = p[i + 3];
      const size_t len = size_t(p[i + 4]) << 8 | p[i + 5];
      const size_t end = std::min<size_t>(2048, i + 6 + len);
      if (id == 0xBD && i + 9 < end) {
        const size_t payload = i + 9 + p[i + 8];
        const uint8_t sub = p[payload];
        if (sub >= 0x20 && sub < 0x40) {
          auto &spu = open[sub - 0x20];
          spu.insert(spu.end(), p + payload + 1, p + end);
          if (spu.size() >= 2 && spu.size() >= (size_t(spu[0]) << 8 | spu[1])) {
            out[sub - 0x20].push_back(spu);
            spu.clear();
          }
        }
      }
      i = end;
    }
  }
  return out;
}

struct Box {
  int left = kW, top = kH, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Pixels brighter than the black picture in frame k.
Box brightBox(const std::vector<uint8_t> &frames, int k) {
  Box b;
  const size_t base = size_t(k) * kW * kH;
  if (base + size_t(kW) * kH > frames.size())
    return b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (frames[base + size_t(y) * kW + size_t(x)] > 100) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

bool paletteHolds(const pgc_t *pgc, int r, int g, int b) {
  const auto want = ycrcb(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
  for (uint32_t c : pgc->palette) {
    const int y = int(c >> 16 & 255), cr = int(c >> 8 & 255), cb = int(c & 255);
    if (std::abs(y - want[0]) <= 3 && std::abs(cr - want[1]) <= 3 && std::abs(cb - want[2]) <= 3)
      return true;
  }
  return false;
}

struct SrtFrame {
  double start, end;
  const char *text;
};

std::string srtText(const std::vector<SrtFrame> &frames) {
  std::string s;
  int n = 1;
  for (const auto &f : frames) {
    auto t = [](double sec) {
      const int ms = int(std::lround(sec * 1000));
      char b[32];
      std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      return std::string(b);
    };
    s += std::to_string(n++) + "\r\n" + t(f.start) + " --> " + t(f.end) + "\r\n" + f.text + "\r\n\r\n";
  }
  return s;
}

} // namespace

// Two SRT tracks in two languages: both listed in order with their languages, the colours
// of the text in the title's colour table, every sub-picture decodes, the text is shown
// centred near the bottom exactly while each frame lasts.
TEST(Subtitles, SrtTracksReachTheDiscWithTheirLanguagesTimingAndPictures) {
  fs::path clip = blackClip();
  fs::path dir = freshDir("subtitles_srt_src");
  fs::create_directories(dir);
  const std::vector<SrtFrame> english = {{1.0, 2.0, "Hello <font color=\"#FFFF00\">yellow</font> world"},
                                         {3.0, 4.2, "Second subtitle"}};
  const std::vector<SrtFrame> french = {{0.5, 1.5, "Bonjour \xC3\xA0 tous"}, {4.5, 5.5, "Deuxi\xC3\xA8me"}};
  writeText(dir / "movie.en.srt", srtText(english));
  writeText(dir / "movie.fr.srt", srtText(french));
  fs::path out = freshDir("subtitles_srt");
  RunResult r = runCli({"build", "-o", out.string(), clip.string(), "--subtitle",
                        (dir / "movie.en.srt").string() + ":en", "--subtitle",
                        (dir / "movie.fr.srt").string() + ":FR"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}});

  // Stream attributes and colour table (libdvdread).
  DvdPtr dvd = openDvd(out);
  ASSERT_TRUE(dvd);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 2);
  EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[0]), "en");
  EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[1]), "fr");
  const pgc_t *pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_TRUE(pgc->subp_control[0] & 0x80000000u);
  EXPECT_TRUE(pgc->subp_control[1] & 0x80000000u);
  EXPECT_TRUE(paletteHolds(pgc, 255, 255, 255)) << "white text";
  EXPECT_TRUE(paletteHolds(pgc, 255, 255, 0)) << "yellow text";

  // Timing through ffmpeg's decoder: one sub-picture per frame, within one video frame.
  fs::path vob = titleVob(out);
  for (int n = 0; n < 2; ++n) {
    const auto &frames = n == 0 ? english : french;
    std::string errors;
    auto subs = decodeSubPictures(vob, n, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(subs.size(), frames.size()) << "stream " << n;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(subs[i].start, frames[i].start, kFrame) << "stream " << n << " frame " << i;
      EXPECT_NEAR(subs[i].end, frames[i].end, kFrame + 0.012) << "stream " << n << " frame " << i;
      EXPECT_EQ(subs[i].rects, 1);
    }
  }

  // Pictures: text inside each frame's time, centred, its bottom near 90 % of the height;
  // nothing before, between or after the frames.
  auto pictures = overlaidPictures(out, vob, 0);
  ASSERT_GE(pictures.size(), size_t(140) * kW * kH);
  for (const auto &f : english) {
    for (double t : {f.start + 0.08, (f.start + f.end) / 2, f.end - 0.08}) {
      Box b = brightBox(pictures, int(std::lround(t * 25)));
      ASSERT_FALSE(b.empty()) << "no text at " << t << " s";
      EXPECT_NEAR((b.left + b.right) / 2.0, kW / 2.0, 12) << "at " << t << " s";
      EXPECT_NEAR(b.bottom, 0.9 * kH, 24) << "at " << t << " s";
      EXPECT_GT(b.right - b.left, 100);
    }
  }
  for (double t : {0.5, 2.2, 2.8, 4.4, 5.5})
    EXPECT_TRUE(brightBox(pictures, int(std::lround(t * 25))).empty()) << "text shown at " << t << " s";

  // A rendered frame kept among the test outputs.
  RunResult png =
      run("ffmpeg -v error -y -ifo_palette '" + (out / "VIDEO_TS" / "VTS_01_0.IFO").string() + "' -i '" +
          vob.string() + "' -filter_complex '[0:v][0:#0x20]overlay,select=eq(n\\,38)' -frames:v 1 '" +
          (workDir() / "subtitles_srt_frame.png").string() + "'");
  EXPECT_EQ(png.exitCode, 0) << png.err;
}

namespace {

struct VobSubEntry {
  int stream;
  int ms;
  std::vector<uint8_t> spu;
};

// name.sub (2048-byte packs, PTS on the first pack of each unit) and name.idx with the
// palette and one "id:" block per stream.
void writeVobSub(const fs::path &base, const std::vector<VobSubEntry> &entries,
                 const std::vector<std::string> &languages, const std::array<uint32_t, 16> &rgb) {
  std::string sub;
  std::vector<std::string> lines(languages.size());
  for (const auto &e : entries) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "timestamp: %02d:%02d:%02d:%03d, filepos: %09zx\n", e.ms / 3600000,
                  e.ms / 60000 % 60, e.ms / 1000 % 60, e.ms % 1000, sub.size());
    lines[size_t(e.stream)] += buf;
    size_t done = 0;
    for (bool first = true; done < e.spu.size(); first = false) {
      std::string pack("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
      const size_t hdr = first ? 5 : 0;
      const size_t room = 2048 - 14 - 9 - hdr - 1;
      size_t chunk = std::min(room, e.spu.size() - done);
      if (chunk < room && room - chunk < 6)
        chunk = room - 6;
      const size_t len = 3 + hdr + 1 + chunk;
      pack += {0, 0, 1, char(0xBD), char(len >> 8), char(len), char(0x81), char(first ? 0x80 : 0), char(hdr)};
      if (first) {
        const int64_t pts = int64_t(e.ms) * 90;
        pack += {char(0x21 | (pts >> 29 & 0x0E)), char(pts >> 22), char((pts >> 14 & 0xFE) | 1),
                 char(pts >> 7), char((pts << 1 & 0xFE) | 1)};
      }
      pack += char(0x20 + e.stream);
      pack.append(reinterpret_cast<const char *>(e.spu.data() + done), chunk);
      done += chunk;
      if (pack.size() < 2048) {
        const size_t pad = 2048 - pack.size() - 6;
        pack += {0, 0, 1, char(0xBE), char(pad >> 8), char(pad)};
        pack.append(pad, char(0xFF));
      }
      sub += pack;
    }
  }
  writeText(base.string() + ".sub", sub);
  std::string idx =
      "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\norg: 0, 0\nscale: 100%, "
      "100%\nalpha: 100%\npalette: ";
  for (int i = 0; i < 16; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "%06x%s", rgb[size_t(i)], i < 15 ? ", " : "\n");
    idx += b;
  }
  idx += "langidx: 0\n";
  for (size_t s = 0; s < languages.size(); ++s)
    idx += "# " + languages[s] + "\nid: " + languages[s] + ", index: " + std::to_string(s) + "\n" + lines[s];
  writeText(base.string() + ".idx", idx);
}

} // namespace

// A SUB/IDX pair with two streams, given by its IDX half: the sub-picture units on the disc
// are those of the SUB file byte for byte, the IDX palette is the title's colour table, the
// languages come from the "id:" lines, and an NTSC source is made PAL by PAL subtitles
// (the following title too).
TEST(Subtitles, VobSubPairIsCopiedUnchanged) {
  fs::path clip = kBlackNtsc.path();
  fs::path dir = freshDir("subtitles_vobsub_src");
  fs::create_directories(dir);
  const std::array<uint32_t, 16> rgb = {0x000000, 0xf0e010, 0x2040c0, 0x10a020, 0x808080, 0xffffff,
                                        0x400000, 0x004000, 0x000040, 0x404000, 0x004040, 0x400040,
                                        0xc0c0c0, 0x202020, 0xa0a0a0, 0x606060};
  std::vector<VobSubEntry> entries = {{0, 1000, rectangleUnit(200, 440, 320, 40, 1500)},
                                      {1, 1500, rectangleUnit(100, 60, 200, 20, 1000)},
                                      {0, 3500, rectangleUnit(240, 480, 240, 50, 1200)},
                                      {1, 4000, rectangleUnit(300, 100, 64, 64, 800)}};
  writeVobSub(dir / "movie", entries, {"de", "it"}, rgb);
  fs::path out = freshDir("subtitles_vobsub");
  RunResult r = runCli({"build", "-o", out.string(), "--log", (dir / "log.txt").string(), clip.string(),
                        "--subtitle", (dir / "movie.idx").string(), clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const auto logBytes = readFile(dir / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("The Subtitles included in this movie force the video standard to PAL"),
            std::string::npos)
      << log;
  // The second title, without subtitles, keeps the standard the first one forced.
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}, {6, true, false, 1, {}, 2, {}}});

  DvdPtr dvd = openDvd(out);
  ASSERT_TRUE(dvd);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 2);
  EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[0]), "de");
  EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[1]), "it");
  const pgc_t *pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = rgb[size_t(i)];
    const auto want = ycrcb(c);
    const uint32_t got = pgc->palette[i];
    EXPECT_NEAR(int(got >> 16 & 255), want[0], 3) << "colour " << i;
    EXPECT_NEAR(int(got >> 8 & 255), want[1], 3) << "colour " << i;
    EXPECT_NEAR(int(got & 255), want[2], 3) << "colour " << i;
  }

  auto spus = spusOnDisc(titleVobBytes(out / "VIDEO_TS", 1));
  ASSERT_EQ(spus.size(), 2u);
  ASSERT_EQ(spus[0].size(), 2u);
  ASSERT_EQ(spus[1].size(), 2u);
  EXPECT_EQ(spus[0][0], entries[0].spu);
  EXPECT_EQ(spus[0][1], entries[2].spu);
  EXPECT_EQ(spus[1][0], entries[1].spu);
  EXPECT_EQ(spus[1][1], entries[3].spu);

  fs::path vob = titleVob(out);
  for (int n = 0; n < 2; ++n) {
    std::string errors;
    auto subs = decodeSubPictures(vob, n, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_NEAR(subs[0].start, entries[size_t(n)].ms / 1000.0, kFrame);
    EXPECT_NEAR(subs[1].start, entries[size_t(n) + 2].ms / 1000.0, kFrame);
  }
}

// SUB/IDX pictures made for PAL on the second of two NTSC titles: the disc keeps one TV
// system, the one the subtitle pictures need, and the first title is converted to it.
TEST(Subtitles, VobSubOnALaterTitleDecidesTheDiscStandard) {
  fs::path clip = kBlackNtsc.path();
  fs::path dir = freshDir("subtitles_vobsub_later_src");
  fs::create_directories(dir);
  std::array<uint32_t, 16> rgb{};
  rgb[1] = 0xffffff;
  writeVobSub(dir / "movie", {{0, 1000, rectangleUnit(200, 440, 320, 40, 1500)}}, {"de"}, rgb);
  fs::path out = freshDir("subtitles_vobsub_later");
  RunResult r = runCli({"build", "-o", out.string(), "--log", (dir / "log.txt").string(), clip.string(),
                        clip.string(), "--subtitle", (dir / "movie.idx").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const auto logBytes = readFile(dir / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("Title 1 (29.97 fps) is converted to PAL 25 FPS"), std::string::npos) << log;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}, {6, true, false, 1, {}, 2, {}}});
}

// Bad subtitle files are logged and leave the title intact: a missing file, an IDX without
// its SUB, binary data named .srt, a malformed time line and a 20 000-character line.
// An SRT file as found on the internet: numbers that skip and start again, a cue without a
// number, '.' before the milliseconds, short fractions and a named colour. Every cue
// reaches the disc at its own time (ffmpeg's decoder), the named colour in the colour table.
TEST(Subtitles, WildSrtFileReachesTheDiscCueByCue) {
  fs::path dir = freshDir("subtitles_wild_src");
  fs::create_directories(dir);
  writeText(dir / "wild.srt", "1\r\n00:00:00,500 --> 00:00:01,200\r\nfirst\r\n\r\n"
                              "3\r\n00:00:01.5 --> 00:00:02,3\r\nafter a gap <font color=red>red</font>\r\n\r\n"
                              "1\r\n00:00:03,000 --> 00:00:03,800\r\nnumbers start again\r\n\r\n"
                              "00:00:04,50 --> 00:00:05,0\r\nno number\r\n");
  fs::path out = freshDir("subtitles_wild");
  RunResult r = runCli({"build", "-o", out.string(), "--log", (dir / "log.txt").string(), blackClip().string(),
                        "--subtitle", (dir / "wild.srt").string() + ":en"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}});
  const auto logBytes = readFile(dir / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("cue numbers jump from 1 to 3"), std::string::npos) << log;
  EXPECT_NE(log.find("cue numbers go back from 3 to 1"), std::string::npos) << log;

  DvdPtr dvd = openDvd(out);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  EXPECT_TRUE(paletteHolds(vts->vts_pgcit->pgci_srp[0].pgc, 255, 0, 0)) << "red text";
  const std::vector<std::pair<double, double>> times = {{0.5, 1.2}, {1.5, 2.3}, {3.0, 3.8}, {4.5, 5.0}};
  std::string errors;
  auto subs = decodeSubPictures(titleVob(out), 0, errors);
  EXPECT_TRUE(errors.empty()) << errors;
  ASSERT_EQ(subs.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(subs[i].start, times[i].first, kFrame) << "cue " << i;
    EXPECT_NEAR(subs[i].end, times[i].second, kFrame + 0.012) << "cue " << i;
  }
}

// A subtitle file named on the command line that cannot give a track stops the build
// before anything is converted, with one line naming the file and the reason.
TEST(Subtitles, BadSubtitleFilesStopTheBuildAtTheDoor) {
  fs::path dir = freshDir("subtitles_door_src");
  fs::create_directories(dir);
  writeText(dir / "binary.srt", std::string("\x00\x01\x02\xff\xfe\x00garbage", 14));
  writeText(dir / "nocue.srt", "1\n00:00:01,000 -> 00:00:02,000\nan arrow too short\n");
  writeText(dir / "orphan.idx", "size: 720x576\npalette: 000000\nid: en, index: 0\ntimestamp: 00:00:01:000, "
                                "filepos: 000000000\n");
  const struct {
    std::string file;
    std::string line;
  } cases[] = {
      {(dir / "missing.srt").string(), (dir / "missing.srt").string() + ": no such file"},
      {(dir / "binary.srt").string(), (dir / "binary.srt").string() + ": not a text file"},
      {(dir / "nocue.srt").string(), "no subtitles found in " + (dir / "nocue.srt").string()},
      {(dir / "orphan.idx").string(), (dir / "orphan").string() + ".sub or .idx is missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    fs::path out = freshDir("subtitles_door");
    RunResult r = runCli({"build", "-o", out.string(), blackClip().string(), "--subtitle", c.file});
    EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
    EXPECT_EQ(r.err, "vidorra-cli: " + c.line + "\n");
    EXPECT_FALSE(fs::exists(out / "VIDEO_TS"));
  }
}

// A file with a time line that cannot be read and a very long line: the readable cue gives
// the track; its over-long line is cut into a picture players accept or dropped with a
// warning, never an abort.
TEST(Subtitles, DamagedSrtFileKeepsItsReadableCue) {
  fs::path dir = freshDir("subtitles_bad_src");
  fs::create_directories(dir);
  writeText(dir / "broken.srt", "1\n00:00:01,000 -> 00:00:xx,000\nbroken time line\n\n2\n00:00:02,000 --> "
                                "00:00:03,000\n" +
                                    std::string(20000, 'W') + "\n\n");
  fs::path out = freshDir("subtitles_bad");
  RunResult r = runCli({"build", "-o", out.string(), "--log", (dir / "log.txt").string(), blackClip().string(),
                        "--subtitle", (dir / "broken.srt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}});
  const auto logBytes = readFile(dir / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("line 2 is not a valid time line"), std::string::npos) << log;
  DvdPtr dvd = openDvd(out);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  EXPECT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 1);
  std::string errors;
  decodeSubPictures(titleVob(out), 0, errors);
  EXPECT_TRUE(errors.empty()) << errors;
}

// An SRT file lying beside an MP4-family video is attached by itself and reaches the disc;
// the demuxers of these containers never see the subtitle track.
TEST(Subtitles, SiblingSrtOfMp4FamilyVideosReachesTheDisc) {
  const std::string args = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -ac 2 -t 3 -c:v mpeg4 -c:a aac";
  static const Clip clips[] = {{"srt_side.mp4", args}, {"srt_side.mov", args}, {"srt_side.m4v", args},
                               {"srt_side.3gp", args}};
  const std::vector<SrtFrame> cues = {{1.0, 2.0, "Beside the video"}};
  for (const Clip &clip : clips) {
    const std::string ext = fs::path(clip.name()).extension().string();
    SCOPED_TRACE(ext);
    fs::path dir = freshDir("subtitles_sibling" + ext.substr(1) + "_src");
    fs::create_directories(dir);
    fs::copy_file(clip.path(), dir / ("movie" + ext));
    writeText(dir / "movie.srt", srtText(cues));
    fs::path out = freshDir("subtitles_sibling" + ext.substr(1));
    RunResult r = runCli({"build", "-o", out.string(), (dir / ("movie" + ext)).string()});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_FALSE(fs::exists(out / "VIDEO_TS" / "Muxer.Tmp"));
    checkDisc(out, {{3, true, false, 1, {}, 2, {}}});
    std::string errors;
    auto subs = decodeSubPictures(titleVob(out), 0, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_NEAR(subs[0].start, 1.0, kFrame);
  }
}

namespace {

struct Band {
  int top, bottom, left, right;
};

// Groups of neighbouring rows of frame k that hold bright pixels (one per line of text),
// top to bottom, with the columns they cover.
std::vector<Band> textBands(const std::vector<uint8_t> &frames, int k) {
  std::vector<Band> bands;
  const size_t base = size_t(k) * kW * kH;
  if (base + size_t(kW) * kH > frames.size())
    return bands;
  bool inBand = false;
  for (int y = 0; y < kH; ++y) {
    int left = kW, right = -1;
    for (int x = 0; x < kW; ++x)
      if (frames[base + size_t(y) * kW + size_t(x)] > 100) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    if (right < 0) {
      inBand = false;
      continue;
    }
    if (!inBand)
      bands.push_back({y, y, left, right});
    Band &b = bands.back();
    b.bottom = y;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    inBand = true;
  }
  return bands;
}

} // namespace

// Two subtitles that overlap are shown together while both last, the earlier one above,
// each alone before and after; subtitles that begin after the video has ended are counted
// once in the log.
TEST(Subtitles, OverlappingSubtitlesAreStackedAndLateOnesCounted) {
  fs::path clip = blackClip();
  fs::path dir = freshDir("subtitles_overlap_src");
  fs::create_directories(dir);
  const std::vector<SrtFrame> cues = {{1.0, 3.0, "THE FIRST SUBTITLE IS LONG"},
                                      {2.0, 4.0, "SHORT ONE"},
                                      {7.0, 8.0, "AFTER THE END"},
                                      {8.5, 9.0, "LATER STILL"}};
  writeText(dir / "overlap.srt", srtText(cues));
  fs::path out = freshDir("subtitles_overlap");
  RunResult r = runCli({"build", "-o", out.string(), "--log", (dir / "log.txt").string(), clip.string(),
                        "--subtitle", (dir / "overlap.srt").string() + ":en"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}});
  const auto logBytes = readFile(dir / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  const std::string late = "2 subtitles of " + (dir / "overlap.srt").string() +
                           " start after the end of the title and are left out";
  const size_t at = log.find(late);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("after the end of the title", at + late.size()), std::string::npos) << log;

  // Three display intervals that follow each other, within one frame (ffmpeg's decoder).
  fs::path vob = titleVob(out);
  std::string errors;
  auto subs = decodeSubPictures(vob, 0, errors);
  EXPECT_TRUE(errors.empty()) << errors;
  const double want[][2] = {{1.0, 2.0}, {2.0, 3.0}, {3.0, 4.0}};
  ASSERT_EQ(subs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(subs[i].start, want[i][0], kFrame) << "interval " << i;
    EXPECT_NEAR(subs[i].end, want[i][1], kFrame + 0.012) << "interval " << i;
  }

  // Pictures: the long line alone, then the long line above the short one, then the short
  // one alone, each on its own rows.
  auto pictures = overlaidPictures(out, vob, 0);
  ASSERT_GE(pictures.size(), size_t(140) * kW * kH);
  const auto first = textBands(pictures, int(std::lround(1.5 * 25)));
  const auto both = textBands(pictures, int(std::lround(2.5 * 25)));
  const auto second = textBands(pictures, int(std::lround(3.5 * 25)));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(both.size(), 2u);
  const int longWidth = first[0].right - first[0].left, shortWidth = second[0].right - second[0].left;
  EXPECT_GT(longWidth, shortWidth + 100);
  EXPECT_NEAR(both[0].right - both[0].left, longWidth, 2);
  EXPECT_NEAR(both[1].right - both[1].left, shortWidth, 2);
  EXPECT_LT(both[0].bottom, both[1].top);
  EXPECT_NEAR(both[1].bottom, 0.9 * kH, 24);
  for (double t : {0.9, 4.2, 5.5})
    EXPECT_TRUE(textBands(pictures, int(std::lround(t * 25))).empty()) << "text shown at " << t << " s";
}

// A 60-character line and a cue of two 45-character lines at the default font and line
// length, in capitals (as hearing-impaired subtitles often are) and so each wider than the
// safe area: ffmpeg's dvdsub decoder shows each wrapped inside the central 648 of the 720
// columns, in at least two lines, and no row cut (every text pixel keeps its outline on all
// sides).
TEST(Subtitles, LongLinesStayInsideTheSafeAreaUncut) {
  fs::path clip = blackClip();
  fs::path dir = freshDir("subtitles_long_src");
  fs::create_directories(dir);
  const std::vector<SrtFrame> cues = {
      {1.0, 3.0, "WILL YOU BE COMING BACK TO THE OLD HOUSE ON THE HILL TONIGHT"},
      {3.5, 5.5,
       "[THUNDER] THEY SAID THE MOUNTAIN ROAD IS SHUT\r\nSO WE WAITED AT THE STATION TILL IT WAS LIGHT"}};
  writeText(dir / "long.srt", srtText(cues));
  fs::path out = freshDir("subtitles_long");
  RunResult r =
      runCli({"build", "-o", out.string(), clip.string(), "--subtitle", (dir / "long.srt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  fs::path vob = titleVob(out);
  std::string errors;
  ASSERT_EQ(decodeSubPictures(vob, 0, errors).size(), cues.size());
  EXPECT_TRUE(errors.empty()) << errors;

  // The sub-pictures over a grey picture: white text, black outline, grey elsewhere.
  fs::path raw = vob;
  raw += ".grey";
  RunResult grey =
      run("ffmpeg -v error -y -ifo_palette '" + (out / "VIDEO_TS" / "VTS_01_0.IFO").string() + "' -i '" +
          vob.string() +
          "' -filter_complex '[0:v]lutyuv=y=128[g];[g][0:#0x20]overlay' -an -f rawvideo -pix_fmt "
          "gray '" +
          raw.string() + "'");
  ASSERT_EQ(grey.exitCode, 0) << grey.err;
  const std::vector<uint8_t> frames = readFile(raw);
  enum Kind { Background, Text, Outline };
  for (size_t i = 0; i < cues.size(); ++i) {
    SCOPED_TRACE(cues[i].text);
    const size_t base = size_t(std::lround((cues[i].start + cues[i].end) / 2 * 25)) * kW * kH;
    ASSERT_LE(base + size_t(kW) * kH, frames.size());
    auto kind = [&](int x, int y) {
      const uint8_t v = frames[base + size_t(y) * kW + size_t(x)];
      return v > 200 ? Text : v < 60 ? Outline : Background;
    };
    int left = kW, right = -1, top = kH, bottom = -1, uncovered = 0, textPixels = 0;
    for (int y = 1; y + 1 < kH; ++y) {
      for (int x = 1; x + 1 < kW; ++x) {
        const Kind k = kind(x, y);
        if (k != Background)
          left = std::min(left, x), right = std::max(right, x);
        if (k != Text)
          continue;
        top = std::min(top, y), bottom = std::max(bottom, y);
        ++textPixels;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          uncovered += kind(x + dx, y + dy) == Background;
      }
    }
    EXPECT_GT(textPixels, 2000);
    EXPECT_GE(left, 36);
    EXPECT_LE(right, 683);
    EXPECT_EQ(uncovered, 0) << "text pixels without their outline: a row was cut";
    // The default font is 24 pixels high, its lines 28 pixels apart.
    EXPECT_GT(bottom - top, 36) << "two lines of text or more";
  }
}
