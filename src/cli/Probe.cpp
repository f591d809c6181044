/*
 * Implements the probe command: the input file is screened, the media probe's findings are printed
 * to stdout as aligned label lines, and for an accepted file the build's own choices follow.
 * printDecisions repeats the build's path on a throwaway project (stored settings, the add-files
 * controller, then the engine's title planning) without converting anything. Warnings reach stderr
 * as they arrive, while only the first error is kept to explain a file that cannot be opened.
 */
#include "cli/Probe.h"

#include "cli/Build.h"
#include "cli/InputCheck.h"

#include "base/TimeText.h"
#include "engine/ConversionJob.h"
#include "media/EmbeddedSubtitles.h"
#include "media/MediaProbe.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/ProjectFile.h"
#include "shell/VidorraSettings.h"
#include "subtitles/TextRaster.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>

namespace cli {

namespace {

// Both the NOTS sentinel and negative values print "unknown"; otherwise the clock text is followed
// by seconds to three decimals, e.g. 90500000 us gives the HmsText of 90.5 s plus " (90.500 s)".
std::string timeText(int64_t us) {
  if (us == NOTS || us < 0)
    return "unknown";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " (%.3f s)", double(us) / 1e6);
  return HmsText(uint64_t(us)) + seconds;
}

std::string audioText(const avconv::TAudioTrackPlan &a) {
  char text[160];
  // A track the plan does not write is described only as left out; copied tracks name DTS or AC-3
  // by the plan's dts flag, and bit rates are shown in kbit/s, e.g. 448000 becomes 448.
  if (!a.written)
    return "left out";
  if (a.output.copy)
    std::snprintf(text, sizeof text, "copied (%s, %d kbit/s, %d channels)", a.dts ? "DTS" : "AC-3",
                  a.output.bitRate / 1000, a.output.channels);
  else
    std::snprintf(text, sizeof text, "encoded as AC-3, %d kbit/s, %d channels", a.output.bitRate / 1000,
                  a.output.channels);
  return std::string(text) + ", language " + (a.language.empty() ? std::string("none") : a.language);
}

// Whether the build can carry a subtitle track of this codec to the disc.
bool carried(const TProbeStream &s) {
  // The codec is looked up by its FFmpeg name; an unknown name gives no descriptor and counts as
  // not carried.
  const AVCodecDescriptor *codec = avcodec_descriptor_get_by_name(s.codecName.c_str());
  return codec && EmbeddedSubtitleKind(codec->id) != TSttFile::sk_none;
}

// What `vidorra-cli build FILE` would decide for the file, from the engine's own decisions:
// the file is added as the build adds it (stored settings, languages, sibling subtitles,
// automatic chapters) and the engine plans its title without converting it.
void printDecisions(const std::string &file, const TProbeResult &probe) {
  // A settings store that fails to load falls back to defaults, and applyRunSettings with an empty
  // BuildRequest applies what a build with no options would.
  TVidorraSettings settings(QCoreApplication::applicationDirPath());
  if (!settings.Load())
    settings.Reset();
  applyRunSettings(settings, BuildRequest{});
  TVideo_segments_collection segments;
  TMenuStorage menu;
  TProjectFile project(segments, menu);
  TAddFilesController adder(segments, menu, settings, project);
  adder.PendingFiles = {QString::fromStdString(file)};
  adder.AddPendingFiles();
  QCoreApplication::processEvents();
  // When the add produced no segment nothing more is printed, so an accepted file's output can end
  // at the sync line.
  if (segments.Count() == 0)
    return;
  const TVideoSegmentstorage &segment = *segments.Segments(0);

  AvConverter engine;
  std::vector<std::string> lines;
  engine.OnLog = [&lines](const void *, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
    lines.push_back(std::string(severity == EVT_WARNING ? "warning: " : "") + FormatLogText(fmt, args));
  };
  engine.SetTextRenderer(SubtitleTextRenderer());
  engine.SetVideoStandard(settings.TvFmt_Video_Standard());
  engine.SetTvScreen(settings.TvFmt_TV_Screen());
  // The target size setting is widened before it is multiplied into bytes, e.g. 4400 gives
  // 4613734400, which would overflow a 32-bit int.
  engine.SetTargetSize(int64_t(settings.Enc_target_size()) * 1048576);
  if (!engine.AddTitle(segment.friendly_name.toStdString(), segment.ToTitleSource()))
    return;
  lines.clear(); // what opening the file said is not a decision
  std::vector<TTitlePlan> plans;
  if (!engine.PlanTitles(plans) || plans.empty())
    return;
  const TTitlePlan &p = plans.front();
  const TTitleContext &t = p.title;
  std::printf("build decides:\n");
  std::printf("  standard:  %s, %dx%d at %.3f fps\n", t.isPal ? "PAL" : "NTSC", t.options.width,
              t.options.height, p.codedRate.value());
  std::printf("  screen:    %s\n", t.wide ? "16:9" : "4:3");
  if (t.bands.any())
    std::printf("  bands:     left %d, top %d, right %d, bottom %d\n", t.bands.left, t.bands.top,
                t.bands.right, t.bands.bottom);
  else
    std::printf("  bands:     none\n");
  // Frame repetition is checked before pulldown, so a plan with both reports only the repetition.
  if (t.rate.frameDuplication)
    std::printf("  frames:    %.3f fps, frames repeated to %.3f fps\n", t.rate.outputRate.value(),
                p.codedRate.value());
  else if (p.pulldown.pulldown)
    std::printf("  frames:    %.3f fps, pulldown to %.2f fps\n", p.pulldown.sourceRate,
                p.pulldown.targetRate);
  else
    std::printf("  frames:    %.3f fps, no pulldown\n", p.codedRate.value());
  switch (p.fields.coding) {
  case avconv::TFieldCoding::Progressive:
    std::printf("  fields:    progressive pictures\n");
    break;
  case avconv::TFieldCoding::Interlaced:
    std::printf("  fields:    interlaced, %s field first\n", p.fields.topFieldFirst ? "top" : "bottom");
    break;
  case avconv::TFieldCoding::FieldsFromFrames:
    std::printf("  fields:    one field per source picture, %s field first\n",
                p.fields.topFieldFirst ? "top" : "bottom");
    break;
  }
  std::printf("  video:     %lld kbit/s on average\n", (long long)(t.options.bitRate / 1000));
  for (size_t k = 0; k < p.audio.size(); ++k)
    std::printf("  audio %d:   stream %d, %s\n", int(k + 1), p.audioStreams[k],
                audioText(p.audio[k]).c_str());
  // The subtitle tracks inside the file, numbered as --subtitle-tracks takes them.
  int track = 0;
  // Streams are walked by their index in the segment, and that same index picks the probe's
  // stream; an index past the probe's list leaves the codec "unknown" and, unless the stream is
  // discarded, the verdict "cannot be drawn". Languages are cut to their first two letters.
  for (int i = 0; i < segment.Streams()->Count(); ++i) {
    const Tsegment_stream *s = segment.Streams()->Items(i);
    if (s->stream_type != ST_SUBTITLE)
      continue;
    const TProbeStream *ps = size_t(i) < probe.streams.size() ? &probe.streams[size_t(i)] : nullptr;
    const char *verdict = s->discard           ? "left out"
                          : ps && carried(*ps) ? "kept"
                                               : "left out (cannot be drawn on the disc)";
    std::printf("  subtitle track %d: %s, language %s%s%s, %s\n", track++,
                ps && !ps->codecName.empty() ? ps->codecName.c_str() : "unknown",
                s->language.isEmpty() ? "none" : s->language.left(2).toStdString().c_str(),
                ps && ps->forced ? ", forced" : "", ps && ps->isDefault ? ", default" : "", verdict);
  }
  // Subtitle files attached from outside the media file are listed by file name only, without
  // their folder.
  for (const TTitleSubtitle &sub : segment.ToTitleSource().subtitles)
    std::printf("  subtitle:  %s, language %s\n", std::filesystem::path(sub.fileName).filename().c_str(),
                sub.language.empty() ? "none" : sub.language.c_str());
  std::string chapters;
  // Chapter starts are 90 kHz ticks turned into microseconds by *100/9, e.g. 900000 ticks give
  // 10000000 us, shown as 10 seconds.
  for (int64_t ticks : p.chapterStarts)
    chapters += (chapters.empty() ? "" : ", ") + HmsText(uint64_t(ticks) * 100 / 9);
  std::printf("  chapters:  %s\n", chapters.empty() ? "none" : chapters.c_str());
  // The plan's per-track audio messages come after the engine's log lines and are always labelled
  // as warnings.
  for (const avconv::TAudioTrackPlan &a : p.audio)
    for (const avconv::TDecisionMessage &m : a.messages)
      lines.push_back("warning: " + FormatLogText(m.fmt, m.args));
  for (const std::string &line : lines)
    std::printf("  log:       %s\n", line.c_str());
}

} // namespace

