/*
 * Builds the timeline's rectangles on one another: the whole-lane clip rectangle carries triggered
 * states and click markers, the body places the name and key-frame markers, a marker's bottom
 * places the text, and the text frame places its icon. The only state is the zoom given at
 * construction, so a zoom change is worked out with two Geometry objects. The scroll functions
 * return a left edge and leave the scrolling to the caller.
 */
#include "editor/timeline/core/TimelineGeometry.h"

#include "composition/Geometry.h"
#include "platform/foundation/Log.h"

namespace tvx::timeline {

Rect Geometry::clipRect(const ClipSpan& clip, bool body) const {
  // Both edges are truncated before the width is taken, so clips that meet at a time share an x.
  // At 60 points per second, 1.01 s to 2.02 s spans 60 to 121.
  const float xs = edgeX(clip.snapStart);
  const float xe = edgeX(clip.snapEnd);
  float y = kLaneHeight * float(clip.trackNumber);
  float h = kLaneHeight;
  if (body) {
    y += kTopBarHeight;
    h = kLaneHeight - 26 - kKeyFrameHeight;
  }
  return {xs, y + 2, xe - xs, h - 4};
}

Rect Geometry::nameRect(const Rect& body) { return {body.x() + 4, body.y() + 2, body.width() - 8, 16}; }

Rect Geometry::triggeredStateRect(const ClipSpan& clip, double from, double duration) const {
  const Rect c = clipRect(clip, false);
  const Rect band{c.x() + xForTime(from), c.y(), xForTime(duration), kTopBarHeight};
  // The cut comes before the shift; the other way round, the row that stands above the clip would
  // be lost.
  return band.intersected(c).offsetBy(0, -1);
}

std::array<Rect, 2> Geometry::triggeredStateHandles(const Rect& r) {
  return {Rect{r.x() - kHandleWidth / 2, r.y(), kHandleWidth, r.height()},
          Rect{r.maxX() - kHandleWidth / 2, r.y(), kHandleWidth, r.height()}};
}

Rect Geometry::keyFrameMarker(double t, const Rect& body) const {
  return {xForTime(t) - kMarkerWidth / 2, body.maxY(), kMarkerWidth, kMarkerHeight};
}

float descriptionStartX(const Geometry& g, const Rect& marker, bool animationOn, double snapStart,
                        double keyFrameGlobalTime) {
  if (animationOn && snapStart > keyFrameGlobalTime) return g.xForTime(snapStart);
  return marker.midX();
}

Rect Geometry::descriptionFrame(Size text, bool hasEffects, const Rect& marker, float startX, double endTime,
                                const Rect& r) const {
  float w = text.width + (hasEffects ? kEffectsIconAdvance : 0);
  const float xe = xForTime(endTime);
  const float left = std::max(startX, r.x());
  const float limit = r.maxX();
  const float right = std::min(xe, limit);
  const float avail = right - left;
  float x;
  // Icon and text are centred as one block when at least 10 points stay free on each side: with
  // 100 available, a 40-point text and its icon make w 62 and x left + 19. Otherwise the block
  // gets the room less 20, which can be negative.
  if (avail - w >= 20) {
    x = left + (avail - w) / 2;
  } else {
    w = avail - 20;
    x = left + 10;
  }
  if (x < r.x()) {
    x = r.x();
    if (x + w > right) w = right - x;
  }
  if (x + w > limit) {
    x -= x + w - limit;
    if (x < left) {
      x = left;
      w = limit - left;
    }
  }
  if (hasEffects) {
    // The icon's share comes off the front, so the frame covers the text alone. A block of 22
    // points or less leaves no width, and effectsIconFrame then marks the icon invalid.
    x += kEffectsIconAdvance;
    w -= kEffectsIconAdvance;
  }
  return {x, marker.maxY() + 3, w, text.height};
}

Geometry::Icon Geometry::effectsIconFrame(const Rect& f) {
  return {Rect{f.x() - kEffectsIconAdvance, f.y() - (kEffectsIconSize - f.height()) / 2, kEffectsIconSize,
               kEffectsIconSize},
          f.width() > 0};
}

int firstDescriptionAt(const std::vector<Rect>& frames, Point p) {
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].contains(p)) return int(i);
  return -1;
}

