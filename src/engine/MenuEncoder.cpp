#include "engine/MenuEncoder.h"

#include "engine/Encoder.h"
#include "engine/EncoderPipe.h"
#include "engine/TitleDecisions.h"
#include "media/AvHandles.h"
#include "mux/Multiplexer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>

using namespace avconv;

namespace {

// One MPEG-1 layer II frame: 1152 samples, 24 ms at 48 kHz.
constexpr int kLayer2FrameSamples = 1152;
constexpr int64_t kLayer2FrameTicks = 2160;
// The largest sub-picture unit a stream may carry.
constexpr int64_t kMaxSpuBytes = 53220;

// Writes the time code of picture `picture` of the VOB (counted at `base` pictures a second,
// without dropped frames) into the group header at the start of a coded key picture.
void SetGroupTimeCode(uint8_t *data, size_t size, int64_t picture, int base) {
  for (size_t i = 0; i + 8 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
      continue;
    if (data[i + 3] == 0x00)
      return; // the picture itself: no group header before it
    if (data[i + 3] != 0xB8)
      continue;
    uint8_t *tc = data + i + 4;
    const unsigned frames = unsigned(picture % base);
    const unsigned seconds = unsigned(picture / base % 60);
    const unsigned minutes = unsigned(picture / base / 60 % 60);
    const unsigned hours = unsigned(picture / base / 3600 % 24);
    // drop_frame_flag(1) hours(5) minutes(6) marker(1) seconds(6) pictures(6), closed_gop,
    // broken_link (kept).
    tc[0] = uint8_t((hours << 2) | (minutes >> 4));
    tc[1] = uint8_t(((minutes & 0x0F) << 4) | 0x08 | (seconds >> 3));
    tc[2] = uint8_t(((seconds & 0x07) << 5) | (frames >> 1));
    tc[3] = uint8_t(((frames & 1) << 7) | (tc[3] & 0x7F));
    return;
  }
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A coded picture kept to be repeated.
struct TCodedPicture {
  std::vector<uint8_t> data;
  int64_t display = 0; // picture number on the page
  int type = AV_PICTURE_TYPE_NONE;
};

} // namespace

// ---------------------------------------------------------------- options

TMenuEncoder::TMenuEncoder(TVobuCollection *record) {
  if (!record) {
    m_ownRecord = std::make_unique<TVobuCollection>();
    record = m_ownRecord.get();
  }
  m_record = record;
  ResetOptions();
}

TMenuEncoder::~TMenuEncoder() = default;

void TMenuEncoder::ResetOptions() {
  m_options.ResetOptions();
  m_audioStreams = 1;
  m_subpictures = 1;
  m_aspect = 4.0 / 3;
  m_options.maxBFrames = kDvdMaxBFrames;
  m_options.bFrameStrategy = 0;
  m_options.closedGops = true;
  SetPal(true);
  SetBitRate(kDefaultBitRate);
}

void TMenuEncoder::SetStandard(const std::string &name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "pal")
    SetPal(true);
  else if (lower == "ntsc")
    SetPal(false);
  else
    throw EMenuEncoderError("Incorrect video standard set");
}

void TMenuEncoder::SetPal(bool pal) {
  m_pal = pal;
  m_options.SetDvdDefaults(pal);
  m_options.frameRate = pal ? TFraction{25, 1} : TFraction{30000, 1001};
  m_options.gopSize = pal ? 12 : 15;
  SetAspect(m_aspect);
}

void TMenuEncoder::SetAspect(double ratio) {
  m_aspect = ratio;
  m_options.sampleAspect = SampleAspectFor(m_options.width, m_options.height, ratio);
}

void TMenuEncoder::SetBitRate(int64_t rate) {
  const int64_t maxRate = kMaxTotalRate - int64_t(m_audioStreams) * kAudioBitRate;
  m_options.maxRate = maxRate;
  m_options.minRate = 0;
  m_options.bitRate = std::min(maxRate, rate);
  m_options.bitRateTolerance = maxRate;
}

void TMenuEncoder::SetAudioStreamCount(int n) {
  m_audioStreams = std::clamp(n, 1, TVobuCollection::kMaxAudio);
}

void TMenuEncoder::SetSubpictureCount(int n) {
  m_subpictures = std::clamp(n, 0, TVobuCollection::kMaxSubpictures);
}

