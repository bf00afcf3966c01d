// Stylising effects: bloom and gloom, edges, edge work, comic, pointillize, crystallize,
// pixellate (square and hexagonal), height field from a mask.

#include <cmath>
#include <cstdint>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

// A blurred copy of `src` (rendered over r grown by the reach) for the pixels of r.
Plane blurredFor(const FilterImage& in, const PixelRect& r, double sigma, Plane* sourceOut = nullptr) {
  int reach = gaussianReach(sigma);
  Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(reach, reach)));
  Plane b(r, Plane::Uninitialized);
  gaussianBlur(src, b, sigma);
  if (sourceOut) *sourceOut = std::move(src);
  return b;
}

FilterImage bloomOutput(const Filter& f, bool gloom) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double sigma = f.number(QStringLiteral("inputRadius"));
  float k = float(f.number(QStringLiteral("inputIntensity")));
  if (k == 0) return in;
  return FilterImageAccess::generated(in.extent(), [in, sigma, k, gloom](const PixelRect& r) {
    Plane src;
    Plane b = blurredFor(in, r, sigma, &src);
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j), g = b.at(i, j);
      if (c[3] <= 0) return splat(0);
      if (!gloom) {
        // Screen the glow over the picture: bright areas spread light.
        Vec4 s = g * k;
        Vec4 o = c + s - c * s;
        o[3] = c[3];
        for (int n = 0; n < 3; ++n) o[n] = std::min(o[n], c[3]);
        return o;
      }
      // Multiply by the blurred colour: dark areas spread shadow.
      Vec4 gc = unpremultiply(g);
      Vec4 o = c;
      for (int n = 0; n < 3; ++n) o[n] = c[n] * (1 - k + k * gc[n]);
      return o;
    });
    return out;
  });
}

// Sobel magnitude per channel on an opaque black ground.
FilterImage edgesOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float k = float(f.number(QStringLiteral("inputIntensity")));
  return FilterImageAccess::generated(in.extent(), [in, k](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(1, 1)));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      if (!src.inside(i, j)) return splat(0);
      auto p = [&](int dx, int dy) { return src.atClamped(i + dx, j + dy); };
      Vec4 gx = (p(1, -1) + p(1, 0) * 2 + p(1, 1)) - (p(-1, -1) + p(-1, 0) * 2 + p(-1, 1));
      Vec4 gy = (p(-1, 1) + p(0, 1) * 2 + p(1, 1)) - (p(-1, -1) + p(0, -1) * 2 + p(1, -1));
      Vec4 o;
      for (int n = 0; n < 3; ++n) o[n] = std::min(1.0f, k * std::sqrt(gx[n] * gx[n] + gy[n] * gy[n]));
      o[3] = 1;
      return o;
    });
    return out;
  });
}

// Black strokes where the luminance falls off across an edge (a difference of Gaussians),
// white elsewhere: a woodcut look. The luminance of a blur is the blur of the luminance, so only
// the luminance is blurred.
FilterImage edgeWorkOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  const double radius = std::max(0.5, f.number(QStringLiteral("inputRadius")));
  const int reach = gaussianReach(radius);
  return kernelImage(in, in.extent(), reach, [radius, reach](const auto& src, auto& out) {
    const PixelRect r = out.rect();
    const Channel lum = channelOf(src, r.grown(reach, reach), [](Vec4 p) { return luminance(p); });
    Channel wide(r, Plane::Uninitialized), narrow(r, Plane::Uninitialized);
    gaussianBlur(lum, wide, radius);
    gaussianBlur(lum, narrow, radius * 0.4);
    // Row by row: the strokes first for the whole row, then the pixels.
    parallelRows(r, [&](int j0, int j1) {
      std::vector<float> strokes(size_t(r.w));
      std::vector<Vec4> line(size_t(r.w));
      for (int j = j0; j < j1; ++j) {
        const float* n = narrow.row(j);
        const float* w = wide.row(j);
        for (int i = 0; i < r.w; ++i) strokes[size_t(i)] = smoothstep(-0.06f, -0.02f, n[i] - w[i]);
        for (int i = 0; i < r.w; ++i) {
          const float a = src.at(r.x + i, j)[3], v = strokes[size_t(i)];
          line[size_t(i)] = a <= 0 ? splat(0) : premultiply(Vec4{v, v, v, a});
        }
        storeLine(out, j, r.x, line.data(), r.w);
      }
    });
  });
}

