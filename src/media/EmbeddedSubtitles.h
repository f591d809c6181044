#pragma once

// Subtitle tracks embedded in a source (Matroska, MP4, MPEG program and transport streams):
// read before the title is converted, on a format context of their own, into the frames of
// the title's subtitle list. Text tracks become text lines drawn like SRT subtitles, DVD
// subtitle tracks give their sub-picture units as they are, other bitmap tracks give their
// decoded pictures for the list's picture renderer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/LoggingObject.h"
#include "media/AvHandles.h"
#include "media/CancelFlag.h"
#include "subtitles/SubtitleFiles.h"

// The kind of subtitle file object a track of this codec becomes; sk_none for a codec whose
// subtitles cannot reach the disc (closed captions, teletext, a codec without decoder).
TSttFile::TKind EmbeddedSubtitleKind(AVCodecID id);

// The colour table of the DVD title set a title VOB belongs to ("VTS_nn_m.VOB" beside its
// "VTS_nn_0.IFO", or the BUP copy): the first title's, as colours with red in the low byte.
// False when the file is not such a VOB or the table cannot be read.
bool DvdTitleSetPalette(const std::string &vobName, std::array<uint32_t, 16> &colours);

// One kept track of a source and the subtitle file object that receives its frames.
struct TEmbeddedTrack {
  int streamIndex = -1; // the track's stream in the source
  TSttFile *file = nullptr;
};

// Prepares the file object of a track from its stream: its kind and name and, for a DVD
// subtitle track, the colours and picture size its codec setup names (a title VOB of a DVD
// has none: its colours come from the title set's IFO file).
void SetUpEmbeddedTrack(TSttFile &file, const AVStream &stream, const std::string &sourceName);

// Reads every packet of the tracks from the source made of these pieces and adds their
// frames: a frame's start counts from startUs (µs of the source), then moves by its file's
// StartShiftMs. A frame whose end the packet does not give lasts until the track's next
// packet (at most as long as its decoder allows, and kOpenEndedMs, kOpenEndedPictureMs for
// a picture of a bitmap track). False, with the reason logged, when the source cannot be
// opened; a packet that does not decode is counted and reported once per track.
bool ReadEmbeddedSubtitles(const std::vector<std::string> &files, int64_t startUs,
                           const std::vector<TEmbeddedTrack> &tracks, const TCancelFlag *cancel,
                           TLoggingObject &log);

// Longest display of a frame whose end is not known.
constexpr int64_t kOpenEndedMs = 5000;
// Longest display of a bitmap track's picture that no packet clears.
constexpr int64_t kOpenEndedPictureMs = 60000;
