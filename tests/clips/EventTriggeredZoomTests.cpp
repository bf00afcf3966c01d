// The event-triggered zoom as pure functions of a phase and a clip time.
#include <gtest/gtest.h>

#include <cmath>

#include "clips/EventTriggeredZoom.h"
#include "composition/CompositionTriggeredStates.h"

namespace tvx {
namespace {

const Rect kArea(0, 0, 200, 100);
const Size kRecording(400, 200);  // the area shows the recording at half its pixel size

struct Phase {
  std::vector<MouseClickEvent> clicks;
  std::vector<FocusRectEvent> focus;
  std::vector<EnterLeaveEvent> enterLeave;
  ZoomPhase phase;
  Phase(int kind, int suspension, int follow, double start = 0, double end = 10) {
    phase.startTime = start;
    phase.endTime = end;
    phase.kind = kind;
    phase.suspensionBehaviour = suspension;
    phase.followBehaviour = follow;
    phase.clicks = &clicks;
    phase.focus = &focus;
    phase.enterLeave = &enterLeave;
  }
};

// The zoom of a transform that scales uniformly (its x scale).
double zoomOf(const std::optional<AffineTransform>& m) { return m ? m->m11 : 1.0; }

Point mouseAlong(double t) { return Point(float(100 + 10 * t), 50); }

TEST(EventTriggeredZoom, ClickZoomRampsHoldsAndFalls) {
  struct Case {
    int suspension;
    double t;
    double zoom;  // 1 = no zoom (none answered)
    bool some;
  };
  const Case cases[] = {
      {0, 0.4, 1.0, false}, {0, 0.6, 1.2, true}, {0, 0.9, 1.8, true}, {0, 1.0, 2.0, true}, {0, 1.01, 2.0, true},
      {0, 2.5, 2.0, true},  {0, 3.0, 2.0, true}, {0, 3.25, 1.5, true}, {0, 3.5, 1.0, false}, {0, 6.0, 1.0, false},
      // Suspension: held until the end, falling within 0.5 s after it.
      {1, 3.5, 2.0, true},  {1, 9.9, 2.0, true}, {1, 10.25, 1.5, true}, {1, 10.6, 1.0, false},
  };
  for (const Case& c : cases) {
    Phase p(0, c.suspension, 0);
    p.clicks = {{1.0, Point(100, 60), 1, 1}};
    Point centre;
    float f = -1;
    const auto m = eventZoomTransform(c.t, p.phase, kArea, kRecording, mouseAlong, &centre, &f);
    EXPECT_EQ(bool(m), c.some) << "suspension " << c.suspension << " at " << c.t;
    EXPECT_NEAR(zoomOf(m), c.zoom, 1e-6) << "suspension " << c.suspension << " at " << c.t;
    if (m && c.t > 1.0) { EXPECT_EQ(centre, Point(50, 30)) << c.t; }  // the click, scaled into the area
  }
}

TEST(EventTriggeredZoom, CentresOfSuspensionFollowAndSpotlight) {
  Phase suspended(0, 1, 0);
  suspended.clicks = {{1.0, Point(40, 40), 1, 1}, {4.0, Point(300, 100), 1, 1}};
  Point centre;
  eventZoomTransform(5.0, suspended.phase, kArea, kRecording, mouseAlong, &centre);
  EXPECT_EQ(centre, Point(20, 20));  // the state's first click throughout

  Phase follow(0, 0, 1);
  follow.clicks = {{1.0, Point(40, 40), 1, 1}};
  for (double t : {1.2, 2.0}) {
    eventZoomTransform(t, follow.phase, kArea, kRecording, mouseAlong, &centre);
    EXPECT_EQ(centre, Point(float(mouseAlong(t).x / 2), 25)) << t;
  }
  Phase spotlight(1, 0, 0);
  spotlight.clicks = {{1.0, Point(40, 40), 1, 1}};
  float f = 0;
  eventZoomTransform(1.5, spotlight.phase, kArea, kRecording, mouseAlong, &centre, &f);
  EXPECT_EQ(centre, Point(float(mouseAlong(1.5).x / 2), 25));
  EXPECT_EQ(f, 1.0f);
  // A centre outside the area is limited to it.
  Phase outside(0, 0, 0);
  outside.clicks = {{1.0, Point(-50, 900), 1, 1}};
  eventZoomTransform(1.5, outside.phase, kArea, kRecording, mouseAlong, &centre);
  EXPECT_EQ(centre, Point(0, 100));
  // Behaviours from a damaged document read as 0.
  Phase damaged(0, 7, 9);
  damaged.clicks = {{1.0, Point(40, 40), 1, 1}};
  EXPECT_NEAR(zoomOf(eventZoomTransform(3.25, damaged.phase, kArea, kRecording, mouseAlong)), 1.5, 1e-6);
  // No clicks, or long after the end: no zoom.
  EXPECT_FALSE(eventZoomTransform(1.0, Phase(0, 0, 0).phase, kArea, kRecording, mouseAlong));
  EXPECT_FALSE(eventZoomTransform(10.6, suspended.phase, kArea, kRecording, mouseAlong));
}

// The visible window of a focus transform: origin and size in the area.
Rect windowOf(const std::optional<AffineTransform>& m) {
  if (!m) return kArea;
  bool ok = false;
  const AffineTransform inverse = m->inverted(&ok);
  const Point a = inverse.transformPoint(Point(0, 0)), b = inverse.transformPoint(Point(kArea.width(), kArea.height()));
  return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
}

TEST(EventTriggeredZoom, FocusedWindowGlidesBetweenWindows) {
  Phase p(2, 1, 0);
  // Windows in recording pixels: (0, 0, 200, 100) and (200, 100, 200, 100), i.e. the area's
  // lower-left and upper-right quarters.
  p.focus = {{2.0, Rect(0, 0, 200, 100)}, {6.0, Rect(200, 100, 200, 100)}};
  const Rect first(0, 0, 100, 50), second(100, 50, 100, 50);
  struct Case {
    double t;
    Rect window;
  };
  auto between = [](const Rect& a, const Rect& b, float w) {
    return Rect(w * a.x() + (1 - w) * b.x(), w * a.y() + (1 - w) * b.y(), w * a.width() + (1 - w) * b.width(),
                w * a.height() + (1 - w) * b.height());
  };
  const Case cases[] = {
      {1.0, kArea},  {1.5, kArea}, {1.75, Rect(0, 0, 133.333f, 66.667f)}, {2.0, first}, {5.5, first},
      {5.75, between(first, second, 0.5f)}, {6.0, second}, {10.0, second}, {10.5, kArea},
  };
  for (const Case& c : cases) {
    const Rect w = windowOf(focusZoomTransform(c.t, p.phase, kArea, kRecording));
    // The glide blends origin and zoom, so the halfway window has the halfway zoom's size.
    if (c.t == 1.75) {
      EXPECT_NEAR(w.width(), 200 / 1.5, 0.01) << c.t;
      continue;
    }
    if (c.t == 5.75) {
      EXPECT_NEAR(w.x(), 50, 0.01);
      EXPECT_NEAR(w.y(), 25, 0.01);
      continue;
    }
    EXPECT_NEAR(w.x(), c.window.x(), 0.01) << c.t;
    EXPECT_NEAR(w.y(), c.window.y(), 0.01) << c.t;
    EXPECT_NEAR(w.width(), c.window.width(), 0.01) << c.t;
    EXPECT_NEAR(w.height(), c.window.height(), 0.01) << c.t;
  }
  EXPECT_FALSE(focusZoomTransform(10.6, p.phase, kArea, kRecording));
}

TEST(EventTriggeredZoom, EnterLeaveModeAndRectangleLimits) {
  // Outside the focused window the whole picture shows.
  Phase p(2, 0, 0);
  p.enterLeave = {{1.0, true, Rect(0, 0, 200, 100)}, {3.0, false, Rect()}, {6.0, true, Rect(0, 0, 200, 100)}};
  EXPECT_NEAR(windowOf(focusZoomTransform(2.0, p.phase, kArea, kRecording)).width(), 100, 0.01);
  EXPECT_NEAR(windowOf(focusZoomTransform(4.0, p.phase, kArea, kRecording)).width(), 200, 0.01);

  struct Case {
    Rect focus;
    Point origin;
    float zoom;
  };
  const Case cases[] = {
      {Rect(0, 10, 50, 25), Point(0, 10), 4},         // touching the left edge: origin 0
      {Rect(-30, 10, 50, 25), Point(0, 10), 4},       // partly outside: first cut to the picture
      {Rect(180, 80, 40, 40), Point(160, 80), 5},     // over the top right: cut, then limited to the area
      {Rect(10, 10, 0, 20), Point(0, 0), 1},          // empty: the whole picture
      {Rect(500, 500, 20, 20), Point(0, 0), 1},       // outside the picture: the whole picture
  };
  for (const Case& c : cases) {
    Phase one(2, 1, 0);
    one.focus = {{0.0, Rect(c.focus.x() * 2, c.focus.y() * 2, c.focus.width() * 2, c.focus.height() * 2)}};
    const auto m = focusZoomTransform(5.0, one.phase, kArea, kRecording);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->m11, c.zoom, 1e-4) << c.focus.x();
    const Rect w = windowOf(m);
    EXPECT_NEAR(w.x(), c.origin.x, 0.01) << c.focus.x();
    EXPECT_NEAR(w.y(), c.origin.y, 0.01) << c.focus.x();
    EXPECT_GE(m->m11, 1.0);
  }
}

}  // namespace
}  // namespace tvx
