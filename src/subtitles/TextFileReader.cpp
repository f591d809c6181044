// Reading subtitle text files: encoding detection, code-page conversion, lines, times.

#include <cstdio>

#include "base/TextEncoding.h"
#include "subtitles/SubtitleFiles.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Reads 16-bit units starting at byte from, in the given byte order. An odd byte left at the end
// is dropped. A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD.
void decodeUtf16(const std::string &in, size_t from, bool bigEndian, std::u32string &out) {
  out.clear();
  auto unit = [&](size_t i) {
    uint8_t a = uint8_t(in[i]), b = uint8_t(in[i + 1]);
    return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
  };
  size_t i = from;
  while (i + 1 < in.size()) {
    char32_t u = unit(i);
    i += 2;
    // A high surrogate is joined only to a low one that directly follows it. Otherwise the next
    // unit is not consumed and is read again on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDBFF) || (u >= 0xDC00 && u <= 0xDFFF) ? kReplacement : u;
  }
}
} // namespace

// The checks run in this order: byte-order marks, NUL bytes, pure ASCII, strict UTF-8, and only
// then the code page. The result is true in every case except NUL bytes. After the Latin-1
// fallback, error is still filled in although the result is true.
bool DecodeSubtitleText(const std::string &bytes, int codePage, std::u32string &text, std::string &error,
                        std::string *used) {
  error.clear();
  text.clear();
  std::string how;
  auto starts = [&](std::initializer_list<uint8_t> bom) {
    if (bytes.size() < bom.size())
      return false;
    size_t i = 0;
    for (uint8_t b : bom)
      if (uint8_t(bytes[i++]) != b)
        return false;
    return true;
  };
  auto done = [&](const std::string &what) {
    if (used)
      *used = what;
    return true;
  };
  if (starts({0xEF, 0xBB, 0xBF})) {
    DecodeUtf8(std::string_view(bytes).substr(3), text, false);
    return done("UTF-8 (byte-order mark)");
  }
  if (starts({0xFF, 0xFE})) {
    decodeUtf16(bytes, 2, false, text);
    return done("UTF-16LE (byte-order mark)");
  }
  if (starts({0xFE, 0xFF})) {
    decodeUtf16(bytes, 2, true, text);
    return done("UTF-16BE (byte-order mark)");
  }
  // Once no byte-order mark has matched, a single NUL byte anywhere rejects the data.
  if (bytes.find('\0') != std::string::npos) {
    error = "not a text file";
    return false;
  }
  bool ascii = true;
  for (char c : bytes)
    if (uint8_t(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    text.assign(bytes.begin(), bytes.end());
    return done("ASCII");
  }
  if (DecodeUtf8(bytes, text, true))
    return done("UTF-8");
  // Neither UTF-8 nor marked: the code page chosen for the file, else the detector's guess,
  // else the default code page.
  std::string charset;
  if (codePage != kAutomaticCodePage) {
    charset = CharsetOfCodePage(codePage);
    how = charset + " (code page setting)";
  } else {
    charset = DetectCharset(bytes);
    if (CharsetSupported(charset)) {
      how = charset + " (detected)";
    } else {
      // codePage is replaced here, so a failed conversion names the default code page in its
      // error.
      codePage = kDefaultCodePage;
      charset = CharsetOfCodePage(codePage);
      how = charset + " (not detected; default code page)";
    }
  }
  if (ConvertCharset(bytes, charset, text))
    return done(how);
  // Unknown code page: the bytes are taken as Latin-1 so that the text is not lost.
  error = "code page " + std::to_string(codePage) + " is not supported";
  text.clear();
  for (char c : bytes)
    text += char32_t(uint8_t(c));
  return done("ISO-8859-1");
}

// CR LF counts as one break. A break at the very end adds no empty last line, and empty text gives
// no lines. Two breaks in a row give an empty line: "a\n\nb" gives "a", "", "b".
std::vector<std::u32string> SplitTextLines(const std::u32string &text) {
  std::vector<std::u32string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r' || text[i] == U'\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
        ++i;
      start = i + 1;
    }
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

bool ParseSrtTime(const std::u32string &text, int64_t &ms) {
  size_t i = 0;
  while (i < text.size() && text[i] == U' ')
    ++i;
  int64_t parts[3] = {0, 0, 0};
  int count = 0;
  // Reads up to three numbers, each of up to 9 digits. A tenth digit is left unread, so the final
  // end check rejects the text. Hours have no upper limit; minutes and seconds must be under 60.
  while (count < 3) {
    size_t digits = 0;
    int64_t v = 0;
    while (i < text.size() && text[i] >= U'0' && text[i] <= U'9' && digits < 9) {
      v = v * 10 + int64_t(text[i] - U'0');
      ++i, ++digits;
    }
    if (digits == 0)
      return false;
    parts[count++] = v;
    if (count < 3 && i < text.size() && text[i] == U':')
      ++i;
    else
      break;
  }
  if (count < 3 || parts[1] >= 60 || parts[2] >= 60)
    return false;
  // The fraction of a second after ',' or '.': a decimal fraction, so "5" is 500 ms and "05"
  // 50 ms; digits beyond the millisecond are dropped.
  int64_t fraction = 0;
  if (i < text.size() && (text[i] == U',' || text[i] == U'.')) {
    ++i;
    size_t digits = 0;
    // The scale runs 100, 10, 1, 0, so digits after the third add nothing. "01:02:03,5" gives
    // ((1·60 + 2)·60 + 3)·1000 + 500 = 3723500.
    int64_t scale = 100;
    while (i < text.size() && text[i] >= U'0' && text[i] <= U'9' && digits < 9) {
      fraction += int64_t(text[i] - U'0') * scale;
      scale /= 10;
      ++i, ++digits;
    }
    if (digits == 0)
      return false;
  }
  while (i < text.size() && text[i] == U' ')
    ++i;
  // Anything left after the time and trailing spaces, such as an arrow or a second time, makes the
  // whole text invalid.
  if (i != text.size())
    return false;
  ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + fraction;
  return true;
}

// Negative times print as zero, and hours may take more than two digits. 3723500 prints as
// "01:02:03,500".
std::string FormatSubtitleTime(int64_t ms) {
  if (ms < 0)
    ms = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", (long long)(ms / 3600000),
                (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
  return buf;
}
