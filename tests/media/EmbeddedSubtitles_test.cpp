// Subtitle tracks embedded in sources, read into a title's subtitle list before the title is
// converted: text tracks of every kind become text lines with their times, language and
// forced flag; DVD subtitle tracks give their units whole, with their palette and size; a
// track that cannot reach the disc is left out.

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "media/EmbeddedSubtitles.h"
#include "media/TitleSet.h"
#include "subtitles/SpuTestHelpers.h"

namespace {

namespace fs = std::filesystem;
using fixtures::LogSink;

void writeText(const fs::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

const std::string kSrt = "1\n00:00:00,500 --> 00:00:01,500\nOne <i>two</i>\n\n2\n00:00:02,000 --> "
                         "00:00:02,800\nThree\nFour\n";
const std::string kAss =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, "
    "PrimaryColour, Bold, Italic, Alignment\nStyle: Default,Arial,16,&Hffffff,0,0,2\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
    "Text\nDialogue: 0,0:00:01.00,0:00:02.25,Default,,0,0,0,,{\\b1}Gras{\\b0}\\Nligne\n";

// Makes the subtitle files of a clip next to it, then the clip.
testclips::Maker withTexts(const std::string &args) {
  return [args](const fs::path &out) {
    writeText(out.string() + ".srt", kSrt);
    writeText(out.string() + ".ass", kAss);
    std::string a = args;
    for (const char *ext : {"srt", "ass"}) {
      const std::string mark = std::string(1, '@').append(ext);
      const std::string file = fixtures::shellQuote(out.string() + "." + ext);
      for (size_t at; (at = a.find(mark)) != std::string::npos;)
        a.replace(at, mark.size(), file);
    }
    return fixtures::ffmpeg(fixtures::video("25", "320x240", 3) + a, out);
  };
}

// SubRip (English, forced), ASS (French) and WebVTT (German, from the SRT cues) in
// Matroska; mov_text (Italian) and TTML (which MP4 keeps as a data stream) in MP4.
const testclips::Clip kTextMkv("embedded_text.mkv",
                               withTexts("-i @srt -i @ass -i @srt -map 0 -map 1 -map 2 -map 3" +
                                         fixtures::kX264 +
                                         "-c:s:0 srt -c:s:1 ass -c:s:2 webvtt -metadata:s:s:0 language=eng "
                                         "-metadata:s:s:1 language=fre -metadata:s:s:2 language=ger "
                                         "-disposition:s:0 forced"));
const testclips::Clip kTextMp4("embedded_text.mp4",
                               withTexts("-i @srt -i @srt -map 0 -map 1 -map 2" + fixtures::kX264 +
                                         "-c:s:0 mov_text -c:s:1 ttml -metadata:s:s:0 language=ita"));

struct Expected {
  std::vector<std::u32string> lines;
  int64_t start, duration;
};

// The frames of a track in start order.
std::vector<const TSttFrame *> framesOf(const TSttFile &file) {
  std::vector<const TSttFrame *> out;
  for (const TSttFrame *f : file.OwnFrames())
    out.push_back(f);
  return out;
}

} // namespace

TEST(EmbeddedSubtitles, TextTracksOfEveryKindBecomeTextFrames) {
  struct Track {
    std::string language;
    bool forced;
    std::vector<Expected> frames;
  };
  const std::vector<Expected> srtCues = {{{U"One <i>two</i>"}, 500, 1000}, {{U"Three", U"Four"}, 2000, 800}};
  struct Case {
    const testclips::Clip &clip;
    int streams;
    std::vector<Track> tracks;
  };
  const Case cases[] = {
      {kTextMkv,
       4,
       {{"en", true, srtCues},
        {"fr", false, {{{U"<b>Gras</b>", U"ligne"}, 1000, 1250}}},
        {"de", false, srtCues}}},
      {kTextMp4, 3, {{"it", false, srtCues}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clip.name());
    LogSink log;
    Tav_titleset ts;
    ts.OnLog = log.hook();
    TTitleSource src;
    src.files = {c.clip.path().string()};
    ASSERT_NE(ts.AddSource(src), nullptr) << log.all();
    ASSERT_EQ(ts.StreamCount(), c.streams);
    ASSERT_TRUE(ts.AddSubtitleStreams()) << log.all();
    const auto &tracks = ts.SubtitleTracks();
    ASSERT_EQ(tracks.size(), c.tracks.size()) << log.all();
    for (size_t t = 0; t < tracks.size(); ++t) {
      SCOPED_TRACE("track " + std::to_string(t));
      const TSttFile &file = *tracks[t].file;
      EXPECT_EQ(file.Kind(), TSttFile::sk_embedded_text);
      EXPECT_EQ(tracks[t].stream->mediaStream->index, int(t) + 1);
      EXPECT_FALSE(tracks[t].stream->discard);
      EXPECT_EQ(file.Stream(0).Language, c.tracks[t].language);
      const auto frames = framesOf(file);
      ASSERT_EQ(frames.size(), c.tracks[t].frames.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]->Lines, c.tracks[t].frames[i].lines) << "frame " << i;
        EXPECT_EQ(frames[i]->Start, c.tracks[t].frames[i].start) << "frame " << i;
        EXPECT_EQ(frames[i]->Duration, c.tracks[t].frames[i].duration) << "frame " << i;
        EXPECT_EQ(frames[i]->Forced, c.tracks[t].forced) << "frame " << i;
      }
    }
  }
}

