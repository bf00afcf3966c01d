// The Gaussian blur of the filters.
//
// Up to kExactSigma the kernel is the sampled Gaussian, cut at 3 sigma and normalised; above it
// three box passes of odd widths approximate it (within a few percent of the peak) at a cost
// that does not grow with the radius. Both are symmetric and keep the total of every channel.
//
// The box passes run as one stream per line: each value that enters the first box's running sum
// leaves it as a sum that enters the second's, and so on, so the three boxes need no line
// buffers between them. Across a row the streams carry the pixels of neighbouring rows, down the
// columns neighbouring pixels of a row, several side by side. The sums are of the unnormalised values; each direction scales
// once at its end. On processors with AVX the same streams run on wider registers: every lane
// does the same operations in the same order (no fused multiply-add), so the bits are the same.

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/foundation/GaussianBoxes.h"
#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

constexpr double kExactSigma = 4.0;

#define TVX_ALWAYS_INLINE inline __attribute__((always_inline))

// The AVX variants pass two-pixel vectors between inlined functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

bool rowIsEmpty(const Plane& src, int j, int x0, int n) {
  return PixelRect{x0, j, n, 1}.intersected(src.rect()).isEmpty();
}
bool rowIsEmpty(const View8& src, int j, int x0, int n) {
  return PixelRect{x0, j, n, 1}.intersected(src.valid()).isEmpty();
}

// ---- the sampled kernel --------------------------------------------------------------------------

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

struct ExactKernel {
  int reach;
  std::vector<float> weights;  // w[0..reach]

  explicit ExactKernel(double sigma) : reach(int(std::ceil(3.0 * sigma))), weights(gaussianWeights(sigma, reach)) {}

  // One line: src holds n + 2 * reach values, dst receives n.
  void run(const Vec4* src, int n, Vec4* dst) const {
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
  }
};

// out(i, j) = blur of src along rows, for out's rect; src is transparent outside its rect.
template <class Src> void exactRows(const Src& src, Plane& out, const ExactKernel& kernel) {
  const PixelRect r = out.rect();
  const int reach = kernel.reach;
  parallelRows(r, [&](int j0, int j1) {
    std::vector<Vec4> line(size_t(r.w + 2 * reach));
    for (int j = j0; j < j1; ++j) {
      const int start = r.x - reach;
      if (rowIsEmpty(src, j, start, r.w + 2 * reach)) {
        std::fill(out.row(j), out.row(j) + r.w, splat(0));
        continue;
      }
      readLine(src, j, start, r.w + 2 * reach, line.data());
      kernel.run(line.data(), r.w, out.row(j));
    }
  });
}

// out(i, j) = blur of src along columns. Four neighbouring pixels of one output row are summed
// at a time in registers, reading down the columns of the source.
template <class Out> void exactColumns(const Plane& src, Out& out, const ExactKernel& kernel) {
  const PixelRect r = out.rect();
  const int reach = kernel.reach;
  const float* w = kernel.weights.data();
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

template <class Src, class Out> void exactBlur(const Src& in, Out& out, double sigma) {
  const PixelRect r = out.rect();
  const ExactKernel kernel(sigma);
  // The horizontal pass covers the rows the vertical pass reads.
  Plane h(PixelRect{r.x, r.y - kernel.reach, r.w, r.h + 2 * kernel.reach}, Plane::Uninitialized);
  exactRows(in, h, kernel);
  exactColumns(h, out, kernel);
}

// ---- three boxes ---------------------------------------------------------------------------------

// Two working pixels, for the streams of the AVX variant.
typedef float Pair __attribute__((vector_size(32)));

// Vectors are read and written through memcpy: a template argument keeps no alignment attribute,
// and the buffers hold pixels at the alignment of one.
template <class V> TVX_ALWAYS_INLINE V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V> TVX_ALWAYS_INLINE void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }

