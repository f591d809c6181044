#pragma once

// The encoder object that opens and drives FFmpeg's MPEG-2 video and AC-3 (or MPEG-1 layer II)
// audio encoders with the conversion engine's option set (engine/EncoderOptions.h).

#include "base/LoggingObject.h"
#include "engine/EncoderOptions.h"
#include "media/AvHandles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TEncodedPacket = av::PacketPtr;
using TEncodedPackets = std::vector<TEncodedPacket>;

// Picture type (AV_PICTURE_TYPE_I, _P, _B) of a packet the video encoder made.
int CodedPictureType(const AVPacket *packet);

// One opened encoder of an output stream. Video pictures go in as planar YUV 4:2:0 frames of
// the configured size with pts counted in frames; audio goes in as frames in the encoder's
// sample format, rate and channel layout of any length (they are regrouped into the codec's
// frame size, and time-stamped in samples). Every call hands back the packets that became
// ready. Failures are logged and return false.
class TFFMpeg_encoder : public TLoggingObject {
public:
  TFFMpeg_encoder() = default;
  ~TFFMpeg_encoder() override;
  TFFMpeg_encoder(const TFFMpeg_encoder &) = delete;
  TFFMpeg_encoder &operator=(const TFFMpeg_encoder &) = delete;

  // MPEG-2 video with the option set's parameters, in slice threads: the option set's thread
  // count, or one per processor core when it is 0. streamIndex is used in messages and
  // stamped on the packets. interlaced selects field-based coding (top field first when
  // topFieldFirst); the default is progressive pictures.
  bool OpenVideo(const avconv::TEncoderOptions &options, int streamIndex, bool interlaced = false,
                 bool topFieldFirst = true);
  // Audio: AC-3 (default) or MPEG-1 layer II at the given sample rate. bitRate 0 takes 448 000
  // for AC-3 with more than 2 channels, 192 000 for fewer, and 384 000 for layer II.
  bool OpenAudio(int streamIndex, int sampleRate, int channels, AVCodecID codecId = AV_CODEC_ID_AC3,
                 int64_t bitRate = 0);

  // Sends one frame (video or audio) and collects the packets that are ready.
  bool Encode(const AVFrame *frame, TEncodedPackets &out);
  // End of stream: pads a partial audio frame with silence, drains the encoder.
  bool Flush(TEncodedPackets &out);

  bool isOpen() const { return m_ctx != nullptr; }
  AVCodecContext *context() const { return m_ctx.get(); }
  // Threads the encoder was opened with.
  int threadCount() const { return m_ctx ? m_ctx->thread_count : 0; }

private:
  bool allocate(const AVCodec *codec, int streamIndex);
  bool open(const AVCodec *codec, AVDictionary **opts);
  bool sendFrame(const AVFrame *frame, TEncodedPackets &out);
  bool drain(TEncodedPackets &out);
  bool sendAudioFromFifo(bool final, TEncodedPackets &out);
  void logAvError(const char *what, int err) const;
  void close();

  av::CodecContextPtr m_ctx;
  av::AudioFifoPtr m_fifo;
  int m_streamIndex = 0;
  int64_t m_audioPts = 0;
  bool m_flushed = false;
};
