/*
 * Turns the words after `build` and `menu-preview` into a BuildRequest, and produces the build's
 * --help text. Both the parser and the usage text read the single table kBuildOptions. Each entry
 * holds a function that either flips a switch, stores a value on the whole request, or stores a
 * value on the INPUT given most recently. parseBuildArguments walks the words once, finds each
 * word's entry with findOption and calls its setter; a non-empty string returned by a setter
 * becomes the usage error. parseMenuPreviewArguments first removes --page, then hands the rest to
 * the build parser.
 */
#include "cli/CommandLine.h"
#include "cli/SubtitleOption.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace cli {

namespace {

// Accepts the whole string as a decimal integer or fails: "12x" fails because from_chars stops
// before the end, "+5" fails because from_chars takes no plus sign, and a value too large for
// int64_t fails with result_out_of_range.
bool parseInt(const std::string &s, int64_t &out) {
  if (s.empty())
    return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits on commas with empty items kept in between: "a,,b" gives "a", "", "b". A trailing comma
// adds nothing ("a," gives just "a"), and an empty string gives an empty list.
std::vector<std::string> splitList(const std::string &s) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ','))
    out.push_back(item);
  return out;
}

// Most title buttons on one menu page.
constexpr int64_t kMaxEntriesPerPage = 24;
// Largest font size the menu options take, in points.
constexpr int64_t kMaxFontSize = 200;

