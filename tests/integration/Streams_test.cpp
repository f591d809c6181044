// What the streams of real files give on the disc: the title's picture among cover
// pictures, phone pictures shown turned, AC-3 that is copied or encoded again, the
// languages of sound and subtitles, checked with libdvdread, libdvdnav and ffprobe.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace disc;

namespace {

std::string picture(const std::string &size, const std::string &rate, int seconds) {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds) + " ";
}
std::string tone(int seconds) {
  return "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) + " ";
}
const std::string kCover = "-f lavfi -i color=red:size=320x320:rate=25:duration=0.04 ";

// A 16:9 PAL picture with a square cover picture after it.
const Clip kCoverMp4("cover.mp4",
                     picture("640x360", "25", 4) + tone(4) + kCover +
                         "-map 0:v -map 1:a -map 2:v -c:v:0 libx264 -preset ultrafast -c:v:1 mjpeg "
                         "-disposition:v:1 attached_pic -c:a aac");
// A music file whose only picture is its cover.
const Clip kSongM4a("song.m4a",
                    tone(10) + kCover + "-map 0:a -map 1:v -c:v mjpeg -disposition:v attached_pic -c:a aac");

// AC-3 as a DVD carries it, and AC-3 that it cannot carry.
Clip ac3Clip(const std::string &name, const std::string &audioArgs) {
  return Clip(name, picture("720x576", "25", 3) +
                        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 " + audioArgs +
                        " -c:v mpeg2video -c:a ac3");
}
const Clip kAc3Dvd = ac3Clip("ac3_48k.mkv", "-ac 2 -b:a 192k");
const Clip kAc3At44k = ac3Clip("ac3_44k.mkv", "-ac 2 -ar 44100 -b:a 192k");
const Clip kAc3At640k = ac3Clip("ac3_640k.mkv", "-ac 6 -b:a 640k");

// A landscape picture, white above and black below, that the file asks to be shown turned
// by a quarter (display matrix), as phones held upright store it.
Clip turnedClip(const std::string &name, int rotateTag) {
  return Clip(
      name, testclips::Maker([rotateTag](const fs::path &out) {
        const fs::path plain = out.string() + ".plain.mp4";
        std::string why = testclips::ffmpeg(
            "-f lavfi -i "
            "'color=white:size=320x180:rate=25:duration=2,drawbox=x=0:y=90:w=320:h=90:color=black:t=fill' " +
                tone(2) + "-c:v libx264 -preset ultrafast -c:a aac",
            plain);
        if (why.empty())
          why = testclips::ffmpeg(
              "-i '" + plain.string() + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(rotateTag), out);
        std::error_code ec;
        fs::remove(plain, ec);
        return why;
      }));
}
const Clip kTurnedLeft = turnedClip("turned_90.mp4", 90);
const Clip kTurnedRight = turnedClip("turned_270.mp4", 270);

// One picture, grey levels, width × height.
std::string grayPicture(const fs::path &file, double at) {
  return run("ffmpeg -nostdin -v error -ss " + std::to_string(at) + " -i '" + file.string() +
             "' -frames:v 1 -f rawvideo -pix_fmt gray -")
      .out;
}
double meanLevel(const std::string &gray, int width, int x0, int x1, int y0, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      sum += uint8_t(gray[size_t(y) * size_t(width) + size_t(x)]);
  return sum / double((x1 - x0) * (y1 - y0));
}

// Three sound tracks tagged with their languages, in the bibliographic or the terminologic
// three-letter form.
Clip languagesClip(const std::string &name, const std::vector<std::string> &tags, const std::string &format) {
  std::string args = picture("720x576", "25", 3), maps = "-map 0:v";
  for (size_t k = 0; k < tags.size(); ++k) {
    args += "-f lavfi -i sine=frequency=" + std::to_string(300 + 200 * k) + ":sample_rate=48000:duration=3 ";
    maps += " -map " + std::to_string(k + 1) + ":a";
  }
  args += maps + " -c:v mpeg2video -c:a mp2 -ac 2";
  for (size_t k = 0; k < tags.size(); ++k)
    args += " -metadata:s:a:" + std::to_string(k) + " language=" + tags[k];
  return Clip(name, args + " " + format);
}
const Clip kTaggedMkv = languagesClip("tagged.mkv", {"eng", "fre", "ger"}, "");
const Clip kTaggedTs = languagesClip("tagged.ts", {"eng", "fra", "deu"}, "-f mpegts");

