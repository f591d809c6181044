// Colours survive the trip to the disc: a disc's pictures are BT.601, so HD sources (BT.709)
// are converted and the disc says which colours it carries. ffmpeg reads the colour bars of
// the source and of the title's VOB, each as it describes itself.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sstream>

using namespace disc;

namespace {

using Rgb = std::array<int, 3>;

struct ColourCase {
  Clip clip;
  // How the source's colours are read: "auto" (its own tag), or the matrix its size implies
  // where it carries no tag.
  std::string sourceMatrix;
  std::string discColourSpace; // the disc's tag as ffprobe names it
};

std::vector<ColourCase> colourCases() {
  return {
      // Untagged HD: BT.709 by its size.
      {Clip("bars_hd.mp4",
            "-f lavfi -i smptehdbars=size=1280x720:rate=25:duration=2 -c:v libx264 -preset ultrafast"),
       "bt709", "bt470bg"},
      // SD picture tagged BT.709, already of the disc's size.
      {Clip("bars_sd_709.mkv",
            "-f lavfi -i smptebars=size=720x576:rate=25:duration=2 -vf "
            "setsar=16/15,scale=out_color_matrix=bt709 -colorspace bt709 -color_primaries bt709 "
            "-color_trc bt709 -c:v libx264 -preset ultrafast"),
       "auto", "bt470bg"},
      // Untagged SD stays BT.601; an NTSC disc says SMPTE 170M.
      {Clip("bars_sd.mp4",
            "-f lavfi -i smptebars=size=640x480:rate=30000/1001:duration=2 -c:v libx264 -preset ultrafast"),
       "bt601", "smpte170m"},
  };
}
const std::vector<ColourCase> kColourCases = colourCases();

// The colours along one row a third of the way down the first picture after one second,
// as runs of nearly equal pixels (the bars), each at its middle pixel.
std::vector<Rgb> barColours(const fs::path &file, const std::string &matrix) {
  const RunResult r = run("ffmpeg -nostdin -v error -ss 1 -i '" + file.string() +
                          "' -frames:v 1 -vf 'crop=iw:2:0:ih/3,scale=iw:2:in_color_matrix=" + matrix +
                          ",format=rgb24' -f rawvideo -");
  const size_t width = r.out.size() / 6; // two rows of RGB
  std::vector<Rgb> px(width);
  for (size_t x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c)
      px[x][size_t(c)] = static_cast<unsigned char>(r.out[x * 3 + size_t(c)]);
  std::vector<Rgb> bars;
  size_t start = 0;
  for (size_t x = 1; x <= width; ++x) {
    bool same = x < width;
    for (int c = 0; same && c < 3; ++c)
      same = std::abs(px[x][size_t(c)] - px[start][size_t(c)]) <= 12;
    if (same)
      continue;
    if (x - start > width / 25) // leaves out the blurred edges between bars
      bars.push_back(px[(start + x - 1) / 2]);
    start = x;
  }
  return bars;
}

std::string listed(const std::vector<Rgb> &bars) {
  std::ostringstream s;
  for (const Rgb &b : bars)
    s << "(" << b[0] << "," << b[1] << "," << b[2] << ") ";
  return s.str();
}

void PrintTo(const ColourCase &c, std::ostream *os) {
  *os << c.clip.name();
}

class Colours : public ::testing::TestWithParam<ColourCase> {};

} // namespace

TEST_P(Colours, BarsKeepTheirColoursAndTheDiscNamesThem) {
  const ColourCase &c = GetParam();
  const fs::path clip = c.clip.path();
  const std::vector<Rgb> source = barColours(clip, c.sourceMatrix);
  ASSERT_GE(source.size(), 7u) << listed(source);

  const fs::path out = freshDir("colours-" + c.clip.name());
  const RunResult r = runCli({"build", "-o", out.string(), clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path vob = out / "VIDEO_TS" / "VTS_01_1.VOB";
  EXPECT_EQ(ffprobe(vob, "stream=color_space", "v:0"), "color_space=" + c.discColourSpace + "\n");
  const std::vector<Rgb> disc = barColours(vob, "auto");
  ASSERT_EQ(disc.size(), source.size()) << "source " << listed(source) << "\ndisc   " << listed(disc);
  for (size_t i = 0; i < source.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(disc[i][k], source[i][k], 6)
          << "bar " << i << "\nsource " << listed(source) << "\ndisc   " << listed(disc);
}

INSTANTIATE_TEST_SUITE_P(Sources, Colours, ::testing::ValuesIn(kColourCases), [](const auto &info) {
  std::string n = info.param.clip.name();
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return n;
});
