// Interlaced discs, read back with ffprobe and ffmpeg: interlaced sources keep their fields
// and their field order (also where only the decoded pictures tell), an HD source is scaled
// field by field, and sources of 50 and 59.94 pictures a second become fields, so that every
// moment of motion in the source is a field of its own on the disc.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace disc;

namespace {

// A white bar moving right over black at `speed` pixels a second, `rate` pictures a second,
// then the given filters, with a stereo tone.
std::string movingBar(const std::string &size, const std::string &rate, int seconds, const std::string &bar,
                      int speed, int top, const std::string &filters, const std::string &codecs) {
  return "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
         " -filter_complex \"color=black:s=" + size + ":r=" + rate + ":d=" + std::to_string(seconds) +
         "[b];color=white:s=" + bar + ":r=" + rate + "[w];[b][w]overlay=x=40+t*" + std::to_string(speed) +
         ":y=" + std::to_string(top) + ":shortest=1" + filters + "[v]\" -map [v] -map 0:a -ac 2 " + codecs;
}

struct FieldCase {
  Clip clip;
  bool pal;
  bool wide;
  bool topFirst;
  double seconds;
  int frames;       // pictures of the disc
  double fieldStep; // motion of the bar from one field to the next, in disc pixels
};

std::vector<FieldCase> fieldCases() {
  return {
      // DV: bottom field first, and the AVI file does not say it is interlaced.
      {Clip("dv_bff.avi", movingBar("720x576", "50", 1, "32x160", 300, 200, ",interlace=scan=bff:lowpass=off",
                                    "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le")),
       true, false, false, 1, 25, 6},
      // Interlaced MPEG-4 in AVI: only the coded stream knows. (Sound without encoder delay:
      // MP3's would move the pictures by a fraction of a frame, and the AVI then holds the
      // first picture for two frames, which the disc keeps.)
      {Clip("xvid_tff.avi",
            movingBar("720x480", "60000/1001", 2, "32x160", 300, 160, ",interlace=scan=tff:lowpass=off",
                      "-c:v mpeg4 -q:v 3 -flags +ildct+ilme -vtag XVID -c:a mp2")),
       false, false, true, 2, 60, 300 / (60000.0 / 1001)},
      // 1080i: scaled to 576 lines field by field, never blending the two moments.
      {Clip("hd_1080i.ts",
            movingBar("1920x1080", "50", 2, "48x360", 800, 360, ",interlace=scan=tff:lowpass=off",
                      "-c:v mpeg2video -q:v 4 -flags +ildct+ilme -top 1 -c:a mp2")),
       true, true, true, 2, 50, 800 / 50.0 * 720 / 1920},
      // 50p belongs to PAL, 59.94p to NTSC: each picture gives one field.
      {Clip("hd_50p.mp4", movingBar("1280x720", "50", 2, "32x240", 500, 240, "",
                                    "-c:v libx264 -preset ultrafast -c:a aac")),
       true, true, true, 2, 50, 500 / 50.0 * 720 / 1280},
      {Clip("hd_5994p.mp4", movingBar("1280x720", "60000/1001", 2, "32x240", 480, 240, "",
                                      "-c:v libx264 -preset ultrafast -c:a aac")),
       false, true, true, 2, 60, 480 / (60000.0 / 1001) * 720 / 1280},
  };
}

const std::vector<FieldCase> kFieldCases = fieldCases();

void PrintTo(const FieldCase &c, std::ostream *os) {
  *os << c.clip.name();
}

class InterlacedDisc : public ::testing::TestWithParam<FieldCase> {};

// Horizontal centre of the bright bar in one field (parity 0: lines 0, 2, 4 …) of a grey
// picture; -1 when the field holds no bright pixel.
double barCentre(const uint8_t *picture, int width, int height, int parity) {
  double weight = 0, moment = 0;
  for (int y = parity; y < height; y += 2)
    for (int x = 0; x < width; ++x) {
      const int v = picture[size_t(y) * size_t(width) + size_t(x)];
      if (v > 40) {
        weight += v - 16;
        moment += double(v - 16) * x;
      }
    }
  return weight > 0 ? moment / weight : -1;
}

int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

} // namespace

TEST_P(InterlacedDisc, KeepsEveryFieldInItsOrder) {
  const FieldCase &c = GetParam();
  fs::path out = freshDir("fields-" + c.clip.name());
  RunResult r = runCli({"build", "-o", out.string(), c.clip.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{c.seconds, c.pal, c.wide, 1, {}, 2, {}}});

  // The coded pictures: interlaced, in the expected field order, at the disc's frame rate.
  const fs::path vob = out / "VIDEO_TS" / "VTS_01_1.VOB";
  const std::string stream = ffprobe(vob, "stream=field_order,r_frame_rate", "v:0");
  EXPECT_NE(stream.find(c.topFirst ? "field_order=tt" : "field_order=bb"), std::string::npos) << stream;
  EXPECT_NE(stream.find(c.pal ? "r_frame_rate=25/1" : "r_frame_rate=30000/1001"), std::string::npos)
      << stream;
  const std::string frames = ffprobe(vob, "frame=interlaced_frame,top_field_first", "v:0");
  EXPECT_EQ(countOf(frames, "interlaced_frame=1"), c.frames) << "interlaced pictures";
  EXPECT_EQ(countOf(frames, "interlaced_frame=0"), 0) << "progressive pictures";
  EXPECT_EQ(countOf(frames, c.topFirst ? "top_field_first=1" : "top_field_first=0"), c.frames);
  EXPECT_NEAR(probeDuration(vob), c.seconds, 0.2);

  // Motion: taken field by field in display order, the bar moves on by one source step at
  // every field. Blended fields would show it at the same place in both fields of a
  // picture, a wrong field order would make it jump back.
  const int width = 720, height = c.pal ? 576 : 480;
  const fs::path grey = out / "pictures.grey";
  RunResult dec = run("ffmpeg -nostdin -v error -y -i '" + vob.string() + "' -f rawvideo -pix_fmt gray '" +
                      grey.string() + "'");
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  const std::vector<uint8_t> pictures = readFile(grey);
  const size_t pictureSize = size_t(width) * size_t(height);
  ASSERT_EQ(pictures.size() % pictureSize, 0u);
  std::vector<double> centres;
  for (size_t p = 0; p < pictures.size() / pictureSize; ++p) {
    const uint8_t *picture = pictures.data() + p * pictureSize;
    centres.push_back(barCentre(picture, width, height, c.topFirst ? 0 : 1));
    centres.push_back(barCentre(picture, width, height, c.topFirst ? 1 : 0));
  }
  ASSERT_GE(centres.size(), size_t(2 * c.frames));
  std::ostringstream steps;
  int wrong = 0;
  for (size_t f = 1; f < centres.size(); ++f) {
    const double step = centres[f] - centres[f - 1];
    steps << " " << std::lround(step * 10) / 10.0;
    if (centres[f] < 0 || centres[f - 1] < 0 || step < 0.5 * c.fieldStep || step > 1.5 * c.fieldStep)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "steps from field to field (expected " << c.fieldStep << "):" << steps.str();
}

INSTANTIATE_TEST_SUITE_P(Sources, InterlacedDisc, ::testing::ValuesIn(kFieldCases), [](const auto &info) {
  std::string n = info.param.clip.name();
  for (char &ch : n)
    if (!isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return n;
});