// A subtitle track the user leaves out is not read and takes no stream.
TEST(EmbeddedSubtitles, LeftOutTracksAreNotRead) {
  LogSink log;
  Tav_titleset ts;
  ts.OnLog = log.hook();
  TTitleSource src;
  src.files = {kTextMkv.path().string()};
  src.streams.resize(4);
  src.streams[1].discard = true;
  src.streams[3].discard = true;
  src.streams[2].language = "es";
  ASSERT_NE(ts.AddSource(src), nullptr) << log.all();
  ASSERT_TRUE(ts.AddSubtitleStreams()) << log.all();
  ASSERT_EQ(ts.SubtitleTracks().size(), 1u);
  EXPECT_EQ(ts.SubtitleTracks()[0].stream->mediaStream->index, 2);
  EXPECT_EQ(ts.SubtitleTracks()[0].file->Stream(0).Language, "es");
  EXPECT_EQ(ts.Subtitles().Frames().Count(), 1);
}

namespace {

// A sub-picture unit of noise (w x h), large enough to span several packs of a program stream.
std::vector<uint8_t> noiseUnit(int w, int h, int durationMs, uint32_t seed) {
  TSubPictureBitmap b;
  b.X = 100;
  b.Y = 300;
  b.Width = b.Stride = w;
  b.Height = h;
  b.Colours = {0xFF000000u, 0x00808080u, 0x00FFFFFFu, 0x00000000u};
  for (int i = 0; i < w * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    b.Pixels.push_back(uint8_t(seed >> 16 & 3));
  }
  TDVDPalette palette;
  palette.Add(0x000000);
  palette.Add(0xFFFFFF);
  TSPUH spu;
  TSpuRequest r;
  r.End = durationMs;
  r.Bitmaps = {&b};
  r.Palette = &palette;
  EXPECT_GT(spu.Encode(r), 0);
  return spu.Bytes();
}

} // namespace

// A DVD subtitle track from a SUB/IDX pair, copied into Matroska and into an MPEG program
// stream (where a unit spans several packets): every unit arrives whole and unchanged at
// its time; Matroska keeps the IDX palette and picture size, which then decide the standard.
TEST(EmbeddedSubtitles, DvdSubtitleUnitsArriveWholeWithTheirSetup) {
  const fs::path dir = spu_test::tempDir("embedded_dvd");
  const std::array<uint32_t, 16> rgb = {0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0x101010, 0x202020,
                                        0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080,
                                        0x909090, 0xa0a0a0, 0xb0b0b0, 0xc0c0c0};
  const std::vector<spu_test::VobSubEntry> entries = {{500, noiseUnit(320, 60, 900, 1)},
                                                      {1800, noiseUnit(200, 40, 700, 2)}};
  ASSERT_GT(entries[0].spu.size(), 4096u);
  spu_test::writeVobSub(dir / "units", entries, rgb, 480);
  struct Case {
    std::string name, args;
    bool setup;
  };
  const Case cases[] = {{"units.mkv", "-c:v libx264 -preset ultrafast -c:s copy", true},
                        {"units.vob", "-c:v mpeg2video -c:s copy -f vob", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why =
        fixtures::ffmpeg(fixtures::video("30000/1001", "720x480", 3) + "-i '" + (dir / "units.idx").string() +
                             "' -map 0:v -map 1:s " + c.args,
                         dir / c.name);
    ASSERT_TRUE(why.empty()) << why;
    LogSink log;
    Tav_titleset ts;
    ts.OnLog = log.hook();
    TTitleSource src;
    src.files = {(dir / c.name).string()};
    ASSERT_NE(ts.AddSource(src), nullptr) << log.all();
    bool pal = true;
    EXPECT_EQ(ts.Subtitles().PalStandardRequired(pal), c.setup);
    EXPECT_FALSE(pal && c.setup);
    ASSERT_TRUE(ts.AddSubtitleStreams()) << log.all();
    ASSERT_EQ(ts.SubtitleTracks().size(), 1u);
    const TSttFile &file = *ts.SubtitleTracks()[0].file;
    EXPECT_EQ(file.Kind(), TSttFile::sk_embedded_spu);
    const auto frames = framesOf(file);
    ASSERT_EQ(frames.size(), entries.size()) << log.all();
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i]->Spu, entries[i].spu) << "unit " << i;
      EXPECT_NEAR(double(frames[i]->Start), double(entries[i].ms), 1.0) << "unit " << i;
    }
    EXPECT_EQ(file.HasCustomPalette(), c.setup);
    if (c.setup) {
      EXPECT_EQ(file.IdxHeight(), 480);
      EXPECT_EQ(file.CustomPalette()[1], 0x0000ffu); // red, kept as 0xBBGGRR
      // The title's colour table takes the track's palette.
      EXPECT_EQ(ts.Palette().Count(), 16);
    }
  }
}

