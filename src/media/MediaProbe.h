#pragma once

// What the program sees of one media file: the check a file passes before it becomes a
// title (adding files uses it), and the description that `vidorra-cli probe FILE` prints.
// Plain C++, free of the media libraries, so that the project model can take a stream's
// description from here.

#include <cstdint>
#include <string>
#include <vector>

#include "base/LoggingObject.h"
#include "media/TitleSource.h"

class TAv_input_file;

// The kind of a stream; the numbers are those the project file stores.
enum class TStreamKind : int { Unknown = 0, Video = 1, Audio = 2, Data = 3, Subtitle = 4 };

struct TProbeStream {
  int index = -1;
  TStreamKind kind = TStreamKind::Unknown;
  std::string codecName;   // the library's short codec name ("h264", "mpeg4"), "" when none
  std::string description; // the library's one-line codec description
  std::string language;    // from the container, "" when none
  bool forced = false;     // the container marks the track forced (shown without being chosen)
  bool isDefault = false;  // the container marks the track as the default one of its kind
  int64_t ptsOffsetUs = 0; // first time stamp relative to the file's start PTS
  int64_t dtsOffsetUs = 0;
};

// Why a file cannot become a title, in the order the check tries them.
enum class TProbeRefusal { None, NotOpened, NoVideo, RefusedCodec, UnknownDuration };

struct TProbeResult {
  bool opened = false;   // the file opened as a media source
  bool accepted = false; // usable as a title
  TProbeRefusal refusalKind = TProbeRefusal::None;
  std::string refusalFmt; // the refusal as a log format and its arguments
  TLogArgs refusalArgs;
  std::string refusal;             // the refusal's text ("" when accepted)
  std::vector<std::string> pieces; // the physical files (numbered continuations included)
  int64_t totalBytes = 0;
  std::string formatName;
  int64_t durationUs = NOTS;          // the duration to use (the container's unless one was set)
  int64_t containerDurationUs = NOTS; // the container's
  bool hasVideo = false;
  int audioCount = 0;
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 0;
  double frameRate = 0.0;
  double displayAspect = 0.0; // as shown: after the rotation
  int rotation = 0;           // clockwise turn that shows the picture upright
  int sarNum = 0, sarDen = 0;
  int64_t startPts = NOTS, startDts = NOTS;
  bool analysed = false; // the analysis of the stream starts ran to its end
  bool syncOk = false;
  std::vector<TProbeStream> streams;
};

// Opens the file (and its numbered continuations) in input, analyses where its streams start
// and decides whether it can become a title. The refusals, in this order:
//   "File \"%s\" is unsupported or not A/V file" (full name),
//   "File \"%s\" not added (doesn't contain a video stream)" (full name),
//   "File \"%s\" not added (no support for Stream \"%s\")" (file name, codec name) when a
//     stream's codec name contains one of refusedCodecs (case-insensitive),
//   "File \"%s\" not added (Unknown duration)" (file name).
// The refusal is not logged here: the caller logs it. The input side's own messages (missing
// file, undetectable format, ...) and what an opening raised ("File \"%s\": %s") go
// through input.OnLog.
TProbeResult ProbeMediaFile(TAv_input_file &input, const std::string &fileName,
                            const std::vector<std::string> &refusedCodecs = {});
// The same with an input of its own whose messages go to log.
TProbeResult ProbeMediaFile(const std::string &fileName, const TLogEvent &log);

// Describes an open input (after AnalyseSync): everything but the verdict.
TProbeResult DescribeInput(const TAv_input_file &input);