// Flat, posterised colours inside black outlines.
FilterImage comicOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  const int reach = gaussianReach(1.2);
  return kernelImage(in, in.extent(), reach + 1, [](const auto& src, auto& out) {
    const PixelRect r = out.rect(), g = r.grown(1, 1);
    Plane smooth(g, Plane::Uninitialized);
    gaussianBlur(src, smooth, 1.2);
    // The luminance of the smoothed colour, once per pixel; the outline reads it nine times.
    std::vector<float> lum(size_t(g.area()));
    parallelRows(g, [&](int j0, int j1) {
      for (int j = j0; j < j1; ++j)
        for (int i = g.x; i < g.maxX(); ++i)
          lum[size_t(j - g.y) * size_t(g.w) + size_t(i - g.x)] = luminance(unpremultiply(smooth.row(j)[i - g.x]));
    });
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j);
      if (c[3] <= 0) return splat(0);
      auto l = [&](int dx, int dy) {
        return lum[size_t(j + dy - g.y) * size_t(g.w) + size_t(i + dx - g.x)];
      };
      float gx = (l(1, -1) + 2 * l(1, 0) + l(1, 1)) - (l(-1, -1) + 2 * l(-1, 0) + l(-1, 1));
      float gy = (l(-1, 1) + 2 * l(0, 1) + l(1, 1)) - (l(-1, -1) + 2 * l(0, -1) + l(1, -1));
      float edge = smoothstep(0.25f, 0.5f, std::sqrt(gx * gx + gy * gy));
      Vec4 u = unpremultiply(smooth.row(j)[i - g.x]);
      for (int n = 0; n < 3; ++n) u[n] = float(int(std::clamp(u[n], 0.0f, 1.0f) * 4.0f + 0.5f)) / 4.0f;
      Vec4 o = mix(u, Vec4{0, 0, 0, u[3]}, edge);
      o[3] = c[3];
      return premultiply(o);
    });
  });
}

// A pseudo-random number in [0, 1) for a cell, the same on every run.
double cellRandom(int64_t a, int64_t b, uint64_t salt) {
  uint64_t z = uint64_t(a) * 0x9E3779B97F4A7C15ULL ^ (uint64_t(b) + 0x632BE59BD9B4E019ULL) * 0xBF58476D1CE4E5B9ULL ^ salt;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return double(z >> 11) / double(1ULL << 53);
}

// Cells whose sample point lies beyond the picture take the colour of its nearest edge pixel,
// so that the cells along the border are not left transparent.
struct EdgeClamp {
  double x0 = -INFINITY, y0 = -INFINITY, x1 = INFINITY, y1 = INFINITY;
  explicit EdgeClamp(const FilterImage& in) {
    const FilterRect e = in.extent();
    if (e.isInfinite() || e.isEmpty()) return;
    x0 = e.x() + 0.5, y0 = e.y() + 0.5, x1 = std::max(x0, e.maxX() - 0.5), y1 = std::max(y0, e.maxY() - 0.5);
  }
  void operator()(double& x, double& y) const {
    if (std::isnan(x) || std::isnan(y)) return;
    x = std::clamp(x, x0, x1), y = std::clamp(y, y0, y1);
  }
};

// The jittered-grid sites of the cells around a rect, computed once per rendering: the same
// sites nearestSite finds, looked up instead of hashed again for every pixel.
class SiteTable {
 public:
  SiteTable(const PixelRect& r, double cx, double cy, double size) : cx_(cx), cy_(cy), size_(size) {
    gx0_ = cell(r.x + 0.5, cx) - 1, gy0_ = cell(r.y + 0.5, cy) - 1;
    const double gx1 = cell(r.maxX() - 0.5, cx) + 1, gy1 = cell(r.maxY() - 0.5, cy) + 1;
    nx_ = int(gx1 - gx0_) + 1, ny_ = int(gy1 - gy0_) + 1;
    sites_.resize(size_t(nx_) * size_t(ny_) * 2);
    for (int b = 0; b < ny_; ++b)
      for (int a = 0; a < nx_; ++a) {
        const int64_t ga = int64_t(gx0_) + a, gb = int64_t(gy0_) + b;
        double* p = &sites_[(size_t(b) * size_t(nx_) + size_t(a)) * 2];
        p[0] = cx + (double(ga) + cellRandom(ga, gb, 1)) * size;
        p[1] = cy + (double(gb) + cellRandom(ga, gb, 2)) * size;
      }
  }
  // The site nearest to (x, y), a pixel centre inside the rect, and its distance.
  void nearest(double x, double y, double& sx, double& sy, double& dist) const {
    const int a0 = int(cell(x, cx_) - gx0_) - 1, b0 = int(cell(y, cy_) - gy0_) - 1;
    double best = INFINITY;
    sx = sy = NAN;
    for (int b = std::max(0, b0); b <= std::min(ny_ - 1, b0 + 2); ++b)
      for (int a = std::max(0, a0); a <= std::min(nx_ - 1, a0 + 2); ++a) {
        const double* p = &sites_[(size_t(b) * size_t(nx_) + size_t(a)) * 2];
        const double dx = p[0] - x, dy = p[1] - y, d = dx * dx + dy * dy;
        if (d < best) best = d, sx = p[0], sy = p[1];
      }
    dist = std::sqrt(best);
  }

