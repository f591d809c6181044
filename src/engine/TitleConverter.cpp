#include "engine/TitleConverter.h"

#include "base/Assert.h"
#include "base/LanguageCodes.h"
#include "base/TimeText.h"
#include "media/Decoders.h"
#include "media/PictureFields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

using namespace avconv;

namespace {

constexpr int64_t kDiscontinuityUs = 10 * 1000000;
// Packets that may wait for the decoder's thread and pictures for the encoder's: enough to let
// both threads run on while the other stage is slow for a moment (a key picture, a hard
// scene), few enough to keep memory low (a waiting picture is 0.6 MB at the disc's size; each
// packet ahead holds a decoded source picture, 3 MB at 1080p, which 8 would not repay).
constexpr size_t kDecoderQueue = 4;
constexpr size_t kEncoderQueue = 8;

} // namespace

namespace avconv {

std::string DiscLanguage(const AVStream *stream) {
  const std::string tag = av::streamLanguage(stream);
  const std::string code = TwoLetterLanguage(tag);
  return code.empty() && tag.size() == 2 ? tag : code;
}

TAudioTrackPlan PlanAudioTrack(const Tav_titleset &ts, const TAV_Input_Stream &in, int streamNumber) {
  TAudioTrackPlan plan;
  plan.language = DiscLanguage(in.mediaStream);
  if (in.codecType() != AVMEDIA_TYPE_AUDIO || in.discard)
    return plan;
  // A disc carries at most 8 sound tracks; further ones would take the numbers of the first.
  if (!ts.IsWrittenAudio(in)) {
    plan.messages.push_back({EVT_WARNING, "Audio stream #%d left out: a DVD holds at most %d audio streams",
                             MakeLogArgs(streamNumber, TVobuCollection::kMaxAudio)});
    return plan;
  }
  plan.written = true;
  const AVCodecParameters *par = in.mediaStream->codecpar;
  plan.output = DecideAudioOutput(AudioSourceKindOf(par->codec_id), par->ch_layout.nb_channels, par->bit_rate,
                                  par->sample_rate);
  if (!plan.output.notCopied.empty())
    plan.messages.push_back(
        {EVT_WARNING, "Stream #%d: %s of %s can't be copied to a DVD, encoding AC-3",
         MakeLogArgs(streamNumber, std::string(avcodec_get_name(par->codec_id)), plan.output.notCopied)});
  plan.dts = par->codec_id == AV_CODEC_ID_DTS && plan.output.copy;
  if (plan.dts) {
    // A disc carries DTS only in frames of 1006 or 2013 bytes; other DTS is encoded as AC-3.
    plan.dtsFrameSize = FirstDtsFrameSize(*in.file, in.mediaStream->index);
    if (plan.dtsFrameSize != kDtsSmallFrame && plan.dtsFrameSize != kDtsLargeFrame) {
      plan.messages.push_back({EVT_WARNING,
                               "Stream #%d: DTS frames of %d bytes can't be copied to a DVD, encoding AC-3",
                               MakeLogArgs(streamNumber, plan.dtsFrameSize)});
      plan.dts = false;
      plan.output.copy = false;
      plan.output.channels = std::clamp(par->ch_layout.nb_channels, 1, kDvdMaxChannels);
      plan.output.bitRate = Ac3EncodeRate(plan.output.channels);
    }
  }
  return plan;
}

} // namespace avconv

TTitleConverter::TTitleConverter(TTitleContext &context, Tav_titleset &titleSet, int titleNumber,
                                 TStream &output, std::string outputFileName)
    : m_ctx(context), m_log(*context.reporter), m_ts(titleSet), m_titleNumber(titleNumber), m_output(output),
      m_outputFileName(std::move(outputFileName)), m_decoded(av::makeFrame()), m_audioFrame(av::makeFrame()) {
}

TTitleConverter::~TTitleConverter() = default;

// ---------------------------------------------------------------- setup

