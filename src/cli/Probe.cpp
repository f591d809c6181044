#include "cli/Probe.h"

#include "cli/InputCheck.h"

#include "base/TimeText.h"
#include "media/MediaProbe.h"

#include <cstdio>
#include <filesystem>

namespace cli {

namespace {

std::string timeText(int64_t us) {
  if (us == NOTS || us < 0)
    return "unknown";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " (%.3f s)", double(us) / 1e6);
  return HmsText(uint64_t(us)) + seconds;
}

} // namespace

int runProbe(const std::string &file) {
  std::string firstError;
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
  std::printf("sync:      %s\n", p.analysed && p.syncOk ? "ok" : "not ok");
  return 0;
}

} // namespace cli
