/*
 * Tests parseBuildArguments, parseMenuPreviewArguments and parseFontArgument: option spellings,
 * per-input settings, menu choices left unset, and the wording of refusals. The last two tests tie
 * buildOptions, the option table, to usageText and the parser in both directions. An option added
 * to the table must therefore appear in the help, parse and change the request, and every option
 * word in the help must be known to one of the parsers. kExampleValues needs an entry for each new
 * option that takes a value.
 */
#include "cli/CommandLine.h"
#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

using namespace cli;

TEST(BuildArguments, OptionsAndPerInputTrackSettings) {
  // --audio-lang and --delay come after a.mkv and belong to it, so b.avi gets none; options that
  // apply to the whole build may appear anywhere.
  auto r = parseBuildArguments({"-o", "out", "--standard", "ntsc", "--screen=16:9", "a.mkv", "--audio-lang",
                                "en,fr", "--delay", "-120,40", "b.avi", "--quality", "1", "--target-size",
                                "700", "--threads", "2", "--force", "--no-auto-chapters", "--log", "x.log", "--no-loop"});
  ASSERT_TRUE(r.request) << r.error;
  const auto &q = *r.request;
  EXPECT_EQ(q.output, "out");
  EXPECT_EQ(q.standard, Standard::Ntsc);
  EXPECT_EQ(q.screen, Screen::Wide);
  EXPECT_EQ(q.resolution, Resolution::Auto);
  EXPECT_EQ(parseBuildArguments({"a.avi", "--resolution", "full"}).request->resolution, Resolution::Full);
  ASSERT_EQ(q.inputs.size(), 2u);
  EXPECT_EQ(q.inputs[0].path, "a.mkv");
  EXPECT_EQ(q.inputs[0].audioLanguages, (std::vector<std::string>{"en", "fr"}));
  EXPECT_EQ(q.inputs[0].audioDelaysMs, (std::vector<int64_t>{-120, 40}));
  EXPECT_TRUE(q.inputs[1].audioLanguages.empty());
  EXPECT_EQ(q.quality, 1);
  EXPECT_EQ(q.targetSizeMB, 700);
  EXPECT_EQ(q.threads, 2);
  EXPECT_TRUE(q.force);
  // --no-auto-chapters sets chaptersEverySec to 0.
  EXPECT_EQ(q.chaptersEverySec, 0);
  EXPECT_EQ(q.logFile, "x.log");
  EXPECT_EQ(q.loop, false);
  EXPECT_EQ(parseBuildArguments({"a.avi"}).request->loop, std::nullopt);
}

// Each menu choice given overrides the project's; those not given stay unset (nullopt).
TEST(BuildArguments, MenuChoices) {
  // An empty --menu-title is kept as an empty string rather than left unset, and --item-font
  // without a size gives size 0.
  auto r = parseBuildArguments({"a.avi", "--menu-title", "", "--menu-background=back.jpg", "--entries-per-page",
                                "24", "--title-font", "DejaVu Serif,30", "--item-font", "Liberation Sans",
                                "--no-auto-play", "--sequential", "--menu-aspect", "16:9", "--chapter-menus",
                                "--no-menu"});
  ASSERT_TRUE(r.request) << r.error;
  const auto &q = *r.request;
  EXPECT_EQ(q.menu, false);
  EXPECT_EQ(q.menuTitle, "");
  EXPECT_EQ(q.menuBackground, "back.jpg");
  EXPECT_EQ(q.entriesPerPage, 24);
  EXPECT_EQ(q.titleFont, (FontRequest{"DejaVu Serif", 30}));
  EXPECT_EQ(q.itemFont, (FontRequest{"Liberation Sans", 0}));
  EXPECT_EQ(q.autoPlay, false);
  EXPECT_EQ(q.sequential, true);
  EXPECT_EQ(q.loop, std::nullopt);
  EXPECT_EQ(q.menuAspect, MenuAspect::Wide);
  EXPECT_EQ(q.chapterMenus, true);

  const BuildRequest plain = *parseBuildArguments({"a.avi"}).request;
  EXPECT_EQ(plain.menu, std::nullopt);
  EXPECT_EQ(plain.menuTitle, std::nullopt);
  EXPECT_EQ(plain.entriesPerPage, std::nullopt);
  EXPECT_EQ(plain.titleFont, std::nullopt);
  EXPECT_EQ(plain.autoPlay, std::nullopt);
  EXPECT_EQ(plain.menuAspect, std::nullopt);
  EXPECT_EQ(plain.chapterMenus, std::nullopt);
}

