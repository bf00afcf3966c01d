#pragma once
// Milliseconds since the first call in the process (0 on that call), on the monotonic clock
// of tvx::Clock::current(). A counter reading below the start (a clock swapped for another)
// answers the last result. Process-wide, for one thread at a time.

#include <QtGlobal>

namespace qv {

class QVTiming {
 public:
  static quint64 getMilliseconds();
};

}  // namespace qv
