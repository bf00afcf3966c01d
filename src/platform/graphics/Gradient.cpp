#include "platform/graphics/Gradient.h"

#include <QGradient>
#include <algorithm>
#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx {

Gradient::Gradient(const Color& start, const Color& end) : stops_{{0, start}, {1, end}} {}

Gradient::Gradient(QList<GradientStop> stops) : stops_(std::move(stops)) {
  std::stable_sort(stops_.begin(), stops_.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
}

Gradient Gradient::fromFunction(const ShadingFunction& f, int samples) {
  samples = std::max(2, samples);
  QList<GradientStop> stops;
  stops.reserve(samples);
  for (int i = 0; i < samples; ++i) {
    float t = float(i) / float(samples - 1);
    float rgba[4] = {0, 0, 0, 0};
    f(t, rgba);
    stops.append({t, Color::deviceRGB(rgba[0], rgba[1], rgba[2], rgba[3])});
  }
  Gradient g;
  g.stops_ = std::move(stops);
  return g;
}

Color Gradient::interpolatedColorAtLocation(float t) const {
  if (stops_.isEmpty()) return {};
  if (t <= stops_.first().location) return stops_.first().color.usingDeviceRGB();
  if (t >= stops_.last().location) return stops_.last().color.usingDeviceRGB();
  for (qsizetype i = 1; i < stops_.size(); ++i) {
    const GradientStop& b = stops_.at(i);
    if (t <= b.location) {
      const GradientStop& a = stops_.at(i - 1);
      float span = b.location - a.location;
      float f = span > 0 ? (t - a.location) / span : 1;
      return a.color.usingDeviceRGB().blendedColorWithFraction(f, b.color);
    }
  }
  return stops_.last().color.usingDeviceRGB();
}

void Gradient::applyStops(QGradient& g) const {
  QGradientStops qs;
  qs.reserve(stops_.size());
  for (const GradientStop& s : stops_) qs.append({std::clamp(double(s.location), 0.0, 1.0), s.color.toQColor()});
  g.setStops(qs);
}

namespace {
// End points of a ramp at `angle` that spans the bounds along its direction.
void spanPoints(const Rect& r, float angle, Point* start, Point* end) {
  double rad = angle * M_PI / 180.0;
  double dx = std::cos(rad), dy = std::sin(rad);
  double cx = r.midX(), cy = r.midY();
  double half = 0.5 * (std::abs(r.width() * dx) + std::abs(r.height() * dy));
  *start = Point(float(cx - dx * half), float(cy - dy * half));
  *end = Point(float(cx + dx * half), float(cy + dy * half));
}
}  // namespace

void Gradient::drawInRect(GraphicsContext& ctx, const Rect& rect, float angle) const {
  drawInPath(ctx, Path::withRect(rect), angle);
}

void Gradient::drawInPath(GraphicsContext& ctx, const Path& path, float angle) const {
  if (stops_.isEmpty() || path.isEmpty()) return;
  Point start, end;
  spanPoints(path.bounds(), angle, &start, &end);
  ctx.saveGraphicsState();
  ctx.clipToPath(path);
  ctx.drawLinearGradient(*this, start, end, GradientDrawsBeforeStart | GradientDrawsAfterEnd);
  ctx.restoreGraphicsState();
}

void Gradient::drawInRect(const Rect& rect, float angle) const {
  if (GraphicsContext* ctx = GraphicsContext::current()) drawInRect(*ctx, rect, angle);
}

void Gradient::drawInPath(const Path& path, float angle) const {
  if (GraphicsContext* ctx = GraphicsContext::current()) drawInPath(*ctx, path, angle);
}

}  // namespace tvx
