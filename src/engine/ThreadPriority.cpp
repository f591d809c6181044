/*
 * Maps the job's priority levels to nice values and applies them to the calling thread only. On
 * Linux, setpriority and getpriority are given the kernel thread id, so other threads keep their
 * own values; on other systems only the normal priority is accepted.
 */
#include "engine/ThreadPriority.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace avconv {

int NiceValueOf(TThreadPriority priority) {
  switch (priority) {
  case tpIdle:
    return 19;
  case tpLowest:
    return 10;
  case tpLower:
    return 5;
  case tpNormal:
    return 0;
  case tpHigher:
    return -5;
  case tpHighest:
    return -10;
  case tpTimeCritical:
    return -15;
  }
  // An out-of-range value gets the normal nice value 0.
  return 0;
}

const char *PriorityName(TThreadPriority priority) {
  static const char *const names[] = {"idle",   "lowest",  "lower",        "normal",
                                      "higher", "highest", "time critical"};
  // Any value outside idle..time-critical is named "normal", matching NiceValueOf's fallback.
  return priority >= tpIdle && priority <= tpTimeCritical ? names[priority] : "normal";
}

#if defined(__linux__)
namespace {
id_t currentThreadId() {
  return id_t(::syscall(SYS_gettid));
}
} // namespace

bool SetCurrentThreadPriority(TThreadPriority priority, std::string &why) {
  if (::setpriority(PRIO_PROCESS, currentThreadId(), NiceValueOf(priority)) == 0)
    return true;
  why = std::strerror(errno);
  return false;
}

int CurrentThreadNiceValue() {
  // getpriority can legitimately return -1, so errno is cleared to let a caller tell that from a
  // failure.
  errno = 0;
  return ::getpriority(PRIO_PROCESS, currentThreadId());
}
#else
bool SetCurrentThreadPriority(TThreadPriority priority, std::string &why) {
  // Normal needs no change, so it succeeds without touching the thread.
  if (priority == tpNormal)
    return true;
  why = "thread priorities are not supported on this system";
  return false;
}

int CurrentThreadNiceValue() {
  return 0;
}
#endif

} // namespace avconv