int runProbe(const std::string &file) {
  std::string firstError;
  // Only the first error or critical message is kept, to name why the file could not be opened;
  // warnings go to stderr at once and other severities are dropped.
  const TLogEvent log = [&](const void *, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
    if (severity == EVT_ERROR || severity == EVT_CRITICAL) {
      if (firstError.empty())
        firstError = FormatLogText(fmt, args);
    } else if (severity == EVT_WARNING) {
      std::fprintf(stderr, "warning: %s\n", FormatLogText(fmt, args).c_str());
    }
  };
  if (const std::string why = checkInputFile(file); !why.empty()) {
    std::fprintf(stderr, "vidorra-cli: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  // The probe's verdict is not printed: a file that cannot become a title is still described.
  const TProbeResult p = ProbeMediaFile(file, log);
  // The exit status is 1 only for a file that fails the screen or the probe's open; a refused file
  // still prints everything and returns 0.
  if (!p.opened) {
    std::fprintf(stderr, "vidorra-cli: %s: %s\n", file.c_str(),
                 firstError.empty() ? "cannot be opened as a media file" : firstError.c_str());
    return 1;
  }

  std::printf("file:      %s\n", file.c_str());
  std::printf("pieces:    %d\n", int(p.pieces.size()));
  std::printf("format:    %s\n", p.formatName.c_str());
  std::printf("duration:  %s\n", timeText(p.durationUs).c_str());
  std::printf("size:      %lld bytes\n", (long long)p.totalBytes);
  for (const TProbeStream &s : p.streams)
    std::printf("stream %d:  %s\n", s.index, s.description.c_str());
  if (p.hasVideo) {
    std::printf("video:     %dx%d, %.3f fps (%d/%d), display aspect %.3f", p.width, p.height, p.frameRate,
                p.rateNum, p.rateDen, p.displayAspect);
    if (p.rotation)
      std::printf(", turned by %d degrees", p.rotation);
    std::printf("\n");
  } else {
    std::printf("video:     none\n");
  }
  std::printf("audio:     %d stream(s)\n", p.audioCount);
  // Sync shows ok only when the probe both analysed the file and found it in sync.
  std::printf("sync:      %s\n", p.analysed && p.syncOk ? "ok" : "not ok");
  if (p.accepted)
    printDecisions(file, p);
  else
    std::printf("build:     refused: %s\n", p.refusal.c_str());
  return 0;
}

} // namespace cli
