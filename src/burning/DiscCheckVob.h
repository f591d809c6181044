#pragma once

// The VOB side of the disc check: one pass over the packs of a VOB set, checking the pack
// headers and the mux rate per window of 100 packs, every NAV pack against the VOBU address
// map and the cells, the GOP lengths, the sub-picture unit sizes, and collecting the streams
// found for the comparison with the IFO's attributes.

#include "burning/DiscCheck.h"
#include "burning/DiscCheckPlan.h"

#include <functional>

// Reads the VOB set of `plan` front to back. `progress` gets the bytes read so far (of all
// sets, counting from `done`, which it advances) and returns false to stop; false is
// returned then.
bool ScanVobSet(TDiscSource &disc, const TVobSetPlan &plan, TDiscCheckReport &report, uint64_t &done,
                const std::function<bool(uint64_t)> &progress);

// The largest sub-picture unit a player's buffer holds, in bytes.
constexpr uint32_t kMaxSubPictureUnit = 53220;
// The largest rate of a DVD-Video program stream, bits per second.
constexpr double kMaxMuxRate = 10.08e6;
