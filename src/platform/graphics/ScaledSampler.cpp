#include "platform/graphics/ScaledSampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TVX_HAVE_AVX2_ROWS 1
#endif

namespace tvx::sampling {

namespace {

std::atomic<bool> gWideRows{true};

bool wideRowsAvailable() {
#ifdef TVX_HAVE_AVX2_ROWS
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && gWideRows.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Where each target pixel of a row reads: the left source pixel (as an offset into the blended
// row, 4 channels a pixel) and the right one's weight out of 256.
struct Columns {
  std::vector<int> offsets;
  std::vector<int> weights;
  int lo = 0, span = 0;
};

Columns columnsFor(int sw, int x0, int n, double sx, double tx) {
  Columns c;
  c.offsets.resize(size_t(n));
  c.weights.resize(size_t(n));
  int lo = sw, hi = 0;
  for (int i = 0; i < n; ++i) {
    const int fx = int(std::floor(((x0 + i + 0.5 - tx) / sx - 0.5) * 65536.0 + 0.5));
    int ix = fx >> 16, w = (fx & 0xffff) >> 8;
    if (ix < 0) {
      ix = 0;
      w = 0;
    } else if (ix >= sw - 1) {
      ix = std::max(0, sw - 2);
      w = sw > 1 ? 256 : 0;
    }
    c.offsets[size_t(i)] = ix;
    c.weights[size_t(i)] = w;
    lo = std::min(lo, ix);
    hi = std::max(hi, std::min(ix + 1, sw - 1));
  }
  for (int& o : c.offsets) o = (o - lo) * 4;
  c.lo = lo;
  c.span = hi - lo + 1;
  return c;
}

// The source row pair and the lower row's weight out of 256 for target row y.
struct RowPair {
  int top, bottom;
  uint32_t weight;
};

RowPair rowFor(int sh, int y, double sy, double ty) {
  const int fy = int(std::floor(((y + 0.5 - ty) / sy - 0.5) * 65536.0 + 0.5));
  RowPair r{fy >> 16, (fy >> 16) + 1, uint32_t(fy & 0xffff) >> 8};
  if (r.top < 0) {
    r.top = r.bottom = 0;
    r.weight = 0;
  } else if (r.top >= sh - 1) {
    r.top = r.bottom = sh - 1;
    r.weight = 0;
  }
  return r;
}

// x · a / 255, rounded as the painter's blends round (x, a ≤ 255).
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  const uint32_t t = x * a;
  return (t + (t >> 8) + 0x80) >> 8;
}

// Source over of sample `s` at opacity `alpha` onto target pixel `d`.
inline uint32_t sourceOverPixel(uint32_t s, uint32_t d, int alpha) {
  uint32_t c[4], out = 0;
  for (int i = 0; i < 4; ++i) c[i] = byteMul((s >> (8 * i)) & 0xff, uint32_t(alpha));
  for (int i = 0; i < 4; ++i) out |= std::min(255u, c[i] + byteMul((d >> (8 * i)) & 0xff, 255 - c[3])) << (8 * i);
  return out;
}

#if defined(__SSE2__)

// x · a / 255, rounded as the painter's blends round, in 16-bit lanes (x, a ≤ 255).
inline __m128i byteMul(__m128i x, __m128i a) {
  const __m128i t = _mm_mullo_epi16(x, a);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Source over of samples (16 bits a channel) at opacity `alpha` onto target pixels, likewise.
inline __m128i sourceOver(__m128i s, __m128i d, __m128i alpha, bool faded) {
  if (faded) s = byteMul(s, alpha);
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  a = _mm_sub_epi16(_mm_set1_epi16(255), a);
  return _mm_add_epi16(s, byteMul(d, a));
}

// One row of the picture blended between its two source rows, 16 bits a channel.
void blendRows(const uint8_t* top, const uint8_t* bottom, uint32_t wy, uint16_t* v, int count) {
  int i = 0;
  const __m128i wt = _mm_set1_epi16(short(256 - wy)), wb = _mm_set1_epi16(short(wy)), zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    const __m128i l = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wt), _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
    const __m128i h = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wt), _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_srli_epi16(l, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), _mm_srli_epi16(h, 8));
  }
  for (; i < count; ++i) v[i] = uint16_t((uint32_t(top[i]) * (256 - wy) + uint32_t(bottom[i]) * wy) >> 8);
}

