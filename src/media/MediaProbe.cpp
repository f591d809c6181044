/*
 * Decides whether a media file may become a title, and describes it for display. ProbeMediaFile
 * points the given input at the file and its continuations, opens it and runs AnalyseSync. It then
 * passes the input to DescribeInput, which copies the input's figures into a TProbeResult, with
 * one TProbeStream per stream. The verdict is drawn from that result alone: the first failing test
 * calls refuse and returns at once, so the later tests never run.
 */
#include "media/MediaProbe.h"

#include "media/InputFile.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

namespace {

// Media types outside these four, such as attachments, map to Unknown.
TStreamKind kindOf(AVMediaType type) {
  switch (type) {
  case AVMEDIA_TYPE_VIDEO:
    return TStreamKind::Video;
  case AVMEDIA_TYPE_AUDIO:
    return TStreamKind::Audio;
  case AVMEDIA_TYPE_DATA:
    return TStreamKind::Data;
  case AVMEDIA_TYPE_SUBTITLE:
    return TStreamKind::Subtitle;
  default:
    return TStreamKind::Unknown;
  }
}

// Does a case-insensitive substring search. An empty part matches any non-empty text at its start,
// which is why the caller skips empty entries.
bool containsNoCase(const std::string &text, const std::string &part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
         }) != text.end();
}

// Keeps the format and its arguments beside the finished text so that the caller can log the
// refusal itself. The args are formatted before they are moved into the result.
void refuse(TProbeResult &r, TProbeRefusal kind, const char *fmt, TLogArgs args) {
  r.accepted = false;
  r.refusalKind = kind;
  r.refusalFmt = fmt;
  r.refusal = FormatLogText(fmt, args);
  r.refusalArgs = std::move(args);
}

} // namespace

TProbeResult DescribeInput(const TAv_input_file &input) {
  TProbeResult r;
  // The pieces are listed even when the source did not open, so a failed probe still shows which
  // files were tried.
  for (int i = 0; i < input.Cluster().Count(); ++i)
    r.pieces.push_back(input.Cluster().Item(i).FileName);
  r.totalBytes = input.TotalBytes();
  r.opened = input.IsOpen();
  // For a closed input only pieces, totalBytes and opened are filled; every other field keeps its
  // default.
  if (!r.opened)
    return r;
  r.formatName = input.FormatName();
  // DurationEstimate prefers a duration set on the input over the container's duration, which is
  // copied separately below.
  r.durationUs = input.DurationEstimate();
  r.containerDurationUs = input.ContainerDuration();
  r.hasVideo = input.HasVideo();
  r.audioCount = input.AudioCount();
  r.width = input.Width();
  r.height = input.Height();
  r.rateNum = input.RateNum();
  r.rateDen = input.RateDen();
  r.frameRate = input.FrameRate();
  r.displayAspect = input.DisplayAspect();
  r.rotation = input.Rotation();
  r.sarNum = input.SampleAspectNum();
  r.sarDen = input.SampleAspectDen();
  r.startPts = input.StartPts();
  r.startDts = input.StartDts();
  r.syncOk = input.SyncOk();
  for (int i = 0; i < input.StreamCount(); ++i) {
    const AVStream *st = input.MediaStream(i);
    TProbeStream s;
    s.index = i;
    s.description = input.StreamDescription(i);
    s.ptsOffsetUs = input.PtsOffset(i);
    s.dtsOffsetUs = input.DtsOffset(i);
    // A stream without codec parameters keeps the Unknown kind and an empty codec name.
    if (st && st->codecpar) {
      s.kind = kindOf(st->codecpar->codec_type);
      s.codecName = avcodec_get_name(st->codecpar->codec_id);
    }
    if (st) {
      s.forced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
      s.isDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
    }
    s.language = av::streamLanguage(st);
    r.streams.push_back(std::move(s));
  }
  return r;
}

TProbeResult ProbeMediaFile(TAv_input_file &input, const std::string &fileName,
                            const std::vector<std::string> &refusedCodecs) {
  // analysed stays false when Open fails or something is raised, so callers can tell that the
  // stream analysis did not run to its end.
  bool analysed = false;
  try {
    input.SetInputFile(fileName);
    if (input.Open())
      analysed = input.AnalyseSync();
  } catch (const std::exception &ex) {
    // The exception is logged through the input's OnLog and the input is closed before it is
    // described.
    input.LogFmt(EVT_WARNING, "File \"%s\": %s", fileName, std::string(ex.what()));
    input.Close();
  }
  TProbeResult r = DescribeInput(input);
  r.analysed = analysed;
  // The first two refusals quote the full path; the later ones quote only this file name.
  const std::string shortName = std::filesystem::path(fileName).filename().string();
  if (!r.opened) {
    refuse(r, TProbeRefusal::NotOpened, "File \"%s\" is unsupported or not A/V file", MakeLogArgs(fileName));
    return r;
  }
  if (!r.hasVideo) {
    refuse(r, TProbeRefusal::NoVideo, "File \"%s\" not added (doesn't contain a video stream)",
           MakeLogArgs(fileName));
    return r;
  }
  // Every stream is tested against every refused name, and the first match wins. A refused "mpeg4"
  // also matches the codec name "msmpeg4v3", because the test looks for a substring.
  for (const TProbeStream &s : r.streams)
    for (const std::string &refused : refusedCodecs)
      if (!refused.empty() && containsNoCase(s.codecName, refused)) {
        refuse(r, TProbeRefusal::RefusedCodec, "File \"%s\" not added (no support for Stream \"%s\")",
               MakeLogArgs(shortName, s.codecName));
        return r;
      }
  // A missing (NOTS), zero or negative duration refuses the file.
  if (r.durationUs == NOTS || r.durationUs <= 0) {
    refuse(r, TProbeRefusal::UnknownDuration, "File \"%s\" not added (Unknown duration)",
           MakeLogArgs(shortName));
    return r;
  }
  r.accepted = true;
  return r;
}

// The input lives only for this call. Leaving refusedCodecs empty means no stream is refused for
// its codec.
TProbeResult ProbeMediaFile(const std::string &fileName, const TLogEvent &log) {
  TAv_input_file input;
  input.OnLog = log;
  return ProbeMediaFile(input, fileName);
}
