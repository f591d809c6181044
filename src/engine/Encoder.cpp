/*
 * Wraps one FFmpeg encoder for an output stream, either MPEG-2 video or an audio codec, and turns
 * frames into packets stamped with the stream's index. Opening allocates a fresh context, and a
 * failed open leaves none, so later Encode and Flush calls return false. Video frames go straight
 * to the encoder. Audio is written to a FIFO and cut into frames of the codec's size, time-stamped
 * by its own sample count. Flush sends the remaining audio padded with silence, then the null
 * frame that drains the encoder.
 */
#include "engine/Encoder.h"

#include "media/DvdAudio.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <thread>

namespace {

// Bit rate in bits per second used for audio codecs other than AC-3 when OpenAudio gets none.
constexpr int64_t kLayer2BitRate = 384'000;
// Samples per audio frame assumed when the codec reports a frame size of 0.
constexpr int kLayer2FrameSize = 1152;

} // namespace

int CodedPictureType(const AVPacket *p) {
  size_t size = 0;
  const uint8_t *stats = av_packet_get_side_data(p, AV_PKT_DATA_QUALITY_STATS, &size);
  if (stats && size >= 5)
    return stats[4];
  return (p->flags & AV_PKT_FLAG_KEY) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
}

TFFMpeg_encoder::~TFFMpeg_encoder() {
  close();
}

void TFFMpeg_encoder::close() {
  m_fifo.reset();
  m_ctx.reset();
  m_audioPts = 0;
  m_flushed = false;
}

void TFFMpeg_encoder::logAvError(const char *what, int err) const {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  LogFmt(EVT_ERROR, "%s: %s", what, text);
}

bool TFFMpeg_encoder::open(const AVCodec *codec, AVDictionary **opts) {
  const int err = avcodec_open2(m_ctx.get(), codec, opts);
  if (err < 0) {
    LogFmt(EVT_ERROR,
           "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, "
           "frame_rate, frame_rate_base, width or height",
           m_streamIndex);
    logAvError(codec->name, err);
    close();
    return false;
  }
  // An option the encoder did not take means a parameter we meant to set is not in effect.
  const AVDictionaryEntry *e = nullptr;
  while ((e = av_dict_get(*opts, "", e, AV_DICT_IGNORE_SUFFIX)))
    LogFmt(EVT_DEBUG, "Encoder option %s not used by %s", e->key, codec->name);
  return true;
}

// A fresh context for codec (null: none), or false with the failure logged.
bool TFFMpeg_encoder::allocate(const AVCodec *codec, int streamIndex) {
  close();
  m_streamIndex = streamIndex;
  if (codec)
    m_ctx.reset(avcodec_alloc_context3(codec));
  if (!m_ctx) {
    LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", streamIndex);
    return false;
  }
  return true;
}

bool TFFMpeg_encoder::OpenVideo(const avconv::TEncoderOptions &o, int streamIndex, bool interlaced,
                                bool topFieldFirst) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!allocate(codec, streamIndex))
    return false;
  AVCodecContext *c = m_ctx.get();
  AVDictionary *opts = nullptr;
  // The fields set below follow ApplyToVideo, so they override whatever it set for them; the flags
  // are only added to.
  o.ApplyToVideo(c, &opts);
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  if (interlaced) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
  } else {
    c->field_order = AV_FIELD_PROGRESSIVE;
  }
  // Slice threads: every thread codes its own band of macroblock rows.
  c->thread_type = FF_THREAD_SLICE;
  // hardware_concurrency may return 0, hence the floor of 1.
  c->thread_count =
      o.threadCount > 0 ? o.threadCount : int(std::max(1u, std::thread::hardware_concurrency()));
  const bool ok = open(codec, &opts);
  av_dict_free(&opts);
  return ok;
}

