// Blurs and sharpening: Gaussian, zoom and motion blur, median, noise reduction, unsharp mask,
// luminance sharpening.

#include <cmath>
#include <map>
#include <optional>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

FilterRect grownExtent(const FilterImage& in, double dx, double dy) {
  FilterRect e = in.extent();
  return e.isInfinite() ? e : e.insetBy(-dx, -dy);
}

FilterImage gaussianOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double sigma = f.number(QStringLiteral("inputRadius"));
  if (sigma <= 0) return in;
  int reach = gaussianReach(sigma);
  return kernelImage(in, grownExtent(in, reach, reach), reach,
                     [sigma](const auto& src, auto& out) { gaussianBlur(src, out, sigma); });
}

FilterImage zoomBlurDirect(const FilterImage& in, const FilterVector& c, double k) {
  // Each pixel averages the input along the line toward the centre; the streak is `amount`
  // percent of the pixel's distance from the centre.
  const double cx = c.x(), cy = c.y();
  return FilterImageAccess::generated(in.extent(), [in, cx, cy, k](const PixelRect& r) {
    // Samples lie between each point and its image scaled by (1 - k) about the centre.
    double ax = cx + (r.x - cx) * (1 - k), ay = cy + (r.y - cy) * (1 - k);
    double bx = cx + (r.maxX() - cx) * (1 - k), by = cy + (r.maxY() - cy) * (1 - k);
    FilterRect need = FilterRect(r.x, r.y, r.w, r.h)
                          .united(FilterRect(std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)))
                          .insetBy(-2, -2);
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, pixelRectFor(need.integral())));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      double px = i + 0.5, py = j + 0.5;
      double len = k * std::hypot(px - cx, py - cy);
      int n = std::clamp(int(std::ceil(len)), 1, 64);
      Vec4 acc = splat(0);
      for (int s = 0; s <= n; ++s) {
        double t = k * double(s) / n;
        acc += src.sample(px + (cx - px) * t, py + (cy - py) * t);
      }
      return acc / float(n + 1);
    });
    return out;
  });
}

// The bounding box of a rect and its image scaled by `scale` about (cx, cy), grown by `margin`.
PixelRect scaledCover(const PixelRect& r, double cx, double cy, double scale, int margin) {
  double ax = cx + (r.x - cx) * scale, ay = cy + (r.y - cy) * scale;
  double bx = cx + (r.maxX() - cx) * scale, by = cy + (r.maxY() - cy) * scale;
  FilterRect need = FilterRect(r.x, r.y, r.w, r.h)
                        .united(FilterRect(std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)))
                        .insetBy(-margin, -margin);
  return pixelRectFor(need.integral());
}

