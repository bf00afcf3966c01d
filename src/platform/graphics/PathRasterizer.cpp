#include "platform/graphics/PathRasterizer.h"

#include <QImage>
#include <QPaintDevice>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/graphics/PixelBlend.h"
#include "platform/graphics/RowBands.h"

namespace tvx::raster {

namespace {

std::atomic<bool> useVectorRows{true};
std::atomic<bool> useWideCode{true};
std::atomic<bool> useParallelBands{true};

// The coverage loops are also built for processors with AVX2 and chosen at run time: the same
// operations in the wider encoding (three operands, fewer moves), so the same bits. Fused
// multiply-adds are left out: contracting the float steps would change the coverage.
#if defined(__x86_64__) && defined(__GNUC__)
#define TVX_RASTER_WIDE 1
#define TVX_RASTER_WIDE_TARGET __attribute__((target("avx2")))
#else
#define TVX_RASTER_WIDE_TARGET
#endif

bool wideCode() {
#ifdef TVX_RASTER_WIDE
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && useWideCode.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Cell areas in units of 1/65536 pixel (integer sums keep the row sum fast).
constexpr qint32 kOneCell = 65536;

// The coverage 0…255 of a winding (in cell units) by the fill rule: non-zero gives
// min(1, |winding|), even-odd folds it into 0…1.
inline int coverageOf(qint32 winding, bool evenOdd) {
  qint32 a = std::abs(winding);
  if (evenOdd) {
    a &= 2 * kOneCell - 1;
    a = std::min(a, 2 * kOneCell - a);
  } else {
    a = std::min(a, kOneCell);
  }
  return (a * 255 + kOneCell / 2) >> 16;
}

// One block of 16 cells: their running sum from `winding` turned into coverage values, the cells
// zeroed. Answers the winding after the block.
template <bool evenOdd>
inline qint32 blockCoverage(qint32* cells, qint32 winding, quint8* coverage) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi32(kOneCell), two = _mm_set1_epi32(2 * kOneCell);
  const __m128i wrap = _mm_set1_epi32(2 * kOneCell - 1), half = _mm_set1_epi32(kOneCell / 2);
  __m128i carry = _mm_set1_epi32(winding);
  __m128i levels[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    __m128i* at = reinterpret_cast<__m128i*>(cells + 4 * i);
    __m128i v = _mm_loadu_si128(at);
    _mm_storeu_si128(at, zero);
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, carry);
    carry = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i sign = _mm_srai_epi32(v, 31);
    __m128i a = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    __m128i limit = one;
    if constexpr (evenOdd) {
      a = _mm_and_si128(a, wrap);
      limit = _mm_sub_epi32(two, a);
    }
    const __m128i over = _mm_cmpgt_epi32(a, limit);
    a = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, a));
    // a * 255, rounded to whole levels.
    levels[i] = _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(a, 8), a), half), 16);
  }
  const __m128i low = _mm_packs_epi32(levels[0], levels[1]), high = _mm_packs_epi32(levels[2], levels[3]);
  _mm_store_si128(reinterpret_cast<__m128i*>(coverage), _mm_packus_epi16(low, high));
  return _mm_cvtsi128_si32(carry);
#else
  for (int i = 0; i < 16; ++i) {
    winding += cells[i];
    cells[i] = 0;
    coverage[i] = quint8(coverageOf(winding, evenOdd));
  }
  return winding;
#endif
}

// 0 or 255 when all 16 coverage values of a block are that, −1 otherwise.
inline int uniformCoverage(const quint8* coverage) {
#if defined(__SSE2__)
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(coverage));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xff)))) == 0xffff) return 255;
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff) return 0;
  return -1;
#else
  const quint8 first = coverage[0];
  if (first != 0 && first != 255) return -1;
  for (int i = 1; i < 16; ++i)
    if (coverage[i] != first) return -1;
  return first;
#endif
}

// Signed-area coverage over a box of device pixels. Each edge adds, to every cell it passes,
// the area between it and the cell's right side (signed by its direction); summing a row from
// the left then gives each pixel's winding, fractional at the edges. The box is worked in bands
// of rows small enough to stay in the processor's cache: the edges that reach a band add their
// part of it, the band is summed and drawn, and the next band follows.
//
// The edges mark the blocks of cells they touch; between marked blocks the winding does not
// change, so such runs are filled (or skipped) whole without reading their cells. Each band
// becomes a coverage picture drawn through the painter, so its clip, compositing mode and
// opacity apply. Buffers are kept per thread.
class CoverageMask {
 public:
  static constexpr int kBandRows = 16;
  static constexpr int kBlock = 16;  // cells per block (the vector loops divide by a shift of 4)

  explicit CoverageMask(const QRect& box)
      : box_(box), w_(box.width()), h_(box.height()), blocks_((w_ + 2 + kBlock - 1) / kBlock) {}

  void addPolygon(const QPolygonF& polygon) { addPolygon(polygon.constData(), int(polygon.size()), false); }
  void reserveEdges(size_t count) { edges_.reserve(count); }
  void addEdge(QPointF a, QPointF b) { addLine(a.x() - box_.x(), a.y() - box_.y(), b.x() - box_.x(), b.y() - box_.y()); }
  // The closed polygon of `count` points, its direction reversed when `reversed` is set.
  void addPolygon(const QPointF* points, int count, bool reversed) {
    const double bx = box_.x(), by = box_.y();
    for (int i = 0; i < count; ++i) {
      QPointF a = points[i], b = points[i + 1 < count ? i + 1 : 0];
      if (reversed) std::swap(a, b);
      addLine(a.x() - bx, a.y() - by, b.x() - bx, b.y() - by);
    }
  }

  // Draws the coverage in `color` through the painter (its clip, mode and opacity apply).
  void composite(QPainter& painter, const QColor& color, bool evenOdd) {
    const Plan plan = planOf(painter, color, evenOdd);
    const int bands = plan.bands;
    const auto work = [&](int firstBand, int endBand) {
      if (wideCode())
        drawBandsWide(plan, firstBand, endBand);
      else
        drawBandsIn<false>(plan, firstBand, endBand);
    };
    if (plan.direct) {
      // Each band's pixels depend only on the edges that reach it, and the bands write
      // disjoint rows of the picture: large outlines are drawn in fixed groups of bands on the
      // row runner's threads, with the same bits as in one go.
      if (useParallelBands.load(std::memory_order_relaxed) && worthBanding())
        graphics::runRowBands(bands, work, kParallelBands);
      else
        work(0, bands);
      return;
    }
    // The painter draws each band's picture, on this thread.
    painter.save();
    painter.resetTransform();
    work(0, bands);
    painter.restore();
  }

