#include "engine/Encoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <thread>

namespace {

constexpr int kDefaultBitRate = 6'000'000;
constexpr int kDefaultTolerance = 3'000'000;
constexpr int kDefaultMaxRate = 9'000'000;
constexpr int kVbvBufferBits = 224 * 1024 * 8; // 1 835 008
constexpr int kMaxQuantiser = 31;
constexpr int kMeEpzs = 5;
constexpr int kDvdPacketSize = 2048;
constexpr int kDvdMuxRate = 10'080'000;
constexpr int kDvdSampleRate = 48'000;
constexpr int kDvdMaxBFrames = 2;
constexpr int64_t kLayer2BitRate = 384'000;

struct FrameFree {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

} // namespace

void TEncoderOptions::ResetOptions() {
  bitRate = kDefaultBitRate;
  bitRateTolerance = kDefaultTolerance;
  maxRate = kDefaultMaxRate;
  minRate = 0;
  bufferSize = kVbvBufferBits;
  initialBufferOccupancy = kVbvBufferBits * 3 / 4;
  bufferAggressivity = 1.0;
  initialComplexity = 0;
  rcEq = "tex^qComp";
  fixedQuantiser = 0;
  qmin = 1;
  qmax = kMaxQuantiser;
  lmin = qmin * kLambdaPerQuantiser;
  lmax = kMaxQuantiser * kLambdaPerQuantiser;
  mbLmin = lmin;
  mbLmax = lmax;
  maxQDiff = 3;
  qblur = 0.5f;
  qcompress = 0.5f;
  qsquish = 0;
  iQuantFactor = -0.8f;
  iQuantOffset = 0;
  bQuantFactor = 1.25f;
  bQuantOffset = 1.25f;
  maxBFrames = 0;
  bFrameStrategy = 0;
  meMethod = kMeEpzs;
  mePenaltyCompensation = 256;
  intraDcPrecision = 8;
  sceneChangeThreshold = 0;
  gopSize = 12;
  frameRateNum = 25;
  frameRateDen = 1;
  width = height = 0;
  sarNum = 0;
  sarDen = 1;
  threadCount = 1;
  packetSize = 0;
  muxRate = 0;
  audioSampleRate = 44'100;
  audioBitRate = 64'000;
  audioChannels = 1;
}

void TEncoderOptions::SetQMin(int q) {
  qmin = q;
  lmin = q * kLambdaPerQuantiser;
  mbLmin = lmin;
}

void TEncoderOptions::SetMaxRate(int64_t r) {
  maxRate = std::min(r, kDvdMaxTitleRate);
  if (minRate > maxRate)
    minRate = maxRate;
}

void TEncoderOptions::SetMinRate(int64_t r) {
  minRate = std::max<int64_t>(r, 0);
  if (maxRate < minRate)
    maxRate = minRate;
}

void TEncoderOptions::SetBitRate(int64_t rate, int64_t titleAudioBitRate) {
  if (rate <= 0)
    return;
  SetMaxRate(std::min(kDvdMaxTitleRate - titleAudioBitRate, kDvdMaxTitleRate));
  minRate = 0;
  bitRate = std::min(maxRate, rate);
  bitRateTolerance = maxRate;
}

void TEncoderOptions::SetDvdDefaults(bool pal) {
  width = 720;
  height = pal ? 576 : 480;
  packetSize = kDvdPacketSize;
  muxRate = kDvdMuxRate;
  maxBFrames = kDvdMaxBFrames;
  bFrameStrategy = 0;
  audioSampleRate = kDvdSampleRate;
}

void TEncoderOptions::SetFrameRate(int num, int den) {
  frameRateNum = num;
  frameRateDen = den > 0 ? den : 1;
  gopSize = DvdGopSize(double(frameRateNum) / frameRateDen);
}

void TEncoderOptions::SetDisplayAspect(double aspect) {
  AVRational sar = DvdSampleAspect(width, height, aspect);
  sarNum = sar.num;
  sarDen = sar.den;
}

int64_t VideoRateFromBudget(int64_t budgetBytes, int64_t durationUs) {
  if (durationUs <= 0)
    return kDvdMaxTitleRate;
  double rate = double(budgetBytes) * 8'000'000.0 * 0.96 / double(durationUs);
  if (rate > double(kDvdMaxTitleRate))
    rate = double(kDvdMaxTitleRate);
  return std::llround(rate);
}

int DvdGopSize(double frameRate) {
  // Banker's rounding: an exact half goes to the even neighbour (24 fps -> 12).
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(frameRate * 0.5 + 0.5);
  std::fesetround(old);
  return int(r);
}

AVRational DvdSampleAspect(int width, int height, double aspect) {
  if (width <= 0 || height <= 0 || aspect <= 0)
    return AVRational{0, 1};
  AVRational r;
  av_reduce(&r.num, &r.den, std::llround(double(height) * aspect * 1e6), int64_t(width) * 1'000'000, 255);
  return r;
}

int64_t Ac3BitRate(int channels) {
  return channels > 2 ? 448'000 : 192'000;
}

AVRational NearestMpeg2FrameRate(AVRational wanted, int maxRate) {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec || !codec->supported_framerates)
    return wanted;
  const AVRational low{15, 1}, high{maxRate, 1};
  const double w = av_q2d(wanted);
  AVRational best = wanted;
  double bestDist = -1;
  for (const AVRational *r = codec->supported_framerates; r->num; ++r) {
    if (av_cmp_q(*r, low) < 0 || av_cmp_q(*r, high) > 0)
      continue;
    const double d = std::fabs(av_q2d(*r) - w);
    if (bestDist < 0 || d < bestDist) {
      best = *r;
      bestDist = d;
    }
  }
  return best;
}

