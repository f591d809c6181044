#pragma once

// What one title is made of, as the project model hands it to the conversion: the source
// files and the user's choices for their streams, chapters and external subtitle files.
// Plain C++, free of the media libraries, so that the model can fill it in.

#include "subtitles/SubtitleFiles.h"

#include <cstdint>
#include <string>
#include <vector>

// "No time stamp": the media libraries' AV_NOPTS_VALUE, 0x8000000000000000.
constexpr int64_t NOTS = INT64_MIN;

// The user's choices for one stream of a source, in the source's stream order.
struct TStreamChoice {
  int64_t delayUs = 0;
  bool discard = false;
  std::string language; // ISO 639 code; empty keeps the source's
};

// One external subtitle file of a source (an SRT file, or either half of a SUB/IDX pair)
// with the user's choices: what the project model's external subtitle item holds.
struct TTitleSubtitle {
  std::string fileName;
  // Two language letters of the file's first track; empty keeps the IDX file's or the
  // default language.
  std::string language;
  // Per track of the file, in track order: true leaves the track out (no packets). Missing
  // entries keep the track.
  std::vector<bool> discardTracks;
  // Rendering of text subtitles.
  TSubtitleFont font;
  uint32_t outlineColor = 0; // 0xBBGGRR
  int lineBreak = 47;        // characters per line
  int codePage = kAutomaticCodePage;
  double relativePosition = 90.0; // bottom of the text, percent of the picture height
  // The source of the title the file belongs to: 0 the first, k the k-th joined one (its
  // cues are moved by the running time of the sources before it).
  int part = 0;
};

// A further source played in the same title after the ones before it, as their
// continuation: same streams in the same order, its time stamps carrying on after their end.
struct TJoinedSource {
  std::vector<std::string> files; // pieces in order; one name expands to its continuations
  int64_t durationUs = NOTS;      // duration to use; NOTS takes the container's
};

// One source of a title with the user's choices: what the project model's segment holds.
struct TTitleSource {
  std::vector<std::string> files;        // pieces in order; one name expands to its continuations
  int64_t durationUs = NOTS;             // duration to use; NOTS takes the container's
  std::vector<TStreamChoice> streams;    // missing entries keep the stream with no delay
  std::vector<int64_t> chaptersMs;       // chapter marks from the source start
  std::vector<TTitleSubtitle> subtitles; // external subtitle files, in track order
  std::vector<TJoinedSource> joined;     // sources that continue this one in the same title
  // How the text subtitle tracks embedded in the source are drawn (its file name, language
  // and tracks are not used): the source's kept subtitle tracks reach the disc, before the
  // external files, each as a sub-picture stream.
  TTitleSubtitle embeddedStyle;
  // Stored result of the probe (start time stamps, offsets, sync flag). When absent the
  // source is probed once more with AnalyseSync.
  bool hasProbe = false;
  int64_t startPts = NOTS;
  int64_t startDts = NOTS;
  bool syncOk = false;
  std::vector<int64_t> ptsOffsets;
  std::vector<int64_t> dtsOffsets;
};
