#pragma once

// Checks of the sub-picture streams of a disc through independent readers: ffmpeg's dvdsub
// decoder for when each sub-picture is shown and for the pictures with a stream laid over
// them; and the writing of small sub-picture units and colour-table entries to compare with.

#include "DiscHelpers.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace disc {

// The two-letter language code of a sub-picture stream.
std::string langOf(const subp_attr_t &a);

// Y, Cr, Cb of an RGB colour 0xRRGGBB (studio range, BT.601), as the colour table holds them.
std::array<int, 3> ycrcb(uint32_t rgb);

// The time of the first video packet of a VOB, in seconds.
double firstPictureTime(const fs::path &vob);

// One sub-picture as ffmpeg's dvdsub decoder shows it; times in seconds from the first
// picture of the VOB.
struct DecodedSub {
  double pts = 0;   // the unit's presentation time
  double start = 0; // display start
  double end = 0;   // display end
  int rects = 0;
};

// Every sub-picture of stream n (0..31) of the VOB, decoded by ffprobe -show_frames;
// errors gets what the decoder reported.
std::vector<DecodedSub> decodeSubPictures(const fs::path &vob, int n, std::string &errors);

// The pictures of the title with sub-picture stream n laid over them by ffmpeg (its dvdsub
// decoder, the colour table from the IFO file of the disc), as 8-bit grey, one block per
// video frame: whole pictures, or with bandTop > 0 only the rows from bandTop down.
std::vector<uint8_t> overlaidPictures(const fs::path &disc, const fs::path &vob, int n, int bandTop = 0);

// A sub-picture unit of a filled w x h rectangle of code 1 at (x, y) shown for durationMs
// (each line one end-of-line run), its display started by STA_DSP or, forced, FSTA_DSP;
// written from the DVD sub-picture format.
std::vector<uint8_t> rectangleUnit(int x, int y, int w, int h, int durationMs, bool forced = false);

} // namespace disc
