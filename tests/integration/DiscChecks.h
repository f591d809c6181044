#pragma once

#include "DiscHelpers.h"

namespace disc {

// What a disc built from one or more clips must show to independent readers.
struct TitleExpectation {
  double seconds = 0;      // source duration; the title lasts as long (±0.5 s)
  bool pal = true;         // 720x576 at 25 fps, else 720x480 at 29.97
  bool wide = false;       // 16:9, else 4:3
  int audioStreams = 1;
  std::vector<std::string> languages; // two-letter codes of the audio streams, when given
  int firstAudioChannels = 2;
  std::vector<double> chapterStarts; // seconds; empty: not checked
  int width = 720;                   // 352 for half-D1 pictures
};

// Runs every structural check (our disc check: no error; IFO = BUP, libdvdread tables, NAV packs against the
// VOBU address map and the cell table, mux rate, libdvdnav playback to the end, ffprobe
// streams and a clean decode) and reports failures through GoogleTest.
void checkDisc(const fs::path &discFolder, const std::vector<TitleExpectation> &titles);

} // namespace disc
