/*
 * Feeds packets through a bounded queue to a worker thread that decodes them, with one mutex and
 * one condition variable shared by both sides. Decode queues a clone of each packet and collects
 * what the worker has decoded so far. Finish sends a null end-of-stream packet and waits until it,
 * and any packet in flight, are done. The destructor stops the worker and joins it.
 */
#include "engine/DecoderPipe.h"

TDecoderPipe::TDecoderPipe(AVCodecContext *decoder, size_t depth)
    : m_decoder(decoder), m_depth(depth < 1 ? 1 : depth) {
  m_thread = std::thread([this] { run(); });
}

TDecoderPipe::~TDecoderPipe() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void TDecoderPipe::decode(const AVPacket *packet, int64_t clockUs, TDecodedPictures &pictures, bool &failed) {
  int err = avcodec_send_packet(m_decoder, packet);
  if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_EOF)
    failed = true;
  for (;;) {
    av::FramePtr frame = av::makeFrame();
    if (!frame) {
      failed = true;
      break;
    }
    err = avcodec_receive_frame(m_decoder, frame.get());
    if (err < 0) {
      if (err != AVERROR(EAGAIN) && err != AVERROR_EOF)
        failed = true;
      break;
    }
    pictures.push_back({std::move(frame), clockUs});
  }
  if (!packet)
    // Everything is out: the decoder starts afresh for the next file.
    avcodec_flush_buffers(m_decoder);
}

void TDecoderPipe::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || !m_packets.empty(); });
    if (m_stop)
      return;
    TQueued item = std::move(m_packets.front());
    m_packets.pop_front();
    const bool endOfStream = !item.packet;
    m_busy = true;
    // The lock is released while decoding so Decode can queue and collect meanwhile; m_busy tells
    // Finish that a packet is still in flight even though the queue is empty.
    lock.unlock();
    m_changed.notify_all(); // room in the queue
    TDecodedPictures pictures;
    bool failed = false;
    decode(item.packet.get(), item.clockUs, pictures, failed);
    item.packet.reset();
    lock.lock();
    m_busy = false;
    m_failed = m_failed || failed;
    m_drained = m_drained || endOfStream;
    for (auto &p : pictures)
      m_pictures.push_back(std::move(p));
    m_changed.notify_all();
  }
}

void TDecoderPipe::moveOut(TDecodedPictures &out) {
  for (auto &p : m_pictures)
    out.push_back(std::move(p));
  m_pictures.clear();
}

bool TDecoderPipe::Decode(const AVPacket *packet, int64_t clockUs, TDecodedPictures &out) {
  av::PacketPtr ref(av_packet_clone(packet));
  const bool queued = ref != nullptr;
  std::unique_lock lock(m_mutex);
  if (queued) {
    m_changed.wait(lock, [this] { return m_packets.size() < m_depth; });
    m_packets.push_back({std::move(ref), clockUs});
    m_lastClockUs = clockUs;
  }
  moveOut(out);
  const bool ok = queued && !m_failed;
  m_failed = false;
  lock.unlock();
  m_changed.notify_all();
  return ok;
}

bool TDecoderPipe::Finish(TDecodedPictures &out) {
  std::unique_lock lock(m_mutex);
  m_drained = false;
  // The end-of-stream entry carries the last queued clock, so the pictures flushed from the
  // decoder get it; m_drained is cleared first so that an earlier drain cannot end the wait.
  m_packets.push_back({nullptr, m_lastClockUs});
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return m_drained && m_packets.empty() && !m_busy; });
  moveOut(out);
  const bool ok = !m_failed;
  m_failed = false;
  return ok;
}