// Any two ASCII letters in either case pass, e.g. "en" or "EN"; the code is stored exactly as
// given, not lowercased.
bool isLanguageCode(const std::string &s) {
  if (s.size() != 2)
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

// The options of `build`, in the order --help lists them.
const BuildOption kBuildOptions[] = {
    {"--output", "-o", "", "DIR", "disc folder to create; VIDEO_TS goes inside it",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.output = v;
       return std::string();
     })},
    {"--standard", "", "", "auto|pal|ntsc", "TV standard (default auto)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       // Each setter returns an empty string on success or the usage error, which
       // parseBuildArguments reports as it stands.
       if (v == "auto")
         r.standard = Standard::Auto;
       else if (v == "pal")
         r.standard = Standard::Pal;
       else if (v == "ntsc")
         r.standard = Standard::Ntsc;
       else
         return "--standard must be auto, pal or ntsc, not \"" + v + "\"";
       return std::string();
     })},
    {"--screen", "", "", "auto|4:3|16:9", "screen shape (default auto)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       if (v == "auto")
         r.screen = Screen::Auto;
       else if (v == "4:3")
         r.screen = Screen::Narrow;
       else if (v == "16:9")
         r.screen = Screen::Wide;
       else
         return "--screen must be auto, 4:3 or 16:9, not \"" + v + "\"";
       return std::string();
     })},
    {"--resolution", "", "", "auto|full|half",
     "picture width: 720, or 352 (half-D1) when the video rate is low (default auto)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       if (v == "auto")
         r.resolution = Resolution::Auto;
       else if (v == "full")
         r.resolution = Resolution::Full;
       else if (v == "half")
         r.resolution = Resolution::Half;
       else
         return "--resolution must be auto, full or half, not \"" + v + "\"";
       return std::string();
     })},
    {"--menu", "", "--no-menu", "", "title menu (default: the settings' \"Include Menu\", on)",
     BuildOption::SetSwitch([](BuildRequest &r, bool on) { r.menu = on; })},
    {"--menu-title", "", "", "TEXT", "title line of the menu pages (empty: none)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.menuTitle = v;
       return std::string();
     })},
    {"--menu-background", "", "", "FILE", "picture behind the menu (empty or unreadable: a gradient)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.menuBackground = v;
       return std::string();
     })},
    {"--entries-per-page", "", "", "N", "title buttons per menu page, 1 to 24 (default 4)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       int64_t n;
       // The range check keeps n within int before the cast, e.g. "25" is refused and "4" is
       // stored as 4.
       if (!parseInt(v, n) || n < 1 || n > kMaxEntriesPerPage)
         return "--entries-per-page must be a number from 1 to 24, not \"" + v + "\"";
       r.entriesPerPage = int(n);
       return std::string();
     })},
    {"--title-font", "", "", "\"FAMILY,SIZE\"", "font of the menu title (SIZE in points)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       FontRequest font;
       // The font is stored only when parsing succeeds, so a bad value leaves any earlier
       // --title-font in place.
       std::string why = parseFontArgument("--title-font", v, font);
       if (why.empty())
         r.titleFont = font;
       return why;
     })},
    {"--item-font", "", "", "\"FAMILY,SIZE\"", "font of the menu's buttons (SIZE in points)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       FontRequest font;
       std::string why = parseFontArgument("--item-font", v, font);
       if (why.empty())
         r.itemFont = font;
       return why;
     })},
    {"--auto-play", "", "--no-auto-play", "", "the disc starts with the first title, not the menu",
     BuildOption::SetSwitch([](BuildRequest &r, bool on) { r.autoPlay = on; })},
    {"--sequential", "", "--no-sequential", "",
     "a title's end plays the next title (off: back to the menu, the next title's button chosen)",
     BuildOption::SetSwitch([](BuildRequest &r, bool on) { r.sequential = on; })},
    {"--loop", "", "--no-loop", "", "start again after the last title (default: loop)",
     BuildOption::SetSwitch([](BuildRequest &r, bool on) { r.loop = on; })},
    {"--menu-aspect", "", "", "auto|4:3|16:9", "shape of the menu (default auto: the shape of most titles)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       if (v == "auto")
         r.menuAspect = MenuAspect::Auto;
       else if (v == "4:3")
         r.menuAspect = MenuAspect::Narrow;
       else if (v == "16:9")
         r.menuAspect = MenuAspect::Wide;
       else
         return "--menu-aspect must be auto, 4:3 or 16:9, not \"" + v + "\"";
       return std::string();
     })},
    {"--chapter-menus", "", "--no-chapter-menus", "", "scene pages for the titles that have chapters",
     BuildOption::SetSwitch([](BuildRequest &r, bool on) { r.chapterMenus = on; })},
    {"--target-size", "", "", "MB", "disc size to fill (default 4400)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       int64_t n;
       // Accepts 1 to 1000000 MB; the value stays int64_t because targetSizeMB is int64_t.
       if (!parseInt(v, n) || n < 1 || n > 1000000)
         return "--target-size must be a size in MB, not \"" + v + "\"";
       r.targetSizeMB = n;
       return std::string();
     })},
    {"--quality", "", "", "1|2|3", "minimum quantiser (1 high ... 3 fast; default 2)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       int64_t n;
       if (!parseInt(v, n) || n < 1 || n > 3)
         return "--quality must be 1, 2 or 3, not \"" + v + "\"";
       r.quality = int(n);
       return std::string();
     })},
    {"--chapters-every", "", "", "SEC", "a chapter every SEC seconds",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       int64_t n;
       // The upper bound is 24 * 3600 = 86400 seconds, a chapter once a day.
       if (!parseInt(v, n) || n < 1 || n > 24 * 3600)
         return "--chapters-every must be a number of seconds, not \"" + v + "\"";
       r.chaptersEverySec = int(n);
       return std::string();
     })},
    {"--no-auto-chapters", "", "", "", "no automatic chapters",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.chaptersEverySec = 0; })},
    {"--no-source-chapters", "", "", "", "leave out the chapter marks of MKV and MP4 inputs",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.noSourceChapters = true; })},
    {"--audio-lang", "", "", "CODE[,CODE]", "language of each audio track of the preceding INPUT",
     BuildOption::SetInputValue([](InputRequest &in, const std::string &v) {
       auto codes = splitList(v);
       // All codes are checked before any is stored, and the new list replaces any earlier
       // --audio-lang for the same INPUT.
       for (const auto &c : codes)
         if (!isLanguageCode(c))
           return "--audio-lang takes two-letter language codes, not \"" + c + "\"";
       in.audioLanguages = codes;
       return std::string();
     }),
     "describes"},
    {"--delay", "", "", "MS[,MS]", "delay of each audio track of the preceding INPUT",
     BuildOption::SetInputValue([](InputRequest &in, const std::string &v) {
       std::vector<int64_t> delays;
       for (const auto &d : splitList(v)) {
         int64_t n;
         // The bound of 600000 ms allows a shift of up to ten minutes either way; negative delays
         // are allowed.
         if (!parseInt(d, n) || n < -600000 || n > 600000)
           return "--delay takes milliseconds, not \"" + d + "\"";
         delays.push_back(n);
       }
       in.audioDelaysMs = delays;
       return std::string();
     }),
     "describes"},
    {"--threads", "", "", "N", "codec threads (default: all cores)",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       int64_t n;
       if (!parseInt(v, n) || n < 1 || n > 64)
         return "--threads must be a number from 1 to 64, not \"" + v + "\"";
       r.threads = int(n);
       return std::string();
     })},
    {"--subtitle", "", "", "FILE[:LANG[:CHARSET]]",
     "attach a subtitle file to the preceding INPUT (CHARSET: of text that is not UTF-8; detected "
     "when not given)",
     BuildOption::SetInputValue([](InputRequest &in, const std::string &v) {
       SubtitleArgument arg;
       // The argument is only checked here; the parsed parts are dropped and the raw string is
       // kept in `subtitles`.
       std::string why = parseSubtitleArgument(v, arg);
       if (why.empty())
         in.subtitles.push_back(v);
       return why;
     }),
     "belongs to"},
    {"--subtitle-tracks", "", "", "N[,N]",
     "subtitle tracks inside the preceding INPUT to keep (from 0, as probe lists them)",
     BuildOption::SetInputValue([](InputRequest &in, const std::string &v) {
       std::vector<int> tracks;
       for (const auto &t : splitList(v)) {
         int64_t n;
         if (!parseInt(t, n) || n < 0 || n > 99)
           return "--subtitle-tracks takes track numbers from 0, not \"" + t + "\"";
         tracks.push_back(int(n));
       }
       // An empty value gives an empty list from splitList, which would otherwise be stored as
       // "keep no tracks".
       if (tracks.empty())
         return std::string("--subtitle-tracks needs at least one track number");
       in.subtitleTracks = tracks;
       return std::string();
     }),
     "describes"},
    {"--no-embedded-subtitles", "", "", "", "leave out the subtitle tracks inside the inputs",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.noEmbeddedSubtitles = true; })},
    {"--project", "", "", "FILE.Vidproj", "build a saved project",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.projectFile = v;
       return std::string();
     })},
    {"--save-project", "", "", "FILE", "also save the project file",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.saveProject = v;
       return std::string();
     })},
    {"--copy-originals", "", "", "", "copy the source files into ORIGINAL beside VIDEO_TS",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.copyOriginals = true; })},
    {"--burn", "", "", "", "burn the finished disc (--burn=DEV or --burn DEV: that writer, a drive or stdio:FILE)",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.burn = true; })},
    {"--delete-after-burn", "", "", "", "with --burn: remove the disc folder once the disc is burned",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.deleteAfterBurn = true; })},
    {"--force", "", "", "", "replace a non-empty output folder",
     BuildOption::SetSwitch([](BuildRequest &r, bool) { r.force = true; })},
    {"--log", "", "", "FILE", "also write the log there",
     BuildOption::SetValue([](BuildRequest &r, const std::string &v) {
       r.logFile = v;
       return std::string();
     })},
};

