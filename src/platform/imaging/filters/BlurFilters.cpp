// Blurs and sharpening: Gaussian, zoom and motion blur, median, noise reduction, unsharp mask,
// luminance sharpening.

#include <climits>
#include <cmath>
#include <map>
#include <optional>

#include "platform/imaging/detail/FilterCatalog.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// One tap of a zoom pass: the source at c + (p - c)·scale, times the weight.
struct ZoomTap {
  double scale;
  float weight;
};

// One output row of a zoom pass: out[i] = own[i]·ownWeight (none without `own`) plus, for
// each tap, weight · mix(line[column[i]], line[column[i] + 1], right[i]).
struct ZoomRow {
  struct Line {
    const Vec4* line;  // indexed by column
    const int* column;
    const float* right;
    float weight;
  };
  const Vec4* own = nullptr;  // the source row at the output columns (the tap of scale 1)
  float ownWeight = 0;
  const Line* taps = nullptr;
  size_t tapCount = 0;
  size_t width = 0;
};

// mix(a, b, t) over n values; a missing row reads zero.
void mixRows(Vec4* out, const Vec4* a, const Vec4* b, float t, size_t n) {
  const Vec4 zero = splat(0);
  for (size_t x = 0; x < n; ++x) out[x] = mix(a ? a[x] : zero, b ? b[x] : zero, t);
}

void zoomRow(const ZoomRow& row, Vec4* out) {
  for (size_t i = 0; i < row.width; ++i) {
    Vec4 acc = row.own ? row.own[i] * row.ownWeight : splat(0);
    for (size_t t = 0; t < row.tapCount; ++t) {
      const ZoomRow::Line& l = row.taps[t];
      const Vec4* p = l.line + l.column[i];
      acc += mix(p[0], p[1], l.right[i]) * l.weight;
    }
    out[i] = acc;
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same two pixels at a time on processors with AVX: each lane does the operations above in
// the same order (no fused multiply-add), so the results are the same bits.
__attribute__((target("avx"))) void mixRowsAvx(Vec4* out, const Vec4* a, const Vec4* b, float t, size_t n) {
  const __m256 tt = _mm256_set1_ps(t), zero = _mm256_setzero_ps();
  float* o = reinterpret_cast<float*>(out);
  const float* fa = reinterpret_cast<const float*>(a);
  const float* fb = reinterpret_cast<const float*>(b);
  size_t x = 0;
  for (; x + 2 <= n; x += 2) {
    const __m256 va = a ? _mm256_loadu_ps(fa + 4 * x) : zero, vb = b ? _mm256_loadu_ps(fb + 4 * x) : zero;
    _mm256_storeu_ps(o + 4 * x, _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), tt)));
  }
  if (x < n) mixRows(out + x, a ? a + x : nullptr, b ? b + x : nullptr, t, n - x);
}

__attribute__((target("avx"))) void zoomRowAvx(const ZoomRow& row, Vec4* out) {
  const size_t w = row.width;
  float* o = reinterpret_cast<float*>(out);
  size_t i = 0;
  for (; i + 2 <= w; i += 2) {
    __m256 acc = row.own ? _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(row.own + i)),
                                         _mm256_set1_ps(row.ownWeight))
                         : _mm256_setzero_ps();
    for (size_t t = 0; t < row.tapCount; ++t) {
      const ZoomRow::Line& l = row.taps[t];
      const float* p0 = reinterpret_cast<const float*>(l.line + l.column[i]);
      const float* p1 = reinterpret_cast<const float*>(l.line + l.column[i + 1]);
      const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p0)), _mm_loadu_ps(p1), 1);
      const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p0 + 4)), _mm_loadu_ps(p1 + 4), 1);
      const __m256 tx = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(l.right[i])), _mm_set1_ps(l.right[i + 1]), 1);
      const __m256 v = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tx));
      acc = _mm256_add_ps(acc, _mm256_mul_ps(v, _mm256_set1_ps(l.weight)));
    }
    _mm256_storeu_ps(o + 4 * i, acc);
  }
  if (i < w) {
    ZoomRow rest = row;
    std::vector<ZoomRow::Line> taps(row.taps, row.taps + row.tapCount);
    for (auto& l : taps) l.column += i, l.right += i;
    rest.taps = taps.data();
    rest.own = row.own ? row.own + i : nullptr;
    rest.width = w - i;
    zoomRow(rest, out + i);
  }
}

