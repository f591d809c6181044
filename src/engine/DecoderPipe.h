#pragma once

// Runs a decoder on a thread of its own, so that decoding the next pictures overlaps with
// converting the ones decoded. Packets go in and pictures come out in the decoder's order.
//
// Each picture carries the stream's clock as it stood when the packet that completed the
// picture went in, which is what the conversion falls back on for a picture without a time
// stamp.

#include "media/AvHandles.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct TDecodedPicture {
  av::FramePtr frame;
  int64_t clockUs = 0;
};
using TDecodedPictures = std::vector<TDecodedPicture>;

class TDecoderPipe {
public:
  // depth: packets that may wait for the decoder before Decode blocks.
  explicit TDecoderPipe(AVCodecContext *decoder, size_t depth = 8);
  ~TDecoderPipe();
  TDecoderPipe(const TDecoderPipe &) = delete;
  TDecoderPipe &operator=(const TDecoderPipe &) = delete;

  // Queues a new reference to the packet (waiting while `depth` packets are pending) and moves
  // the pictures decoded so far to out. False when a packet sent since the last call could not
  // be decoded, or when no memory was left for the packet.
  bool Decode(const AVPacket *packet, int64_t clockUs, TDecodedPictures &out);
  // Waits until every queued packet is decoded, drains the decoder of the pictures it still
  // holds, moves them to out, and makes the decoder ready for a new stream. False as Decode.
  bool Finish(TDecodedPictures &out);

private:
  struct TQueued {
    av::PacketPtr packet; // null: end of stream
    int64_t clockUs = 0;
  };
  void run();
  // Sends one packet (null: end of stream) and collects what comes out; unlocked.
  void decode(const AVPacket *packet, int64_t clockUs, TDecodedPictures &pictures, bool &failed);
  void moveOut(TDecodedPictures &out);

  AVCodecContext *const m_decoder;
  const size_t m_depth;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<TQueued> m_packets;
  TDecodedPictures m_pictures;
  bool m_busy = false;    // the thread is decoding a packet taken from the queue
  bool m_failed = false;  // a packet failed since the last report
  bool m_drained = false; // the end of stream was decoded
  bool m_stop = false;
  int64_t m_lastClockUs = 0; // the clock of the last packet queued
  std::thread m_thread;
};