TFFMpeg_encoder::~TFFMpeg_encoder() {
  close();
}

void TFFMpeg_encoder::close() {
  if (m_fifo) {
    av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
  }
  avcodec_free_context(&m_ctx);
  m_audioPts = 0;
  m_flushed = false;
}

void TFFMpeg_encoder::logAvError(const char *what, int err) const {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  LogFmt(EVT_ERROR, "%s: %s", what, text);
}

bool TFFMpeg_encoder::open(const AVCodec *codec, AVDictionary **opts) {
  const int err = avcodec_open2(m_ctx, codec, opts);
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

bool TFFMpeg_encoder::OpenVideo(const TEncoderOptions &o, int streamIndex, bool interlaced,
                                bool topFieldFirst) {
  close();
  m_streamIndex = streamIndex;
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) {
    LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", streamIndex);
    return false;
  }
  m_ctx = avcodec_alloc_context3(codec);
  if (!m_ctx) {
    LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", streamIndex);
    return false;
  }
  AVCodecContext *c = m_ctx;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->width = o.width;
  c->height = o.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{o.frameRateDen, o.frameRateNum};
  c->framerate = AVRational{o.frameRateNum, o.frameRateDen};
  c->sample_aspect_ratio = AVRational{o.sarNum, o.sarDen};
  c->gop_size = o.gopSize;
  c->max_b_frames = o.maxBFrames;
  c->bit_rate = o.bitRate;
  c->bit_rate_tolerance = int(std::min<int64_t>(o.bitRateTolerance, INT32_MAX));
  c->rc_max_rate = o.maxRate;
  c->rc_min_rate = o.minRate;
  c->rc_buffer_size = o.bufferSize;
  c->rc_initial_buffer_occupancy = o.initialBufferOccupancy;
  c->qmin = o.qmin;
  c->qmax = o.qmax;
  c->mb_lmin = o.mbLmin;
  c->mb_lmax = o.mbLmax;
  c->max_qdiff = o.maxQDiff;
  c->qblur = o.qblur;
  c->qcompress = o.qcompress;
  c->i_quant_factor = o.iQuantFactor;
  c->i_quant_offset = o.iQuantOffset;
  c->b_quant_factor = o.bQuantFactor;
  c->b_quant_offset = o.bQuantOffset;
  // The codec context holds the DC precision as bits above 8.
  c->intra_dc_precision = std::max(0, o.intraDcPrecision - 8);
  if (o.fixedQuantiser > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = o.fixedQuantiser * FF_QP2LAMBDA;
  }
  if (interlaced) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = topFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
  } else {
    c->field_order = AV_FIELD_PROGRESSIVE;
  }
  // Slice threads: every thread codes its own band of macroblock rows.
  c->thread_type = FF_THREAD_SLICE;
  c->thread_count =
      o.threadCount > 0 ? o.threadCount : int(std::max(1u, std::thread::hardware_concurrency()));

  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "rc_eq", o.rcEq.c_str(), 0);
  av_dict_set(&opts, "rc_buf_aggressivity", std::to_string(o.bufferAggressivity).c_str(), 0);
  av_dict_set(&opts, "rc_init_cplx", std::to_string(o.initialComplexity).c_str(), 0);
  av_dict_set(&opts, "qsquish", std::to_string(o.qsquish).c_str(), 0);
  av_dict_set_int(&opts, "lmin", o.lmin, 0);
  av_dict_set_int(&opts, "lmax", o.lmax, 0);
  av_dict_set_int(&opts, "b_strategy", o.bFrameStrategy, 0);
  // The encoder knows zero, EPZS and X1; the EPZS method is its default.
  av_dict_set(&opts, "motion_est", o.meMethod == kMeEpzs ? "epzs" : "zero", 0);
  av_dict_set_int(&opts, "mepc", o.mePenaltyCompensation, 0);
  av_dict_set_int(&opts, "sc_threshold", o.sceneChangeThreshold, 0);
  const bool ok = open(codec, &opts);
  av_dict_free(&opts);
  return ok;
}