// Three running sums over two streams of `count` items (V: one pixel, or two side by side).
// Item t of stream A is at base + t * step, of stream B `offsetB` floats further; item t gives
// output t - 2 * reach, handed to out(k, a, b). The first box reads the item leaving its window
// from the input, the second and third from rings (2 r + 1 items per stream, any contents). A
// value enters a sum as (new − leaving), with a leaving value of zero while a window fills, so
// every sum is built the same way whatever the width of V. Two streams keep the adder busy.
template <class V, class Out>
TVX_ALWAYS_INLINE void threeBoxStreams(const float* base, size_t step, size_t offsetB, int count,
                                       const GaussianBoxes& boxes, float* rings, Out out) {
  const int r1 = boxes.radius[0], r2 = boxes.radius[1], r3 = boxes.radius[2];
  const int lead = 2 * r1 + 1, size2 = 2 * r2 + 1, size3 = 2 * r3 + 1;
  constexpr size_t w = sizeof(V) / sizeof(float);
  float* ringA2 = rings;
  float* ringB2 = ringA2 + size2 * w;
  float* ringA3 = ringB2 + size2 * w;
  float* ringB3 = ringA3 + size3 * w;
  const V zero = V{} * 0.0f;
  V a1 = zero, a2 = zero, a3 = zero, b1 = zero, b2 = zero, b3 = zero;
  auto first = [&](int t) {
    const float* p = base + size_t(t) * step;
    if (t >= lead) {
      const float* q = p - size_t(lead) * step;
      a1 += load<V>(p) - load<V>(q);
      b1 += load<V>(p + offsetB) - load<V>(q + offsetB);
    } else {
      a1 += load<V>(p) - zero;
      b1 += load<V>(p + offsetB) - zero;
    }
  };
  // A box fed from the sums of the one before (inA, inB), the leaving values from its rings.
  struct RingBox {
    float* ringA;
    float* ringB;
    int size, slot = 0;
  };
  RingBox box2{ringA2, ringB2, size2}, box3{ringA3, ringB3, size3};
  auto ringStep = [&](RingBox& box, const V& inA, const V& inB, V& sumA, V& sumB, bool full) {
    float* pa = box.ringA + size_t(box.slot) * w;
    float* pb = box.ringB + size_t(box.slot) * w;
    const V la = full ? load<V>(pa) : zero, lb = full ? load<V>(pb) : zero;
    sumA += inA - la;
    sumB += inB - lb;
    store(pa, inA);
    store(pb, inB);
    if (++box.slot == box.size) box.slot = 0;
  };
  auto second = [&](bool full) { ringStep(box2, a1, b1, a2, b2, full); };
  auto third = [&](bool full) { ringStep(box3, a2, b2, a3, b3, full); };
  // The second box starts with the first complete sum of the first, the third with the second's.
  const int start2 = 2 * r1, start3 = start2 + 2 * r2, start4 = start3 + 2 * r3;
  int t = 0;
  for (; t < std::min(count, start2); ++t) first(t);
  for (; t < std::min(count, start3); ++t) first(t), second(t - start2 >= size2);
  for (; t < std::min(count, start4); ++t) first(t), second(t - start2 >= size2), third(t - start3 >= size3);
  for (int k = 0; t < count; ++t, ++k) {
    first(t), second(t - start2 >= size2), third(t - start3 >= size3);
    out(k, a3, b3);
  }
}

constexpr int kRowsAtOnce = 4;
constexpr int kColumnsAtOnce = 4;

// Between the passes the rows are kept by groups of four columns: a group holds, row after row,
// its four pixels, so the vertical pass reads each group front to back.
struct ColumnGroups {
  int width, rows, groups;
  size_t groupPixels;
  Plane storage;  // pooled memory; its own rect means nothing
  ColumnGroups(int w, int count)
      : width(w), rows(count), groups((w + kColumnsAtOnce - 1) / kColumnsAtOnce),
        groupPixels(size_t(count) * kColumnsAtOnce),
        storage(PixelRect{0, 0, kColumnsAtOnce, count * ((w + kColumnsAtOnce - 1) / kColumnsAtOnce)},
                Plane::Uninitialized) {}
  Vec4* group(int g) { return storage.data() + size_t(g) * groupPixels; }
  const Vec4* group(int g) const { return storage.data() + size_t(g) * groupPixels; }
  // Pixel (column i, row t).
  Vec4* at(int i, int t) { return group(i / kColumnsAtOnce) + size_t(t) * kColumnsAtOnce + size_t(i % kColumnsAtOnce); }
};

