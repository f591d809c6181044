#include "media/InputFile.h"

#include "base/Assert.h"
#include "base/TimeText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "io/FilePaths.h"
#include "io/SpannedFileStream.h"
#include "media/PictureRotation.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Bytes read from the first piece to recognise a container that its name does not give.
constexpr int kProbeSize = 256 * 1024;
// Buffer of the I/O context through which the library reads the logical source.
constexpr int kIoBufferSize = 32768;
// Packet counters of AnalyseSync: a video or audio stream is settled after 10 time-stamped
// packets; the analysis gives up when one stream has delivered 100.
constexpr int kSyncSettled = 9;
constexpr int kSyncGiveUp = 100;
constexpr int kSyncOtherStart = 10;
// Pictures whose time stamps give the grid of the picture stream.
constexpr size_t kSyncGridPictures = 9;
// Packets an edit list hides at the file's start that the analysis reads past at most.
constexpr int kSyncHiddenGiveUp = 5000;

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Pixels more than ten times as wide as high (or the other way round) come from a broken
// header, not from a real picture: such a shape would squeeze the picture to nothing.
bool plausibleSampleAspect(AVRational sar) {
  const double v = av_q2d(sar);
  return v >= 0.1 && v <= 10.0;
}

uint32_t codeOf(int result) {
  return static_cast<uint32_t>(result);
}

// Time of the priming samples at the start of an audio packet that the decoder leaves out
// (AAC and MP3 encoder delay, announced as skip samples), in µs; 0 for other packets.
int64_t primingUs(const AVPacket &packet, const AVStream &stream) {
  const AVCodecParameters *par = stream.codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO || par->sample_rate <= 0)
    return 0;
  size_t size = 0;
  const uint8_t *skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  if (!skip || size < 4)
    return 0;
  const uint32_t samples =
      uint32_t(skip[0]) | uint32_t(skip[1]) << 8 | uint32_t(skip[2]) << 16 | uint32_t(skip[3]) << 24;
  return int64_t(samples) * 1000000 / par->sample_rate;
}

// Where the picture stream's pictures begin, on the grid of whole frames (of `frameUs`) that
// most of its first pictures sit on. A muxer may stamp the first picture off that grid (a
// fragmented MP4 starts its first picture at 0 and the others a priming delay later): the
// grid, not the odd first stamp, says where the pictures fall against the sound. `first` when
// the pictures give no grid.
int64_t videoGridStart(std::vector<int64_t> times, int64_t frameUs, int64_t first) {
  if (times.size() < 3 || frameUs <= 0)
    return first;
  std::sort(times.begin(), times.end());
  // Each picture's distance from the grid of the first one, within half a frame either way.
  std::vector<int64_t> phase;
  for (int64_t t : times) {
    int64_t d = (t - times.front()) % frameUs;
    if (d >= frameUs / 2)
      d -= frameUs;
    phase.push_back(d);
  }
  std::nth_element(phase.begin(), phase.begin() + ptrdiff_t(phase.size() / 2), phase.end());
  return times.front() + phase[phase.size() / 2];
}

} // namespace

TAv_input_file::TAv_input_file() {
  clearTables();
}

TAv_input_file::~TAv_input_file() {
  Close();
}

void TAv_input_file::SetFiles(const std::vector<std::string> &files) {
  Close();
  if (files.size() == 1) {
    m_cluster.SetInputFile(files.front());
    return;
  }
  m_cluster.Clear();
  for (const std::string &f : files)
    m_cluster.AddFile(f, -1);
}

void TAv_input_file::SetInputFile(const std::string &fileName) {
  Close();
  m_cluster.SetInputFile(fileName);
}

std::string TAv_input_file::FirstFileName() const {
  return m_cluster.Count() > 0 ? m_cluster.Item(0).FileName : std::string();
}

