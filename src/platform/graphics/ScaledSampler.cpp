#include "platform/graphics/ScaledSampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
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

__attribute__((target("avx2"))) inline __m256i byteMul256(__m256i x, __m256i a) {
  const __m256i t = _mm256_mullo_epi16(x, a);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

__attribute__((target("avx2"))) void blendRowsAvx2(const uint8_t* top, const uint8_t* bottom, uint32_t wy, uint16_t* v,
                                                   int count) {
  int i = 0;
  const __m256i wt = _mm256_set1_epi16(short(256 - wy)), wb = _mm256_set1_epi16(short(wy));
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i)));
    const __m256i m = _mm256_add_epi16(_mm256_mullo_epi16(a, wt), _mm256_mullo_epi16(b, wb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_srli_epi16(m, 8));
  }
  for (; i < count; ++i) v[i] = uint16_t((uint32_t(top[i]) * (256 - wy) + uint32_t(bottom[i]) * wy) >> 8);
}

// Two target pixels, one in each half, from their left and right neighbours in the blended row
// (read as one block and interleaved channel by channel) and their (left, right) weights: each
// channel's sum in a 32-bit lane, below 65536, so its second byte is the sample.
__attribute__((target("avx2"))) inline __m256i samplePair(const uint16_t* v, int first, int second, const uint16_t* w) {
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                              4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i p = _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(v + second),
                                                            reinterpret_cast<const __m128i*>(v + first)),
                                        interleave);
  return _mm256_madd_epi16(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
}

// One target pixel from the blended row and its (left, right) weights, copied or laid over `d`.
inline uint32_t singleSample(const uint16_t* v, int offset, const uint16_t* w, uint32_t d, int alpha, bool copy) {
  const uint16_t* p = v + offset;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= ((uint32_t(p[c]) * w[0] + uint32_t(p[4 + c]) * w[1]) >> 8) << (8 * c);
  return copy ? out : sourceOverPixel(out, d, alpha);
}

// A shuffle that moves the samples' bytes (the second of each 32-bit sum) to slot k of each
// half.
__attribute__((target("avx2"))) inline __m256i sampleSlot(int k) {
  char m[16];
  for (int i = 0; i < 16; ++i) m[i] = char(i / 4 == k ? 1 + 4 * (i % 4) : -1);
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
}

// Eight target pixels at twice the source's size (a group that `pairs` marks): the even pixels
// read the source pixels from xs[0] on, one a pair, with one pair of weights, the odd ones from
// xs[1] on with theirs. Worked per channel in 16-bit lanes (each sum is below 65536, as in the
// 32-bit sums of samplePair, so the same bits), four pixels of each kind at once.
// Four pixels from source offset `at` on, one a source pixel, with weights `w` (left, right).
__attribute__((target("avx2"))) inline __m256i sampleFour(const uint16_t* v, int at, const uint16_t* w) {
  const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + at));
  const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + at + 4));
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(left, _mm256_set1_epi16(short(w[0]))),
                                       _mm256_mullo_epi16(right, _mm256_set1_epi16(short(w[1]))));
  return _mm256_srli_epi16(sum, 8);
}

__attribute__((target("avx2"))) inline __m256i sampleDoubled(const uint16_t* v, const int* xs, const uint16_t* w) {
  const __m256i even = sampleFour(v, xs[0], w), odd = sampleFour(v, xs[1], w + 8);
  // Per half: even 0, odd 0, even 1, odd 1 (and 2, 3 in the upper half), as bytes.
  return _mm256_packus_epi16(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd));
}

