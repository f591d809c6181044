#pragma once

// Start-up check of the media libraries. They are linked with the program; this check
// verifies, in the order utilities, codec library, format library, that the linked
// generations are those the program was built for and that the needed codecs exist, and
// reports the result with the program's load messages.

#include <string>

namespace av {

// True when the format library is usable; otherwise reason names what is wrong.
bool checkFormatLibrary(std::string &reason);
// True when the utility library is usable; otherwise reason names what is wrong.
bool checkUtilityLibrary(std::string &reason);

unsigned formatCompiledVersion();
unsigned formatLinkedVersion();

} // namespace av

// Checks the three libraries in order and stops at the first failure. On success message
// names the linked versions ("libavutil 58.29.100, libavcodec 60.31.102, libavformat
// 60.16.100 ready"); on failure it is "<library> can't be used - <reason>", or, when a step
// raises, "Checking <library> failed: <what was raised>. Can't continue." The caller stops
// the program when the result is false.
bool LoadMediaLibraries(std::string &message);

// The libraries are linked for the life of the process: nothing is left to release, so
// the result is always true.
bool UnloadMediaLibraries();
