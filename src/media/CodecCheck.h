#pragma once

// Start-up check of the codec library: the linked libavcodec must be the generation this
// program was built for, and the encoders and decoders the conversion relies on must be
// present. The libraries are linked, not loaded, so "loading" is this check.

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace av {

// Codecs without which no disc can be made: MPEG-2 video, AC-3 and MPEG-1 layer II
// encoders (titles and menu), the MPEG-2 video decoder (menu backgrounds, DVD sources).
struct TRequiredCodec {
  AVCodecID id;
  bool encoder;
  const char *name;
};
const std::vector<TRequiredCodec> &requiredCodecs();

// True when the codec library is usable; otherwise reason names what is wrong.
bool checkCodecLibrary(std::string &reason);

unsigned codecCompiledVersion();
unsigned codecLinkedVersion();

// "major.minor.micro" of a library version number.
std::string versionText(unsigned version);

} // namespace av