 private:
  struct Edge;
  // What every band reads, made once per drawing.
  struct Plan {
    int bands = 0;
    bool evenOdd = false;
    std::vector<int> starts;          // band b's edges are order[starts[b] .. starts[b + 1])
    std::vector<const Edge*> order;   // the edges by the band they start in
    quint32 table[256];               // the colour at each coverage
    QRgb premultiplied = 0;
    QPainter* painter = nullptr;
    // Where the painter would only lay the coverage over its picture (no clip, source over, full
    // opacity, one device pixel per pixel), the rows are blended into the picture here, with
    // the same arithmetic as the painter's; otherwise each band becomes a picture it draws.
    bool direct = false;
    uchar* directBits = nullptr;
    qsizetype directStride = 0;
  };

  // Groups of bands handed to the threads (fixed, so the split does not depend on the number
  // of threads), and the least work worth the hand-over: below it one thread is quicker.
  static constexpr int kParallelBands = 2;
  static constexpr int kParallelRows = 256;
  static constexpr qint64 kParallelPixels = 512 * 256;
  bool worthBanding() const { return h_ >= kParallelRows && qint64(w_) * h_ >= kParallelPixels; }

  Plan planOf(QPainter& painter, const QColor& color, bool evenOdd) const {
    Plan plan;
    plan.evenOdd = evenOdd;
    plan.painter = &painter;
    // The edges by the band they start in (a counting sort).
    const int bands = plan.bands = (h_ + kBandRows - 1) / kBandRows;
    plan.starts.assign(size_t(bands) + 1, 0);
    auto bandOf = [&](const Edge& e) { return std::clamp(int(std::max(e.y0, 0.0f)) / kBandRows, 0, bands - 1); };
    for (const Edge& e : edges_) ++plan.starts[size_t(bandOf(e)) + 1];
    for (int b = 0; b < bands; ++b) plan.starts[size_t(b) + 1] += plan.starts[size_t(b)];
    plan.order.resize(edges_.size());
    {
      std::vector<int> fill(plan.starts.begin(), plan.starts.end() - 1);
      for (const Edge& e : edges_) plan.order[size_t(fill[size_t(bandOf(e))]++)] = &e;
    }
    plan.premultiplied = qPremultiply(color.rgba());
    const QRgb c = plan.premultiplied;
    for (unsigned k = 0; k < 256; ++k) plan.table[k] = blend::atCoverage(c, k);
    QImage* device = static_cast<QImage*>(painter.device());
    plan.direct = fillsDeviceRectsDirectly(painter);
    // The painter draws into this same memory (reading it does not detach the picture).
    plan.directBits = const_cast<uchar*>(device->constBits());
    plan.directStride = device->bytesPerLine();
    return plan;
  }

  TVX_RASTER_WIDE_TARGET void drawBandsWide(const Plan& plan, int firstBand, int endBand) {
    drawBandsIn<true>(plan, firstBand, endBand);
  }
  // Bands [firstBand, endBand): the edges that reach each add their part of it, the band is
  // summed and drawn. Runs on any thread: the cells, marks and band picture are the thread's own.
  template <bool wide>
  [[gnu::always_inline]] void drawBandsIn(const Plan& plan, int firstBand, int endBand) {
    const bool evenOdd = plan.evenOdd;
    std::vector<qint32>& acc = accumulation();
    const size_t stride = rowStride();
    if (acc.size() < stride * kBandRows) acc.assign(stride * kBandRows, 0);
    std::fill(acc.begin(), acc.begin() + ptrdiff_t(stride * kBandRows), 0);
    std::vector<quint8>& marks = blockMarks();
    if (marks.size() < size_t(blocks_) * kBandRows) marks.resize(size_t(blocks_) * kBandRows);
    std::fill(marks.begin(), marks.begin() + ptrdiff_t(blocks_ * kBandRows), quint8(0));
    const BlendSink::Colour colour = BlendSink::colourOf(plan.premultiplied);
    std::vector<quint32>& pixels = pixelBuffer();
    if (!plan.direct && pixels.size() < size_t(w_) * kBandRows) pixels.resize(size_t(w_) * kBandRows);
    // The edges that started in an earlier band and still reach this one.
    std::vector<const Edge*> active;
    const float firstTop = float(firstBand * kBandRows);
    for (int i = 0; i < plan.starts[size_t(firstBand)]; ++i)
      if (plan.order[size_t(i)]->y1 > firstTop) active.push_back(plan.order[size_t(i)]);
    for (int b = firstBand; b < endBand; ++b) {
      const int band = b * kBandRows;
      const int rows = std::min(kBandRows, h_ - band);
      const float top = float(band);
      active.insert(active.end(), plan.order.begin() + plan.starts[size_t(b)],
                    plan.order.begin() + plan.starts[size_t(b) + 1]);
      size_t kept = 0;
      for (const Edge* e : active) {
        if (e->y1 <= top) continue;
        if constexpr (wide)
          rasterizeWide(*e, band, rows, acc.data(), marks.data());
        else
          rasterize(*e, band, rows, acc.data(), marks.data());
        active[kept++] = e;
      }
      active.resize(kept);
      // Only the columns of the marked blocks can be covered.
      int first = blocks_, last = -1;
      for (int r = 0; r < rows; ++r) {
        const quint8* m = marks.data() + size_t(r) * size_t(blocks_);
        for (int k = 0; k < blocks_; ++k)
          if (m[k]) {
            first = std::min(first, k);
            break;
          }
        for (int k = blocks_ - 1; k > last; --k)
          if (m[k]) {
            last = k;
            break;
          }
      }
      const int left = first * kBlock, right = std::min(w_, (last + 1) * kBlock);
      if (right <= left) {
        // Only cells beyond the right side were touched (or none): clear them for the next band.
        for (int r = 0; r < rows; ++r) {
          NullSink sink;
          sweepRow(acc.data() + size_t(r) * stride, marks.data() + size_t(r) * size_t(blocks_), evenOdd, sink);
        }
        continue;
      }
      if (plan.direct) {
        // Straight into the picture the painter draws on.
        for (int r = 0; r < rows; ++r) {
          BlendSink sink{reinterpret_cast<quint32*>(plan.directBits + qsizetype(box_.y() + band + r) * plan.directStride) +
                             box_.x(),
                         plan.table, colour};
          sweepRow(acc.data() + size_t(r) * stride, marks.data() + size_t(r) * size_t(blocks_), evenOdd, sink);
        }
        continue;
      }
      const int width = right - left;
      std::fill(pixels.begin(), pixels.begin() + ptrdiff_t(width * rows), 0u);
      for (int r = 0; r < rows; ++r) {
        PictureSink sink{pixels.data() + size_t(r) * size_t(width), left, plan.table};
        sweepRow(acc.data() + size_t(r) * stride, marks.data() + size_t(r) * size_t(blocks_), evenOdd, sink);
      }
      const QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, rows, width * 4,
                         QImage::Format_ARGB32_Premultiplied);
      plan.painter->drawImage(QPoint(box_.x() + left, box_.y() + band), image);
    }
  }

 private:
  struct Edge {
    float x0, y0, y1;  // y0 < y1
    float dxdy;
    float area;  // the signed area of a whole row: ±1 in cell units, by the edge's direction
  };

  // Cell areas in units of 1/65536 pixel (integer sums keep the row sum fast).
  static constexpr float kOne = float(kOneCell);
  static std::vector<qint32>& accumulation() {
    thread_local std::vector<qint32> buffer;
    return buffer;
  }
  static std::vector<quint32>& pixelBuffer() {
    thread_local std::vector<quint32> buffer;
    return buffer;
  }
  static std::vector<quint8>& blockMarks() {
    thread_local std::vector<quint8> buffer;
    return buffer;
  }

  // Receives a swept row into a row of the band's picture, which starts at column `left`.
  struct PictureSink {
    quint32* row;
    int left;
    const quint32* table;
    void run(int x, int n, int c) {
      if (c) std::fill(row + (x - left), row + (x - left + n), table[c]);
    }
    void pixels(int x, int n, const quint8* coverage) {
      quint32* out = row + (x - left);
      for (int i = 0; i < n; ++i) out[i] = table[coverage[i]];
    }
  };
  // Lays a swept row over a row of the picture: source over, as the painter blends
  // (d = s + d (255 − alpha of s) / 255 per byte, rounded the painter's way; an opaque s gives
  // s, a transparent one leaves d as it is).
  struct BlendSink {
#if defined(__SSE2__)
    // The premultiplied colour's bytes in 16-bit lanes, twice (two pixels).
    using Colour = __m128i;
    static Colour colourOf(QRgb c) { return _mm_unpacklo_epi8(_mm_set1_epi32(int(c)), _mm_setzero_si128()); }
    // Four pixels of the table: (channel × coverage + 127) / 255 per byte, the division exact
    // as a multiply (x · 0x8081 >> 23 is x / 255 for every 16-bit x).
    static __m128i scaled4(const quint8* coverage, Colour colour) {
      const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(coverage)), _mm_setzero_si128());
      const __m128i pairs = _mm_unpacklo_epi16(c, c);  // c0 c0 c1 c1 c2 c2 c3 c3
      const __m128i bias = _mm_set1_epi16(127), divide = _mm_set1_epi16(short(0x8081));
      auto scale = [&](__m128i k) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(k, colour), bias);
        return _mm_srli_epi16(_mm_mulhi_epu16(x, divide), 7);
      };
      return _mm_packus_epi16(scale(_mm_unpacklo_epi32(pairs, pairs)), scale(_mm_unpackhi_epi32(pairs, pairs)));
    }
