#pragma once
// A coordinator for recorder tests: a time origin that moves with each pause (and the recorded
// spans that go with it), the real start as a flag, an end, the start reports of recorders and
// sound grabbers (each reporter is allowed to write at once) and what the recorders told it.

#include <QList>
#include <QPointF>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"
#include "recorder/AudioGrabber.h"
#include "recorder/BaseRecorder.h"

namespace tvx::recorder::test {

class FakeCoordinator : public RecorderCoordination {
 public:
  std::atomic<double> origin{0};
  std::atomic<bool> started{true};
  int mode = 2;
  std::atomic<int> stops{0};
  std::atomic<int> reports{0};
  bool autoWrite = true;  // a reporting recorder may write at once

  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override {
    ++reports;
    if (autoWrite) r.setWriteToMovie();
  }
  void recorderStartedProducingData(AudioGrabber& g) override {
    ++reports;
    {
      std::lock_guard lock(m_);
      grabberReports_ << &g;
    }
    if (autoWrite) g.setWriteToMovie();
  }
  QList<AudioGrabber*> grabberReports() const {
    std::lock_guard lock(m_);
    return grabberReports_;
  }
  void stopRecording(StopReason) override { ++stops; }
  int recordMode() const override { return mode; }
  bool recordingHasStarted() const override { return started; }
  std::optional<double> pauseStartedAt() const override {
    std::lock_guard lock(m_);
    return pausedAt_;
  }
  void mousePositionChangedTo(const QPointF& p) override {
    std::lock_guard lock(m_);
    mouseMoves_ << p;
  }
  QList<QPointF> mouseMoves() const {
    std::lock_guard lock(m_);
    return mouseMoves_;
  }

  // One open span from the origin until a pause or an end makes more.
  QList<RecordedSpan> recordedSpans() const override {
    std::lock_guard lock(m_);
    if (!started) return {};
    if (spans_.isEmpty()) return {RecordedSpan{origin, std::numeric_limits<double>::infinity(), 0}};
    return spans_;
  }
  std::optional<double> recordingEndTime() const override {
    std::lock_guard lock(m_);
    return endTime_;
  }

  // The pause begins now; at its end the origin moves on by its length.
  void pause() {
    std::lock_guard lock(m_);
    const double now = Clock::current().now();
    pausedAt_ = now;
    openSpansLocked();
    spans_.last().clockEnd = now;
  }
  void resume() {
    std::lock_guard lock(m_);
    const double now = Clock::current().now();
    if (pausedAt_) {
      origin = origin + (now - *pausedAt_);
      const RecordedSpan last = spans_.last();
      spans_.append(RecordedSpan{now, std::numeric_limits<double>::infinity(),
                                 last.recordingStart + (last.clockEnd - last.clockStart)});
    }
    pausedAt_.reset();
  }
  // The recording ends now (or where the pause under way began).
  void end() {
    std::lock_guard lock(m_);
    openSpansLocked();
    if (!pausedAt_) spans_.last().clockEnd = Clock::current().now();
    endTime_ = spans_.last().recordingStart + (spans_.last().clockEnd - spans_.last().clockStart);
  }

 private:
  mutable std::mutex m_;
  void openSpansLocked() {
    if (spans_.isEmpty()) spans_ = {RecordedSpan{origin, std::numeric_limits<double>::infinity(), 0}};
  }
  std::optional<double> pausedAt_;
  QList<RecordedSpan> spans_;
  std::optional<double> endTime_;
  QList<QPointF> mouseMoves_;
  QList<AudioGrabber*> grabberReports_;
};

}  // namespace tvx::recorder::test
