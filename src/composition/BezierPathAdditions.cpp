#include "composition/BezierPathAdditions.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

namespace {

// Halvings of one segment before its length is taken as measured: far below any visible
// detail, and a bound for input on which the error test never passes.
constexpr int kMaximumSplitDepth = 16;
// Rounds of the search for the cut point of a segment.
constexpr int kMaximumSearchRounds = 64;

// Distance as the length code measures it: the square root (double) of a single-precision sum.
double distance(Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float sum = dx * dx + dy * dy;
  return std::sqrt(double(sum));
}

Point midpoint(Point a, Point b) { return Point((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f); }

Point lerp(Point a, Point b, float t) {
  const float u = 1.0f - t;
  return Point(a.x * u + b.x * t, a.y * u + b.y * t);
}

// De Casteljau's construction at t.
void splitBezier(const Point p[4], float t, Point left[4], Point right[4]) {
  const Point p01 = lerp(p[0], p[1], t), p12 = lerp(p[1], p[2], t), p23 = lerp(p[2], p[3], t);
  const Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
  const Point p0123 = lerp(p012, p123, t);
  left[0] = p[0];
  left[1] = p01;
  left[2] = p012;
  left[3] = p0123;
  right[0] = p0123;
  right[1] = p123;
  right[2] = p23;
  right[3] = p[3];
}

double lengthOfBezierAtDepth(const Point p[4], double maxError, int depth) {
  const double chord = distance(p[0], p[3]);
  const double polygon = distance(p[0], p[1]) + distance(p[1], p[2]) + distance(p[2], p[3]);
  if (polygon - chord <= maxError || depth >= kMaximumSplitDepth || !std::isfinite(polygon))
    return (polygon + chord) * 0.5;
  const Point m01 = midpoint(p[0], p[1]), m12 = midpoint(p[1], p[2]), m23 = midpoint(p[2], p[3]);
  const Point m012 = midpoint(m01, m12), m123 = midpoint(m12, m23);
  const Point m0123 = midpoint(m012, m123);
  const Point left[4] = {p[0], m01, m012, m0123};
  const Point right[4] = {m0123, m123, m23, p[3]};
  return lengthOfBezierAtDepth(left, maxError, depth + 1) + lengthOfBezierAtDepth(right, maxError, depth + 1);
}

// The segment ending in `e`, starting at the current point.
void segmentOf(const PathElement& e, Point current, Point out[4]) {
  out[0] = current;
  out[1] = e.points[0];
  out[2] = e.points[1];
  out[3] = e.points[2];
}

Point pointAtFraction(Point from, Point to, double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  return Point(float(from.x + (to.x - from.x) * fraction), float(from.y + (to.y - from.y) * fraction));
}

void appendCurve(Path& path, const Point segment[4]) { path.curveTo(segment[3], segment[1], segment[2]); }

// A copy of the path's stroke and fill settings on an empty path.
Path emptyPathLike(const Path& path) {
  Path out = path;
  out.removeAllPoints();
  return out;
}

// Adds an element as it stands (a curve with its end point and both control points).
void appendElement(Path& path, const PathElement& e) {
  switch (e.type) {
    case PathElementType::MoveTo: path.moveTo(e.points[0]); break;
    case PathElementType::LineTo: path.lineTo(e.points[0]); break;
    case PathElementType::CurveTo: path.curveTo(e.points[2], e.points[0], e.points[1]); break;
    case PathElementType::ClosePath: path.closePath(); break;
  }
}

// The pen of a walk along a path's elements in order: where it stands, where its subpath
// began, and the cubic of the last curve it measured.
struct Pen {
  Point current, start;
  Point segment[4];

  // Where the element leaves the pen: a close goes back to the subpath's start.
  Point end(const PathElement& e) const {
    switch (e.type) {
      case PathElementType::CurveTo: return e.points[2];
      case PathElementType::ClosePath: return start;
      default: return e.points[0];
    }
  }
  // The length of the element drawn from the pen (0 for a move).
  double length(const PathElement& e, double maxError) {
    switch (e.type) {
      case PathElementType::MoveTo: return 0;
      case PathElementType::CurveTo:
        segmentOf(e, current, segment);
        return lengthOfBezier(segment, maxError);
      default: return distance(current, end(e));
    }
  }
  void moveOver(const PathElement& e) {
    current = end(e);
    if (e.type == PathElementType::MoveTo) start = current;
  }
};

void arc(Path& path, float cx, float cy, float r, float from, float to, bool clockwise) {
  path.appendArc(Point(cx, cy), r, from, to, clockwise);
}

float clampedRadius(const Rect& rect, float radius) {
  return std::min(radius, std::min(rect.width(), rect.height()) * 0.5f);
}

// The rounded-rect walk with a flag per corner (top-right, top-left, bottom-right, bottom-left).
void appendRoundedWalk(Path& p, const Rect& rect, float r, bool tr, bool tl, bool br, bool bl) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // A radius of 0 draws square corners: the arcs would have no extent.
  const bool round = r != 0;
  tr = tr && round;
  tl = tl && round;
  br = br && round;
  bl = bl && round;
  p.moveTo(x, bl ? y + r : y);
  p.lineTo(x, tl ? y + h - r : y + h);
  if (tl) arc(p, x + r, y + h - r, r, 180, 90, true);
  p.lineTo(tr ? x + w - r : x + w, y + h);
  if (tr) arc(p, x + w - r, y + h - r, r, 90, 0, true);
  p.lineTo(x + w, br ? y + r : y);
  if (br) arc(p, x + w - r, y + r, r, 0, 270, true);
  p.lineTo(bl ? x + r : x, y);
  if (bl) arc(p, x + r, y + r, r, 270, 180, true);
  p.closePath();
}

Path star(const Rect& rect, unsigned numberRays, float inset, bool flipped) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  numberRays = std::min(numberRays, kMaximumStarRays);
  int points;
  double step;
  if (numberRays < 4) {
    points = 8;
    step = 0.7853982;
  } else {
    points = int(2 * numberRays);
    step = 2 * M_PI / double(points);
  }
  const float smaller = std::min(w, h);
  const float d = 0.5f * (inset <= smaller ? inset : 0.8f * smaller);
  const float outerX = w / 2, outerY = h / 2, innerX = w / 2 - d, innerY = h / 2 - d;
  const Point c(x + w / 2, y + h / 2);
  const float sign = flipped ? -1.0f : 1.0f;
  Path p;
  p.moveTo(c.x, flipped ? y : y + h);
  for (int k = 0; k < points; ++k) {
    const double angle = k * step;
    const bool outer = k % 2 == 0;
    const float rx = outer ? outerX : innerX, ry = outer ? outerY : innerY;
    p.lineTo(float(c.x + rx * std::sin(angle)), float(c.y + sign * ry * std::cos(angle)));
  }
  p.closePath();
  return p;
}