TEST(BuildArguments, MenuPreviewTakesThePageAndNeedsAPicture) {
  // -o and --page may follow the inputs, and --entries-per-page lands on the request as it does
  // for the build command.
  auto p = parseMenuPreviewArguments({"a.avi", "--entries-per-page", "2", "b.avi", "-o", "page.png", "--page", "3"});
  ASSERT_TRUE(p.request) << p.error;
  EXPECT_EQ(p.page, 3);
  EXPECT_EQ(p.request->output, "page.png");
  EXPECT_EQ(p.request->entriesPerPage, 2);
  EXPECT_EQ(p.request->inputs.size(), 2u);
  // Without --page the page is 1, and --page may also come before the inputs.
  EXPECT_EQ(parseMenuPreviewArguments({"a.avi", "-o", "p.png"}).page, 1);
  EXPECT_EQ(parseMenuPreviewArguments({"--page=2", "a.avi", "-o", "p.png"}).page, 2);
  const struct {
    std::vector<std::string> args;
    const char *fragment;
  } refused[] = {
      {{"a.avi"}, "needs -o PAGE.png"},
      {{"a.avi", "-o", "p.png", "--page", "0"}, "page number from 1, not \"0\""},
      {{"a.avi", "-o", "p.png", "--page"}, "--page needs a value"},
      {{"-o", "p.png"}, "no INPUT"},
  };
  for (const auto &c : refused) {
    auto r = parseMenuPreviewArguments(c.args);
    EXPECT_FALSE(r.request);
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
  }
}

TEST(BuildArguments, FontArguments) {
  const struct {
    const char *value;
    FontRequest font; // when accepted
    const char *error; // fragment of the refusal, or null
  } cases[] = {
      {"Tahoma,18", {"Tahoma", 18}, nullptr},
      {" DejaVu Sans , 12", {"DejaVu Sans", 12}, nullptr},
      {"Family, with comma,9", {"Family, with comma", 9}, nullptr},
      {"Arial", {"Arial", 0}, nullptr},
      {"Arial,0", {}, "size in points from 1 to 200"},
      {"Arial,201", {}, "size in points from 1 to 200"},
      {"Arial,big", {}, "size in points from 1 to 200"},
      {"Arial,", {}, "size in points from 1 to 200"},
      {",18", {}, "needs a font family"},
      {"", {}, "needs a font family"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    FontRequest font;
    const std::string why = parseFontArgument("--title-font", c.value, font);
    if (c.error) {
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
      // rfind at 0 checks that the refusal starts with the option name and a space.
      EXPECT_EQ(why.rfind("--title-font ", 0), 0u) << why;
    } else {
      EXPECT_EQ(why, "");
      EXPECT_EQ(font, c.font);
    }
  }
}

TEST(BuildArguments, EmbeddedSubtitleChoicesBelongToTheirInput) {
  // --subtitle-tracks belongs to the input before it. b.mkv is given none, so its tracks stay
  // nullopt.
  auto r = parseBuildArguments({"a.mkv", "--subtitle-tracks", "2,0", "b.mkv", "c.mkv", "--subtitle-tracks=1",
                                "--no-embedded-subtitles"});
  ASSERT_TRUE(r.request) << r.error;
  const auto &q = *r.request;
  ASSERT_EQ(q.inputs.size(), 3u);
  EXPECT_EQ(q.inputs[0].subtitleTracks, (std::vector<int>{2, 0}));
  EXPECT_EQ(q.inputs[1].subtitleTracks, std::nullopt); // all of b's tracks, unless dropped
  EXPECT_EQ(q.inputs[2].subtitleTracks, (std::vector<int>{1}));
  EXPECT_TRUE(q.noEmbeddedSubtitles);
  EXPECT_FALSE(parseBuildArguments({"a.mkv"}).request->noEmbeddedSubtitles);
}

TEST(BuildArguments, UsageErrorsNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char *fragment;
  } cases[] = {
      {{}, "no INPUT"},
      {{"--audio-lang", "en", "a.avi"}, "must follow the INPUT"},
      {{"a.avi", "--audio-lang", "eng"}, "two-letter"},
      {{"a.avi", "--delay", "x"}, "milliseconds"},
      {{"a.avi", "--standard", "secam"}, "auto, pal or ntsc"},
      {{"a.avi", "--screen", "21:9"}, "4:3 or 16:9"},
      {{"a.avi", "--resolution", "704"}, "auto, full or half"},
      {{"a.avi", "--quality", "4"}, "1, 2 or 3"},
      {{"a.avi", "--target-size"}, "needs a value"},
      {{"a.avi", "--bogus"}, "unknown option --bogus"},
      {{"a.avi", "--chapters-every", "0"}, "seconds"},
      {{"--subtitle-tracks", "0", "a.avi"}, "must follow the INPUT"},
      {{"a.avi", "--subtitle-tracks", "-1"}, "track numbers from 0, not \"-1\""},
      {{"a.avi", "--subtitle-tracks", "0,,2"}, "track numbers from 0, not \"\""},
      {{"a.avi", "--subtitle-tracks", "en"}, "track numbers from 0, not \"en\""},
      {{"a.avi", "--subtitle-tracks", ""}, "at least one track number"},
      {{"a.avi", "--subtitle", "a.srt:ru:cp9999"}, "unknown character set \"cp9999\""},
      {{"a.avi", "--entries-per-page", "0"}, "from 1 to 24, not \"0\""},
      {{"a.avi", "--entries-per-page", "25"}, "from 1 to 24, not \"25\""},
      {{"a.avi", "--menu-aspect", "1:1"}, "auto, 4:3 or 16:9, not \"1:1\""},
      {{"a.avi", "--item-font", "Arial,x"}, "--item-font takes"},
  };
  // Each case must give no request and an error that contains the fragment; a per-input option
  // placed before any input is refused.
  for (const auto &c : cases) {
    auto r = parseBuildArguments(c.args);
    EXPECT_FALSE(r.request);
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
  }
}

