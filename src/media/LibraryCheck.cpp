#include "media/LibraryCheck.h"

#include "base/LoggingObject.h"
#include "media/CodecCheck.h"
#include "media/AvHandles.h"

#include <exception>
#include <functional>

namespace av {

unsigned formatCompiledVersion() {
  return LIBAVFORMAT_VERSION_INT;
}
unsigned formatLinkedVersion() {
  return avformat_version();
}

bool checkFormatLibrary(std::string &reason) {
  const unsigned linked = formatLinkedVersion();
  if (AV_VERSION_MAJOR(linked) != AV_VERSION_MAJOR(formatCompiledVersion())) {
    reason = "libavformat " + versionText(linked) + " found, generation " +
             std::to_string(AV_VERSION_MAJOR(formatCompiledVersion())) + " required";
    return false;
  }
  // Every input is read through a custom I/O context and probed from memory; the
  // program's own container of choice for tests and DVD sources must be readable.
  if (!av_find_input_format("mpeg") || !av_find_input_format("mpegts")) {
    reason = "MPEG program and transport stream readers are missing";
    return false;
  }
  return true;
}

bool checkUtilityLibrary(std::string &reason) {
  const unsigned linked = utilLinkedVersion();
  if (AV_VERSION_MAJOR(linked) != AV_VERSION_MAJOR(utilCompiledVersion())) {
    reason = "libavutil " + versionText(linked) + " found, generation " +
             std::to_string(AV_VERSION_MAJOR(utilCompiledVersion())) + " required";
    return false;
  }
  return true;
}

} // namespace av

namespace {

struct TLoadStep {
  const char *failedFmt;
  const char *exceptionText;
  std::function<bool(std::string &)> check;
};

} // namespace

bool LoadMediaLibraries(std::string &message) {
  const TLoadStep steps[] = {
      {"avutils.dll failed to load - %s", "Exception during loading of avutils.dll. Can't continue.",
       av::checkUtilityLibrary},
      {"AVCODEC.dll failed to load - %s", "Exception during loading of AVCODEC.dll. Can't continue.",
       av::checkCodecLibrary},
      {"AVFORMAT.dll failed to load - %s", "Exception during loading of AVFORMAT.dll. Can't continue.",
       av::checkFormatLibrary},
  };
  for (const TLoadStep &step : steps) {
    try {
      std::string reason;
      if (!step.check(reason)) {
        message = FormatLogText(step.failedFmt, MakeLogArgs(reason));
        return false;
      }
    } catch (const std::exception &) {
      message = step.exceptionText;
      return false;
    }
  }
  message = "All DLL Loaded";
  return true;
}

bool UnloadMediaLibraries() {
  return true;
}
