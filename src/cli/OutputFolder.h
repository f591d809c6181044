#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// The disc folder name taken from the first input: its name without folder and extension,
// trimmed, trailing dots removed; "Vidorra" when nothing is left.
std::string outputNameFor(const std::filesystem::path &firstInput);

struct FolderCheck {
  bool ok = false;
  std::string error; // one line naming the folder and the reason
};

// Makes the output folder ready: created when missing; an existing folder that holds
// anything is refused unless force, and even with force it is never emptied when it is a
// filesystem root, the home folder, the working folder or one of its parents, or when it
// holds one of the inputs.
FolderCheck prepareOutputFolder(const std::filesystem::path &folder, bool force,
                                const std::vector<std::filesystem::path> &inputs);

} // namespace cli
