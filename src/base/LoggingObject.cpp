/*
 * Expands a printf-like format one conversion at a time against typed variant arguments. Each
 * specifier goes to snprintf only after its argument's type is checked, and any mismatch makes the
 * whole format come back raw.
 */
#include "base/LoggingObject.h"

#include <cstdio>
#include <optional>

namespace {

// Formats one conversion; nullopt when the argument does not fit the specifier.
std::optional<std::string> formatOne(const std::string &spec, char conv, const TLogArg &a) {
  char buf[512];
  int n = -1;
  switch (conv) {
  case 's':
    if (auto s = std::get_if<std::string>(&a)) {
      std::string f = spec + "s";
      // Strings are measured first with a null buffer, so %s has no length cap, unlike the numeric
      // cases with their 512-byte buffer.
      n = std::snprintf(nullptr, 0, f.c_str(), s->c_str());
      if (n < 0)
        return std::nullopt;
      std::string out(size_t(n) + 1, '\0');
      std::snprintf(out.data(), out.size(), f.c_str(), s->c_str());
      out.resize(size_t(n));
      return out;
    }
    return std::nullopt;
  case 'd':
  case 'u':
  case 'x':
  case 'X': {
    long long v;
    if (auto i = std::get_if<int64_t>(&a))
      v = *i;
    else if (auto u = std::get_if<uint64_t>(&a))
      v = (long long)*u;
    else
      return std::nullopt;
    // The ll length makes snprintf read the long long or unsigned long long passed below, whatever
    // width the original argument had.
    std::string f = spec + "ll" + conv;
    if (conv == 'd')
      n = std::snprintf(buf, sizeof buf, f.c_str(), v);
    else {
      // Hexadecimal of a negative 32-bit value shows its 32-bit pattern.
      unsigned long long uv = (unsigned long long)v;
      // Example: int64 -1 with %x prints ffffffff instead of sixteen f's; values below INT32_MIN
      // and all uint64 arguments keep their full 64 bits.
      if (std::holds_alternative<int64_t>(a) && v < 0 && v >= INT32_MIN)
        uv &= 0xFFFFFFFFull;
      n = std::snprintf(buf, sizeof buf, f.c_str(), uv);
    }
    break;
  }
  case 'f':
  case 'g':
  case 'e': {
    double v;
    if (auto d = std::get_if<double>(&a))
      v = *d;
    else if (auto i = std::get_if<int64_t>(&a))
      v = double(*i);
    else if (auto u = std::get_if<uint64_t>(&a))
      v = double(*u);
    else
      return std::nullopt;
    std::string f = spec + conv;
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
    break;
  }
  default:
    return std::nullopt;
  }
  // Truncated output counts as failure, so the caller falls back to the unformatted text.
  if (n < 0 || size_t(n) >= sizeof buf)
    return std::nullopt;
  return std::string(buf, size_t(n));
}

} // namespace

std::string FormatLogText(std::string_view fmt, const TLogArgs &args) {
  std::string out;
  size_t argi = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[flags][width][.precision]conv
    size_t j = i + 1;
    std::string spec = "%";
    while (j < fmt.size() && (fmt[j] == '-' || fmt[j] == '0' || fmt[j] == '+' || fmt[j] == ' '))
      spec += fmt[j++];
    int digits = 0;
    // Width and precision take at most three digits each; a fourth digit is read as the conversion
    // letter, so "%1234d" reaches formatOne with '4' and fails.
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && digits < 3)
      spec += fmt[j++], ++digits;
    if (j < fmt.size() && fmt[j] == '.') {
      spec += fmt[j++];
      digits = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && digits < 3)
        spec += fmt[j++], ++digits;
    }
    // Running out of format or arguments discards what was built and returns the format unchanged;
    // surplus arguments are simply ignored.
    if (j >= fmt.size() || argi >= args.size())
      return std::string(fmt);
    auto piece = formatOne(spec, fmt[j], args[argi]);
    if (!piece)
      return std::string(fmt);
    out += *piece;
    ++argi;
    i = j;
  }
  return out;
}

const char *SeverityName(TSeverity s) {
  switch (s) {
  case EVT_INFO:
    return "info";
  case EVT_WARNING:
    return "warning";
  case EVT_ERROR:
    return "error";
  case EVT_CRITICAL:
    return "critical";
  default:
    // EVT_FILE, EVT_READ, EVT_WRITE, EVT_UNKNOWN and EVT_DEBUG all land here.
    return "misc";
  }
}
