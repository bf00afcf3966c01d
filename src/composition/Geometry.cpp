#include "composition/Geometry.h"

#include <cmath>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

namespace tvx {

// ---- geometry ------------------------------------------------------------------------------------

Rect rectFromPoint(Point centre, float halfWidth, float halfHeight) {
  return Rect(centre.x - halfWidth, centre.y - halfHeight, 2 * halfWidth, 2 * halfHeight);
}

Rect rectEnclosingPoints(Point a, Point b) {
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

std::array<Point, 4> pointsFromRect(const Rect& r) {
  return {Point(r.minX(), r.minY()), Point(r.maxX(), r.minY()), Point(r.minX(), r.maxY()),
          Point(r.maxX(), r.maxY())};
}

bool valueIsWithinVicinity(float value, float reference, float tolerance) {
  const float low = float((1.0 - double(tolerance)) * double(reference));
  const float high = float((1.0 + double(tolerance)) * double(reference));
  return low <= value && value <= high;
}

AffineTransform scaleAndRotateAtPointTransform(Point point, double xScale, double yScale, float angle) {
  AffineTransform t;
  if (xScale == 1.0 && yScale == 1.0 && angle == 0.0f) return t;
  t.append(AffineTransform::translation(-point.x, -point.y));
  t.append(AffineTransform::scaling(xScale, yScale));
  t.append(AffineTransform::rotationByDegrees(-angle));
  t.append(AffineTransform::translation(point.x, point.y));
  return t;
}

AffineTransform scaleAndRotateForRectTransform(const Rect& rect, double xScale, double yScale, float angle) {
  const Point centre(rect.x() + 0.5f * rect.width(), rect.y() + 0.5f * rect.height());
  return scaleAndRotateAtPointTransform(centre, xScale, yScale, angle);
}

AffineTransform rotateAtPointTransform(Point point, float angle) {
  AffineTransform t;
  t.append(AffineTransform::translation(-point.x, -point.y));
  t.append(AffineTransform::rotationByDegrees(angle));
  t.append(AffineTransform::translation(point.x, point.y));
  return t;
}

AffineTransform scaleAtPointTransform(Point point, double xScale, double yScale) {
  AffineTransform t;
  t.append(AffineTransform::translation(-point.x, -point.y));
  t.append(AffineTransform::scaling(xScale, yScale));
  t.append(AffineTransform::translation(point.x, point.y));
  return t;
}

Rect applyTransformToRect(const AffineTransform& transform, const Rect& rect) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const double xs[2] = {rect.minX(), rect.maxX()}, ys[2] = {rect.minY(), rect.maxY()};
  for (double x : xs)
    for (double y : ys) {
      QPointF p = transform.transformPoint(QPointF(x, y));
      x0 = std::min(x0, p.x());
      y0 = std::min(y0, p.y());
      x1 = std::max(x1, p.x());
      y1 = std::max(y1, p.y());
    }
  return Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

// ---- colour ramps --------------------------------------------------------------------------------

void functrgb(const float* record, float t, float* out) {
  const float* a = record;
  const float* b = record + 4;
  for (int i = 0; i < 4; ++i) out[i] = (1 - t) * b[i] + t * a[i];
}

void functrgbBackForth(const float* record, float t, float* out) {
  const float* a = record;
  const float* b = record + 4;
  const float s = std::sin(float(M_PI * double(t)));
  for (int i = 0; i < 4; ++i) out[i] = (1 - s) * b[i] + s * a[i];
}

void functtriplergb(const float* record, float t, float* out) {
  const float* a = record;
  const float* b = record + 4;
  const float* z = record + 8;
  if (t <= 0.6166667f) {
    for (int i = 0; i < 4; ++i) out[i] = a[i];
  } else if (t < 0.7166667f) {
    const float s = 1 - (t - 0.6166667f) / 0.1f;
    for (int i = 0; i < 4; ++i) out[i] = (1 - s) * b[i] + s * a[i];
  } else if (t <= 0.95f) {
    for (int i = 0; i < 4; ++i) out[i] = b[i];
  } else {
    const float s = 1 + (1 - (t + 0.05f)) / 0.05f;
    for (int i = 0; i < 4; ++i) out[i] = (1 - s) * z[i] + s * b[i];
  }
}

// ---- drawing -------------------------------------------------------------------------------------

namespace {

using RampFunction = void (*)(const float*, float, float*);

// The ramp of a two-colour record: first colour A, second colour B.
Gradient twoColourRamp(RampFunction f, const Color& first, const Color& second) {
  std::array<float, 8> record{};
  first.getRGBA(record.data());
  second.getRGBA(record.data() + 4);
  return Gradient::fromFunction([f, record](float t, float rgba[4]) { f(record.data(), t, rgba); });
}

void drawDiagonalStripes(const Rect& rect, GraphicsContext& ctx, float gap, float stripeWidth,
                         const Color& upperColor, const Color& lowerColor, float phase) {
  const float x = rect.x(), y = rect.y();
  ctx.saveGraphicsState();
  ctx.clipToRect(rect);
  const int n = diagonalStripeCount(rect, gap, stripeWidth);
  const float p = gap + stripeWidth;
  ctx.beginPath();
  for (int k = 0; k < n; ++k) {
    const float o = float(k) * p;
    ctx.moveToPoint(Point(x, y + o - phase));
    ctx.addLineToPoint(Point(x + o - phase, y));
    ctx.addLineToPoint(Point(x + o + stripeWidth - phase, y));
    ctx.addLineToPoint(Point(x, y + o + stripeWidth - phase));
    if (k == n - 1) ctx.closePath();  // the others close implicitly in the clip
  }
  ctx.clipToCurrentPath(WindingRule::NonZero);
  const Gradient ramp = twoColourRamp(functrgb, upperColor, lowerColor);
  ctx.saveGraphicsState();
  ctx.clipToRect(rect);
  ctx.drawLinearGradient(ramp, Point(x, y), Point(x, y + rect.height()), 0);
  ctx.restoreGraphicsState();
  ctx.restoreGraphicsState();
}

}  // namespace

void drawGradientInRect(const Rect& rect, GraphicsContext& ctx, const Color& upperColor, const Color& lowerColor) {
  const Gradient ramp = twoColourRamp(functrgb, upperColor, lowerColor);
  ctx.saveGraphicsState();
  ctx.clipToRect(rect);
  ctx.drawLinearGradient(ramp, Point(rect.x(), rect.y()), Point(rect.x(), rect.y() + rect.height()), 0);
  ctx.restoreGraphicsState();
}

void drawGradientHorizontalInRect(const Rect& rect, GraphicsContext& ctx, const Color& rightColor,
                                  const Color& leftColor) {
  const Gradient ramp = twoColourRamp(functrgb, rightColor, leftColor);
  ctx.saveGraphicsState();
  ctx.clipToRect(rect);
  ctx.drawLinearGradient(ramp, Point(rect.x(), rect.y()), Point(rect.x() + rect.width(), rect.y()), 0);
  ctx.restoreGraphicsState();
}

void drawHorizontalGradientInRect(const Rect& rect, GraphicsContext& ctx, const Color& rightColor,
                                  const Color& leftColor, float cornerRadius, bool backAndForth) {
  const Gradient ramp = twoColourRamp(backAndForth ? functrgbBackForth : functrgb, rightColor, leftColor);
  ctx.saveGraphicsState();
  appendPathWithRoundedCornersLeftRightInRect(rect, cornerRadius, true, true, ctx, true);
  ctx.drawLinearGradient(ramp, Point(rect.x(), rect.y()), Point(rect.x() + rect.width(), rect.y()), 0);
  ctx.restoreGraphicsState();
}

void drawRoundGradientInCircle(Point centre, float radius, GraphicsContext& ctx, const Color& rimColor,
                               const Color& centreColor) {
  const Gradient ramp = twoColourRamp(functrgb, rimColor, centreColor);
  ctx.saveGraphicsState();
  ctx.beginPath();
  ctx.addEllipseInRect(Rect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius));
  ctx.clipToCurrentPath(WindingRule::NonZero);
  ctx.drawRadialGradient(ramp, centre, 0, centre, radius, 0);
  ctx.restoreGraphicsState();
}

void drawGlossInRect(const Rect& rect, GraphicsContext& ctx) {
  const double b = rect.height() / 6.0;
  const double x = rect.x(), y = rect.y(), w = rect.width();
  const Color white = Color::deviceRGB(1, 1, 1, 0.9f), clearWhite = Color::deviceRGB(1, 1, 1, 0);
  const Color black = Color::deviceRGB(0, 0, 0, 0.3f), clearBlack = Color::deviceRGB(0, 0, 0, 0);
  auto band = [&](double from, double height) {
    return Rect(float(x), float(y + from), float(w), float(height));
  };
  drawGradientInRect(band(5 * b, b), ctx, clearWhite, white);
  drawGradientInRect(band(4 * b, b), ctx, white, clearWhite);
  drawGradientInRect(band(2 * b, 2 * b), ctx, clearBlack, black);
  drawGradientInRect(band(0, 2 * b), ctx, black, clearBlack);
}

int diagonalStripeCount(const Rect& rect, float gap, float stripeWidth) {
  const double p = double(gap) + double(stripeWidth);
  if (!(p > 0)) return 0;
  const double n = 2.0 * std::max(rect.width(), rect.height()) / p + 1;
  if (!(n > 0)) return 0;
  return n > 1e6 ? 1000000 : int(n);
}

void drawDiagonalGradientStripes(const Rect& rect, GraphicsContext& ctx, float gap, float stripeWidth,
                                 const Color& upperColor, const Color& lowerColor) {
  drawDiagonalStripes(rect, ctx, gap, stripeWidth, upperColor, lowerColor, 0);
}

void drawDiagonalGradientStripesWithPhase(const Rect& rect, GraphicsContext& ctx, float gap, float stripeWidth,
                                          const Color& upperColor, const Color& lowerColor, float phase) {
  drawDiagonalStripes(rect, ctx, gap, stripeWidth, upperColor, lowerColor, phase);
}

void drawStraightLine(GraphicsContext& ctx, Point a, Point b, const Color& color, float width) {
  if (a.x == b.x || a.y == b.y) {
    const Rect area = a.x == b.x ? Rect(a.x - width / 2, std::min(a.y, b.y), width, std::abs(b.y - a.y))
                                 : Rect(std::min(a.x, b.x), a.y - width / 2, std::abs(b.x - a.x), width);
    if (area.isEmpty()) return;
    const Color kept = ctx.fillColor();
    ctx.setFillColor(color);
    ctx.fillRect(area);
    ctx.setFillColor(kept);
    return;
  }
  Path p;
  p.moveTo(a);
  p.lineTo(b);
  p.setLineWidth(width);
  const Color kept = ctx.strokeColor();
  ctx.setStrokeColor(color);
  ctx.strokePath(p);
  ctx.setStrokeColor(kept);
}

void drawHorizontalWigglyLine(Point start, Point end, float amplitude, float verticalScale, float red,
                              float green, float blue, float alpha, float lineWidth, GraphicsContext& ctx) {
  const float a = amplitude;
  if (!(a > 0) || !std::isfinite(a)) return;  // the tooth count would not be finite
  const float x0 = start.x, y0 = start.y;
  const float width = end.x - x0;
  ctx.saveGraphicsState();
  ctx.clipToRect(Rect(x0, y0 - a - 1, width, 2 * (a + 1)));
  // A vertical scale about the start point.
  AffineTransform about = AffineTransform::translation(-x0, -y0);
  about.append(AffineTransform::scaling(1, verticalScale));
  about.append(AffineTransform::translation(x0, y0));
  ctx.concatTransform(about);
  const double teeth = std::ceil(double(width) / (0.25 * a));
  const int n = teeth > 0 ? int(std::min(teeth, 1e6)) : 0;
  ctx.beginPath();
  ctx.moveToPoint(Point(x0, y0 - a - 1));
  for (int i = 0; i < n; ++i) {
    const float k = float(1 + 4 * i);
    ctx.addLineToPoint(Point(x0 + k * a, y0 - a));
    ctx.addLineToPoint(Point(x0 + (k + 2) * a, y0 + a));
  }
  ctx.setLineWidth(lineWidth);
  ctx.setStrokeColor(Color::deviceRGB(red, green, blue, alpha));
  ctx.strokeCurrentPath();
  ctx.restoreGraphicsState();
}

// ---- paths ---------------------------------------------------------------------------------------

namespace {
void roundedCorners(Path& p, const Rect& rect, float r) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  p.moveTo(x + r, y);
  p.lineTo(x + w - r, y);
  p.curveTo(Point(x + w, y + r), Point(x + w, y), Point(x + w, y));
  p.lineTo(x + w, y + h - r);
  p.curveTo(Point(x + w - r, y + h), Point(x + w, y + h), Point(x + w, y + h));
  p.lineTo(x + r, y + h);
  p.curveTo(Point(x, y + h - r), Point(x, y + h), Point(x, y + h));
  p.lineTo(x, y + r);
  p.curveTo(Point(x + r, y), Point(x, y), Point(x, y));
  p.closePath();
}
}  // namespace

