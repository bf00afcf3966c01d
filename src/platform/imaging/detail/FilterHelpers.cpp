// Building blocks the filter families share: per-pixel maps, warps and the Gaussian.

#include <cmath>
#include <mutex>

#include "platform/foundation/GaussianBoxes.h"
#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

PixelRect warpRegion(const FilterImage& input, const PixelRect& r,
                     const std::function<void(double x, double y, double& sx, double& sy)>& map) {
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
  if (!(x1 >= x0 && y1 >= y0)) return PixelRect{};
  FilterRect need(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
  return FilterImageAccess::regionOf(input, pixelRectFor(need.intersected(input.extent()).integral()));
}

void readLine(const Plane& src, int j, int x0, int n, Vec4* line) {
  std::fill(line, line + n, splat(0));
  PixelRect have = PixelRect{x0, j, n, 1}.intersected(src.rect());
  if (have.isEmpty()) return;
  const Vec4* s = src.row(j) + (have.x - src.rect().x);
  std::copy(s, s + have.w, line + (have.x - x0));
}
void readLine(const View8& src, int j, int x0, int n, Vec4* line) {
  std::fill(line, line + n, splat(0));
  PixelRect have = PixelRect{x0, j, n, 1}.intersected(src.valid());
  if (have.isEmpty()) return;
  const QRgb* s = src.row(j);
  for (int i = have.x; i < have.maxX(); ++i) line[i - x0] = fromPixel(s[i]);
}

// ---- Gaussian ------------------------------------------------------------------------------------
//
// Up to kExactSigma the kernel is the sampled Gaussian, cut at 3 sigma and normalised; above it
// three box passes of odd widths approximate it (within a few percent of the peak) at a cost
// that does not grow with the radius. Both are symmetric and keep the total of every channel.

namespace {

constexpr double kExactSigma = 4.0;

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
  GaussianBoxes boxes{};

  explicit LineBlur(double s) : sigma(s) {
    exact = s <= kExactSigma;
    if (exact) {
      reach = int(std::ceil(3.0 * s));
      weights = gaussianWeights(s, reach);
    } else {
      boxes = gaussianBoxes(s);
      reach = boxes.reach();
    }
  }

  void run(const Vec4* src, int n, Vec4* dst, std::vector<Vec4>& scratchA, std::vector<Vec4>& scratchB) const {
    if (exact) {
      const float* w = weights.data();
      int i = 0;
      // Four outputs at a time: independent sums keep the adder busy.
      for (; i + 4 <= n; i += 4) {
        const Vec4* c = src + i + reach;
        Vec4 a0 = c[0] * w[0], a1 = c[1] * w[0], a2 = c[2] * w[0], a3 = c[3] * w[0];
        for (int k = 1; k <= reach; ++k) {
          const float wk = w[k];
          a0 += (c[k] + c[-k]) * wk;
          a1 += (c[1 + k] + c[1 - k]) * wk;
          a2 += (c[2 + k] + c[2 - k]) * wk;
          a3 += (c[3 + k] + c[3 - k]) * wk;
        }
        dst[i] = a0, dst[i + 1] = a1, dst[i + 2] = a2, dst[i + 3] = a3;
      }
      for (; i < n; ++i) {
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
      int r = boxes.radius[p];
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

bool rowIsEmpty(const Plane& src, int j, int x0, int n) {
  return PixelRect{x0, j, n, 1}.intersected(src.rect()).isEmpty();
}
bool rowIsEmpty(const View8& src, int j, int x0, int n) {
  return PixelRect{x0, j, n, 1}.intersected(src.valid()).isEmpty();
}

// out(i, j) = blur of src along rows, for out's rect; src is transparent outside its rect.
template <class Src> void blurRows(const Src& src, Plane& out, const LineBlur& blur) {
  const PixelRect r = out.rect();
  const int reach = blur.reach;
  parallelRows(r, [&](int j0, int j1) {
    std::vector<Vec4> line(size_t(r.w + 2 * reach)), a, b;
    for (int j = j0; j < j1; ++j) {
      const int start = r.x - reach;
      if (rowIsEmpty(src, j, start, r.w + 2 * reach)) {
        std::fill(out.row(j), out.row(j) + r.w, splat(0));
        continue;
      }
      readLine(src, j, start, r.w + 2 * reach, line.data());
      blur.run(line.data(), r.w, out.row(j), a, b);
    }
  });
}

// out(i, j) = blur of src along columns. Four neighbouring pixels of one output row are summed
// at a time in registers, reading down the columns of the source.
template <class Out> void blurColumnsExact(const Plane& src, Out& out, const LineBlur& blur) {
  const PixelRect r = out.rect();
  const int reach = blur.reach;
  const float* w = blur.weights.data();
  const size_t stride = size_t(src.rect().w);
  parallelRows(r, [&](int j0, int j1) {
    std::vector<Vec4> line(size_t(r.w));
    for (int j = j0; j < j1; ++j) {
      Vec4* o = line.data();
      const Vec4* c = src.row(j) + (r.x - src.rect().x);
      int i = 0;
      for (; i + 4 <= r.w; i += 4) {
        const Vec4* p = c + i;
        Vec4 a0 = p[0] * w[0], a1 = p[1] * w[0], a2 = p[2] * w[0], a3 = p[3] * w[0];
        for (int k = 1; k <= reach; ++k) {
          const Vec4* up = p + size_t(k) * stride;
          const Vec4* down = p - size_t(k) * stride;
          const float wk = w[k];
          a0 += (up[0] + down[0]) * wk;
          a1 += (up[1] + down[1]) * wk;
          a2 += (up[2] + down[2]) * wk;
          a3 += (up[3] + down[3]) * wk;
        }
        o[i] = a0, o[i + 1] = a1, o[i + 2] = a2, o[i + 3] = a3;
      }
      for (; i < r.w; ++i) {
        const Vec4* p = c + i;
        Vec4 acc = p[0] * w[0];
        for (int k = 1; k <= reach; ++k) acc += (p[size_t(k) * stride] + *(p - size_t(k) * stride)) * w[k];
        o[i] = acc;
      }
      storeLine(out, j, r.x, o, r.w);
    }
  });
}

// out(i, j) = box-blur of src along columns: strips of columns run down the rows with running
// sums (src covers out's columns and reach rows above and below).
template <class Out> void blurColumnsBox(const Plane& src, Out& out, const LineBlur& blur) {
  const PixelRect r = out.rect();
  const int reach = blur.reach;
  constexpr int kStrip = 32;
  const int strips = (r.w + kStrip - 1) / kStrip;
  const int rows = r.h + 2 * reach;
  parallelRows(PixelRect{0, 0, 1, strips}, [&](int s0, int s1) {
    std::vector<Vec4> a(size_t(rows) * kStrip), b(size_t(rows) * kStrip);
    for (int s = s0; s < s1; ++s) {
      const int x0 = s * kStrip, n = std::min(kStrip, r.w - x0);
      for (int row = 0; row < rows; ++row) {
        const Vec4* line = src.row(r.y - reach + row) + (r.x - src.rect().x) + x0;
        std::copy(line, line + n, a.begin() + size_t(row) * kStrip);
      }
      int len = rows;
      for (int p = 0; p < 3; ++p) {
        const int rad = blur.boxes.radius[p], outLen = len - 2 * rad;
        const float inv = 1.0f / float(2 * rad + 1);
        Vec4 sum[kStrip];
        for (int i = 0; i < n; ++i) sum[i] = splat(0);
        for (int k = 0; k < 2 * rad + 1; ++k)
          for (int i = 0; i < n; ++i) sum[i] += a[size_t(k) * kStrip + size_t(i)];
        for (int row = 0; row < outLen; ++row) {
          Vec4* o = &b[size_t(row) * kStrip];
          for (int i = 0; i < n; ++i) o[i] = sum[i] * inv;
          if (row + 1 < outLen) {
            const Vec4* add = &a[size_t(row + 2 * rad + 1) * kStrip];
            const Vec4* sub = &a[size_t(row) * kStrip];
            for (int i = 0; i < n; ++i) sum[i] += add[i] - sub[i];
          }
        }
        a.swap(b);
        len = outLen;
      }
      for (int row = 0; row < r.h; ++row) storeLine(out, r.y + row, r.x + x0, a.data() + size_t(row) * kStrip, n);
    }
  }, 1);  // each strip is a task: a frame has only some tens of them
}

template <class Src, class Out> void blur(const Src& in, Out& out, double sigma) {
  const PixelRect r = out.rect();
  if (r.isEmpty()) return;
  if (!(sigma > 0)) {
    std::vector<Vec4> line(size_t(r.w));
    for (int j = r.y; j < r.maxY(); ++j) {
      readLine(in, j, r.x, r.w, line.data());
      storeLine(out, j, r.x, line.data(), r.w);
    }
    return;
  }
  LineBlur blur(sigma);
  const int reach = blur.reach;
  // The horizontal pass covers the rows the vertical pass reads.
  Plane h(PixelRect{r.x, r.y - reach, r.w, r.h + 2 * reach}, Plane::Uninitialized);
  blurRows(in, h, blur);
  if (blur.exact)
    blurColumnsExact(h, out, blur);
  else
    blurColumnsBox(h, out, blur);
}

}  // namespace

int gaussianReach(double sigma) { return sigma <= 0 ? 0 : LineBlur(sigma).reach; }

void gaussianBlur(const Plane& in, Plane& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const View8& in, Plane& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const Plane& in, const Target8& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const View8& in, const Target8& out, double sigma) { blur(in, out, sigma); }

}  // namespace tvx::imaging
