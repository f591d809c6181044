/*
 * Audio packets of a title take one of three paths. Decoded streams go through decodeAudio and
 * audioOut, which pad with silence or trim against the time stamps, resample, and feed
 * encodeAudioFrame. Parsed copies go through copyParsedAudio one frame at a time. DTS copies go
 * through copyDts, which cuts core frames out of a byte buffer. Every path ends in sendToMux with
 * 90 kHz times shifted by frameTicks(), and the per-stream samplesWritten, pendingSilenceUs and
 * copyClock carry state between calls. finishAudio must come last, to empty parsers, decoders,
 * resamplers and encoders in that order.
 */
#include "engine/TitleConverter.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

// Sound of a title: decoding, silence for delays and holes, resampling to 48 kHz, AC-3
// encoding, and AC-3 and DTS frames copied unchanged.

using namespace avconv;

namespace {
// The 90 kHz clock in which every time handed to sendToMux is expressed.
constexpr AVRational kTicks{1, 90000};
// Duration of every copied DTS core frame and the step copyClock advances per frame. 960 ticks is
// about 10.67 ms, or 512 samples at 48 kHz.
constexpr int64_t kDtsFrameTicks = 960;
} // namespace

namespace avconv {

// DTS core frames: sync word 7F FE 80 01, frame size in bits 46..59 (FSIZE + 1 bytes).
constexpr uint8_t kDtsSync[4] = {0x7F, 0xFE, 0x80, 0x01};
// Bytes that must be readable before a size can be taken, since the size field ends in byte 7.
constexpr size_t kDtsHeaderBytes = 8;

// Returns 0 when p does not start with the sync word, otherwise the frame length in bytes; p must
// have kDtsHeaderBytes readable bytes.
int DtsCoreFrameSize(const uint8_t *p) {
  if (!std::equal(kDtsSync, kDtsSync + 4, p))
    return 0;
  // Example: bytes 5..7 = 00 3F F0 give bits = 0x003FF0; shifting by 4 and masking 14 bits gives
  // 1023, so the frame is 1024 bytes.
  const uint32_t bits = (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7]; // bits 40..63
  return int((bits >> 4) & 0x3FFF) + 1;
}

// Size of the first DTS core frame of stream `streamIndex` of the source, 0 when none is
// found in its first packets. Read through a short-lived input of its own.
int FirstDtsFrameSize(const TAv_input_file &file, int streamIndex) {
  // A separate input over the same file pieces does the reading.
  std::vector<std::string> pieces;
  for (int i = 0; i < file.Cluster().Count(); ++i)
    pieces.push_back(file.Cluster().Item(i).FileName);
  TAv_input_file probe;
  probe.SetFiles(pieces);
  if (!probe.Open())
    return 0;
  av::PacketPtr packet = av::makePacket();
  // Gives up after 2000 packets of any stream.
  for (int n = 0; n < 2000 && probe.ReadFrame(packet.get()); ++n) {
    // Only the first packet of the wanted stream is searched; without a whole header in it the
    // answer is 0.
    if (packet->stream_index == streamIndex) {
      // The bound keeps the 8-byte header read inside the packet.
      for (int i = 0; i + int(kDtsHeaderBytes) <= packet->size; ++i)
        if (int size = DtsCoreFrameSize(packet->data + i))
          return size;
      return 0;
    }
    // Packets of other streams are released before the next read reuses the packet.
    av_packet_unref(packet.get());
  }
  return 0;
}

} // namespace avconv

// ---------------------------------------------------------------- audio