// Creates an input with only its path set; its per-input options are filled in later by the
// options that follow it.
InputRequest inputNamed(const std::string &path) {
  InputRequest in;
  in.path = path;
  return in;
}

// The option a word of the command line names, and whether it is the opposite spelling.
const BuildOption *findOption(const std::string &word, bool &opposite) {
  // A linear scan in table order, where the first match wins. `opposite` is true only for a
  // switch's "--no-..." spelling; entries such as "--no-auto-chapters" are matched by their own
  // name and so count as switched on.
  for (const BuildOption &o : kBuildOptions) {
    if (word == o.name || (!o.alias.empty() && word == o.alias)) {
      opposite = false;
      return &o;
    }
    if (!o.opposite.empty() && word == o.opposite) {
      opposite = true;
      return &o;
    }
  }
  return nullptr;
}

} // namespace

// The font is split at the last comma and both parts are trimmed of spaces: "DejaVu Sans, 24"
// gives family "DejaVu Sans" and size 24, "Foo,Bar,12" gives family "Foo,Bar", and "Serif" gives
// size 0, which means the project's size.
std::string parseFontArgument(const std::string &option, const std::string &value, FontRequest &font) {
  // The size follows the last comma, so that a family name may hold commas of its own.
  std::string family = value;
  // The size is reset so that a value with no comma never keeps a size from earlier.
  font.size = 0;
  if (const auto comma = value.rfind(','); comma != std::string::npos) {
    family = value.substr(0, comma);
    std::string size = value.substr(comma + 1);
    // A size of only spaces becomes empty here and is then refused by parseInt.
    size.erase(0, size.find_first_not_of(' '));
    size.erase(size.find_last_not_of(' ') + 1);
    int64_t n;
    if (!parseInt(size, n) || n < 1 || n > kMaxFontSize)
      return option + " takes \"FAMILY,SIZE\" with a size in points from 1 to 200, not \"" + value + "\"";
    font.size = int(n);
  }
  const auto first = family.find_first_not_of(' ');
  if (first == std::string::npos)
    return option + " needs a font family, not \"" + value + "\"";
  // Leading and trailing spaces are trimmed: "  Serif " gives "Serif".
  font.family = family.substr(first, family.find_last_not_of(' ') - first + 1);
  return {};
}