int64_t TMenuEncoder::MaximumSize(int pages, int framesPerPage) const {
  const int64_t frameTicks = m_pal ? 3600 : 3003;
  const int64_t ticks = int64_t(pages) * framesPerPage * frameTicks;
  const int64_t audioBytes = ticks * m_audioStreams * kAudioBitRate / 8 / 90000;
  const int64_t videoBytes = ticks * m_options.maxRate / 8 / 90000;
  const int64_t spuBytes = int64_t(pages) * m_subpictures * kMaxSpuBytes;
  return videoBytes + audioBytes + spuBytes + MultiplexOverhead(ticks * 100 / 9, audioBytes + spuBytes);
}

// ---------------------------------------------------------------- encoding

// One run of Encode: the pages one after the other through one multiplexer.
class TMenuEncoder::TPageWriter {
public:
  TPageWriter(TMenuEncoder &owner, TMenuPictureSource &source, TDVDMux &mux, std::vector<uint8_t> silence)
      : m(owner), m_source(source), m_mux(mux), m_silence(std::move(silence)),
        m_width(owner.m_options.width), m_height(owner.m_options.height),
        m_frameTicks(owner.m_pal ? 3600 : 3003), m_timeCodeBase(owner.m_pal ? 25 : 30),
        m_group(owner.m_options.gopSize) {
    const int64_t pages = std::max(0, source.PageCount());
    m_totalPictures = pages * std::max(0, source.FramesPerPage());
    m_startMs = nowMs();
  }

  bool Page(int page);

private:
  bool stopped() const;
  // Codes pictures [from, to) of the page with an encoder of their own (its groups start at
  // `from`). The coded pictures from `keepFrom` on are kept in m_kept.
  bool codeRange(int from, int to, int keepFrom);
  // The page's picture `frame` as a YUV picture of the output size (null: failed, logged).
  AVFrame *picture(int frame);
  void codedPacket(AVPacket *p, int keepFrom);
  // Hands one coded picture to the multiplexer, with the sub-pictures and the sound due.
  void videoOut(uint8_t *data, size_t size, int64_t display, int type);
  // Repeats the kept group `copies` times after itself; false when it is not one whole
  // closed group.
  bool repeatKept(int copies);
  void audioUntil(int64_t ticks);
  void subpictures();
  void afterKeyPicture();
  TMuxSideData side(TMuxPacketKind kind, int streamNumber) const;
  void write(int streamIndex, const uint8_t *data, size_t size, int64_t pts, int64_t dts, int64_t duration,
             bool key, const TMuxSideData &side);

  TMenuEncoder &m;
  TMenuPictureSource &m_source;
  TDVDMux &m_mux;
  std::vector<uint8_t> m_silence;
  const int m_width, m_height;
  const int64_t m_frameTicks;
  const int m_timeCodeBase;
  const int m_group;

  QImage m_rgb;
  av::SwsPtr m_sws;
  av::FramePtr m_yuv;
  int m_drawnStill = -1; // page whose still picture m_yuv holds

  // The page being written.
  int m_page = 0;
  int m_framesPerPage = 0;
  int m_stillFrom = 0;
  int64_t m_pageStart = 0; // picture number of the page's first picture in the menu
  int64_t m_decoded = 0;   // pictures of the page handed to the multiplexer, in decoding order
  int64_t m_lastKey = 0;
  int64_t m_previousGroup = 0; // 90 kHz: the previous page's last group
  int64_t m_audioFrames = 0, m_audioFramesOfPage = 0;
  bool m_subpicturesSent = false;
  TMenuPageHighlight m_highlight;
  std::vector<TCodedPicture> m_kept;

  int64_t m_totalPictures = 0, m_donePictures = 0;
  int64_t m_startMs = 0;
  bool m_failed = false;
};

bool TMenuEncoder::TPageWriter::stopped() const {
  if (m.WaitWhilePaused)
    m.WaitWhilePaused();
  return m_failed || (m.Cancel && m.Cancel->isSet());
}