// Across rows: `line` holds n + 2 * reach positions, each one pixel of four rows (16 floats);
// output k of lane q goes to column k of row t + q of `h` (lanes q < rows only), scaled.
void boxRowsPlain(const float* line, int n, const GaussianBoxes& boxes, float scale, ColumnGroups& h, int t, int rows,
                  Vec4* rings) {
  const int count = n + 2 * boxes.reach();
  for (int q = 0; q < rows; q += 2) {
    const bool both = q + 1 < rows;
    threeBoxStreams<Vec4>(line + 4 * q, 16, 4, count, boxes, reinterpret_cast<float*>(rings), [&](int k, Vec4 a, Vec4 b) {
      Vec4* o = h.at(k, t + q);
      o[0] = a * scale;
      if (both) o[kColumnsAtOnce] = b * scale;
    });
  }
}

// Down columns: group g of h gives its rows - 2 * reach output rows, written with storeLine
// from column x and row y (n ≤ 4 of the pixels are real).
template <class Out>
void boxColumnsPlain(const Vec4* group, int count, const GaussianBoxes& boxes, float scale, Vec4* rings, Out& out,
                     int x, int y, int n) {
  for (int c = 0; c < n; c += 2) {
    threeBoxStreams<Vec4>(reinterpret_cast<const float*>(group + c), 16, 4, count, boxes, reinterpret_cast<float*>(rings),
                          [&](int k, Vec4 a, Vec4 b) {
                            const Vec4 v[2] = {a * scale, b * scale};
                            storeLine(out, y + k, x + c, v, std::min(2, n - c));
                          });
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TVX_HAVE_AVX_VARIANT 1
// The same with two pixels per stream: rows 0 and 1 in stream A, 2 and 3 in B; columns alike.
__attribute__((target("avx"))) void boxRowsAvx(const float* line, int n, const GaussianBoxes& boxes, float scale,
                                               ColumnGroups& h, int t, int rows, Vec4* rings) {
  threeBoxStreams<Pair>(line, 16, 8, n + 2 * boxes.reach(), boxes, reinterpret_cast<float*>(rings),
                        [&](int k, Pair a, Pair b) {
                          a *= scale;
                          b *= scale;
                          float* o = reinterpret_cast<float*>(h.at(k, t));
                          if (rows == kRowsAtOnce) {
                            std::memcpy(o, &a, sizeof(Vec4));
                            std::memcpy(o + 16, reinterpret_cast<const float*>(&a) + 4, sizeof(Vec4));
                            std::memcpy(o + 32, &b, sizeof(Vec4));
                            std::memcpy(o + 48, reinterpret_cast<const float*>(&b) + 4, sizeof(Vec4));
                            return;
                          }
                          Vec4 v[4];
                          std::memcpy(v, &a, sizeof a);
                          std::memcpy(v + 2, &b, sizeof b);
                          for (int q = 0; q < rows; ++q) std::memcpy(o + 16 * q, v + q, sizeof(Vec4));
                        });
}
template <class Out>
__attribute__((target("avx"))) void boxColumnsAvx(const Vec4* group, int count, const GaussianBoxes& boxes,
                                                  float scale, Vec4* rings, Out& out, int x, int y, int n) {
  threeBoxStreams<Pair>(reinterpret_cast<const float*>(group), 16, 8, count, boxes, reinterpret_cast<float*>(rings),
                        [&](int k, Pair a, Pair b) {
                          a *= scale;
                          b *= scale;
                          Vec4 v[4];
                          std::memcpy(v, &a, sizeof a);
                          std::memcpy(v + 2, &b, sizeof b);
                          storeLine(out, y + k, x, v, n);
                        });
}
#endif

constexpr int kStripGroups = 16;  // the groups of columns one task works down

// Working buffers kept per thread (a frame makes them again and again).
struct BoxBuffers {
  std::vector<Vec4> line, rings;
  static BoxBuffers& forThread() {
    thread_local BoxBuffers buffers;
    return buffers;
  }
};

// Ring pixels for two streams of two pixels.
size_t ringPixels(const GaussianBoxes& b) { return size_t(2 * b.radius[1] + 1 + 2 * b.radius[2] + 1) * 4; }

// Pixels [x0, x0 + n) of rows j … j + rows - 1 of a source as working values, side by side:
// pixel i of row j + q at out[4 i + q]; transparent outside the source.
void readRows(const Plane& src, int j, int rows, int x0, int n, Vec4* out) {
  for (int q = 0; q < rows; ++q) {
    const PixelRect have = PixelRect{x0, j + q, n, 1}.intersected(src.rect());
    const int from = have.isEmpty() ? n : have.x - x0, to = have.isEmpty() ? n : have.maxX() - x0;
    const Vec4* s = have.isEmpty() ? nullptr : src.row(j + q) + (have.x - src.rect().x);
    for (int i = 0; i < from; ++i) out[size_t(i) * kRowsAtOnce + size_t(q)] = splat(0);
    for (int i = from; i < to; ++i) out[size_t(i) * kRowsAtOnce + size_t(q)] = s[i - from];
    for (int i = to; i < n; ++i) out[size_t(i) * kRowsAtOnce + size_t(q)] = splat(0);
  }
}
void readRows(const View8& src, int j, int rows, int x0, int n, Vec4* out) {
  // Where all rows have pixels, the four are read together.
  const QRgb* s[kRowsAtOnce] = {};
  int from = x0, to = x0 + n;
  for (int q = 0; q < rows; ++q) {
    const PixelRect have = PixelRect{x0, j + q, n, 1}.intersected(src.valid());
    if (have.isEmpty()) {
      from = to;
      break;
    }
    s[q] = src.row(j + q);
    from = std::max(from, have.x), to = std::min(to, have.maxX());
  }
  if (rows == kRowsAtOnce && from < to) {
    auto edge = [&](int a, int b) {
      for (int q = 0; q < rows; ++q)
        for (int i = a; i < b; ++i) out[size_t(i - x0) * kRowsAtOnce + size_t(q)] = src.at(i, j + q);
    };
    edge(x0, from);
    for (int i = from; i < to; ++i) {
      Vec4* o = out + size_t(i - x0) * kRowsAtOnce;
      o[0] = fromPixel(s[0][i]), o[1] = fromPixel(s[1][i]), o[2] = fromPixel(s[2][i]), o[3] = fromPixel(s[3][i]);
    }
    edge(to, x0 + n);
    return;
  }
  for (int q = 0; q < rows; ++q)
    for (int i = 0; i < n; ++i) out[size_t(i) * kRowsAtOnce + size_t(q)] = src.at(x0 + i, j + q);
}

// Each direction sums 2r + 1 values per box; one scale per direction makes them averages.
float averagingScale(const GaussianBoxes& boxes) {
  double widths = 1;
  for (int radius : boxes.radius) widths *= 2 * radius + 1;
  return float(1.0 / widths);
}

// The three boxes of src along rows, for the columns [x, x + h.width) and rows [y, y + h.rows)
// into h (src is transparent outside).
template <class Src> void boxRows(const Src& src, int x, int y, ColumnGroups& h, const GaussianBoxes& boxes, float scale) {
  const int reach = boxes.reach();
  const int len = h.width + 2 * reach;
  const bool avx = wideVectorsAvailable();
  parallelRows(PixelRect{0, 0, 1, h.rows}, [&](int t0, int t1) {
    BoxBuffers& b = BoxBuffers::forThread();
    b.line.resize(size_t(len) * kRowsAtOnce);
    b.rings.resize(ringPixels(boxes));
    for (int t = t0; t < t1; t += kRowsAtOnce) {
      const int rows = std::min(kRowsAtOnce, t1 - t);
      bool any = false;
      for (int q = 0; q < rows; ++q) any = any || !rowIsEmpty(src, y + t + q, x - reach, len);
      if (!any) {
        for (int q = 0; q < rows; ++q)
          for (int i = 0; i < h.width; ++i) *h.at(i, t + q) = splat(0);
        continue;
      }
      // The rows side by side.
      readRows(src, y + t, rows, x - reach, len, b.line.data());
      const float* line = reinterpret_cast<const float*>(b.line.data());
#ifdef TVX_HAVE_AVX_VARIANT
      if (avx) {
        boxRowsAvx(line, h.width, boxes, scale, h, t, rows, b.rings.data());
        continue;
      }
#endif
      boxRowsPlain(line, h.width, boxes, scale, h, t, rows, b.rings.data());
    }
  });
  // The columns that fill the last group read as transparent.
  for (int i = h.width; i < h.groups * kColumnsAtOnce; ++i)
    for (int t = 0; t < h.rows; ++t) *h.at(i, t) = splat(0);
}

// out(i, j) = the three boxes of h along columns (h covers out's columns and reach rows above
// and below). Each task works down a strip of column groups.
template <class Out> void boxColumns(const ColumnGroups& h, Out& out, const GaussianBoxes& boxes, float scale) {
  const PixelRect r = out.rect();
  const bool avx = wideVectorsAvailable();
  parallelRows(PixelRect{0, 0, 1, h.groups}, [&](int g0, int g1) {
    BoxBuffers& b = BoxBuffers::forThread();
    b.rings.resize(ringPixels(boxes));
    for (int g = g0; g < g1; ++g) {
      const int c = g * kColumnsAtOnce, n = std::min(kColumnsAtOnce, r.w - c);
#ifdef TVX_HAVE_AVX_VARIANT
      if (avx) {
        boxColumnsAvx(h.group(g), h.rows, boxes, scale, b.rings.data(), out, r.x + c, r.y, n);
        continue;
      }
#endif
      boxColumnsPlain(h.group(g), h.rows, boxes, scale, b.rings.data(), out, r.x + c, r.y, n);
    }
  }, kStripGroups);
}

template <class Src, class Out> void boxBlur(const Src& in, Out& out, double sigma) {
  const PixelRect r = out.rect();
  const GaussianBoxes boxes = gaussianBoxes(sigma);
  const int reach = boxes.reach();
  const float scale = averagingScale(boxes);
  // The horizontal pass covers the rows the vertical pass reads.
  ColumnGroups h(r.w, r.h + 2 * reach);
  boxRows(in, r.x, r.y - reach, h, boxes, scale);
  boxColumns(h, out, boxes, scale);
}

// ---- one value per pixel ------------------------------------------------------------------------
//
// The same blurs over a Channel. Its rows are padded to whole groups of 16 values (transparent),
// so the vector loops read whole groups; down the columns the streams carry neighbouring values
// of a row, across the rows the values of 16 rows side by side.

constexpr int kChannelGroup = Channel::kGroup;

// out[i] = w0 c[i] + Σ wk (c[i + k step] + c[i − k step]) for i < n, V values at a time; the
// rest one by one with the same operations.
template <class V>
TVX_ALWAYS_INLINE void convolveLine(const float* c, int n, const float* w, int reach, size_t step, float* out) {
  constexpr int lanes = int(sizeof(V) / sizeof(float));
  int i = 0;
  for (; i + 2 * lanes <= n; i += 2 * lanes) {
    V a = load<V>(c + i) * w[0], b = load<V>(c + i + lanes) * w[0];
    for (int k = 1; k <= reach; ++k) {
      const float* up = c + i + size_t(k) * step;
      const float* down = c + i - size_t(k) * step;
      a += (load<V>(up) + load<V>(down)) * w[k];
      b += (load<V>(up + lanes) + load<V>(down + lanes)) * w[k];
    }
    store(out + i, a);
    store(out + i + lanes, b);
  }
  for (; i < n; ++i) {
    float a = c[i] * w[0];
    for (int k = 1; k <= reach; ++k) a += (c[i + size_t(k) * step] + c[i - size_t(k) * step]) * w[k];
    out[i] = a;
  }
}
void convolveLinePlain(const float* c, int n, const float* w, int reach, size_t step, float* out) {
  convolveLine<Vec4>(c, n, w, reach, step, out);
}
#ifdef TVX_HAVE_AVX_VARIANT
__attribute__((target("avx"))) void convolveLineAvx(const float* c, int n, const float* w, int reach, size_t step,
                                                    float* out) {
  convolveLine<Pair>(c, n, w, reach, step, out);
}
#endif
void convolve(const float* c, int n, const float* w, int reach, size_t step, float* out, bool avx) {
#ifdef TVX_HAVE_AVX_VARIANT
  if (avx) return convolveLineAvx(c, n, w, reach, step, out);
#endif
  convolveLinePlain(c, n, w, reach, step, out);
}

// Rows of `h` from `in` along rows (in covers h's columns and the reach either side), then out
// from h along columns.
void exactChannel(const Channel& in, Channel& out, double sigma) {
  const PixelRect r = out.rect();
  const ExactKernel kernel(sigma);
  const int reach = kernel.reach;
  const float* w = kernel.weights.data();
  const bool avx = wideVectorsAvailable();
  Channel h(PixelRect{r.x, r.y - reach, r.w, r.h + 2 * reach}, Plane::Uninitialized);
  parallelRows(h.rect(), [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) convolve(in.row(j) + (r.x - in.rect().x), r.w, w, reach, 1, h.row(j), avx);
  });
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) convolve(h.row(j), r.w, w, reach, h.stride(), out.row(j), avx);
  });
}

