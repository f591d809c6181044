#include "base/HeapArenas.h"

#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdlib>
#endif

void LimitHeapArenas() {
#if defined(__GLIBC__)
  // The environment (MALLOC_ARENA_MAX, GLIBC_TUNABLES) still overrides this for experiments:
  // mallopt runs after the C library has read it, so leave a value the user set alone.
  if (!std::getenv("MALLOC_ARENA_MAX") && !std::getenv("GLIBC_TUNABLES"))
    mallopt(M_ARENA_MAX, 2);
#endif
}