#else
    using Colour = int;
    static Colour colourOf(QRgb) { return 0; }
#endif
    quint32* row;
    const quint32* table;
    Colour colour;
    static quint32 over(quint32 d, quint32 s) { return blend::over(d, s); }
#if defined(__SSE2__)
    static __m128i over4(__m128i d, __m128i s) { return blend::over4(d, s); }
#endif
    [[gnu::always_inline]] void run(int x, int n, int c) { blend::overRun(row + x, n, table[c]); }
    [[gnu::always_inline]] void pixels(int x, int n, const quint8* coverage) {
      quint32* out = row + x;
      int i = 0;
#if defined(__SSE2__)
      for (; i + 4 <= n; i += 4) {
        const __m128i sv = scaled4(coverage + i, colour);
        __m128i* p = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(p, over4(_mm_loadu_si128(p), sv));
      }
#endif
      for (; i < n; ++i) out[i] = over(out[i], table[coverage[i]]);
    }
  };
  struct NullSink {
    void run(int, int, int) {}
    void pixels(int, int, const quint8*) {}
  };

  // Sums one row of the band: the marked blocks cell by cell (zeroing the cells and the marks),
  // the runs between them whole.
  template <class Sink>
  [[gnu::always_inline]] void sweepRow(qint32* cells, quint8* marks, bool evenOdd, Sink& sink) {
    if (evenOdd)
      sweepRow<true>(cells, marks, sink);
    else
      sweepRow<false>(cells, marks, sink);
  }
  // (Inlined, so that each build of composite() has its own.)
  template <bool evenOdd, class Sink>
  [[gnu::always_inline]] void sweepRow(qint32* cells, quint8* marks, Sink& sink) {
    qint32 winding = 0;
    int runStart = 0;
    alignas(16) quint8 coverage[kBlock];
    for (int k = 0; k < blocks_; ++k) {
      if (!marks[k]) continue;
      marks[k] = 0;
      const int x0 = k * kBlock;
      if (x0 > runStart && winding != 0 && runStart < w_)
        sink.run(runStart, std::min(x0, w_) - runStart, coverageOf(winding, evenOdd));
      winding = blockCoverage<evenOdd>(cells + x0, winding, coverage);
      if (x0 < w_) {
        // Overlapping pieces of a stroke leave many marked blocks wholly covered (or empty).
        const int n = std::min(kBlock, w_ - x0);
        const int uniform = uniformCoverage(coverage);
        if (uniform >= 0)
          sink.run(x0, n, uniform);
        else
          sink.pixels(x0, n, coverage);
      }
      runStart = x0 + kBlock;
    }
    // The last marked block brings the winding back to zero, up to rounding.
    if (runStart < w_ && winding != 0) sink.run(runStart, w_ - runStart, coverageOf(winding, evenOdd));
  }

  // An edge in box coordinates; the parts left and right of the box are moved onto its sides,
  // which keeps the winding of every pixel inside.
  void addLine(double x0, double y0, double x1, double y1) {
    if (y0 == y1 || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    if ((y0 <= 0 && y1 <= 0) || (y0 >= h_ && y1 >= h_)) return;
    const double w = w_;
    if (x0 >= 0 && x0 <= w && x1 >= 0 && x1 <= w) {
      addInside(x0, y0, x1, y1);
      return;
    }
    double ts[4] = {0, 1, 1, 1};
    int count = 1;
    for (double edge : {0.0, w}) {
      if ((x0 < edge) != (x1 < edge) && x0 != x1) ts[count++] = (edge - x0) / (x1 - x0);
    }
    if (count == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[count] = 1;
    for (int i = 0; i < count; ++i) {
      const double ta = ts[i], tb = ts[i + 1];
      if (tb <= ta) continue;
      addInside(std::clamp(x0 + (x1 - x0) * ta, 0.0, w), y0 + (y1 - y0) * ta, std::clamp(x0 + (x1 - x0) * tb, 0.0, w),
                y0 + (y1 - y0) * tb);
    }
  }
  // An edge whose x lies in [0, w].
  void addInside(double ax, double ay, double bx, double by) {
    if (ay == by) return;
    float dir = 1;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
      dir = -1;
    }
    // Rows are worked in single precision: an edge that is flat there adds nothing, nor one
    // above or below the box (a piece of a line that crosses its sides may be).
    if (float(ay) >= float(by) || by <= 0 || ay >= h_) return;
    edges_.push_back(Edge{float(ax), float(ay), float(by), float((bx - ax) / (by - ay)), dir * kOne});
  }

  // Rows of cells (whole blocks), padded so that consecutive rows do not share cache sets.
  size_t rowStride() const { return size_t(blocks_) * kBlock + 16; }

  static int ceilToInt(float v) {
    const int i = int(v);
    return i + int(float(i) < v);
  }

  // Adds the part of an edge inside one row of cells: from x to xnext, with the signed area d
  // (the row's height covered, in cell units). `reciprocal` is 1 / |xnext − x| when known.
  // Inlined into the rows' loops: a call per row cost more than the row's own work.
  [[gnu::always_inline]] static void addRow(qint32* cells, quint8* mark, float x, float xnext, float d, float reciprocal) {
    const float xa = std::min(x, xnext), xb = std::max(x, xnext);
    const int xai = int(xa);
    const float xaFloor = float(xai);
    const int xbi = ceilToInt(xb);
    if (xbi <= xai + 1) {
      const qint32 right = qint32(d * (0.5f * (x + xnext) - xaFloor));
      cells[xai] += qint32(d) - right;
      cells[xai + 1] += right;
      mark[unsigned(xai) / kBlock] = 1;
      mark[unsigned(xai + 1) / kBlock] = 1;
      return;
    }
    const float s = reciprocal > 0 ? reciprocal : 1.0f / (xb - xa);
    const float xaf = xa - xaFloor;
    const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
    const float xbf = xb - float(xbi) + 1;
    const float am = 0.5f * s * xbf * xbf;
    const qint32 first = qint32(d * a0), lastPart = qint32(d * am);
    cells[xai] += first;
    if (xbi == xai + 2) {
      cells[xai + 1] += qint32(d) - first - lastPart;
    } else {
      const float a1 = s * (1.5f - xaf);
      const qint32 second = qint32(d * (a1 - a0));
      cells[xai + 1] += second;
      const qint32 ds = qint32(d * s);
      for (int xi = xai + 2; xi < xbi - 1; ++xi) cells[xi] += ds;
      // The last full part takes what is left, so the row adds up to its whole area.
      cells[xbi - 1] += qint32(d) - first - second - ds * (xbi - xai - 3) - lastPart;
    }
    cells[xbi] += lastPart;
    const unsigned from = unsigned(xai) / kBlock, to = unsigned(xbi) / kBlock;
    mark[from] = 1;
    mark[to] = 1;
    for (unsigned k = from + 1; k < to; ++k) mark[k] = 1;
  }

#if defined(__SSE2__)
  // The x where four rows start and end, stepped by dx/dy from `x` and each kept in [0, w] as
  // the plain loops step them. Stepping is monotonic, so when the fourth step stays inside no
  // step needed the clamp, and the steps need not wait for it.
  struct FourSteps {
    __m128 from, to;
    float last;
  };
  // Adds to four rows of cells (`stride` apart), from column starts[k] in row k, the k-th lanes of
  // the four vectors: `a` to the first column, `b` to the next, and so on.
  static void addFourRows(qint32* cells, size_t stride, const qint32* starts, __m128i a, __m128i b, __m128i c,
                          __m128i d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    const __m128i rows[4] = {_mm_unpacklo_epi64(ab0, cd0), _mm_unpackhi_epi64(ab0, cd0), _mm_unpacklo_epi64(ab1, cd1),
                             _mm_unpackhi_epi64(ab1, cd1)};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      __m128i* at = reinterpret_cast<__m128i*>(cells + size_t(k) * stride + starts[k]);
      _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), rows[k]));
    }
  }
  static FourSteps fourSteps(float x, float dxdy, float wf) {
    float x1 = x + dxdy, x2 = x1 + dxdy, x3 = x2 + dxdy, x4 = x3 + dxdy;
    if (!(x4 >= 0.0f && x4 <= wf)) {
      x1 = std::clamp(x + dxdy, 0.0f, wf);
      x2 = std::clamp(x1 + dxdy, 0.0f, wf);
      x3 = std::clamp(x2 + dxdy, 0.0f, wf);
      x4 = std::clamp(x3 + dxdy, 0.0f, wf);
    }
    return FourSteps{_mm_setr_ps(x, x1, x2, x3), _mm_setr_ps(x1, x2, x3, x4), x4};
  }
