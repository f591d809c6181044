/*
 * Turns 8-bit text into Unicode code points: UTF-8 is decoded by hand, and other character sets go
 * through iconv to UTF-32LE. uchardet guesses the set, and two tables translate between charset
 * names and Windows code pages. CodePageOfCharset checks its answer by opening a converter for the
 * name CharsetOfCodePage gives, so a code page is accepted only when both mappings and iconv
 * agree.
 */
#include "base/TextEncoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

struct IconvCloser {
  void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr openToUtf32(const std::string &charset) {
  iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
  // A failed iconv_open returns (iconv_t)-1 rather than null; it becomes an empty pointer here.
  if (cd == reinterpret_cast<iconv_t>(-1))
    return nullptr;
  return IconvPtr(cd);
}

struct UchardetDeleter {
  void operator()(uchardet_t ud) const { uchardet_delete(ud); }
};

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return out;
}

// The number after a prefix ("CP1251" after "CP"), 0 when the rest is not all digits.
int numberAfter(const std::string &name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
    return 0;
  int v = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    // The v > 100000 cutoff makes a long digit string give 0 instead of overflowing int.
    if (name[i] < '0' || name[i] > '9' || v > 100000)
      return 0;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}
} // namespace

bool DecodeUtf8(std::string_view in, std::u32string &out, bool strict) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    uint8_t b = uint8_t(in[i]);
    if (b < 0x80) {
      out += char32_t(b);
      ++i;
      continue;
    }
    // Lead bytes C2..DF start two-byte sequences, E0..EF three and F0..F4 four; 80..C1
    // (continuation bytes and overlong two-byte leads) and F5..FF are invalid.
    int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (b >= 0xF5)
      extra = -1;
    char32_t c = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
    bool ok = extra > 0;
    for (int k = 1; ok && k <= extra; ++k) {
      // A sequence cut off by the end of the input is invalid.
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
    // Example: E0 80 80 decodes to 0 and is rejected as overlong; ED A0 80 decodes to D800 and is
    // rejected as a surrogate.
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
      // Only the lead byte is skipped, so each continuation byte that follows yields its own
      // replacement.
      ++i;
      continue;
    }
    out += c;
    i += size_t(extra) + 1;
  }
  return true;
}

std::string DetectCharset(std::string_view bytes) {
  std::unique_ptr<struct uchardet, UchardetDeleter> ud(uchardet_new());
  if (!ud)
    return {};
  if (uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0)
    return {};
  uchardet_data_end(ud.get());
  const char *name = uchardet_get_charset(ud.get());
  std::string charset = name ? name : "";
  // A plain-ASCII verdict is reported as empty, the same as no answer.
  if (charset == "ASCII")
    charset.clear();
  return charset;
}

bool CharsetSupported(const std::string &charset) {
  return !charset.empty() && openToUtf32(charset) != nullptr;
}

bool ConvertCharset(std::string_view in, const std::string &charset, std::u32string &out) {
  out.clear();
  IconvPtr cd = openToUtf32(charset);
  if (!cd)
    return false;
  // Four output bytes per input byte plus slack; an output that still does not fit is handled by
  // the E2BIG path.
  std::string buf(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char *dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(static_cast<iconv_t>(cd.get()), &src, &srcLeft, &dst, &dstLeft);
    size_t produced = buf.size() - dstLeft;
    // Only whole 4-byte units are taken, assembled little-endian to match the "UTF-32LE" target.
    for (size_t k = 0; k + 3 < produced; k += 4)
      out += char32_t(uint8_t(buf[k]) | uint8_t(buf[k + 1]) << 8 | uint8_t(buf[k + 2]) << 16 |
                      uint32_t(uint8_t(buf[k + 3])) << 24);
    if (r == size_t(-1)) {
      // Output buffer full: what was produced is already appended, so the loop converts the rest
      // into a fresh buffer.
      if (errno == E2BIG)
        continue;
      // Invalid or incomplete sequence: one replacement character, skip a byte.
      out += kReplacement;
      ++src;
      --srcLeft;
      // Resets the converter's shift state before converting resumes after the skipped byte.
      iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

std::string CharsetOfCodePage(int cp) {
  switch (cp) {
  case 65001:
    return "UTF-8";
  case 1200:
    return "UTF-16LE";
  case 1201:
    return "UTF-16BE";
  case 20127:
    return "ASCII";
  case 20866:
    return "KOI8-R";
  case 21866:
    return "KOI8-U";
  case 10000:
    return "MACINTOSH";
  case 10007:
    return "MAC-CYRILLIC";
  case 20932:
    return "EUC-JP";
  case 54936:
    return "GB18030";
  case 28603:
    return "ISO-8859-13";
  case 28605:
    return "ISO-8859-15";
  case 38598:
    return "ISO-8859-8";
  default:
    break;
  }
  // 28591..28599 map to ISO-8859-1..9 (28597 gives ISO-8859-7); any other number becomes "CP" plus
  // the number.
  if (cp >= 28591 && cp <= 28599)
    return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

int CodePageOfCharset(std::string_view text) {
  std::string name = upperAscii(text);
  for (char &c : name)
    if (c == '_')
      c = '-';
  struct Named {
    const char *name;
    int codePage;
  } static const named[] = {
      {"UTF-8", 65001},      {"UTF8", 65001},         {"UTF-16LE", 1200},   {"UTF-16BE", 1201},
      {"ASCII", 20127},      {"US-ASCII", 20127},     {"KOI8-R", 20866},    {"KOI8-U", 21866},
      {"MACINTOSH", 10000},  {"MAC", 10000},          {"MAC-CYRILLIC", 10007},
      {"X-MAC-CYRILLIC", 10007}, {"SHIFT-JIS", 932}, {"SJIS", 932},        {"EUC-JP", 20932},
      {"EUC-KR", 949},       {"UHC", 949},            {"GBK", 936},         {"GB2312", 936},
      {"GB18030", 54936},    {"BIG5", 950},           {"TIS-620", 874},     {"ISO-8859-13", 28603},
      {"ISO-8859-15", 28605}, {"LATIN1", 28591},
  };
  int cp = 0;
  for (const Named &n : named)
    if (name == n.name)
      cp = n.codePage;
  if (!cp) {
    // Prefixes are tried in order; the empty prefix accepts a bare number such as "1251".
    for (std::string_view prefix : {"CP", "WINDOWS-", "IBM", ""})
      if ((cp = numberAfter(name, prefix)) != 0)
        break;
    // Only parts 1..9 are taken here; ISO-8859-13 and -15 come from the named table.
    for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO-8859"})
      if (int part = numberAfter(name, prefix); part >= 1 && part <= 9)
        cp = 28590 + part;
  }
  // A number iconv cannot open under its CharsetOfCodePage name gives 0.
  if (cp <= 0 || !CharsetSupported(CharsetOfCodePage(cp)))
    return 0;
  return cp;
}
