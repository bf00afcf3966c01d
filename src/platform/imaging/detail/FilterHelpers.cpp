// Building blocks the filter families share: per-pixel maps, warps and the Gaussian.

#include <cmath>
#include <mutex>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

FilterImage mapImage(const FilterImage& input, std::function<Vec4(Vec4)> f) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(input.extent(), [input, f](const PixelRect& r) {
    Plane in = FilterImageAccess::renderPlane(input, r);
    Plane out(r);
    mapPixels(in, out, f);
    return out;
  });
}

FilterImage warpImage(const FilterImage& input, const FilterRect& outputExtent, PointMap map) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(outputExtent, [input, map](const PixelRect& r) {
    // Where the output rect samples the input.
    std::mutex m;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    parallelRows(r, [&](int j0, int j1) {
      double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
      for (int j = j0; j < j1; ++j)
        for (int i = r.x; i < r.maxX(); ++i) {
          double sx, sy;
          map(i + 0.5, j + 0.5, sx, sy);
          if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
          bx0 = std::min(bx0, sx), by0 = std::min(by0, sy);
          bx1 = std::max(bx1, sx), by1 = std::max(by1, sy);
        }
      std::lock_guard<std::mutex> lock(m);
      x0 = std::min(x0, bx0), y0 = std::min(y0, by0), x1 = std::max(x1, bx1), y1 = std::max(y1, by1);
    });
    Plane out(r);
    if (!(x1 >= x0 && y1 >= y0)) return out;
    FilterRect need(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
    PixelRect roi = FilterImageAccess::regionOf(input, pixelRectFor(need.intersected(input.extent()).integral()));
    if (roi.isEmpty()) return out;
    Plane src = FilterImageAccess::renderPlane(input, roi);
    forEachPixel(out, [&](int i, int j) {
      double sx, sy;
      map(i + 0.5, j + 0.5, sx, sy);
      return src.sample(sx, sy);
    });
    return out;
  });
}

// ---- Gaussian ------------------------------------------------------------------------------------
//
// Up to kExactSigma the kernel is the sampled Gaussian, cut at 3 sigma and normalised; above it
// three box passes of odd widths approximate it at a cost that does not grow with the radius.
// Both are symmetric and keep the total of every channel.

namespace {

constexpr double kExactSigma = 24.0;

struct BoxSizes {
  int r[3];
  int reach() const { return r[0] + r[1] + r[2]; }
};

BoxSizes boxSizes(double sigma) {
  const int n = 3;
  double wIdeal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int wl = int(std::floor(wIdeal));
  if (wl % 2 == 0) --wl;
  int wu = wl + 2;
  double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  int m = int(std::lround(mIdeal));
  BoxSizes b;
  for (int i = 0; i < n; ++i) b.r[i] = ((i < m ? wl : wu) - 1) / 2;
  return b;
}

std::vector<float> gaussianWeights(double sigma, int reach) {
  std::vector<float> w(size_t(reach) + 1);
  double sum = 0;
  std::vector<double> d(size_t(reach) + 1);
  for (int k = 0; k <= reach; ++k) {
    d[size_t(k)] = std::exp(-double(k) * k / (2.0 * sigma * sigma));
    sum += k == 0 ? d[0] : 2 * d[size_t(k)];
  }
  for (int k = 0; k <= reach; ++k) w[size_t(k)] = float(d[size_t(k)] / sum);
  return w;
}

// One line: src holds n + 2 * reach values, dst receives n.
struct LineBlur {
  double sigma;
  int reach;
  bool exact;
  std::vector<float> weights;  // exact: w[0..reach]
  BoxSizes boxes{};

  explicit LineBlur(double s) : sigma(s) {
    exact = s <= kExactSigma;
    if (exact) {
      reach = int(std::ceil(3.0 * s));
      weights = gaussianWeights(s, reach);
    } else {
      boxes = boxSizes(s);
      reach = boxes.reach();
    }
  }

  void run(const Vec4* src, int n, Vec4* dst, std::vector<Vec4>& scratchA, std::vector<Vec4>& scratchB) const {
    if (exact) {
      const float* w = weights.data();
      for (int i = 0; i < n; ++i) {
        const Vec4* c = src + i + reach;
        Vec4 acc = c[0] * w[0];
        for (int k = 1; k <= reach; ++k) acc += (c[k] + c[-k]) * w[k];
        dst[i] = acc;
      }
      return;
    }
    // Three running-sum boxes; each pass shortens the line by twice its radius.
    int len = n + 2 * reach;
    scratchA.assign(src, src + len);
    for (int p = 0; p < 3; ++p) {
      int r = boxes.r[p];
      int outLen = len - 2 * r;
      scratchB.resize(size_t(outLen));
      float inv = 1.0f / float(2 * r + 1);
      Vec4 sum = splat(0);
      for (int k = 0; k < 2 * r + 1; ++k) sum += scratchA[size_t(k)];
      for (int i = 0; i < outLen; ++i) {
        scratchB[size_t(i)] = sum * inv;
        if (i + 1 < outLen) sum += scratchA[size_t(i + 2 * r + 1)] - scratchA[size_t(i)];
      }
      scratchA.swap(scratchB);
      len = outLen;
    }
    std::copy(scratchA.begin(), scratchA.begin() + n, dst);
  }
};

Plane transposed(const Plane& p) {
  const PixelRect r = p.rect();
  Plane t(PixelRect{r.y, r.x, r.h, r.w});
  parallelRows(t.rect(), [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {  // t row j = p column j
      Vec4* d = t.row(j);
      for (int i = 0; i < r.h; ++i) d[i] = p.row(r.y + i)[j - r.x];
    }
  });
  return t;
}

// out(i, j) = blur of src along rows, for out's rect; src is transparent outside its rect.
void blurRows(const Plane& src, Plane& out, const LineBlur& blur) {
  const PixelRect r = out.rect();
  const int reach = blur.reach;
  parallelRows(r, [&](int j0, int j1) {
    std::vector<Vec4> line(size_t(r.w + 2 * reach)), a, b;
    for (int j = j0; j < j1; ++j) {
      const int start = r.x - reach;
      std::fill(line.begin(), line.end(), splat(0));
      PixelRect have = PixelRect{start, j, r.w + 2 * reach, 1}.intersected(src.rect());
      if (have.isEmpty()) {
        std::fill(out.row(j), out.row(j) + r.w, splat(0));
        continue;
      }
      const Vec4* s = src.row(j) + (have.x - src.rect().x);
      std::copy(s, s + have.w, line.begin() + (have.x - start));
      blur.run(line.data(), r.w, out.row(j), a, b);
    }
  });
}

}  // namespace

int gaussianReach(double sigma) { return sigma <= 0 ? 0 : LineBlur(sigma).reach; }

void gaussianBlur(const Plane& in, Plane& out, double sigma) {
  const PixelRect r = out.rect();
  if (r.isEmpty()) return;
  if (!(sigma > 0)) {
    out = in.copied(r);
    return;
  }
  LineBlur blur(sigma);
  const int reach = blur.reach;
  // Horizontal pass over the rows the vertical pass needs, then the vertical pass on the
  // transposed result (so both passes run along contiguous rows).
  Plane h(PixelRect{r.x, r.y - reach, r.w, r.h + 2 * reach});
  blurRows(in, h, blur);
  Plane ht = transposed(h);
  Plane vt(PixelRect{r.y, r.x, r.h, r.w});
  blurRows(ht, vt, blur);
  out = transposed(vt);
}

}  // namespace tvx::imaging
