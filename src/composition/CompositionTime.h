#pragma once
// The three time bases of a composition, kept apart by type:
//   CompositionTime  a time on the timeline, in seconds;
//   ObjectTime       a composition time minus an object's start time (key frames and triggered
//                    states keep object times);
//   ClipTime         the same difference read as a time of a clip's source movie.
// Each is a small value type over double seconds. Times of one base compare with each other and
// move by plain durations (double seconds); the difference of two times of one base is a
// duration. Crossing bases takes an explicit conversion naming the object's start time.

#include <cmath>
#include <compare>

namespace tvx {

template <class Base> class TimeIn {
 public:
  constexpr TimeIn() = default;
  constexpr explicit TimeIn(double seconds) : seconds_(seconds) {}
  constexpr double seconds() const { return seconds_; }
  bool isFinite() const { return std::isfinite(seconds_); }

  friend constexpr auto operator<=>(TimeIn a, TimeIn b) = default;
  friend constexpr bool operator==(TimeIn a, TimeIn b) = default;
  friend constexpr TimeIn operator+(TimeIn t, double d) { return TimeIn(t.seconds_ + d); }
  friend constexpr TimeIn operator-(TimeIn t, double d) { return TimeIn(t.seconds_ - d); }
  friend constexpr double operator-(TimeIn a, TimeIn b) { return a.seconds_ - b.seconds_; }
  constexpr TimeIn& operator+=(double d) {
    seconds_ += d;
    return *this;
  }

 private:
  double seconds_ = 0;
};

struct CompositionTimeBase;
struct ObjectTimeBase;
struct ClipTimeBase;
using CompositionTime = TimeIn<CompositionTimeBase>;
using ObjectTime = TimeIn<ObjectTimeBase>;
using ClipTime = TimeIn<ClipTimeBase>;

// An object time of the object that starts at `objectStart`.
constexpr ObjectTime toObjectTime(CompositionTime t, CompositionTime objectStart) {
  return ObjectTime(t - objectStart);
}
constexpr CompositionTime toCompositionTime(ObjectTime t, CompositionTime objectStart) {
  return objectStart + t.seconds();
}
// A clip's time is its object time read as a time of the source movie.
constexpr ClipTime toClipTime(ObjectTime t) { return ClipTime(t.seconds()); }
constexpr ObjectTime toObjectTime(ClipTime t) { return ObjectTime(t.seconds()); }

}  // namespace tvx
