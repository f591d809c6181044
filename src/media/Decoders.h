#pragma once

// Opening the decoder of an input stream: the one place the conversion and the tests
// open decoders, so that every stream passes the same checks.

#include <string>

#include "media/AvHandles.h"

namespace av {

// True for the codec ids of the Windows Media decoders (WMV9, WMV9 image, WMA Pro).
bool isWindowsMediaCodec(AVCodecID id);

// Checks that the stream carries what its decoder needs before opening it: Windows Media
// decoders cannot start without the codec's extradata. On failure message is
// "Demux problem: Some extradata are required for Wmv decoding".
bool checkDecoderInput(const AVCodecParameters *par, std::string &message);

// What opening a stream's decoder gave.
struct TOpenedDecoder {
  CodecContextPtr context;        // the opened decoder; null when it did not open
  const AVCodec *codec = nullptr; // null: the libraries have no decoder for the stream
  int result = 0;                 // the libraries' result of the opening (negative: failed)
  std::string problem;            // what the stream lacks for its decoder, "" when nothing
};

// Opens the decoder of a stream with its parameters and time base on threadCount threads
// (a picture decoder works frame- and slice-parallel). A stream that fails
// checkDecoderInput is not opened: problem holds the reason, result AVERROR_INVALIDDATA.
TOpenedDecoder openDecoder(const AVStream *stream, int threadCount);

} // namespace av