bool TTitleConverter::Setup() {
  if (!addOutputStreams() || !openDecoders() || !openEncoders())
    return false;
  computeSync();
  createMultiplexer();
  try {
    m_mux->WriteHeader();
  } catch (const std::exception &ex) {
    m_log.LogFmt(EVT_ERROR, "Could not write header for output file: %s", std::string(ex.what()));
    return false;
  }
  m_headerWritten = true;
  return true;
}

bool TTitleConverter::addOutputStreams() {
  m_outputs.resize(size_t(m_ts.StreamCount()));
  int outIndex = 0;
  bool firstVideo = true;
  for (int i = 0; i < m_ts.StreamCount(); ++i) {
    TAV_Input_Stream *in = m_ts.Stream(i);
    const AVMediaType type = in->codecType();
    if (type == AVMEDIA_TYPE_VIDEO) {
      // One picture stream per file, the file's first real video stream: cover pictures and
      // further video streams are left out.
      if (!in->IsTitleVideo()) {
        in->discard = true;
        continue;
      }
      in->discard = false;
    }
    if (in->discard)
      continue;
    auto o = std::make_unique<TAVOutputStream>();
    o->input = in;
    o->index = outIndex++;
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      o->kind = TAVOutputStream::TKind::Video;
      if (!avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO)) {
        m_log.Log(EVT_ERROR, "Output video stream can't be encoded");
        return false;
      }
      if (firstVideo) {
        const TFraction coded = NearestEncoderFrameRate(m_ctx.rate.outputRate, m_ctx.isPal);
        m_ctx.options.frameRate = coded;
        m_ctx.options.gopSize = GopSizeFor(coded.value());
        firstVideo = false;
      }
      break;
    case AVMEDIA_TYPE_AUDIO: {
      const TAudioTrackPlan plan = PlanAudioTrack(m_ts, *in, i);
      for (const TDecisionMessage &m : plan.messages)
        if (m_log.OnLog)
          m_log.OnLog(&m_log, m.severity, m.fmt, m.args);
      if (!plan.written) {
        in->discard = true;
        continue;
      }
      o->kind = TAVOutputStream::TKind::Audio;
      o->encode = !plan.output.copy;
      o->isDts = plan.dts;
      o->outChannels = plan.output.channels;
      if (plan.dts)
        o->dtsFrameSize = plan.dtsFrameSize;
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      // A subtitle track, of an external file or embedded in the source, whose
      // sub-pictures come from the title's subtitle list. An embedded track that cannot
      // reach the disc has been left out when its source was added.
      if (!in->external) {
        in->discard = true;
        continue;
      }
      o->kind = TAVOutputStream::TKind::Subtitle;
      o->encode = false;
      break;
    default:
      m_log.LogFmt(EVT_WARNING, "Unknown input Stream #%d - Will be discarded", i);
      in->discard = true;
      continue;
    }
    m_outputs[size_t(i)] = std::move(o);
  }
  return true;
}

bool TTitleConverter::openDecoders() {
  const int threads = m_ctx.threadCount;
  bool videoDecoder = false;
  for (int i = 0; i < m_ts.StreamCount(); ++i) {
    TAV_Input_Stream *in = m_ts.Stream(i);
    TAVOutputStream *o = m_outputs[size_t(i)].get();
    if (!o || in->discard || !in->usable)
      continue;
    // Copied audio needs no decoder; subtitle tracks were read and decoded before the title
    // (their sub-pictures come from the title's subtitle list).
    if ((o->kind == TAVOutputStream::TKind::Audio && !o->encode) ||
        o->kind == TAVOutputStream::TKind::Subtitle)
      continue;
    // A picture decoder's threads wait for each other's rows of the pictures they refer to:
    // one thread more than the cores keeps every core busy while one of them waits.
    const bool picture = o->kind == TAVOutputStream::TKind::Video;
    av::TOpenedDecoder dec = av::openDecoder(in->mediaStream, picture && threads > 1 ? threads + 1 : threads);
    if (!dec.codec) {
      m_log.LogFmt(EVT_WARNING, "Unsupported decoder (id=%d) for input stream #%d.%d, discarding stream",
                   int(in->codecId()), in->fileIndex, in->mediaStream->index);
      in->usable = false;
      in->discard = true;
      m_outputs[size_t(i)].reset();
      continue;
    }
    if (!dec.context) {
      if (!dec.problem.empty())
        m_log.Log(EVT_ERROR, dec.problem);
      m_log.LogFmt(EVT_ERROR, "Error while opening decoder for stream #%d.%d", in->fileIndex,
                   in->mediaStream->index);
      return false;
    }
    in->decoderOpen = true;
    o->decoder = std::move(dec.context);
    if (o->kind == TAVOutputStream::TKind::Video) {
      videoDecoder = true;
      o->decoderPipe = std::make_unique<TDecoderPipe>(o->decoder.get(), kDecoderQueue);
    }
  }
  if (!videoDecoder) {
    m_log.Log(EVT_ERROR, "No decodable video stream found. Can't convert.");
    return false;
  }
  return true;
}

