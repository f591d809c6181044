/*
 * Formats microseconds as hours, minutes, seconds and optionally milliseconds by integer division,
 * so fractions are truncated.
 */
#include "base/TimeText.h"

#include <cstdio>

std::string HmsText(uint64_t us, bool withMs, int hourDigits) {
  const uint64_t ms = us / 1000;
  const uint64_t s = ms / 1000;
  char buf[64];
  // %0* takes hourDigits as the minimum width of the hour field: 3723500000 us gives
  // "01:02:03.500".
  if (withMs)
    std::snprintf(buf, sizeof buf, "%0*llu:%02llu:%02llu.%03llu", hourDigits, (unsigned long long)(s / 3600),
                  (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60),
                  (unsigned long long)(ms % 1000));
  else
    std::snprintf(buf, sizeof buf, "%0*llu:%02llu:%02llu", hourDigits, (unsigned long long)(s / 3600),
                  (unsigned long long)(s / 60 % 60), (unsigned long long)(s % 60));
  return buf;
}
