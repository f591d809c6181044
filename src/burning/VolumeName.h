#pragma once

// The name a disc is given when it is written: taken from the disc folder, and the form the
// ISO 9660 side of the image can hold.

#include <string>

// The name of the disc folder: the last component of `folder` that is not "VIDEO_TS" (so
// "/discs/Holiday/VIDEO_TS" gives "Holiday"), cut to 32 bytes at a character boundary; empty
// when nothing but the root or VIDEO_TS components remains.
std::string DefaultVolumeName(const std::string &folder);

// `name` as an ISO 9660 volume identifier: letters upper-cased, every character beyond A-Z,
// 0-9 and "_" (blanks and punctuation, and each non-ASCII character as a whole) replaced by
// "_", at most 32 characters. An empty result becomes "DVD_VIDEO".
std::string IsoVolumeIdentifier(const std::string &name);
