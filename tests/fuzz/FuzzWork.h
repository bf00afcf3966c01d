#pragma once
// The size-proportion check the fuzz targets share: a step that takes far more CPU time than
// its input's size allows, or makes far more output than it, is a finding (an abort, so that
// libFuzzer keeps the input). The budget is generous, for a sanitizer build on a shared
// machine: a quarter second, then 4 µs per byte. TAVOLUX_FUZZ_WORK_SCALE=<factor> widens it
// further on a slow or busy machine.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tvx::fuzz {

inline double workScale() {
  static const double scale = [] {
    bool ok = false;
    const double s = qEnvironmentVariable("TAVOLUX_FUZZ_WORK_SCALE").toDouble(&ok);
    return ok && s > 0 ? s : 1.0;
  }();
  return scale;
}

inline qint64 threadNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Aborts when the step begun at `started` took more CPU time than `size` bytes of work allow.
inline void checkWork(const char* step, qint64 started, size_t size) {
  const qint64 spent = threadNanoseconds() - started;
  const qint64 budget = qint64(workScale() * (250e6 + 4000.0 * double(size)));
  if (spent > budget) {
    fprintf(stderr, "%s of %zu bytes took %.3f s of CPU time (budget %.3f s)\n", step, size, spent / 1e9, budget / 1e9);
    abort();
  }
}

// Aborts when `made` bytes of output (or memory) are more than `factor` times the input's size
// and a fixed allowance.
inline void checkSize(const char* what, size_t inputSize, double made, double factor, double allowance = 65536) {
  if (made > factor * double(inputSize) + allowance) {
    fprintf(stderr, "%s: %.0f bytes from an input of %zu bytes (at most %.0f times it)\n", what, made, inputSize,
            factor);
    abort();
  }
}

// The command line with "-max_len=<bytes>" added unless it has one, for LLVMFuzzerInitialize:
// inputs long enough that work out of proportion to their size shows.
inline void defaultMaximumLength(int* argc, char*** argv, const char* option) {
  static char** args = nullptr;
  for (int i = 0; i < *argc; ++i)
    if (qstrncmp((*argv)[i], "-max_len=", 9) == 0) return;
  args = new char*[size_t(*argc) + 2];
  for (int i = 0; i < *argc; ++i) args[i] = (*argv)[i];
  args[*argc] = const_cast<char*>(option);
  args[*argc + 1] = nullptr;
  *argc += 1;
  *argv = args;
}

}  // namespace tvx::fuzz