void TAv_input_file::clearTables() {
  m_audioCount = m_subtitleCount = m_videoCount = 0;
  m_audioIndex.fill(-1);
  m_subtitleIndex.fill(-1);
  m_audioRateSum = 0;
  m_videoStreamIndex = -1;
  m_pixelFormat = AV_PIX_FMT_NONE;
  m_width = m_height = 0;
  m_rateNum = m_rateDen = 0;
  m_displayAspect = 0.0;
  m_sarNum = m_sarDen = 1;
  m_rotation = 0;
  m_ptsOffsets.fill(0);
  m_dtsOffsets.fill(0);
}

int TAv_input_file::interrupted(void *opaque) {
  const auto *self = static_cast<const TAv_input_file *>(opaque);
  return self->m_abort.load() || (self->m_cancel && self->m_cancel->isSet()) ? 1 : 0;
}

int TAv_input_file::ioRead(void *opaque, uint8_t *buf, int size) {
  auto *self = static_cast<TAv_input_file *>(opaque);
  if (!self->m_byteStream)
    return AVERROR(EIO);
  if (self->m_ioAtEnd)
    return AVERROR_EOF;
  if (interrupted(self))
    return AVERROR_EXIT;
  try {
    const int64_t n = self->m_byteStream->Read(buf, size);
    return n > 0 ? int(n) : AVERROR_EOF;
  } catch (const std::exception &ex) {
    self->LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(self->FirstFileName()),
                 std::string(ex.what()));
    return AVERROR(EIO);
  }
}

int64_t TAv_input_file::ioSeek(void *opaque, int64_t offset, int whence) {
  auto *self = static_cast<TAv_input_file *>(opaque);
  TStream *stream = self->m_byteStream;
  if (!stream)
    return AVERROR(EIO);
  try {
    const int64_t size = stream->Size();
    if (whence & AVSEEK_SIZE)
      return size;
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = (self->m_ioAtEnd ? size : stream->Position()) + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
    }
    if (target < 0)
      return AVERROR(EINVAL);
    // The cluster stream cannot stand at or beyond its end: remember that reads from
    // there give nothing.
    self->m_ioAtEnd = target >= size;
    if (self->m_ioAtEnd)
      return target;
    return stream->Seek(target, soBeginning) == target ? target : AVERROR(EIO);
  } catch (const std::exception &ex) {
    self->LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(self->FirstFileName()),
                 std::string(ex.what()));
    return AVERROR(EIO);
  }
}

const AVInputFormat *TAv_input_file::detectFormat(const std::string &firstFile) {
  const std::string name = widepath::extractFileName(firstFile);
  if (const AVInputFormat *byName = av_find_input_format(lowerCase(name).c_str()))
    return byName;
  std::vector<uint8_t> buffer(size_t(kProbeSize) + AVPROBE_PADDING_SIZE, 0);
  int64_t got = 0;
  try {
    TWFileStream file(firstFile, fmOpenRead | fmShareDenyNone);
    got = file.Read(buffer.data(), kProbeSize);
  } catch (const std::exception &ex) {
    LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(firstFile), std::string(ex.what()));
    return nullptr;
  }
  if (got <= 0)
    return nullptr;
  AVProbeData pd{};
  pd.filename = firstFile.c_str();
  pd.buf = buffer.data();
  pd.buf_size = int(got);
  return av_probe_input_format(&pd, 1);
}