#else
void mixRowsAvx(Vec4* out, const Vec4* a, const Vec4* b, float t, size_t n) { mixRows(out, a, b, t, n); }
void zoomRowAvx(const ZoomRow& row, Vec4* out) { zoomRow(row, out); }
#endif

// out(p) = the sum over the taps of weight · src sampled bilinearly at c + (p - c)·scale
// (transparent outside src). The columns a tap reads depend only on the output column and the
// rows only on the output row, so each tap's columns and horizontal weights are found once per
// pass, and for each output row each tap's two source rows are first mixed into one line
// (zero outside the source), which the output row then reads at those columns. A tap of scale
// 1 reads the source row itself.
template <class Out>
void zoomPass(const Plane& src, Out& out, double cx, double cy, const std::vector<ZoomTap>& taps) {
  const PixelRect r = out.rect(), sr = src.rect();
  if (r.isEmpty()) return;
  const bool avx = wideVectorsAvailable();
  const size_t w = size_t(r.w);
  float ownWeight = 0;
  std::vector<ZoomTap> mixed;
  for (const ZoomTap& t : taps) {
    if (t.scale == 1.0)
      ownWeight += t.weight;
    else
      mixed.push_back(t);
  }
  // Where the output columns reach past the source's, the tap of scale 1 reads a copy of the
  // source row with zeros around it (the same sums in the same order as where they do not).
  const bool ownInside = sr.x <= r.x && r.maxX() <= sr.maxX();
  const size_t n = mixed.size();
  // Per tap and column: the left column read (held to [sr.x - 2, sr.maxX()], where both columns
  // read are zero when the point lies outside) and the weight of the right one.
  std::vector<int> column(n * w);
  std::vector<float> right(n * w);
  std::vector<int> first(n), last(n);  // the columns each tap's line covers
  for (size_t t = 0; t < n; ++t) {
    const double s = mixed[t].scale;
    int lo = INT_MAX, hi = INT_MIN;
    for (int i = r.x; i < r.maxX(); ++i) {
      const double fx = cx + (i + 0.5 - cx) * s - 0.5;
      int ix;
      float tx = 0;
      if (fx >= sr.x - 1.0 && fx < sr.maxX()) {
        ix = floorInside(fx);
        tx = float(fx - ix);
      } else {
        ix = fx < sr.x ? sr.x - 2 : sr.maxX();  // also NaN
      }
      column[t * w + size_t(i - r.x)] = ix;
      right[t * w + size_t(i - r.x)] = tx;
      lo = std::min(lo, ix), hi = std::max(hi, ix + 1);
    }
    first[t] = lo, last[t] = hi;
  }
  parallelRows(r, [&](int j0, int j1) {
    std::vector<std::vector<Vec4>> lines(n);
    for (size_t t = 0; t < n; ++t) lines[t].resize(size_t(last[t] - first[t] + 1));
    std::vector<ZoomRow::Line> rowTaps(n);
    std::vector<Vec4> result(w), own(ownInside ? 0 : w);
    for (int j = j0; j < j1; ++j) {
      const double py = j + 0.5;
      for (size_t t = 0; t < n; ++t) {
        // Tap t's line: the two source rows around its point's row, mixed.
        Vec4* line = lines[t].data();
        const int lo = first[t], hi = last[t];
        rowTaps[t] = ZoomRow::Line{line - lo, column.data() + t * w, right.data() + t * w, mixed[t].weight};
        const double fy = cy + (py - cy) * mixed[t].scale - 0.5;
        const bool rowsInside = fy > sr.y - 1.0 && fy < sr.maxY();  // false for NaN
        const int jy = rowsInside ? floorInside(fy) : 0;
        const float ty = rowsInside ? float(fy - jy) : 0.0f;
        const Vec4* r0 = rowsInside && sr.containsRow(jy) ? src.row(jy) - sr.x : nullptr;
        const Vec4* r1 = rowsInside && sr.containsRow(jy + 1) ? src.row(jy + 1) - sr.x : nullptr;
        const int a = std::max(lo, sr.x), b = std::min(hi + 1, sr.maxX());
        Vec4* l = line - lo;
        if (!(r0 || r1) || a >= b) {
          std::fill(line, line + (hi - lo + 1), splat(0));
          continue;
        }
        std::fill(l + lo, l + a, splat(0));
        std::fill(l + b, l + hi + 1, splat(0));
        (avx ? mixRowsAvx : mixRows)(l + a, r0 ? r0 + a : nullptr, r1 ? r1 + a : nullptr, ty, size_t(b - a));
      }
      ZoomRow row;
      if (ownWeight != 0 && sr.containsRow(j)) {
        if (ownInside) {
          row.own = src.row(j) + (r.x - sr.x);
        } else {
          readLine(src, j, r.x, r.w, own.data());
          row.own = own.data();
        }
        row.ownWeight = ownWeight;
      }
      row.taps = rowTaps.data();
      row.tapCount = n;
      row.width = w;
      (avx ? zoomRowAvx : zoomRow)(row, result.data());
      storeLine(out, j, r.x, result.data(), r.w);
    }
  });
}

