/*
 * Parses and screens the --subtitle option: the value is split at colons into file, language and
 * code page, and the named file is then checked on disk and opened as a subtitle file to see
 * whether it holds subtitles.
 */
#include "cli/SubtitleOption.h"

#include "base/TextEncoding.h"
#include "subtitles/SubtitleFiles.h"

#include <cctype>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {
bool twoLetters(const std::string &s) {
  return s.size() == 2 && std::isalpha((unsigned char)s[0]) && std::isalpha((unsigned char)s[1]);
}

std::string lower(std::string s) {
  for (char &c : s)
    c = char(std::tolower((unsigned char)c));
  return s;
}
} // namespace

std::string parseSubtitleArgument(const std::string &value, SubtitleArgument &arg) {
  arg = SubtitleArgument{value, {}, kAutomaticCodePage};
  const size_t last = value.rfind(':');
  // No colon, or one only at the start, leaves the whole value as the file name; so does
  // "C:/subs/a.srt", whose tail after its only colon is not two letters.
  if (last == std::string::npos || last == 0)
    return {};
  const std::string tail = value.substr(last + 1);
  const size_t before = value.rfind(':', last - 1);
  if (before != std::string::npos && before > 0) {
    const std::string middle = value.substr(before + 1, last - before - 1);
    // The three-part form needs an empty or two-letter middle and a tail without '/', e.g.
    // "a.srt:ru:cp1251" or "a.srt::koi8-r"; only then does an unknown character set become an
    // error.
    if ((middle.empty() || twoLetters(middle)) && !tail.empty() && tail.find('/') == std::string::npos) {
      const int cp = CodePageOfCharset(tail);
      if (cp == 0)
        return "--subtitle: unknown character set \"" + tail + "\"";
      arg.fileName = value.substr(0, before);
      arg.language = lower(middle);
      arg.codePage = cp;
      return {};
    }
  }
  if (twoLetters(tail)) {
    arg.fileName = value.substr(0, last);
    arg.language = lower(tail);
  }
  return {};
}

std::string checkSubtitleFile(const SubtitleArgument &arg) {
  const std::string &name = arg.fileName;
  std::error_code ec;
  const fs::file_status st = fs::status(name, ec);
  if (!fs::exists(st))
    return name + ": no such file";
  if (fs::is_directory(st))
    return name + ": is a folder, not a subtitle file";
  if (!fs::is_regular_file(st))
    return name + ": is not a regular file";
  if (::access(name.c_str(), R_OK) != 0)
    return name + ": the file cannot be read";
  // A file object of its own reads the file at once, as the project's subtitle does.
  TSttFile probe;
  probe.code_page = arg.codePage;
  probe.Open(name);
  if (probe.Kind() != TSttFile::sk_none)
    return {};
  // The extension is compared in lower case, so a file ending in .SRT that loads nothing reports
  // the loader's error or that it holds no subtitles.
  std::string ext = lower(fs::path(name).extension().string());
  if (ext != ".srt" && ext != ".sub" && ext != ".idx")
    return name + ": is not an SRT, SUB or IDX file";
  return probe.LoadError().empty() ? name + ": holds no subtitles" : probe.LoadError();
}

} // namespace cli