bool TAv_input_file::Open() {
  Close();
  m_durationScanned = false;
  m_syncOk = false;
  m_hasVideo = false;
  m_atEnd = false;
  m_abort.store(false);

  const std::string path = FirstFileName();
  std::string changed;
  if (path.empty() || !m_cluster.CheckUnchanged(changed)) {
    LogFmt(EVT_ERROR, "File \"%s\" missing or modified", changed.empty() ? path : changed);
    return false;
  }

  m_inputFormat = detectFormat(path);
  if (!m_inputFormat) {
    LogFmt(EVT_ERROR, "Cannot determine format of input file \"%s\"", path);
    return false;
  }
  m_isTransportStream = std::strcmp(m_inputFormat->name, "mpegts") == 0;

  try {
    m_byteStream = &m_cluster.OpenRead();
    m_ioAtEnd = false;
  } catch (const std::exception &e) {
    Log(EVT_ERROR, e.what());
    m_byteStream = nullptr;
    return false;
  }
  // The buffer is the I/O context's once the context exists (freed with it).
  av::MemPtr ioBuffer(static_cast<uint8_t *>(av_malloc(kIoBufferSize)));
  m_io.reset(ioBuffer ? avio_alloc_context(ioBuffer.get(), kIoBufferSize, 0, this, &TAv_input_file::ioRead,
                                           nullptr, &TAv_input_file::ioSeek)
                      : nullptr);
  if (m_io)
    ioBuffer.release();
  if (!m_io) {
    m_cluster.CloseStream();
    m_byteStream = nullptr;
    m_lastResult = AVERROR(ENOMEM);
    LogFmt(EVT_ERROR, "[Code 0x%.8xh] - Cannot open input file \"%s\"", codeOf(m_lastResult), path);
    return false;
  }
  AVFormatContext *ctx = avformat_alloc_context();
  if (ctx) {
    ctx->pb = m_io.get();
    ctx->interrupt_callback = AVIOInterruptCB{&TAv_input_file::interrupted, this};
    m_lastResult = avformat_open_input(&ctx, path.c_str(), m_inputFormat, nullptr);
  } else {
    m_lastResult = AVERROR(ENOMEM);
  }
  if (m_lastResult < 0) {
    // avformat_open_input frees the context on failure.
    m_io.reset();
    m_cluster.CloseStream();
    m_byteStream = nullptr;
    LogFmt(EVT_ERROR, "[Code 0x%.8xh] - Cannot open input file \"%s\"", codeOf(m_lastResult), path);
    LogFmt(EVT_INFO, "%s", av::errorText(m_lastResult));
    return false;
  }
  m_format.reset(ctx);

  if (m_cluster.Count() > 1) {
    Log(EVT_INFO, "Cluster of files opened:");
    for (int i = 0; i < m_cluster.Count(); ++i)
      LogFmt(EVT_INFO, "#%d - \"%s\"", i + 1, widepath::extractFileName(m_cluster.Item(i).FileName));
  }
  if (m_isTransportStream)
    m_format->flags |= AVFMT_FLAG_GENPTS;

  try {
    m_lastResult = avformat_find_stream_info(m_format.get(), nullptr);
  } catch (...) {
    LogFmt(EVT_ERROR, "%s: %s", path, CurrentExceptionText());
    m_lastResult = -1;
  }
  if (m_lastResult < 0) {
    m_format.reset();
    m_io.reset();
    m_cluster.CloseStream();
    m_byteStream = nullptr;
    LogFmt(EVT_ERROR, "[Code 0x%.8xh] - \"%s\": Cannot find stream info", codeOf(m_lastResult), path);
    LogFmt(EVT_INFO, "%s", av::errorText(m_lastResult));
    return false;
  }

  m_open = true;
  clearTables();
  m_reachedUs = NOTS;
  m_truncationReported = false;
  m_containerDuration = m_format->duration == AV_NOPTS_VALUE ? NOTS : m_format->duration;
  LogFmt(EVT_INFO, "Opening file \"%s\"", path);
  LogFmt(EVT_INFO, "%d Stream(s) found - est. duration %s", int(m_format->nb_streams),
         HmsTextOrZero(m_containerDuration));
  m_startTimeStamp = m_format->start_time == AV_NOPTS_VALUE ? 0 : m_format->start_time;
  describeStreams();
  return true;
}