// One target pixel from the blended row: left and right neighbours in one register, their
// weights likewise; the result in the low four lanes.
inline __m128i samplePixel(const uint16_t* v, int offset, const uint16_t* w) {
  __m128i a = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + offset)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
  return _mm_srli_epi16(_mm_add_epi16(a, _mm_srli_si128(a, 8)), 8);
}

// The target row from the blended row, two pixels at a time. `w` holds per pixel the left
// weight four times, then the right weight four times.
void sampleRow(const uint16_t* v, const int* xs, const uint16_t* w, uint32_t* d, int n, int alpha, bool copy) {
  const __m128i zero = _mm_setzero_si128(), a16 = _mm_set1_epi16(short(alpha));
  const bool faded = alpha != 255;
  int x = 0;
  for (; x + 1 < n; x += 2) {
    const __m128i s = _mm_unpacklo_epi64(samplePixel(v, xs[x], w + x * 8), samplePixel(v, xs[x + 1], w + x * 8 + 8));
    __m128i out;
    if (copy) out = _mm_packus_epi16(s, zero);
    else out = _mm_packus_epi16(sourceOver(s, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + x)), zero), a16, faded), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), out);
  }
  for (; x < n; ++x) {
    __m128i s = samplePixel(v, xs[x], w + x * 8);
    if (!copy) s = sourceOver(s, _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(d[x])), zero), a16, faded);
    d[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(s, s)));
  }
}

#endif

#ifdef TVX_HAVE_AVX2_ROWS

// The wide rows keep the blended row in 8 bits a channel (the blend's result fits a byte) and
// work the blends as byte multiply-adds. A weight pair (256 - w, w) does not fit the signed bytes
// of a multiply-add, so each weight is split as 2·h + q with h ≤ 127 and q ≤ 2: the sum is twice
// the multiply-add with the h's plus the one with the q's. Both stay below 32768 and the sum below
// 65536, so the bits are those of the 16-bit blends.
struct SplitWeight {
  uint8_t h1, q1, h2, q2;
};

inline SplitWeight splitWeight(int w) {
  SplitWeight s;
  s.h1 = uint8_t(std::min(127, (256 - w) / 2));
  s.q1 = uint8_t(256 - w - 2 * s.h1);
  s.h2 = uint8_t(std::min(127, w / 2));
  s.q2 = uint8_t(w - 2 * s.h2);
  return s;
}

__attribute__((target("avx2"))) inline __m256i byteMul256(__m256i x, __m256i a) {
  const __m256i t = _mm256_mullo_epi16(x, a);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// The blend of byte pairs `p` (left or upper first) by split weights `h` and `q`, 16 bits a
// result.
__attribute__((target("avx2"))) inline __m256i blendPairs(__m256i p, __m256i h, __m256i q) {
  const __m256i m = _mm256_maddubs_epi16(p, h);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(m, m), _mm256_maddubs_epi16(p, q)), 8);
}

// One row of the picture blended between its two source rows, a byte a channel.
__attribute__((target("avx2"))) void blendRowsAvx2(const uint8_t* top, const uint8_t* bottom, uint32_t wy, uint8_t* v,
                                                   int count) {
  if (wy == 0) {
    std::memcpy(v, top, size_t(count));
    return;
  }
  const SplitWeight s = splitWeight(int(wy));
  const __m256i h = _mm256_set1_epi16(short(s.h1 | (s.h2 << 8))), q = _mm256_set1_epi16(short(s.q1 | (s.q2 << 8)));
  const bool even = s.q1 == 0 && s.q2 == 0;
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
    const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
    __m256i l, r;
    if (even) {
      // q is nought: the sum is twice the first multiply-add.
      l = _mm256_srli_epi16(_mm256_maddubs_epi16(lo, h), 7);
      r = _mm256_srli_epi16(_mm256_maddubs_epi16(hi, h), 7);
    } else {
      l = blendPairs(lo, h, q);
      r = blendPairs(hi, h, q);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_packus_epi16(l, r));
  }
  for (; i < count; ++i) v[i] = uint8_t((uint32_t(top[i]) * (256 - wy) + uint32_t(bottom[i]) * wy) >> 8);
}