Path bezierpathWithRoundedCornersInRect(const Rect& rect, float radius) {
  Path p;
  roundedCorners(p, rect, radius);
  return p;
}

void appendBezierpathWithRoundedCornersInRect(Path& path, const Rect& rect, float radius) {
  roundedCorners(path, rect, 2 * radius);
}

void appendPathWithRoundedCornersLeftRightInRect(const Rect& rect, float radius, bool roundLeft, bool roundRight,
                                                 GraphicsContext& ctx, bool clip) {
  const float x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height(), r = radius;
  ctx.beginPath();
  ctx.moveToPoint(roundLeft ? Point(x + r, y) : Point(x, y));
  if (roundRight) {
    ctx.addLineToPoint(Point(x + w - r, y));
    ctx.addCurveToPoint(Point(x + w, y), Point(x + w, y), Point(x + w, y + r));
    ctx.addLineToPoint(Point(x + w, y + h - r));
    ctx.addCurveToPoint(Point(x + w, y + h), Point(x + w, y + h), Point(x + w - r, y + h));
  } else {
    ctx.addLineToPoint(Point(x + w, y));
    ctx.addLineToPoint(Point(x + w, y + h));
  }
  if (roundLeft) {
    ctx.addLineToPoint(Point(x + r, y + h));
    ctx.addCurveToPoint(Point(x, y + h), Point(x, y + h), Point(x, y + h - r));
    ctx.addLineToPoint(Point(x, y + r));
    ctx.addCurveToPoint(Point(x, y), Point(x, y), Point(x + r, y));
  } else {
    ctx.addLineToPoint(Point(x, y + h));
    ctx.addLineToPoint(Point(x, y));
  }
  ctx.closePath();
  if (clip) ctx.clipToCurrentPath(WindingRule::NonZero);
}

}  // namespace tvx