// A streak shorter than the distance to the centre (amount below 100) in two passes of
// kSamples samples each instead of one of up to kSamples²: the average over the scales s in
// [1 - k, 1] of the input at c + (p - c)·s splits into kSamples sub-ranges [σ(1 - κ), σ] with
// σ = (1 - κ)^m, which tile the whole range; the first pass averages one sub-range's worth
// (s in [1 - κ, 1]) at every point, the second adds up the first pass at the scales σ,
// weighted by their sub-range's length σκ.
FilterImage zoomBlurTwoPass(const FilterImage& in, const FilterVector& c, double k) {
  constexpr int kSamples = 8;
  const double cx = c.x(), cy = c.y();
  const double kappa = 1 - std::pow(1 - k, 1.0 / kSamples);
  std::vector<double> scales(kSamples), sub(kSamples);
  std::vector<float> weights(kSamples);
  double total = 0;
  for (int m = 0; m < kSamples; ++m) {
    scales[size_t(m)] = std::pow(1 - kappa, m);
    total += scales[size_t(m)];
    sub[size_t(m)] = 1 - kappa * (m + 0.5) / kSamples;
  }
  for (int m = 0; m < kSamples; ++m) weights[size_t(m)] = float(scales[size_t(m)] / total);
  const double smallest = scales.back() * sub.back();
  // Where the first pass can have colour: points whose samples reach the input.
  PixelRect reached = pixelRectFor(FilterRect::infinite());
  if (!in.extent().isInfinite()) {
    const PixelRect e = pixelRectFor(in.extent());
    reached = scaledCover(e, cx, cy, 1 / sub.back(), 2);
  }
  // A far-off centre would need a huge first pass; such rects take the direct way.
  const FilterImage direct = zoomBlurDirect(in, c, k);
  auto firstRect = [=](const PixelRect& r) {
    const PixelRect p = scaledCover(r, cx, cy, scales.back(), 2).intersected(reached);
    return p.area() <= 4 * r.area() + 4096 ? std::optional<PixelRect>(p) : std::nullopt;
  };
  auto run = [=](const auto& src, const PixelRect& r, const PixelRect& firstPart, auto& out) {
    // The first pass where the second samples it.
    Plane first(firstPart, Plane::Uninitialized);
    forEachPixel(first, [&](int i, int j) {
      const double px = i + 0.5, py = j + 0.5;
      Vec4 acc = splat(0);
      for (double s : sub) acc += src.sample(cx + (px - cx) * s, cy + (py - cy) * s);
      return acc * (1.0f / kSamples);
    });
    forEachPixel(out, [&](int i, int j) {
      const double px = i + 0.5, py = j + 0.5;
      Vec4 acc = splat(0);
      for (int m = 0; m < kSamples; ++m) {
        const double s = scales[size_t(m)];
        acc += first.sample(cx + (px - cx) * s, cy + (py - cy) * s) * weights[size_t(m)];
      }
      return acc;
    });
  };
  return FilterImageAccess::generated(
      in.extent(),
      [=](const PixelRect& r) {
        const auto part = firstRect(r);
        if (!part) return FilterImageAccess::renderPlane(direct, r);
        Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, scaledCover(r, cx, cy, smallest, 4)));
        Plane out(r, Plane::Uninitialized);
        run(src, r, *part, out);
        return out;
      },
      [=](const Target8& out) {
        const auto part = firstRect(out.rect());
        if (!part) {
          FilterImageAccess::renderInto(direct, out);
          return true;
        }
        const PixelRect region = FilterImageAccess::regionOf(in, scaledCover(out.rect(), cx, cy, smallest, 4));
        View8 v;
        if (FilterImageAccess::view8(in, region, v)) {
          run(v, out.rect(), *part, out);
        } else {
          const Plane p = FilterImageAccess::renderPlane(in, region);
          run(p, out.rect(), *part, out);
        }
        return true;
      });
}

FilterImage zoomBlurOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  // Each pixel averages the input along the line toward the centre; the streak is `amount`
  // percent of the pixel's distance from the centre.
  double k = f.number(QStringLiteral("inputAmount")) / 100.0;
  if (k <= 0) return in;
  // Streaks through the centre (amount 100 and more) take the direct way.
  return k < 0.95 ? zoomBlurTwoPass(in, c, k) : zoomBlurDirect(in, c, k);
}

// One term of a fixed convolution: the source pixel at (i + di, j + dj) times the weight.
struct Tap {
  int di, dj;
  float weight;
};

