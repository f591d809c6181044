#pragma once

#include <string>

namespace cli {

// Why a file the user named cannot be a source ("no such file", "is a folder, not a video
// file", "is not a regular file", "the file is empty", "the file cannot be read"), checked
// before anything is opened; empty when it may be opened.
std::string checkInputFile(const std::string &path);

} // namespace cli
