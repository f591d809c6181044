#pragma once

#include "cli/CommandLine.h"

class TMenuStorage;
class TVidorraSettings;

namespace cli {

// `vidorra-cli build`: checks the inputs and the output folder, runs the conversion job with
// a progress bar on stderr, and prints the summary. Returns the exit status: 0 success,
// 1 failure (one line naming the file and the reason), 130 interrupted.
int runBuild(const BuildRequest &request);

// `vidorra-cli menu-preview`: the titles and menu choices as `build` takes them, the menu
// decisions of the build, and the page drawn as it will be encoded, written as a PNG picture.
// Nothing is encoded. Returns the exit status: 0 written, 1 failure, 2 a page the menu does
// not have.
int runMenuPreview(const MenuPreviewRequest &request);

// The options of a run in the settings (never saved): the stored settings with the request's
// choices on top. Probe takes those of a build with no option.
void applyRunSettings(TVidorraSettings &settings, const BuildRequest &req);

// The menu choices the request gives, on top of the project's menu description (those it
// does not give stay as they are).
void applyMenuChoices(TMenuStorage &menu, const BuildRequest &req);

// Set from the SIGINT/SIGTERM handler; the build cancels the job when it sees it.
void requestInterrupt();
// Whether an interrupt was requested (the image command stops when it sees it).
bool interruptRequested();

} // namespace cli
