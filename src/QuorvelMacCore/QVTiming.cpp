#include "QuorvelMacCore/QVTiming.h"

#include <cmath>

#include "platform/foundation/Clock.h"

namespace qv {

namespace {
bool gStarted = false;
quint64 gStart = 0;
quint64 gLast = 0;
}  // namespace

quint64 QVTiming::getMilliseconds() {
  const double seconds = tvx::Clock::current().now();
  const quint64 micros = seconds > 0 ? quint64(std::floor(seconds * 1e6)) : 0;
  if (!gStarted) {
    gStarted = true;
    gStart = micros;
    gLast = 0;
    return 0;
  }
  if (micros < gStart) return gLast;
  gLast = (micros - gStart) / 1000;
  return gLast;
}

}  // namespace qv
