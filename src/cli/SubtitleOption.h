#pragma once

#include <string>

namespace cli {

// The value of --subtitle: FILE, FILE:LANG, FILE:LANG:CHARSET or FILE::CHARSET.
struct SubtitleArgument {
  std::string fileName;
  std::string language; // two lower-case letters; empty: the language the name or settings give
  int codePage = 0;     // of text that is not UTF-8; 0: detected from the text
};

// Splits the option's value: the text after the last ':' is the language when it is two
// letters; after two ':' the last part is a character set ("cp1251", "windows-1251",
// "iso-8859-7", "koi8-r"...) and the middle one an optional language. A ':' inside a path
// stays part of the name. Empty, or why the value cannot be used (an unknown character set).
std::string parseSubtitleArgument(const std::string &value, SubtitleArgument &arg);

// Why a subtitle file the user named cannot be attached, as one line naming the file
// ("a.srt: no such file", "a.srt: not a text file", "no subtitles found in a.srt"); empty
// when it holds subtitles. Checked before anything is converted.
std::string checkSubtitleFile(const SubtitleArgument &arg);

} // namespace cli
