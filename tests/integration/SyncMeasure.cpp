/*
 * Builds the lavfi inputs for the sync clips and measures a file in one ffmpeg run: signalstats
 * and astats print per-picture mean luma and per-16-sample RMS level into two temporary files.
 * printedValues turns each file into (time, value) rows. The flashes are upward crossings of the
 * luma, and each flash's offset is the energy centroid of the sound near it. The offsets and their
 * median come back in a SyncMeasurement, or problem says why nothing was measured.
 */
#include "SyncMeasure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace disc {

namespace {

// Wraps the text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The (time, value) rows of a file written by ffmpeg's metadata printing: a line
// "frame:N pts:P pts_time:T" before each "key=value" line.
std::vector<std::pair<double, double>> printedValues(const fs::path &file) {
  std::vector<std::pair<double, double>> rows;
  std::ifstream in(file);
  std::string line;
  double time = 0;
  while (std::getline(in, line)) {
    const auto at = line.find("pts_time:");
    if (at != std::string::npos) {
      // "pts_time:" is 9 characters long, so atof starts on the number; the time is kept for every
      // key=value line that follows until the next frame line.
      time = std::atof(line.c_str() + at + 9);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string value = line.substr(eq + 1);
    // A silent block prints an RMS level of -inf; it becomes -HUGE_VAL so the std::isfinite check
    // in measureSync drops it.
    rows.emplace_back(time, value.find("inf") != std::string::npos ? -HUGE_VAL : std::atof(value.c_str()));
  }
  return rows;
}

} // namespace

std::string flashPicture(int rate, double seconds, int width, int height) {
  std::ostringstream s;
  s << "-f lavfi -i \"color=black:size=" << width << "x" << height << ":rate=" << rate
    << ":duration=" << seconds << ",drawbox=color=white:t=fill:enable='gte(t,0.9)*lt(mod(t+0.25/" << rate
    << ",1),0.5/" << rate << ")'\"";
  return s.str();
}

std::string burstSound(int sampleRate, double seconds, double firstBurst) {
  std::ostringstream s;
  // The gate opens 1 ms before firstBurst so a sample whose time rounds just below it is not lost.
  // The added 1 keeps the mod argument positive there. With firstBurst 1.3 the bursts run 1.3–1.4
  // s, 2.3–2.4 s and so on.
  s << "-f lavfi -i \"aevalsrc='if(gte(t," << firstBurst - 0.001 << ")*lt(mod(t-" << firstBurst << "+1,1),"
    << kSyncBurstSeconds << "),0.5*sin(2*PI*1000*t),0)':s=" << sampleRate << ":d=" << seconds << "\"";
  return s.str();
}

SyncMeasurement measureSync(const fs::path &file) {
  SyncMeasurement m;
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/vidorra-sync-XXXXXX";
  if (!::mkdtemp(pattern)) {
    m.problem = "no temporary folder";
    return m;
  }
  const fs::path dir = pattern;
  const fs::path pictures = dir / "luma.txt", sound = dir / "rms.txt";
  // The time stamps of the file as they are (-copyts); every decoded picture once.
  const RunResult r =
      run("ffmpeg -nostdin -v error -copyts -i " + quoted(file.string()) + " -filter_complex " +
          quoted("[0:v:0]signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" + pictures.string() +
                 "[v];[0:a:0]aformat=channel_layouts=mono,asetnsamples=n=16,astats=metadata=1:reset=1,"
                 "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=" +
                 sound.string() + "[a]") +
          " -map '[v]' -map '[a]' -fps_mode passthrough -f null -");
  // Both files are read before the folder is removed; if ffmpeg failed they are missing, the rows
  // come back empty and the check below reports it.
  const auto luma = printedValues(pictures);
  const auto levels = printedValues(sound);
  fs::remove_all(dir);
  if (r.exitCode != 0 || luma.empty() || levels.empty()) {
    m.problem = "ffmpeg could not decode " + file.string() + ": " + r.err.substr(0, 400);
    return m;
  }
  m.start = std::min(luma.front().first, levels.front().first);
  // A flash: the mean luma crossing 100 upwards.
  double previous = 0;
  // previous starts at 0, so a file whose first picture is already white counts that picture as a
  // flash.
  for (const auto &[t, y] : luma) {
    if (y > 100 && previous <= 100)
      m.flashes.push_back(t);
    previous = y;
  }
  // The burst's place is the centre of its energy over 16-sample steps, less half its
  // length: coding noise that lossy codecs spread around the burst hardly moves it.
  for (double f : m.flashes) {
    double weighted = 0, energy = 0;
    for (const auto &[t, db] : levels)
      if (t > f - 0.3 && t < f + 0.4 && std::isfinite(db)) {
        // Turns decibels into power, 10^(db/10), so louder blocks weigh more in the centroid.
        const double e = std::pow(10.0, db / 10);
        weighted += e * t;
        energy += e;
      }
    if (energy > 0)
      m.offsetsMs.push_back((weighted / energy - kSyncBurstSeconds / 2 - f) * 1000);
  }
  if (m.offsetsMs.empty())
    m.problem = "no flash with a burst in " + file.string();
  else
    m.median = medianOf(m.offsetsMs);
  return m;
}

// Sorts its own copy. For {3,1,2,4} it gives (2+3)/2 = 2.5; an empty vector gives 0.
double medianOf(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Largest absolute distance from reference, or 0 for an empty vector.
double worstFrom(const std::vector<double> &v, double reference) {
  double worst = 0;
  for (double x : v)
    worst = std::max(worst, std::abs(x - reference));
  return worst;
}

} // namespace disc
