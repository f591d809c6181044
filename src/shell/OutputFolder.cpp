/*
 * Picks the disc folder name from the first input and guards every removal of folder content. Both
 * destructive calls first resolve the folder to a canonical path through whyKept, which refuses
 * roots, the home folder, the working folder or its parents, protected folders and folders holding
 * an input. Only then do they delete inside, or including, that canonical path. Failures come back
 * as a FolderCheck whose error names the folder as the caller spelled it, not its canonical form.
 */
#include "shell/OutputFolder.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace shell {

std::string outputNameFor(const fs::path &firstInput) {
  std::string name = firstInput.filename().string();
  // Only the last dot counts, so "Holiday.part1.mkv" gives "Holiday.part1"; a name that starts
  // with its only dot, such as ".mkv", becomes empty.
  if (auto dot = name.rfind('.'); dot != std::string::npos)
    name.erase(dot);
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && isBlank(name.back()))
    name.pop_back();
  size_t start = 0;
  while (start < name.size() && isBlank(name[start]))
    ++start;
  name.erase(0, start);
  // Trimming runs first, so "Film. .avi" goes "Film. " then "Film." then "Film"; blanks that sit
  // before trailing dots are not trimmed again.
  while (!name.empty() && name.back() == '.')
    name.pop_back();
  // A name reduced to nothing falls back to the fixed default.
  return name.empty() ? "Vidorra" : name;
}

namespace {

// Made absolute and then weakly canonical, so a path whose tail does not exist yet still resolves;
// any error gives an empty path, which callers treat as unusable.
fs::path canonicalOrEmpty(const fs::path &p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::path() : c;
}

// True when "inner" is "outer" or lies inside it.
bool isWithin(const fs::path &inner, const fs::path &outer) {
  // Walks the elements of outer only; both paths are canonical here, so "/a/b" is within "/a" but
  // "/ab" is not.
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty())
      continue; // trailing separator
    if (i == inner.end() || *i != *o)
      return false;
  }
  return true;
}

} // namespace

bool folderHasEntries(const fs::path &folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return false;
  // A folder that cannot be read turns the iterator into the end iterator and so counts as empty.
  return fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

namespace {

// Why the folder may not be emptied or removed: a root, the home folder, the current working
// folder or one of its parents, a protected folder, or a folder that holds an input. Empty
// when it may; `target` becomes its canonical path.
std::string whyKept(const fs::path &folder, const std::vector<fs::path> &inputs,
                    const std::vector<fs::path> &protectedFolders, fs::path &target) {
  std::error_code ec;
  const std::string shown = folder.string();
  target = canonicalOrEmpty(folder);
  if (target.empty())
    return "output folder \"" + shown + "\": the path cannot be used";
  // Folders whose loss would be a disaster are never emptied.
  fs::path cwd = canonicalOrEmpty(fs::current_path(ec));
  const char *home = std::getenv("HOME");
  // isWithin(cwd, target) is true when the working folder lies inside target, so a parent of the
  // current folder is refused as well; an unset or empty HOME is skipped.
  bool unsafe = target == target.root_path() || (!cwd.empty() && isWithin(cwd, target)) ||
                (home && *home && canonicalOrEmpty(home) == target);
  for (const auto &p : protectedFolders) {
    // Empty entries are skipped; a protected folder refuses target when it is target itself or
    // lies inside it.
    fs::path c = p.empty() ? fs::path() : canonicalOrEmpty(p);
    if (!c.empty() && isWithin(c, target))
      unsafe = true;
  }
  if (unsafe)
    return "output folder \"" + shown + "\" is not replaced: it is a root, home or working folder";
  // An input whose path cannot be resolved is skipped rather than refused.
  for (const auto &in : inputs) {
    fs::path c = canonicalOrEmpty(in);
    if (!c.empty() && isWithin(c, target))
      return "output folder \"" + shown + "\" is not replaced: it holds the input \"" + in.string() + "\"";
  }
  return {};
}

} // namespace

FolderCheck emptyOutputFolder(const fs::path &folder, const std::vector<fs::path> &inputs,
                              const std::vector<fs::path> &protectedFolders) {
  std::error_code ec;
  const std::string shown = folder.string();
  fs::path target;
  if (std::string why = whyKept(folder, inputs, protectedFolders, target); !why.empty())
    return {false, why};
  // Deletes inside the canonical path, not the caller's spelling; the first entry that fails stops
  // the loop, and entries removed before it stay removed.
  for (const auto &entry : fs::directory_iterator(target, ec)) {
    fs::remove_all(entry.path(), ec);
    if (ec)
      return {false, "output folder \"" + shown + "\": cannot remove \"" + entry.path().string() +
                         "\": " + ec.message()};
  }
  return {true, {}};
}

FolderCheck removeDiscFolder(const fs::path &folder, const std::vector<fs::path> &inputs,
                             const std::vector<fs::path> &protectedFolders) {
  std::error_code ec;
  fs::path target;
  // Unlike emptyOutputFolder, a folder that does not exist is an error here.
  if (!fs::is_directory(folder, ec))
    return {false, "folder \"" + folder.string() + "\" does not exist"};
  if (std::string why = whyKept(folder, inputs, protectedFolders, target); !why.empty())
    return {false, why};
  fs::remove_all(target, ec);
  if (ec)
    return {false, "folder \"" + folder.string() + "\" cannot be removed: " + ec.message()};
  return {true, {}};
}

} // namespace shell