GraphicsContext* currentContext(const char* what) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) logLine(QStringLiteral("%1: no current graphics context to draw into").arg(QLatin1String(what)));
  return ctx;
}

}  // namespace

// ---- length and trimming -------------------------------------------------------------------------

double lengthOfBezier(const Point bezier[4], double maxError) { return lengthOfBezierAtDepth(bezier, maxError, 0); }

void subdivideBezierAtLength(const Point bezier[4], Point left[4], Point right[4], double length, double maxError,
                             double* leftLength) {
  float t = 0.5f, low = 0.0f, high = 1.0f;
  double measured = 0;
  for (int round = 0; round < kMaximumSearchRounds; ++round) {
    splitBezier(bezier, t, left, right);
    measured = lengthOfBezier(left, maxError * 0.5);
    if (std::abs(length - measured) < maxError) break;
    const float previous = t;
    if (measured < length) {
      low = t;
      t = (t + high) * 0.5f;
    } else {
      high = t;
      t = (low + t) * 0.5f;
    }
    if (t == previous) break;
  }
  if (leftLength) *leftLength = measured;
}

double pathLength(const Path& path, double maxError) {
  double total = 0;
  Pen pen;
  for (const PathElement& e : path.elements()) {
    total += pen.length(e, maxError);
    pen.moveOver(e);
  }
  return total;
}

