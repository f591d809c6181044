#pragma once

// Character sets of 8-bit text (subtitle files, language files): UTF-8 checking, detection
// of the character set of text that is not UTF-8, and conversion to Unicode.

#include <string>
#include <string_view>

// Decodes UTF-8. Strict: false at the first invalid sequence (out then holds what was read
// before it); otherwise every invalid byte becomes U+FFFD and the result is true.
bool DecodeUtf8(std::string_view bytes, std::u32string &out, bool strict);

// The character set that the bytes most likely are in, as the detector names it
// ("WINDOWS-1251", "ISO-8859-7", "SHIFT_JIS"...); empty when it cannot tell or the text is
// plain ASCII.
std::string DetectCharset(std::string_view bytes);

// Whether text in this character set can be converted.
bool CharsetSupported(const std::string &charset);

// Converts text in the character set to Unicode; a byte that is not valid in it becomes
// U+FFFD. False (out empty) when the character set is not supported.
bool ConvertCharset(std::string_view bytes, const std::string &charset, std::u32string &out);

// The character-set name of a Windows code page (1251 -> "CP1251", 28597 -> "ISO-8859-7",
// 20866 -> "KOI8-R", 65001 -> "UTF-8").
std::string CharsetOfCodePage(int codePage);

// The Windows code page of a character-set name as users and the detector write it
// ("cp1251", "windows-1251", "1251", "ISO-8859-7", "koi8-r", "utf-8", "shift_jis", "big5"),
// letter case ignored; 0 when the name is unknown or its code page cannot be converted.
int CodePageOfCharset(std::string_view name);
