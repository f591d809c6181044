/*
 * Keeps an encoder option set's rate and quantiser figures consistent as they change, fills in a
 * title's DVD defaults, and copies the set into an MPEG-2 video encoder context. The setters keep
 * minRate at or below maxRate, with the maximum capped at kDvdMaxVideoRate. ApplyToVideo writes
 * the public codec fields directly and puts the encoder's private options into a dictionary used
 * when the encoder is opened.
 */
#include "engine/EncoderOptions.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/pixfmt.h>
}

namespace avconv {

void TEncoderOptions::SetQMin(int q) {
  qmin = q;
  // Both Lagrange minima follow the quantiser, so SetQMin(2) gives lmin = mbLmin = 236; lmax and
  // mbLmax are left alone.
  lmin = q * kLambdaPerQuantiser;
  mbLmin = q * kLambdaPerQuantiser;
}

void TEncoderOptions::SetMaxRate(int64_t r) {
  maxRate = std::min(r, kDvdMaxVideoRate);
  if (minRate > maxRate)
    minRate = maxRate;
}

void TEncoderOptions::SetMinRate(int64_t r) {
  minRate = std::max<int64_t>(r, 0);
  if (maxRate < minRate)
    maxRate = minRate;
}

void TEncoderOptions::SetBitRate(const TVideoRateDecision &d) {
  if (!d.applied)
    return;
  // The maximum goes first, so the minimum is checked against the capped value; a decision minimum
  // above it raises the maximum to match.
  SetMaxRate(d.maxRate);
  SetMinRate(d.minRate);
  // The average never exceeds the resulting maximum: avgRate 10 000 000 with maxRate 8 000 000
  // gives bitRate 8 000 000.
  bitRate = std::min(maxRate, d.avgRate);
  bitRateTolerance = d.tolerance;
}

void TEncoderOptions::SetDvdDefaults(bool pal) {
  width = pal ? kPalWidth : kNtscWidth;
  height = pal ? kPalHeight : kNtscHeight;
  maxBFrames = kDvdMaxBFrames;
  bFrameStrategy = 0;
  packetSize = kDvdPacketSize;
  muxRate = kDvdMuxRate;
  audioSampleRate = kDvdAudioSampleRate;
  colourPrimaries = pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
  colourTransfer = pal ? AVCOL_TRC_GAMMA28 : AVCOL_TRC_SMPTE170M;
  colourMatrix = pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;
}

void TEncoderOptions::ApplyToVideo(AVCodecContext *c, AVDictionary **opts) const {
  c->bit_rate = bitRate;
  // The context's tolerance is an int, so larger 64-bit values are clamped to INT32_MAX rather
  // than wrapped.
  c->bit_rate_tolerance = int(std::min<int64_t>(bitRateTolerance, INT32_MAX));
  c->rc_max_rate = maxRate;
  c->rc_min_rate = minRate;
  c->rc_buffer_size = bufferSize;
  c->rc_initial_buffer_occupancy = initialBufferOccupancy;
  c->qmin = qmin;
  c->qmax = qmax;
  c->mb_lmin = mbLmin;
  c->mb_lmax = mbLmax;
  c->max_qdiff = maxQdiff;
  c->qblur = qblur;
  c->qcompress = qcompress;
  c->i_quant_factor = iQuantFactor;
  c->i_quant_offset = iQuantOffset;
  c->b_quant_factor = bQuantFactor;
  c->b_quant_offset = bQuantOffset;
  c->max_b_frames = maxBFrames;
  // The context counts intra DC precision above 8 bits, so 8 gives 0 and 10 gives 2.
  c->intra_dc_precision = intraDcPrecisionBits - 8;
  c->workaround_bugs = FF_BUG_AUTODETECT;
  c->gop_size = gopSize;
  // The time base is the reciprocal of the frame rate, so pts count pictures: 25/1 gives 1/25, and
  // 30000/1001 gives 1001/30000.
  c->time_base = AVRational{frameRate.den, frameRate.num};
  c->framerate = AVRational{frameRate.num, frameRate.den};
  c->width = width;
  c->height = height;
  c->sample_aspect_ratio = AVRational{sampleAspect.num, sampleAspect.den};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->color_primaries = AVColorPrimaries(colourPrimaries);
  c->color_trc = AVColorTransferCharacteristic(colourTransfer);
  c->colorspace = AVColorSpace(colourMatrix);
  c->color_range = AVCOL_RANGE_MPEG;
  c->thread_count = threadCount;
  av_dict_set(opts, "rc_eq", rcEq.c_str(), 0);
  av_dict_set(opts, "rc_buf_aggressivity", std::to_string(bufferAggressivity).c_str(), 0);
  av_dict_set(opts, "rc_init_cplx", std::to_string(initialComplexity).c_str(), 0);
  av_dict_set_int(opts, "lmin", lmin, 0);
  av_dict_set_int(opts, "lmax", lmax, 0);
  av_dict_set(opts, "qsquish", std::to_string(qsquish).c_str(), 0);
  av_dict_set_int(opts, "b_strategy", bFrameStrategy, 0);
  av_dict_set(opts, "motion_est", "epzs", 0);
  av_dict_set_int(opts, "mepc", mePenaltyCompensation, 0);
  if (closedGops) {
    c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    // The encoder takes closed groups only without scene-cut detection.
    av_dict_set_int(opts, "sc_threshold", 1000000000, 0);
    av_dict_set(opts, "mpv_flags", "+strict_gop", 0);
  }
}

} // namespace avconv
