#pragma once

// Encoder parameters of the conversion engine and the encoder object that opens and drives
// FFmpeg's MPEG-2 video and AC-3 (or MPEG-1 layer II) audio encoders with them.

#include "components/LoggingObject.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest video rate a DVD title gets, audio included (bits per second).
constexpr int64_t kDvdMaxTitleRate = 8'500'000;
// One quantiser step in Lagrange units.
constexpr int kLambdaPerQuantiser = 118;

// Option set of the conversion engine. ResetOptions gives the defaults; the engine then sets
// the DVD values and the rates per title.
struct TEncoderOptions {
  // Rate control (bits per second / bits).
  int64_t bitRate = 0;
  int64_t bitRateTolerance = 0;
  int64_t maxRate = 0;
  int64_t minRate = 0;
  int bufferSize = 0;
  int initialBufferOccupancy = 0;
  double bufferAggressivity = 0;
  double initialComplexity = 0;
  std::string rcEq;
  int fixedQuantiser = 0; // 0: rate control is used
  // Quantisers and Lagrange limits.
  int qmin = 0, qmax = 0;
  int lmin = 0, lmax = 0;
  int mbLmin = 0, mbLmax = 0;
  int maxQDiff = 0;
  float qblur = 0, qcompress = 0, qsquish = 0;
  float iQuantFactor = 0, iQuantOffset = 0;
  float bQuantFactor = 0, bQuantOffset = 0;
  // Picture types and motion estimation.
  int maxBFrames = 0;
  int bFrameStrategy = 0;
  int meMethod = 0;              // 5 = EPZS
  int mePenaltyCompensation = 0; // 256 = 1.0
  int intraDcPrecision = 0;      // bits
  int sceneChangeThreshold = 0;
  int gopSize = 0;
  // Picture.
  int frameRateNum = 0, frameRateDen = 1;
  int width = 0, height = 0;
  int sarNum = 0, sarDen = 1;
  // Codec threads; 0 means one per processor core.
  int threadCount = 1;
  // Program stream (handed to the multiplexer).
  int packetSize = 0;
  int muxRate = 0;
  // Audio.
  int audioSampleRate = 0;
  int64_t audioBitRate = 0;
  int audioChannels = 0;

  TEncoderOptions() { ResetOptions(); }

  void ResetOptions();
  // Minimum quantiser q; both minimum Lagrange factors follow as q x 118.
  void SetQMin(int q);
  // Caps r at 8 500 000; the minimum rate is lowered to r when above it.
  void SetMaxRate(int64_t r);
  // Negative becomes 0; the maximum rate is raised to r when below it.
  void SetMinRate(int64_t r);
  // Per-title rates from the rate computed from the target size: a rate <= 0 is ignored;
  // otherwise maximum = 8 500 000 - the title's audio bit rate (never above 8 500 000),
  // minimum 0, average = min(maximum, rate), tolerance = maximum.
  void SetBitRate(int64_t rate, int64_t titleAudioBitRate);
  // DVD values of a title: 720x576 (PAL) or 720x480, packet size 2048, mux rate 10 080 000,
  // at most 2 B-pictures with strategy 0, audio at 48 000 Hz.
  void SetDvdDefaults(bool pal);
  // Output frame rate; the GOP size follows from it.
  void SetFrameRate(int num, int den);
  // Sample aspect for the display aspect on the current picture size.
  void SetDisplayAspect(double aspect);
};

// Video rate from the remaining budget: bytes x 8 000 000 x 0.96 / µs, at most 8 500 000;
// 8 500 000 when the duration is 0.
int64_t VideoRateFromBudget(int64_t budgetBytes, int64_t durationUs);
// GOP size of a frame rate: round(rate x 0.5 + 0.5), halves to even (13 at 25, 15 at 29.97).
int DvdGopSize(double frameRate);
// Sample aspect with terms up to 255 nearest to height x aspect / width (PAL 4:3 -> 16:15).
AVRational DvdSampleAspect(int width, int height, double aspect);
// AC-3 rate: 448 000 for more than 2 channels, else 192 000.
int64_t Ac3BitRate(int channels);
// The frame rate the MPEG-2 encoder supports that is nearest to the wanted one, among those
// from 15 to maxRate fps; the wanted rate itself when the encoder lists none.
AVRational NearestMpeg2FrameRate(AVRational wanted, int maxRate);

struct TAvPacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using TEncodedPacket = std::unique_ptr<AVPacket, TAvPacketFree>;
using TEncodedPackets = std::vector<TEncodedPacket>;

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

  // MPEG-2 video with the option set's parameters. streamIndex is used in messages.
  // interlaced selects field-based coding (top field first when topFieldFirst).
  bool OpenVideo(const TEncoderOptions &options, int streamIndex, bool interlaced = false,
                 bool topFieldFirst = true);
  // Audio: AC-3 (default) or MPEG-1 layer II. bitRate 0 takes Ac3BitRate(channels) for AC-3
  // and 384 000 for layer II. The sample rate is the option set's.
  bool OpenAudio(const TEncoderOptions &options, int streamIndex, int channels,
                 AVCodecID codecId = AV_CODEC_ID_AC3, int64_t bitRate = 0);

  // Sends one frame (video or audio) and collects the packets that are ready.
  bool Encode(const AVFrame *frame, TEncodedPackets &out);
  // End of stream: pads a partial audio frame with silence, drains the encoder.
  bool Flush(TEncodedPackets &out);

  bool isOpen() const { return m_ctx != nullptr; }
  AVCodecContext *context() const { return m_ctx; }
  // Threads the encoder was opened with.
  int threadCount() const { return m_ctx ? m_ctx->thread_count : 0; }

private:
  bool open(const AVCodec *codec, AVDictionary **opts);
  bool sendFrame(const AVFrame *frame, TEncodedPackets &out);
  bool drain(TEncodedPackets &out);
  bool sendAudioFromFifo(bool final, TEncodedPackets &out);
  void logAvError(const char *what, int err) const;
  void close();

  AVCodecContext *m_ctx = nullptr;
  AVAudioFifo *m_fifo = nullptr;
  int m_streamIndex = 0;
  int64_t m_audioPts = 0;
  bool m_flushed = false;
};
