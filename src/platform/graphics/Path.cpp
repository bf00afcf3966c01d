#include "platform/graphics/Path.h"

#include <cmath>
#include <ostream>

#include "platform/foundation/Log.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
constexpr double kKappa = 0.5522847498307936;  // control distance of a quarter circle
}

bool operator==(const PathElement& a, const PathElement& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case PathElementType::CurveTo:
      return a.points[0] == b.points[0] && a.points[1] == b.points[1] && a.points[2] == b.points[2];
    case PathElementType::ClosePath:
      return true;
    default:
      return a.points[0] == b.points[0];
  }
}

bool operator==(const Path& a, const Path& b) {
  return a.elements_ == b.elements_ && a.lineWidth_ == b.lineWidth_ && a.cap_ == b.cap_ &&
         a.join_ == b.join_ && a.miterLimit_ == b.miterLimit_ && a.rule_ == b.rule_ &&
         a.dash_ == b.dash_ && a.dashPhase_ == b.dashPhase_;
}

Path Path::withRect(const Rect& r) {
  Path p;
  p.appendRect(r);
  return p;
}

Path Path::withOvalInRect(const Rect& r) {
  Path p;
  p.appendOvalInRect(r);
  return p;
}

Path Path::withRoundedRect(const Rect& r, float xRadius, float yRadius) {
  Path p;
  p.appendRoundedRect(r, xRadius, yRadius);
  return p;
}

Path Path::fromQPainterPath(const QPainterPath& q) {
  Path p;
  p.setWindingRule(q.fillRule() == Qt::OddEvenFill ? WindingRule::EvenOdd : WindingRule::NonZero);
  for (int i = 0; i < q.elementCount(); ++i) {
    QPainterPath::Element e = q.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement: p.moveTo(Point::fromQt(e)); break;
      case QPainterPath::LineToElement: p.lineTo(Point::fromQt(e)); break;
      case QPainterPath::CurveToElement: {
        QPointF c1 = e, c2 = q.elementAt(i + 1), end = q.elementAt(i + 2);
        p.curveTo(Point::fromQt(end), Point::fromQt(c1), Point::fromQt(c2));
        i += 2;
        break;
      }
      default: break;
    }
  }
  return p;
}

void Path::add(PathElementType type, Point p0, Point p1, Point p2) {
  PathElement e;
  e.type = type;
  e.points[0] = p0;
  e.points[1] = p1;
  e.points[2] = p2;
  elements_.append(e);
}

void Path::moveTo(Point p) { add(PathElementType::MoveTo, p); }

void Path::lineTo(Point p) {
  if (elements_.isEmpty()) {
    logLine(QStringLiteral("Path lineTo without a current point; starting the path there"));
    moveTo(p);
    return;
  }
  add(PathElementType::LineTo, p);
}

void Path::curveTo(Point end, Point control1, Point control2) {
  if (elements_.isEmpty()) {
    logLine(QStringLiteral("Path curveTo without a current point; starting the path there"));
    moveTo(end);
    return;
  }
  add(PathElementType::CurveTo, control1, control2, end);
}

void Path::closePath() {
  if (elements_.isEmpty()) return;
  if (elements_.last().type == PathElementType::ClosePath) return;
  add(PathElementType::ClosePath, currentPoint());
}

void Path::appendPath(const Path& other) { elements_.append(other.elements_); }

void Path::appendRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  closePath();
}

void Path::appendOvalInRect(const Rect& r) {
  double cx = r.minX() + r.width() * 0.5, cy = r.minY() + r.height() * 0.5;
  double rx = r.width() * 0.5, ry = r.height() * 0.5;
  double kx = rx * kKappa, ky = ry * kKappa;
  auto P = [](double x, double y) { return Point(float(x), float(y)); };
  moveTo(P(cx + rx, cy));
  curveTo(P(cx, cy + ry), P(cx + rx, cy + ky), P(cx + kx, cy + ry));
  curveTo(P(cx - rx, cy), P(cx - kx, cy + ry), P(cx - rx, cy + ky));
  curveTo(P(cx, cy - ry), P(cx - rx, cy - ky), P(cx - kx, cy - ry));
  curveTo(P(cx + rx, cy), P(cx + kx, cy - ry), P(cx + rx, cy - ky));
  closePath();
}