 private:
  // Cell numbers stay well inside the integer range even for a far-off centre (whose cells
  // then all lie far from the picture).
  double cell(double v, double c) const {
    constexpr double kCellLimit = 1e15;
    return std::clamp(std::floor((v - c) / size_), -kCellLimit, kCellLimit);
  }
  double cx_, cy_, size_, gx0_ = 0, gy0_ = 0;
  int nx_ = 0, ny_ = 0;
  std::vector<double> sites_;
};

// Each pixel shows the input at its cell's site (clamped into the picture); pointillize draws
// round dots of `radius` around the sites on white paper as opaque as the input.
FilterImage cellsOutput(const Filter& f, bool dots) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  const double radius = std::max(1.0, f.number(QStringLiteral("inputRadius")));
  const double size = dots ? radius * 2 : radius;
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  const double cx = c.x(), cy = c.y();
  const EdgeClamp clamp(in);
  // Sites lie within two cells of a pixel.
  const int grow = int(std::min(1e6, std::ceil(2 * size))) + 2;
  return kernelImage(in, in.extent(), grow, [=](const auto& src, auto& out) {
    const SiteTable table(out.rect(), cx, cy, size);
    forEachPixel(out, [&](int i, int j) {
      double sx, sy, d;
      table.nearest(i + 0.5, j + 0.5, sx, sy, d);
      if (dots && d > radius) sx = sy = NAN;
      clamp(sx, sy);
      const Vec4 p = src.sample(sx, sy);
      if (!dots) return p;
      const float a = src.at(i, j)[3];
      return p + splat(a) * (1 - p[3]);  // the dot over white paper
    });
  });
}

FilterImage crystallizeOutput(const Filter& f) { return cellsOutput(f, false); }
FilterImage pointillizeOutput(const Filter& f) { return cellsOutput(f, true); }

// Cells of `inputScale` (at least a pixel) laid around "inputCenter": each output point shows
// the input at the centre of its cell, edge-clamped. `cellCentre(px, py, s, qx, qy)` finds that
// centre (qx, qy) from the point's offset (px, py) from the grid's centre.
template <class CellCentre> FilterImage cellGridOutput(const Filter& f, CellCentre cellCentre) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double s = std::max(1.0, f.number(QStringLiteral("inputScale")));
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  double cx = c.x(), cy = c.y();
  const EdgeClamp clamp(in);
  return warpImage(in, in.extent(), [cx, cy, s, clamp, cellCentre](double x, double y, double& sx, double& sy) {
    double qx, qy;
    cellCentre(x - cx, y - cy, s, qx, qy);
    sx = cx + qx;
    sy = cy + qy;
    clamp(sx, sy);
  });
}

FilterImage pixellateOutput(const Filter& f) {
  return cellGridOutput(f, [](double px, double py, double s, double& qx, double& qy) {
    qx = (std::floor(px / s) + 0.5) * s;
    qy = (std::floor(py / s) + 0.5) * s;
  });
}

// Hexagons with flat tops whose centres are `scale` apart.
FilterImage hexagonalOutput(const Filter& f) {
  return cellGridOutput(f, [](double px, double py, double s, double& qx, double& qy) {
    double size = s / std::sqrt(3.0);  // centre to corner
    double q = (2.0 / 3.0 * px) / size, r = (-1.0 / 3.0 * px + std::sqrt(3.0) / 3.0 * py) / size;
    // Cube rounding.
    double xq = q, zq = r, yq = -xq - zq;
    double rx = std::round(xq), ry = std::round(yq), rz = std::round(zq);
    double dx = std::fabs(rx - xq), dy = std::fabs(ry - yq), dz = std::fabs(rz - zq);
    if (dx > dy && dx > dz) rx = -ry - rz;
    else if (dy <= dz) rz = -rx - ry;
    qx = size * 1.5 * rx;
    qy = size * std::sqrt(3.0) * (rz + rx / 2.0);
  });
}

