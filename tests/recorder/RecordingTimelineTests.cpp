// The timing rules of a recording: pauses leave no gap, the minimum length defers early stops
// once, stops before the real start are carried out, and the capture area's follow steps.

#include <gtest/gtest.h>

#include <QSizeF>
#include <cmath>
#include <limits>

#include "recorder/RecordingTimeline.h"

namespace tvx::recorder {
namespace {

TEST(RecordingTimelineTest, APauseMovesTheOriginSoStampsRunWithoutAGap) {
  RecordingTimeline t;
  EXPECT_FALSE(t.setPaused(true, 50));  // before the real start: ignored
  EXPECT_FALSE(t.recordingTime(50));
  t.realStart(100);
  EXPECT_DOUBLE_EQ(*t.recordingTime(110), 10);
  ASSERT_TRUE(t.setPaused(true, 110));
  EXPECT_FALSE(t.setPaused(true, 112));  // already paused
  EXPECT_DOUBLE_EQ(*t.recordingTime(120), 10);  // held at the pause point
  ASSERT_TRUE(t.setPaused(false, 125));
  EXPECT_DOUBLE_EQ(*t.recordingTime(125), 10);  // the first stamp after the pause follows the last
  EXPECT_DOUBLE_EQ(*t.recordingTime(140), 25);  // stopped 15 s later: about 25 s of movie
  EXPECT_DOUBLE_EQ(t.origin(), 115);
}

TEST(RecordingTimelineTest, TheSpansHoldWhatWasRecordedInClockTimeAndTheEndClosesThem) {
  constexpr double open = std::numeric_limits<double>::infinity();
  RecordingTimeline t;
  EXPECT_TRUE(t.spans().isEmpty());
  t.realStart(100);
  EXPECT_EQ(t.spans(), (QList<RecordedSpan>{{100, open, 0}}));
  t.setPaused(true, 110);
  t.setPaused(false, 125);
  t.setPaused(true, 130);
  t.setPaused(false, 131);
  EXPECT_EQ(t.spans(), (QList<RecordedSpan>{{100, 110, 0}, {125, 130, 10}, {131, open, 15}}));
  EXPECT_FALSE(t.endTime());
  t.end(140);
  EXPECT_FALSE(t.setPaused(true, 141));  // nothing after the end
  EXPECT_EQ(t.spans().last(), (RecordedSpan{131, 140, 15}));
  EXPECT_DOUBLE_EQ(*t.endTime(), 24);
  EXPECT_DOUBLE_EQ(*t.recordingTime(150), 24);  // held at the end
  const struct {
    double clock;
    std::optional<double> recording;
  } cases[] = {{99.9, {}}, {100, 0.0}, {109.5, 9.5}, {110, {}}, {124.9, {}}, {125, 10.0},
               {130.5, {}}, {131, 15.0}, {139.9, 23.9}, {140, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    const std::optional<double> r = recordingTimeAt(t.spans(), c.clock);
    ASSERT_EQ(r.has_value(), c.recording.has_value());
    if (r) { EXPECT_NEAR(*r, *c.recording, 1e-9); }
  }
  // Ended while paused: at the point where the pause began.
  RecordingTimeline paused;
  paused.realStart(0);
  paused.setPaused(true, 7);
  paused.end(9);
  EXPECT_DOUBLE_EQ(*paused.endTime(), 7);
  EXPECT_EQ(paused.spans(), (QList<RecordedSpan>{{0, 7, 0}}));
}

TEST(RecordingStopTest, EarlyStopsWaitForTheMinimumLengthOnce) {
  const struct {
    const char* name;
    std::optional<double> elapsed;
    bool scheduledBefore;
    StopDecision::Kind kind;
    double delay;
  } cases[] = {
      {"at 2 s", 2.0, false, StopDecision::Deferred, 3.0},
      {"a second one", 3.0, true, StopDecision::Ignored, 0},
      {"at 10 s", 10.0, false, StopDecision::Now, 0},
      {"the deferred one at 5 s", 5.0, true, StopDecision::Now, 0},
      {"before the real start", std::nullopt, false, StopDecision::BeforeStart, 0},
  };
  for (const auto& c : cases) {
    bool scheduled = c.scheduledBefore;
    const StopDecision d = decideStop(c.elapsed, scheduled);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_DOUBLE_EQ(d.delay, c.delay) << c.name;
    EXPECT_EQ(scheduled, c.scheduledBefore || c.kind == StopDecision::Deferred) << c.name;
  }
}

TEST(MouseFollowTest, TargetCentresTheAreaInsideTheScreen) {
  const QRectF screen(0, 0, 1440, 900);
  const QSizeF size(641, 480);  // half width 320 by integer halving
  const struct {
    QPointF pointer, target;
  } cases[] = {
      {{700, 450}, {380, 210}},
      {{5, 450}, {0, 210}},        // the left edge
      {{1439, 899}, {800, 420}},   // the top right corner
      {{-50, -50}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(mouseTargetPoint(c.pointer, size, screen), c.target) << c.pointer.x();
  // A screen beside the main one.
  EXPECT_EQ(mouseTargetPoint({1500, 450}, size, QRectF(1440, 0, 1024, 768)), QPointF(1440, 210));
}

TEST(MouseFollowTest, A500PointJumpAt25FpsGoesInTenPointStepsAndRestsUnder12Point5Short) {
  QPointF origin(0, 0);
  const QPointF target(500, 0);
  int steps = 0;
  FollowStep s;
  do {
    s = followStep(origin, target, 25);
    const double dx = s.origin.x() - origin.x();
    if (target.x() - origin.x() >= 250) {
      EXPECT_FLOAT_EQ(float(dx), 10.0f) << steps;  // the limit
    }
    EXPECT_LE(dx, 10.0);
    origin = s.origin;
    ASSERT_LT(++steps, 1000);
  } while (!s.done);
  EXPECT_LT(target.x() - origin.x(), 12.5);
  EXPECT_GT(target.x() - origin.x(), 0.0);
  EXPECT_EQ(origin.y(), 0.0);
  // Backwards, to the left edge, the same.
  s = followStep(QPointF(500, 100), QPointF(0, 100), 25);
  EXPECT_FLOAT_EQ(float(s.origin.x()), 490.0f);
}

}  // namespace
}  // namespace tvx::recorder
