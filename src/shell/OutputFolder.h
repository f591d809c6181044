#pragma once

// The disc folder of a build: its name from the first file, and the checks before its content
// is replaced. Folders whose loss would be a disaster are never emptied. The build sequence
// (shell/BuildSequence) asks before it empties a folder and creates the folder.

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// The disc folder name taken from the first input: its name without folder and extension,
// trimmed, trailing dots removed; "Vidorra" when nothing is left.
std::string outputNameFor(const std::filesystem::path &firstInput);

struct FolderCheck {
  bool ok = false;
  std::string error; // one line naming the folder and the reason
};

// True when the folder exists and holds any entry.
bool folderHasEntries(const std::filesystem::path &folder);

// Removes everything inside the folder (the folder itself stays), unless it is a filesystem
// root, the home folder, the current working folder or one of its parents, one of the
// protected folders (the settings' working folder), or a folder that holds one of the inputs.
FolderCheck emptyOutputFolder(const std::filesystem::path &folder,
                              const std::vector<std::filesystem::path> &inputs,
                              const std::vector<std::filesystem::path> &protectedFolders = {});

// Removes the folder with everything in it (a burned disc folder), under the same guards as
// emptyOutputFolder.
FolderCheck removeDiscFolder(const std::filesystem::path &folder, const std::vector<std::filesystem::path> &inputs,
                             const std::vector<std::filesystem::path> &protectedFolders = {});

} // namespace shell
