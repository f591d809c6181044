#pragma once

// Conversion of one title: output streams, decoders and encoders, the packet loop that keeps
// audio and video in sync, picture and sound conversion, pulldown, chapters, and the packets
// with their side records handed to the DVD multiplexer. Used by AvConverter's job only, which
// hands each title its own context: the decisions in, the statistics out.

#include "engine/ConversionHooks.h"
#include "engine/Encoder.h"
#include "engine/DecoderPipe.h"
#include "engine/EncoderPipe.h"
#include "engine/FieldCoding.h"
#include "engine/Pulldown.h"
#include "engine/TitleDecisions.h"
#include "media/AvHandles.h"
#include "media/CancelFlag.h"
#include "media/TitleSet.h"
#include "mux/Multiplexer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TStream;

// One title's conversion: the job fills in its decisions and services, the title converter
// reads them and hands back its figures. The job keeps the context for the title's lifetime.
struct TTitleContext {
  // Decisions of the job. The converter completes the options with the coded frame rate and
  // GOP size of the title's picture stream.
  avconv::TEncoderOptions options; // rates, picture size and sample aspect of the title
  bool isPal = true;
  bool wide = false; // 16:9
  avconv::TFrameRateDecision rate;
  avconv::TBands bands;
  int threadCount = 1;
  bool sendPreview = false;

  // Services of the job (all set by the job).
  const TLoggingObject *reporter = nullptr; // the title's messages go out as the job's
  const TCancelFlag *cancel = nullptr;
  std::function<void()> waitWhilePaused;
  const TConversionHooks *hooks = nullptr; // progress, status text and preview
  int64_t totalInputBytes = 0;             // progress: input bytes of the whole job
  int64_t bytesEarlierTitles = 0;          // progress: input bytes of the titles before this one

  // Figures the converter hands back.
  TConversionStatistics stats;
  double authoringSeconds = 0; // time spent multiplexing
};

namespace avconv {
// DTS frame sizes a DVD carries (754.5 and 1509.75 kbit/s).
constexpr int kDtsSmallFrame = 1006;
constexpr int kDtsLargeFrame = 2013;
// Size of the DTS core frame whose header starts at p (8 bytes readable), 0 without sync word.
int DtsCoreFrameSize(const uint8_t *p);
// Size of the first DTS core frame of a source's stream, 0 when none is found.
int FirstDtsFrameSize(const TAv_input_file &file, int streamIndex);

// The two letters a DVD names a stream's language by: from a container's tag of two or three
// letters ("fre", "deu"), or two letters the user gave; empty for "und" and the like.
std::string DiscLanguage(const AVStream *stream);

// What the disc gets of one sound stream of a title: left out, copied, or encoded as AC-3 (at
// which rate, with how many channels), its language, and the warnings the conversion logs.
struct TAudioTrackPlan {
  bool written = false; // false: discarded, or beyond the eighth track
  TAudioOutputDecision output;
  bool dts = false; // copied as DTS frames
  int dtsFrameSize = 0;
  std::string language;
  std::vector<TDecisionMessage> messages;
};
// streamNumber: the stream's number in the title, as the messages name it.
TAudioTrackPlan PlanAudioTrack(const Tav_titleset &ts, const TAV_Input_Stream &in, int streamNumber);
} // namespace avconv

// One output stream of the current title.
struct TAVOutputStream {
  enum class TKind { Video, Audio, Subtitle };
  TKind kind = TKind::Video;
  TAV_Input_Stream *input = nullptr;
  int index = 0;      // position in the title's output list
  int muxIndex = 0;   // stream index at the multiplexer (linked streams of later files share it)
  bool encode = true; // encoded (false: copied unchanged)
  bool isDts = false;

