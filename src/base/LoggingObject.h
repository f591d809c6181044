#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Severity of a log entry, in the order the log and its files use.
enum TSeverity : uint8_t {
  EVT_INFO = 0,
  EVT_WARNING = 1,
  EVT_ERROR = 2,
  EVT_CRITICAL = 3,
  EVT_FILE = 4,
  EVT_READ = 5,
  EVT_WRITE = 6,
  EVT_UNKNOWN = 7,
  EVT_DEBUG = 8,
};

// Set of severities held in 16 bits, bit n = severity n.
using TSeveritySet = uint16_t;
constexpr TSeveritySet severityBit(unsigned s) { return s > 15 ? 0 : TSeveritySet(1u << s); }
constexpr TSeveritySet kAllSeverities = 0x01FF;

// One argument of a printf-like log format.
using TLogArg = std::variant<int64_t, uint64_t, double, std::string>;
using TLogArgs = std::vector<TLogArg>;

// Hook type of every reporting object: (Sender, Severity, Fmt, Args).
using TLogEvent =
    std::function<void(const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args)>;

// Formats a printf-like text: %s, %d, %x (%X), %f, %u with flags, width and precision, and %%.
// A format that cannot be applied (unknown specifier, missing or mistyped argument) is
// returned unchanged: formatting never fails.
std::string FormatLogText(std::string_view fmt, const TLogArgs &args);

// Lower-case severity name used in log-file lines.
const char *SeverityName(TSeverity s);

// Builds a TLogArgs from ordinary values.
namespace logargs {
inline TLogArg arg(const std::string &s) { return s; }
inline TLogArg arg(std::string_view s) { return std::string(s); }
inline TLogArg arg(const char *s) { return std::string(s ? s : ""); }
inline TLogArg arg(double d) { return d; }
inline TLogArg arg(float d) { return double(d); }
template <typename T>
  requires std::is_integral_v<T>
inline TLogArg arg(T v) {
  if constexpr (std::is_signed_v<T>)
    return int64_t(v);
  else
    return uint64_t(v);
}
} // namespace logargs

template <typename... A> TLogArgs MakeLogArgs(A &&...a) { return TLogArgs{logargs::arg(std::forward<A>(a))...}; }

// Base of every model and engine object that reports messages through a hook.
class TLoggingObject {
public:
  virtual ~TLoggingObject() = default;

  TLogEvent OnLog;

  // The text passes through formatting with no arguments: "%%" becomes "%", and a text
  // that does not format is stored unchanged.
  void Log(TSeverity severity, const std::string &text) const {
    if (OnLog)
      OnLog(this, severity, text, {});
  }
  template <typename... A> void LogFmt(TSeverity severity, const std::string &fmt, A &&...args) const {
    if (OnLog)
      OnLog(this, severity, fmt, MakeLogArgs(std::forward<A>(args)...));
  }
};
