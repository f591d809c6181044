// Reading subtitle text files: encoding detection, code-page conversion, lines, times.

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "subtitles/SubtitleFiles.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8; false at the first invalid sequence when strict, else substitutes.
bool decodeUtf8(const std::string &in, size_t from, std::u32string &out, bool strict) {
  out.clear();
  out.reserve(in.size() - from);
  size_t i = from;
  while (i < in.size()) {
    uint8_t b = uint8_t(in[i]);
    if (b < 0x80) {
      out += char32_t(b);
      ++i;
      continue;
    }
    int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (b >= 0xF5)
      extra = -1;
    char32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
    bool ok = extra > 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + size_t(k) >= in.size()) {
        ok = false;
        break;
      }
      uint8_t cb = uint8_t(in[i + size_t(k)]);
      if ((cb & 0xC0) != 0x80)
        ok = false;
      else
        c = c << 6 | (cb & 0x3F);
    }
    if (ok) {
      // Overlong forms, surrogates and values beyond the code space are invalid.
      if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
          (c >= 0xD800 && c <= 0xDFFF))
        ok = false;
    }
    if (!ok) {
      if (strict)
        return false;
      out += kReplacement;
      ++i;
      continue;
    }
    out += c;
    i += size_t(extra) + 1;
  }
  return true;
}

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
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      char32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
  }
}

std::string charsetOf(int cp) {
  switch (cp) {
  case 65001:
    return "UTF-8";
  case 20866:
    return "KOI8-R";
  case 21866:
    return "KOI8-U";
  case 10000:
    return "MACINTOSH";
  case 936:
    return "GBK";
  case 28603:
    return "ISO-8859-13";
  case 28605:
    return "ISO-8859-15";
  case 38598:
    return "ISO-8859-8";
  default:
    break;
  }
  if (cp >= 28591 && cp <= 28599)
    return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

struct IconvCloser {
  void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

bool convertCodePage(const std::string &in, int cp, std::u32string &out) {
  iconv_t cd = iconv_open("UTF-32LE", charsetOf(cp).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  std::unique_ptr<void, IconvCloser> guard(cd);
  out.clear();
  std::string buf(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char *dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    size_t produced = buf.size() - dstLeft;
    for (size_t k = 0; k + 3 < produced; k += 4)
      out += char32_t(uint8_t(buf[k]) | uint8_t(buf[k + 1]) << 8 | uint8_t(buf[k + 2]) << 16 |
                      uint32_t(uint8_t(buf[k + 3])) << 24);
    if (r == size_t(-1)) {
      if (errno == E2BIG)
        continue;
      // Invalid or incomplete sequence: one replacement character, skip a byte.
      out += kReplacement;
      ++src;
      --srcLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}
} // namespace

bool DecodeSubtitleText(const std::string &bytes, int codePage, std::u32string &text, std::string &error) {
  error.clear();
  text.clear();
  auto starts = [&](std::initializer_list<uint8_t> bom) {
    if (bytes.size() < bom.size())
      return false;
    size_t i = 0;
    for (uint8_t b : bom)
      if (uint8_t(bytes[i++]) != b)
        return false;
    return true;
  };
  if (starts({0xEF, 0xBB, 0xBF})) {
    decodeUtf8(bytes, 3, text, false);
    return true;
  }
  if (starts({0xFF, 0xFE})) {
    decodeUtf16(bytes, 2, false, text);
    return true;
  }
  if (starts({0xFE, 0xFF})) {
    decodeUtf16(bytes, 2, true, text);
    return true;
  }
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
  if (ascii || decodeUtf8(bytes, 0, text, true)) {
    if (ascii)
      text.assign(bytes.begin(), bytes.end());
    return true;
  }
  if (convertCodePage(bytes, codePage, text))
    return true;
  // Unknown code page: the bytes are taken as Latin-1 so that the text is not lost.
  error = "code page " + std::to_string(codePage) + " is not supported";
  text.clear();
  for (char c : bytes)
    text += char32_t(uint8_t(c));
  return true;
}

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
  if (i != text.size())
    return false;
  ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + fraction;
  return true;
}

std::string FormatSubtitleTime(int64_t ms) {
  if (ms < 0)
    ms = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", (long long)(ms / 3600000),
                (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
  return buf;
}