#endif

  // The rows of the edge inside the band [band, band + rows), x kept in [0, w]: a partial row
  // where it starts, whole rows, and a partial row where it ends. Everything the loops need is
  // held in locals, as the cell and mark stores could otherwise alias it.
  void rasterize(const Edge& e, int band, int rows, qint32* acc, quint8* marks) const {
    rasterizeIn(e, band, rows, acc, marks);
  }
  TVX_RASTER_WIDE_TARGET void rasterizeWide(const Edge& e, int band, int rows, qint32* acc, quint8* marks) const {
    rasterizeIn(e, band, rows, acc, marks);
  }
  [[gnu::always_inline]] void rasterizeIn(const Edge& e, int band, int rows, qint32* acc, quint8* marks) const {
    const float x0 = e.x0, y0 = e.y0, dxdy = e.dxdy, area = e.area;
    const float wf = float(w_);
    const float yFrom = std::max(y0, float(band));
    const float yTo = std::min(e.y1, float(band + rows));
    if (!(yFrom < yTo)) return;
    const size_t stride = rowStride();
    const size_t markStride = size_t(blocks_);
    int r = int(yFrom) - band;
    qint32* cells = acc + size_t(r) * stride;
    quint8* mark = marks + size_t(r) * markStride;
    float x = std::clamp(x0 + (yFrom - y0) * dxdy, 0.0f, wf);
    float y = yFrom;
    if (float(band + r) < y || yTo < float(band + r + 1)) {
      const float yNext = std::min(float(band + r + 1), yTo);
      const float xnext = std::clamp(x + dxdy * (yNext - y), 0.0f, wf);
      addRow(cells, mark, x, xnext, (yNext - y) * area, 0);
      x = xnext;
      y = yNext;
      ++r;
      cells += stride;
      mark += markStride;
    }
    const int wholeRows = std::min(rows, int(yTo) - band);  // rows that end by yTo
    if (r >= wholeRows) {
      // A short edge (most of a join's): what is left lies in one row.
      if (y < yTo && r < rows) addRow(cells, mark, x, std::clamp(x + dxdy * (yTo - y), 0.0f, wf), (yTo - y) * area, 0);
      return;
    }
    // A whole row spans |dx/dy| columns: the reciprocal is shared by every one.
    const float reciprocal = dxdy != 0 ? 1.0f / std::abs(dxdy) : 0.0f;
    const qint32 whole = qint32(area);
    if (std::abs(dxdy) <= 1.0f) {
      // A steep edge: each whole row lies in one column or crosses into the next. Both cases
      // are one formula, so the loop has no branch to mispredict: with c the first column and
      // f the part of the row's height spent in it, pixel c is covered by f times the area right
      // of the edge in it, pixel c + 1 by f plus (1 − f) times the area right of the edge in it,
      // and the pixels after by the whole row.
      const unsigned lastCell = unsigned(w_ + 1);
#if defined(__SSE2__)
      if (vectorRows) {
        // Four rows at a time: their x are stepped one after the other as below, the formula is
        // worked in vector lanes with the same operations in the same order (the same bits),
        // and the cells are added row by row.
        const __m128 areaV = _mm_set1_ps(area), reciprocalV = _mm_set1_ps(reciprocal);
        const __m128 oneV = _mm_set1_ps(1.0f), halfV = _mm_set1_ps(0.5f);
        alignas(16) qint32 cs[4];
        for (; r + 4 <= wholeRows; r += 4) {
          const FourSteps steps = fourSteps(x, dxdy, wf);
          const __m128 from = steps.from, to = steps.to;
          const __m128 xa = _mm_min_ps(from, to), xb = _mm_max_ps(from, to);
          const __m128i c = _mm_cvttps_epi32(xa);
          const __m128 side = _mm_cvtepi32_ps(_mm_add_epi32(c, _mm_set1_epi32(1)));
          const __m128 within = _mm_cmple_ps(xb, side);
          const __m128 f = _mm_or_ps(_mm_and_ps(within, oneV),
                                     _mm_andnot_ps(within, _mm_mul_ps(_mm_sub_ps(side, xa), reciprocalV)));
          const __m128 xm = _mm_or_ps(_mm_and_ps(within, xb), _mm_andnot_ps(within, side));
          const __m128 firstV =
              _mm_mul_ps(_mm_mul_ps(areaV, f), _mm_sub_ps(side, _mm_mul_ps(halfV, _mm_add_ps(xa, xm))));
          const __m128 rest = _mm_sub_ps(_mm_add_ps(side, oneV), _mm_mul_ps(halfV, _mm_add_ps(side, xb)));
          const __m128 secondV = _mm_mul_ps(areaV, _mm_add_ps(f, _mm_mul_ps(_mm_sub_ps(oneV, f), rest)));
          const __m128i first = _mm_cvttps_epi32(firstV), second = _mm_cvttps_epi32(secondV);
          _mm_store_si128(reinterpret_cast<__m128i*>(cs), c);
          // c + 2 gets 0 within one column; c + 3 always (the row's padding holds both).
          addFourRows(cells, stride, cs, first, _mm_sub_epi32(second, first),
                      _mm_sub_epi32(_mm_set1_epi32(whole), second), _mm_setzero_si128());
          // The blocks of c and of c + 2 (at most the last cell), worked out for the four rows
          // at once.
          const __m128i c2 = _mm_add_epi32(c, _mm_set1_epi32(2)), lastV = _mm_set1_epi32(int(lastCell));
          const __m128i over = _mm_cmpgt_epi32(c2, lastV);
          alignas(16) qint32 lo[4], hi[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_srli_epi32(c, 4));
          _mm_store_si128(reinterpret_cast<__m128i*>(hi),
                          _mm_srli_epi32(_mm_or_si128(_mm_and_si128(over, lastV), _mm_andnot_si128(over, c2)), 4));
#pragma GCC unroll 4
          for (int k = 0; k < 4; ++k, cells += stride, mark += markStride) {
            mark[lo[k]] = 1;
            mark[hi[k]] = 1;
          }
          x = steps.last;
        }
      }
#endif
      for (; r < wholeRows; ++r, cells += stride, mark += markStride) {
        const float xnext = std::clamp(x + dxdy, 0.0f, wf);
        const float xa = std::min(x, xnext), xb = std::max(x, xnext);
        const int c = int(xa);
        const float side = float(c + 1);
        const bool within = xb <= side;
        const float f = within ? 1.0f : (side - xa) * reciprocal;
        const float xm = within ? xb : side;
        const qint32 first = qint32(area * f * (side - 0.5f * (xa + xm)));
        const qint32 second = qint32(area * (f + (1.0f - f) * (side + 1.0f - 0.5f * (side + xb))));
        cells[c] += first;
        cells[c + 1] += second - first;
        cells[c + 2] += whole - second;  // 0 within one column (the row's padding holds c + 2)
        mark[unsigned(c) / kBlock] = 1;
        mark[std::min(unsigned(c + 2), lastCell) / kBlock] = 1;
        x = xnext;
      }
      y = std::max(y, float(band + r));
    }
#if defined(__SSE2__)
    if (vectorRows && r < wholeRows && std::abs(dxdy) <= 2.0f) {
      // A flat edge of up to two columns a row (most of them): four rows at a time like the
      // steep ones, each row's two or three columns worked as addRow works them (the same
      // operations in the same order); a group with another span is left to the loop below.
      const __m128 areaV = _mm_set1_ps(area), reciprocalV = _mm_set1_ps(reciprocal), dxdyV = _mm_set1_ps(dxdy);
      const __m128 oneV = _mm_set1_ps(1.0f), halfV = _mm_set1_ps(0.5f), oneAndHalfV = _mm_set1_ps(1.5f);
      const __m128i two = _mm_set1_epi32(2), three = _mm_set1_epi32(3);
      alignas(16) qint32 starts[4], firstBlocks[4], lastBlocks[4];
      while (r + 4 <= wholeRows) {
        const FourSteps steps = fourSteps(x, dxdy, wf);
        const __m128 from = steps.from, to = steps.to;
        const __m128 xa = _mm_min_ps(from, to), xb = _mm_max_ps(from, to);
        const __m128i xai = _mm_cvttps_epi32(xa);
        const __m128 xaFloor = _mm_cvtepi32_ps(xai);
        // ceilToInt(xb)
        const __m128i truncated = _mm_cvttps_epi32(xb);
        const __m128i xbi = _mm_sub_epi32(truncated, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(truncated), xb)));
        const __m128i span = _mm_sub_epi32(xbi, xai);
        const __m128i isThree = _mm_cmpeq_epi32(span, three);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(span, two), isThree)) != 0xffff) break;
        const __m128 exact = _mm_cmpeq_ps(_mm_sub_ps(to, from), dxdyV);
        const __m128 sV = _mm_or_ps(_mm_and_ps(exact, reciprocalV), _mm_andnot_ps(exact, _mm_div_ps(oneV, _mm_sub_ps(xb, xa))));
        const __m128 xaf = _mm_sub_ps(xa, xaFloor);
        const __m128 halfS = _mm_mul_ps(halfV, sV);
        const __m128 rest = _mm_sub_ps(oneV, xaf);
        const __m128 a0 = _mm_mul_ps(_mm_mul_ps(halfS, rest), rest);
        const __m128 xbf = _mm_add_ps(_mm_sub_ps(xb, _mm_cvtepi32_ps(xbi)), oneV);
        const __m128 am = _mm_mul_ps(_mm_mul_ps(halfS, xbf), xbf);
        const __m128i first = _mm_cvttps_epi32(_mm_mul_ps(areaV, a0)), last = _mm_cvttps_epi32(_mm_mul_ps(areaV, am));
        const __m128 a1 = _mm_mul_ps(sV, _mm_sub_ps(oneAndHalfV, xaf));
        const __m128i second = _mm_cvttps_epi32(_mm_mul_ps(areaV, _mm_sub_ps(a1, a0)));
        const __m128i wholeV = _mm_set1_epi32(whole);
        // Two columns: first, the rest, last. Three: first, second, the rest, last.
        const __m128i restTwo = _mm_sub_epi32(_mm_sub_epi32(wholeV, first), last);
        const __m128i restThree = _mm_sub_epi32(restTwo, second);
        auto pick = [&](__m128i ifThree, __m128i ifTwo) {
          return _mm_or_si128(_mm_and_si128(isThree, ifThree), _mm_andnot_si128(isThree, ifTwo));
        };
        _mm_store_si128(reinterpret_cast<__m128i*>(starts), xai);
        _mm_store_si128(reinterpret_cast<__m128i*>(firstBlocks), _mm_srli_epi32(xai, 4));
        _mm_store_si128(reinterpret_cast<__m128i*>(lastBlocks), _mm_srli_epi32(xbi, 4));
        // The fourth column gets 0 for two columns (the row's padding holds it).
        addFourRows(cells, stride, starts, first, pick(second, restTwo), pick(restThree, last),
                    _mm_and_si128(isThree, last));
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k, cells += stride, mark += markStride) {
          mark[firstBlocks[k]] = 1;
          mark[lastBlocks[k]] = 1;
        }
        x = steps.last;
        r += 4;
        y = float(band + r);
      }
    }
