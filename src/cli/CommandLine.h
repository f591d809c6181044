#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the user asked of `vidorra-cli build`, before anything is checked on disk.
namespace cli {

enum class Standard { Auto, Pal, Ntsc };
enum class Screen { Auto, Narrow, Wide }; // auto, 4:3, 16:9
enum class Resolution { Auto, Full, Half }; // picture width: automatic, 720, 352
enum class MenuAspect { Auto, Narrow, Wide }; // shape of the menu: of most titles, 4:3, 16:9

// A font named on the command line: "Family,size" (the size in points) or "Family".
struct FontRequest {
  std::string family;
  int size = 0; // 0: the size of the project's font

  bool operator==(const FontRequest &) const = default;
};

struct InputRequest {
  std::string path;
  std::vector<std::string> audioLanguages; // one per audio track, in order
  std::vector<int64_t> audioDelaysMs;      // one per audio track, in order
  std::vector<std::string> subtitles;      // FILE[:LANG[:CHARSET]] as given
  // --subtitle-tracks: the subtitle tracks inside the input to keep, numbered among its
  // subtitle tracks from 0; nullopt keeps them all (unless --no-embedded-subtitles).
  std::optional<std::vector<int>> subtitleTracks;

  bool operator==(const InputRequest &) const = default;
};

struct BuildRequest {
  std::vector<InputRequest> inputs;
  std::string output; // empty: the working folder + the first input's name
  Standard standard = Standard::Auto;
  Screen screen = Screen::Auto;
  Resolution resolution = Resolution::Auto;
  int64_t targetSizeMB = 4400;
  int quality = 2; // minimum quantiser: 1 high … 3 fast
  // Seconds between automatic chapters; nullopt = the settings' automatic chapters; 0 = none.
  std::optional<int> chaptersEverySec;
  // The chapter marks of an input (Matroska, MP4) are not taken as the title's chapters.
  bool noSourceChapters = false;
  // The subtitle tracks inside the inputs are left out (an INPUT's --subtitle-tracks still
  // chooses its own).
  bool noEmbeddedSubtitles = false;
  // The menu choices; nullopt keeps the project's (a new project takes the settings').
  std::optional<bool> menu;
  std::optional<std::string> menuTitle;      // empty: no title line
  std::optional<std::string> menuBackground; // empty: the gradient
  std::optional<int> entriesPerPage;         // 1..24
  std::optional<FontRequest> titleFont;
  std::optional<FontRequest> itemFont;
  std::optional<bool> autoPlay;     // the disc starts with the first title, not the menu
  std::optional<bool> sequential;   // a title's end plays the next title
  std::optional<bool> loop;         // playback starts over after the last title
  std::optional<MenuAspect> menuAspect;
  std::optional<bool> chapterMenus; // scene pages for titles with chapters
  int threads = 0;          // 0 = all cores
  bool force = false;
  std::string logFile;
  std::string projectFile;    // --project: a saved project (its titles come before any INPUT)
  std::string saveProject;    // --save-project: also save the project there
  bool copyOriginals = false; // --copy-originals: the source files go into ORIGINAL
  bool burn = false;           // --burn: the finished disc folder is burned
  std::string burnDevice;      // --burn=DEV: the writer; empty: the settings' writer
  bool deleteAfterBurn = false; // --delete-after-burn: the disc folder goes once burned

  bool operator==(const BuildRequest &) const = default;
};

// One option of `vidorra-cli build`: how it is written, what --help says of it and what it
// sets. The parser and the usage text both read the table of these, so they cannot disagree.
struct BuildOption {
  // A switch, set on by its name and off by its opposite (when it has one).
  using SetSwitch = void (*)(BuildRequest &, bool on);
  // An option of the whole build taking a value: empty, or the usage error.
  using SetValue = std::string (*)(BuildRequest &, const std::string &value);
  // An option of the INPUT it follows, taking a value: empty, or the usage error.
  using SetInputValue = std::string (*)(InputRequest &, const std::string &value);

  std::string_view name;     // "--output"
  std::string_view alias;    // another spelling with the same meaning ("-o"), or empty
  std::string_view opposite; // a switch's "--no-..." spelling, or empty
  std::string_view argument; // what the value is ("DIR"), empty for a switch
  std::string_view help;     // the line of --help
  std::variant<SetSwitch, SetValue, SetInputValue> set;
  // Of an INPUT option: how the usage error relates it to the INPUT ("describes").
  std::string_view inputRelation = {};

  bool takesValue() const { return !std::holds_alternative<SetSwitch>(set); }
  // The left column of --help: "-o, --output DIR", "--menu | --no-menu".
  std::string synopsis() const;
};

// Every option of `vidorra-cli build`, in the order --help lists them.
std::span<const BuildOption> buildOptions();

struct ParseResult {
  std::optional<BuildRequest> request;
  std::string error; // usage error text when request is empty
};

// "Family,size" or "Family": empty, or the usage error (naming the option).
std::string parseFontArgument(const std::string &option, const std::string &value, FontRequest &font);

// Parses the arguments that follow "build".
ParseResult parseBuildArguments(const std::vector<std::string> &args);

// `vidorra-cli menu-preview [build options] INPUT... -o PAGE.png [--page N]`: the build's
// arguments, with the picture file in `output` and the page (from 1) taken out.
struct MenuPreviewRequest {
  std::optional<BuildRequest> request;
  int page = 1;
  std::string error; // usage error text when request is empty
};
MenuPreviewRequest parseMenuPreviewArguments(const std::vector<std::string> &args);

// The usage text printed by --help and on usage errors.
std::string usageText();


} // namespace cli