bool TMenuEncoder::TPageWriter::Page(int page) {
  m_page = page;
  m_framesPerPage = std::max(1, m_source.FramesPerPage());
  m_stillFrom = std::clamp(m_source.StillFrom(page), 0, m_framesPerPage);
  m_decoded = m_lastKey = 0;
  m_audioFrames = 0;
  // Silence in whole frames that end with the page's pictures, so that the page's length is
  // its pictures' alone.
  m_audioFramesOfPage = (m_framesPerPage - 1) * m_frameTicks / kLayer2FrameTicks;
  m_subpicturesSent = false;
  m_kept.clear();

  m_source.PreparePage(page, m_width, m_height);
  m_highlight = m_source.Highlight(page);
  const std::array<uint32_t, 16> palette = m_source.Palette(page);
  m.m_record->SetPalette(palette.data(), int(palette.size()));

  // The pictures from the still frame on are one picture: once a whole group of it is coded,
  // the page's remaining whole groups repeat that group, and only a last short group is
  // coded again.
  const int n = m_framesPerPage, g = m_group;
  const int firstStillGroup = (m_stillFrom + g - 1) / g * g;
  const bool repeat = firstStillGroup + 2 * g <= n;
  const int coded = repeat ? firstStillGroup + g : n;
  const int copies = repeat ? (n - coded) / g : 0;
  const int tail = coded + copies * g;

  if (!codeRange(0, coded, repeat ? coded - g : -1))
    return false;
  if (copies > 0 && !repeatKept(copies)) {
    // Not one whole closed group: the pictures are coded after all.
    m.LogFmt(EVT_DEBUG, "Menu page %d: the still group can't be repeated; its pictures are coded", page + 1);
    if (!codeRange(coded, tail, -1))
      return false;
  }
  if (tail < n && !codeRange(tail, n, -1))
    return false;
  audioUntil(m_pageStart * m_frameTicks + n * m_frameTicks);
  m_pageStart += n;
  m_previousGroup = (m_decoded - m_lastKey) * m_frameTicks;
  return !stopped();
}

bool TMenuEncoder::TPageWriter::codeRange(int from, int to, int keepFrom) {
  TFFMpeg_encoder encoder;
  encoder.OnLog = m.OnLog;
  if (!encoder.OpenVideo(m.m_options, 0))
    return false;
  TEncoderPipe pipe(encoder);
  TEncodedPackets packets;
  for (int f = from; f < to; ++f) {
    if (stopped())
      return false;
    AVFrame *pic = picture(f);
    if (!pic)
      return false;
    pic->pts = f;
    pic->pict_type = AV_PICTURE_TYPE_NONE;
    if (!pipe.Push(pic) || !pipe.Take(packets))
      return false;
    ++m.m_picturesCoded;
    for (auto &p : packets)
      codedPacket(p.get(), keepFrom);
    packets.clear();
  }
  if (!pipe.Finish(packets))
    return false;
  for (auto &p : packets)
    codedPacket(p.get(), keepFrom);
  return !m_failed;
}

