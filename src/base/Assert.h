#pragma once

#include <stdexcept>
#include <string>

// Raised by internal consistency checks; caught at the top of a job and logged.
class EAssertionFailure : public std::runtime_error {
public:
  EAssertionFailure(const char *file, int line);
};

[[noreturn]] void RaiseAssertionFailure(const char *file, int line);

// Inside a catch block: the text of the exception being handled, for the message of a
// catch-all (what() of a standard exception, else that its type is unknown).
std::string CurrentExceptionText();

// Internal consistency check: stops the operation with "Assertion failure (file, line N)".
#define VID_ASSERT(cond)                                                                           \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      RaiseAssertionFailure(__FILE__, __LINE__);                                                   \
  } while (0)
