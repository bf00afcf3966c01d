// Tile effects: kaleidoscope, op-art tiles, triangle and parallelogram tiles. The tiles cover
// the whole plane (infinite extent) and repeat with the lattice of their width and angle; the
// caller crops them.

#include <cmath>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

// Mirrors the angle into one wedge of `count` pairs of mirrored wedges about the centre.
FilterImage kaleidoscopeOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector cv = f.vector(QStringLiteral("inputCenter"));
  double cx = cv.x(), cy = cv.y();
  double count = std::max(1.0, std::round(f.number(QStringLiteral("inputCount"))));
  double angle = f.number(QStringLiteral("inputAngle"));
  FilterRect e = in.extent();
  FilterRect outExtent = FilterRect::infinite();
  if (!e.isInfinite()) {
    // Mirroring keeps distances from the centre, so nothing lies farther than the input's
    // farthest corner.
    double far = 0;
    for (double x : {e.x(), e.maxX()})
      for (double y : {e.y(), e.maxY()}) far = std::max(far, std::hypot(x - cx, y - cy));
    outExtent = FilterRect(cx - far, cy - far, 2 * far, 2 * far);
  }
  double wedge = M_PI / count;
  return warpImage(in, outExtent, [=](double x, double y, double& sx, double& sy) {
    double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
    double phi = std::atan2(dy, dx) - angle;
    double m = std::fmod(phi, 2 * wedge);
    if (m < 0) m += 2 * wedge;
    if (m > wedge) m = 2 * wedge - m;
    sx = cx + d * std::cos(m + angle), sy = cy + d * std::sin(m + angle);
  });
}

// Square tiles of `width` on a lattice turned by the angle; tile k shows the input around the
// point k × width / scale, at full size: the picture cut up and spread out.
FilterImage opTileOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector cv = f.vector(QStringLiteral("inputCenter"));
  double cx = cv.x(), cy = cv.y();
  double scale = std::max(0.01, f.number(QStringLiteral("inputScale")));
  double angle = f.number(QStringLiteral("inputAngle"));
  double width = std::max(1.0, f.number(QStringLiteral("inputWidth")));
  double cs = std::cos(angle), sn = std::sin(angle);
  return warpImage(in, FilterRect::infinite(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - cx, dy = y - cy;
    double u = dx * cs + dy * sn, v = -dx * sn + dy * cs;
    double ku = std::floor(u / width) + 0.5, kv = std::floor(v / width) + 0.5;
    double lu = u - ku * width, lv = v - kv * width;
    double su = ku * width / scale + lu, sv = kv * width / scale + lv;
    sx = cx + su * cs - sv * sn, sy = cy + su * sn + sv * cs;
  });
}

// The triangle with corners c, c + w·a, c + w·b (a at the angle, b 60° further) repeated over
// the plane: each lattice rhombus holds the triangle and its half-turn. Period: w·a and w·b.
FilterImage triangleTileOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector cv = f.vector(QStringLiteral("inputCenter"));
  double cx = cv.x(), cy = cv.y();
  double angle = f.number(QStringLiteral("inputAngle"));
  double width = std::max(1.0, f.number(QStringLiteral("inputWidth")));
  double ax = std::cos(angle) * width, ay = std::sin(angle) * width;
  double bx = std::cos(angle + M_PI / 3) * width, by = std::sin(angle + M_PI / 3) * width;
  double det = ax * by - ay * bx;
  return warpImage(in, FilterRect::infinite(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - cx, dy = y - cy;
    double s = (dx * by - dy * bx) / det, t = (ax * dy - ay * dx) / det;
    s -= std::floor(s), t -= std::floor(t);
    if (s + t > 1) s = 1 - s, t = 1 - t;  // the upper triangle is the lower one turned
    sx = cx + s * ax + t * bx, sy = cy + s * ay + t * by;
  });
}

// The parallelogram spanned by w·a and w·b (a at the angle, b at angle + acute angle) mirrored
// into its neighbours: the period is 2·w·a and 2·w·b.
FilterImage parallelogramTileOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector cv = f.vector(QStringLiteral("inputCenter"));
  double cx = cv.x(), cy = cv.y();
  double angle = f.number(QStringLiteral("inputAngle"));
  double acute = f.number(QStringLiteral("inputAcuteAngle"));
  double width = std::max(1.0, f.number(QStringLiteral("inputWidth")));
  if (std::fabs(std::sin(acute)) < 0.01) acute = M_PI / 2;  // a flat parallelogram has no area
  double ax = std::cos(angle) * width, ay = std::sin(angle) * width;
  double bx = std::cos(angle + acute) * width, by = std::sin(angle + acute) * width;
  double det = ax * by - ay * bx;
  auto fold = [](double v) {  // triangle wave of period 2 onto [0, 1]
    v = std::fmod(v, 2.0);
    if (v < 0) v += 2;
    return v > 1 ? 2 - v : v;
  };
  return warpImage(in, FilterRect::infinite(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - cx, dy = y - cy;
    double s = fold((dx * by - dy * bx) / det), t = fold((ax * dy - ay * dx) / det);
    sx = cx + s * ax + t * bx, sy = cy + s * ay + t * by;
  });
}

}  // namespace

void addTileFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIKaleidoscope"), QStringLiteral("Kaleidoscope"), builtIn({C::TileEffect}),
                    {imageInput(), numberInput("inputCount", A::TypeScalar, "Count", 6, 1.0, 256.0, 1, 64),
                     centerInput(), numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI)},
                    kaleidoscopeOutput};
  out << FilterSpec{QStringLiteral("CIOpTile"), QStringLiteral("Op Tile"), builtIn({C::TileEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputScale", A::TypeScalar, "Scale", 2.8, 0.01, 100.0, 0.1, 10),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI),
                     numberInput("inputWidth", A::TypeDistance, "Width", 65, 1.0, 10000.0, 1, 1000)},
                    opTileOutput};
  out << FilterSpec{QStringLiteral("CITriangleTile"), QStringLiteral("Triangle Tile"), builtIn({C::TileEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI),
                     numberInput("inputWidth", A::TypeDistance, "Width", 100, 1.0, 10000.0, 1, 200)},
                    triangleTileOutput};
  out << FilterSpec{QStringLiteral("CIParallelogramTile"), QStringLiteral("Parallelogram Tile"), builtIn({C::TileEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI),
                     numberInput("inputAcuteAngle", A::TypeAngle, "Acute Angle", M_PI / 2, none, none, -M_PI, M_PI),
                     numberInput("inputWidth", A::TypeDistance, "Width", 25, 1.0, 10000.0, 1, 100)},
                    parallelogramTileOutput};
}

}  // namespace tvx::imaging