void TAv_input_file::describeStreams() {
  for (unsigned i = 0; i < m_format->nb_streams; ++i) {
    AVStream *st = m_format->streams[i];
    AVCodecParameters *par = st->codecpar;
    LogFmt(EVT_INFO, "Stream #%d - %s", int(i), av::codecDescription(st));
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      // A cover picture (an attached picture) is not the title's video, and only the first
      // real video stream is: the picture's size, shape and rate come from it alone.
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        LogFmt(EVT_INFO, "Stream #%d (video): a cover picture, left out", int(i));
        break;
      }
      ++m_videoCount;
      if (m_hasVideo) {
        LogFmt(EVT_INFO, "Stream #%d (video): a further video stream, left out", int(i));
        break;
      }
      m_hasVideo = true;
      m_videoStreamIndex = int(i);
      m_height = par->height;
      m_width = par->width;
      m_pixelFormat = par->format;
      // The container's sample aspect wins over the codec's (Matroska and MP4 carry the
      // display shape there); unknown stays 0:1.
      AVRational sar = av_guess_sample_aspect_ratio(m_format.get(), st, nullptr);
      if (sar.den == 0)
        sar = AVRational{1, 1};
      if (sar.num > 0 && !plausibleSampleAspect(sar)) {
        LogFmt(EVT_WARNING, "Stream #%d: sample aspect ratio %d:%d is out of range, the pixels are taken as square",
               int(i), sar.num, sar.den);
        sar = AVRational{1, 1};
      }
      m_sarNum = sar.num;
      m_sarDen = sar.den;
      m_displayAspect = m_height > 0 ? av_q2d(sar) * m_width / m_height : 0.0;
      if (m_displayAspect == 0.0 && m_height > 0) {
        if (par->codec_id == AV_CODEC_ID_MPEG2VIDEO && m_width == 480) {
          // Half-D1 MPEG-2 without an aspect: taken as 4:3.
          const AVRational approx = av_d2q(double(m_height) * 4.0 / (double(m_width) * 3.0), 1000);
          m_sarNum = approx.num;
          m_sarDen = approx.den;
          m_displayAspect = av_q2d(approx) * m_width / m_height;
        } else {
          m_displayAspect = double(m_width) / m_height;
        }
      }
      // A phone held upright: the picture is shown turned, and its shape with it.
      m_rotation = av::streamRotation(st);
      if ((m_rotation == 90 || m_rotation == 270) && m_displayAspect > 0.0) {
        m_displayAspect = 1.0 / m_displayAspect;
        LogFmt(EVT_INFO, "Stream #%d (video): shown turned by %d degrees", int(i), m_rotation);
      } else if (m_rotation == 180) {
        LogFmt(EVT_INFO, "Stream #%d (video): shown turned by %d degrees", int(i), m_rotation);
      }
      AVRational rate = st->r_frame_rate;
      if (rate.den == 0 || rate.num == 0)
        rate = av_inv_q(st->time_base);
      m_rateNum = rate.num;
      m_rateDen = rate.den;
      const AVRational avg = st->avg_frame_rate;
      if (avg.num > 0 && avg.den > 0 && av_cmp_q(avg, rate) != 0)
        LogFmt(EVT_INFO, "video stream comes from film source: %2.2f (%d/%d) -> %2.2f (%d/%d)", av_q2d(avg),
               avg.num, avg.den, av_q2d(rate), rate.num, rate.den);
      break;
    }
    case AVMEDIA_TYPE_AUDIO: {
      if (m_audioCount < kMaxAudioIndex)
        m_audioIndex[size_t(m_audioCount)] = int(i);
      if (par->ch_layout.nb_channels == 0) {
        LogFmt(EVT_WARNING, "Stream #%d (audio): Cannot get # of channels, assuming 2", int(i));
        av_channel_layout_uninit(&par->ch_layout);
        av_channel_layout_default(&par->ch_layout, 2);
      }
      if (par->bit_rate < 1)
        m_audioRateSum += par->ch_layout.nb_channels == 6 ? 448 : 192;
      else
        m_audioRateSum += int(par->bit_rate);
      if (par->sample_rate == 0)
        par->sample_rate = 48000;
      ++m_audioCount;
      break;
    }
    case AVMEDIA_TYPE_DATA:
      LogFmt(EVT_WARNING, "Stream #%d (data): skipped (codec type %d)", int(i), int(par->codec_type));
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (m_subtitleCount < kMaxSubtitleIndex)
        m_subtitleIndex[size_t(m_subtitleCount)] = int(i);
      if (par->ch_layout.nb_channels > 1)
        m_subtitleCount = par->ch_layout.nb_channels;
      else
        ++m_subtitleCount;
      break;
    default:
      LogFmt(EVT_WARNING, "Stream #%d (unknown): skipped (codec type %d)", int(i), int(par->codec_type));
      break;
    }
  }
}

