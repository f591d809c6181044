#pragma once

// What the program sees of one media file: the check a file passes before it becomes a
// title, and the description that `vidorra-cli probe FILE` prints.

#include <cstdint>
#include <string>
#include <vector>

#include "base/LoggingObject.h"
#include "media/AvHandles.h"

struct TProbeStream {
  int index = -1;
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  std::string description; // the library's one-line codec description
  std::string language;    // from the container, "" when none
  int64_t ptsOffsetUs = 0; // first time stamp relative to the file's start PTS
};

struct TProbeResult {
  bool opened = false;             // the file opened as a media source
  bool accepted = false;           // usable as a title: has video and a known duration
  std::string refusal;             // the logged reason when not accepted
  std::vector<std::string> pieces; // the physical files (numbered continuations included)
  std::string formatName;
  int64_t durationUs = NOTS; // container duration
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 0;
  double frameRate = 0.0;
  double displayAspect = 0.0;
  int sarNum = 0, sarDen = 0;
  int64_t startPts = NOTS, startDts = NOTS;
  bool syncOk = false;
  std::vector<TProbeStream> streams;
};

// Opens the file (and its numbered continuations), analyses where its streams start and
// decides whether it can become a title. Refusals are logged as warnings through log:
// "File \"%s\" is unsupported or not A/V file", "File \"%s\" not added (doesn't contain a
// video stream)", "File \"%s\" not added (Unknown duration)"; the input side's own
// messages (missing file, undetectable format, ...) come before them.
TProbeResult ProbeMediaFile(const std::string &fileName, const TLogEvent &log);

// Multi-line description of a probe result: pieces, format, duration, streams, frame rate,
// display aspect, start time stamps and sync. Empty when the file did not open.
std::string DescribeProbe(const TProbeResult &probe);

// ProbeMediaFile + DescribeProbe.
std::string DescribeMediaFile(const std::string &fileName, const TLogEvent &log);
