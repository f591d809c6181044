#pragma once

// Runs a video encoder on a thread of its own, so that encoding a picture overlaps with
// decoding and scaling the next ones. Pictures go in and packets come out in order.
//
// The encoder's messages do not leave on the encoder thread: while the pipe exists they are
// queued, and handed to the encoder's original log hook on the thread that calls Push, Take,
// Finish or the destructor (the conversion worker), in the order they were made.

#include "engine/Encoder.h"
#include "media/AvHandles.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TEncoderPipe {
public:
  // depth: pictures that may wait for the encoder before Push blocks.
  explicit TEncoderPipe(TFFMpeg_encoder &encoder, size_t depth = 2);
  ~TEncoderPipe();
  TEncoderPipe(const TEncoderPipe &) = delete;
  TEncoderPipe &operator=(const TEncoderPipe &) = delete;

  // Queues a new reference to the picture; waits while `depth` pictures are pending. False
  // once the encoder has failed.
  bool Push(const AVFrame *picture);
  // Moves the packets encoded so far to out, in order, without waiting. False once the
  // encoder has failed.
  bool Take(TEncodedPackets &out);
  // Waits until every queued picture is encoded, flushes the encoder and moves every packet
  // left to out.
  bool Finish(TEncodedPackets &out);

private:
  struct TMessage {
    const void *sender;
    TSeverity severity;
    std::string fmt;
    TLogArgs args;
  };
  void run();
  // Hands the queued messages to the log hook (caller's thread).
  void deliverMessages();

  TFFMpeg_encoder &m_encoder;
  const size_t m_depth;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<av::FramePtr> m_pictures;
  TEncodedPackets m_packets;
  bool m_busy = false; // the thread is encoding a picture taken from the queue
  bool m_failed = false;
  bool m_stop = false;
  TLogEvent m_log; // the encoder's own hook, restored when the pipe goes
  std::mutex m_messageMutex;
  std::vector<TMessage> m_messages;
  std::thread m_thread;
};