FilterImage motionBlurOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double radius = f.number(QStringLiteral("inputRadius"));
  double angle = f.number(QStringLiteral("inputAngle"));
  if (radius <= 0) return in;
  const double dx = std::cos(angle), dy = std::sin(angle);
  const int steps = int(std::ceil(radius));
  // Weights fall off like a Gaussian of sigma radius / 2 along the direction of motion.
  std::vector<float> w(size_t(2 * steps + 1));
  double sum = 0;
  for (int s = -steps; s <= steps; ++s) {
    double t = s * radius / steps;
    double v = std::exp(-t * t / (2.0 * (radius / 2) * (radius / 2)));
    w[size_t(s + steps)] = float(v);
    sum += v;
  }
  for (float& v : w) v = float(v / sum);
  // Each sample along the line is bilinear between four pixels at the same offsets for every
  // output pixel, so the blur is one fixed convolution: its taps, equal offsets merged, in
  // rows.
  std::map<std::pair<int, int>, double> merged;
  for (int s = -steps; s <= steps; ++s) {
    double t = s * radius / steps;
    double ox = dx * t, oy = dy * t;
    double fx = std::floor(ox), fy = std::floor(oy);
    double tx = ox - fx, ty = oy - fy;
    int i = int(fx), j = int(fy);
    double ws = w[size_t(s + steps)];
    merged[{j, i}] += ws * (1 - tx) * (1 - ty);
    merged[{j, i + 1}] += ws * tx * (1 - ty);
    merged[{j + 1, i}] += ws * (1 - tx) * ty;
    merged[{j + 1, i + 1}] += ws * tx * ty;
  }
  std::vector<Tap> taps;
  for (const auto& [at, weight] : merged)
    if (weight > 1e-9) taps.push_back(Tap{at.second, at.first, float(weight)});
  int gx = int(std::ceil(std::fabs(dx) * radius)) + 1, gy = int(std::ceil(std::fabs(dy) * radius)) + 1;
  return planeKernelImage(in, grownExtent(in, gx, gy), std::max(gx, gy), [taps](const Plane& src, auto& out) {
    const PixelRect r = out.rect();
    parallelRows(r, [&](int j0, int j1) {
      std::vector<Vec4> line(size_t(r.w));
      for (int j = j0; j < j1; ++j) {
        std::fill(line.begin(), line.end(), splat(0));
        for (const Tap& t : taps) {
          const int sj = j + t.dj;
          if (!src.rect().containsRow(sj)) continue;
          // Output columns whose tap lands inside the source row.
          const int i0 = std::max(r.x, src.rect().x - t.di), i1 = std::min(r.maxX(), src.rect().maxX() - t.di);
          const Vec4* s = src.row(sj) - src.rect().x + t.di;
          Vec4* o = line.data() - r.x;
          for (int i = i0; i < i1; ++i) o[i] += s[i] * t.weight;
        }
        storeLine(out, j, r.x, line.data(), r.w);
      }
    });
  });
}

// The median of nine values in each lane (a sorting network: 19 exchanges).
inline Vec4 median9(Vec4 p[9]) {
  auto sort = [](Vec4& a, Vec4& b) {
    Vec4 lo = vmin(a, b), hi = vmax(a, b);
    a = lo, b = hi;
  };
  sort(p[1], p[2]), sort(p[4], p[5]), sort(p[7], p[8]);
  sort(p[0], p[1]), sort(p[3], p[4]), sort(p[6], p[7]);
  sort(p[1], p[2]), sort(p[4], p[5]), sort(p[7], p[8]);
  sort(p[0], p[3]), sort(p[5], p[8]), sort(p[4], p[7]);
  sort(p[3], p[6]), sort(p[1], p[4]), sort(p[2], p[5]);
  sort(p[4], p[7]), sort(p[4], p[2]), sort(p[6], p[4]);
  sort(p[4], p[2]);
  return p[4];
}

FilterImage medianOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  return kernelImage(in, in.extent(), 1, [](const auto& src, auto& out) {
    forEachPixel(out, [&](int i, int j) {
      if (!src.inside(i, j)) return splat(0);
      Vec4 v[9];
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) v[n++] = src.atClamped(i + dx, j + dy);
      Vec4 result = median9(v);
      for (int c = 0; c < 3; ++c) result[c] = std::min(result[c], result[3]);
      return result;
    });
  });
}

FilterImage noiseReductionOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float level = float(f.number(QStringLiteral("inputNoiseLevel")));
  float sharpness = float(f.number(QStringLiteral("inputSharpness")));
  return kernelImage(in, in.extent(), 1, [level, sharpness](const auto& src, auto& out) {
    forEachPixel(out, [&](int i, int j) {
      if (!src.inside(i, j)) return splat(0);
      // Neighbours whose luminance differs by less than the noise level are averaged in;
      // where some neighbour differs more there is an edge, which is sharpened.
      Vec4 c = src.at(i, j);
      float lc = luminance(c);
      Vec4 smooth = c, all = splat(0);
      int n = 1;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          Vec4 p = src.atClamped(i + dx, j + dy);
          all += p;
          if (std::fabs(luminance(p) - lc) < level) {
            smooth += p;
            ++n;
          } else {
            edge = true;
          }
        }
      Vec4 o = smooth / float(n);
      if (edge && sharpness != 0) o += (c - all / 8.0f) * sharpness;
      o = clamp01(o);
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
      return o;
    });
  });
}

