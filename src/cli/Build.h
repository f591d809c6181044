#pragma once

#include "cli/CommandLine.h"

namespace cli {

// `vidorra-cli build`: checks the inputs and the output folder, runs the conversion job with
// a progress bar on stderr, and prints the summary. Returns the exit status: 0 success,
// 1 failure (one line naming the file and the reason), 130 interrupted.
int runBuild(const BuildRequest &request);

// Set from the SIGINT/SIGTERM handler; the build cancels the job when it sees it.
void requestInterrupt();

} // namespace cli
