// --subtitle FILE[:LANG[:CHARSET]]: the value's parts, and the check of the file before
// anything is converted.

#include "cli/SubtitleOption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

// The value splits on colons into file, language and character set. The language is lowercased, an
// empty middle part means no language, and the character set may be a name in any case or a bare
// number; it ends up as codePage.
TEST(SubtitleOption, ValueParts) {
  struct Case {
    const char *value;
    const char *file, *language;
    int codePage;
    const char *error; // part of the refusal; null: accepted
  } cases[] = {
      {"a.srt", "a.srt", "", 0, nullptr},
      {"a.srt:FR", "a.srt", "fr", 0, nullptr},
      {"a.srt:ru:cp1251", "a.srt", "ru", 1251, nullptr},
      {"a.srt:ru:WINDOWS-1251", "a.srt", "ru", 1251, nullptr},
      {"a.srt::koi8-r", "a.srt", "", 20866, nullptr},
      {"a.srt:el:iso-8859-7", "a.srt", "el", 28597, nullptr},
      {"a.srt:he:1255", "a.srt", "he", 1255, nullptr},
      {"dir:x/a.srt", "dir:x/a.srt", "", 0, nullptr},
      {"a:b:c.srt", "a:b:c.srt", "", 0, nullptr}, // no language in the middle: all name
      {"a.srt:ru:klingon", nullptr, nullptr, 0, "unknown character set \"klingon\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    cli::SubtitleArgument arg;
    // When the part after the name does not read as a language, the whole value stays the file
    // name, so names with colons such as dir:x/a.srt pass through.
    const std::string why = cli::parseSubtitleArgument(c.value, arg);
    if (c.error) {
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(why, "");
    EXPECT_EQ(arg.fileName, c.file);
    EXPECT_EQ(arg.language, c.language);
    EXPECT_EQ(arg.codePage, c.codePage);
  }
}

// checkSubtitleFile returns an empty string for a file it accepts and one line of refusal
// otherwise. Most refusals begin with the file path, but for empty or cue-less files the path
// comes at the end.
TEST(SubtitleOption, FilesThatCannotBeAttached) {
  const fs::path dir = fs::temp_directory_path() / ("vidorra_subtitleoption_" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder.srt");
  auto write = [&](const char *name, const std::string &bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const std::string good = write("good.srt", "00:00:01,000 --> 00:00:02,000\nhello\n");
  const std::string binary = write("binary.srt", std::string("\x00\x01\x02\xff\xfe\x00garbage", 14));
  const std::string empty = write("empty.srt", "");
  const std::string nocue = write("nocue.srt", "1\nno time line here\n");
  // The content is valid SRT, but the .txt extension alone is enough to refuse it.
  const std::string text = write("notes.txt", "00:00:01,000 --> 00:00:02,000\nhello\n");
  // An .idx file with no .sub beside it is refused by their shared stem, not by its own name.
  const std::string idx = write("orphan.idx", "size: 720x576\nid: en, index: 0\n");
  const struct {
    std::string file;
    std::string line;
  } cases[] = {
      {good, ""},
      {(dir / "missing.srt").string(), (dir / "missing.srt").string() + ": no such file"},
      {(dir / "folder.srt").string(), (dir / "folder.srt").string() + ": is a folder, not a subtitle file"},
      {binary, binary + ": not a text file"},
      {empty, "no subtitles found in " + empty},
      {nocue, "no subtitles found in " + nocue},
      {text, text + ": is not an SRT, SUB or IDX file"},
      {idx, (dir / "orphan").string() + ".sub or .idx is missing"},
  };
  for (const auto &c : cases) {
    cli::SubtitleArgument arg;
    arg.fileName = c.file;
    EXPECT_EQ(cli::checkSubtitleFile(arg), c.line);
  }
  fs::remove_all(dir);
}
