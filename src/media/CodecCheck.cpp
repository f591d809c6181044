/*
 * Checks that the linked codec library is usable. It first compares the linked major version with
 * the one compiled in, then looks up every required codec as an encoder or a decoder. On the first
 * failure it writes the reason and stops.
 */
#include "media/CodecCheck.h"

#include <cstdio>

namespace av {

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
  // These macros split the packed version integer into its major, minor and micro parts.
  std::snprintf(buf, sizeof buf, "%u.%u.%u", AV_VERSION_MAJOR(version), AV_VERSION_MINOR(version),
                AV_VERSION_MICRO(version));
  return buf;
}

unsigned codecCompiledVersion() {
  return LIBAVCODEC_VERSION_INT;
}
unsigned codecLinkedVersion() {
  return avcodec_version();
}

bool checkCodecLibrary(std::string &reason) {
  const unsigned linked = codecLinkedVersion();
  // Only the major versions are compared. Linked 60.31.102 against compiled 60.3.100 passes, while
  // any 61.x fails.
  if (AV_VERSION_MAJOR(linked) != AV_VERSION_MAJOR(codecCompiledVersion())) {
    reason = "libavcodec " + versionText(linked) + " found, generation " +
             std::to_string(AV_VERSION_MAJOR(codecCompiledVersion())) + " required";
    return false;
  }
  for (const TRequiredCodec &c : requiredCodecs()) {
    // One codec id can appear twice, once as an encoder and once as a decoder, as mpeg2video does.
    const AVCodec *codec = c.encoder ? avcodec_find_encoder(c.id) : avcodec_find_decoder(c.id);
    if (!codec) {
      reason = std::string(c.encoder ? "encoder \"" : "decoder \"") + c.name + "\" is missing";
      return false;
    }
  }
  return true;
}

} // namespace av