bool TTitleConverter::openEncoders() {
  for (auto &op : m_outputs) {
    if (!op)
      continue;
    TAVOutputStream &o = *op;
    if (o.kind == TAVOutputStream::TKind::Video) {
      if (!prepareVideo(o))
        return false;
    } else if (o.kind == TAVOutputStream::TKind::Audio) {
      if (!prepareAudio(o))
        return false;
    } else if (o.kind == TAVOutputStream::TKind::Subtitle) {
      m_log.LogFmt(EVT_INFO,
                   o.input->codecId() == AV_CODEC_ID_NONE ? "Output Stream#%d - External subtitle (%s)"
                                                          : "Output Stream#%d - Embedded subtitle (%s)",
                   o.index, av::streamLanguage(o.input->mediaStream));
    } else {
      m_log.LogFmt(EVT_INFO, "Output Stream#%d - %s (Copy)", o.index,
                   av::codecDescription(o.input->mediaStream));
    }
  }
  return true;
}

bool TTitleConverter::prepareVideo(TAVOutputStream &o) {
  const AVCodecParameters *par = o.input->mediaStream->codecpar;
  const TFraction rate = m_ctx.options.frameRate;
  o.timeBase = AVRational{rate.den, rate.num};
  o.frameDurationSec = double(rate.den) / double(rate.num);

  // Chapters of the file restart with the title.
  o.input->file->Chapters().Restart();

  // Bands and geometry.
  const TBands bands = m_ctx.bands;
  // A picture shown turned by a quarter is converted upright: its width and height swap.
  o.rotation = o.input->file->Rotation();
  const bool across = o.rotation == 90 || o.rotation == 270;
  o.geometry = DecideGeometry(across ? par->height : par->width, across ? par->width : par->height,
                              m_ctx.options.width, m_ctx.options.height, bands);
  if (o.rotation) {
    // The turned picture is a buffer of our own: it is copied into the output picture.
    if (o.geometry == TGeometryMode::PassThrough)
      o.geometry = TGeometryMode::Pad;
    m_log.LogFmt(EVT_INFO, "Video Stream #%d turned by %d degrees", o.index, o.rotation);
  }
  if (o.geometry != TGeometryMode::PassThrough && !(o.picture = newOutputPicture()))
    return false;
  placeBitmapSubtitles(par->width, par->height);

  // Pulldown.
  const TPulldownDecision pd = DecidePulldown(m_ctx.isPal, m_ctx.rate.frameDuplication, rate.value());
  TVobuCollection &rec = m_ts.MuxRecord();
  if (pd.pulldown) {
    rec.Film = 1;
    o.pulldown = std::make_unique<TPulldown>(pd.targetRate, pd.sourceRate);
    m_log.LogFmt(EVT_INFO, "Video Stream #%d Pulldown : %.3f -> %.2f Fps", o.index, pd.sourceRate,
                 pd.targetRate);
  } else {
    rec.Film = 0;
    m_log.LogFmt(EVT_INFO, "Video Stream #%d framerate : %.2f Fps, no pulldown", o.index, pd.targetRate);
  }

  avconv::TEncoderOptions opts = m_ctx.options;
  opts.threadCount = m_ctx.threadCount;
  o.encoder = std::make_unique<TFFMpeg_encoder>();
  o.encoder->OnLog = m_log.OnLog;
  // Fields: the source's first decoded pictures tell whether it is interlaced (the container
  // alone often does not); interlaced sources keep their fields in their own order, sources
  // of 50 or 59.94 pictures a second give one field per picture.
  const TAv_input_file &file = *o.input->file;
  const TPictureFields scan = ScanPictureFields(file);
  double sourceRate = file.RateDen() ? double(file.RateNum()) / double(file.RateDen()) : rate.value();
  // A variable-rate source (phones) names the finest step of its time stamps as its rate;
  // the pictures it really has per second are its average.
  const AVRational average = o.input->mediaStream->avg_frame_rate;
  if (average.num > 0 && average.den > 0 && av_q2d(average) < sourceRate)
    sourceRate = av_q2d(average);
  o.fields =
      DecideFieldCoding(scan.Interlaced(), scan.TopFieldFirst(), sourceRate, rate.value(), pd.pulldown);
  if (o.fields.coding == TFieldCoding::Interlaced)
    m_log.LogFmt(EVT_INFO,
                 o.fields.topFieldFirst ? "Video Stream #%d interlaced, top field first"
                                        : "Video Stream #%d interlaced, bottom field first",
                 o.index);
  else if (o.fields.coding == TFieldCoding::FieldsFromFrames)
    m_log.LogFmt(EVT_INFO, "Video Stream #%d : %.2f Fps, one field per picture at %.2f interlaced Fps",
                 o.index, sourceRate, rate.value());
  if (o.fields.coding == TFieldCoding::FieldsFromFrames) {
    if (!(o.fieldSource = newOutputPicture()))
      return false;
    if (!o.picture && !(o.picture = newOutputPicture()))
      return false;
  }
  if (!o.encoder->OpenVideo(opts, o.index, o.fields.interlacedCoding(), o.fields.topFieldFirst)) {
    m_log.LogFmt(EVT_ERROR,
                 "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, "
                 "frame_rate, frame_rate_base, width or height",
                 o.index);
    return false;
  }
  o.pipe = std::make_unique<TEncoderPipe>(*o.encoder, kEncoderQueue);
  m_log.LogFmt(EVT_INFO, "Output Stream#%d - %s", o.index,
               std::string(avcodec_get_name(AV_CODEC_ID_MPEG2VIDEO)));
  return true;
}

