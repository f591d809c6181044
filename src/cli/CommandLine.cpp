#include "cli/CommandLine.h"

#include <charconv>
#include <sstream>

namespace cli {

namespace {

bool parseInt(const std::string &s, int64_t &out) {
  if (s.empty())
    return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string> splitList(const std::string &s) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ','))
    out.push_back(item);
  return out;
}

bool isLanguageCode(const std::string &s) {
  if (s.size() != 2)
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

} // namespace

std::string usageText() {
  return "usage: vidorra-cli build [options] INPUT [--subtitle FILE[:LANG]]... [INPUT ...]\n"
         "       vidorra-cli build [options] --project FILE.Vidproj\n"
         "       vidorra-cli probe FILE\n"
         "       vidorra-cli settings [list | get NAME | set NAME VALUE | reset]\n"
         "\n"
         "build options:\n"
         "  -o, --output DIR          disc folder to create; VIDEO_TS goes inside it\n"
         "  --standard auto|pal|ntsc  TV standard (default auto)\n"
         "  --screen auto|4:3|16:9    screen shape (default auto)\n"
         "  --menu | --no-menu        title menu (menus are not available yet: discs have none)\n"
         "  --loop | --no-loop        start again after the last title (default: loop)\n"
         "  --target-size MB          disc size to fill (default 4400)\n"
         "  --quality 1|2|3           minimum quantiser (1 high ... 3 fast; default 2)\n"
         "  --chapters-every SEC      a chapter every SEC seconds\n"
         "  --no-auto-chapters        no automatic chapters\n"
         "  --audio-lang CODE[,CODE]  language of each audio track of the preceding INPUT\n"
         "  --delay MS[,MS]           delay of each audio track of the preceding INPUT\n"
         "  --threads N               codec threads (default: all cores)\n"
         "  --subtitle FILE[:LANG]    attach a subtitle file to the preceding INPUT\n"
         "  --project FILE.Vidproj    build a saved project\n"
         "  --save-project FILE       also save the project file\n"
         "  --copy-originals          copy the source files into ORIGINAL beside VIDEO_TS\n"
         "  --force                   replace a non-empty output folder\n"
         "  --log FILE                also write the log there\n";
}

ParseResult parseBuildArguments(const std::vector<std::string> &args) {
  BuildRequest req;
  auto fail = [](std::string msg) { return ParseResult{std::nullopt, std::move(msg)}; };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Options that take a value accept both "--name VALUE" and "--name=VALUE".
    std::string name = a, inlineValue;
    bool hasInline = false;
    if (a.rfind("--", 0) == 0) {
      if (auto eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        inlineValue = a.substr(eq + 1);
        hasInline = true;
      }
    }
    auto value = [&](std::string &out) -> bool {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size())
        return false;
      out = args[++i];
      return true;
    };
    std::string v;
    auto needValue = [&]() -> std::optional<ParseResult> {
      if (!value(v))
        return fail("option " + name + " needs a value");
      return std::nullopt;
    };
    auto lastInput = [&]() -> InputRequest * { return req.inputs.empty() ? nullptr : &req.inputs.back(); };

    if (name == "-o" || name == "--output") {
      if (auto e = needValue())
        return *e;
      req.output = v;
    } else if (name == "--standard") {
      if (auto e = needValue())
        return *e;
      if (v == "auto")
        req.standard = Standard::Auto;
      else if (v == "pal")
        req.standard = Standard::Pal;
      else if (v == "ntsc")
        req.standard = Standard::Ntsc;
      else
        return fail("--standard must be auto, pal or ntsc, not \"" + v + "\"");
    } else if (name == "--screen") {
      if (auto e = needValue())
        return *e;
      if (v == "auto")
        req.screen = Screen::Auto;
      else if (v == "4:3")
        req.screen = Screen::Narrow;
      else if (v == "16:9")
        req.screen = Screen::Wide;
      else
        return fail("--screen must be auto, 4:3 or 16:9, not \"" + v + "\"");
    } else if (name == "--target-size") {
      if (auto e = needValue())
        return *e;
      int64_t n;
      if (!parseInt(v, n) || n < 1 || n > 1000000)
        return fail("--target-size must be a size in MB, not \"" + v + "\"");
      req.targetSizeMB = n;
    } else if (name == "--quality") {
      if (auto e = needValue())
        return *e;
      int64_t n;
      if (!parseInt(v, n) || n < 1 || n > 3)
        return fail("--quality must be 1, 2 or 3, not \"" + v + "\"");
      req.quality = int(n);
    } else if (name == "--chapters-every") {
      if (auto e = needValue())
        return *e;
      int64_t n;
      if (!parseInt(v, n) || n < 1 || n > 24 * 3600)
        return fail("--chapters-every must be a number of seconds, not \"" + v + "\"");
      req.chaptersEverySec = int(n);
    } else if (name == "--no-auto-chapters") {
      req.chaptersEverySec = 0;
    } else if (name == "--menu") {
      req.menu = true;
    } else if (name == "--no-menu") {
      req.menu = false;
    } else if (name == "--loop") {
      req.loop = true;
    } else if (name == "--no-loop") {
      req.loop = false;
    } else if (name == "--audio-lang") {
      if (auto e = needValue())
        return *e;
      if (!lastInput())
        return fail("--audio-lang must follow the INPUT it describes");
      auto codes = splitList(v);
      for (const auto &c : codes)
        if (!isLanguageCode(c))
          return fail("--audio-lang takes two-letter language codes, not \"" + c + "\"");
      lastInput()->audioLanguages = codes;
    } else if (name == "--delay") {
      if (auto e = needValue())
        return *e;
      if (!lastInput())
        return fail("--delay must follow the INPUT it describes");
      std::vector<int64_t> delays;
      for (const auto &d : splitList(v)) {
        int64_t n;
        if (!parseInt(d, n) || n < -600000 || n > 600000)
          return fail("--delay takes milliseconds, not \"" + d + "\"");
        delays.push_back(n);
      }
      lastInput()->audioDelaysMs = delays;
    } else if (name == "--subtitle") {
      if (auto e = needValue())
        return *e;
      if (!lastInput())
        return fail("--subtitle must follow the INPUT it belongs to");
      lastInput()->subtitles.push_back(v);
    } else if (name == "--threads") {
      if (auto e = needValue())
        return *e;
      int64_t n;
      if (!parseInt(v, n) || n < 1 || n > 64)
        return fail("--threads must be a number from 1 to 64, not \"" + v + "\"");
      req.threads = int(n);
    } else if (name == "--force") {
      req.force = true;
    } else if (name == "--project") {
      if (auto e = needValue())
        return *e;
      req.projectFile = v;
    } else if (name == "--save-project") {
      if (auto e = needValue())
        return *e;
      req.saveProject = v;
    } else if (name == "--copy-originals") {
      req.copyOriginals = true;
    } else if (name == "--log") {
      if (auto e = needValue())
        return *e;
      req.logFile = v;
    } else if (a == "--") {
      for (++i; i < args.size(); ++i)
        req.inputs.push_back(InputRequest{args[i], {}, {}, {}});
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a);
    } else {
      req.inputs.push_back(InputRequest{a, {}, {}, {}});
    }
  }
  if (req.inputs.empty() && req.projectFile.empty())
    return fail("no INPUT given");
  return ParseResult{std::move(req), {}};
}

int chapterIntervalFor(const BuildRequest &req, double titleSeconds) {
  if (req.chaptersEverySec)
    return *req.chaptersEverySec;
  return titleSeconds >= 15 * 60 ? 5 * 60 : 0;
}

} // namespace cli
