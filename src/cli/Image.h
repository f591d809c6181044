#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// `vidorra-cli image DIR -o FILE.iso [--volume NAME]`.
struct ImageRequest {
  std::string folder; // the folder holding VIDEO_TS, or VIDEO_TS itself
  std::string output;
  std::optional<std::string> volume; // the disc's name; the folder's name when not given
  bool check = true;                 // run the disc check first (--no-check skips it)
};

// The request, or nothing with `error` set (a usage error). `help` is set by -h/--help.
std::optional<ImageRequest> parseImageArguments(const std::vector<std::string> &args, std::string &error,
                                                bool &help);

// Checks the folder (its files, then the disc check unless skipped), then writes its ISO 9660 + UDF image with a progress bar on stderr.
// Returns the exit status: 0 success, 1 failure (one line naming the file and the reason;
// a partial image is removed), 130 interrupted (the partial image is removed).
int runImage(const ImageRequest &request);

std::string imageUsageText();

} // namespace cli