#endif
    for (; r < wholeRows; ++r, cells += stride, mark += markStride) {
      const float xnext = std::clamp(x + dxdy, 0.0f, wf);
      const float xa = std::min(x, xnext);
      const int xai = int(xa);
      if (float(xai + 1) >= std::max(x, xnext)) {
        // Inside one column: the most common row of a steep edge.
        const qint32 right = qint32(area * (0.5f * (x + xnext) - float(xai)));
        cells[xai] += whole - right;
        cells[xai + 1] += right;
        mark[unsigned(xai) / kBlock] = 1;
        mark[unsigned(xai + 1) / kBlock] = 1;
      } else {
        addRow(cells, mark, x, xnext, area, xnext - x == dxdy ? reciprocal : 0);
      }
      x = xnext;
      y = float(band + r + 1);
    }
    if (y < yTo && r < rows) addRow(cells, mark, x, std::clamp(x + dxdy * (yTo - y), 0.0f, wf), (yTo - y) * area, 0);
  }

  QRect box_;
  int w_, h_;
  int blocks_;
  std::vector<Edge> edges_;
  const bool vectorRows = useVectorRows.load(std::memory_order_relaxed);
};

// The coverage is laid down as a picture of the colour at each coverage, in source over: in the
// other modes that picture would act on its whole box (clearing, say, would clear all of it).
bool usablePainter(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device && device->devType() == QInternal::Image && painter.testRenderHint(QPainter::Antialiasing) &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// The box of device pixels that holds `bounds`, inside the device; empty when none.
QRect deviceBox(QPainter& painter, const QRectF& bounds) {
  const QPaintDevice* device = painter.device();
  const QRect whole(0, 0, device->width(), device->height());
  if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.width()) || !std::isfinite(bounds.y()) ||
      !std::isfinite(bounds.height()))
    return QRect();
  const QRectF limited = bounds.intersected(QRectF(whole));
  if (limited.isEmpty()) return QRect();
  return QRect(QPoint(int(std::floor(limited.left())), int(std::floor(limited.top()))),
               QPoint(int(std::ceil(limited.right())), int(std::ceil(limited.bottom()))))
      .intersected(whole);
}

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// A transform's mapping of points, inline for the affine ones (the same arithmetic as
// QTransform::map, which has to be called for every point).
class DeviceMap {
 public:
  explicit DeviceMap(const QTransform& t)
      : t_(t), m11_(t.m11()), m12_(t.m12()), m21_(t.m21()), m22_(t.m22()), dx_(t.dx()), dy_(t.dy()),
        projective_(t.type() == QTransform::TxProject) {}
  QPointF map(QPointF p) const {
    if (projective_) return t_.map(p);
    return QPointF(m11_ * p.x() + m21_ * p.y() + dx_, m12_ * p.x() + m22_ * p.y() + dy_);
  }

