#pragma once
// CPU time for benchmarks that report it beside wall time.

#include <ctime>

namespace tvx::bench {

// CPU seconds the calling thread has used.
inline double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace tvx::bench