bool TTitleConverter::decodeAudio(TAVOutputStream &o, const AVPacket *packet) {
  // A stream without a decoder is skipped and counts as success.
  if (!o.decoder)
    return true;
  // Taken before sending, so a failed packet can be replaced by silence of its own length.
  const int64_t packetUs = av::toMicroseconds(packet->duration, o.input->mediaStream->time_base);
  int err = avcodec_send_packet(o.decoder.get(), packet);
  // EAGAIN means the decoder still holds frames; the receive loop below takes them.
  if (err < 0 && err != AVERROR(EAGAIN)) {
    const double ms = packetUs > 0 ? double(packetUs) / 1000.0 : 0.0;
    m_log.LogFmt(EVT_WARNING, "One audio frame failed to decode: inserting %.2f ms of silence", ms);
    // Silence is not inserted here: audioOut inserts pendingSilenceUs only for a frame without a
    // time stamp, and otherwise uses it just to hold back the missing-audio warning. A negative
    // duration adds nothing.
    o.pendingSilenceUs += std::max<int64_t>(packetUs, 0);
    return true;
  }
  while ((err = avcodec_receive_frame(o.decoder.get(), m_decoded.get())) >= 0) {
    audioOut(o, m_decoded.get());
    av_frame_unref(m_decoded.get());
  }
  // EAGAIN and EOF end the loop normally; any other error costs one packet's length as silence.
  if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
    const double ms = packetUs > 0 ? double(packetUs) / 1000.0 : 0.0;
    m_log.LogFmt(EVT_WARNING, "One audio frame failed to decode: inserting %.2f ms of silence", ms);
    o.pendingSilenceUs += std::max<int64_t>(packetUs, 0);
  }
  return true;
}

void TTitleConverter::audioOut(TAVOutputStream &o, const AVFrame *frame) {
  TAV_Input_Stream &in = *o.input;
  // Sound already taken: what went to the encoder and what the resampler still holds.
  const int64_t held = o.swr ? swr_get_delay(o.swr.get(), kDvdAudioSampleRate) : 0;
  // Example: 48000 samples encoded and 24 held give 48024 × 1000000 / 48000 = 1000500 us.
  const int64_t writtenUs = (o.samplesWritten + held) * 1000000 / kDvdAudioSampleRate;
  if (frame->best_effort_timestamp != NOTS)
    checkDecodedTime(o, av::toMicroseconds(frame->best_effort_timestamp, in.mediaStream->time_base),
                     int64_t(frame->nb_samples) * 1000000 / std::max(frame->sample_rate, 1));
  int skip = 0; // samples at the start of the frame that belong before the title's start
  if (frame->best_effort_timestamp != NOTS) {
    // Silence fills the time before the first sample (the stream's delay) and every hole in
    // the source, so that the sound stays on the pictures within one frame.
    const int64_t expected =
        relativeUs(o, av::toMicroseconds(frame->best_effort_timestamp, in.mediaStream->time_base));
    // A positive gap means sound is missing; a negative one means more sound was written than the
    // time stamps allow.
    const int64_t gap = expected - writtenUs;
    // 20 ms for PAL, 16.683 ms otherwise.
    const int64_t tolerance = m_ctx.isPal ? 20000 : 16683;
    // Warned only after sound has started, and not when a failed decode already accounts for the
    // hole.
    if (gap > tolerance && o.samplesWritten > 0 && o.pendingSilenceUs == 0)
      m_log.LogFmt(EVT_WARNING, "Audio discrepancy in input stream at %.2f ms: %.2f ms of audio missing",
                   double(writtenUs) / 1000.0, double(gap) / 1000.0);
    // The first frame fills any positive gap, which is the stream's delay. Example: a first stamp
    // at 120 ms gives 5760 samples of silence at 48 kHz. Later frames fill only gaps beyond the
    // tolerance.
    if (gap > tolerance || (o.samplesWritten == 0 && gap > 0))
      insertSilence(o, gap);
    // The time-stamp gap already covers packets that failed to decode.
    o.pendingSilenceUs = 0;
    // Sound running ahead of its time stamps (more samples than its clock says) loses whole
    // decoded frames until it is back within two pictures.
    const int64_t frameUs = int64_t(frame->nb_samples) * 1000000 / std::max(frame->sample_rate, 1);
    // Needs both more than four tolerances (80 ms for PAL) and at least one whole frame ahead. The
    // input clock is held so the dropped frame does not advance it.
    if (-gap > 4 * tolerance && -gap >= frameUs) {
      in.nextTimeStamp = in.currentTimeStamp;
      return;
    }
    // Sound that starts before the title's first picture (a file moved to a frame boundary)
    // begins with the sample at the title's start.
    if (o.samplesWritten == 0 && expected < 0) {
      // Example: a stamp 10 ms before the start at 48 kHz skips 480 samples. A frame that is early
      // as a whole is dropped.
      const int64_t early = -expected * std::max(frame->sample_rate, 1) / 1000000;
      if (early >= frame->nb_samples)
        return;
      skip = int(early);
    }
  } else if (o.pendingSilenceUs > 0 || (o.samplesWritten == 0 && o.syncOffset > 0)) {
    // Without a stamp, failed-decode silence goes in now; the first frame also gets at least the
    // stream's sync offset.
    insertSilence(o, o.samplesWritten == 0 ? std::max(o.syncOffset, o.pendingSilenceUs) : o.pendingSilenceUs);
    o.pendingSilenceUs = 0;
  }
  // Resample to the encoder's format, rate and channels. Broadcasts switch between stereo
  // and surround: the resampler follows the decoded sound.
  const bool changed = frame->ch_layout.nb_channels != o.swrChannels || frame->format != o.swrFormat ||
                       frame->sample_rate != o.swrRate;
  // The old resampler's held samples are encoded before it is replaced, so they are not lost.
  if (changed)
    drainResampler(o);
  // makeResampler stores the new parameters even on failure, so further frames in that format
  // return at the check below without retrying.
  if (changed && !makeResampler(o, frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate))
    m_log.LogFmt(EVT_WARNING,
                 "Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s",
                 frame->ch_layout.nb_channels, frame->sample_rate,
                 o.encoder->context()->ch_layout.nb_channels, o.encoder->context()->sample_rate);
  if (!o.swr)
    return;
  const AVCodecContext *enc = o.encoder->context();
  // Upper bound on the converter's output for this frame, with 32 samples of headroom.
  const int maxOut = swr_get_out_samples(o.swr.get(), frame->nb_samples) + 32;
  av_frame_unref(m_audioFrame.get());
  m_audioFrame->format = enc->sample_fmt;
  m_audioFrame->sample_rate = enc->sample_rate;
  av_channel_layout_copy(&m_audioFrame->ch_layout, &enc->ch_layout);
  m_audioFrame->nb_samples = maxOut;
  if (av_frame_get_buffer(m_audioFrame.get(), 0) < 0)
    return;
  std::vector<const uint8_t *> planes;
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
  // Example: interleaved 16-bit stereo skipping 480 samples starts 480 × 4 = 1920 bytes in; planar
  // formats offset each plane by 480 × 2.
  const int step = av_get_bytes_per_sample(AVSampleFormat(frame->format)) * (planar ? 1 : channels);
  for (int p = 0; p < (planar ? channels : 1); ++p)
    planes.push_back(frame->extended_data[p] + ptrdiff_t(skip) * step);
  const int got =
      swr_convert(o.swr.get(), m_audioFrame->data, maxOut, planes.data(), frame->nb_samples - skip);
  if (got <= 0)
    return;
  m_audioFrame->nb_samples = got;
  encodeAudioFrame(o, m_audioFrame.get());
  // Advances by the decoded frame's own length, not by the resampled count.
  in.nextTimeStamp =
      in.currentTimeStamp + int64_t(frame->nb_samples) * 1000000 /
                                (frame->sample_rate > 0 ? frame->sample_rate : kDvdAudioSampleRate);
}

