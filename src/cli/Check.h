#pragma once

// `vidorra-cli check DIR|FILE.iso`: the compliance check of a disc folder or image, and the
// same check run before an image or a disc is written.

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct CheckRequest {
  std::string disc; // the disc folder (holding VIDEO_TS), VIDEO_TS itself, or an ISO image
};

std::string checkUsageText();
// The request, or nothing with `error` set (a usage error) or `help` set.
std::optional<CheckRequest> parseCheckArguments(const std::vector<std::string> &args, std::string &error,
                                                bool &help);

// Runs the check with a progress bar on stderr and the report on stdout. Exit status: 0 no
// error (warnings allowed), 1 errors found or the disc cannot be read, 130 interrupted.
int runCheck(const CheckRequest &request);

// The check before writing an image or a disc of `folder`: true when it finds no error;
// otherwise the report's first lines and its summary go to stderr and false is returned.
// `interrupted` is set when Ctrl-C stopped it.
bool checkBeforeWriting(const std::string &folder, bool &interrupted);

} // namespace cli
