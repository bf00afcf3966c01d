#pragma once
// The timing rules of a running recording, apart from the objects they steer: the time origin
// and pauses, when a stop request is carried out, and the steps of a capture area that follows
// the mouse. Pure; times are seconds of one monotonic clock.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <limits>
#include <optional>

namespace tvx::recorder {

// A stretch of clock time that the recording holds: from `clockStart` to `clockEnd` (open while
// it runs), at recording time `recordingStart` on.
struct RecordedSpan {
  double clockStart = 0;
  double clockEnd = std::numeric_limits<double>::infinity();
  double recordingStart = 0;
  bool operator==(const RecordedSpan&) const = default;
};

// The recording time of the clock time `clock` within `spans`; nothing before the first, in a
// pause, or at and after the end.
std::optional<double> recordingTimeAt(const QList<RecordedSpan>& spans, double clock);

// The time origin: set at the real start, moved forward by each pause when it ends, so the
// recorded times run on without a gap. Pause requests before the real start are ignored. The
// spans between the pauses say what every source keeps: a source that learns of a pause late
// (sound arrives after it was captured) still cuts where the pause began.
class RecordingTimeline {
 public:
  void realStart(double now);
  bool hasStarted() const { return origin_.has_value(); }
  bool isPaused() const { return pauseStart_.has_value(); }
  double origin() const { return origin_.value_or(0); }
  // The origin of the real start, not moved by pauses.
  double firstOrigin() const { return spans_.isEmpty() ? origin() : spans_.first().clockStart; }
  // YES when the pause state changed.
  bool setPaused(bool paused, double now);
  // The recording ends at `now` (a pause under way ends it where the pause began). Once.
  void end(double now);
  bool hasEnded() const { return end_.has_value(); }
  // Recording time at `now` (held at the pause point while paused, and at the end once ended);
  // nothing before the start.
  std::optional<double> recordingTime(double now) const;
  // The recording time at which it ended.
  std::optional<double> endTime() const;
  const QList<RecordedSpan>& spans() const { return spans_; }

 private:
  std::optional<double> origin_;
  std::optional<double> pauseStart_;
  std::optional<double> end_;
  QList<RecordedSpan> spans_;
};

// What a stop request does.
struct StopDecision {
  enum Kind {
    BeforeStart,  // the real start has not happened: stop the sources, remove the empty movie
    Deferred,     // too early: carried out after `delay` seconds
    Ignored,      // a deferred stop is already scheduled
    Now,
  } kind = Now;
  double delay = 0;
};

// A recording lasts at least this long from its time origin.
inline constexpr double kMinimumRecordingLength = 5.0;

// `elapsed`: seconds since the time origin (nothing before the real start); `deferredScheduled`
// is set when a deferred stop is scheduled and read to schedule only one.
StopDecision decideStop(std::optional<double> elapsed, bool& deferredScheduled);

// Following the mouse (mode 3): where the capture area heads for a pointer at `pointer`, the
// area of `size` centred on it and kept inside `screen` (global coordinates).
QPointF mouseTargetPoint(const QPointF& pointer, const QSizeF& size, const QRectF& screen);

struct FollowStep {
  QPointF origin;     // the area's new origin
  bool done = false;  // the step was below 0.5 points on both axes: following may rest
};
// One step at `frameRate` updates a second: a frame-rate-th of the remaining distance on each
// axis, at most 10 points (single precision, as the area's geometry).
FollowStep followStep(const QPointF& origin, const QPointF& target, int frameRate);

}  // namespace tvx::recorder
