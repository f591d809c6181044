#pragma once

#include <QString>
#include <cstdint>

// Short texts shown to the user for sizes and durations.

// Size text of the main window and the build sequence: below 1024 bytes "%-4u b."; otherwise
// the value is divided by 1024 until it is below 1024 (units "Kb.", "Mb.", "Gb.", at most
// "Tb."); values of 1000 or more print as a truncated whole number, the others with three
// significant digits ("1.5 Mb.", "1023 Kb.").
QString SizeText(uint64_t bytes);

// Size text of the burn dialog: as SizeText, but the largest unit is "Gb.".
QString BurnSizeText(uint64_t bytes);

// A duration in microseconds as "hh:nn:ss" (hours are not cut at 24; negative durations carry
// a leading "-").
QString DurationText(int64_t microseconds);
// The same as "hh:nn:ss.zzz".
QString DurationTextMs(int64_t microseconds);
