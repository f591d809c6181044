#pragma once

#include <atomic>

extern "C" {
#include <libavformat/avio.h>
}

// The one cancellation flag of a job. The conversion loop checks it between packets and
// the media libraries poll it through their interrupt callback, so that a blocking read
// or a long stream analysis stops too. Set from any thread; read on the worker.
class TCancelFlag {
public:
  void set() { m_set.store(true, std::memory_order_relaxed); }
  void clear() { m_set.store(false, std::memory_order_relaxed); }
  bool isSet() const { return m_set.load(std::memory_order_relaxed); }

  // The interrupt callback record for a format context (AVFormatContext::interrupt_callback).
  AVIOInterruptCB interruptCallback() const {
    return AVIOInterruptCB{&TCancelFlag::interrupted, const_cast<TCancelFlag *>(this)};
  }
  // Interrupt callback: non-zero stops the library call in progress.
  static int interrupted(void *opaque) {
    return opaque && static_cast<const TCancelFlag *>(opaque)->isSet() ? 1 : 0;
  }

private:
  std::atomic<bool> m_set{false};
};
