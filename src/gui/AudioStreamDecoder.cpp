/*
 * Decodes one audio stream into PCM on a worker thread while the main thread takes the bytes
 * without waiting. start() records the request and runs run() on the thread. run() opens the
 * files, decodes packets of the chosen stream, resamples each frame to the requested format and
 * appends the bytes through push(). Every shared field lives under m_mutex. m_changed wakes the
 * worker when read() frees room or when a seek or stop arrives. Each seek raises m_generation, and
 * push() discards bytes tagged with an older one, so sound from a previous position is never
 * queued.
 */
#include "gui/AudioStreamDecoder.h"

#include "media/AvHandles.h"
#include "media/Decoders.h"
#include "media/InputFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace gui {

namespace {

// A gap before the first sound after a seek shorter than this is not filled with silence.
constexpr int64_t kGapToleranceUs = 5000;
// Longest silence put in front of a stream that starts late.
constexpr int64_t kLongestGapUs = 10000000;

bool sameLayout(const AVChannelLayout &a, const AVChannelLayout &b) {
  return av_channel_layout_compare(&a, &b) == 0;
}

} // namespace

AudioStreamDecoder::AudioStreamDecoder(TLog &log) : m_log(log) {
}

AudioStreamDecoder::~AudioStreamDecoder() {
  stop();
}

// stop() comes first so the old thread is joined before m_thread is assigned again; assigning to a
// joinable std::thread would terminate the program.
void AudioStreamDecoder::start(const QStringList &files, int audioIndex, int64_t startUs,
                               const PcmFormat &format) {
  stop();
  Request request;
  for (const QString &f : files)
    request.files.push_back(f.toStdString());
  request.audioIndex = audioIndex;
  request.format = format;
  {
    const std::lock_guard lock(m_mutex);
    m_stop = false;
    // This marks a seek as pending, so the thread's first pass through its loop takes the start
    // position just as a later seek would.
    restartAtLocked(startUs);
    m_failed = false;
    m_failure.clear();
    // At least 1, so the whole-frame rounding in read() never divides by zero.
    m_frameBytes = std::max(1, format.bytesPerFrame());
  }
  m_thread = std::thread([this, request = std::move(request)]() mutable { run(std::move(request)); });
}

void AudioStreamDecoder::restartAtLocked(int64_t us) {
  // Sound decoded for the old position is dropped; the thread seeks before it decodes again.
  m_seekPending = true;
  // Negative positions become 0, the source's start.
  m_seekUs = std::max<int64_t>(0, us);
  ++m_generation;
  m_queue.clear();
  m_readPos = 0;
  m_atEnd = false;
}

// m_stop is set before the notify so that a push() waiting for room, or the thread sleeping at the
// end, wakes and sees it. It stays set after the join, so seek() does nothing until start() clears
// it.
void AudioStreamDecoder::stop() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable())
    m_thread.join();
  const std::lock_guard lock(m_mutex);
  m_queue.clear();
  m_readPos = 0;
  m_seekPending = false;
}

void AudioStreamDecoder::seek(int64_t us) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_failed || m_stop)
      return;
    restartAtLocked(us);
  }
  m_changed.notify_all();
}

// Rounds down to whole sample frames. With 4-byte frames, 1002 held bytes and max 1000 give 1000;
// 7 held bytes give 4, and the other 3 wait for the rest of their frame.
size_t AudioStreamDecoder::read(char *data, size_t max) {
  size_t n = 0;
  {
    const std::lock_guard lock(m_mutex);
    n = std::min(max, m_queue.size() - m_readPos);
    n -= n % size_t(m_frameBytes);
    if (n == 0)
      return 0;
    std::memcpy(data, m_queue.data() + m_readPos, n);
    m_readPos += n;
    if (m_readPos == m_queue.size()) {
      m_queue.clear();
      m_readPos = 0;
    }
  }
  // A push() may be waiting for the room just freed.
  m_changed.notify_all();
  return n;
}

size_t AudioStreamDecoder::available() const {
  const std::lock_guard lock(m_mutex);
  return m_queue.size() - m_readPos;
}

bool AudioStreamDecoder::atEnd() const {
  const std::lock_guard lock(m_mutex);
  return m_atEnd;
}

bool AudioStreamDecoder::failed() const {
  const std::lock_guard lock(m_mutex);
  return m_failed;
}

std::string AudioStreamDecoder::failure() const {
  const std::lock_guard lock(m_mutex);
  return m_failure;
}

// m_atEnd is set too, so a reader polling only atEnd() also stops.
void AudioStreamDecoder::fail(const std::string &reason) {
  const std::lock_guard lock(m_mutex);
  m_failed = true;
  m_failure = reason;
  m_atEnd = true;
}

