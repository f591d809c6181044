#include "cli/Probe.h"

#include "base/TimeText.h"
#include "media/InputFile.h"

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
  TAv_input_file input;
  std::string firstError;
  input.OnLog = [&](const void *, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
    if (severity == EVT_ERROR || severity == EVT_CRITICAL) {
      if (firstError.empty())
        firstError = FormatLogText(fmt, args);
    } else if (severity == EVT_WARNING) {
      std::fprintf(stderr, "warning: %s\n", FormatLogText(fmt, args).c_str());
    }
  };
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    std::fprintf(stderr, "vidorra-cli: %s: no such file\n", file.c_str());
    return 1;
  }
  input.SetInputFile(file);
  if (!input.Open()) {
    std::fprintf(stderr, "vidorra-cli: %s: %s\n", file.c_str(),
                 firstError.empty() ? "cannot be opened as a media file" : firstError.c_str());
    return 1;
  }
  bool synced = input.AnalyseSync();

  std::printf("file:      %s\n", file.c_str());
  std::printf("pieces:    %d\n", input.Cluster().Count());
  std::printf("format:    %s\n", input.FormatName().c_str());
  std::printf("duration:  %s\n", timeText(input.DurationEstimate()).c_str());
  std::printf("size:      %lld bytes\n", (long long)input.TotalBytes());
  for (int i = 0; i < input.StreamCount(); ++i)
    std::printf("stream %d:  %s\n", i, input.StreamDescription(i).c_str());
  if (input.HasVideo()) {
    std::printf("video:     %dx%d, %.3f fps (%d/%d), display aspect %.3f\n", input.Width(), input.Height(),
                double(input.FrameRate()), input.RateNum(), input.RateDen(), input.DisplayAspect());
  } else {
    std::printf("video:     none\n");
  }
  std::printf("audio:     %d stream(s)\n", input.AudioCount());
  std::printf("sync:      %s\n", synced && input.SyncOk() ? "ok" : "not ok");
  return 0;
}

} // namespace cli
