// Whole discs from sources with subtitle tracks of their own (SubRip, ASS and DVD subtitle
// tracks in Matroska), read back with libdvdread (streams, languages, colour table), ffprobe
// and ffmpeg's dvdsub decoder (times, pictures) and ffmpeg's copy of the sub-picture units.

#include "DiscChecks.h"
#include "SubPictureChecks.h"
#include "subtitles/SpuTestHelpers.h"

#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

using namespace disc;

namespace {

constexpr int kW = 720, kH = 576;
constexpr double kFrame = 0.04; // one PAL frame
// The rows of the picture the bottom-placed subtitles are drawn in.
constexpr int kBandTop = 360;

struct Cue {
  double start, end;
  std::string text;
};

std::string srtTime(double sec, char separator) {
  const int ms = int(std::lround(sec * 1000));
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d%c%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, separator,
                ms % 1000);
  return b;
}

std::string srtText(const std::vector<Cue> &cues) {
  std::string s;
  int n = 1;
  for (const auto &c : cues)
    s += std::to_string(n++) + "\n" + srtTime(c.start, ',') + " --> " + srtTime(c.end, ',') + "\n" + c.text +
         "\n\n";
  return s;
}

std::string assText(const std::vector<Cue> &cues) {
  std::string s =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
      "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  auto t = [](double sec) {
    const int cs = int(std::lround(sec * 100));
    char b[32];
    std::snprintf(b, sizeof b, "%d:%02d:%02d.%02d", cs / 360000, cs / 6000 % 60, cs / 100 % 60, cs % 100);
    return std::string(b);
  };
  for (const auto &c : cues)
    s += "Dialogue: 0," + t(c.start) + "," + t(c.end) + ",Default,,0,0,0,," + c.text + "\n";
  return s;
}

// The cues of the two tracks, and the same texts written as SRT (our tags): what the ASS
// overrides must come out as.
const std::vector<Cue> kEnglish = {
    {1.0, 2.0, "Hello <i>world</i>"}, {2.5, 3.5, "Two lines\nof text"}, {4.0, 5.2, "<b>Bold</b> at the end"}};
const std::vector<Cue> kFrenchAss = {{0.5, 1.5, "Bonjour {\\i1}tout{\\i0} le monde"},
                                     {2.0, 3.0, "{\\an2\\fad(100,100)}Deuxi\xC3\xA8me\\Nligne"},
                                     {4.4, 5.6, "{\\b1}Fin{\\b0} {\\c&H00FFFF&}jaune"}};
const std::vector<Cue> kFrenchSrt = {{0.5, 1.5, "Bonjour <i>tout</i> le monde"},
                                     {2.0, 3.0, "Deuxi\xC3\xA8me\nligne"},
                                     {4.4, 5.6, "<b>Fin</b> <font color=\"#FFFF00\">jaune</font>"}};

// A black PAL clip with sound, an English SubRip track and a French ASS track.
const Clip kTwoTracks(
    "embedded_srt_ass_6s.mkv", testclips::Maker([](const fs::path &out) {
      const fs::path srt = out.string() + ".srt", ass = out.string() + ".ass";
      writeText(srt, srtText(kEnglish));
      writeText(ass, assText(kFrenchAss));
      const std::string why = testclips::ffmpeg(
          "-f lavfi -i color=black:size=720x576:rate=25:duration=6 -f lavfi -i "
          "sine=frequency=440:sample_rate=48000 "
          "-i '" +
              srt.string() + "' -i '" + ass.string() +
              "' -map 0:v -map 1:a -map 2:s -map 3:s -t 6 -ac 2 -c:v libx264 -preset ultrafast -c:a aac "
              "-c:s:0 srt -c:s:1 ass -metadata:s:s:0 language=eng -metadata:s:s:1 language=fre "
              "-disposition:s:0 0 -disposition:s:1 default",
          out);
      std::error_code ec;
      fs::remove(srt, ec);
      fs::remove(ass, ec);
      return why;
    }));

// A black NTSC clip with sound, for tracks of PAL subtitle pictures.
const Clip
    kBlackNtsc("embedded_black_ntsc_4s.mkv",
               "-f lavfi -i color=black:size=720x480:rate=30000/1001:duration=4 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000 -ac 2 -t 4 -c:v libx264 -preset ultrafast -c:a aac");

