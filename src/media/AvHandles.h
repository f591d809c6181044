#pragma once

// Ownership wrappers and small helpers around the media libraries (libavutil,
// libavcodec, libavformat, libswscale, libswresample). Every handle the program holds
// lives in one of these: a unique_ptr whose deleter is the library's free function.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/TitleSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace av {

struct FormatInputDeleter {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct FormatOutputDeleter {
  void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct SwsDeleter {
  void operator()(SwsContext *c) const { sws_freeContext(c); }
};
struct SwrDeleter {
  void operator()(SwrContext *c) const { swr_free(&c); }
};
struct ParserDeleter {
  void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};
// An I/O context made by avio_alloc_context: its buffer may have been replaced by the
// library, so the current one is freed with the context.
struct IOContextDeleter {
  void operator()(AVIOContext *c) const {
    if (c)
      av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct MemDeleter {
  void operator()(void *p) const { av_free(p); }
};

using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using FormatOutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using IOContextPtr = std::unique_ptr<AVIOContext, IOContextDeleter>;
using MemPtr = std::unique_ptr<uint8_t, MemDeleter>;

inline PacketPtr makePacket() {
  return PacketPtr(av_packet_alloc());
}
inline FramePtr makeFrame() {
  return FramePtr(av_frame_alloc());
}

// The library's text for an error code (av_strerror).
std::string errorText(int code);

// A stream time stamp or duration in microseconds; NOTS stays NOTS.
int64_t toMicroseconds(int64_t ts, AVRational timeBase);

// The library's one-line description of a stream's codec (avcodec_string), e.g.
// "Video: h264 (High), yuv420p(progressive), 720x576 [SAR 16:15 DAR 4:3], 25 fps".
std::string codecDescription(const AVStream *stream);

// The stream's language as its container (or the user's choice) gives it, "" when none.
std::string streamLanguage(const AVStream *stream);

// Routes the media libraries' own messages (av_log) up to maxLevel to sink, one call per
// line with its line break removed. The sink is called on whatever thread the libraries log
// from, possibly on several at once, so it must be safe for that; no lock is held across
// threads while it runs. Replacing the sink waits until the calls under way have returned.
// An empty sink restores the libraries' default output. The routing is process-wide, as the
// libraries' log callback is.
using TLibraryLogSink = std::function<void(int level, const std::string &line)>;
void setLibraryLogSink(TLibraryLogSink sink, int maxLevel = AV_LOG_WARNING);

} // namespace av
