#pragma once

// Measures how far sound sits from picture in a file, the way ffmpeg plays it: the clip shows a
// white picture and sounds a tone burst at the same instants; ffmpeg decodes the file (its
// container's start times and edit lists applied), the picture's mean luma finds the flashes
// and the sound's energy finds each burst near its flash.

#include "DiscHelpers.h"

#include <string>
#include <vector>

namespace disc {

// Length of the tone bursts of the sync clips.
constexpr double kSyncBurstSeconds = 0.1;

// ffmpeg -f lavfi input of `seconds` of black picture at `rate` pictures a second that turns
// white for one picture at every whole second from 1 on.
std::string flashPicture(int rate, double seconds, int width = 160, int height = 120);
// ffmpeg -f lavfi input of `seconds` of silence with a 1 kHz burst at every whole second from
// `firstBurst` on (kSyncBurstSeconds long), at the sample rate.
std::string burstSound(int sampleRate, double seconds, double firstBurst = 1.0);

struct SyncMeasurement {
  double start = 0;              // seconds: the first picture or sound, whichever comes first
  std::vector<double> flashes;   // seconds, in the file's own time stamps
  std::vector<double> offsetsMs; // per flash: its burst's distance (positive: sound late)
  double median = 0;
  std::string problem; // empty, or why nothing could be measured
};

// Flashes and bursts of the first picture and sound streams of the file.
SyncMeasurement measureSync(const fs::path &file);

// Median and largest distance of the offsets from a reference offset.
double medianOf(std::vector<double> v);
double worstFrom(const std::vector<double> &v, double reference);

} // namespace disc
