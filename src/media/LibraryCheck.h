#pragma once

// Start-up check of the media libraries. They are linked with the program, so "loading"
// them is this check: in the order utilities, codec library, format library, the linked
// generation must be the one the program was built for, and the codecs and readers the
// conversion relies on must be present.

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

// "major.minor.micro" of a library version number.
std::string versionText(unsigned version);

// The one generation check: true when the linked library has the major version the program
// was built against; otherwise reason reads "<library> <linked version> found, generation
// <built major> required".
bool checkGeneration(const char *library, unsigned linked, unsigned built, std::string &reason);

// True when the library is usable; otherwise reason names what is wrong.
bool checkUtilityLibrary(std::string &reason);
bool checkCodecLibrary(std::string &reason);
bool checkFormatLibrary(std::string &reason);

} // namespace av

// Checks the three libraries in order and stops at the first failure. On success message
// names the linked versions ("libavutil 58.29.100, libavcodec 60.31.102, libavformat
// 60.16.100 ready"); on failure it is "<library> can't be used - <reason>", or, when a step
// raises, "Checking <library> failed: <what was raised>. Can't continue." The caller stops
// the program when the result is false. Nothing is to be released at the end: the
// libraries stay linked for the life of the process.
bool LoadMediaLibraries(std::string &message);
