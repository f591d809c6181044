#pragma once

#include <string>

namespace cli {

// `vidorra-cli probe FILE`: prints what the engine sees in a file to stdout. Returns the
// exit status (1 with one line on stderr when the file cannot be used).
int runProbe(const std::string &file);

} // namespace cli
