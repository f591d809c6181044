#pragma once

// Media clips that tests generate with ffmpeg, made once per test run.
//
// A clip is declared at namespace scope, which registers it. Under ctest, the setup step of
// the program's clip fixture (the program run with --make-clips) makes every registered clip
// before any test starts, so that tests running in parallel never race to write the same
// file. A test program run on its own makes a missing clip when a test first asks for it.

#include <filesystem>
#include <functional>
#include <string>

namespace testclips {

namespace fs = std::filesystem;

// Writes a clip to `out` (the extension is the clip's own); returns empty, or why it failed.
using Maker = std::function<std::string(const fs::path &out)>;

class Clip {
public:
  // ffmpeg -nostdin -v error -y FFMPEGARGS OUT
  Clip(std::string name, std::string ffmpegArgs);
  Clip(std::string name, Maker maker);

  const std::string &name() const { return m_name; }
  // The clip's file in the clip folder, made now when it is missing; throws when it cannot
  // be made.
  fs::path path() const;

private:
  std::string m_name;
};

// The folder of this program's clips (VIDORRA_CLIP_DIR).
fs::path clipFolder();

// The declared clip of that name (a path inside the clip folder), made now when it is
// missing; throws when no clip has that name or it cannot be made.
fs::path clipPath(const std::string &name);

// Runs ffmpeg with the arguments (between "ffmpeg -nostdin -v error -y" and the output
// file): empty, or ffmpeg's complaint.
std::string ffmpeg(const std::string &args, const fs::path &out);

// Makes every registered clip that is missing, several at once; false when one failed (the
// reason on stderr).
bool makeAllClips();

} // namespace testclips