Path bezierPathByTrimmingToLength(const Path& path, double length, double maxError) {
  Path out = emptyPathLike(path);
  double total = 0;
  Pen pen;
  for (const PathElement& e : path.elements()) {
    const double remaining = length - total;
    const double d = pen.length(e, maxError);
    total += d;
    if (e.type == PathElementType::MoveTo || length >= total) {
      appendElement(out, e);
    } else if (e.type == PathElementType::CurveTo) {
      Point left[4], right[4];
      subdivideBezierAtLength(pen.segment, left, right, remaining, maxError);
      appendCurve(out, left);
      return out;
    } else {
      out.lineTo(pointAtFraction(pen.current, pen.end(e), remaining / d));
      return out;
    }
    pen.moveOver(e);
  }
  return out;
}

Path bezierPathByTrimmingFromLength(const Path& path, double length, double maxError) {
  Path out = emptyPathLike(path);
  double total = 0;
  bool cut = false;
  Pen pen;
  for (const PathElement& e : path.elements()) {
    const double remaining = length - total;
    const double d = pen.length(e, maxError);
    if (e.type == PathElementType::MoveTo || cut || total > length) {
      appendElement(out, e);
    } else if (length < total + d) {
      if (e.type == PathElementType::CurveTo) {
        Point left[4], right[4];
        subdivideBezierAtLength(pen.segment, left, right, remaining, maxError);
        out.moveTo(right[0]);
        appendCurve(out, right);
      } else {
        out.moveTo(pointAtFraction(pen.current, pen.end(e), remaining / d));
        out.lineTo(pen.end(e));
      }
      cut = true;
    }
    total += d;
    pen.moveOver(e);
  }
  return out;
}

Path bezierPathWithArrowHeadForStartOfLength(const Path& path, double barbLength, double angle) {
  Path piece = bezierPathByTrimmingToLength(path, barbLength, kDefaultPathLengthError);
  Path back = piece.reversed();
  const Point p = firstPoint(path);
  auto about = [p](double degrees) {
    AffineTransform t;
    t.translate(p.x, p.y);
    t.rotateByDegrees(degrees);
    t.translate(-p.x, -p.y);
    return t;
  };
  piece.transformUsingAffineTransform(about(angle));
  back.transformUsingAffineTransform(about(-angle));
  appendBezierPathRemovingInitialMoveToPoint(back, piece);
  return back;
}

Path bezierPathWithArrowHeadForEndOfLength(const Path& path, double barbLength, double angle) {
  return bezierPathWithArrowHeadForStartOfLength(path.reversed(), barbLength, angle);
}

// ---- element helpers -----------------------------------------------------------------------------

void appendBezierPathRemovingInitialMoveToPoint(Path& path, const Path& other) {
  const auto& elements = other.elements();
  for (qsizetype i = 0; i < elements.size(); ++i) {
    const PathElement& e = elements.at(i);
    if (i != 0 || e.type != PathElementType::MoveTo) appendElement(path, e);
  }
}

Point firstPoint(const Path& path) {
  if (path.isEmpty()) return Point();
  const PathElement& e = path.element(0);
  return e.type == PathElementType::MoveTo ? e.points[0] : Point();
}

// ---- rounded outlines ----------------------------------------------------------------------------

void appendPathWithRectWithRoundEdges(Path& path, const Rect& rect, float radius) {
  const float r = clampedRadius(rect, std::max(radius, 0.0f));
  appendRoundedWalk(path, rect, std::max(r, 0.0f), true, true, true, true);
}

Path pathWithRectWithRoundEdges(const Rect& rect, float radius) {
  Path p;
  appendRoundedWalk(p, rect, clampedRadius(rect, radius), true, true, true, true);
  return p;
}

Path pathWithRectWithRoundEdges(const Rect& rect, float radius, bool roundTopRight, bool roundTopLeft,
                                bool roundBottomRight, bool roundBottomLeft) {
  Path p;
  appendRoundedWalk(p, rect, clampedRadius(rect, radius), roundTopRight, roundTopLeft, roundBottomRight,
                    roundBottomLeft);
  return p;
}

void appendSpeechBubbleWithRect(Path& p, const Rect& rect, Point tip, float radius) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const float r = std::max(clampedRadius(rect, std::max(radius, 0.0f)), 0.0f);
  p.moveTo(tip);
  p.lineTo(x, y + r);
  if (r > 0) arc(p, x + r, y + r, r, 180, 270, false);
  p.lineTo(x + w - r, y);
  if (r > 0) arc(p, x + w - r, y + r, r, 270, 360, false);
  p.lineTo(x + w, y + h - r);
  if (r > 0) arc(p, x + w - r, y + h - r, r, 0, 90, false);
  p.lineTo(x + r, y + h);
  if (r > 0) arc(p, x + r, y + h - r, r, 90, 180, false);
  p.closePath();
}

