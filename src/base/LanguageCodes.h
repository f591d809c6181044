#pragma once

// Language codes of the disc: a DVD names the language of a sound or sub-picture stream by
// two letters (ISO 639-1), while containers and file names use three letters (ISO 639-2, in
// its bibliographic "fre", "ger" and terminologic "fra", "deu" forms) or two.

#include <string>
#include <string_view>

// The two lower-case letters of a language tag of two or three letters, of either case
// ("fre", "fra", "FR" -> "fr"); empty for a tag that names no language of the table
// ("und", "mul", "zxx", "", "english").
std::string TwoLetterLanguage(std::string_view tag);

// The language a subtitle file's name gives after the video's name: the last dot-separated
// part before the extension, or its first piece before '-' or '_' ("holiday.fr.srt",
// "holiday.fre.srt", "holiday.pt-BR.srt"), else the part after the last '_' ("holiday_de.srt").
// Two letters, or empty when the name names no language ("holiday.srt", "it.srt").
std::string LanguageOfFileName(std::string_view fileName);