bool TFFMpeg_encoder::OpenAudio(const TEncoderOptions &o, int streamIndex, int channels, AVCodecID codecId,
                                int64_t bitRate) {
  close();
  m_streamIndex = streamIndex;
  const AVCodec *codec = avcodec_find_encoder(codecId);
  if (!codec || !codec->sample_fmts) {
    LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", streamIndex);
    return false;
  }
  m_ctx = avcodec_alloc_context3(codec);
  if (!m_ctx) {
    LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", streamIndex);
    return false;
  }
  AVCodecContext *c = m_ctx;
  c->codec_type = AVMEDIA_TYPE_AUDIO;
  c->sample_rate = o.audioSampleRate;
  c->time_base = AVRational{1, o.audioSampleRate};
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = codec->sample_fmts[0];
  if (bitRate <= 0)
    bitRate = codecId == AV_CODEC_ID_AC3 ? Ac3BitRate(channels) : kLayer2BitRate;
  c->bit_rate = bitRate;
  c->thread_count = 1;
  AVDictionary *opts = nullptr;
  if (!open(codec, &opts)) {
    av_dict_free(&opts);
    return false;
  }
  av_dict_free(&opts);
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1152;
  m_fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, frameSize * 4);
  if (!m_fifo) {
    LogFmt(EVT_ERROR,
           "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, "
           "frame_rate, frame_rate_base, width or height",
           streamIndex);
    close();
    return false;
  }
  return true;
}

bool TFFMpeg_encoder::drain(TEncodedPackets &out) {
  for (;;) {
    TEncodedPacket pkt(av_packet_alloc());
    if (!pkt)
      return false;
    const int err = avcodec_receive_packet(m_ctx, pkt.get());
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
  int err = avcodec_send_frame(m_ctx, frame);
  if (err == AVERROR(EAGAIN)) {
    // The encoder wants its output taken first.
    if (!drain(out))
      return false;
    err = avcodec_send_frame(m_ctx, frame);
  }
  if (err < 0 && !(frame == nullptr && err == AVERROR_EOF)) {
    logAvError("Encoding failed", err);
    return false;
  }
  return drain(out);
}

bool TFFMpeg_encoder::sendAudioFromFifo(bool final, TEncodedPackets &out) {
  const int frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1152;
  while (av_audio_fifo_size(m_fifo) >= frameSize || (final && av_audio_fifo_size(m_fifo) > 0)) {
    FramePtr f(av_frame_alloc());
    if (!f)
      return false;
    f->nb_samples = frameSize;
    f->format = m_ctx->sample_fmt;
    f->sample_rate = m_ctx->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &m_ctx->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
      return false;
    const int got = av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(f->data), frameSize);
    if (got < frameSize) {
      // The last frame is completed with silence: the codec takes whole frames only.
      av_samples_set_silence(f->data, got, frameSize - got, m_ctx->ch_layout.nb_channels, m_ctx->sample_fmt);
    }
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
  if (frame->format != m_ctx->sample_fmt || frame->ch_layout.nb_channels != m_ctx->ch_layout.nb_channels) {
    LogFmt(EVT_ERROR, "Audio frame format does not match encoder of stream #%d", m_streamIndex);
    return false;
  }
  if (av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(const_cast<uint8_t **>(frame->extended_data)),
                          frame->nb_samples) < frame->nb_samples)
    return false;
  return sendAudioFromFifo(false, out);
}

bool TFFMpeg_encoder::Flush(TEncodedPackets &out) {
  if (!m_ctx || m_flushed)
    return false;
  if (m_fifo && !sendAudioFromFifo(true, out))
    return false;
  m_flushed = true;
  return sendFrame(nullptr, out);
}