 private:
  QTransform t_;
  double m11_, m12_, m21_, m22_, dx_, dy_;
  bool projective_;
};

// Builds a stroke in path coordinates and hands it to `sink`: `sink.piece(points, count)` takes
// closed pieces of either orientation, `sink.edge(from, to)` single edges oriented like the
// segments' quads [a + n, b + n, b − n, a − n] with n the left normal. (A template, so the tens
// of thousands of edges of a long outline cost no indirect call each.)
template <class Sink>
class Stroker {
 public:
  Stroker(const QPen& pen, double scale, Sink& sink) : pen_(pen), hw_(pen.widthF() / 2), sink_(sink) {
    const double deviceRadius = hw_ * scale;
    discSides_ = std::clamp(int(std::ceil(2 * M_PI * deviceRadius / 2)), 8, 64);
    // Arc steps whose chords stay within a quarter pixel of the circle.
    arcStep_ = deviceRadius > 0.25 ? 2 * std::acos(1 - 0.25 / deviceRadius) : M_PI;
  }

  // Takes the outline's polylines; false for outlines better left to Qt, whose sharp turns
  // between short segments make pieces that overlap much: their antialiased edges would add up
  // where the outline's single edge covers once.
  bool prepare(const QPainterPath& path) {
    lines_ = path.toSubpathPolygons();
    closed_.clear();
    steps_.clear();
    for (QPolygonF& line : lines_) {
      line.erase(std::unique(line.begin(), line.end()), line.end());
      const bool closed = line.size() > 2 && line.first() == line.last();
      if (closed) line.removeLast();
      closed_.push_back(closed);
      // Each segment's direction and length, worked out once for its quad and both joins.
      const qsizetype n = line.size();
      std::vector<Step>& steps = steps_.emplace_back(size_t(n));
      for (qsizetype i = 0; i < n; ++i) {
        const QPointF v = line.at((i + 1) % n) - line.at(i);
        const double l = std::hypot(v.x(), v.y());
        steps[size_t(i)] = Step{l > 0 ? v / l : QPointF(), l};
      }
      if (n < 3) continue;
      for (qsizetype i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const QPointF prev = line.at((i + n - 1) % n), at = line.at(i), next = line.at((i + 1) % n);
        const QPointF a = at - prev, b = next - at;
        const double la = steps[size_t((i + n - 1) % n)].length, lb = steps[size_t(i)].length;
        if (std::min(la, lb) < 2 * pen_.widthF() && dot(a, b) < 0.7071 * la * lb) return false;
      }
    }
    return true;
  }

  // An upper bound of the edges pieces() hands out one by one.
  size_t edgeEstimate() const {
    const int arcEdges = pen_.joinStyle() == Qt::RoundJoin ? int(std::ceil(M_PI / arcStep_)) : 2;
    size_t vertices = 0;
    for (const QPolygonF& line : lines_) vertices += size_t(line.size());
    return vertices * size_t(arcEdges + 6);
  }

