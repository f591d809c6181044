#pragma once

// The one way a time is written as hours, minutes and seconds: logs, the probe, the build
// summary and the texts shown to the user all go through here.

#include <cstdint>
#include <string>

// "hh:nn:ss.zzz" (withMs) or "hh:nn:ss" of a time in microseconds. Hours are not cut at a
// day and take at least hourDigits digits; parts of a second are cut, not rounded.
std::string HmsText(uint64_t us, bool withMs = true, int hourDigits = 2);

// HmsText of a time that may be missing: negative values (NOTS included) read as 0.
inline std::string HmsTextOrZero(int64_t us, bool withMs = true) {
  return HmsText(us < 0 ? 0 : uint64_t(us), withMs);
}