bool TAv_input_file::Close() {
  const bool wasOpen = m_open || m_format;
  m_format.reset();
  m_io.reset();
  m_cluster.CloseStream();
  m_byteStream = nullptr;
  m_open = false;
  clearTables();
  return wasOpen;
}

int TAv_input_file::StreamCount() const {
  return m_format ? int(m_format->nb_streams) : 0;
}

AVStream *TAv_input_file::MediaStream(int i) const {
  return m_format && i >= 0 && i < int(m_format->nb_streams) ? m_format->streams[i] : nullptr;
}

std::string TAv_input_file::StreamDescription(int i) const {
  const AVStream *st = MediaStream(i);
  return st ? av::codecDescription(st) : std::string("Not a valid stream");
}

AVStream *TAv_input_file::AudioMediaStream(int k) const {
  return MediaStream(AudioIndex(k));
}

std::string TAv_input_file::FormatName() const {
  return m_inputFormat && m_inputFormat->name ? std::string(m_inputFormat->name) : std::string("unknown");
}

int64_t TAv_input_file::PtsOffset(int i) const {
  return i >= 0 && i < kMaxTrackedStreams ? m_ptsOffsets[size_t(i)] : 0;
}
int64_t TAv_input_file::DtsOffset(int i) const {
  return i >= 0 && i < kMaxTrackedStreams ? m_dtsOffsets[size_t(i)] : 0;
}
void TAv_input_file::SetPtsOffset(int i, int64_t us) {
  if (i >= 0 && i < kMaxTrackedStreams)
    m_ptsOffsets[size_t(i)] = us;
}
void TAv_input_file::SetDtsOffset(int i, int64_t us) {
  if (i >= 0 && i < kMaxTrackedStreams)
    m_dtsOffsets[size_t(i)] = us;
}

std::vector<int64_t> TAv_input_file::SourceChapterStartsMs() const {
  std::vector<int64_t> starts;
  if (!m_format)
    return starts;
  for (unsigned i = 0; i < m_format->nb_chapters; ++i) {
    const AVChapter *c = m_format->chapters[i];
    if (!c || c->start == AV_NOPTS_VALUE)
      continue;
    const int64_t us = av::toMicroseconds(c->start, c->time_base) - m_startTimeStamp;
    starts.push_back(std::max<int64_t>(0, (us + 500) / 1000));
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

int64_t TAv_input_file::BytePosition() const {
  if (!m_format || !m_format->pb)
    return 0;
  const int64_t pos = avio_tell(m_format->pb);
  return pos < 0 ? 0 : pos;
}

bool TAv_input_file::ReadFrame(AVPacket *packet) {
  if (!m_format) {
    m_lastResult = AVERROR(EINVAL);
    return false;
  }
  if (interrupted(this)) {
    m_lastResult = AVERROR_EXIT;
    return false;
  }
  try {
    m_lastResult = av_read_frame(m_format.get(), packet);
  } catch (...) {
    LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(FirstFileName()), CurrentExceptionText());
    m_lastResult = -1;
  }
  if (m_lastResult >= 0) {
    noteReached(packet);
    return true;
  }
  if (m_lastResult != AVERROR_EOF && m_lastResult != AVERROR_EXIT)
    LogFmt(EVT_WARNING, "%s: read error (%s), the rest of the file is skipped",
           widepath::extractFileName(FirstFileName()), av::errorText(m_lastResult));
  if (m_lastResult == AVERROR_EOF)
    checkTruncation();
  return false;
}

void TAv_input_file::noteReached(const AVPacket *packet) {
  const AVStream *st = MediaStream(packet->stream_index);
  if (!st)
    return;
  int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (t == AV_NOPTS_VALUE)
    return;
  if (packet->duration > 0)
    t += packet->duration;
  const int64_t us = av::toMicroseconds(t, st->time_base);
  if (m_reachedUs == NOTS || us > m_reachedUs)
    m_reachedUs = us;
}

void TAv_input_file::checkTruncation() {
  // A file cut short still opens when its index sits at the front; its data then ends
  // well before the duration its header announces. Said once per opening.
  if (m_truncationReported || m_containerDuration == NOTS || m_containerDuration <= 0 || m_reachedUs == NOTS)
    return;
  const int64_t reached = m_reachedUs - m_startTimeStamp;
  const int64_t missing = m_containerDuration - reached;
  if (missing > std::max<int64_t>(1000000, m_containerDuration / 20)) {
    m_truncationReported = true;
    LogFmt(EVT_WARNING, "%s: the data ends at %s, before the announced duration %s (truncated file?)",
           widepath::extractFileName(FirstFileName()), HmsTextOrZero(reached),
           HmsTextOrZero(m_containerDuration));
  }
}

bool TAv_input_file::Seek(int64_t timeUs) {
  int result = -1;
  if (m_format) {
    try {
      result = av_seek_frame(m_format.get(), -1, timeUs, AVSEEK_FLAG_BACKWARD);
    } catch (...) {
      LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(FirstFileName()), CurrentExceptionText());
      result = -1;
    }
  }
  m_lastResult = result;
  if (result < 0) {
    LogFmt(EVT_WARNING, "%s: could not seek to position %0.3f", widepath::extractFileName(FirstFileName()),
           double(timeUs) / 1e6);
    return false;
  }
  m_atEnd = false;
  return true;
}