bool TFFMpeg_encoder::OpenAudio(int streamIndex, int sampleRate, int channels, AVCodecID codecId,
                                int64_t bitRate) {
  const AVCodec *codec = avcodec_find_encoder(codecId);
  // A codec without a sample-format list counts as unsupported, since its first entry is taken as
  // the format.
  if (!allocate(codec && codec->sample_fmts ? codec : nullptr, streamIndex))
    return false;
  AVCodecContext *c = m_ctx.get();
  c->codec_type = AVMEDIA_TYPE_AUDIO;
  c->sample_rate = sampleRate;
  // A time base of one sample lets m_audioPts count samples.
  c->time_base = AVRational{1, sampleRate};
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = codec->sample_fmts[0];
  if (bitRate <= 0)
    bitRate = codecId != AV_CODEC_ID_AC3 ? kLayer2BitRate : Ac3EncodeRate(channels);
  c->bit_rate = bitRate;
  c->thread_count = 1;
  AVDictionary *opts = nullptr;
  if (!open(codec, &opts)) {
    av_dict_free(&opts);
    return false;
  }
  av_dict_free(&opts);
  const int frameSize = c->frame_size > 0 ? c->frame_size : kLayer2FrameSize;
  // The FIFO starts at four frames and grows on writes as needed.
  m_fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, frameSize * 4));
  if (!m_fifo) {
    LogFmt(EVT_ERROR, "Out of memory for the sound buffer of the encoder of stream #%d", streamIndex);
    close();
    return false;
  }
  return true;
}

bool TFFMpeg_encoder::drain(TEncodedPackets &out) {
  for (;;) {
    TEncodedPacket pkt = av::makePacket();
    if (!pkt)
      return false;
    const int err = avcodec_receive_packet(m_ctx.get(), pkt.get());
    // EAGAIN means the encoder wants more input and EOF that it is fully drained; both end the
    // loop successfully.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
      return true;
    if (err < 0) {
      logAvError("Encoding failed", err);
      return false;
    }
    pkt->stream_index = m_streamIndex;
    out.push_back(std::move(pkt));
  }
}

bool TFFMpeg_encoder::sendFrame(const AVFrame *frame, TEncodedPackets &out) {
  int err = avcodec_send_frame(m_ctx.get(), frame);
  if (err == AVERROR(EAGAIN)) {
    // The encoder wants its output taken first.
    if (!drain(out))
      return false;
    err = avcodec_send_frame(m_ctx.get(), frame);
  }
  // Sending the null frame to an encoder that is already draining gives EOF, which is not treated
  // as an error.
  if (err < 0 && !(frame == nullptr && err == AVERROR_EOF)) {
    logAvError("Encoding failed", err);
    return false;
  }
  return drain(out);
}

bool TFFMpeg_encoder::sendAudioFromFifo(bool final, TEncodedPackets &out) {
  const int frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : kLayer2FrameSize;
  // For example, with a frame size of 1536 and 4000 samples buffered, two frames go out and 928
  // samples wait; on the final pass those go out padded with 608 samples of silence.
  while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (final && av_audio_fifo_size(m_fifo.get()) > 0)) {
    av::FramePtr f = av::makeFrame();
    if (!f)
      return false;
    f->nb_samples = frameSize;
    f->format = m_ctx->sample_fmt;
    f->sample_rate = m_ctx->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &m_ctx->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
      return false;
    const int got = av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(f->data), frameSize);
    if (got < frameSize) {
      // The last frame is completed with silence: the codec takes whole frames only.
      av_samples_set_silence(f->data, got, frameSize - got, m_ctx->ch_layout.nb_channels, m_ctx->sample_fmt);
    }
    // Time stamps come from the samples sent, not from the input frames' own time stamps.
    f->pts = m_audioPts;
    m_audioPts += frameSize;
    if (!sendFrame(f.get(), out))
      return false;
  }
  return true;
}

bool TFFMpeg_encoder::Encode(const AVFrame *frame, TEncodedPackets &out) {
  if (!m_ctx || m_flushed || !frame)
    return false;
  if (m_ctx->codec_type == AVMEDIA_TYPE_VIDEO)
    return sendFrame(frame, out);
  // No conversion happens here: frames must already have the encoder's sample format and channel
  // count, and the sample rate is not checked.
  if (frame->format != m_ctx->sample_fmt || frame->ch_layout.nb_channels != m_ctx->ch_layout.nb_channels) {
    LogFmt(EVT_ERROR, "Audio frame format does not match encoder of stream #%d", m_streamIndex);
    return false;
  }
  if (av_audio_fifo_write(m_fifo.get(),
                          reinterpret_cast<void **>(const_cast<uint8_t **>(frame->extended_data)),
                          frame->nb_samples) < frame->nb_samples)
    return false;
  return sendAudioFromFifo(false, out);
}

bool TFFMpeg_encoder::Flush(TEncodedPackets &out) {
  if (!m_ctx || m_flushed)
    return false;
  if (m_fifo && !sendAudioFromFifo(true, out))
    return false;
  // Marked before the null frame is sent, so Encode and Flush refuse from here on even if sending
  // it fails.
  m_flushed = true;
  return sendFrame(nullptr, out);
}