bool TTitleConverter::makeResampler(TAVOutputStream &o, const AVChannelLayout &layout, AVSampleFormat format,
                                    int rate) {
  const AVCodecContext *enc = o.encoder->context();
  AVChannelLayout inLayout{};
  // An unspecified order or a zero channel count gets the default layout for that count, stereo
  // when the count is zero.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels == 0)
    av_channel_layout_default(&inLayout, layout.nb_channels > 0 ? layout.nb_channels : 2);
  else
    av_channel_layout_copy(&inLayout, &layout);
  AVChannelLayout outLayout{};
  av_channel_layout_copy(&outLayout, &enc->ch_layout);
  SwrContext *swr = nullptr;
  const int inRate = rate > 0 ? rate : kDvdAudioSampleRate;
  int err = swr_alloc_set_opts2(&swr, &outLayout, enc->sample_fmt, enc->sample_rate, &inLayout, format,
                                inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (err >= 0)
    err = swr_init(swr);
  // Owned by o.swr even when init failed, so the reset below frees it.
  o.swr.reset(swr);
  // The frame's values are stored as given, including a zero rate, so audioOut's change test
  // compares like with like.
  o.swrChannels = layout.nb_channels;
  o.swrFormat = format;
  o.swrRate = rate;
  if (err < 0) {
    o.swr.reset();
    return false;
  }
  return true;
}

void TTitleConverter::insertSilence(TAVOutputStream &o, int64_t us) {
  if (us <= 0)
    return;
  const AVCodecContext *enc = o.encoder->context();
  // Truncated: 20000 us gives 960 samples at 48 kHz.
  int64_t samples = us * kDvdAudioSampleRate / 1000000;
  while (samples > 0) {
    // Chunks of at most 16384 samples: 40000 samples go as 16384, 16384 and 7232.
    const int n = int(std::min<int64_t>(samples, 16384));
    av::FramePtr f = av::makeFrame();
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    f->nb_samples = n;
    if (av_frame_get_buffer(f.get(), 0) < 0)
      return;
    av_samples_set_silence(f->extended_data, 0, n, enc->ch_layout.nb_channels, enc->sample_fmt);
    encodeAudioFrame(o, f.get());
    samples -= n;
  }
}

void TTitleConverter::encodeAudioFrame(TAVOutputStream &o, const AVFrame *frame) {
  TEncodedPackets packets;
  // An encoder failure fails the whole conversion, and samplesWritten is not advanced.
  if (!o.encoder->Encode(frame, packets)) {
    m_failed = true;
    return;
  }
  // samplesWritten is the clock audioOut measures gaps against.
  o.samplesWritten += frame->nb_samples;
  audioPackets(o, packets);
}

void TTitleConverter::audioPackets(TAVOutputStream &o, TEncodedPackets &packets) {
  const AVCodecContext *enc = o.encoder->context();
  for (auto &p : packets) {
    const int64_t pts = av_rescale_q(p->pts, enc->time_base, kTicks) + frameTicks();
    const int64_t duration =
        av_rescale_q(p->duration > 0 ? p->duration : enc->frame_size, enc->time_base, kTicks);
    m_ctx.stats.audioBytes += p->size;
    sendToMux(o, p->data, size_t(p->size), pts, pts, duration, true, sideRecord(o, pk_audio));
  }
}

void TTitleConverter::finishAudio() {
  // Parsers get a flush call with no data so their last frames go out.
  for (auto &op : m_outputs)
    if (op && op->parser)
      copyParsedAudio(*op, nullptr, 0, NOTS);
  for (auto &op : m_outputs) {
    if (!op || op->kind != TAVOutputStream::TKind::Audio || !op->encoder)
      continue;
    TAVOutputStream &o = *op;
    if (o.decoder) {
      // A null packet puts the decoder into draining; its remaining frames still pass through
      // audioOut.
      avcodec_send_packet(o.decoder.get(), nullptr);
      while (avcodec_receive_frame(o.decoder.get(), m_decoded.get()) >= 0) {
        audioOut(o, m_decoded.get());
        av_frame_unref(m_decoded.get());
      }
    }
    // Order matters: the resampler's tail must reach the encoder before the encoder is flushed.
    drainResampler(o);
    TEncodedPackets packets;
    if (o.encoder->Flush(packets))
      audioPackets(o, packets);
  }
}

void TTitleConverter::drainResampler(TAVOutputStream &o) {
  // The last samples the resampler holds back for its filter.
  if (!o.swr)
    return;
  // Held samples at the output rate, plus 32 of headroom.
  const int pending = int(swr_get_delay(o.swr.get(), kDvdAudioSampleRate)) + 32;
  const AVCodecContext *enc = o.encoder->context();
  av_frame_unref(m_audioFrame.get());
  m_audioFrame->format = enc->sample_fmt;
  m_audioFrame->sample_rate = enc->sample_rate;
  av_channel_layout_copy(&m_audioFrame->ch_layout, &enc->ch_layout);
  m_audioFrame->nb_samples = pending;
  if (av_frame_get_buffer(m_audioFrame.get(), 0) < 0)
    return;
  // No input asks the resampler to output what it holds.
  const int got = swr_convert(o.swr.get(), m_audioFrame->data, pending, nullptr, 0);
  if (got <= 0)
    return;
  m_audioFrame->nb_samples = got;
  encodeAudioFrame(o, m_audioFrame.get());
}

void TTitleConverter::copyAudio(TAVOutputStream &o, const AVPacket *packet) {
  TAV_Input_Stream &in = *o.input;
  const AVRational tb = in.mediaStream->time_base;
  // The input's running clock is preferred over the packet's own pts.
  const int64_t timeUs =
      in.currentTimeStamp != NOTS ? in.currentTimeStamp : av::toMicroseconds(packet->pts, tb);
  int64_t pts = NOTS;
  if (timeUs != NOTS)
    pts = av_rescale_q(relativeUs(o, timeUs), AVRational{1, 1000000}, kTicks) + frameTicks();
  // Without a parser the packet goes out as one unit; a packet with no time at all is dropped.
  if (!o.parser) {
    if (pts == NOTS)
      return;
    const int64_t duration = packet->duration > 0 ? av_rescale_q(packet->duration, tb, kTicks) : 0;
    m_ctx.stats.audioBytes += packet->size;
    sendToMux(o, packet->data, size_t(packet->size), pts, pts, duration, true, sideRecord(o, pk_audio));
    return;
  }
  copyParsedAudio(o, packet->data, packet->size, pts);
}

void TTitleConverter::copyParsedAudio(TAVOutputStream &o, const uint8_t *data, int size, int64_t pts) {
  // The parser hands out whole frames, each with the time of the packet it started in.
  bool flush = size == 0;
  while (size > 0 || flush) {
    uint8_t *frameData = nullptr;
    int frameSize = 0;
    const int used = av_parser_parse2(o.parser.get(), o.parserContext.get(), &frameData, &frameSize, data,
                                      size, pts, pts, 0);
    if (used < 0)
      return;
    data += used;
    size -= used;
    // Only the first parse call gets the packet's time; frames cut from the rest get NOTS.
    pts = NOTS;
    if (frameSize <= 0) {
      if (flush)
        return;
      continue;
    }
    const int rate = o.parserContext && o.parserContext->sample_rate > 0 ? o.parserContext->sample_rate
                                                                         : kDvdAudioSampleRate;
    // Example: the 1536-sample fallback at 48 kHz lasts 2880 ticks.
    const int samples = o.parser->duration > 0 ? o.parser->duration : 1536;
    const int64_t duration = int64_t(samples) * 90000 / rate;
    // A packet holding several frames gives its time to the first one; the others follow it.
    int64_t framePts = o.parser->pts;
    // A frame with no time, or more than half a frame behind the running clock, takes the clock
    // instead, so times never step back.
    if (framePts == NOTS || (o.copyClock != NOTS && framePts < o.copyClock - duration / 2))
      framePts = o.copyClock;
    // Until some frame has carried a time, untimed frames are dropped.
    if (framePts == NOTS)
      continue;
    o.copyClock = framePts + duration;
    m_ctx.stats.audioBytes += frameSize;
    sendToMux(o, frameData, size_t(frameSize), framePts, framePts, duration, true, sideRecord(o, pk_audio));
  }
}

void TTitleConverter::copyDts(TAVOutputStream &o, const AVPacket *packet) {
  // The clock starts at the stream's sync offset, with a negative offset treated as 0.
  if (o.copyClock == NOTS)
    o.copyClock = av_rescale_q(std::max<int64_t>(o.syncOffset, 0), AVRational{1, 1000000}, kTicks);
  o.dtsFifo.insert(o.dtsFifo.end(), packet->data, packet->data + packet->size);
  // Core frames are taken at their sync words; extension data of high-resolution DTS
  // between them is left out.
  size_t pos = 0;
  // Bytes without a sync word are passed over one at a time.
  while (o.dtsFifo.size() - pos >= kDtsHeaderBytes) {
    const int size = DtsCoreFrameSize(o.dtsFifo.data() + pos);
    if (size == 0) {
      ++pos;
      continue;
    }
    // An incomplete frame stays in the buffer until more data arrives.
    if (o.dtsFifo.size() - pos < size_t(size))
      break;
    // Only frames of dtsFrameSize bytes are sent; a frame of any other size is stepped over whole.
    if (size == o.dtsFrameSize) {
      const int64_t pts = o.copyClock + frameTicks();
      m_ctx.stats.audioBytes += size;
      sendToMux(o, o.dtsFifo.data() + pos, size_t(size), pts, pts, kDtsFrameTicks, true,
                sideRecord(o, pk_audio));
      o.copyClock += kDtsFrameTicks;
    }
    pos += size_t(size);
  }
  // Consumed bytes leave the buffer; any partial frame or trailing bytes stay for the next packet.
  o.dtsFifo.erase(o.dtsFifo.begin(), o.dtsFifo.begin() + ptrdiff_t(pos));
}