// Across rows: `line` holds count positions of 16 values (one of each of 16 rows); lane q's
// output k goes to rows[q][k] for the rows given.
void channelRowsPlain(const float* line, int count, const GaussianBoxes& boxes, float scale, float* const* rows,
                      float* rings) {
  for (int q = 0; q < kChannelGroup; q += 8) {
    threeBoxStreams<Vec4>(line + q, kChannelGroup, 4, count, boxes, rings, [&](int k, Vec4 a, Vec4 b) {
      a *= scale;
      b *= scale;
      for (int l = 0; l < 4; ++l) {
        if (rows[q + l]) rows[q + l][k] = a[l];
        if (rows[q + 4 + l]) rows[q + 4 + l][k] = b[l];
      }
    });
  }
}
// Down columns: 16 neighbouring values of `count` rows of `column` (rows `stride` apart) give
// count − 2 reach output rows into out (rows `outStride` apart).
void channelColumnsPlain(const float* column, size_t stride, int count, const GaussianBoxes& boxes, float scale,
                         float* out, size_t outStride, float* rings) {
  for (int c = 0; c < kChannelGroup; c += 8)
    threeBoxStreams<Vec4>(column + c, stride, 4, count, boxes, rings, [&](int k, Vec4 a, Vec4 b) {
      store(out + size_t(k) * outStride + c, a * scale);
      store(out + size_t(k) * outStride + c + 4, b * scale);
    });
}
#ifdef TVX_HAVE_AVX_VARIANT
__attribute__((target("avx"))) void channelRowsAvx(const float* line, int count, const GaussianBoxes& boxes,
                                                   float scale, float* const* rows, float* rings) {
  threeBoxStreams<Pair>(line, kChannelGroup, 8, count, boxes, rings, [&](int k, Pair a, Pair b) {
    a *= scale;
    b *= scale;
    for (int l = 0; l < 8; ++l) {
      if (rows[l]) rows[l][k] = a[l];
      if (rows[8 + l]) rows[8 + l][k] = b[l];
    }
  });
}
__attribute__((target("avx"))) void channelColumnsAvx(const float* column, size_t stride, int count,
                                                      const GaussianBoxes& boxes, float scale, float* out,
                                                      size_t outStride, float* rings) {
  threeBoxStreams<Pair>(column, stride, 8, count, boxes, rings, [&](int k, Pair a, Pair b) {
    store(out + size_t(k) * outStride, a * scale);
    store(out + size_t(k) * outStride + 8, b * scale);
  });
}
#endif

