/*
 * Connects the decoder to a Qt sound output. play() opens the default output, or takes the test
 * device, turns its QAudioFormat into a PcmFormat and starts the decoder and a 20 ms timer. On
 * each tick feed() moves as many queued bytes as the output has room for. Once the decoder has
 * reached its end and its queue is empty, feed() waits for the output to drain and then calls
 * finish(). finish() stops everything and emits ended(), but only if something was playing.
 */
#include "gui/AudioStreamPlayer.h"

#include "gui/AppSession.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <vector>

namespace gui {

namespace {

constexpr int kFeedEveryMs = 20;
// The sound output's own buffer: what it still plays after a stop or before a seek is heard.
constexpr qint64 kSinkBufferUs = 250000;
// Bytes handed to a device of the tests at each feed.
constexpr qint64 kTestFeedBytes = 1 << 20;

} // namespace

// Each Qt sample type maps to a packed FFmpeg format, matching the interleaved PCM the sink takes;
// rate and channel count are copied as they are.
bool pcmFormatFor(const QAudioFormat &format, PcmFormat &pcm) {
  if (!format.isValid())
    return false;
  switch (format.sampleFormat()) {
  case QAudioFormat::UInt8:
    pcm.sampleFormat = AV_SAMPLE_FMT_U8;
    break;
  case QAudioFormat::Int16:
    pcm.sampleFormat = AV_SAMPLE_FMT_S16;
    break;
  case QAudioFormat::Int32:
    pcm.sampleFormat = AV_SAMPLE_FMT_S32;
    break;
  case QAudioFormat::Float:
    pcm.sampleFormat = AV_SAMPLE_FMT_FLT;
    break;
  default:
    return false;
  }
  pcm.sampleRate = format.sampleRate();
  pcm.channels = format.channelCount();
  return pcm.sampleRate > 0 && pcm.channels > 0;
}

AudioStreamPlayer::AudioStreamPlayer(AppSession &session, QObject *parent)
    : QObject(parent), m_session(session), m_decoder(session.log()) {
  m_feedTimer.setInterval(kFeedEveryMs);
  connect(&m_feedTimer, &QTimer::timeout, this, &AudioStreamPlayer::feed);
}

AudioStreamPlayer::~AudioStreamPlayer() {
  m_feedTimer.stop();
  m_decoder.stop();
  if (m_sink)
    m_sink->stop();
}

void AudioStreamPlayer::setOutputDevice(QIODevice *device, const QAudioFormat &format) {
  m_testDevice = device;
  m_testFormat = format;
}

bool AudioStreamPlayer::openSink(QAudioFormat &format) {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    m_session.log().Warning(
        m_session.ts("Audio playback is not available: no sound output was found.").toStdString());
    return false;
  }
  format = device.preferredFormat();
  PcmFormat pcm;
  // When the preferred sample type has no counterpart, Int16 is tried with the same rate and
  // channel count.
  if (!pcmFormatFor(format, pcm)) {
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
      m_session.log().Warning(
          m_session.ts("Audio playback is not available: the sound output cannot be opened.").toStdString());
      return false;
    }
  }
  m_sink = std::make_unique<QAudioSink>(device, format);
  // About a quarter second of sound. At 48000 Hz stereo Int16 that is 48000 × 0.25 × 4 = 48000
  // bytes.
  m_sink->setBufferSize(format.bytesForDuration(kSinkBufferUs));
  // start() without a device returns the device that feed() writes into.
  m_sinkInput = m_sink->start();
  if (!m_sinkInput || m_sink->error() != QAudio::NoError) {
    m_session.log().Warning(
        m_session.ts("Audio playback is not available: the sound output cannot be opened.").toStdString());
    m_sink.reset();
    m_sinkInput = nullptr;
    return false;
  }
  return true;
}

bool AudioStreamPlayer::play(const QStringList &files, int audioIndex, qint64 startUs) {
  stop();
  // With a test device no sink is opened and m_testFormat is used unchanged.
  QAudioFormat format = m_testFormat;
  if (!m_testDevice && !openSink(format))
    return false;
  PcmFormat pcm;
  if (!pcmFormatFor(format, pcm)) {
    m_session.log().Warning(
        m_session.ts("Audio playback is not available: the sound output cannot be opened.").toStdString());
    m_sink.reset();
    m_sinkInput = nullptr;
    return false;
  }
  m_format = format;
  m_files = files;
  m_audioIndex = audioIndex;
  m_drainStartMs = -1;
  m_decoder.start(files, audioIndex, startUs, pcm);
  m_playing = true;
  m_feedTimer.start();
  emit started();
  return true;
}

void AudioStreamPlayer::stop() {
  if (m_playing)
    finish();
}

void AudioStreamPlayer::seek(qint64 us) {
  if (!m_playing)
    return;
  m_decoder.seek(us);
  m_drainStartMs = -1;
  // What the sound output still holds belongs to the old position.
  if (m_sink) {
    // Restarting the sink discards what it buffered for the old position.
    m_sink->stop();
    m_sinkInput = m_sink->start();
  }
}

void AudioStreamPlayer::finish() {
  m_feedTimer.stop();
  m_decoder.stop();
  if (m_sink) {
    m_sink->stop();
    m_sink.reset();
  }
  m_sinkInput = nullptr;
  const bool was = m_playing;
  m_playing = false;
  if (was)
    emit ended();
}

void AudioStreamPlayer::feed() {
  if (!m_playing)
    return;
  if (m_decoder.failed()) {
    m_session.log().Warning(m_session.ts("The audio track cannot be played: %s")
                                .replace(QLatin1String("%s"), QString::fromStdString(m_decoder.failure()))
                                .toStdString());
    finish();
    return;
  }
  QIODevice *target = m_testDevice ? m_testDevice.data() : m_sinkInput;
  if (!target || (m_sink && m_sink->error() == QAudio::FatalError)) {
    finish();
    return;
  }
  // The stream's end is known before the last bytes are taken: nothing is queued after it.
  const bool decodedAll = m_decoder.atEnd();
  // The sink allows only its free bytes; a test device gets up to 1 MiB per tick.
  qint64 room = m_testDevice ? kTestFeedBytes : m_sink->bytesFree();
  std::vector<char> chunk(size_t(std::max<qint64>(0, room)));
  while (room > 0) {
    // Fewer bytes than asked come back when the queue runs short or a partial frame remains; 0
    // means nothing is left for now.
    const size_t n = m_decoder.read(chunk.data(), size_t(room));
    if (n == 0)
      break;
    target->write(chunk.data(), qint64(n));
    room -= qint64(n);
  }
  if (!decodedAll || m_decoder.available() > 0)
    return;
  // Everything is handed over; the sound output plays out what it holds.
  if (m_testDevice) {
    finish();
    return;
  }
  if (m_drainStartMs < 0)
    m_drainStartMs = 0;
  // Counts the milliseconds since draining began in steps of one tick. Feeding ends when the sink
  // is idle or its buffer is empty, or after 250 + 1000 = 1250 ms at most.
  m_drainStartMs += kFeedEveryMs;
  const bool drained = m_sink->state() == QAudio::IdleState || m_sink->bytesFree() >= m_sink->bufferSize();
  if (drained || m_drainStartMs > kSinkBufferUs / 1000 + 1000)
    finish();
}

} // namespace gui