// ---- stars ---------------------------------------------------------------------------------------

Path starWithRect(const Rect& rect, unsigned numberRays, float inset) { return star(rect, numberRays, inset, false); }

Path flippedStarWithRect(const Rect& rect, unsigned numberRays, float inset) {
  return star(rect, numberRays, inset, true);
}

// ---- fills ---------------------------------------------------------------------------------------

void gradientInterpolate(const float record[8], float t, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = (1.0f - t) * record[i] + t * record[i + 4];
}

void fillRectWithRoundEdges(const Rect& rect, int radius) {
  if (GraphicsContext* ctx = currentContext("fillRectWithRoundEdges")) ctx->fillPath(pathWithRectWithRoundEdges(rect, float(radius)));
}

namespace {
// A two-stop ramp evaluated as the colour record is: device RGB components blended linearly.
Gradient rampOf(const Color& from, const Color& to) {
  float record[8] = {};
  from.usingDeviceRGB().getRGBA(record);
  to.usingDeviceRGB().getRGBA(record + 4);
  float a[4], b[4];
  gradientInterpolate(record, 0, a);
  gradientInterpolate(record, 1, b);
  return Gradient(Color::deviceRGB(a[0], a[1], a[2], a[3]), Color::deviceRGB(b[0], b[1], b[2], b[3]));
}
}  // namespace

void fillPathWithGradient(const Path& path, const Color& from, const Color& to, bool horizontal) {
  GraphicsContext* ctx = currentContext("fillPathWithGradient");
  if (!ctx || path.isEmpty()) return;
  if (!ctx->isDrawingToScreen()) {
    GraphicsStateSaver saver(*ctx);
    ctx->setFillColor(from.blendedColorWithFraction(0.5f, to));
    ctx->fillPath(path);
    return;
  }
  GraphicsStateSaver saver(*ctx);
  ctx->clipToPath(path);
  const Rect b = path.bounds();
  const Point start(b.x(), b.y());
  const Point end = horizontal ? Point(b.x() + b.width(), b.y()) : Point(b.x(), b.y() + b.height());
  ctx->drawLinearGradient(rampOf(from, to), start, end, GradientDrawsBeforeStart | GradientDrawsAfterEnd);
}

void fillPathWithGradient(const Path& path, const Color& from, const Color& to) {
  GraphicsContext* ctx = currentContext("fillPathWithGradient");
  if (!ctx || path.isEmpty()) return;
  GraphicsStateSaver saver(*ctx);
  ctx->clipToPath(path);
  const Rect b = path.bounds();
  ctx->drawLinearGradient(rampOf(from, to), Point(0, b.y()), Point(0, b.y() + b.height()), 0);
}

void fillLabelRectWithColor(const Rect& rect, const Color& color) {
  GraphicsContext* ctx = currentContext("fillLabelRectWithColor");
  if (!ctx) return;
  const Path path = pathWithRectWithRoundEdges(rect, 5);
  const Color c = color.colorWithAlphaComponent(0.6f);
  {
    GraphicsStateSaver saver(*ctx);
    Shadow shadow;
    shadow.color = Color::blackColor().colorWithAlphaComponent(0.4f);
    shadow.offset = Size(2, -2);
    shadow.blurRadius = 1;
    ctx->setShadow(shadow);
    ctx->setFillColor(Color::whiteColor());
    ctx->fillPath(path);
  }
  fillPathWithGradient(path, c.blendedColorWithFraction(0.3f, Color::whiteColor()),
                       c.blendedColorWithFraction(0.3f, Color::blackColor()));
}

float degreesOfLineFromPointToPoint(Point from, Point to) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  constexpr float kPi = 3.1415927f;
  float angle;
  if (dx > 0) {
    angle = std::atan(dy / std::max(dx, 0.000001f));
  } else {
    angle = std::atan(dy / std::min(dx, -0.000001f));
    angle += dy >= 0 ? kPi : -kPi;
  }
  return float(double(angle) * 180.0 * 0.3183098861837907);
}

}  // namespace tvx
