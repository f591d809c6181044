#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the user asked of `vidorra-cli build`, before anything is checked on disk.
namespace cli {

enum class Standard { Auto, Pal, Ntsc };
enum class Screen { Auto, Narrow, Wide }; // auto, 4:3, 16:9

struct InputRequest {
  std::string path;
  std::vector<std::string> audioLanguages; // one per audio track, in order
  std::vector<int64_t> audioDelaysMs;      // one per audio track, in order
  std::vector<std::string> subtitles;      // FILE[:LANG] as given
};

struct BuildRequest {
  std::vector<InputRequest> inputs;
  std::string output; // empty: the working folder + the first input's name
  Standard standard = Standard::Auto;
  Screen screen = Screen::Auto;
  int64_t targetSizeMB = 4400;
  int quality = 2; // minimum quantiser: 1 high … 3 fast
  // Seconds between automatic chapters; nullopt = the automatic rule; 0 = no automatic chapters.
  std::optional<int> chaptersEverySec;
  std::optional<bool> menu; // nullopt = the settings' default
  bool loop = true;         // playback starts over after the last title
  int threads = 0;          // 0 = all cores
  bool force = false;
  std::string logFile;
  std::string projectFile;    // --project: a saved project (its titles come before any INPUT)
  std::string saveProject;    // --save-project: also save the project there
  bool copyOriginals = false; // --copy-originals: the source files go into ORIGINAL
};

struct ParseResult {
  std::optional<BuildRequest> request;
  std::string error; // usage error text when request is empty
};

// Parses the arguments that follow "build".
ParseResult parseBuildArguments(const std::vector<std::string> &args);

// The usage text printed by --help and on usage errors.
std::string usageText();

// Seconds between automatic chapters for a title of the given length under the request:
// the automatic rule is a chapter every 5 minutes in titles of at least 15 minutes.
int chapterIntervalFor(const BuildRequest &req, double titleSeconds);

} // namespace cli