// One target pixel from the blended row, copied or laid over `d`.
inline uint32_t singleSample(const uint8_t* v, int offset, int w, uint32_t d, int alpha, bool copy) {
  const uint8_t* p = v + offset;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= ((uint32_t(p[c]) * uint32_t(256 - w) + uint32_t(p[4 + c]) * uint32_t(w)) >> 8) << (8 * c);
  return copy ? out : sourceOverPixel(out, d, alpha);
}

// A 16-byte shuffle mask per lane that puts, for two target pixels, the channels of their left and
// right source pixels side by side: the first from local pixels (p0, p0 + 1), the second from
// (p1, p1 + 1) of the lane's bytes.
__attribute__((target("avx2"))) inline __m256i pairMask(int p0, int p1) {
  char m[16];
  for (int c = 0; c < 4; ++c) {
    m[2 * c] = char(4 * p0 + c), m[2 * c + 1] = char(4 * p0 + 4 + c);
    m[8 + 2 * c] = char(4 * p1 + c), m[8 + 2 * c + 1] = char(4 * p1 + 4 + c);
  }
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
}

// Left and right source pixels of target pixels i and j in one lane.
inline __m128i pixelPairs(const uint8_t* v, const int* xs, int i, int j) {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + xs[i]))),
                                       reinterpret_cast<const double*>(v + xs[j])));
}

// Sixteen bytes from `lo` in the lower lane, sixteen from `hi` in the upper.
__attribute__((target("avx2"))) inline __m256i lanes(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi), reinterpret_cast<const __m128i*>(lo));
}