FilterImage unsharpMaskOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double sigma = f.number(QStringLiteral("inputRadius"));
  float amount = float(f.number(QStringLiteral("inputIntensity")));
  if (amount == 0 || sigma <= 0) return in;
  int reach = gaussianReach(sigma);
  return kernelImage(in, in.extent(), reach, [sigma, amount](const auto& src, auto& out) {
    const PixelRect r = out.rect();
    Plane blurred(r, Plane::Uninitialized);
    gaussianBlur(src, blurred, sigma);
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j);
      if (c[3] <= 0) return splat(0);
      Vec4 o = c + (c - blurred.at(i, j)) * amount;
      o[3] = c[3];
      for (int k = 0; k < 3; ++k) o[k] = std::clamp(o[k], 0.0f, c[3]);
      return o;
    });
  });
}

FilterImage sharpenLuminanceOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float amount = float(f.number(QStringLiteral("inputSharpness")));
  if (amount == 0) return in;
  return kernelImage(in, in.extent(), 1, [amount](const auto& src, auto& out) {
    // Luminance of the source once per pixel; the 3x3 binomial blur reads it nine times.
    const PixelRect sr = src.rect();
    std::vector<float> lum(size_t(std::max<long long>(sr.area(), 0)));
    parallelRows(sr, [&](int j0, int j1) {
      for (int j = j0; j < j1; ++j)
        for (int i = sr.x; i < sr.maxX(); ++i) lum[size_t(j - sr.y) * size_t(sr.w) + size_t(i - sr.x)] = luminance(src.at(i, j));
    });
    auto l = [&](int i, int j) {
      i = std::clamp(i, sr.x, sr.maxX() - 1), j = std::clamp(j, sr.y, sr.maxY() - 1);
      return lum[size_t(j - sr.y) * size_t(sr.w) + size_t(i - sr.x)];
    };
    static const float kW[3] = {0.25f, 0.5f, 0.25f};
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j);
      if (c[3] <= 0 || !src.inside(i, j)) return splat(0);
      float blurred = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) blurred += kW[dx + 1] * kW[dy + 1] * l(i + dx, j + dy);
      // The luminance detail is added to all three channels, so colours keep their hue.
      float delta = amount * (luminance(c) - blurred);
      Vec4 o = c + splat(delta);
      o[3] = c[3];
      for (int k = 0; k < 3; ++k) o[k] = std::clamp(o[k], 0.0f, c[3]);
      return o;
    });
  });
}

}  // namespace

void addBlurFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIGaussianBlur"), QStringLiteral("Gaussian Blur"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 10, 0.0, 1000.0, 0, 100, 0.0)},
                    gaussianOutput};
  out << FilterSpec{QStringLiteral("CIZoomBlur"), QStringLiteral("Zoom Blur"), builtIn({C::Blur}),
                    {imageInput(), centerInput(),
                     numberInput("inputAmount", A::TypeDistance, "Amount", 20, 0.0, 200.0, 0, 200, 0.0)},
                    zoomBlurOutput};
  out << FilterSpec{QStringLiteral("CIMotionBlur"), QStringLiteral("Motion Blur"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 20, 0.0, 1000.0, 0, 100, 0.0),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI, 0.0)},
                    motionBlurOutput};
  out << FilterSpec{QStringLiteral("CIMedianFilter"), QStringLiteral("Median"), builtIn({C::Blur}),
                    {imageInput()}, medianOutput};
  out << FilterSpec{QStringLiteral("CINoiseReduction"), QStringLiteral("Noise Reduction"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputNoiseLevel", A::TypeScalar, "Noise Level", 0.02, 0.0, 1.0, 0, 0.1, 0.0),
                     numberInput("inputSharpness", A::TypeScalar, "Sharpness", 0.4, 0.0, 10.0, 0, 2, 0.0)},
                    noiseReductionOutput};
  out << FilterSpec{QStringLiteral("CIUnsharpMask"), QStringLiteral("Unsharp Mask"), builtIn({C::Sharpen}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 2.5, 0.0, 1000.0, 0, 100),
                     numberInput("inputIntensity", A::TypeScalar, "Intensity", 0.5, 0.0, 10.0, 0, 1, 0.0)},
                    unsharpMaskOutput};
  out << FilterSpec{QStringLiteral("CISharpenLuminance"), QStringLiteral("Sharpen Luminance"), builtIn({C::Sharpen}),
                    {imageInput(),
                     numberInput("inputSharpness", A::TypeScalar, "Sharpness", 0.4, 0.0, 10.0, 0, 2, 0.0)},
                    sharpenLuminanceOutput};
}

}  // namespace tvx::imaging