  av::CodecContextPtr decoder;
  std::unique_ptr<TDecoderPipe> decoderPipe; // video: the decoder's own thread (destroyed first)
  std::unique_ptr<TFFMpeg_encoder> encoder;
  std::unique_ptr<TEncoderPipe> pipe; // video: the encoder's own thread (destroyed first)
  int64_t syncOffset = 0;             // µs; positive: the stream starts later
  int64_t nextDecodedUs = NOTS;       // expected time of the next decoded picture or sound
  // Start of the stream's file and the stream's own start within it (µs): the time stamps of
  // decoded pictures and sound already carry that start, so only the delay is added to them.
  int64_t fileStartPts = 0;
  int64_t streamStartOffset = 0;

  // Video.
  avconv::TGeometryMode geometry = avconv::TGeometryMode::PassThrough;
  avconv::TPictureScaler scaler;
  av::FramePtr picture;                    // output picture with its bands
  std::vector<av::FramePtr> sparePictures; // earlier output pictures, reused once the encoder lets go
  int rotation = 0;                        // clockwise turn of the decoded pictures (a phone held upright)
  av::FramePtr turned;                     // the decoded picture turned
  av::FramePtr turnWork;
  av::SwsPtr turnSws;
  av::FramePtr preview; // the last picture handed to the encoder, when previews are sent
  // The last picture handed to the encoder: it fills the output frames its successor skips.
  av::FramePtr shown;
  std::unique_ptr<TPulldown> pulldown;
  bool patternMade = false;
  bool firstFieldTop = true;
  bool firstPictureSeen = false;
  avconv::TFieldDecision fields; // coded as frames or as fields, and in which order
  av::FramePtr fieldSource;      // fields from frames: the last source picture, scaled
  int64_t fieldCounter = 0;      // fields from frames: fields emitted
  AVRational timeBase{1, 25};
  double frameDurationSec = 0.04;
  int64_t frameCounter = 0; // pictures emitted
  int64_t encodedCount = 0; // pictures that came out of the encoder
  int64_t lastKeyCoded = 0; // coded number of the last key picture
  int64_t keyFieldCounter = 0;
  int64_t gopBaseFields = 0; // fields before the current GOP's key picture

  // Encoded audio.
  av::SwrPtr swr;
  int swrChannels = 0, swrFormat = -1, swrRate = 0; // the decoded sound the resampler takes
  int outChannels = 2;
  int64_t samplesWritten = 0; // at 48 kHz, silence included
  int64_t pendingSilenceUs = 0;

  // Copied audio.
  av::CodecContextPtr parserContext;
  av::ParserPtr parser; // destroyed before its context
  std::vector<uint8_t> dtsFifo;
  int dtsFrameSize = 1006;
  int64_t copyClock = NOTS; // 90 kHz: time of the next copied frame
};

class TTitleConverter {
public:
  TTitleConverter(TTitleContext &context, Tav_titleset &titleSet, int titleNumber, TStream &output,
                  std::string outputFileName);
  ~TTitleConverter();
  TTitleConverter(const TTitleConverter &) = delete;
  TTitleConverter &operator=(const TTitleConverter &) = delete;

  // Output streams, decoders, encoders, sync and the multiplexer header. False on failure
  // (logged); the title and the job end.
  bool Setup();
  // The packet loop, then the trailer. False when the title failed.
  bool Run();

private:
  bool addOutputStreams();
  bool openDecoders();
  bool openEncoders();
  void placeBitmapSubtitles(int sourceWidth, int sourceHeight);
  bool prepareVideo(TAVOutputStream &o);
  bool prepareAudio(TAVOutputStream &o);
  void computeSync();
  void alignToFrames();
  void createMultiplexer();

  bool processPacket(TAV_Input_Stream &s, AVPacket *packet);
  void updateClock(TAV_Input_Stream &s, const AVPacket *packet);
  void checkDiscontinuity(TAV_Input_Stream &s, const AVPacket *packet);
  void checkHole(TAVOutputStream &o, int64_t gap);
  void checkDecodedTime(TAVOutputStream &o, int64_t timeUs, int64_t durationUs);
  bool decodeVideo(TAVOutputStream &o, const AVPacket *packet);
  bool decodeAudio(TAVOutputStream &o, const AVPacket *packet);
  void endOfFile(TAv_input_file *file);
  void finishAudio();

