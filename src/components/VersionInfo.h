#pragma once

#include <QString>
#include <cstdint>

// Version texts of the program, of language files and of the update control file.

// Compares two version texts: each is split into numbers, every character other than a digit,
// a blank or a tab separating them; the numbers are compared pairwise from the left, a missing
// or unreadable number counting as 0. Returns <0, 0 or >0 as a is older, equal or newer than b.
int CompareVersions(const QString &a, const QString &b);

// A version packed into 32 bits: major in bits 24-31, minor in 16-23, release in 10-15 and
// build in 0-9, shown as the four numbers joined by dots ("32.16.3.13").
QString PackedVersionText(uint32_t packed);
// Packs four numbers; each is cut to the width of its field.
uint32_t PackVersion(unsigned major, unsigned minor, unsigned release, unsigned build);
// Packs a version text ("2.1.0.0"); missing numbers count as 0.
uint32_t PackVersionText(const QString &version);

// The program's own version, as compiled in ("2.1.0.0").
QString ProgramVersion();
