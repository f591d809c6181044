#pragma once

// The decoding side of the audio preview: one audio stream of a source read, decoded and
// resampled to the sound output's format on a thread of its own, into a bounded queue of
// PCM bytes that the main thread empties into the sound output. Seeks and stops are requests
// the thread takes between packets; samples decoded before a seek never reach the queue.

#include "components/Logger.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace gui {

// Interleaved PCM as the sound output takes it.
struct PcmFormat {
  int sampleRate = 48000;
  int channels = 2;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16; // a packed format
  int bytesPerFrame() const { return channels * av_get_bytes_per_sample(sampleFormat); }
  int64_t bytesForUs(int64_t us) const { return us * sampleRate / 1000000 * bytesPerFrame(); }
};

class AudioStreamDecoder {
public:
  // The queue holds at most this many bytes of decoded sound.
  static constexpr size_t kQueueBytes = 4 * 1024 * 1024;

  explicit AudioStreamDecoder(TLog &log);
  ~AudioStreamDecoder();
  AudioStreamDecoder(const AudioStreamDecoder &) = delete;
  AudioStreamDecoder &operator=(const AudioStreamDecoder &) = delete;

  // Starts the thread on the k-th audio stream (k modulo 8) of the source made of `files`,
  // from `startUs` after the source's start. A running thread is stopped first.
  void start(const QStringList &files, int audioIndex, int64_t startUs, const PcmFormat &format);
  // Stops the thread and empties the queue.
  void stop();
  // Continues from `us` after the source's start; what the queue holds is dropped at once.
  void seek(int64_t us);

  // Takes up to `max` bytes (whole sample frames) out of the queue; never waits.
  size_t read(char *data, size_t max);
  size_t available() const;
  // The stream was read to its end (and everything decoded is in the queue), or it could not be
  // played at all (failed() then holds the reason).
  bool atEnd() const;
  bool failed() const;
  std::string failure() const;

private:
  struct Request {
    std::vector<std::string> files;
    int audioIndex = 0;
    PcmFormat format;
  };
  void run(Request request);
  // Appends decoded bytes of seek generation `generation`; waits while the queue is full.
  // False when the thread should stop; bytes of an older generation are dropped.
  bool push(const uint8_t *data, size_t size, uint64_t generation);
  void fail(const std::string &reason);
  // A new position to decode from; m_mutex held.
  void restartAtLocked(int64_t us);

  TLog &m_log;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  // The queue: bytes from m_readPos to the end of m_queue.
  std::string m_queue;
  size_t m_readPos = 0;
  bool m_stop = false;
  bool m_seekPending = false;
  int64_t m_seekUs = 0;
  uint64_t m_generation = 0;
  bool m_atEnd = false;
  bool m_failed = false;
  std::string m_failure;
  int m_frameBytes = 1;
};

} // namespace gui