bool TTitleConverter::prepareAudio(TAVOutputStream &o) {
  const AVCodecParameters *par = o.input->mediaStream->codecpar;
  if (!o.encode) {
    if (o.isDts) {
      o.dtsFifo.reserve(2 * 1024 * 1024);
    } else {
      // A copied AC-3 stream is cut into single frames: the multiplexer counts one frame per packet.
      o.parser.reset(av_parser_init(par->codec_id));
      o.parserContext.reset(avcodec_alloc_context3(nullptr));
      if (o.parserContext)
        avcodec_parameters_to_context(o.parserContext.get(), par);
    }
    m_log.LogFmt(EVT_INFO, "Output Stream#%d - %s (Copy)", o.index,
                 av::codecDescription(o.input->mediaStream));
    return true;
  }
  // Sound that is encoded (DTS included, when it can't be copied) gets the AC-3 rates.
  TAudioSourceKind kind = AudioSourceKindOf(par->codec_id);
  if (kind == TAudioSourceKind::Ac3 || kind == TAudioSourceKind::Dts)
    kind = TAudioSourceKind::Other;
  const TAudioOutputDecision a = DecideAudioOutput(kind, par->ch_layout.nb_channels, 0, par->sample_rate);
  o.outChannels = a.channels;
  o.encoder = std::make_unique<TFFMpeg_encoder>();
  o.encoder->OnLog = m_log.OnLog;
  if (!o.encoder->OpenAudio(o.index, kDvdAudioSampleRate, a.channels, AV_CODEC_ID_AC3, a.bitRate)) {
    m_log.LogFmt(EVT_ERROR,
                 "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, "
                 "frame_rate, frame_rate_base, width or height",
                 o.index);
    return false;
  }
  const AVCodecContext *dec = o.decoder.get();
  if (!makeResampler(o, dec->ch_layout, dec->sample_fmt, dec->sample_rate)) {
    const AVCodecContext *enc = o.encoder->context();
    m_log.LogFmt(EVT_ERROR,
                 "Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s",
                 dec->ch_layout.nb_channels, dec->sample_rate, enc->ch_layout.nb_channels, enc->sample_rate);
    return false;
  }
  m_log.LogFmt(EVT_INFO, "Output Stream#%d - %s", o.index, std::string(avcodec_get_name(AV_CODEC_ID_AC3)));
  return true;
}