// The target row from the blended row, eight pixels a step. `xs` holds each pixel's byte offset
// in it, `wh` and `wq` its split weights (h1, h2 and q1, q2 four times, eight bytes a pixel),
// `ws` its plain weight; `pairs`, where given, marks the pixels from which eight sample at twice
// the source's size: pixels x + 2k read source pixel xs[x] / 4 + k, x + 2k + 1 read xs[x + 1] / 4
// + k (one source pixel on or none), each kind with its own weights.
__attribute__((target("avx2"))) void sampleRowAvx2(const uint8_t* v, const int* xs, const uint8_t* wh, const uint8_t* wq,
                                                   const int* ws, uint32_t* d, int n, int alpha, bool copy,
                                                   const uint8_t* pairs, const int* runs) {
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8,
                                              12, 9, 13, 10, 14, 11, 15);
  // For the doubled groups: the first register takes target pixels 0, 1 (lower lane, whose
  // bytes are source pixels a..a+3) and 4, 5 (upper lane, a+2..a+5), the second 2, 3 and 6, 7,
  // so that packing the two gives the eight in order. The masks for xs[x+1] one pixel on, and not.
  const __m256i firstSame = pairMask(0, 0), secondSame = pairMask(1, 1);
  const __m256i firstNext = pairMask(0, 1), secondNext = pairMask(1, 2);
  const __m256i a16 = _mm256_set1_epi16(short(alpha)), ones = _mm256_set1_epi16(255);
  const __m256i lowBytes = _mm256_set1_epi16(0x00ff);
  // Each pixel's alpha (the high half of its green-alpha pair) into both its halves.
  const __m256i alphaWords = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6, 7, 6, 7,
                                              10, 11, 10, 11, 14, 15, 14, 15);
  const bool faded = alpha != 255;
  int x = 0;
  // Pixels up to a 32-byte boundary one at a time, so that the stores of the groups are aligned.
  for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 31) != 0; ++x) d[x] = singleSample(v, xs[x], ws[x], d[x], alpha, copy);
  for (; x + 7 < n; x += 8) {
    if (runs && runs[x] > 1 && copy) {
      // A run of doubled groups with the same weights, each reading four source pixels on from
      // the last: worked without looking anything up per group.
      const __m256i mFirst = xs[x + 1] != xs[x] ? firstNext : firstSame;
      const __m256i mSecond = xs[x + 1] != xs[x] ? secondNext : secondSame;
      const __m256i h = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wh + x * 8)));
      const __m256i q = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wq + x * 8)));
      const uint8_t* at = v + xs[x];
      uint32_t* out = d + x;
      for (int g = runs[x]; g > 0; --g, at += 16, out += 8) {
        const __m256i block = lanes(at, at + 8);
        const __m256i s = _mm256_packus_epi16(blendPairs(_mm256_shuffle_epi8(block, mFirst), h, q),
                                              blendPairs(_mm256_shuffle_epi8(block, mSecond), h, q));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), s);
      }
      x += 8 * (runs[x] - 1);
      continue;
    }
    __m256i first, second, h0, q0, h1, q1;
    if (pairs && pairs[x]) {
      const uint8_t* at = v + xs[x];
      const __m256i block = lanes(at, at + 8);
      const bool next = xs[x + 1] != xs[x];
      first = _mm256_shuffle_epi8(block, next ? firstNext : firstSame);
      second = _mm256_shuffle_epi8(block, next ? secondNext : secondSame);
      // Every lane holds one even and one odd pixel: the weights of x and x + 1 in both.
      h0 = h1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wh + x * 8)));
      q0 = q1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wq + x * 8)));
    } else {
      first = _mm256_shuffle_epi8(_mm256_setr_m128i(pixelPairs(v, xs, x, x + 1), pixelPairs(v, xs, x + 4, x + 5)), interleave);
      second = _mm256_shuffle_epi8(_mm256_setr_m128i(pixelPairs(v, xs, x + 2, x + 3), pixelPairs(v, xs, x + 6, x + 7)), interleave);
      h0 = lanes(wh + x * 8, wh + (x + 4) * 8), q0 = lanes(wq + x * 8, wq + (x + 4) * 8);
      h1 = lanes(wh + (x + 2) * 8, wh + (x + 6) * 8), q1 = lanes(wq + (x + 2) * 8, wq + (x + 6) * 8);
    }
    __m256i s = _mm256_packus_epi16(blendPairs(first, h0, q0), blendPairs(second, h1, q1));
    if (!copy) {
      // Source over on two channels a 32-bit pixel: blue and red in the low bytes of its 16-bit
      // halves, green and alpha in the others.
      const __m256i dst = _mm256_load_si256(reinterpret_cast<const __m256i*>(d + x));
      __m256i br = _mm256_and_si256(s, lowBytes), ga = _mm256_srli_epi16(s, 8);
      if (faded) {
        br = byteMul256(br, a16);
        ga = byteMul256(ga, a16);
      }
      const __m256i rest = _mm256_sub_epi16(ones, _mm256_shuffle_epi8(ga, alphaWords));
      br = _mm256_add_epi16(br, byteMul256(_mm256_and_si256(dst, lowBytes), rest));
      ga = _mm256_add_epi16(ga, byteMul256(_mm256_srli_epi16(dst, 8), rest));
      s = _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
    }
    // A copied row is not read again soon: its stores go past the cache where they are
    // aligned, so its lines are not fetched first.
    if (copy) _mm256_stream_si256(reinterpret_cast<__m256i*>(d + x), s);
    else _mm256_store_si256(reinterpret_cast<__m256i*>(d + x), s);
  }
  if (copy) _mm_sfence();
  // The last pixels, one at a time.
  for (; x < n; ++x) d[x] = singleSample(v, xs[x], ws[x], d[x], alpha, copy);
}

#endif

}  // namespace

int alphaOfOpacity(double opacity) {
  // The painter keeps its opacity out of 256 and scales full coverage (255) by it.
  const int intOpacity = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
  return (255 * intOpacity) >> 8;
}

