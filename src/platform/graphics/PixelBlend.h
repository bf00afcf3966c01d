#pragma once
// Source over of premultiplied ARGB pixels with the painter's rounding (private to the graphics
// library): d = s + d (255 − alpha of s) / 255 per byte, so that pixels blended here match those
// the painter blends.

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvx::blend {

#if defined(__SSE2__)
// Four pixels: the products and roundings in 16-bit lanes. A transparent s leaves d as it is, an
// opaque one gives s.
inline __m128i over4(__m128i d, __m128i s) {
  const __m128i mask = _mm_set1_epi32(0x00ff00ff), half = _mm_set1_epi16(0x0080);
  __m128i alpha = _mm_sub_epi16(_mm_set1_epi16(255), _mm_srli_epi32(s, 24));
  alpha = _mm_shufflelo_epi16(_mm_shufflehi_epi16(alpha, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), alpha), rb = _mm_mullo_epi16(_mm_and_si128(d, mask), alpha);
  ag = _mm_andnot_si128(mask, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
  rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
  return _mm_add_epi8(s, _mm_or_si128(ag, rb));
}
#endif

// Each byte of x times a / 255, rounded the painter's way.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint64_t t = ((uint64_t(x) | (uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return uint32_t(t) | uint32_t(t >> 24);
}
inline uint32_t over(uint32_t d, uint32_t s) { return s + byteMul(d, 255 - (s >> 24)); }

// A premultiplied colour at coverage k (0…255): (channel × k + 127) / 255 per byte.
inline uint32_t atCoverage(uint32_t c, unsigned k) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= (((c >> shift & 0xff) * k + 127) / 255) << shift;
  return out;
}

// n pixels of s laid over the row: copied where s is opaque, left as they are where it is
// transparent.
inline void overRun(uint32_t* out, int n, uint32_t s) {
  if (!s) return;
  if (s >> 24 == 255) {
    std::fill(out, out + n, s);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  const __m128i sv = _mm_set1_epi32(int(s));
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(p, over4(_mm_loadu_si128(p), sv));
  }
#endif
  for (; i < n; ++i) out[i] = over(out[i], s);
}

}  // namespace tvx::blend
