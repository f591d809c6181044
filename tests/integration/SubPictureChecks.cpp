/*
 * Builds reference sub-picture data for the integration tests and reads sub-picture streams back
 * through ffprobe and ffmpeg. decodeSubPictures parses ffprobe's frame dump and subtracts
 * firstPictureTime, so its times count from the first video packet. overlaidPictures renders
 * stream n over the video, with the IFO colour table, into a raw grey file. rectangleUnit
 * assembles a unit by hand: RLE lines, then two control sequences.
 */
#include "SubPictureChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace disc {

std::string langOf(const subp_attr_t &a) {
  return {char(a.lang_code >> 8), char(a.lang_code & 255)};
}

std::array<int, 3> ycrcb(uint32_t rgb) {
  const int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
  // BT.601 studio range; white 0xFFFFFF gives Y 16 + 0.859 * 255 ≈ 235, and Cr and Cb 128 because
  // their coefficients sum to zero.
  return {int(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b)),
          int(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b)),
          int(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b))};
}

double firstPictureTime(const fs::path &vob) {
  RunResult r =
      run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -read_intervals %+#1 -of "
          "csv=p=0 '" +
          vob.string() + "'");
  // atof gives 0 when ffprobe prints nothing, which leaves the decoded times unshifted.
  return std::atof(r.out.c_str());
}

std::vector<DecodedSub> decodeSubPictures(const fs::path &vob, int n, std::string &errors) {
  char spec[16];
  // Sub-picture stream n is private-stream-1 sub-stream 0x20 + n; n = 1 gives "#0x21".
  std::snprintf(spec, sizeof spec, "#0x%x", 0x20 + n);
  RunResult r =
      run("ffprobe -v error -select_streams '" + std::string(spec) + "' -show_frames '" + vob.string() + "'");
  errors = r.err;
  const double t0 = firstPictureTime(vob);
  std::vector<DecodedSub> subs;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Lines before the first [SUBTITLE] header are skipped. start and end add millisecond offsets
    // to pts, so they rely on pts_time being printed earlier in the same block.
    if (line == "[SUBTITLE]")
      subs.emplace_back();
    else if (subs.empty())
      continue;
    else if (line.rfind("pts_time=", 0) == 0)
      subs.back().pts = std::atof(line.c_str() + 9) - t0;
    else if (line.rfind("start_display_time=", 0) == 0)
      subs.back().start = subs.back().pts + std::atof(line.c_str() + 19) / 1000.0;
    else if (line.rfind("end_display_time=", 0) == 0)
      subs.back().end = subs.back().pts + std::atof(line.c_str() + 17) / 1000.0;
    else if (line.rfind("num_rects=", 0) == 0)
      subs.back().rects = std::atoi(line.c_str() + 10);
  }
  return subs;
}

std::vector<uint8_t> overlaidPictures(const fs::path &disc, const fs::path &vob, int n, int bandTop) {
  const fs::path raw = vob.string() + "_" + std::to_string(n) + ".gray";
  char graph[96];
  // The crop keeps ih - bandTop rows starting at row bandTop.
  if (bandTop > 0)
    std::snprintf(graph, sizeof graph, "[0:v][0:#0x%x]overlay,crop=iw:ih-%d:0:%d", 0x20 + n, bandTop,
                  bandTop);
  else
    std::snprintf(graph, sizeof graph, "[0:v][0:#0x%x]overlay", 0x20 + n);
  RunResult r = run("ffmpeg -v error -y -ifo_palette '" + (disc / "VIDEO_TS" / "VTS_01_0.IFO").string() +
                    "' -i '" + vob.string() + "' -filter_complex '" + graph +
                    "' -an -f rawvideo -pix_fmt gray '" + raw.string() + "'");
  // EXPECT only records a failure; the file is read either way.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return readFile(raw);
}

std::vector<uint8_t> rectangleUnit(int x, int y, int w, int h, int durationMs, bool forced) {
  // Bytes 0-1 later take the unit size, and bytes 2-3 the control-sequence offset.
  std::vector<uint8_t> d = {0, 0, 0, 0};
  const size_t top = d.size();
  // Each line is 2 bytes: field 0 covers the even rows and field 1 the odd rows. For h = 5 that is
  // 3 + 2 lines, so bottom = 4 + 3 * 2 = 10.
  for (int field = 0; field < 2; ++field)
    for (int row = field; row < h; row += 2)
      d.insert(d.end(), {0x00, 0x01}); // 14 zero bits, code 1: to the end of the line
  const size_t bottom = top + size_t((h + 1) / 2) * 2;
  auto w16 = [&](size_t v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
  };
  const size_t first = d.size();
  d[2] = uint8_t(first >> 8);
  d[3] = uint8_t(first);
  // The first sequence takes 24 bytes: delay, next offset, start, colours, contrast, area, line
  // offsets and end.
  const size_t second = first + 2 + 2 + 1 + 3 + 3 + 7 + 5 + 1;
  w16(0);
  w16(second);
  d.push_back(forced ? 0x00 : 0x01);     // forced start display, or start display
  d.insert(d.end(), {0x03, 0x32, 0x10}); // colours
  d.insert(d.end(), {0x04, 0xFF, 0xF0}); // contrast: codes 1..3 opaque, 0 transparent
  const int x2 = x + w - 1, y2 = y + h - 1;
  d.insert(d.end(), {0x05, uint8_t(x >> 4), uint8_t((x & 15) << 4 | x2 >> 8), uint8_t(x2), uint8_t(y >> 4),
                     uint8_t((y & 15) << 4 | y2 >> 8), uint8_t(y2)});
  d.push_back(0x06);
  w16(top);
  w16(bottom);
  d.push_back(0xFF);
  EXPECT_EQ(d.size(), second);
  // The delay is counted in 1024/90000 s ticks; 1500 ms gives 131.
  w16(size_t(durationMs) * 90 / 1024);
  // The second sequence points to itself, which ends the chain; its 0x02 stops the display.
  w16(second);
  d.push_back(0x02);
  d.push_back(0xFF);
  // The unit is padded to an even size.
  if (d.size() & 1)
    d.push_back(0xFF);
  d[0] = uint8_t(d.size() >> 8);
  d[1] = uint8_t(d.size());
  return d;
}

} // namespace disc