void Path::appendRoundedRect(const Rect& r, float xRadius, float yRadius) {
  double rx = std::clamp(double(xRadius), 0.0, std::abs(r.width()) * 0.5);
  double ry = std::clamp(double(yRadius), 0.0, std::abs(r.height()) * 0.5);
  if (rx <= 0 || ry <= 0) {
    appendRect(r);
    return;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  double kx = rx * kKappa, ky = ry * kKappa;
  auto P = [](double x, double y) { return Point(float(x), float(y)); };
  moveTo(P(x0 + rx, y0));
  lineTo(P(x1 - rx, y0));
  curveTo(P(x1, y0 + ry), P(x1 - rx + kx, y0), P(x1, y0 + ry - ky));
  lineTo(P(x1, y1 - ry));
  curveTo(P(x1 - rx, y1), P(x1, y1 - ry + ky), P(x1 - rx + kx, y1));
  lineTo(P(x0 + rx, y1));
  curveTo(P(x0, y1 - ry), P(x0 + rx - kx, y1), P(x0, y1 - ry + ky));
  lineTo(P(x0, y0 + ry));
  curveTo(P(x0 + rx, y0), P(x0, y0 + ry - ky), P(x0 + rx - kx, y0));
  closePath();
}

void Path::appendArc(Point center, float radius, float startAngle, float endAngle, bool clockwise) {
  double a0 = startAngle, a1 = endAngle;
  if (clockwise) {
    while (a1 > a0) a1 -= 360;
  } else {
    while (a1 < a0) a1 += 360;
  }
  auto at = [&](double deg) {
    double rad = deg * M_PI / 180.0;
    return Point(float(center.x + radius * std::cos(rad)), float(center.y + radius * std::sin(rad)));
  };
  Point start = at(a0);
  if (hasCurrentPoint()) lineTo(start);
  else moveTo(start);
  double sweep = a1 - a0;
  int pieces = std::max(1, int(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
  double step = sweep / pieces;
  for (int i = 0; i < pieces; ++i) {
    double s = (a0 + i * step) * M_PI / 180.0, e = (a0 + (i + 1) * step) * M_PI / 180.0;
    double k = 4.0 / 3.0 * std::tan((e - s) / 4.0) * radius;
    Point c1(float(center.x + radius * std::cos(s) - k * std::sin(s)),
             float(center.y + radius * std::sin(s) + k * std::cos(s)));
    Point c2(float(center.x + radius * std::cos(e) + k * std::sin(e)),
             float(center.y + radius * std::sin(e) - k * std::cos(e)));
    curveTo(at(a0 + (i + 1) * step), c1, c2);
  }
}

void Path::removeAllPoints() { elements_.clear(); }

PathElementType Path::elementAt(int index, Point* points) const {
  const PathElement& e = elements_.at(index);
  if (points) {
    int n = e.type == PathElementType::CurveTo ? 3 : (e.type == PathElementType::ClosePath ? 0 : 1);
    for (int i = 0; i < n; ++i) points[i] = e.points[i];
  }
  return e.type;
}

void Path::setAssociatedPoints(int index, const Point* points) {
  PathElement& e = elements_[index];
  int n = e.type == PathElementType::CurveTo ? 3 : (e.type == PathElementType::ClosePath ? 0 : 1);
  for (int i = 0; i < n; ++i) e.points[i] = points[i];
}

int Path::subpathCount() const {
  int n = 0;
  bool open = false;
  for (const PathElement& e : elements_) {
    if (e.type == PathElementType::MoveTo) {
      ++n;
      open = true;
    } else if (e.type == PathElementType::ClosePath) {
      open = false;
    } else if (!open) {
      ++n;  // a segment after a close starts a subpath at the closed one's start
      open = true;
    }
  }
  return n;
}

Point Path::currentPoint() const {
  if (elements_.isEmpty()) return {};
  const PathElement& last = elements_.last();
  if (last.type != PathElementType::ClosePath) return last.endPoint();
  // After a close: the start of the subpath just closed.
  Point start;
  bool sawMove = false;
  for (const PathElement& e : elements_) {
    if (e.type == PathElementType::MoveTo) {
      start = e.points[0];
      sawMove = true;
    }
  }
  return sawMove ? start : Point();
}

QPainterPath Path::toQPainterPath() const {
  QPainterPath q;
  q.setFillRule(rule_ == WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  Point start;
  bool needMove = false;  // a segment after a close starts again at the subpath start
  for (const PathElement& e : elements_) {
    switch (e.type) {
      case PathElementType::MoveTo:
        q.moveTo(e.points[0].toQt());
        start = e.points[0];
        needMove = false;
        break;
      case PathElementType::LineTo:
        if (needMove) q.moveTo(start.toQt());
        needMove = false;
        q.lineTo(e.points[0].toQt());
        break;
      case PathElementType::CurveTo:
        if (needMove) q.moveTo(start.toQt());
        needMove = false;
        q.cubicTo(e.points[0].toQt(), e.points[1].toQt(), e.points[2].toQt());
        break;
      case PathElementType::ClosePath:
        q.closeSubpath();
        needMove = true;
        break;
    }
  }
  return q;
}

Rect Path::bounds() const {
  if (elements_.isEmpty()) return {};
  return Rect::fromQt(toQPainterPath().boundingRect());
}

Rect Path::controlPointBounds() const {
  if (elements_.isEmpty()) return {};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const PathElement& e : elements_) {
    int n = e.type == PathElementType::CurveTo ? 3 : (e.type == PathElementType::ClosePath ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.points[i].x);
      y0 = std::min(y0, e.points[i].y);
      x1 = std::max(x1, e.points[i].x);
      y1 = std::max(y1, e.points[i].y);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::containsPoint(Point p) const {
  if (elements_.isEmpty()) return false;
  return toQPainterPath().contains(p.toQt());
}

Path Path::reversed() const {
  Path out;
  out.lineWidth_ = lineWidth_;
  out.cap_ = cap_;
  out.join_ = join_;
  out.miterLimit_ = miterLimit_;
  out.rule_ = rule_;
  out.dash_ = dash_;
  out.dashPhase_ = dashPhase_;

  // Split into subpaths: a start point, the segments after it, and whether it was closed.
  struct Sub {
    Point start;
    QList<PathElement> segments;
    bool closed = false;
  };
  QList<Sub> subs;
  Point lastStart;
  for (const PathElement& e : elements_) {
    if (e.type == PathElementType::MoveTo) {
      subs.append({e.points[0], {}, false});
      lastStart = e.points[0];
    } else if (e.type == PathElementType::ClosePath) {
      if (!subs.isEmpty()) subs.last().closed = true;
    } else {
      if (subs.isEmpty() || subs.last().closed) subs.append({lastStart, {}, false});
      subs.last().segments.append(e);
    }
  }
  for (const Sub& s : subs) {
    // Point before each segment, to walk backwards.
    QList<Point> ends;
    ends.append(s.start);
    for (const PathElement& e : s.segments) ends.append(e.endPoint());
    out.moveTo(ends.last());
    for (qsizetype i = s.segments.size() - 1; i >= 0; --i) {
      const PathElement& e = s.segments.at(i);
      if (e.type == PathElementType::CurveTo) out.curveTo(ends.at(i), e.points[1], e.points[0]);
      else out.lineTo(ends.at(i));
    }
    if (s.closed) out.closePath();
  }
  return out;
}

void Path::transformUsingAffineTransform(const AffineTransform& t) {
  for (PathElement& e : elements_) {
    for (Point& p : e.points) p = t.transformPoint(p);
  }
}

void Path::fill() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->fillPath(*this);
}

void Path::stroke() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->strokePath(*this);
}

void Path::addClip() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->clipToPath(*this);
}

void Path::setClip() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) {
    ctx->resetClip();
    ctx->clipToPath(*this);
  }
}

std::ostream& operator<<(std::ostream& out, const Path& p) {
  out << "Path{";
  for (const PathElement& e : p.elements()) {
    switch (e.type) {
      case PathElementType::MoveTo: out << " M" << e.points[0]; break;
      case PathElementType::LineTo: out << " L" << e.points[0]; break;
      case PathElementType::CurveTo: out << " C" << e.points[0] << e.points[1] << e.points[2]; break;
      case PathElementType::ClosePath: out << " Z"; break;
    }
  }
  return out << " }";
}

}  // namespace tvx