// A valid value of each option that takes one, unlike the default where there is a default.
const std::map<std::string, std::string> kExampleValues = {
    {"--output", "out"},      {"--standard", "pal"},      {"--screen", "16:9"},
    {"--target-size", "700"}, {"--quality", "1"},         {"--chapters-every", "60"},
    {"--audio-lang", "fr"},   {"--delay", "40"},          {"--threads", "2"},
    {"--subtitle", "a.srt"},  {"--project", "p.Vidproj"}, {"--save-project", "s.Vidproj"},
    {"--log", "x.log"},       {"--resolution", "half"},   {"--subtitle-tracks", "0,2"},
    {"--menu-title", "Holidays"}, {"--menu-background", "b.png"}, {"--entries-per-page", "6"},
    {"--title-font", "Serif,30"}, {"--item-font", "Sans,12"},     {"--menu-aspect", "4:3"},
};

// On a refusal the expectation fails and names the last argument; a default BuildRequest is
// returned so the caller's comparisons still run.
BuildRequest parsed(const std::vector<std::string> &args) {
  auto r = parseBuildArguments(args);
  EXPECT_TRUE(r.request) << args.back() << ": " << r.error;
  return r.request.value_or(BuildRequest{});
}

// "  SYNOPSIS   HELP" is a line of the help text.
bool helpHasLine(const std::string &help, const BuildOption &o) {
  // A matching line starts with two spaces, the synopsis and one space, ends with the help, and
  // holds only spaces between the two.
  const std::string start = "  " + o.synopsis() + " ";
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    // The size check keeps start and help from overlapping, so the unsigned length passed to
    // substr below cannot wrap.
    if (line.rfind(start, 0) != 0 || !line.ends_with(o.help) || line.size() < start.size() + o.help.size())
      continue;
    const std::string gap = line.substr(start.size(), line.size() - start.size() - o.help.size());
    if (gap.find_first_not_of(' ') == std::string::npos)
      return true;
  }
  return false;
}

// --help and the parser read one table: each of its options has its line in the help and is
// understood by the parser, in every spelling, and changes the request.
TEST(BuildArguments, EveryOptionIsInTheHelpAndParses) {
  const std::string help = usageText();
  const BuildRequest plain = parsed({"a.avi"});
  for (const BuildOption &o : buildOptions()) {
    SCOPED_TRACE(std::string(o.name));
    EXPECT_TRUE(helpHasLine(help, o)) << help;
    // A flag must change the request: compared with no flag at all, or with its opposite flag when
    // it has one.
    if (!o.takesValue()) {
      const BuildRequest on = parsed({"a.avi", std::string(o.name)});
      EXPECT_NE(on, o.opposite.empty() ? plain : parsed({"a.avi", std::string(o.opposite)}));
      continue;
    }
    ASSERT_TRUE(kExampleValues.count(std::string(o.name))) << "no example value for this option";
    const std::string value = kExampleValues.at(std::string(o.name));
    // The value must change the request, and the name=value form and the alias must each give the
    // same request as the separate form.
    const BuildRequest separate = parsed({"a.avi", std::string(o.name), value});
    EXPECT_NE(separate, plain);
    EXPECT_EQ(parsed({"a.avi", std::string(o.name) + "=" + value}), separate);
    if (!o.alias.empty()) {
      EXPECT_EQ(parsed({"a.avi", std::string(o.alias), value}), separate);
    }
  }
}

// The other way round: no option word of the usage text is unknown to the parser.
TEST(BuildArguments, EveryOptionTheHelpNamesIsKnown) {
  const std::string help = usageText();
  // Captures words of one or two dashes followed by lower-case letters or dashes, where the word
  // starts the text or follows whitespace, '[' or '|'; group 2 is the option word.
  const std::regex word(R"((^|[\s\[|])(--?[a-z][a-z-]*))");
  int words = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), word); it != std::sregex_iterator(); ++it) {
    const std::string option = (*it)[2];
    ++words;
    // A build option, or one of menu-preview's own.
    auto r = parseBuildArguments({"a.avi", option, "1"});
    auto p = parseMenuPreviewArguments({"a.avi", "-o", "p.png", option, "1"});
    EXPECT_TRUE(r.error.find("unknown option") == std::string::npos ||
                p.error.find("unknown option") == std::string::npos)
        << option << ": " << r.error;
  }
  // There must be at least as many option words as table entries, so the regex cannot pass by
  // finding none.
  EXPECT_GE(words, int(buildOptions().size()));
}

