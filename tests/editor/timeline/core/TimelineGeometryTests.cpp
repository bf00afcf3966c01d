// The timeline's geometry: time and x at a zoom, the lane layout, the rectangles drawing and hit
// testing share, the view's size, playhead following and zoom changes.

#include "editor/timeline/core/TimelineGeometry.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <limits>

namespace tvx::timeline {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TimelineGeometry, ClipBodyAndNameRectanglesOfALane) {
  const Geometry g(60);
  const ClipSpan clip{2.5, 4.0, 2};
  EXPECT_EQ(g.clipRect(clip, false), Rect(150, 214, 90, 102));
  const Rect body = g.clipRect(clip, true);
  EXPECT_EQ(body, Rect(150, 230, 90, 58));
  EXPECT_EQ(Geometry::nameRect(body), Rect(154, 232, 82, 16));
  // Lane n: the clip from 106n + 2 to 106n + 104, the body from 106n + 18 to 106n + 76.
  for (int n : {0, 1, 5}) {
    const Rect c = g.clipRect({0, 1, n}, false), b = g.clipRect({0, 1, n}, true);
    EXPECT_EQ(c.minY(), 106.0f * n + 2);
    EXPECT_EQ(c.maxY(), 106.0f * n + 104);
    EXPECT_EQ(b.minY(), 106.0f * n + 18);
    EXPECT_EQ(b.maxY(), 106.0f * n + 76);
  }
}

