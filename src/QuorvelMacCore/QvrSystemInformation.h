#pragma once
// Operating-system release tests. This system answers as Mac OS X 10.7 or later, so every
// release test is true (Jaguar's included: the releases are ordered, and a later one implies it).

namespace qv {

class QvrSystemInformation {
 public:
  static bool RunningOnLionOrLater() { return true; }
  static bool RunningOnSnowLeopardOrLater() { return true; }
  static bool RunningOnLeopardOrLater() { return true; }
  static bool RunningOnTigerOrLater() { return true; }
  static bool RunningOnPantherOrLater() { return true; }
  static bool RunningOnJaguarOrLater() { return true; }
};

}  // namespace qv
