// Sound and picture stay together on the disc: sources carry a white flash and a tone burst at
// the same instants, and ffprobe measures on the source and on the title's VOB how far the
// burst sits from the flash.

#include "DiscChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace disc;

namespace {

// Flashes at 1 s and 3 s: one frame of white on black.
std::string flashes(const std::string &rate) {
  return "-f lavfi -i \"color=black:size=320x240:rate=" + rate +
         ":duration=4,drawbox=color=white:t=fill:enable='between(t,1,1.035)+between(t,3,3.035)'\"";
}
// 100 ms bursts of 1 kHz starting with the flashes, silence between them.
std::string bursts(int sampleRate) {
  return "-f lavfi -i \"aevalsrc='if(between(t,1,1.1)+between(t,3,3.1),0.5*sin(2*PI*1000*t),0)':s=" +
         std::to_string(sampleRate) + ":d=4\"";
}
constexpr double kBurstSeconds = 0.1;

std::string h264(const std::string &audio) {
  return " -c:v libx264 -preset ultrafast -c:a " + audio;
}

// The variable-rate phone clip: two seconds at 30 fps, then two at 24 fps, one time line.
const Clip kVariableRate(
    "sync_vfr_30_24.mp4",
    "-f lavfi -i "
    "\"color=black:size=320x240:rate=30:duration=2,drawbox=color=white:t=fill:enable='between(t,1,1.03)'\""
    " -f lavfi -i "
    "\"color=black:size=320x240:rate=24:duration=2,drawbox=color=white:t=fill:enable='between(t,1,1.04)'\" " +
        bursts(48000) + " -filter_complex '[0:v][1:v]concat=n=2:v=1[v]' -map '[v]' -map 2:a -fps_mode vfr" +
        h264("aac"));

struct SyncCase {
  Clip clip;
};

std::vector<SyncCase> syncCases() {
  std::vector<SyncCase> cases;
  // AAC brings the encoder's priming samples: 1024 of them, 128 ms at 8 kHz.
  for (int rate : {8000, 22050, 32000, 44100, 48000})
    cases.push_back({Clip("sync_aac_" + std::to_string(rate) + ".mp4",
                          flashes("25") + " " + bursts(rate) + h264("aac"))});
  cases.push_back({Clip("sync_mp3.mkv", flashes("25") + " " + bursts(44100) + h264("libmp3lame"))});
  // Copied unchanged to the disc.
  cases.push_back({Clip("sync_ac3.mkv", flashes("25") + " " + bursts(48000) + h264("ac3"))});
  cases.push_back({kVariableRate});
  return cases;
}
const std::vector<SyncCase> kSyncCases = syncCases();

std::vector<std::pair<double, double>> csvPairs(const std::string &text) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos)
      continue;
    const std::string value = line.substr(comma + 1);
    rows.emplace_back(std::atof(line.c_str()),
                      value.rfind("-inf", 0) == 0 ? -HUGE_VAL : std::atof(value.c_str()));
  }
  return rows;
}

// Times at which the picture turns white (mean luma crossing 100).
std::vector<double> flashTimes(const fs::path &file) {
  const RunResult r =
      run("ffprobe -v error -f lavfi -i 'movie=" + file.string() +
          ",signalstats' -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0");
  std::vector<double> times;
  double previous = 0;
  for (const auto &[t, luma] : csvPairs(r.out)) {
    if (luma > 100 && previous <= 100)
      times.push_back(t);
    previous = luma;
  }
  return times;
}

// Offset of each burst from its flash in ms (positive: the sound comes late). The burst's
// place is the centre of its energy over 16-sample steps, less half its length: coding
// noise spread before and after the burst by lossy codecs hardly moves it.
std::vector<double> burstOffsetsMs(const fs::path &file, const std::vector<double> &flash) {
  const RunResult r = run("ffprobe -v error -f lavfi -i 'amovie=" + file.string() +
                          ",pan=mono|c0=c0,asetnsamples=n=16,asetpts=STARTPTS+NB_CONSUMED_SAMPLES/SR/TB,"
                          "astats=metadata=1:reset=1' -show_entries "
                          "frame=pts_time:frame_tags=lavfi.astats.Overall.RMS_level -of csv=p=0");
  const auto levels = csvPairs(r.out);
  std::vector<double> offsets;
  for (double f : flash) {
    double weighted = 0, energy = 0;
    for (const auto &[t, db] : levels)
      if (t > f - 0.2 && t < f + 0.3 && std::isfinite(db)) {
        const double e = std::pow(10.0, db / 10);
        weighted += e * t;
        energy += e;
      }
    offsets.push_back(energy > 0 ? (weighted / energy - kBurstSeconds / 2 - f) * 1000 : HUGE_VAL);
  }
  return offsets;
}

std::string listed(const std::vector<double> &v) {
  std::ostringstream s;
  for (double x : v)
    s << x << " ";
  return s.str();
}

void PrintTo(const SyncCase &c, std::ostream *os) {
  *os << c.clip.name();
}

class Sync : public ::testing::TestWithParam<SyncCase> {};

} // namespace

TEST_P(Sync, BurstStaysWithTheFlash) {
  const fs::path clip = GetParam().clip.path();
  // The source itself is in sync: the measurement sees both flashes and both bursts.
  const std::vector<double> sourceFlashes = flashTimes(clip);
  ASSERT_EQ(sourceFlashes.size(), 2u) << listed(sourceFlashes);
  for (double ms : burstOffsetsMs(clip, sourceFlashes))
    ASSERT_NEAR(ms, 0, 2) << "source " << clip;

  const fs::path out = freshDir("sync-" + GetParam().clip.name());
  const RunResult r = runCli({"build", "-o", out.string(), clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path vob = out / "VIDEO_TS" / "VTS_01_1.VOB";
  const std::vector<double> discFlashes = flashTimes(vob);
  ASSERT_EQ(discFlashes.size(), 2u) << listed(discFlashes);
  // The flashes keep their distance (a picture placed by counting would drift).
  EXPECT_NEAR(discFlashes[1] - discFlashes[0], 2.0, 0.02);
  const std::vector<double> offsets = burstOffsetsMs(vob, discFlashes);
  double worst = 0;
  for (double ms : offsets)
    worst = std::max(worst, std::abs(ms));
  EXPECT_LT(worst, 10) << "audio offsets on the disc (ms): " << listed(offsets);
}

INSTANTIATE_TEST_SUITE_P(Sources, Sync, ::testing::ValuesIn(kSyncCases), [](const auto &info) {
  std::string n = info.param.clip.name();
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return n;
});
