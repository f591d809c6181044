#include "components/DisplayText.h"

#include "base/TimeText.h"

#include <cmath>
#include <cstdio>

namespace {

QString sizeText(uint64_t bytes, int largestUnit) {
  static const char *const units[] = {"b.", "Kb.", "Mb.", "Gb.", "Tb."};
  char buf[64];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%-4u %s", unsigned(bytes), units[0]);
    return QString::fromLatin1(buf);
  }
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024 && unit < largestUnit) {
    value /= 1024;
    ++unit;
  }
  // Three significant digits would print 999.5 ... 999.99 as "1e+03": such values, like
  // every value from 1000 on, are shown as a truncated whole number.
  if (value >= 999.5)
    std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(value), units[unit]);
  else
    std::snprintf(buf, sizeof buf, "%.3g %s", value, units[unit]);
  return QString::fromLatin1(buf);
}

QString durationText(int64_t us, bool withMs) {
  const bool negative = us < 0;
  // Magnitude without overflow for the most negative value.
  const uint64_t mag = negative ? uint64_t(-(us + 1)) + 1 : uint64_t(us);
  std::string text = HmsText(mag, withMs);
  if (negative)
    text.insert(text.begin(), '-');
  return QString::fromLatin1(text);
}

} // namespace

QString SizeText(uint64_t bytes) {
  return sizeText(bytes, 4);
}
QString BurnSizeText(uint64_t bytes) {
  return sizeText(bytes, 3);
}
QString DurationText(int64_t microseconds) {
  return durationText(microseconds, false);
}
QString DurationTextMs(int64_t microseconds) {
  return durationText(microseconds, true);
}
