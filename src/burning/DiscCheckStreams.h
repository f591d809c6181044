#pragma once

// The elementary streams' own headers as the disc check reads them (MPEG video sequence
// headers, AC-3 and MPEG audio frame headers, LPCM packet headers), and the comparison of
// the streams found in a VOB set with the attributes its IFO declares.

#include "burning/DiscCheck.h"
#include "burning/DiscCheckPlan.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The audio coding modes of the IFO's audio attributes.
enum : int { kCodingAc3 = 0, kCodingMpeg1 = 2, kCodingMpeg2 = 3, kCodingLpcm = 4, kCodingDts = 6 };

// An AC-3 sync frame header at `p` (`n` bytes): sample rate and channels (with the LFE).
// False when `p` holds no complete header.
bool ReadAc3Header(const uint8_t *p, size_t n, int &rate, int &channels);
// The first MPEG audio frame header in `p`: sample rate and channels. False when none.
bool FindMpegAudioHeader(const uint8_t *p, size_t n, int &rate, int &channels);
// The LPCM header after the stream number byte (frames, first access unit, then the byte of
// quantisation, rate and channels): false when shorter than that.
bool ReadLpcmHeader(const uint8_t *p, size_t n, int &rate, int &channels);

// Reports every disagreement between the streams `found` in the VOB set and those its IFO
// declares: a stream in the packs that the IFO does not declare, a declared one of another
// kind, rate or channel count, a picture of another standard, aspect or size. `sectorName`
// gives the file and sector of a sector of the VOB set.
void CompareStreams(const TVobSetPlan &plan, const TFoundStreams &found, TDiscCheckReport &report,
                    const std::function<std::pair<std::string, std::string>(uint32_t)> &sectorName);