  void videoOut(TAVOutputStream &o, const AVFrame *frame, int64_t clockUs);
  // Fields from frames: each source picture gives the next field of the output picture.
  void fieldsOut(TAVOutputStream &o, const AVFrame *frame, int64_t timeUs);
  // Completes an output picture that has only its first field at the end of the stream.
  void finishFields(TAVOutputStream &o);
  // Hands the output picture to the encoder as the next output frame.
  void encodePicture(TAVOutputStream &o, AVFrame *pic);
  // Null when the picture is ready in the output geometry, else why it can't be converted.
  const char *convertPicture(TAVOutputStream &o, const AVFrame *frame);
  // Makes o.picture one the encoder does not hold (false when out of memory).
  bool writableOutputPicture(TAVOutputStream &o);
  // Scales the picture into the band area of dst (an output picture).
  const char *scalePicture(TAVOutputStream &o, const AVFrame *frame, AVFrame *dst);
  // A YUV 4:2:0 picture of the output size with black bands (null when out of memory, logged).
  av::FramePtr newOutputPicture();
  // A picture that can't be converted is left out: counted, and reported once with the
  // first cause when the title ends.
  void pictureLeftOut(const char *cause);
  void videoPacket(TAVOutputStream &o, AVPacket *packet);
  void flushVideo(TAVOutputStream &o);
  void afterPicture(TAVOutputStream &o, bool key);
  // Hands the sub-pictures of the title's subtitle list due by `until` (90 kHz, title
  // time) to the multiplexer.
  void subtitlesUntil(int64_t until);
  // Reports, per subtitle file, the subtitles that begin after the last picture.
  void reportSubtitlesLeftOut();
  TAVOutputStream *subtitleOutput(int streamNumber) const;

  void audioOut(TAVOutputStream &o, const AVFrame *frame);
  bool makeResampler(TAVOutputStream &o, const AVChannelLayout &layout, AVSampleFormat format, int rate);
  void insertSilence(TAVOutputStream &o, int64_t us);
  void drainResampler(TAVOutputStream &o);
  void encodeAudioFrame(TAVOutputStream &o, const AVFrame *frame);
  void audioPackets(TAVOutputStream &o, TEncodedPackets &packets);
  void copyAudio(TAVOutputStream &o, const AVPacket *packet);
  void copyParsedAudio(TAVOutputStream &o, const uint8_t *data, int size, int64_t pts);
  void copyDts(TAVOutputStream &o, const AVPacket *packet);

  void sendToMux(TAVOutputStream &o, const uint8_t *data, size_t size, int64_t pts, int64_t dts,
                 int64_t duration, bool key, const TMuxSideData &side);
  TMuxSideData sideRecord(const TAVOutputStream &o, TMuxPacketKind kind) const;
  // Time of one output frame in 90 kHz ticks (3600 PAL, 3003 NTSC): audio and sub-picture
  // packets are presented one frame later.
  int64_t frameTicks() const;
  int64_t relativeUs(const TAVOutputStream &o, int64_t timeUs) const;
  std::string translate(const std::string &fmt) const {
    return m_ctx.hooks->OnTranslate ? m_ctx.hooks->OnTranslate(fmt) : fmt;
  }

  TTitleContext &m_ctx;
  const TLoggingObject &m_log;
  Tav_titleset &m_ts;
  int m_titleNumber;
  TStream &m_output;
  std::string m_outputFileName;
  std::vector<std::unique_ptr<TAVOutputStream>> m_outputs; // by input stream index (null: none)
  std::vector<TMuxStreamInfo> m_muxStreams;
  std::unique_ptr<TDVDMux> m_mux;
  bool m_headerWritten = false;
  bool m_failed = false;
  std::chrono::steady_clock::time_point m_titleStart;
  std::string m_firstLeftOutCause;
  av::FramePtr m_decoded;
  av::FramePtr m_audioFrame;
};
