#pragma once
// Source over of premultiplied ARGB pixels with the painter's rounding (private to the graphics
// library): d = s + d (255 − alpha of s) / 255 per byte, so that pixels blended here match those
// the painter blends.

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

}  // namespace tvx::blend