// Grey heights: 0 at the edge of the white area of the mask, rising smoothly toward 1 inside.
// The mask has one value per pixel (all four channels of the thresholded picture are equal).
FilterImage heightFieldOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  const double sigma = std::max(0.5, f.number(QStringLiteral("inputRadius"))) / 2;
  const int reach = gaussianReach(sigma);
  return kernelImage(in, in.extent(), reach, [sigma, reach](const auto& src, auto& out) {
    const PixelRect r = out.rect();
    const Channel mask = channelOf(src, r.grown(reach, reach), [](Vec4 p) { return luminance(p) > 0.5f ? 1.0f : 0.0f; });
    Channel b(r, Plane::Uninitialized);
    gaussianBlur(mask, b, sigma);
    parallelRows(r, [&](int j0, int j1) {
      std::vector<Vec4> line(size_t(r.w));
      for (int j = j0; j < j1; ++j) {
        const float* m = mask.row(j) + (r.x - mask.rect().x);
        const float* heights = b.row(j);
        for (int i = 0; i < r.w; ++i) {
          const float h = m[i] > 0.5f ? smoothstep(0.5f, 1.0f, heights[i]) : 0.0f;
          line[size_t(i)] = Vec4{h, h, h, 1};
        }
        storeLine(out, j, r.x, line.data(), r.w);
      }
    });
  });
}

}  // namespace

void addStylizeFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIBloom"), QStringLiteral("Bloom"), builtIn({C::Stylize}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 10, 0.0, 1000.0, 0, 100),
                     numberInput("inputIntensity", A::TypeScalar, "Intensity", 1, 0.0, 10.0, 0, 1, 0.0)},
                    [](const Filter& f) { return bloomOutput(f, false); }};
  out << FilterSpec{QStringLiteral("CIGloom"), QStringLiteral("Gloom"), builtIn({C::Stylize}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 10, 0.0, 1000.0, 0, 100),
                     numberInput("inputIntensity", A::TypeScalar, "Intensity", 1, 0.0, 1.0, 0, 1, 0.0)},
                    [](const Filter& f) { return bloomOutput(f, true); }};
  out << FilterSpec{QStringLiteral("CIEdges"), QStringLiteral("Edges"), builtIn({C::Stylize}),
                    {imageInput(), numberInput("inputIntensity", A::TypeScalar, "Intensity", 1, 0.0, 100.0, 0, 10)},
                    edgesOutput};
  out << FilterSpec{QStringLiteral("CIEdgeWork"), QStringLiteral("Edge Work"), builtIn({C::Stylize}),
                    {imageInput(), numberInput("inputRadius", A::TypeDistance, "Radius", 3, 0.0, 100.0, 0, 20)},
                    edgeWorkOutput};
  out << FilterSpec{QStringLiteral("CIComicEffect"), QStringLiteral("Comic Effect"), builtIn({C::Stylize}),
                    {imageInput()}, comicOutput};
  out << FilterSpec{QStringLiteral("CICrystallize"), QStringLiteral("Crystallize"), builtIn({C::Stylize}),
                    {imageInput(), numberInput("inputRadius", A::TypeDistance, "Radius", 20, 1.0, 1000.0, 1, 100),
                     centerInput()},
                    crystallizeOutput};
  out << FilterSpec{QStringLiteral("CIPointillize"), QStringLiteral("Pointillize"), builtIn({C::Stylize}),
                    {imageInput(), numberInput("inputRadius", A::TypeDistance, "Radius", 20, 1.0, 1000.0, 1, 100),
                     centerInput()},
                    pointillizeOutput};
  out << FilterSpec{QStringLiteral("CIPixellate"), QStringLiteral("Pixellate"), builtIn({C::Stylize}),
                    {imageInput(), centerInput(),
                     numberInput("inputScale", A::TypeDistance, "Scale", 8, 1.0, 1000.0, 1, 100, 1.0)},
                    pixellateOutput};
  out << FilterSpec{QStringLiteral("CIHexagonalPixellate"), QStringLiteral("Hexagonal Pixellate"), builtIn({C::Stylize}),
                    {imageInput(), centerInput(),
                     numberInput("inputScale", A::TypeDistance, "Scale", 8, 1.0, 1000.0, 1, 100)},
                    hexagonalOutput};
  out << FilterSpec{QStringLiteral("CIHeightFieldFromMask"), QStringLiteral("Height Field From Mask"), builtIn({C::Stylize}),
                    {imageInput(), numberInput("inputRadius", A::TypeDistance, "Radius", 10, 0.0, 1000.0, 0, 300)},
                    heightFieldOutput};
}

}  // namespace tvx::imaging