// The target row from the blended row, eight pixels a step. `xs` holds each pixel's offset in
// it, `w` its (left, right) weights four times; `pairs`, where given, marks the pixels from
// which eight follow the doubled pattern.
__attribute__((target("avx2"))) void sampleRowAvx2(const uint16_t* v, const int* xs, const uint16_t* w, uint32_t* d,
                                                   int n, int alpha, bool copy, const uint8_t* pairs) {
  const __m256i s0 = sampleSlot(0), s1 = sampleSlot(1), s2 = sampleSlot(2), s3 = sampleSlot(3);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i a16 = _mm256_set1_epi16(short(alpha)), ones = _mm256_set1_epi16(255);
  const __m256i lowBytes = _mm256_set1_epi16(0x00ff);
  // Each pixel's alpha (the high half of its green-alpha pair) into both its halves.
  const __m256i alphaWords = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6, 7, 6, 7,
                                              10, 11, 10, 11, 14, 15, 14, 15);
  const bool faded = alpha != 255;
  int x = 0;
  // Pixels up to a 32-byte boundary one at a time, so that the stores of the groups are aligned.
  for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 31) != 0; ++x) d[x] = singleSample(v, xs[x], w + x * 8, d[x], alpha, copy);
  for (; x + 7 < n; x += 8) {
    __m256i s;
    if (pairs && pairs[x]) {
      s = sampleDoubled(v, xs + x, w + x * 8);
    } else {
      const __m256i m0 = _mm256_shuffle_epi8(samplePair(v, xs[x], xs[x + 1], w + x * 8), s0);
      const __m256i m1 = _mm256_shuffle_epi8(samplePair(v, xs[x + 2], xs[x + 3], w + x * 8 + 16), s1);
      const __m256i m2 = _mm256_shuffle_epi8(samplePair(v, xs[x + 4], xs[x + 5], w + x * 8 + 32), s2);
      const __m256i m3 = _mm256_shuffle_epi8(samplePair(v, xs[x + 6], xs[x + 7], w + x * 8 + 48), s3);
      s = _mm256_permutevar8x32_epi32(_mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3)), order);
    }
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
  for (; x < n; ++x) d[x] = singleSample(v, xs[x], w + x * 8, d[x], alpha, copy);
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
  const bool wide = wideRowsAvailable();
  const int x0 = area.left(), n = area.width();
  const Columns cols = columnsFor(sw, x0, n, sx, tx);
  // The two-pixel rows take per target pixel its left weight for the four channels, then the
  // right one's; the wide rows its (left, right) weights four times.
  std::vector<uint16_t> weights(size_t(n) * 8);
  const std::vector<int>& offsets = cols.offsets;
  for (int i = 0; i < n; ++i) {
    const uint16_t w = uint16_t(cols.weights[size_t(i)]), l = uint16_t(256 - w);
    uint16_t* slot = weights.data() + size_t(i) * 8;
    for (int c = 0; c < 4; ++c) {
      if (wide) slot[2 * c] = l, slot[2 * c + 1] = w;
      else slot[c] = l, slot[4 + c] = w;
    }
  }
  // Where eight target pixels from x on sample at twice the source's size (the zoom's pattern:
  // two pixels a source pixel, each of the two with weights of its own), they are worked in one
  // go: pixels x + 2k read source pixel offsets[x] / 4 + k with the weights of x, x + 2k + 1 read
  // offsets[x + 1] / 4 + k with those of x + 1.
  std::vector<uint8_t> pairs;
  if (wide && n >= 8) {
    pairs.assign(size_t(n), 0);
    for (int x = 0; x + 7 < n; ++x) {
      bool doubled = true;
      for (int k = 2; k < 8 && doubled; ++k)
        doubled = offsets[size_t(x + k)] == offsets[size_t(x + k - 2)] + 4 &&
                  cols.weights[size_t(x + k)] == cols.weights[size_t(x + k - 2)];
      pairs[size_t(x)] = doubled;
    }
  }
  // The blended row, with room for the last pixel's right neighbour read in the same register,
  // and for the doubled groups' reads of four source pixels and their right neighbours.
  std::vector<uint16_t> mixed(size_t(cols.span + 8) * 4, 0);
  const int count = cols.span * 4;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const RowPair r = rowFor(sh, y, sy, ty);
    const uint8_t* top = src.constScanLine(r.top) + size_t(cols.lo) * 4;
    const uint8_t* bottom = src.constScanLine(r.bottom) + size_t(cols.lo) * 4;
    uint32_t* d = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + x0;
#ifdef TVX_HAVE_AVX2_ROWS
    if (wide) {
      blendRowsAvx2(top, bottom, r.weight, mixed.data(), count);
      sampleRowAvx2(mixed.data(), offsets.data(), weights.data(), d, n, alpha, copy, pairs.empty() ? nullptr : pairs.data());
      continue;
    }
#endif
    blendRows(top, bottom, r.weight, mixed.data(), count);
    sampleRow(mixed.data(), offsets.data(), weights.data(), d, n, alpha, copy);
  }
  return true;
#else
  (void)src, (void)dst, (void)sx, (void)sy, (void)tx, (void)ty, (void)area, (void)alpha, (void)copy;
  return false;
#endif
}

void setWideRows(bool on) { gWideRows.store(on); }

}  // namespace tvx::sampling
