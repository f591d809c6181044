#pragma once

// Windows Media Video 9 and Windows Media Audio 9 Professional decoding. These formats
// are decoded by the codec library's own "wmv3", "wmv3image" and "wmapro" decoders; the
// input side reaches them through findDecoder like every other decoder.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace av {

// True for the codec ids of the Windows Media decoders (WMV9, WMV9 image, WMA Pro).
bool isWindowsMediaCodec(AVCodecID id);

// Start-up check that the Windows Media decoders are available. On failure message is
// "The Windows Media decoders (wmv3, wmapro) are missing from libavcodec" and such inputs
// will report an unsupported decoder.
bool RegisterWindowsMediaDecoders(std::string &message);

// The decoder lookup used by the input side: the codec library's decoder for the id, or
// null when there is none.
const AVCodec *findDecoder(AVCodecID id);

// Checks that the stream carries what its decoder needs before opening it: Windows Media
// decoders cannot start without the codec's extradata. On failure message is
// "Demux problem: Some extradata are required for Wmv decoding".
bool checkDecoderInput(const AVCodecParameters *par, std::string &message);

} // namespace av