void boxChannel(const Channel& in, Channel& out, double sigma) {
  const PixelRect r = out.rect();
  const GaussianBoxes boxes = gaussianBoxes(sigma);
  const int reach = boxes.reach();
  const float scale = averagingScale(boxes);
  const bool avx = wideVectorsAvailable();
  const size_t ringValues = size_t(2 * boxes.radius[1] + 1 + 2 * boxes.radius[2] + 1) * 16;
  Channel h(PixelRect{r.x, r.y - reach, r.w, r.h + 2 * reach}, Plane::Uninitialized);
  const int len = r.w + 2 * reach;
  // Across rows, 16 rows at a time (the bands are 16 rows high).
  parallelRows(h.rect(), [&](int j0, int j1) {
    std::vector<float> line(size_t(len) * kChannelGroup), rings(ringValues);
    for (int j = j0; j < j1; j += kChannelGroup) {
      float* rows[kChannelGroup] = {};
      for (int q = 0; q < kChannelGroup; ++q) {
        const int row = j + q;
        const bool have = row < j1 && in.rect().containsRow(row);
        if (row < j1) rows[q] = h.row(row);
        for (int i = 0; i < len; ++i) {
          const int x = r.x - reach + i;
          line[size_t(i) * kChannelGroup + size_t(q)] = have && x >= in.rect().x && x < in.rect().maxX() ? in.row(row)[x - in.rect().x] : 0.0f;
        }
      }
#ifdef TVX_HAVE_AVX_VARIANT
      if (avx) {
        channelRowsAvx(line.data(), len, boxes, scale, rows, rings.data());
        continue;
      }
#endif
      channelRowsPlain(line.data(), len, boxes, scale, rows, rings.data());
    }
  }, kChannelGroup);
  // Down the columns, 16 at a time; the padding beyond the width is read and its outputs land in
  // the padding of out's rows.
  const int groups = (r.w + kChannelGroup - 1) / kChannelGroup;
  parallelRows(PixelRect{0, 0, 1, groups}, [&](int g0, int g1) {
    std::vector<float> rings(ringValues);
    for (int g = g0; g < g1; ++g) {
      const float* column = h.row(h.rect().y) + g * kChannelGroup;
      float* o = out.row(r.y) + g * kChannelGroup;
#ifdef TVX_HAVE_AVX_VARIANT
      if (avx) {
        channelColumnsAvx(column, h.stride(), h.rect().h, boxes, scale, o, out.stride(), rings.data());
        continue;
      }
#endif
      channelColumnsPlain(column, h.stride(), h.rect().h, boxes, scale, o, out.stride(), rings.data());
    }
  }, 4);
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
  if (sigma <= kExactSigma)
    exactBlur(in, out, sigma);
  else
    boxBlur(in, out, sigma);
}

}  // namespace

int gaussianReach(double sigma) {
  if (!(sigma > 0)) return 0;
  return sigma <= kExactSigma ? int(std::ceil(3.0 * sigma)) : gaussianBoxes(sigma).reach();
}

void gaussianBlur(const Plane& in, Plane& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const View8& in, Plane& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const Plane& in, const Target8& out, double sigma) { blur(in, out, sigma); }
void gaussianBlur(const View8& in, const Target8& out, double sigma) { blur(in, out, sigma); }

void gaussianBlur(const Channel& in, Channel& out, double sigma) {
  const PixelRect r = out.rect();
  if (r.isEmpty()) return;
  if (!(sigma > 0)) {
    for (int j = r.y; j < r.maxY(); ++j)
      for (int i = r.x; i < r.maxX(); ++i) out.row(j)[i - r.x] = in.at(i, j);
  } else if (sigma <= kExactSigma) {
    exactChannel(in, out, sigma);
  } else {
    boxChannel(in, out, sigma);
  }
}

}  // namespace tvx::imaging