TEST(TimelineGeometry, EdgesAndTimeLinesSitOnWholePixels) {
  struct Case {
    double pps, t;
    float edge;
  };
  for (const Case& c : {Case{7, 0.3, 2}, Case{60, 2.5, 150}, Case{100, 1.26, 126}, Case{3, 1.0 / 3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.pps << " pps, t " << c.t);
    const Geometry g(c.pps);
    EXPECT_EQ(g.edgeX(c.t), c.edge);
    EXPECT_EQ(g.timeLineX(c.t), c.edge + 0.5f);
  }
  // The clip's left edge at 7 pps and 0.3 s is 2, not 2.1; plain x keeps the fraction.
  EXPECT_EQ(Geometry(7).clipRect({0.3, 1, 0}, false).x(), 2.0f);
  EXPECT_FLOAT_EQ(Geometry(7).xForTime(0.3), 2.1f);
  // No margin before time 0, and x and time map back and forth.
  EXPECT_EQ(Geometry(60).xForTime(0), 0.0f);
  EXPECT_DOUBLE_EQ(Geometry(60).timeForPointX(150), 2.5);
}

TEST(TimelineGeometry, ATimeThatIsNotFiniteIsTakenAsZero) {
  const Geometry g(60);
  for (double t : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(g.xForTime(t), 0.0f);
    EXPECT_EQ(g.edgeX(t), 0.0f);
    const Rect c = g.clipRect({t, 2.0, 0}, false);
    EXPECT_EQ(c, Rect(0, 2, 120, 102));
    EXPECT_EQ(g.requiredSize(t, 0), Size(100, 212));
  }
}

TEST(TimelineGeometry, TriggeredStatesLineUpWithTheSourceHoweverTheClipIsTrimmed) {
  const Geometry g(60);
  // A movie clip with its in point at 5 s whose state starts at 6 s, and an audio clip's mute
  // phase likewise: both 1 s after the clip's visible start (snap start 12 s, x 720).
  const ClipSpan clip{12, 20, 1};
  const Rect r = g.triggeredStateRect(clip, 6.0, 2.0, 5.0);
  EXPECT_EQ(r, Rect(780, 107, 120, 16));
  // Cut to the clip: a state running past the clip's end stops there.
  EXPECT_EQ(g.triggeredStateRect(clip, 7, 100), Rect(1140, 107, 60, 16));
  // Wholly outside the clip: nothing.
  EXPECT_TRUE(g.triggeredStateRect(clip, 9, 1).isEmpty());
  const auto handles = Geometry::triggeredStateHandles(r);
  EXPECT_EQ(handles[0], Rect(776, 107, 8, 16));
  EXPECT_EQ(handles[1], Rect(896, 107, 8, 16));
}

TEST(TimelineGeometry, KeyFrameMarkersAndTransitionEnds) {
  const Geometry g(60);
  const Rect body = g.clipRect({2, 10, 0}, true);
  // A key frame at 1 s of an object starting at 2 s.
  EXPECT_EQ(g.keyFrameMarker(keyFrameMarkerTime(2.0, 1.0, false, 2.5), body), Rect(170.5f, 76, 19, 10));
  // The "none" state of an object without animation stands at the visible start.
  EXPECT_EQ(keyFrameMarkerTime(2.0, 1.0, true, 2.5), 2.5);
  EXPECT_EQ(g.transitionStartPoint(4, body), Point(240, 76));
  EXPECT_EQ(g.transitionEndPoint(5, body), Point(300, 18));
}

TEST(TimelineGeometry, DifferenceDescriptionFrames) {
  const Geometry g(10);
  const Rect marker{100 - 9.5f, 76, 19, 10};
  const Rect wide{0, 0, 10000, 200};
  struct Case {
    const char* name;
    Size text;
    bool effects;
    float startX;
    double end;
    Rect area;
    Rect frame;
  };
  const Case cases[] = {
      // Ends 25 apart, text 30 wide: no room, so the text gets 5 at 10 right of its start.
      {"no room", {30, 14}, false, 100, 12.5, wide, {110, 89, 5, 14}},
      {"centred between the ends", {40, 14}, false, 100, 20, wide, {130, 89, 40, 14}},
      {"icon before the text", {40, 14}, true, 100, 20, wide, {141, 89, 40, 14}},
      // The area starts right of the key frame: the text is centred in what is visible.
      {"area cut on the left", {40, 14}, false, 100, 30, {150, 0, 1000, 200}, {205, 89, 40, 14}},
      // The area ends before the next key frame: centred up to the area's end.
      {"area cut on the right", {40, 14}, false, 100, 20, {0, 0, 160, 200}, {110, 89, 40, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g.descriptionFrame(c.text, c.effects, marker, c.startX, c.end, c.area), c.frame);
  }
  // A key frame before the clip's visible start describes from the visible start when
  // animation is on; otherwise from its marker.
  EXPECT_EQ(descriptionStartX(g, marker, true, 12, 10), 120.0f);
  EXPECT_EQ(descriptionStartX(g, marker, false, 12, 10), 100.0f);
  EXPECT_EQ(descriptionStartX(g, marker, true, 8, 10), 100.0f);
}

TEST(TimelineGeometry, EffectsIconsWithoutRoomArePassedOverByTheHitTest) {
  const Geometry g(10);
  const Rect marker{100 - 9.5f, 76, 19, 10};
  const Rect area{0, 0, 10000, 200};
  // Room enough: the icon is a 17-point square left of the text, centred on it.
  const Rect roomy = g.descriptionFrame({40, 13}, true, marker, 100, 20, area);
  const Geometry::Icon ok = Geometry::effectsIconFrame(roomy);
  EXPECT_TRUE(ok.valid);
  EXPECT_EQ(ok.frame, Rect(roomy.x() - 22, 87, 17, 17));
  // Two key frames 1.5 s apart: the text frame is not wide enough, the icon is not valid.
  const Rect cramped = g.descriptionFrame({40, 13}, true, marker, 100, 11.5, area);
  EXPECT_LE(cramped.width(), 0);
  const Geometry::Icon bad = Geometry::effectsIconFrame(cramped);
  EXPECT_FALSE(bad.valid);
  // The invalid icon lies first and under the point; the hit test passes over it.
  Geometry::Icon later = bad;
  later.valid = true;
  const Point p{bad.frame.x() + 1, bad.frame.y() + 1};
  EXPECT_EQ(firstValidIconAt({bad, later}, p), 1);
  EXPECT_EQ(firstValidIconAt({bad}, p), -1);
  // Texts: the first in walking order wins; edges are half-open.
  const Rect a{10, 10, 20, 10}, b{0, 0, 100, 100};
  EXPECT_EQ(firstDescriptionAt({a, b}, {10, 10}), 0);
  EXPECT_EQ(firstDescriptionAt({a, b}, {30, 10}), 1);
  EXPECT_EQ(firstDescriptionAt({a}, {30, 20}), -1);
}

TEST(TimelineGeometry, DescriptionEndTimes) {
  const std::vector<double> times{0, 1.5, 4};
  EXPECT_EQ(descriptionEndTime(times, 0, 2, 9), 3.5);
  EXPECT_EQ(descriptionEndTime(times, 1, 2, 9), 6.0);
  EXPECT_EQ(descriptionEndTime(times, 2, 2, 9), 9.0);  // the last runs to the visible end
  LogCapture log;
  EXPECT_EQ(descriptionEndTime(times, -1, 2, 9), 0.0);
  EXPECT_TRUE(log.contains("state in in object's states!"));
}

TEST(TimelineGeometry, SizeLanesAndSeparators) {
  const Geometry g(60);
  EXPECT_EQ(g.requiredSize(10, 0), Size(700, 212));
  EXPECT_EQ(g.requiredSize(0, 3), Size(100, 530));
  // A composition with track number 0 only is two lanes high in a smaller visible area.
  EXPECT_EQ(frameSize({300, 150}, g.requiredSize(1, 0)), Size(300, 212));
  EXPECT_EQ(frameSize({900, 400}, g.requiredSize(1, 0)), Size(900, 400));
  EXPECT_EQ(missingYToFit(530, 400), 130.0f);
  EXPECT_EQ(missingYToFit(400, 530), 0.0f);

  EXPECT_EQ(laneAtY(0), 0);
  EXPECT_EQ(laneAtY(105.9f), 0);
  EXPECT_EQ(laneAtY(106), 1);
  EXPECT_EQ(laneAtY(-1), -1);

  EXPECT_EQ(laneSeparatorYs({0, 0, 800, 50}), std::vector<float>{});
  EXPECT_EQ(laneSeparatorYs({0, 100, 800, 150}), (std::vector<float>{105.5f, 211.5f}));
  EXPECT_EQ(laneSeparatorYs({0, 0, 800, 106}), std::vector<float>{});
}

TEST(TimelineGeometry, ClickMarkersAreCentredOnTheirTimeFromTheInPoint) {
  const Geometry g(60);
  const ClipSpan clip{10, 20, 1};  // visible from x 600; the band from y 108, markers centred at 107 + 8
  // In point 5 s, out point 15 s: the click at 4 s draws nothing, the one at 5 s is centred on the
  // clip's left edge, the one at 16 s and everything after it ends the walk.
  const auto origins = clickMarkerOrigins(g, clip, {4, 5, 6.5, 16, 7}, 5, 15, {10, 12});
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_EQ(origins[0], Point(595, 109));
  EXPECT_EQ(origins[1], Point(685, 109));
}

TEST(TimelineGeometry, KeyFrameMarkerChoice) {
  struct Case {
    const char* name;
    bool selected, disabled, playing;
    double time;
    bool none;
    MarkerImage image;
    float opacity;
  };
  const Case cases[] = {
      {"selected wins over disabled", true, true, false, 2, false, MarkerImage::Selected, 1},
      {"disabled wins over highlight", false, true, false, 2, false, MarkerImage::Inactive, 1},
      {"highlight while stopped near the time", false, false, false, 2.09, false, MarkerImage::Highlight, 1},
      {"no highlight while playing", false, false, true, 2, false, MarkerImage::Plain, 1},
      {"no highlight 0.1 s away", false, false, false, 2.1, false, MarkerImage::Plain, 1},
      {"the none state is faint", false, false, false, 5, true, MarkerImage::Plain, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MarkerChoice m = markerChoice(c.selected, c.disabled, c.playing, c.time, 2.0, c.none);
    EXPECT_EQ(m.image, c.image);
    EXPECT_EQ(m.opacity, c.opacity);
  }
}

TEST(TimelineGeometry, TheDropTargetAnimationComesBackAfterOneSecond) {
  double p = 0;
  for (int i = 0; i < 20; ++i) {
    p = advanceAnimationProgress(p);
    EXPECT_GE(p, 0);
    EXPECT_LT(p, 1);
  }
  EXPECT_NEAR(p, 0, 1e-9);
}

TEST(TimelineScrolling, FollowingThePlayhead) {
  const Geometry g(60);
  const float frameWidth = 6000;
  struct Case {
    const char* name;
    double time;
    Rect visible;
    bool playing;
    std::optional<float> left;
  };
  const Case cases[] = {
      {"playing: centred", 20, {0, 0, 600, 300}, true, 900},
      {"playing at 0: the left edge", 0, {500, 0, 600, 300}, true, 0},
      {"playing near the end: the right end", 99, {0, 0, 600, 300}, true, 5400},
      {"stopped beyond the right edge: just enough", 12, {0, 0, 600, 300}, false, 120},
      {"stopped before the left edge: the left edge", 2, {600, 0, 600, 300}, false, 120},
      {"stopped in view: nothing", 5, {0, 0, 600, 300}, false, std::nullopt},
      {"stopped at the right edge itself: nothing", 10, {0, 0, 600, 300}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(followPlayheadLeftEdge(g, c.time, c.visible, frameWidth, c.playing), c.left);
  }
}

TEST(TimelineZoom, ZoomKeepsTheCentreTimeCentred) {
  // 10 s at the centre of a 600-wide area at 60 pps; at 30 pps it is still centred (left 0).
  const Rect visible{300, 0, 600, 300};
  EXPECT_EQ(zoomedLeftEdge(60, 30, visible, 1000), 0.0f);
  // 20 s centred at 60 pps (left 900): at 100 pps 20 s sits at 2000, left 1700.
  EXPECT_EQ(zoomedLeftEdge(60, 100, {900, 0, 600, 300}, 10000), 1700.0f);
  // Zooming in near the end stops at the view's right end.
  EXPECT_EQ(zoomedLeftEdge(60, 100, {5400, 0, 600, 300}, 8000), 7400.0f);
  EXPECT_EQ(Geometry(30).timeForPointX(visible.width() / 2), 10.0);
}

TEST(TimelineZoom, OnlyZoomsFromOneToAHundredAreAccepted) {
  const Rect visible{0, 0, 600, 300};
  struct Case {
    double pps;
    bool accepted;
  };
  LogCapture log;
  for (const Case& c : {Case{150, false}, Case{0.5, false}, Case{0, false}, Case{kNaN, false},
                        Case{kInf, false}, Case{1, true}, Case{100, true}, Case{60, true}}) {
    SCOPED_TRACE(c.pps);
    EXPECT_EQ(isAcceptedZoom(c.pps), c.accepted);
    EXPECT_EQ(zoomedLeftEdge(60, c.pps, visible, 6000).has_value(), c.accepted);
  }
  EXPECT_TRUE(log.contains("timeline zoom 150 is outside [1, 100]; kept 60"));
}

TEST(TimelineRubberBand, SelectsEveryBodyItTouches) {
  const Geometry g(60);
  // Bodies on lanes 0 and 1 and a clip on lane 2; x 60..120, 150..240 and 0..600.
  const std::vector<Rect> bodies{g.clipRect({1, 2, 0}, true), g.clipRect({2.5, 4, 1}, true),
                                 g.clipRect({0, 10, 2}, true)};
  // A press on empty space between the lanes starts a 1 x 1 band that touches nothing.
  const Point press{130, 90};
  EXPECT_EQ(rubberBandAtPress(press), Rect(130, 90, 1, 1));
  EXPECT_EQ(bodiesTouchedByBand(bodies, rubberBandAtPress(press)), std::vector<int>{});
  // Dragged up and left it encloses both points and reaches the first body.
  const Rect up = rubberBand(press, {100, 40});
  EXPECT_EQ(up, Rect(100, 40, 30, 50));
  EXPECT_EQ(bodiesTouchedByBand(bodies, up), std::vector<int>{0});
  // Down and right over two lanes: the second and third bodies, in list order.
  EXPECT_EQ(bodiesTouchedByBand(bodies, rubberBand(press, {160, 250})), (std::vector<int>{1, 2}));
  // A band that only meets a body's edge does not touch it.
  EXPECT_EQ(bodiesTouchedByBand(bodies, rubberBand({120, 20}, {130, 60})), std::vector<int>{});
  // The dashes march through one period in 10 ticks (the sum of ten 0.1 may land just short of 1).
  double p = 0;
  for (int i = 0; i < 10; ++i) {
    p = advanceRubberBandProgress(p);
    ASSERT_GE(p, 0);
    ASSERT_LT(p, 1);
  }
  EXPECT_LT(std::min(p, 1 - p), 1e-9);
}

TEST(TimelineZoom, WheelAndPinchZoom) {
  EXPECT_EQ(wheelZoom(60, 3 * 120), 63.0);
  EXPECT_EQ(wheelZoom(60, -120), 59.0);
  EXPECT_EQ(pinchZoom(60, 0.5), 65.0);
  // Past the ends the result is refused, so the zoom stays.
  EXPECT_FALSE(isAcceptedZoom(wheelZoom(99, 2 * 120)));
  EXPECT_FALSE(isAcceptedZoom(pinchZoom(1.5, -0.1)));
}

TEST(TimelineTrackReorder, ADragFromLaneThreeMarksTheNearestBoundary) {
  struct Case {
    float y;
    int marked;
  };
  // Lane middles: lane 2 at 265, lane 3 at 371, lane 4 at 477.
  for (const Case& c : {Case{265, -1}, Case{300, -1}, Case{370.9f, -1}, Case{371, 4}, Case{476.9f, 4},
                        Case{477, 5}, Case{264.9f, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(reorderMarkedLane(3, c.y), c.marked);
  }
  EXPECT_TRUE(reorderDropMoves(3, 4));
  EXPECT_FALSE(reorderDropMoves(3, 3));
  EXPECT_FALSE(reorderDropMoves(-1, 4));
  EXPECT_FALSE(reorderDropMoves(3, -1));
}

}  // namespace
}  // namespace tvx::timeline