int firstValidIconAt(const std::vector<Geometry::Icon>& icons, Point p) {
  for (size_t i = 0; i < icons.size(); ++i)
    if (icons[i].valid && icons[i].frame.contains(p)) return int(i);
  return -1;
}

double descriptionEndTime(const std::vector<double>& times, int index, double objectStart, double snapEnd) {
  if (index < 0 || index >= int(times.size())) {
    logLine(QStringLiteral("state in in object's states!"));
    return 0;
  }
  // snapEnd is already a composition time, while key-frame times count from the object's start.
  if (index + 1 == int(times.size())) return snapEnd;
  return objectStart + times[size_t(index) + 1];
}

Size Geometry::requiredSize(double maximumTime, int maxTrackID) const {
  // Lanes count from 0, so a highest ID of 3 gives five lanes, 530 points.
  return {float(kRightMargin + pps_ * finiteTime(maximumTime)), float(maxTrackID + 2) * kLaneHeight};
}

std::vector<Point> clickMarkerOrigins(const Geometry& g, const ClipSpan& clip, const std::vector<double>& clickTimes,
                                      double inPoint, double outPoint, Size markerSize) {
  std::vector<Point> origins;
  const Rect c = g.clipRect(clip, false);
  const float y = c.y() - 1 + kTopBarHeight / 2 - markerSize.height / 2;
  for (double t : clickTimes) {
    // NaN would pass both range tests, so it has to be dropped here.
    if (!std::isfinite(t) || t < inPoint) continue;
    if (t > outPoint) break;
    origins.push_back({c.x() - markerSize.width / 2 + float((t - inPoint) * g.pixelsPerSecond()), y});
  }
  return origins;
}

MarkerChoice markerChoice(bool selected, bool disabled, bool playing, double keyFrameTime, double currentTime,
                          bool isNoneState) {
  MarkerImage image = MarkerImage::Plain;
  if (selected)
    image = MarkerImage::Selected;
  else if (disabled)
    image = MarkerImage::Inactive;
  else if (!playing && std::abs(keyFrameTime - currentTime) < 0.1)
    image = MarkerImage::Highlight;
  return {image, isNoneState ? 0.6f : 1.0f};
}

Rect rubberBand(Point press, Point pointer) { return rectEnclosingPoints(press, pointer); }

std::vector<int> bodiesTouchedByBand(const std::vector<Rect>& bodies, const Rect& band) {
  std::vector<int> hits;
  for (size_t i = 0; i < bodies.size(); ++i)
    if (bodies[i].intersects(band)) hits.push_back(int(i));
  return hits;
}

std::vector<float> laneSeparatorYs(const Rect& r) {
  std::vector<float> ys;
  const float bottom = r.maxY();
  for (float y = kLaneHeight; y < bottom; y += kLaneHeight) ys.push_back(y - 0.5f);
  return ys;
}

std::optional<float> followPlayheadLeftEdge(const Geometry& g, double currentTime, const Rect& v, float frameWidth,
                                            bool playing) {
  const float x = g.edgeX(currentTime);
  // With x at 900 and 800 points visible the edge goes to 500. frameWidth must be at least the
  // visible width, or the result turns negative.
  if (playing) return std::min(std::max(0.0f, x - v.width() / 2), frameWidth - v.width());
  if (x > v.maxX()) return v.x() + (x - v.maxX());
  if (x < v.x()) return x;
  return std::nullopt;
}

std::optional<float> zoomedLeftEdge(double oldPps, double newPps, const Rect& v, float newFrameWidth) {
  if (!isAcceptedZoom(newPps)) {
    logLine(QStringLiteral("timeline zoom %1 is outside [1, 100]; kept %2").arg(newPps).arg(oldPps));
    return std::nullopt;
  }
  // Going from 60 to 30 with 600 to 1400 visible, the centre at 1000 moves to 500 and the left
  // edge to 100.
  const double centreTime = Geometry(oldPps).timeForPointX(v.midX());
  const float x = Geometry(newPps).xForTime(centreTime) - v.width() / 2;
  if (x < 0) return 0.0f;
  return std::min(x, newFrameWidth - v.width());
}

}  // namespace tvx::timeline