// Builds the left column of --help: the alias first, then the name and its argument, then the
// opposite, e.g. "-o, --output DIR" or "--menu | --no-menu".
std::string BuildOption::synopsis() const {
  std::string s;
  if (!alias.empty())
    s.append(alias).append(", ");
  s.append(name);
  if (!argument.empty())
    s.append(" ").append(argument);
  if (!opposite.empty())
    s.append(" | ").append(opposite);
  return s;
}

std::span<const BuildOption> buildOptions() {
  return kBuildOptions;
}

std::string usageText() {
  std::string text = "usage: vidorra-cli build [options] INPUT [--subtitle FILE[:LANG[:CHARSET]]]... [INPUT ...]\n"
                     "       vidorra-cli build [options] --project FILE.Vidproj\n"
                     "       vidorra-cli probe FILE\n"
                     "       vidorra-cli menu-preview [build options] INPUT... -o PAGE.png [--page N]\n"
                     "       vidorra-cli settings [list | get NAME | set NAME VALUE | reset]\n"
                     "       vidorra-cli image DIR -o FILE.iso [options]   (vidorra-cli image help: its options)\n"
                     "       vidorra-cli burn DIR [options]   (vidorra-cli burn help: its options)\n"
                     "\n"
                     "Each INPUT becomes one title; FILE+FILE... joins files into one title.\n"
                     "\n"
                     "build options:\n";
  constexpr size_t kHelpColumn = 26; // where the help text starts, after the two-space indent
  for (const BuildOption &o : kBuildOptions) {
    std::string left = o.synopsis();
    // Pads to 26 columns, or to one space past a longer synopsis: "--entries-per-page N" (20
    // characters) is padded to 26, while "--chapter-menus | --no-chapter-menus" (36) is padded to
    // 37.
    left.resize(std::max(kHelpColumn, left.size() + 1), ' ');
    text.append("  ").append(left).append(o.help).append("\n");
  }
  return text;
}

