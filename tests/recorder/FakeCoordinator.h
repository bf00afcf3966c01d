#pragma once
// A coordinator for recorder tests: a time origin that moves with each pause, the real start
// as a flag, the start reports of recorders and sound grabbers (each reporter is allowed to
// write at once) and what the recorders told it.

#include <QList>
#include <QPointF>
#include <atomic>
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

  // The pause begins now; at its end the origin moves on by its length.
  void pause() {
    std::lock_guard lock(m_);
    pausedAt_ = Clock::current().now();
  }
  void resume() {
    std::lock_guard lock(m_);
    if (pausedAt_) origin = origin + (Clock::current().now() - *pausedAt_);
    pausedAt_.reset();
  }

 private:
  mutable std::mutex m_;
  std::optional<double> pausedAt_;
  QList<QPointF> mouseMoves_;
  QList<AudioGrabber*> grabberReports_;
};

}  // namespace tvx::recorder::test