// A DVB subtitle track in a transport stream and a DivX (XSUB) track in AVI, made by
// ffmpeg's encoders from the same units: their decoded pictures arrive at their times, in
// their place, each shown until the packet that clears it (DVB) or for the time the packet
// gives (XSUB, whose packets come ahead of their pictures).
TEST(EmbeddedSubtitles, BitmapTrackPicturesArriveInPlaceForTheirTime) {
  const fs::path dir = spu_test::tempDir("embedded_bitmaps");
  std::array<uint32_t, 16> rgb{};
  rgb[1] = 0x808080;
  rgb[2] = 0xffffff;
  const std::vector<spu_test::VobSubEntry> entries = {{500, noiseUnit(320, 60, 900, 1)},
                                                      {1800, noiseUnit(200, 40, 700, 2)}};
  spu_test::writeVobSub(dir / "pal", entries, rgb, 576);
  spu_test::writeVobSub(dir / "ntsc", entries, rgb, 480);
  // The pictures' own picture size wins over the video's: a DVB track names it in its
  // display definition.
  struct Case {
    std::string name, units, video, args;
    int width, height;
  };
  const Case cases[] = {
      {"pal.ts", "pal", "720x576", "-c:v mpeg2video -c:s dvbsub -f mpegts", 720, 576},
      {"ntsc.ts", "ntsc", "1280x720", "-c:v mpeg2video -c:s dvbsub -f mpegts", 720, 480},
      {"pal.avi", "pal", "720x576", "-c:v mpeg4 -c:s xsub", 720, 576},
  };
  for (const Case &c : cases) {
    const std::string &name = c.name;
    SCOPED_TRACE(name);
    const std::string units = "-i '" + (dir / (c.units + ".idx")).string() + "' -map 0:v -map 1:s ";
    const std::string why = fixtures::ffmpeg(fixtures::video("25", c.video, 3) + units + c.args, dir / name);
    ASSERT_TRUE(why.empty()) << why;
    LogSink log;
    Tav_titleset ts;
    ts.OnLog = log.hook();
    TTitleSource src;
    src.files = {(dir / name).string()};
    ASSERT_NE(ts.AddSource(src), nullptr) << log.all();
    ASSERT_TRUE(ts.AddSubtitleStreams()) << log.all();
    ASSERT_EQ(ts.SubtitleTracks().size(), 1u);
    const TSttFile &file = *ts.SubtitleTracks()[0].file;
    EXPECT_EQ(file.Kind(), TSttFile::sk_embedded_image);
    EXPECT_EQ(file.IdxWidth(), c.width);
    EXPECT_EQ(file.IdxHeight(), c.height);
    const auto frames = framesOf(file);
    ASSERT_EQ(frames.size(), entries.size()) << log.all();
    const int sizes[2][2] = {{320, 60}, {200, 40}};
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      EXPECT_NEAR(double(frames[i]->Start), double(entries[i].ms), 2.0);
      // As long as the unit's own stop delay (1024/90 ms units) shows it.
      EXPECT_NEAR(double(frames[i]->Duration), TSPUH::StopDelay(i == 0 ? 900 : 700, true) * 1024 / 90.0, 2.0);
      ASSERT_EQ(frames[i]->Images.size(), 1u);
      const TSttImage &im = frames[i]->Images[0];
      EXPECT_EQ(im.X, 100);
      EXPECT_EQ(im.Y, 300);
      EXPECT_EQ(im.Width, sizes[i][0]);
      EXPECT_EQ(im.Height, sizes[i][1]);
      EXPECT_EQ(im.Pixels.size(), size_t(im.Width) * size_t(im.Height));
      EXPECT_GE(im.Colours.size(), 4u);
    }
  }
}