AVFrame *TMenuEncoder::TPageWriter::picture(int frame) {
  const bool still = frame >= m_stillFrom;
  if (still && m_drawnStill == m_page)
    return m_yuv.get();
  if (m_rgb.width() != m_width || m_rgb.height() != m_height || m_rgb.format() != QImage::Format_RGB32)
    m_rgb = QImage(m_width, m_height, QImage::Format_RGB32);
  m_source.DrawFrame(m_page, frame, m_rgb);
  if (m_rgb.width() != m_width || m_rgb.height() != m_height)
    m_rgb = m_rgb.scaled(m_width, m_height);
  if (m_rgb.format() != QImage::Format_RGB32)
    m_rgb = m_rgb.convertToFormat(QImage::Format_RGB32);

  if (!m_yuv) {
    m_yuv = av::makeFrame();
    m_yuv->format = AV_PIX_FMT_YUV420P;
    m_yuv->width = m_width;
    m_yuv->height = m_height;
    if (av_frame_get_buffer(m_yuv.get(), 0) < 0) {
      m.LogFmt(EVT_ERROR, "Cannot allocate YUV420P picture of size (%dx%d)", m_width, m_height);
      m_failed = true;
      return nullptr;
    }
  }
  // The encoder may still hold the previous picture: a new one goes into a buffer of its own.
  if (av_frame_make_writable(m_yuv.get()) < 0) {
    m.Log(EVT_ERROR, "Out of memory for a menu picture");
    m_failed = true;
    return nullptr;
  }
  if (!m_sws) {
    // Studio-range BT.601, as every disc picture.
    m_sws.reset(sws_getContext(m_width, m_height, AV_PIX_FMT_RGB32, m_width, m_height, AV_PIX_FMT_YUV420P,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
    if (!m_sws) {
      m.Log(EVT_ERROR, "The menu pictures can't be converted to YUV 4:2:0");
      m_failed = true;
      return nullptr;
    }
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(m_sws.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  }
  const uint8_t *src[4] = {m_rgb.constBits(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {int(m_rgb.bytesPerLine()), 0, 0, 0};
  sws_scale(m_sws.get(), src, srcStride, 0, m_height, m_yuv->data, m_yuv->linesize);
  m_drawnStill = still ? m_page : -1;
  return m_yuv.get();
}

void TMenuEncoder::TPageWriter::codedPacket(AVPacket *p, int keepFrom) {
  const int type = CodedPictureType(p);
  const int64_t display = p->pts;
  if (keepFrom >= 0 && display >= keepFrom)
    m_kept.push_back(TCodedPicture{std::vector<uint8_t>(p->data, p->data + p->size), display, type});
  videoOut(p->data, size_t(p->size), display, type);
}

bool TMenuEncoder::TPageWriter::repeatKept(int copies) {
  // One closed group: the key picture first, then the rest of the group's pictures, each
  // picture of it once.
  const size_t g = size_t(m_group);
  if (m_kept.size() != g || m_kept.front().type != AV_PICTURE_TYPE_I)
    return false;
  const int64_t first = m_kept.front().display;
  std::vector<bool> seen(g, false);
  for (size_t i = 0; i < g; ++i) {
    const int64_t k = m_kept[i].display - first;
    if (k < 0 || k >= int64_t(g) || seen[size_t(k)] || (i > 0 && m_kept[i].type == AV_PICTURE_TYPE_I))
      return false;
    seen[size_t(k)] = true;
  }
  for (int c = 1; c <= copies; ++c) {
    for (auto &pic : m_kept) {
      if (stopped())
        return true; // the caller sees the cancel
      videoOut(pic.data.data(), pic.data.size(), pic.display + int64_t(c) * m_group, pic.type);
      ++m.m_picturesRepeated;
    }
  }
  return true;
}

TMuxSideData TMenuEncoder::TPageWriter::side(TMuxPacketKind kind, int streamNumber) const {
  TMuxSideData s;
  s.Kind = kind;
  s.StreamNumber = uint8_t(streamNumber);
  s.VobNumber = uint16_t(m_page + 1);
  s.CellNumber = 1;
  return s;
}

void TMenuEncoder::TPageWriter::write(int streamIndex, const uint8_t *data, size_t size, int64_t pts, int64_t dts,
                                      int64_t duration, bool key, const TMuxSideData &s) {
  TMuxPacket p;
  p.Data = data;
  p.Size = size;
  p.StreamIndex = streamIndex;
  p.Pts = pts;
  p.Dts = dts;
  p.Duration = int32_t(duration);
  p.Key = key;
  p.Side = s;
  m_mux.WritePacket(p);
}

void TMenuEncoder::TPageWriter::videoOut(uint8_t *data, size_t size, int64_t display, int type) {
  const bool key = type == AV_PICTURE_TYPE_I;
  const int64_t dts = (m_pageStart + m_decoded) * m_frameTicks;
  // Shown one picture after decoding starts, in display order.
  const int64_t pts = (m_pageStart + display + 1) * m_frameTicks;
  // A key picture carries the length of the group before it, the page's first one that of
  // the previous page's last group (which ends where this page begins).
  const int64_t groupTime = m_decoded == 0 ? m_previousGroup : (m_decoded - m_lastKey) * m_frameTicks;
  if (key) {
    m_lastKey = m_decoded;
    SetGroupTimeCode(data, size, display, m_timeCodeBase);
  }
  TMuxSideData s = side(pk_video, 0);
  s.PictureType = uint8_t(type);
  s.Duration = groupTime;
  write(0, data, size, pts, dts, m_frameTicks, key, s);
  ++m_decoded;
  ++m_donePictures;
  if (!m_subpicturesSent)
    subpictures();
  audioUntil(dts + m_frameTicks);
  if (key)
    afterKeyPicture();
}

void TMenuEncoder::TPageWriter::subpictures() {
  m_subpicturesSent = true;
  const int count = std::min(int(m_highlight.Spu.size()), m.m_subpictures);
  if (count < m.m_subpictures)
    m.LogFmt(EVT_WARNING, "Menu page %d has %d highlight sub-pictures for %d streams", m_page + 1,
             int(m_highlight.Spu.size()), m.m_subpictures);
  // Shown with the page's first picture, for the whole page; the first unit carries the
  // buttons into the NAV packs.
  const int64_t pts = m_pageStart * m_frameTicks + m_frameTicks;
  for (int s = 0; s < count; ++s) {
    const std::vector<uint8_t> &unit = m_highlight.Spu[size_t(s)];
    if (unit.empty())
      continue;
    TMuxSideData sd = side(pk_subpicture, s);
    sd.Highlight = m_highlight.Info;
    write(1 + m.m_audioStreams + s, unit.data(), unit.size(), pts, pts, m_framesPerPage * m_frameTicks, false, sd);
  }
}

void TMenuEncoder::TPageWriter::audioUntil(int64_t ticks) {
  // Silence for the page's length: whole layer II frames, the page's first at its start.
  const int64_t pageTicks = m_pageStart * m_frameTicks;
  while (m_audioFrames < m_audioFramesOfPage && pageTicks + m_audioFrames * kLayer2FrameTicks <= ticks) {
    const int64_t pts = pageTicks + m_audioFrames * kLayer2FrameTicks + m_frameTicks;
    for (int a = 0; a < m.m_audioStreams; ++a)
      write(1 + a, m_silence.data(), m_silence.size(), pts, pts, kLayer2FrameTicks, true, side(pk_audio, a));
    ++m_audioFrames;
  }
}

void TMenuEncoder::TPageWriter::afterKeyPicture() {
  const TConversionHooks *hooks = m.Hooks;
  if (!hooks)
    return;
  if (hooks->OnProgress)
    hooks->OnProgress(m_totalPictures, m_donePictures);
  if (hooks->OnStatusText) {
    const double seconds = double(std::max<int64_t>(1, nowMs() - m_startMs)) / 1000.0;
    const std::string fmt = "encoding frame %d / %d - Fps %.2f";
    hooks->OnStatusText(FormatLogText(hooks->OnTranslate ? hooks->OnTranslate(fmt) : fmt,
                                      MakeLogArgs(m_donePictures, m_totalPictures,
                                                  double(m_donePictures) / seconds)));
  }
  if (m.SendPreview && hooks->OnPreviewPicture && m_yuv)
    hooks->OnPreviewPicture(m_yuv.get());
}

bool TMenuEncoder::Encode(TMenuPictureSource &source, TStream &output, const std::string &outputFileName) {
  m_picturesCoded = m_picturesRepeated = 0;
  const int pages = source.PageCount();
  if (pages <= 0) {
    Log(EVT_ERROR, "The menu has no page");
    return false;
  }
  if (outputFileName.empty()) {
    Log(EVT_ERROR, "Output file is not set");
    return false;
  }

  // One frame of silence, repeated: layer II frames stand on their own.
  std::vector<uint8_t> silence;
  {
    TFFMpeg_encoder audio;
    audio.OnLog = OnLog;
    if (!audio.OpenAudio(1, kAudioSampleRate, kAudioChannels, AV_CODEC_ID_MP2, kAudioBitRate)) {
      Log(EVT_ERROR, "Could not create audio stream #0");
      return false;
    }
    const AVCodecContext *c = audio.context();
    av::FramePtr f = av::makeFrame();
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    f->nb_samples = kLayer2FrameSamples;
    TEncodedPackets packets;
    if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0 ||
        av_samples_set_silence(f->extended_data, 0, f->nb_samples, c->ch_layout.nb_channels, c->sample_fmt) < 0 ||
        !audio.Encode(f.get(), packets) || !audio.Flush(packets) || packets.empty()) {
      Log(EVT_ERROR, "Could not create audio stream #0");
      return false;
    }
    silence.assign(packets.front()->data, packets.front()->data + packets.front()->size);
  }

  std::vector<TMuxStreamInfo> streams;
  TMuxStreamInfo video;
  video.Codec = mc_mpeg2video;
  streams.push_back(video);
  for (int a = 0; a < m_audioStreams; ++a) {
    TMuxStreamInfo info;
    info.Codec = mc_mp2;
    info.Id = a;
    info.Channels = kAudioChannels;
    info.SampleRate = kAudioSampleRate;
    info.BitRate = kAudioBitRate;
    streams.push_back(info);
  }
  for (int s = 0; s < m_subpictures; ++s) {
    TMuxStreamInfo info;
    info.Codec = mc_subpicture;
    info.Id = s;
    streams.push_back(info);
  }

  m_record->FrameRate = m_pal ? 25 : 30;
  m_record->WideScreen = m_aspect > 1.5 ? 1 : 0;
  m_record->PictureSize = 0;
  if (Hooks && Hooks->OnPreviewSize)
    Hooks->OnPreviewSize(m_options.width, m_options.height, m_pal ? 25 : 30, m_aspect > 1.5 ? 16 : 4,
                         m_aspect > 1.5 ? 9 : 3);

  TDVDMux mux(output, outputFileName, streams);
  mux.SetParameters({m_pal ? "pal" : "ntsc", m_record});
  mux.WriteHeader();
  TPageWriter writer(*this, source, mux, std::move(silence));
  for (int page = 0; page < pages; ++page)
    if (!writer.Page(page))
      return false;
  mux.WriteTrailer();
  LogFmt(EVT_INFO, "Menu: %d pages, %d pictures coded, %d repeated", pages, m_picturesCoded, m_picturesRepeated);
  return true;
}