std::string languageOf(uint16_t code) {
  return {char(code >> 8), char(code & 0xFF)};
}

// The languages of the sub-picture streams of title set 1.
std::vector<std::string> subtitleLanguages(const fs::path &disc) {
  std::vector<std::string> found;
  DvdPtr dvd = openDvd(disc);
  IfoPtr vts(dvd ? ifoOpen(dvd.get(), 1) : nullptr);
  if (vts)
    for (int i = 0; i < vts->vtsi_mat->nr_of_vts_subp_streams; ++i)
      found.push_back(languageOf(vts->vtsi_mat->vts_subp_attr[i].lang_code));
  return found;
}

} // namespace

// The cover picture neither shapes nor times the title: the film stays PAL 16:9.
TEST(Streams, CoverPictureDoesNotTakeOverTheTitle) {
  fs::path out = freshDir("cover");
  RunResult r = runCli({"build", "-o", out.string(), kCoverMp4.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{4, true, true, 1, {}, 2, {}}});
  RunResult probe = runCli({"probe", kCoverMp4.path().string()});
  EXPECT_NE(probe.out.find("640x360, 25.000 fps"), std::string::npos) << probe.out;
}

// A song with a cover is refused like any file without pictures, naming the file.
TEST(Streams, MusicWithOnlyACoverIsRefused) {
  fs::path out = freshDir("song");
  RunResult r = runCli({"build", "-o", out.string(), kSongM4a.path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("song.m4a"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("video"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

// AC-3 is copied only at 48 kHz, at most 448 kbit/s and 5.1; other AC-3 is encoded again,
// with a warning naming what the disc cannot carry.
TEST(Streams, Ac3ThatADvdCannotCarryIsEncoded) {
  struct Case {
    const Clip &source;
    int channels;
    const char *bitRate; // of the disc's sound, as ffprobe reads it
    const char *warning; // "" when the sound is copied
  } cases[] = {{kAc3Dvd, 2, "192000", ""},
               {kAc3At44k, 2, "192000", "44100 Hz can't be copied"},
               {kAc3At640k, 6, "448000", "640 kbit/s can't be copied"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.name());
    fs::path out = freshDir("ac3-" + c.source.name());
    RunResult r = runCli({"build", "-o", out.string(), c.source.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (*c.warning)
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find("can't be copied"), std::string::npos) << r.err;
    EXPECT_EQ(
        ffprobe(out / "VIDEO_TS" / "VTS_01_1.VOB", "stream=codec_name,sample_rate,channels,bit_rate", "a:0"),
        "codec_name=ac3\nsample_rate=48000\nchannels=" + std::to_string(c.channels) +
            "\nbit_rate=" + c.bitRate + "\n");
    checkDisc(out, {{3, true, false, 1, {}, c.channels, {}}});
  }
}

// Sound takes the language of its stream's tag (MKV and TS, either three-letter form), a
// subtitle file beside the video the language its name gives; the options the user gives
// win over both.
TEST(Streams, LanguagesComeFromTheTagsAndTheSubtitleNames) {
  fs::path dir = freshDir("languages-src");
  fs::create_directories(dir);
  fs::copy_file(kTaggedMkv.path(), dir / "holiday.mkv");
  const std::string srt = "1\r\n00:00:00,500 --> 00:00:02,000\r\nHello\r\n\r\n";
  for (const char *name : {"holiday.fr.srt", "holiday.de.srt"})
    std::ofstream(dir / name, std::ios::binary) << srt;
  const std::string video = (dir / "holiday.mkv").string();

  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> audio, subtitles;
  } cases[] = {
      {"mkv", {video}, {"en", "fr", "de"}, {"de", "fr"}},
      {"ts", {kTaggedTs.path().string()}, {"en", "fr", "de"}, {}},
      {"chosen",
       {video, "--audio-lang", "it", "--subtitle", (dir / "holiday.de.srt").string() + ":nl"},
       {"it", "fr", "de"},
       {"nl", "fr"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out = freshDir(std::string("languages-") + c.name);
    std::vector<std::string> args = {"build", "-o", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    checkDisc(out, {{3, true, false, 3, c.audio, 2, {}}});
    EXPECT_EQ(subtitleLanguages(out), c.subtitles);
  }
}

// A picture the file shows turned by a quarter is turned before the shape of the disc is
// chosen: upright, on a 4:3 screen between side bands, white on the side where ffmpeg shows it.
TEST(Streams, PhonePicturesAreTurnedUpright) {
  for (const Clip *clip : {&kTurnedLeft, &kTurnedRight}) {
    SCOPED_TRACE(clip->name());
    // ffmpeg's own turn of the source, 180x320: which half is white.
    const std::string source = grayPicture(clip->path(), 1.0);
    ASSERT_EQ(source.size(), 180u * 320u);
    const bool whiteLeft = meanLevel(source, 180, 0, 90, 0, 320) > meanLevel(source, 180, 90, 180, 0, 320);

    fs::path out = freshDir("turned-" + clip->name());
    RunResult r = runCli({"build", "-o", out.string(), clip->path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    checkDisc(out, {{2, true, false, 1, {}, 2, {}}});
    const std::string disc = grayPicture(out / "VIDEO_TS" / "VTS_01_1.VOB", 1.0);
    ASSERT_EQ(disc.size(), 720u * 576u);
    // Side bands of 208 columns, the upright picture between them, each half of it one level.
    EXPECT_LT(meanLevel(disc, 720, 0, 200, 0, 576), 20);
    EXPECT_LT(meanLevel(disc, 720, 520, 720, 0, 576), 20);
    const double left = meanLevel(disc, 720, 220, 350, 20, 556),
                 right = meanLevel(disc, 720, 370, 500, 20, 556);
    EXPECT_GT(whiteLeft ? left : right, 200);
    EXPECT_LT(whiteLeft ? right : left, 50);
  }
  RunResult probe = runCli({"probe", kTurnedLeft.path().string()});
  EXPECT_NE(probe.out.find("turned"), std::string::npos) << probe.out;
}

// Probe tells, before any encoding, what a build of the file decides: the same decisions the
// discs of the tests above show.
TEST(Streams, ProbeShowsWhatTheBuildWillDecide) {
  struct Case {
    const Clip &source;
    std::vector<std::string> lines;
  } cases[] = {
      {kCoverMp4,
       {"standard:  PAL, 720x576 at 25.000 fps", "screen:    16:9", "bands:     none",
        "frames:    25.000 fps, no pulldown",
        "audio 1:   stream 1, encoded as AC-3, 192 kbit/s, 2 channels"}},
      {kTurnedLeft, {"screen:    4:3", "bands:     left 208, top 0, right 208, bottom 0"}},
      {kAc3Dvd, {"audio 1:   stream 1, copied (AC-3, 192 kbit/s, 2 channels)"}},
      {kAc3At640k,
       {"audio 1:   stream 1, encoded as AC-3, 448 kbit/s, 6 channels",
        "warning: Stream #1: ac3 of 640 kbit/s can't be copied to a DVD, encoding AC-3"}},
      {kTaggedTs,
       {"audio 1:   stream 1, encoded as AC-3, 192 kbit/s, 2 channels, language en",
        "audio 2:   stream 2, encoded as AC-3, 192 kbit/s, 2 channels, language fr",
        "audio 3:   stream 3, encoded as AC-3, 192 kbit/s, 2 channels, language de"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source.name());
    RunResult r = runCli({"probe", c.source.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("build decides:"), std::string::npos) << r.out;
    for (const std::string &line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  // A file that cannot become a title says why instead.
  RunResult song = runCli({"probe", kSongM4a.path().string()});
  EXPECT_NE(song.out.find("build:     refused:"), std::string::npos) << song.out;
}