  // Hands out the stroke of the prepared polylines. Each segment's quad and each join's wedge
  // would share the half of the quad's end that lies on the join's outer side, traversed both
  // ways; those halves are left out, which leaves the windings as they are: the long sides, the
  // joins' outer outlines and the ends' inner halves (through the corner).
  void pieces() {
    for (qsizetype k = 0; k < lines_.size(); ++k) {
      const QPolygonF& line = lines_.at(k);
      const bool closed = closed_[size_t(k)];
      const std::vector<Step>& steps = steps_[size_t(k)];
      if (line.size() == 1) {
        if (pen_.capStyle() == Qt::RoundCap) disc(line.first());
        continue;
      }
      if (line.size() < 2) continue;
      const qsizetype n = line.size();
      const qsizetype segments = closed ? n : n - 1;
      for (qsizetype i = 0; i < segments; ++i) {
        QPointF a = line.at(i), b = line.at((i + 1) % n);
        const QPointF d = steps[size_t(i)].direction;
        if (!closed && pen_.capStyle() == Qt::SquareCap) {
          if (i == 0) a -= d * hw_;
          if (i == segments - 1) b += d * hw_;
        }
        const QPointF nl(-d.y() * hw_, d.x() * hw_);
        sink_.edge(a + nl, b + nl);
        sink_.edge(b - nl, a - nl);
        // The open ends are whole.
        if (!closed && i == 0) sink_.edge(a - nl, a + nl);
        if (!closed && i == segments - 1) sink_.edge(b + nl, b - nl);
      }
      for (qsizetype i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
        join(line.at(i), steps[size_t((i + n - 1) % n)].direction, steps[size_t(i)].direction);
      if (!closed && pen_.capStyle() == Qt::RoundCap) {
        roundCap(line.at(0), unit(line.at(0) - line.at(1)));
        roundCap(line.at(n - 1), unit(line.at(n - 1) - line.at(n - 2)));
      }
    }
  }

 private:
  static QPointF unit(QPointF v) {
    const double l = std::hypot(v.x(), v.y());
    return l > 0 ? v / l : QPointF();
  }
  void disc(QPointF c) {
    points_.clear();
    for (int i = 0; i < discSides_; ++i) {
      const double a = 2 * M_PI * i / discSides_;
      points_.push_back(c + QPointF(std::cos(a) * hw_, std::sin(a) * hw_));
    }
    sink_.piece(points_.data(), int(points_.size()));
  }
  // The half disc beyond an open end, `out` pointing away from the line: it meets the end
  // segment's piece along its end without covering it again.
  void roundCap(QPointF at, QPointF out) {
    const QPointF side(-out.y() * hw_, out.x() * hw_);
    const int steps = std::max(2, int(std::ceil(M_PI / arcStep_)));
    points_.clear();
    for (int i = 0; i <= steps; ++i) {
      const double a = M_PI * i / steps;
      points_.push_back(at + side * std::cos(a) + out * (hw_ * std::sin(a)));
    }
    sink_.piece(points_.data(), int(points_.size()));
  }
  // The join at `at`: the outer outline from the end of the incoming segment's side to the start
  // of the outgoing one's (rounded, mitered or bevelled), and the two ends' inner halves.
  // `da` and `db` are the unit directions of the segments that end and start there.
  void join(QPointF at, QPointF da, QPointF db) {
    const QPointF la(-da.y() * hw_, da.x() * hw_), lb(-db.y() * hw_, db.x() * hw_);  // left normals
    const double turn = cross(da, db);
    if (std::abs(turn) < 1e-9 && dot(da, db) > 0) {
      // Straight on: both ends whole.
      sink_.edge(at + la, at - la);
      sink_.edge(at - lb, at + lb);
      return;
    }
    const double side = turn > 0 ? -1 : 1;  // the outer side: +1 left
    const QPointF na = la * side, nb = lb * side;
    points_.clear();
    points_.push_back(at + na);
    const bool miter = pen_.joinStyle() == Qt::MiterJoin || pen_.joinStyle() == Qt::SvgMiterJoin;
    const double cosine = std::clamp(dot(na, nb) / (hw_ * hw_), -1.0, 1.0);
    if (pen_.joinStyle() == Qt::RoundJoin) {
      const double angle = std::acos(cosine);
      const int steps = std::max(1, int(std::ceil(angle / arcStep_)));
      const double turnSign = cross(na, nb) >= 0 ? 1 : -1;
      // Rotating by one step at a time keeps the arc's points within rounding of the circle.
      const double stepAngle = turnSign * angle / steps;
      const double c = std::cos(stepAngle), sn = std::sin(stepAngle);
      QPointF v = na;
      for (int i = 1; i < steps; ++i) {
        v = QPointF(v.x() * c - v.y() * sn, v.x() * sn + v.y() * c);
        points_.push_back(at + v);
      }
    } else if (miter && cosine > -1 + 1e-9) {
      const QPointF tip = at + (na + nb) / (1 + cosine);
      const QPointF reach = tip - at;
      // Qt's limit, like the drawing model's, bounds the miter's length over the line's width:
      // the reach from the corner in half widths.
      if (std::hypot(reach.x(), reach.y()) <= pen_.miterLimit() * hw_) points_.push_back(tip);
    }
    points_.push_back(at + nb);
    const size_t count = points_.size();
    if (side > 0) {
      for (size_t i = 0; i + 1 < count; ++i) sink_.edge(points_[i], points_[i + 1]);
      sink_.edge(at, at - la);
      sink_.edge(at - lb, at);
    } else {
      for (size_t i = count - 1; i > 0; --i) sink_.edge(points_[i], points_[i - 1]);
      sink_.edge(at + la, at);
      sink_.edge(at, at + lb);
    }
  }

  QPen pen_;
  double hw_;
  int discSides_;
  double arcStep_;
  Sink& sink_;
  struct Step {
    QPointF direction;  // unit, or null for a segment of no length
    double length;
  };
  QList<QPolygonF> lines_;
  std::vector<bool> closed_;
  std::vector<std::vector<Step>> steps_;  // per line, segment i from point i to point i + 1
  std::vector<QPointF> points_;
};

}  // namespace

namespace {

// Whether a box of device pixels is one that Qt would hand to its threads though it is small.
bool midSized(const QRectF& box) { return box.height() >= kThreadedRows && box.width() * box.height() <= kMidSizedArea; }

bool fillOutline(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color) {
  if (!usablePainter(painter)) return false;
  const QList<QPolygonF> polygons = path.toSubpathPolygons(world);
  QRectF bounds;
  for (const QPolygonF& p : polygons) bounds = bounds.united(p.boundingRect());
  const QRect box = deviceBox(painter, bounds);
  if (box.isEmpty()) return true;
  CoverageMask mask(box);
  for (const QPolygonF& p : polygons) mask.addPolygon(p);
  mask.composite(painter, color, path.fillRule() == Qt::OddEvenFill);
  return true;
}

}  // namespace

