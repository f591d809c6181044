/*
 * Builds the assertion message from the file's base name and line, and recovers the text of an
 * exception being handled by rethrowing it.
 */
#include "base/Assert.h"

#include <cstring>

namespace {
std::string describe(const char *file, int line) {
  const char *base = std::strrchr(file, '/');
  return "Assertion failure (" + std::string(base ? base + 1 : file) + ", line " + std::to_string(line) + ")";
}
} // namespace

EAssertionFailure::EAssertionFailure(const char *file, int line) : std::runtime_error(describe(file, line)) {}

void RaiseAssertionFailure(const char *file, int line) { throw EAssertionFailure(file, line); }

std::string CurrentExceptionText() {
  try {
    // Rethrows the exception being handled so the catch clauses can tell its type.
    throw;
  } catch (const std::exception &ex) {
    return ex.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}