void TTitleConverter::computeSync() {
  m_ts.ComputeSync();
  m_ts.AssignIds();
  for (auto &op : m_outputs) {
    if (!op || op->input->discard)
      continue;
    op->syncOffset += op->input->syncOffset;
    op->fileStartPts = op->input->firstPts != NOTS ? op->input->firstPts : 0;
    if (op->input->mediaStream && !op->input->external)
      op->streamStartOffset = op->input->file->PtsOffset(op->input->mediaStream->index);
  }
  alignToFrames();
  for (auto &op : m_outputs)
    if (op && !op->input->discard)
      m_log.LogFmt(EVT_INFO, "Stream #%d Sync. delay : %3.2f ms", op->index, double(op->syncOffset) / 1000.0);
  // Each kept subtitle track learns its sub-picture stream number and its offset.
  for (const auto &t : m_ts.SubtitleTracks()) {
    TSttStream &track = t.file->Stream(t.track);
    const TAVOutputStream *o = m_outputs[size_t(t.stream->index)].get();
    if (!o || t.stream->discard)
      continue;
    track.SubpictureNumber = (t.stream->dvdId - 0x20) & 31;
    track.TimeOffset = o->syncOffset * 9 / 100;
  }
}

void TTitleConverter::alignToFrames() {
  // Pictures are placed in whole output frames, sound to the sample. A file whose first
  // picture falls between two output frames is moved as a whole to the frame boundary
  // before it, and its sound moves with it (sound before the title's start is cut): the
  // picture then keeps the exact distance to its sound instead of up to a frame off.
  const TFraction rate = m_ctx.options.frameRate;
  if (rate.num <= 0 || rate.den <= 0)
    return;
  const double frameUs = 1e6 * double(rate.den) / double(rate.num);
  for (auto &vp : m_outputs) {
    if (!vp || vp->kind != TAVOutputStream::TKind::Video || vp->input->discard)
      continue;
    const double into = std::fmod(double(vp->syncOffset), frameUs);
    const int64_t shift = std::llround(-into);
    if (shift == 0)
      continue;
    for (auto &op : m_outputs)
      if (op && !op->input->discard && op->input->file == vp->input->file)
        op->syncOffset += shift;
  }
}

