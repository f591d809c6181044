#pragma once

// The command line uses the shell's output-folder rules.
#include "shell/OutputFolder.h"

namespace cli {
using shell::FolderCheck;
using shell::outputNameFor;
using shell::prepareOutputFolder;
} // namespace cli
