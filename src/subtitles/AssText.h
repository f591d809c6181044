#pragma once

// Text subtitle tracks embedded in a source reach us as ASS dialogue events: the media
// libraries' decoders give SubRip, ASS/SSA, mov_text and WebVTT cues all in that form. This
// turns one into the lines of a text frame, drawn like an SRT subtitle.

#include <string>
#include <vector>

// The lines of an ASS dialogue event ("ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
// Effect,Text", or the Text field alone when withFields is false). \N and \n break the line,
// \h is a hard space; the override blocks' italic, bold, underline and main colour become
// <i>, <b>, <u> and <font color="#RRGGBB"> tags, closed at the end of every line and opened
// again on the next; \r goes back to plain text; drawing commands (\p1 ... \p0) are dropped,
// as is every other override (position, karaoke, fades), keeping the text they apply to.
// Lines holding nothing but spaces are left out.
std::vector<std::u32string> AssEventLines(const std::u32string &event, bool withFields = true);