ParseResult parseBuildArguments(const std::vector<std::string> &args) {
  BuildRequest req;
  auto fail = [](std::string msg) { return ParseResult{std::nullopt, std::move(msg)}; };

  // The index also moves forward inside the loop whenever a following word is taken as a value, so
  // that word is never read as an INPUT.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Options that take a value accept both "--name VALUE" and "--name=VALUE".
    std::string name = a, value;
    bool hasInline = false;
    // Only words starting with "--" are split at '='; "-o=x" stays whole, matches no option and is
    // reported as unknown.
    if (a.rfind("--", 0) == 0) {
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasInline = true;
      }
    }
    // --burn takes a writer when one is given: "--burn=DEV", or "--burn DEV" when the next word
    // names a device ("/dev/...", "stdio:...") rather than an INPUT.
    if (name == "--burn") {
      req.burn = true;
      if (hasInline)
        req.burnDevice = value;
      else if (i + 1 < args.size() && (args[i + 1].rfind("/dev/", 0) == 0 || args[i + 1].rfind("stdio:", 0) == 0))
        req.burnDevice = args[++i];
      if (hasInline && value.empty())
        return fail("--burn= needs a writer");
      continue;
    }
    bool opposite = false;
    const BuildOption *option = findOption(name, opposite);
    if (!option) {
      // "--" ends the options: every later word becomes an INPUT, even one starting with '-'.
      if (a == "--") {
        for (++i; i < args.size(); ++i)
          req.inputs.push_back(inputNamed(args[i]));
      } else if (a.size() > 1 && a[0] == '-') {
        return fail("unknown option " + a);
      } else {
        req.inputs.push_back(inputNamed(a));
      }
      continue;
    }
    if (auto *setSwitch = std::get_if<BuildOption::SetSwitch>(&option->set)) {
      (*setSwitch)(req, !opposite);
      continue;
    }
    if (!hasInline) {
      if (i + 1 >= args.size())
        return fail("option " + name + " needs a value");
      // The next word is taken as the value even if it starts with '-', so "--menu-title -x" sets
      // the title to "-x".
      value = args[++i];
    }
    std::string error;
    if (auto *setValue = std::get_if<BuildOption::SetValue>(&option->set)) {
      error = (*setValue)(req, value);
    } else {
      // Input options attach to the last INPUT seen so far: in "a.mkv --audio-lang en b.mkv" the
      // language belongs to a.mkv. Before any INPUT, the error reads e.g. "--delay must follow the
      // INPUT it describes".
      if (req.inputs.empty())
        return fail(name + " must follow the INPUT it " + std::string(option->inputRelation));
      error = std::get<BuildOption::SetInputValue>(option->set)(req.inputs.back(), value);
    }
    if (!error.empty())
      return fail(error);
  }
  // A project alone is enough, because its titles supply the inputs.
  if (req.inputs.empty() && req.projectFile.empty())
    return fail("no INPUT given");

  return ParseResult{std::move(req), {}};
}

// --page is taken out first, because the build table does not know it. Every other word is passed
// on to parseBuildArguments, and the build's -o is reused as the picture file.
MenuPreviewRequest parseMenuPreviewArguments(const std::vector<std::string> &args) {
  MenuPreviewRequest preview;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--page") {
      if (i + 1 >= args.size()) {
        preview.error = "option --page needs a value";
        return preview;
      }
      value = args[++i];
    } else if (args[i].rfind("--page=", 0) == 0) {
      // 7 is the length of "--page=", so "--page=3" gives "3".
      value = args[i].substr(7);
    } else {
      rest.push_back(args[i]);
      continue;
    }
    int64_t n;
    // Pages run from 1 to 999; when --page is given more than once, the last one wins.
    if (!parseInt(value, n) || n < 1 || n > 999) {
      preview.error = "--page must be a page number from 1, not \"" + value + "\"";
      return preview;
    }
    preview.page = int(n);
  }
  ParseResult parsed = parseBuildArguments(rest);
  if (!parsed.request) {
    preview.error = parsed.error;
    return preview;
  }
  // This check runs only after the build arguments parse, so a build usage error is reported
  // first.
  if (parsed.request->output.empty()) {
    preview.error = "menu-preview needs -o PAGE.png";
    return preview;
  }
  preview.request = std::move(parsed.request);
  return preview;
}

} // namespace cli