bool fillsDeviceRectsDirectly(QPainter& painter) {
  const QPaintDevice* d = painter.device();
  if (!d || d->devType() != QInternal::Image) return false;
  const QImage* device = static_cast<const QImage*>(d);
  // Where the painter would only lay the coverage over its picture, as the coverage mask's
  // direct drawing.
  return painter.testRenderHint(QPainter::Antialiasing) && device->format() == QImage::Format_ARGB32_Premultiplied &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0 &&
         !painter.hasClipping() && device->devicePixelRatio() == 1.0;
}

bool fillDeviceRects(QPainter& painter, const QRectF* rects, size_t count, const QColor& color) {
  if (!fillsDeviceRectsDirectly(painter)) return false;
  QImage* device = static_cast<QImage*>(painter.device());
  const quint32 colour = qPremultiply(color.rgba());
  if (!colour) return true;
  const int w = device->width(), h = device->height();
  // The painter draws into this same memory (reading it does not detach the picture).
  uchar* bits = const_cast<uchar*>(device->constBits());
  const qsizetype stride = device->bytesPerLine();
  // The colour at each coverage level, worked out when first needed (a few levels recur).
  quint32 table[256];
  bool known[256] = {};
  const auto at = [&](double cover) {
    const unsigned k = unsigned(std::min(255.0, cover * 255 + 0.5));
    if (!known[k]) {
      table[k] = blend::atCoverage(colour, k);
      known[k] = true;
    }
    return table[k];
  };
  for (size_t i = 0; i < count; ++i) {
    const QRectF& r = rects[i];
    const double x0 = std::max(r.left(), 0.0), x1 = std::min(r.right(), double(w));
    const double y0 = std::max(r.top(), 0.0), y1 = std::min(r.bottom(), double(h));
    if (!(x0 < x1) || !(y0 < y1)) continue;
    const int c0 = int(x0), c1 = std::min(w, int(std::ceil(x1))), r0 = int(y0), r1 = std::min(h, int(std::ceil(y1)));
    const int columns = c1 - c0;
    // Coverage of the first and the last column (one column: all in the first).
    const double first = columns == 1 ? x1 - x0 : c0 + 1 - x0;
    const double last = columns == 1 ? 0 : x1 - (c1 - 1);
    double rowCover = -1;
    quint32 left = 0, middle = 0, right = 0;
#if defined(__SSE2__)
    // A rectangle of up to four columns (a line down the canvas) is blended four pixels at a
    // time; a transparent lane leaves its pixel as it is.
    const bool narrow = columns <= 4 && c0 + 4 <= w;
    __m128i lanes = _mm_setzero_si128();
#endif
    for (int y = r0; y < r1; ++y) {
      const double cover = std::min(y1, y + 1.0) - std::max(y0, double(y));
      if (cover != rowCover) {
        rowCover = cover;
        left = at(cover * first);
        middle = at(cover);
        right = at(cover * last);
#if defined(__SSE2__)
        if (narrow) {
          alignas(16) quint32 v[4];
          for (int k = 0; k < 4; ++k) v[k] = k == 0 ? left : k >= columns ? 0 : k == columns - 1 ? right : middle;
          lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
        }
#endif
      }
      quint32* row = reinterpret_cast<quint32*>(bits + qsizetype(y) * stride) + c0;
#if defined(__SSE2__)
      if (narrow) {
        __m128i* p = reinterpret_cast<__m128i*>(row);
        _mm_storeu_si128(p, blend::over4(_mm_loadu_si128(p), lanes));
        continue;
      }
#endif
      row[0] = blend::over(row[0], left);
      if (columns > 2) blend::overRun(row + 1, columns - 2, middle);
      if (columns > 1) row[columns - 1] = blend::over(row[columns - 1], right);
    }
  }
  return true;
}

namespace {

bool strokeOutline(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen) {
  if (!usablePainter(painter)) return false;
  if (pen.style() != Qt::SolidLine || pen.isCosmetic() || !(pen.widthF() > 0)) return false;
  const double scale = std::sqrt(std::abs(world.determinant()));
  // The quad [a + n, b + n, b − n, a − n] of a segment with its left normal n has a negative
  // signed area; pieces are added with a positive one.
  struct Sink {
    Sink(const QTransform& world) : world(world), edgesReversed(world.determinant() > 0) {}
    const DeviceMap world;
    const bool edgesReversed;
    std::optional<CoverageMask> mask;
    std::vector<QPointF> mapped;
    // Each piece in device pixels, turned to the positive orientation, so that the pieces'
    // windings add up and overlaps cover once.
    void piece(const QPointF* points, int count) {
      mapped.resize(size_t(count));
      double area = 0;
      for (int i = 0; i < count; ++i) mapped[size_t(i)] = world.map(points[i]);
      for (int i = 0; i < count; ++i) area += cross(mapped[size_t(i)], mapped[size_t((i + 1) % count)]);
      mask->addPolygon(mapped.data(), count, area < 0);
    }
    // The quads' orientation in device pixels: negative where the transform keeps it.
    void edge(QPointF from, QPointF to) {
      if (edgesReversed) std::swap(from, to);
      mask->addEdge(world.map(from), world.map(to));
    }
  } sink(world);
  Stroker<Sink> stroker(pen, scale, sink);
  if (!stroker.prepare(path)) return false;
  const QRect box = deviceBox(painter, world.mapRect(strokeBounds(path, pen)));
  if (box.isEmpty()) return true;
  sink.mask.emplace(box);
  sink.mask->reserveEdges(stroker.edgeEstimate());
  stroker.pieces();
  sink.mask->composite(painter, pen.color(), false);
  return true;
}

}  // namespace

bool fillPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color) {
  return hasManyElements(path) && fillOutline(painter, path, world, color);
}

bool fillMidSizedPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color) {
  return midSized(world.mapRect(path.controlPointRect())) && fillOutline(painter, path, world, color);
}

bool strokePath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen) {
  return hasManyElements(path) && strokeOutline(painter, path, world, pen);
}

bool strokeMidSizedPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen) {
  if (!midSized(world.mapRect(strokeBounds(path, pen)))) return false;
  // Qt's thin strokes take a quicker way of their own.
  if (!(pen.widthF() * std::sqrt(std::abs(world.determinant())) > 1)) return false;
  return strokeOutline(painter, path, world, pen);
}

void setVectorRows(bool on) { useVectorRows = on; }
void setWideCode(bool on) { useWideCode = on; }
void setParallelBands(bool on) { useParallelBands = on; }

QRectF strokeBounds(const QPainterPath& path, const QPen& pen) {
  const double hw = pen.widthF() / 2;
  const bool miter = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
  const double m = miter ? std::max(hw, pen.miterLimit() * hw) : hw * 1.5;
  return path.controlPointRect().adjusted(-m, -m, m, m);
}

}  // namespace tvx::raster
