/*
 * Moves a video encoder onto a worker thread that is fed through a bounded picture queue. Push
 * clones frames in, run encodes them one at a time and appends the packets, and Take and Finish
 * move the packets out; all of this happens under m_mutex, with m_changed waking both sides. While
 * the pipe exists, the encoder's log hook is swapped for one that queues messages, and
 * deliverMessages passes them to the saved hook on the calling thread.
 */
#include "engine/EncoderPipe.h"

TEncoderPipe::TEncoderPipe(TFFMpeg_encoder &encoder, size_t depth)
    : m_encoder(encoder), m_depth(depth < 1 ? 1 : depth), m_log(encoder.OnLog) {
  if (m_log)
    m_encoder.OnLog = [this](const void *sender, TSeverity severity, const std::string &fmt,
                             const TLogArgs &args) {
      std::lock_guard lock(m_messageMutex);
      m_messages.push_back({sender, severity, fmt, args});
    };
  // Started last, so the encoder thread runs only once every member it touches is set up.
  m_thread = std::thread([this] { run(); });
}

TEncoderPipe::~TEncoderPipe() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  // Joining before the hook is restored means the thread can no longer call the queuing hook.
  // Pictures still queued are not encoded, since run returns as soon as it sees m_stop.
  m_thread.join();
  deliverMessages();
  m_encoder.OnLog = std::move(m_log);
}

void TEncoderPipe::deliverMessages() {
  std::vector<TMessage> messages;
  {
    std::lock_guard lock(m_messageMutex);
    messages.swap(m_messages);
  }
  for (const TMessage &m : messages)
    m_log(m.sender, m.severity, m.fmt, m.args);
}

void TEncoderPipe::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || !m_pictures.empty(); });
    if (m_stop)
      return;
    av::FramePtr picture = std::move(m_pictures.front());
    m_pictures.pop_front();
    // Set before unlocking, so Finish cannot see an empty queue while this picture is still being
    // encoded.
    m_busy = true;
    lock.unlock();
    m_changed.notify_all(); // room in the queue
    TEncodedPackets packets;
    const bool ok = m_encoder.Encode(picture.get(), packets);
    picture.reset();
    lock.lock();
    m_busy = false;
    if (!ok)
      m_failed = true;
    for (auto &p : packets)
      m_packets.push_back(std::move(p));
    m_changed.notify_all();
  }
}

bool TEncoderPipe::Push(const AVFrame *picture) {
  av::FramePtr ref(av_frame_clone(picture));
  if (!ref)
    return false;
  bool ok = false;
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_failed || m_pictures.size() < m_depth; });
    ok = !m_failed;
    if (ok)
      m_pictures.push_back(std::move(ref));
  }
  if (ok)
    m_changed.notify_all();
  deliverMessages();
  return ok;
}

bool TEncoderPipe::Take(TEncodedPackets &out) {
  deliverMessages();
  std::lock_guard lock(m_mutex);
  for (auto &p : m_packets)
    out.push_back(std::move(p));
  m_packets.clear();
  return !m_failed;
}

bool TEncoderPipe::Finish(TEncodedPackets &out) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_failed || (m_pictures.empty() && !m_busy); });
  for (auto &p : m_packets)
    out.push_back(std::move(p));
  m_packets.clear();
  bool ok = !m_failed;
  // The thread is idle and the queue empty: the encoder is ours until the next Push.
  if (ok)
    ok = m_encoder.Flush(out);
  // Flush ran on this thread while holding m_mutex, and its messages went through the queuing
  // hook, so they are delivered here, after the unlock.
  lock.unlock();
  deliverMessages();
  return ok;
}