// A streak shorter than the distance to the centre (amount below 100) in a few passes of a few
// taps each. The average over the scales s in [1 - k, 1] of the input at c + (p - c)·s is
// close to the sum over the scales σ^T, T = 0 .. N - 1 with σ^N = 1 - k, weighted by σ^T (the
// length of the range each stands for). Writing T in base n, that sum is a product of passes:
// pass m has the n taps σ^(t·n^m), t = 0 .. n - 1, weighted by σ^(t·n^m), and each pass
// samples the one before. Three passes of four taps place 64 samples along the streak at the
// cost of 12 per pixel (three of them, of scale 1, read the pixel itself).
FilterImage zoomBlurPasses(const FilterImage& in, const FilterVector& c, double k) {
  constexpr int kTaps = 4, kPasses = 3;
  const double cx = c.x(), cy = c.y();
  int count = 1;
  for (int m = 0; m < kPasses; ++m) count *= kTaps;
  std::vector<std::vector<ZoomTap>> passes(kPasses);
  std::vector<double> smallest(kPasses);  // the smallest scale of each pass
  int stride = 1;
  for (int m = 0; m < kPasses; ++m, stride *= kTaps) {
    double total = 0;
    for (int t = 0; t < kTaps; ++t) total += std::pow(1 - k, double(t * stride) / count);
    for (int t = 0; t < kTaps; ++t) {
      const double s = std::pow(1 - k, double(t * stride) / count);
      passes[size_t(m)].push_back(ZoomTap{s, float(s / total)});
    }
    smallest[size_t(m)] = passes[size_t(m)].back().scale;
  }
  // The rects each pass is made over for an output rect, last pass first; none when a far-off
  // centre would need a huge pass (such rects take the direct way). Pass m's output only has
  // colour at points whose samples, at scales down to the product of the smallest scales of
  // passes 0 .. m, reach the input.
  const PixelRect everywhere = pixelRectFor(FilterRect::infinite());
  std::vector<PixelRect> reached(kPasses, everywhere);
  if (!in.extent().isInfinite()) {
    const PixelRect e = pixelRectFor(in.extent());
    double product = 1;
    for (int m = 0; m < kPasses; ++m) {
      product *= smallest[size_t(m)];
      reached[size_t(m)] = scaledCover(e, cx, cy, 1 / product, 2);
    }
  }
  auto passRects = [=](const PixelRect& r) {
    std::vector<PixelRect> rects(kPasses);
    rects[kPasses - 1] = r;
    for (int m = kPasses - 1; m > 0; --m) {
      const PixelRect p = scaledCover(rects[size_t(m)], cx, cy, smallest[size_t(m)], 2).intersected(reached[size_t(m - 1)]);
      if (p.area() > 4 * r.area() + 4096) return std::optional<std::vector<PixelRect>>();
      rects[size_t(m - 1)] = p;
    }
    return std::optional<std::vector<PixelRect>>(rects);
  };
  // Renders the passes over their rects; the last one writes `out`.
  auto run = [=](const std::vector<PixelRect>& rects, auto& out) {
    Plane src = FilterImageAccess::renderPlane(
        in, FilterImageAccess::regionOf(in, scaledCover(rects[0], cx, cy, smallest[0], 2)));
    for (int m = 0; m + 1 < kPasses; ++m) {
      Plane next(rects[size_t(m)], Plane::Uninitialized);
      if (!next.isEmpty()) zoomPass(src, next, cx, cy, passes[size_t(m)]);
      src = std::move(next);
    }
    zoomPass(src, out, cx, cy, passes[kPasses - 1]);
  };
  const FilterImage direct = zoomBlurDirect(in, c, k);
  return FilterImageAccess::generated(
      in.extent(),
      [=](const PixelRect& r) {
        const auto rects = passRects(r);
        if (!rects) return FilterImageAccess::renderPlane(direct, r);
        Plane out(r, Plane::Uninitialized);
        run(*rects, out);
        return out;
      },
      [=](const Target8& out) {
        const auto rects = passRects(out.rect());
        if (!rects) {
          FilterImageAccess::renderInto(direct, out);
        } else {
          run(*rects, out);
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
  return k < 0.95 ? zoomBlurPasses(in, c, k) : zoomBlurDirect(in, c, k);
}

// One tap of a convolution that is symmetric about its centre: the tap and its mirror image,
// the source pixels at (i + di, j + dj) and (i - di, j - dj), times the weight.
struct HalfTap {
  int di, dj;
  float weight;
};

// One output row of such a convolution: out[i] = centre[i]·centreWeight plus, for each tap,
// weight · (a[t][i] + b[t][i]), where a[t] and b[t] point at the tap's two source rows.
struct SymmetricRow {
  const Vec4* centre;
  float centreWeight;
  const Vec4* const* a;
  const Vec4* const* b;
  const float* weight;
  size_t taps, width;
};

void symmetricRow(const SymmetricRow& row, size_t i0, Vec4* out) {
  for (size_t i = i0; i < row.width; ++i) {
    Vec4 acc = row.centre[i] * row.centreWeight;
    for (size_t t = 0; t < row.taps; ++t) acc += (row.a[t][i] + row.b[t][i]) * row.weight[t];
    out[i] = acc;
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Pixels k and k + 1.
__attribute__((target("avx"))) inline __m256 pixelPair(const Vec4* p, size_t k) {
  return _mm256_loadu_ps(reinterpret_cast<const float*>(p + k));
}

// The same four pixels at a time with AVX, lane by lane the same operations in the same order.
__attribute__((target("avx"))) void symmetricRowAvx(const SymmetricRow& row, Vec4* out) {
  size_t i = 0;
  const __m256 w0 = _mm256_set1_ps(row.centreWeight);
  for (; i + 4 <= row.width; i += 4) {
    __m256 acc0 = _mm256_mul_ps(pixelPair(row.centre, i), w0), acc1 = _mm256_mul_ps(pixelPair(row.centre, i + 2), w0);
    for (size_t t = 0; t < row.taps; ++t) {
      const __m256 w = _mm256_set1_ps(row.weight[t]);
      const Vec4 *a = row.a[t], *b = row.b[t];
      acc0 = _mm256_add_ps(acc0, _mm256_mul_ps(_mm256_add_ps(pixelPair(a, i), pixelPair(b, i)), w));
      acc1 = _mm256_add_ps(acc1, _mm256_mul_ps(_mm256_add_ps(pixelPair(a, i + 2), pixelPair(b, i + 2)), w));
    }
    _mm256_storeu_ps(reinterpret_cast<float*>(out + i), acc0);
    _mm256_storeu_ps(reinterpret_cast<float*>(out + i + 2), acc1);
  }
  symmetricRow(row, i, out);
}
#else
void symmetricRowAvx(const SymmetricRow& row, Vec4* out) { symmetricRow(row, 0, out); }
#endif

// out = the symmetric convolution of src (transparent outside it). Each band reads the source
// rows it needs once into working values, with the columns the taps reach on either side.
template <class Src, class Out>
void symmetricConvolution(const Src& src, Out& out, float centreWeight, const std::vector<HalfTap>& taps) {
  const PixelRect r = out.rect();
  int gx = 0, gy = 0;
  for (const HalfTap& t : taps) gx = std::max(gx, std::abs(t.di)), gy = std::max(gy, std::abs(t.dj));
  const size_t n = taps.size(), stride = size_t(r.w + 2 * gx);
  std::vector<float> weights(n);
  for (size_t t = 0; t < n; ++t) weights[t] = taps[t].weight;
  const bool avx = wideVectorsAvailable();
  parallelRows(r, [&](int j0, int j1) {
    const int y0 = j0 - gy, rows = j1 - j0 + 2 * gy;
    std::vector<Vec4> buffer(size_t(rows) * stride);
    for (int y = 0; y < rows; ++y) readLine(src, y0 + y, r.x - gx, int(stride), buffer.data() + size_t(y) * stride);
    // Row y, indexed by i - r.x.
    auto line = [&](int y) { return buffer.data() + size_t(y - y0) * stride + size_t(gx); };
    std::vector<const Vec4*> a(n), b(n);
    std::vector<Vec4> result(size_t(r.w));
    for (int j = j0; j < j1; ++j) {
      for (size_t t = 0; t < n; ++t) a[t] = line(j + taps[t].dj) + taps[t].di, b[t] = line(j - taps[t].dj) - taps[t].di;
      const SymmetricRow row{line(j), centreWeight, a.data(), b.data(), weights.data(), n, size_t(r.w)};
      if (avx)
        symmetricRowAvx(row, result.data());
      else
        symmetricRow(row, 0, result.data());
      storeLine(out, j, r.x, result.data(), r.w);
    }
  });
}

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
  // output pixel, so the blur is one fixed convolution: its taps, equal offsets merged. The
  // samples lie in pairs about the centre, so the convolution is symmetric about it (up to
  // rounding, which averaging each tap with its mirror image removes).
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
  float centre = 0;
  std::vector<HalfTap> taps;
  for (const auto& [at, weight] : merged) {
    const int dj = at.first, di = at.second;
    if (dj == 0 && di == 0) {
      centre = float(weight);
      continue;
    }
    if (dj < 0 || (dj == 0 && di < 0)) continue;  // the mirror image of a tap of the other half
    const auto mirror = merged.find({-dj, -di});
    const double both = (weight + (mirror == merged.end() ? 0.0 : mirror->second)) / 2;
    if (both > 1e-9) taps.push_back(HalfTap{di, dj, float(both)});
  }
  for (const auto& [at, weight] : merged) {
    // Taps of the other half whose mirror image has no weight of its own.
    const int dj = at.first, di = at.second;
    if (!(dj < 0 || (dj == 0 && di < 0)) || merged.count({-dj, -di})) continue;
    if (weight / 2 > 1e-9) taps.push_back(HalfTap{-di, -dj, float(weight / 2)});
  }
  int gx = int(std::ceil(std::fabs(dx) * radius)) + 1, gy = int(std::ceil(std::fabs(dy) * radius)) + 1;
  return kernelImage(in, grownExtent(in, gx, gy), std::max(gx, gy), [centre, taps](const auto& src, auto& out) {
    symmetricConvolution(src, out, centre, taps);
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

using Int4 = int __attribute__((vector_size(16)));

// Pixels [x0, x0 + n) of row y of a source read with coordinates held to its rect (as
// atClamped reads them); the source's rect is not empty.
template <class Src> void readClampedLine(const Src& src, int y, int x0, int n, Vec4* line) {
  const PixelRect sr = src.rect();
  y = std::clamp(y, sr.y, sr.maxY() - 1);
  const int a = std::clamp(x0, sr.x, sr.maxX()), b = std::clamp(x0 + n, sr.x, sr.maxX());
  if (a < b) readLine(src, y, a, b - a, line + (a - x0));
  const Vec4 left = src.at(sr.x, y), right = src.at(sr.maxX() - 1, y);
  std::fill(line, line + (a - x0), left);
  std::fill(line + (b - x0), line + n, right);
}

FilterImage noiseReductionOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float level = float(f.number(QStringLiteral("inputNoiseLevel")));
  float sharpness = float(f.number(QStringLiteral("inputSharpness")));
  return kernelImage(in, in.extent(), 1, [level, sharpness](const auto& src, auto& out) {
    // Neighbours whose luminance differs from the pixel's by less than the noise level are
    // averaged in; where some neighbour differs more there is an edge, which is sharpened.
    // Each band reads its rows and one more above and below once, with their luminance.
    const PixelRect r = out.rect(), sr = src.rect();
    const PixelRect inside = r.intersected(sr);
    parallelRows(r, [&](int j0, int j1) {
      std::vector<Vec4> result(size_t(r.w));
      if (inside.isEmpty()) {
        for (int j = j0; j < j1; ++j) storeLine(out, j, r.x, result.data(), r.w);  // zero
        return;
      }
      // Columns inside.x - 1 .. inside.maxX() of rows j0 - 1 .. j1.
      const int x0 = inside.x - 1, n = inside.w + 2, rows = j1 - j0 + 2;
      std::vector<Vec4> px(size_t(rows) * size_t(n));
      std::vector<float> lum(px.size());
      for (int y = 0; y < rows; ++y) {
        Vec4* line = px.data() + size_t(y) * size_t(n);
        readClampedLine(src, j0 - 1 + y, x0, n, line);
        for (int x = 0; x < n; ++x) lum[size_t(y) * size_t(n) + size_t(x)] = luminance(line[x]);
      }
      std::vector<Vec4> columns(static_cast<size_t>(n));  // the sums of the three rows around the output row
      for (int j = j0; j < j1; ++j) {
        std::fill(result.begin(), result.end(), splat(0));
        if (inside.containsRow(j)) {
          const size_t mid = size_t(j - j0 + 1) * size_t(n);
          const Vec4 *up = px.data() + mid + size_t(n), *c = px.data() + mid, *down = px.data() + mid - size_t(n);
          const float *lu = lum.data() + mid + size_t(n), *lc = lum.data() + mid, *ld = lum.data() + mid - size_t(n);
          for (int x = 0; x < n; ++x) columns[size_t(x)] = down[x] + c[x] + up[x];
          Vec4* o = result.data() + (inside.x - r.x) - 1;  // indexed by x
          // The eight neighbours: their rows, luminance rows and column offsets.
          const Vec4* rowsOf[8] = {down, down, down, c, c, up, up, up};
          const float* lumsOf[8] = {ld, ld, ld, lc, lc, lu, lu, lu};
          static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
          // Where some neighbour differs more than the noise level there is an edge, which is
          // sharpened. Without branches: noise makes the outcome of each comparison a toss-up.
          const auto finish = [&](int x, Vec4 smooth, int count) {
            const Vec4 p = c[x];
            Vec4 v = smooth / float(count);
            if (count < 9 && sharpness != 0) {
              const Vec4 all = columns[size_t(x - 1)] + columns[size_t(x)] + columns[size_t(x + 1)] - p;
              v += (p - all / 8.0f) * sharpness;
            }
            v = clamp01(v);
            o[x] = vmin(splat(v[3]), v);  // colour no more than alpha
          };
          const Int4 magnitude = Int4{0, 0, 0, 0} + 0x7fffffff;
          int x = 1;
          // Four pixels at a time compare their luminance with a neighbour's in one go.
          for (; x + 4 < n; x += 4) {
            const Vec4 lum4 = {lc[x], lc[x + 1], lc[x + 2], lc[x + 3]};
            Vec4 smooth[4] = {c[x], c[x + 1], c[x + 2], c[x + 3]};
            Int4 counts = Int4{1, 1, 1, 1};
            for (int k = 0; k < 8; ++k) {
              const float* ln = lumsOf[k] + x + kDx[k];
              const Vec4 d = Vec4{ln[0], ln[1], ln[2], ln[3]} - lum4;
              const Vec4 distance = reinterpret_cast<Vec4>(reinterpret_cast<Int4>(d) & magnitude);
              const Int4 near = distance < splat(level);  // -1 where near
              counts -= near;
              const Vec4* q = rowsOf[k] + x + kDx[k];
              smooth[0] += reinterpret_cast<Vec4>(reinterpret_cast<Int4>(q[0]) & __builtin_shufflevector(near, near, 0, 0, 0, 0));
              smooth[1] += reinterpret_cast<Vec4>(reinterpret_cast<Int4>(q[1]) & __builtin_shufflevector(near, near, 1, 1, 1, 1));
              smooth[2] += reinterpret_cast<Vec4>(reinterpret_cast<Int4>(q[2]) & __builtin_shufflevector(near, near, 2, 2, 2, 2));
              smooth[3] += reinterpret_cast<Vec4>(reinterpret_cast<Int4>(q[3]) & __builtin_shufflevector(near, near, 3, 3, 3, 3));
            }
            for (int q = 0; q < 4; ++q) finish(x + q, smooth[q], counts[q]);
          }
          for (; x + 1 < n; ++x) {
            Vec4 smooth = c[x];
            int count = 1;
            for (int k = 0; k < 8; ++k) {
              const float d = lumsOf[k][x + kDx[k]] - lc[x];
              const int near = -int(std::fabs(d) < level);
              count -= near;
              const Vec4 q = rowsOf[k][x + kDx[k]];
              smooth += reinterpret_cast<Vec4>(reinterpret_cast<Int4>(q) & (Int4{0, 0, 0, 0} + near));
            }
            finish(x, smooth, count);
          }
        }
        storeLine(out, j, r.x, result.data(), r.w);
      }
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