void TTitleConverter::createMultiplexer() {
  m_muxStreams.clear();
  for (auto &op : m_outputs) {
    if (!op)
      continue;
    TAVOutputStream &o = *op;
    // A stream continuing the matching stream of the preceding file keeps its multiplexer stream.
    if (o.input->previous && m_outputs[size_t(o.input->previous->index)]) {
      o.muxIndex = m_outputs[size_t(o.input->previous->index)]->muxIndex;
      continue;
    }
    TMuxStreamInfo info;
    const AVCodecParameters *par = o.input->mediaStream->codecpar;
    if (o.kind == TAVOutputStream::TKind::Video) {
      info.Codec = mc_mpeg2video;
      info.Id = 0;
    } else if (o.kind == TAVOutputStream::TKind::Subtitle) {
      info.Codec = mc_subpicture;
      info.Id = (o.input->dvdId - 0x20) & 31;
      info.Language = DiscLanguage(o.input->mediaStream);
      // Every kept track is listed on the disc, also one that yields no sub-picture.
      TSubpictureStreamAttr attr;
      attr.Language = info.Language.size() >= 2 ? info.Language.substr(0, 2) : std::string();
      m_ts.MuxRecord().SetSubpictureAt(info.Id, attr);
      // The first track the source marks as shown by default is shown from the title's start.
      if ((o.input->mediaStream->disposition & AV_DISPOSITION_DEFAULT) &&
          m_ts.MuxRecord().ShownSubpicture < 0)
        m_ts.MuxRecord().ShownSubpicture = info.Id;
    } else {
      info.Codec = o.isDts ? mc_dts : mc_ac3;
      info.Id = (o.input->dvdId - 0x80) & 7;
      info.Channels = o.encode ? o.outChannels : par->ch_layout.nb_channels;
      info.SampleRate = kDvdAudioSampleRate;
      info.BitRate = o.encode ? int(o.encoder->context()->bit_rate) : int(par->bit_rate);
      info.Language = DiscLanguage(o.input->mediaStream);
    }
    o.muxIndex = int(m_muxStreams.size());
    m_muxStreams.push_back(info);
  }
  m_mux = std::make_unique<TDVDMux>(m_output, m_outputFileName, m_muxStreams);
  m_mux->SetParameters({m_ctx.rate.standardName, &m_ts.MuxRecord()});
}

// ---------------------------------------------------------------- loop

bool TTitleConverter::Run() {
  m_titleStart = std::chrono::steady_clock::now();
  av::PacketPtr packet = av::makePacket();
  while (!m_ctx.cancel->isSet() && !m_failed) {
    m_ctx.waitWhilePaused();
    if (m_ctx.cancel->isSet())
      break;
    bool eof = false;
    TAV_Input_Stream *s = m_ts.ReadPacket(packet.get(), eof);
    if (!s)
      break;
    if (eof) {
      endOfFile(s->file);
      continue;
    }
    if (s->codecType() != AVMEDIA_TYPE_SUBTITLE)
      checkDiscontinuity(*s, packet.get());
    if (!processPacket(*s, packet.get()))
      m_log.LogFmt(EVT_WARNING, "Error while decoding stream #%d.%d", s->fileIndex, packet->stream_index);
    av_packet_unref(packet.get());
  }
  if (!m_ctx.cancel->isSet() && !m_failed) {
    finishAudio();
    reportSubtitlesLeftOut();
  }
  if (m_ctx.stats.picturesLeftOut)
    m_log.LogFmt(EVT_WARNING, "%d pictures left out: %s", m_ctx.stats.picturesLeftOut, m_firstLeftOutCause);
  if (m_headerWritten) {
    TStopwatch muxTime(m_ctx.authoringSeconds);
    m_mux->WriteTrailer();
  }
  return !m_failed;
}

void TTitleConverter::checkDiscontinuity(TAV_Input_Stream &s, const AVPacket *packet) {
  // Decoded streams are checked on their decoded pictures and sound (checkHole): pictures
  // still inside a decoder belong to the time before the jump.
  TAVOutputStream *o = m_outputs[size_t(s.index)].get();
  if (!o || o->decoder || packet->dts == NOTS || s.nextTimeStamp == NOTS)
    return;
  checkHole(*o, av::toMicroseconds(packet->dts, s.mediaStream->time_base) - s.nextTimeStamp);
}

void TTitleConverter::checkHole(TAVOutputStream &o, int64_t gap) {
  // A jump back in time is treated like a hole: without it, everything after the jump
  // would count as late and be dropped.
  if (gap > kDiscontinuityUs || gap < -kDiscontinuityUs) {
    m_log.LogFmt(EVT_WARNING, "Discontinuity in stream#%d: %s of gap.", o.input->index,
                 HmsText(uint64_t(gap < 0 ? -gap : gap)));
    m_log.Log(EVT_WARNING, "This is frequent for DVB sources (ADS skipping)");
    o.syncOffset -= gap;
  }
}

