/*
 * Screens a path the user named as a source and returns the first reason it cannot be used,
 * checking in turn that it exists, is not a folder, is a regular file, is not empty, and can be
 * read.
 */
#include "cli/InputCheck.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

std::string checkInputFile(const std::string &path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st))
    return "no such file";
  if (fs::is_directory(st))
    return "is a folder, not a video file";
  if (!fs::is_regular_file(st))
    return "is not a regular file";
  if (fs::file_size(path, ec) == 0)
    return "the file is empty";
  if (::access(path.c_str(), R_OK) != 0)
    return "the file cannot be read";
  return {};
}

} // namespace cli