// A waiting push() returns as soon as a stop or a newer generation appears, so a seek never stays
// blocked behind a full queue of stale sound.
bool AudioStreamDecoder::push(const uint8_t *data, size_t size, uint64_t generation) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_stop)
      return false;
    if (generation != m_generation)
      return true; // decoded before a seek: dropped
    const size_t held = m_queue.size() - m_readPos;
    // An empty queue takes a chunk of any size; otherwise a chunk larger than kQueueBytes would
    // wait forever.
    if (held == 0 || held + size <= kQueueBytes)
      break;
    m_changed.wait(lock);
  }
  // Once the consumed front is at least half the string it is erased, so the buffer does not keep
  // growing. With 3 MB stored and 2 MB read, the 2 MB are removed before appending.
  if (m_readPos > 0 && m_readPos * 2 >= m_queue.size()) {
    m_queue.erase(0, m_readPos);
    m_readPos = 0;
  }
  m_queue.append(reinterpret_cast<const char *>(data), size);
  return true;
}

void AudioStreamDecoder::run(Request r) {
  TAv_input_file input;
  input.OnLog = m_log.Handler();
  // One file: it and its numbered continuations, as adding a file takes them.
  if (r.files.size() == 1)
    input.SetInputFile(r.files.front());
  else
    input.SetFiles(r.files);
  if (!input.Open())
    return fail(r.files.empty() ? std::string("no file") : r.files.front() + ": cannot be opened");
  // The index is reduced modulo kMaxAudioIndex; the failure text shows the same number counted
  // from 1.
  const int streamIndex = input.AudioIndex(r.audioIndex % kMaxAudioIndex);
  if (streamIndex < 0)
    return fail(r.files.front() + ": no audio stream #" + std::to_string(r.audioIndex % kMaxAudioIndex + 1));
  const AVStream *stream = input.MediaStream(streamIndex);
  av::TOpenedDecoder opened = av::openDecoder(stream, 1);
  if (!opened.context)
    return fail(r.files.front() + ": " +
                (opened.problem.empty() ? av::errorText(opened.result) : opened.problem));
  AVCodecContext *decoder = opened.context.get();
  const int64_t fileStart = input.StartTimeStamp();
  const PcmFormat &out = r.format;
  const int frameBytes = out.bytesPerFrame();

  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, out.channels);
  av::SwrPtr swr;
  AVChannelLayout swrLayout{};
  int swrRate = 0;
  int swrFormat = -1;
  std::vector<uint8_t> pcm;
  uint64_t generation = 0;
  // INT64_MIN means that no trimming is pending.
  int64_t trimUs = INT64_MIN; // samples before this time (after a seek) are not played
  bool readAll = false;

  // Converts `count` samples of the frame from sample `skip` on and queues them.
  auto queueSamples = [&](const AVFrame *frame, int skip) -> bool {
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&layout, &frame->ch_layout);
    // A new resampler is built for the first frame and whenever rate, sample format or layout
    // differ from the current one's. An unordered or empty layout is replaced first by the default
    // layout for its channel count.
    if (!swr || swrRate != frame->sample_rate || swrFormat != frame->format ||
        !sameLayout(swrLayout, layout)) {
      SwrContext *raw = nullptr;
      if (swr_alloc_set_opts2(&raw, &outLayout, out.sampleFormat, out.sampleRate, &layout,
                              AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(raw) < 0) {
        swr_free(&raw);
        av_channel_layout_uninit(&layout);
        fail("the sound cannot be converted to the output's format");
        return false;
      }
      swr.reset(raw);
      av_channel_layout_uninit(&swrLayout);
      // The copied layout's ownership passes to swrLayout; the old one was freed just above, and
      // the else branch frees the unused copy.
      swrLayout = layout;
      swrRate = frame->sample_rate;
      swrFormat = frame->format;
    } else {
      av_channel_layout_uninit(&layout);
    }
    const int count = frame->nb_samples - skip;
    const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int planes = planar ? frame->ch_layout.nb_channels : 1;
    std::vector<const uint8_t *> in(size_t(std::max(1, planes)));
    // Planar sound has one plane per channel, each advanced by skip samples. Packed sound has one
    // plane, advanced by skip × channels samples.
    for (int p = 0; p < planes; ++p)
      in[size_t(p)] = frame->extended_data[p] +
                      size_t(skip) * bytesPerSample * (planar ? 1 : frame->ch_layout.nb_channels);
    // This is an upper bound that includes what the resampler still holds, so pcm is large enough
    // for every sample swr_convert returns.
    const int room = swr_get_out_samples(swr.get(), count);
    pcm.resize(size_t(std::max(0, room)) * frameBytes);
    uint8_t *dst = pcm.data();
    const int got = swr_convert(swr.get(), &dst, room, in.data(), count);
    // A conversion that yields nothing is not a reason to stop; only a false from push() ends the
    // loop.
    return got <= 0 || push(pcm.data(), size_t(got) * frameBytes, generation);
  };

  // Queues a decoded frame, without what lies before the position asked for; a stream that
  // starts after that position gets silence in front, so the sound keeps its time.
  auto queueFrame = [&](const AVFrame *frame) -> bool {
    int skip = 0;
    // Only the first frame with a timestamp after a seek is checked, since trimUs is then cleared.
    // A frame without a timestamp is queued whole.
    if (trimUs != INT64_MIN) {
      const int64_t pts = frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE) {
        const int64_t startUs = av_rescale_q(pts, stream->time_base, {1, 1000000}) - fileStart;
        if (startUs < trimUs) {
          // Example: the frame starts at 1.000 s, trimUs is 1.010 s and the rate is 48000, so
          // 10000 × 48000 / 1000000 = 480 samples are skipped.
          const int64_t drop = av_rescale(trimUs - startUs, frame->sample_rate, 1000000);
          // The whole frame lies before the position. It is dropped and trimUs stays set, so the
          // next frame is checked as well.
          if (drop >= frame->nb_samples)
            return true;
          skip = int(drop);
        } else if (startUs - trimUs > kGapToleranceUs) {
          const int64_t gap = std::min(startUs - trimUs, kLongestGapUs);
          // Silence of at most ten seconds. At 48000 Hz stereo S16 a 20 ms gap is 960 samples × 4
          // = 3840 bytes. Silence is 0x80 for unsigned 8-bit samples and 0 for the other formats.
          std::vector<uint8_t> silence(size_t(out.bytesForUs(gap)),
                                       out.sampleFormat == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
          if (!push(silence.data(), silence.size(), generation))
            return false;
        }
      }
      trimUs = INT64_MIN;
    }
    return queueSamples(frame, skip);
  };

  av::PacketPtr packet = av::makePacket();
  av::FramePtr frame = av::makeFrame();
  bool running = true;
  while (running) {
    {
      std::unique_lock lock(m_mutex);
      // m_atEnd is set only here, after everything decoded has been pushed. The thread then sleeps
      // until a seek or stop.
      if (readAll && !m_seekPending && !m_stop) {
        m_atEnd = true;
        m_changed.wait(lock, [this] { return m_stop || m_seekPending; });
      }
      if (m_stop)
        break;
      if (m_seekPending) {
        const int64_t to = m_seekUs;
        m_seekPending = false;
        generation = m_generation;
        // The mutex is released before the file seek and the flushes, so the main thread is not
        // blocked by them.
        lock.unlock();
        if (to > 0 || readAll)
          input.Seek(fileStart + to);
        // Flushing the decoder and dropping the resampler keeps samples from before the seek out
        // of the new generation.
        avcodec_flush_buffers(decoder);
        swr.reset();
        trimUs = to;
        readAll = false;
        continue;
      }
    }
    if (!input.ReadFrame(packet.get())) {
      // The end: what the decoder and the resampler still hold is queued too.
      avcodec_send_packet(decoder, nullptr);
      while (running && avcodec_receive_frame(decoder, frame.get()) == 0) {
        running = queueFrame(frame.get());
        av_frame_unref(frame.get());
      }
      if (running && swr) {
        const int room = swr_get_out_samples(swr.get(), 0);
        pcm.resize(size_t(std::max(0, room)) * frameBytes);
        uint8_t *dst = pcm.data();
        // Null input flushes the samples the resampler still holds.
        const int got = room > 0 ? swr_convert(swr.get(), &dst, room, nullptr, 0) : 0;
        if (got > 0)
          running = push(pcm.data(), size_t(got) * frameBytes, generation);
      }
      readAll = true;
      continue;
    }
    // Packets of other streams, and packets the decoder rejects, are skipped.
    if (packet->stream_index == streamIndex && avcodec_send_packet(decoder, packet.get()) >= 0)
      while (running && avcodec_receive_frame(decoder, frame.get()) == 0) {
        running = queueFrame(frame.get());
        av_frame_unref(frame.get());
      }
    av_packet_unref(packet.get());
  }
  av_channel_layout_uninit(&outLayout);
  av_channel_layout_uninit(&swrLayout);
}

} // namespace gui
