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
  const char *library;
  std::function<bool(std::string &)> check;
};

} // namespace

bool LoadMediaLibraries(std::string &message) {
  const TLoadStep steps[] = {
      {"libavutil", av::checkUtilityLibrary},
      {"libavcodec", av::checkCodecLibrary},
      {"libavformat", av::checkFormatLibrary},
  };
  for (const TLoadStep &step : steps) {
    try {
      std::string reason;
      if (!step.check(reason)) {
        message = FormatLogText("%s can't be used - %s", MakeLogArgs(step.library, reason));
        return false;
      }
    } catch (const std::exception &ex) {
      message =
          FormatLogText("Checking %s failed: %s. Can't continue.", MakeLogArgs(step.library, ex.what()));
      return false;
    }
  }
  message =
      FormatLogText("libavutil %s, libavcodec %s, libavformat %s ready",
                    MakeLogArgs(av::versionText(av::utilLinkedVersion()), av::versionText(avcodec_version()),
                                av::versionText(av::formatLinkedVersion())));
  return true;
}

bool UnloadMediaLibraries() {
  return true;
}
