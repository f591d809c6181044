/*
 * Checks at start-up that the linked media libraries are of the major version the program was
 * compiled against and offer the codecs and readers it needs. LoadMediaLibraries walks a fixed
 * table of steps, each pairing a library name with one of the av::check* functions. Each check
 * fills a reason string when it fails, and the loop turns the first failure into the caller's
 * message. checkGeneration is the shared comparison: only the major part of the packed version
 * number counts.
 */
#include "media/LibraryCheck.h"

#include "base/LoggingObject.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>
#include <exception>
#include <functional>

namespace av {

// The table is built on the first call and kept for the life of the process. The MPEG-2 video
// codec appears twice because its encoder and its decoder are checked separately; the bool picks
// avcodec_find_encoder or avcodec_find_decoder.
const std::vector<TRequiredCodec> &requiredCodecs() {
  static const std::vector<TRequiredCodec> codecs = {
      {AV_CODEC_ID_MPEG2VIDEO, true, "mpeg2video"},
      {AV_CODEC_ID_AC3, true, "ac3"},
      {AV_CODEC_ID_MP2, true, "mp2"},
      {AV_CODEC_ID_MPEG2VIDEO, false, "mpeg2video"},
  };
  return codecs;
}

std::string versionText(unsigned version) {
  char buf[32];
  // Unpacks the three fields of the packed version integer, so a version packed from 60, 31 and
  // 102 prints as "60.31.102".
  std::snprintf(buf, sizeof buf, "%u.%u.%u", AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                AV_VERSION_MICRO(version));
  return buf;
}

bool checkGeneration(const char *library, unsigned linked, unsigned built, std::string &reason) {
  // Minor and micro parts are ignored. Linked 60.31.102 against built 60.3.100 passes; a linked
  // 59.x against built 60 fails and sets reason.
  if (AV_VERSION_MAJOR(linked) == AV_VERSION_MAJOR(built))
    return true;
  reason = std::string(library) + " " + versionText(linked) + " found, generation " +
           std::to_string(AV_VERSION_MAJOR(built)) + " required";
  return false;
}

bool checkUtilityLibrary(std::string &reason) {
  return checkGeneration("libavutil", avutil_version(), LIBAVUTIL_VERSION_INT, reason);
}

bool checkCodecLibrary(std::string &reason) {
  // The generation check runs before the codec lookups, and the first codec not found ends the
  // check with its name in reason.
  if (!checkGeneration("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT, reason))
    return false;
  for (const TRequiredCodec &c : requiredCodecs()) {
    const AVCodec *codec = c.encoder ? avcodec_find_encoder(c.id) : avcodec_find_decoder(c.id);
    if (!codec) {
      reason = std::string(c.encoder ? "encoder \"" : "decoder \"") + c.name + "\" is missing";
      return false;
    }
  }
  return true;
}

bool checkFormatLibrary(std::string &reason) {
  if (!checkGeneration("libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT, reason))
    return false;
  // Every input is read through a custom I/O context and probed from memory; the
  // program's own container of choice for tests and DVD sources must be readable.
  if (!av_find_input_format("mpeg") || !av_find_input_format("mpegts")) {
    reason = "MPEG program and transport stream readers are missing";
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
  // The array order is the checking order, and a later library is never checked once an earlier
  // one fails.
  const TLoadStep steps[] = {
      {"libavutil", av::checkUtilityLibrary},
      {"libavcodec", av::checkCodecLibrary},
      {"libavformat", av::checkFormatLibrary},
  };
  for (const TLoadStep &step : steps) {
    // The try sits inside the loop so that a raised exception is reported against the library
    // whose step raised it.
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
  // The versions are read from the linked libraries at run time, not from the build-time
  // constants.
  message =
      FormatLogText("libavutil %s, libavcodec %s, libavformat %s ready",
                    MakeLogArgs(av::versionText(avutil_version()), av::versionText(avcodec_version()),
                                av::versionText(avformat_version())));
  return true;
}