// The sub-picture stream libdvdnav has chosen once title 1 plays: its number, plus 0x80
// when it is not shown; -1 when the disc cannot be played.
int chosenSubpicture(const fs::path &disc) {
  dvdnav_t *nav = nullptr;
  if (dvdnav_open(&nav, disc.c_str()) != DVDNAV_STATUS_OK)
    return -1;
  int chosen = -1;
  if (dvdnav_title_play(nav, 1) == DVDNAV_STATUS_OK) {
    uint8_t block[DVD_VIDEO_LB_LEN];
    int event = 0, len = 0;
    for (int i = 0; i < 50 && event != DVDNAV_BLOCK_OK; ++i)
      if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK)
        break;
    if (event == DVDNAV_BLOCK_OK)
      chosen = uint8_t(dvdnav_get_active_spu_stream(nav));
  }
  dvdnav_close(nav);
  return chosen;
}

// Whether frame k of a band holds bright (subtitle) pixels.
bool textShown(const std::vector<uint8_t> &band, int k) {
  const size_t size = size_t(kW) * (kH - kBandTop), base = size_t(k) * size;
  if (base + size > band.size())
    return false;
  for (size_t i = base; i < base + size; ++i)
    if (band[i] > 100)
      return true;
  return false;
}

// The sub-picture units of stream n, one after another, as ffmpeg copies them out.
std::vector<uint8_t> unitsOfStream(const fs::path &vob, int n) {
  const fs::path bin = vob.string() + "_" + std::to_string(n) + ".spu";
  char spec[16];
  std::snprintf(spec, sizeof spec, "0:#0x%x", 0x20 + n);
  RunResult r = run("ffmpeg -v error -y -i '" + vob.string() + "' -map '" + spec + "' -c copy -f data '" +
                    bin.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return readFile(bin);
}

} // namespace

// An MKV with an English SubRip track and a French ASS track, and the same texts as
// external SRT files: the disc lists the embedded tracks first (en, fr) and the files after
// them (en, fr), the source's default track (fr) shown from the start; each embedded track's
// sub-pictures are shown within one frame of its cue
// times, and its pictures are those of the same text drawn from the SRT file (ASS overrides
// as tags, \N as a line break, positioning and fades dropped).
TEST(EmbeddedSubtitles, SubRipAndAssTracksReadBackTheirCueTexts) {
  const fs::path clip = kTwoTracks.path();
  const fs::path dir = freshDir("embedded_text_src");
  fs::create_directories(dir);
  writeText(dir / "en.srt", srtText(kEnglish));
  writeText(dir / "fr.srt", srtText(kFrenchSrt));
  const fs::path out = freshDir("embedded_text");
  RunResult r = runCli({"build", "-o", out.string(), clip.string(), "--subtitle",
                        (dir / "en.srt").string() + ":en", "--subtitle", (dir / "fr.srt").string() + ":fr"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  checkDisc(out, {{6, true, false, 1, {}, 2, {}}});

  DvdPtr dvd = openDvd(out);
  ASSERT_TRUE(dvd);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 4);
  const char *languages[] = {"en", "fr", "en", "fr"};
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[n]), languages[n]) << "stream " << n;
  // The French track is the source's default one: the title starts with it shown.
  EXPECT_EQ(chosenSubpicture(out), 1);

  const fs::path vob = titleVob(out);
  for (int n = 0; n < 2; ++n) {
    const auto &cues = n == 0 ? kEnglish : kFrenchAss;
    std::string errors;
    const auto shown = decodeSubPictures(vob, n, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(shown.size(), cues.size()) << "stream " << n;
    for (size_t i = 0; i < cues.size(); ++i) {
      EXPECT_NEAR(shown[i].start, cues[i].start, kFrame) << "stream " << n << " cue " << i;
      EXPECT_NEAR(shown[i].end, cues[i].end, kFrame + 0.012) << "stream " << n << " cue " << i;
    }
    const auto embedded = overlaidPictures(out, vob, n, kBandTop),
               file = overlaidPictures(out, vob, n + 2, kBandTop);
    ASSERT_GE(embedded.size(), size_t(145) * kW * (kH - kBandTop));
    ASSERT_EQ(embedded.size(), file.size());
    for (const Cue &c : cues) {
      const int k = int(std::lround((c.start + c.end) / 2 * 25));
      EXPECT_TRUE(textShown(embedded, k))
          << "stream " << n << ": no text at " << (c.start + c.end) / 2 << " s";
    }
    // Frame for frame the same pictures, but where a cue starts or ends: there the two may
    // be a frame apart (the times are checked above).
    const size_t frameSize = size_t(kW) * (kH - kBandTop);
    int compared = 0;
    for (size_t k = 0; (k + 1) * frameSize <= embedded.size(); ++k) {
      const double t = double(k) / 25;
      if (std::any_of(cues.begin(), cues.end(), [&](const Cue &c) {
            return std::abs(t - c.start) < 0.05 || std::abs(t - c.end) < 0.05;
          }))
        continue;
      ++compared;
      EXPECT_TRUE(std::equal(embedded.begin() + long(k * frameSize),
                             embedded.begin() + long((k + 1) * frameSize),
                             file.begin() + long(k * frameSize)))
          << "stream " << n << " at " << t << " s is not drawn like the same text from the SRT file";
    }
    EXPECT_GT(compared, 130);
  }
}

