#include "recorder/RecordingTimeline.h"

#include <QSizeF>
#include <algorithm>
#include <cmath>

namespace tvx::recorder {

std::optional<double> recordingTimeAt(const QList<RecordedSpan>& spans, double clock) {
  for (const RecordedSpan& s : spans)
    if (clock >= s.clockStart && clock < s.clockEnd) return s.recordingStart + (clock - s.clockStart);
  return std::nullopt;
}

void RecordingTimeline::realStart(double now) {
  if (origin_) return;
  origin_ = now;
  spans_ = {RecordedSpan{now, std::numeric_limits<double>::infinity(), 0}};
}

bool RecordingTimeline::setPaused(bool paused, double now) {
  if (!origin_ || end_ || paused == isPaused()) return false;
  if (paused) {
    pauseStart_ = now;
    spans_.last().clockEnd = now;
  } else {
    *origin_ += now - *pauseStart_;
    const RecordedSpan& last = spans_.last();
    spans_.append(RecordedSpan{now, std::numeric_limits<double>::infinity(),
                               last.recordingStart + (last.clockEnd - last.clockStart)});
    pauseStart_.reset();
  }
  return true;
}

void RecordingTimeline::end(double now) {
  if (!origin_ || end_) return;
  end_ = pauseStart_.value_or(now);
  if (!pauseStart_) spans_.last().clockEnd = now;
}

std::optional<double> RecordingTimeline::recordingTime(double now) const {
  if (!origin_) return std::nullopt;
  if (end_) return endTime();
  return pauseStart_.value_or(now) - *origin_;
}

std::optional<double> RecordingTimeline::endTime() const {
  if (!end_) return std::nullopt;
  const RecordedSpan& last = spans_.last();
  return last.recordingStart + (last.clockEnd - last.clockStart);
}

StopDecision decideStop(std::optional<double> elapsed, bool& deferredScheduled) {
  if (!elapsed) return {StopDecision::BeforeStart, 0};
  if (*elapsed < kMinimumRecordingLength) {
    if (deferredScheduled) return {StopDecision::Ignored, 0};
    deferredScheduled = true;
    return {StopDecision::Deferred, kMinimumRecordingLength - *elapsed};
  }
  return {StopDecision::Now, 0};
}

QPointF mouseTargetPoint(const QPointF& pointer, const QSizeF& size, const QRectF& screen) {
  const float hw = float(quint32(std::max(0.0, size.width())) / 2);
  const float hh = float(quint32(std::max(0.0, size.height())) / 2);
  float x = float(pointer.x() - screen.x()), y = float(pointer.y() - screen.y());
  x = x < hw ? hw : std::min(x, float(screen.width()) - hw);
  y = y < hh ? hh : std::min(y, float(screen.height()) - hh);
  return QPointF(screen.x() + (x - hw), screen.y() + (y - hh));
}

FollowStep followStep(const QPointF& origin, const QPointF& target, int frameRate) {
  const float rate = float(std::max(1, frameRate));
  float dx = (float(target.x()) - float(origin.x())) / rate;
  float dy = (float(target.y()) - float(origin.y())) / rate;
  dx = std::clamp(dx, -10.0f, 10.0f);
  dy = std::clamp(dy, -10.0f, 10.0f);
  FollowStep s;
  s.origin = QPointF(float(origin.x()) + dx, float(origin.y()) + dy);
  s.done = std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f;
  return s;
}

}  // namespace tvx::recorder