void TTitleConverter::checkDecodedTime(TAVOutputStream &o, int64_t timeUs, int64_t durationUs) {
  if (timeUs == NOTS)
    return;
  if (o.nextDecodedUs != NOTS)
    checkHole(o, timeUs - o.nextDecodedUs);
  o.nextDecodedUs = timeUs + durationUs;
}

void TTitleConverter::updateClock(TAV_Input_Stream &s, const AVPacket *packet) {
  const AVRational tb = s.mediaStream->time_base;
  if (packet->dts != NOTS) {
    const int64_t d = packet->dts;
    if (s.lastStoredDts == NOTS || d >= s.lastStoredDts || d < s.lastStoredDts - 5 * packet->duration) {
      s.nextTimeStamp = av::toMicroseconds(d, tb);
      s.lastStoredDts = d;
    } else {
      // Slightly behind: keep the stream's own clock running.
      s.nextTimeStamp = av::toMicroseconds(s.lastStoredDts, tb);
      s.lastStoredDts += packet->duration;
    }
  } else if (s.nextTimeStamp == NOTS && packet->pts != NOTS) {
    s.nextTimeStamp = av::toMicroseconds(packet->pts, tb);
  }
  s.currentTimeStamp = s.nextTimeStamp;
}

bool TTitleConverter::processPacket(TAV_Input_Stream &s, AVPacket *packet) {
  TAVOutputStream *o = m_outputs[size_t(s.index)].get();
  if (!o)
    return true;
  updateClock(s, packet);
  switch (o->kind) {
  case TAVOutputStream::TKind::Video:
    return decodeVideo(*o, packet);
  case TAVOutputStream::TKind::Audio:
    if (!o->encode) {
      // Sound an edit list hides before the file's start is left out; a decoder would drop it.
      if (packet->flags & AV_PKT_FLAG_DISCARD)
        return true;
      if (o->isDts)
        copyDts(*o, packet);
      else
        copyAudio(*o, packet);
      return true;
    }
    return decodeAudio(*o, packet);
  case TAVOutputStream::TKind::Subtitle:
    // Sub-pictures come from the title's subtitle list (subtitlesUntil).
    return true;
  }
  return true;
}

int64_t TTitleConverter::relativeUs(const TAVOutputStream &o, int64_t timeUs) const {
  return timeUs - o.fileStartPts + o.syncOffset - o.streamStartOffset;
}

int64_t TTitleConverter::frameTicks() const {
  return m_ctx.isPal ? 3600 : 3003;
}

void TTitleConverter::endOfFile(TAv_input_file *file) {
  for (auto &op : m_outputs)
    if (op && op->input->file == file && op->kind == TAVOutputStream::TKind::Video)
      flushVideo(*op);
}

// ---------------------------------------------------------------- multiplexer

TMuxSideData TTitleConverter::sideRecord(const TAVOutputStream &o, TMuxPacketKind kind) const {
  TMuxSideData side;
  side.Kind = kind;
  side.StreamNumber = o.input->dvdId;
  side.VobNumber = o.input->file->Id() ? o.input->file->Id() : 1;
  // The cell follows the chapter of the file, which its picture stream moves through.
  side.CellNumber = uint8_t(o.input->file->Chapters().CurrentIndex() + 1);
  side.UopMask = 0;
  return side;
}

void TTitleConverter::sendToMux(TAVOutputStream &o, const uint8_t *data, size_t size, int64_t pts,
                                int64_t dts, int64_t duration, bool key, const TMuxSideData &side) {
  TMuxPacket p;
  p.Data = data;
  p.Size = size;
  p.StreamIndex = o.muxIndex;
  p.Pts = pts;
  p.Dts = dts;
  p.Duration = int32_t(duration);
  p.Key = key;
  p.Side = side;
  TStopwatch muxTime(m_ctx.authoringSeconds);
  m_mux->WritePacket(p);
}