bool drawScaled(const QImage& src, QImage& dst, double sx, double sy, double tx, double ty, const QRect& area, int alpha,
                bool copy) {
#if defined(__SSE2__)
  const int sw = src.width(), sh = src.height();
  if (sw < 2 || sh < 2 || area.isEmpty() || !dst.rect().contains(area)) return false;
  alpha = std::clamp(alpha, 0, 255);
  copy = copy && alpha == 255;
  const int x0 = area.left(), n = area.width();
  const Columns cols = columnsFor(sw, x0, n, sx, tx);
  const std::vector<int>& offsets = cols.offsets;
  const int count = cols.span * 4;
#ifdef TVX_HAVE_AVX2_ROWS
  if (wideRowsAvailable()) {
    // Per target pixel its split weights, (h1, h2) and (q1, q2) for each of the four channels.
    std::vector<uint8_t> wh(size_t(n) * 8), wq(size_t(n) * 8);
    for (int i = 0; i < n; ++i) {
      const SplitWeight s = splitWeight(cols.weights[size_t(i)]);
      for (int c = 0; c < 4; ++c) {
        wh[size_t(i) * 8 + 2 * c] = s.h1, wh[size_t(i) * 8 + 2 * c + 1] = s.h2;
        wq[size_t(i) * 8 + 2 * c] = s.q1, wq[size_t(i) * 8 + 2 * c + 1] = s.q2;
      }
    }
    // Where eight target pixels from x on sample at twice the source's size (the zoom's pattern:
    // two pixels a source pixel, each of the two with weights of its own, the odd ones reading
    // the same source pixel as the even ones or the next), they are worked in one go.
    std::vector<uint8_t> pairs;
    std::vector<int> runs;
    if (n >= 8) {
      pairs.assign(size_t(n), 0);
      for (int x = 0; x + 7 < n; ++x) {
        const int step = offsets[size_t(x + 1)] - offsets[size_t(x)];
        bool doubled = step == 0 || step == 4;
        for (int k = 2; k < 8 && doubled; ++k)
          doubled = offsets[size_t(x + k)] == offsets[size_t(x + k - 2)] + 4 &&
                    cols.weights[size_t(x + k)] == cols.weights[size_t(x + k - 2)];
        pairs[size_t(x)] = doubled;
      }
      // From each doubled group, how many follow it in the same pattern (itself included).
      runs.assign(size_t(n), 0);
      for (int x = n - 8; x >= 0; --x) {
        if (!pairs[size_t(x)]) continue;
        const bool on = x + 15 < n && pairs[size_t(x + 8)] && offsets[size_t(x + 8)] == offsets[size_t(x)] + 16 &&
                        offsets[size_t(x + 9)] == offsets[size_t(x + 1)] + 16 &&
                        cols.weights[size_t(x + 8)] == cols.weights[size_t(x)] &&
                        cols.weights[size_t(x + 9)] == cols.weights[size_t(x + 1)];
        runs[size_t(x)] = 1 + (on ? runs[size_t(x + 8)] : 0);
      }
    }
    // The blended row, with room for the doubled groups' reads of six source pixels.
    std::vector<uint8_t> mixed(size_t(cols.span + 8) * 4, 0);
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const RowPair r = rowFor(sh, y, sy, ty);
      blendRowsAvx2(src.constScanLine(r.top) + size_t(cols.lo) * 4, src.constScanLine(r.bottom) + size_t(cols.lo) * 4,
                    r.weight, mixed.data(), count);
      sampleRowAvx2(mixed.data(), offsets.data(), wh.data(), wq.data(), cols.weights.data(),
                    reinterpret_cast<uint32_t*>(dst.scanLine(y)) + x0, n, alpha, copy, pairs.empty() ? nullptr : pairs.data(),
                    runs.empty() ? nullptr : runs.data());
    }
    return true;
  }
#endif
  // Per target pixel its left weight for the four channels, then the right one's.
  std::vector<uint16_t> weights(size_t(n) * 8);
  for (int i = 0; i < n; ++i) {
    const uint16_t w = uint16_t(cols.weights[size_t(i)]), l = uint16_t(256 - w);
    uint16_t* slot = weights.data() + size_t(i) * 8;
    for (int c = 0; c < 4; ++c) slot[c] = l, slot[4 + c] = w;
  }
  // The blended row, with room for the last pixel's right neighbour read in the same register.
  std::vector<uint16_t> mixed(size_t(cols.span + 8) * 4, 0);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const RowPair r = rowFor(sh, y, sy, ty);
    blendRows(src.constScanLine(r.top) + size_t(cols.lo) * 4, src.constScanLine(r.bottom) + size_t(cols.lo) * 4, r.weight,
              mixed.data(), count);
    sampleRow(mixed.data(), offsets.data(), weights.data(), reinterpret_cast<uint32_t*>(dst.scanLine(y)) + x0, n, alpha,
              copy);
  }
  return true;
#else
  (void)src, (void)dst, (void)sx, (void)sy, (void)tx, (void)ty, (void)area, (void)alpha, (void)copy;
  return false;
#endif
}

void setWideRows(bool on) { gWideRows.store(on); }

}  // namespace tvx::sampling