bool TAv_input_file::AnalyseSync() {
  m_abort.store(false);
  std::array<int64_t, kMaxTrackedStreams> ptsSlot, dtsSlot;
  ptsSlot.fill(NOTS);
  dtsSlot.fill(NOTS);
  const int n = std::min(StreamCount(), kMaxTrackedStreams);
  std::vector<int> counter(size_t(n), 0);
  // The picture stream and the sound streams settle the analysis; a cover picture or a
  // further video stream neither waits for it nor gives the start.
  std::vector<bool> timed(size_t(n), false);
  for (int i = 0; i < n; ++i) {
    const AVMediaType t = m_format->streams[i]->codecpar->codec_type;
    timed[size_t(i)] = t == AVMEDIA_TYPE_AUDIO || (t == AVMEDIA_TYPE_VIDEO && i == m_videoStreamIndex);
    counter[size_t(i)] = timed[size_t(i)] ? 0 : kSyncOtherStart;
  }
  bool result = false;
  // Time stamps of the picture stream's first pictures: where its pictures fall between whole
  // frames (see videoGridStart).
  std::vector<int64_t> videoTimes;
  int hidden = 0;
  av::PacketPtr pkt = av::makePacket();
  while (n > 0 && pkt && !m_abort.load() && ReadFrame(pkt.get())) {
    const int s = pkt->stream_index;
    if (pkt->flags & AV_PKT_FLAG_DISCARD) {
      // Decoded only to be left out: what an edit list hides before the file's start (the
      // pictures from the key picture before the cut) neither starts nor times a stream.
      av_packet_unref(pkt.get());
      if (++hidden >= kSyncHiddenGiveUp)
        break;
      continue;
    }
    if (s >= 0 && s < n &&
        (timed[size_t(s)] || m_format->streams[s]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)) {
      const AVRational tb = m_format->streams[s]->time_base;
      if (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE)
        ++counter[size_t(s)];
      if (pkt->pts != AV_NOPTS_VALUE) {
        // Sound starts where its first audible sample is: the decoder drops the encoder's
        // priming samples that the packet announces, and its time stamps begin after them.
        const int64_t us = av::toMicroseconds(pkt->pts, tb) + primingUs(*pkt, *m_format->streams[s]);
        if (ptsSlot[size_t(s)] == NOTS || us < ptsSlot[size_t(s)])
          ptsSlot[size_t(s)] = us;
      }
      if (pkt->dts != AV_NOPTS_VALUE) {
        const int64_t us = av::toMicroseconds(pkt->dts, tb);
        if (dtsSlot[size_t(s)] == NOTS || us < dtsSlot[size_t(s)])
          dtsSlot[size_t(s)] = us;
      }
      if (s == m_videoStreamIndex && pkt->pts != AV_NOPTS_VALUE && videoTimes.size() < kSyncGridPictures)
        videoTimes.push_back(av::toMicroseconds(pkt->pts, tb));
    }
    av_packet_unref(pkt.get());
    const auto [lo, hi] = std::minmax_element(counter.begin(), counter.end());
    if (*lo > kSyncSettled) {
      result = true;
      break;
    }
    if (*hi >= kSyncGiveUp)
      break;
  }
  auto smallest = [](const std::array<int64_t, kMaxTrackedStreams> &slots) {
    int64_t m = NOTS;
    for (int64_t v : slots)
      if (v != NOTS && (m == NOTS || v < m))
        m = v;
    return m;
  };
  if (m_videoStreamIndex >= 0 && m_videoStreamIndex < n && m_rateNum > 0 && m_rateDen > 0)
    ptsSlot[size_t(m_videoStreamIndex)] = videoGridStart(videoTimes, int64_t(1000000) * m_rateDen / m_rateNum,
                                                         ptsSlot[size_t(m_videoStreamIndex)]);
  m_startPts = smallest(ptsSlot);
  m_startDts = smallest(dtsSlot);
  for (size_t i = 0; i < size_t(kMaxTrackedStreams); ++i) {
    m_ptsOffsets[i] = ptsSlot[i] == NOTS ? 0 : ptsSlot[i] - m_startPts;
    m_dtsOffsets[i] = dtsSlot[i] == NOTS ? 0 : dtsSlot[i] - m_startDts;
  }
  m_syncOk = result;
  return result;
}