// A DVD subtitle track (from a SUB/IDX pair, copied into Matroska by ffmpeg) beside an NTSC
// picture: its units reach the disc byte for byte, its palette is the title's colour table,
// its language is listed, its PAL pictures make the disc PAL, and (not marked default) it is
// not shown from the start; marked forced, its units are the same with forced display starts.
TEST(EmbeddedSubtitles, DvdSubtitleTrackIsCopiedWithItsPalette) {
  const std::array<uint32_t, 16> rgb = {0x000000, 0xf0e010, 0x2040c0, 0x10a020, 0x808080, 0xffffff,
                                        0x400000, 0x004000, 0x000040, 0x404000, 0x004040, 0x400040,
                                        0xc0c0c0, 0x202020, 0xa0a0a0, 0x606060};
  const fs::path dir = freshDir("embedded_dvd_src");
  fs::create_directories(dir);
  const std::vector<std::array<int, 6>> rects = {{1000, 200, 440, 320, 40, 1500},
                                                 {2500, 100, 60, 200, 20, 1000}};
  std::vector<spu_test::VobSubEntry> entries;
  for (const auto &q : rects)
    entries.push_back({q[0], rectangleUnit(q[1], q[2], q[3], q[4], q[5], false)});
  spu_test::writeVobSub(dir / "pictures", entries, rgb);
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced track" : "ordinary track");
    const fs::path mkv = dir / (forced ? "forced.mkv" : "ordinary.mkv");
    fs::path idx = dir / "pictures.idx";
    RunResult mux =
        run("ffmpeg -nostdin -v error -y -i '" + kBlackNtsc.path().string() + "' -i '" + idx.string() +
            "' -map 0 -map 1:s -c copy -metadata:s:s:0 language=ger -disposition:s:0 " +
            (forced ? "forced '" : "0 '") + mkv.string() + "'");
    ASSERT_EQ(mux.exitCode, 0) << mux.err;
    const fs::path out = freshDir(forced ? "embedded_dvd_forced" : "embedded_dvd");
    RunResult r = runCli({"build", "-o", out.string(), mkv.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    checkDisc(out, {{4, true, false, 1, {}, 2, {}}});

    DvdPtr dvd = openDvd(out);
    ASSERT_TRUE(dvd);
    IfoPtr vts(ifoOpen(dvd.get(), 1));
    ASSERT_TRUE(vts);
    ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 1);
    EXPECT_EQ(langOf(vts->vtsi_mat->vts_subp_attr[0]), "de");
    // Not a default track: chosen, but not shown.
    EXPECT_EQ(chosenSubpicture(out), 0x80);
    const pgc_t *pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    for (int i = 0; i < 16; ++i) {
      const auto want = ycrcb(rgb[size_t(i)]);
      const uint32_t got = pgc->palette[i];
      EXPECT_NEAR(int(got >> 16 & 255), want[0], 3) << "colour " << i;
      EXPECT_NEAR(int(got >> 8 & 255), want[1], 3) << "colour " << i;
      EXPECT_NEAR(int(got & 255), want[2], 3) << "colour " << i;
    }

    const fs::path vob = titleVob(out);
    std::vector<uint8_t> expected;
    for (const auto &q : rects) {
      const auto unit = rectangleUnit(q[1], q[2], q[3], q[4], q[5], forced);
      expected.insert(expected.end(), unit.begin(), unit.end());
    }
    EXPECT_EQ(unitsOfStream(vob, 0), expected);
    std::string errors;
    const auto shown = decodeSubPictures(vob, 0, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(shown.size(), rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_NEAR(shown[i].start, rects[i][0] / 1000.0, kFrame) << "unit " << i;
      EXPECT_NEAR(shown[i].end - shown[i].start, rects[i][5] / 1000.0, 0.02) << "unit " << i;
    }
  }
}

// Two sources joined into one title ("a+b"), both with their tracks: the second source's
// cues follow the first source's, moved by its running time, in the same streams.
TEST(EmbeddedSubtitles, JoinedSourcesCarryTheirTracksOn) {
  const fs::path clip = kTwoTracks.path();
  const fs::path out = freshDir("embedded_joined");
  RunResult r = runCli({"build", "-o", out.string(), clip.string() + "+" + clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  DvdPtr dvd = openDvd(out);
  ASSERT_TRUE(dvd);
  IfoPtr vts(ifoOpen(dvd.get(), 1));
  ASSERT_TRUE(vts);
  ASSERT_EQ(vts->vtsi_mat->nr_of_vts_subp_streams, 2);
  const fs::path vob = titleVob(out);
  for (int n = 0; n < 2; ++n) {
    const auto &cues = n == 0 ? kEnglish : kFrenchAss;
    std::string errors;
    const auto shown = decodeSubPictures(vob, n, errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(shown.size(), 2 * cues.size()) << "stream " << n;
    for (size_t i = 0; i < shown.size(); ++i) {
      const Cue &c = cues[i % cues.size()];
      const double shift = i < cues.size() ? 0.0 : 6.0;
      EXPECT_NEAR(shown[i].start, c.start + shift, kFrame) << "stream " << n << " cue " << i;
    }
  }
}

// A title VOB of a DVD as the source (here one of our own discs, with its two sub-picture
// streams): the units are copied unchanged and the colours they refer to come from the title
// set's IFO file beside the VOB.
TEST(EmbeddedSubtitles, DvdTitleVobKeepsItsUnitsAndColours) {
  const fs::path first = freshDir("embedded_vob_first");
  RunResult r = runCli({"build", "-o", first.string(), kTwoTracks.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const fs::path again = freshDir("embedded_vob_again");
  r = runCli({"build", "-o", again.string(), (first / "VIDEO_TS" / "VTS_01_1.VOB").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

  DvdPtr a = openDvd(first), b = openDvd(again);
  ASSERT_TRUE(a && b);
  IfoPtr va(ifoOpen(a.get(), 1)), vb(ifoOpen(b.get(), 1));
  ASSERT_TRUE(va && vb);
  ASSERT_EQ(vb->vtsi_mat->nr_of_vts_subp_streams, 2);
  const pgc_t *pa = va->vts_pgcit->pgci_srp[0].pgc, *pb = vb->vts_pgcit->pgci_srp[0].pgc;
  for (int i = 0; i < 16; ++i)
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(int(pb->palette[i] >> shift & 255), int(pa->palette[i] >> shift & 255), 3)
          << "colour " << i;

  // The same units, whichever order the source's streams are found in.
  const fs::path vobA = titleVob(first), vobB = titleVob(again);
  const std::vector<uint8_t> a0 = unitsOfStream(vobA, 0), a1 = unitsOfStream(vobA, 1),
                             b0 = unitsOfStream(vobB, 0), b1 = unitsOfStream(vobB, 1);
  ASSERT_FALSE(a0.empty());
  ASSERT_FALSE(a1.empty());
  EXPECT_TRUE((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0));
}
