#pragma once

// The conversion priority applied to the threads of a job. On Linux a thread's priority is
// its own nice value (setpriority on the thread id); threads it creates afterwards (the video
// encoder's thread, the codecs' threads) start with the same value.

#include "engine/ConversionOptions.h"

#include <string>

namespace avconv {

// Nice value of a priority: idle 19, lowest 10, lower 5, normal 0, higher -5, highest -10,
// time-critical -15.
int NiceValueOf(TThreadPriority priority);
// The priority's name as the settings store it without its prefix ("idle", "normal" ...).
const char *PriorityName(TThreadPriority priority);

// Gives the calling thread the priority's nice value. False, with the system's reason, when
// the system refuses (raising above normal needs privileges).
bool SetCurrentThreadPriority(TThreadPriority priority, std::string &why);
// The calling thread's nice value.
int CurrentThreadNiceValue();

} // namespace avconv