bool TAv_input_file::reopen() {
  const int64_t duration = m_duration;
  const int64_t startPts = m_startPts, startDts = m_startDts;
  const bool syncOk = m_syncOk, scanned = m_durationScanned;
  const auto pts = m_ptsOffsets, dts = m_dtsOffsets;
  const bool ok = Open();
  m_duration = duration;
  m_startPts = startPts;
  m_startDts = startDts;
  m_syncOk = syncOk;
  m_durationScanned = scanned;
  m_ptsOffsets = pts;
  m_dtsOffsets = dts;
  return ok;
}

int64_t TAv_input_file::ScanDuration() {
  m_abort.store(false);
  int64_t total = 0;
  bool aborted = false;
  const int64_t totalBytes = TotalBytes();
  av::PacketPtr pkt = av::makePacket();
  while (pkt && m_format) {
    if (m_abort.load()) {
      aborted = true;
      break;
    }
    if (!ReadFrame(pkt.get())) {
      // An interrupted read is the abort arriving inside the library.
      aborted = m_abort.load();
      break;
    }
    if (pkt->stream_index == m_videoStreamIndex) {
      const int64_t d = av::toMicroseconds(pkt->duration, m_format->streams[pkt->stream_index]->time_base);
      if (d > 0)
        total += d;
      if (OnProgress)
        OnProgress(this, total, totalBytes, BytePosition());
    }
    av_packet_unref(pkt.get());
  }
  const int64_t position = BytePosition();
  int64_t result = total;
  if (aborted && position > 0) {
    result = int64_t(double(total) * double(totalBytes) / double(position));
  } else if (!aborted) {
    m_durationScanned = true;
  }
  m_abort.store(false);
  bool seeked = false;
  if (m_format) {
    try {
      seeked = av_seek_frame(m_format.get(), -1, 0, AVSEEK_FLAG_BACKWARD) >= 0;
    } catch (...) {
      LogFmt(EVT_ERROR, "%s: %s", widepath::extractFileName(FirstFileName()), CurrentExceptionText());
      seeked = false;
    }
  }
  if (!seeked)
    reopen();
  m_atEnd = false;
  return result;
}

