#include "media/MediaProbe.h"

#include "base/TimeText.h"

#include <cstdio>

#include "media/InputFile.h"
#include "io/FilePaths.h"

namespace {

const char *typeName(AVMediaType t) {
  const char *name = av_get_media_type_string(t);
  return name ? name : "unknown";
}

void logWith(const TLogEvent &log, TSeverity severity, const std::string &fmt, const std::string &arg) {
  if (log)
    log(nullptr, severity, fmt, MakeLogArgs(arg));
}

} // namespace

TProbeResult ProbeMediaFile(const std::string &fileName, const TLogEvent &log) {
  TProbeResult r;
  TAv_input_file input;
  input.OnLog = log;
  input.SetInputFile(fileName);
  for (int i = 0; i < input.Cluster().Count(); ++i)
    r.pieces.push_back(input.Cluster().Item(i).FileName);
  if (!input.Open()) {
    r.refusal = FormatLogText("File \"%s\" is unsupported or not A/V file", MakeLogArgs(fileName));
    logWith(log, EVT_WARNING, "File \"%s\" is unsupported or not A/V file", fileName);
    return r;
  }
  r.opened = true;
  input.AnalyseSync();
  r.formatName = input.FormatName();
  r.durationUs = input.ContainerDuration();
  r.width = input.Width();
  r.height = input.Height();
  r.rateNum = input.RateNum();
  r.rateDen = input.RateDen();
  r.frameRate = input.FrameRate();
  r.displayAspect = input.DisplayAspect();
  r.sarNum = input.SampleAspectNum();
  r.sarDen = input.SampleAspectDen();
  r.startPts = input.StartPts();
  r.startDts = input.StartDts();
  r.syncOk = input.SyncOk();
  for (int i = 0; i < input.StreamCount(); ++i) {
    const AVStream *st = input.MediaStream(i);
    TProbeStream s;
    s.index = i;
    s.type = st->codecpar->codec_type;
    s.description = input.StreamDescription(i);
    if (const AVDictionaryEntry *lang = av_dict_get(st->metadata, "language", nullptr, 0))
      s.language = lang->value;
    s.ptsOffsetUs = input.PtsOffset(i);
    r.streams.push_back(std::move(s));
  }
  const std::string shortName = widepath::extractFileName(fileName);
  if (!input.HasVideo()) {
    r.refusal =
        FormatLogText("File \"%s\" not added (doesn't contain a video stream)", MakeLogArgs(fileName));
    logWith(log, EVT_WARNING, "File \"%s\" not added (doesn't contain a video stream)", fileName);
  } else if (input.DurationEstimate() == NOTS || input.DurationEstimate() <= 0) {
    r.refusal = FormatLogText("File \"%s\" not added (Unknown duration)", MakeLogArgs(shortName));
    logWith(log, EVT_WARNING, "File \"%s\" not added (Unknown duration)", shortName);
  } else {
    r.accepted = true;
  }
  return r;
}

std::string DescribeProbe(const TProbeResult &p) {
  if (!p.opened)
    return {};
  std::string out;
  char line[512];
  auto add = [&](const std::string &s) { out += s + "\n"; };
  add("File: " + (p.pieces.empty() ? std::string() : p.pieces.front()));
  if (p.pieces.size() > 1)
    for (size_t i = 1; i < p.pieces.size(); ++i)
      add("  continued by: " + p.pieces[i]);
  add("Format: " + p.formatName);
  std::snprintf(line, sizeof line, "Duration: %s (%lld us)", HmsTextOrZero(p.durationUs).c_str(),
                static_cast<long long>(p.durationUs == NOTS ? -1 : p.durationUs));
  add(line);
  std::snprintf(line, sizeof line, "Streams: %zu", p.streams.size());
  add(line);
  for (const TProbeStream &s : p.streams) {
    std::snprintf(line, sizeof line, "  #%d %s", s.index,
                  s.description.empty() ? typeName(s.type) : s.description.c_str());
    std::string l = line;
    if (!s.language.empty())
      l += " [" + s.language + "]";
    if (s.ptsOffsetUs != 0)
      l += " (starts " + std::to_string(s.ptsOffsetUs / 1000) + " ms late)";
    add(l);
  }
  if (p.rateDen != 0) {
    std::snprintf(line, sizeof line, "Frame rate: %.3f (%d/%d)", p.frameRate, p.rateNum, p.rateDen);
    add(line);
    std::snprintf(line, sizeof line, "Picture: %dx%d, SAR %d:%d", p.width, p.height, p.sarNum, p.sarDen);
    add(line);
    std::snprintf(line, sizeof line, "Display aspect: %.3f", p.displayAspect);
    add(line);
  } else {
    add("Frame rate: none (no video)");
  }
  std::snprintf(line, sizeof line, "Start PTS: %lld us, start DTS: %lld us",
                static_cast<long long>(p.startPts == NOTS ? -1 : p.startPts),
                static_cast<long long>(p.startDts == NOTS ? -1 : p.startDts));
  add(line);
  add(std::string("Sync: ") + (p.syncOk ? "ok" : "not ok"));
  if (!p.accepted)
    add("Usable as a title: no - " + p.refusal);
  else
    add("Usable as a title: yes");
  return out;
}

std::string DescribeMediaFile(const std::string &fileName, const TLogEvent &log) {
  return DescribeProbe(ProbeMediaFile(fileName, log));
}
