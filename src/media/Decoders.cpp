/*
 * Opens a stream's decoder in early-return steps. Each failure returns the TOpenedDecoder with the
 * fields set so far, and its context stays null on every failure.
 */
#include "media/Decoders.h"

namespace av {

bool isWindowsMediaCodec(AVCodecID id) {
  return id == AV_CODEC_ID_WMV3 || id == AV_CODEC_ID_WMV3IMAGE || id == AV_CODEC_ID_WMAPRO;
}

bool checkDecoderInput(const AVCodecParameters *par, std::string &message) {
  // Only Windows Media ids are checked, and a null par passes.
  if (par && isWindowsMediaCodec(par->codec_id) && (!par->extradata || par->extradata_size <= 0)) {
    message = "Demux problem: Some extradata are required for Wmv decoding";
    return false;
  }
  message.clear();
  return true;
}

TOpenedDecoder openDecoder(const AVStream *stream, int threadCount) {
  TOpenedDecoder d;
  const AVCodecParameters *par = stream->codecpar;
  d.codec = avcodec_find_decoder(par->codec_id);
  // In this case result stays 0, so callers recognise a missing decoder by the null codec.
  if (!d.codec)
    return d;
  if (!checkDecoderInput(par, d.problem)) {
    d.result = AVERROR_INVALIDDATA;
    return d;
  }
  CodecContextPtr ctx(avcodec_alloc_context3(d.codec));
  d.result = ctx ? avcodec_parameters_to_context(ctx.get(), par) : AVERROR(ENOMEM);
  if (d.result < 0)
    return d;
  // This tells the decoder which time base the packet time stamps are in.
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threadCount;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO)
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  d.result = avcodec_open2(ctx.get(), d.codec, nullptr);
  // On failure ctx is freed by its deleter when the function returns.
  if (d.result >= 0)
    d.context = std::move(ctx);
  return d;
}

} // namespace av
