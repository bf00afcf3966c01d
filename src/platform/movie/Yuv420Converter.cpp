/*
 * Turns 32-bit RGB rows into the three planes of a 4:2:0 picture, two rows at a time because one
 * chroma row covers two luma rows. The other convert() overloads check sizes and end in the one
 * that takes plane pointers, which picks the matrix and walks the row pairs, in one run or in
 * bands. For each pair the vector code does whole blocks of 16 columns and returns where it
 * stopped, and the plain code does the rest. Both must round alike, so a change to the arithmetic
 * of one has to be made in the other.
 */
#include "platform/movie/Yuv420Converter.h"

extern "C" {
#include <libavutil/frame.h>
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/graphics/RowBands.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx {

namespace {

// Row pairs per band: a band's rows are converted alone, so its size only sets how the work is
// shared out.
constexpr int kBandPairs = 32;

// Coefficients in 1/32768: limited range (luma 16–235, chroma 16–240 around 128). Each chroma
// row sums to 0, so greys have chroma 128 exactly.
struct Coefficients {
  int yr, yg, yb;
  int ur, ug, ub;
  int vr, vg, vb;
};

constexpr int scaled(double v) { return int(v * 32768.0 + (v < 0 ? -0.5 : 0.5)); }

constexpr Coefficients coefficientsFor(double kr, double kb) {
  const double kg = 1 - kr - kb, luma = 219.0 / 255.0, chroma = 224.0 / 255.0;
  Coefficients c{};
  c.yr = scaled(kr * luma), c.yg = scaled(kg * luma), c.yb = scaled(kb * luma);
  // Green is not rounded by itself but takes what the rounded red and blue leave, which is what
  // makes the sum exact: for BT.601, -4857 + 14392 = 9535, so ug is -9535.
  c.ur = scaled(-kr / (2 * (1 - kb)) * chroma), c.ub = scaled(0.5 * chroma), c.ug = -(c.ur + c.ub);
  c.vr = scaled(0.5 * chroma), c.vb = scaled(-kb / (2 * (1 - kr)) * chroma), c.vg = -(c.vr + c.vb);
  return c;
}

constexpr Coefficients kBt601 = coefficientsFor(0.299, 0.114);
constexpr Coefficients kBt709 = coefficientsFor(0.2126, 0.0722);

// Luma: 16 plus the weighted sum, rounded. Chroma: 128 plus the weighted sum of the four
// pixels' channels over 4, rounded.
constexpr int kLumaShift = 15, kLumaOffset = (16 << kLumaShift) + (1 << (kLumaShift - 1));
constexpr int kChromaShift = 17, kChromaOffset = (128 << kChromaShift) + (1 << (kChromaShift - 1));

inline int red(uint32_t p) { return int(p >> 16 & 0xff); }
inline int green(uint32_t p) { return int(p >> 8 & 0xff); }
inline int blue(uint32_t p) { return int(p & 0xff); }
inline uint8_t clamped(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// White in BT.601: the weights add up to 28141, and 28141 * 255 + 540672 = 7716627, shifted by 15,
// is 235.
inline uint8_t luma(const Coefficients& c, uint32_t p) {
  return clamped((c.yr * red(p) + c.yg * green(p) + c.yb * blue(p) + kLumaOffset) >> kLumaShift);
}

// Columns [x0, width) of one row pair (`b` is `a` again for the last row of an odd height; `y1`
// is then null) in plain code.
void convertPairPlain(const Coefficients& c, const uint32_t* a, const uint32_t* b, int x0, int width, uint8_t* y0,
                      uint8_t* y1, uint8_t* u, uint8_t* v) {
  for (int x = x0; x < width; ++x) {
    y0[x] = luma(c, a[x]);
    if (y1) y1[x] = luma(c, b[x]);
  }
  // x0 must be even, or samples would straddle two chroma columns. In an odd width the last column
  // is its own neighbour: at width 5, column 4 counts twice in sample 2, so the sum still has four
  // pixels and the shift stays right.
  for (int x = x0; x < width; x += 2) {
    const int x1 = std::min(x + 1, width - 1);
    const int r = red(a[x]) + red(a[x1]) + red(b[x]) + red(b[x1]);
    const int g = green(a[x]) + green(a[x1]) + green(b[x]) + green(b[x1]);
    const int bl = blue(a[x]) + blue(a[x1]) + blue(b[x]) + blue(b[x1]);
    u[x / 2] = clamped((c.ur * r + c.ug * g + c.ub * bl + kChromaOffset) >> kChromaShift);
    v[x / 2] = clamped((c.vr * r + c.vg * g + c.vb * bl + kChromaOffset) >> kChromaShift);
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TVX_YUV_VECTOR 1

// The same sums as the plain code, 16 pixels of both rows at a time: blue and red as the two
// 16-bit halves of each pixel's word and green alone, multiplied and added in pairs, so that
// each pixel's weighted sum is exact in 32 bits; chroma adds the four pixels' sums.
#define TVX_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct VectorCoefficients {
  __m256i yBr, yG, uBr, uG, vBr, vG;
};
struct Sums {
  __m256i y, u, v;
};

// The low weight meets blue and the high one red, as sumsOf() lays them out. Going through
// uint16_t keeps the sign bits of a negative low weight out of the high half. Weights must fit a
// signed 16-bit word; the largest here is green in BT.709 luma, 20127.
TVX_AVX2 __m256i halves(int low, int high) {
  return _mm256_set1_epi32(int(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16));
}

TVX_AVX2 Sums sumsOf(const VectorCoefficients& k, const uint32_t* pixels) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  const __m256i br = _mm256_and_si256(p, _mm256_set1_epi32(0x00ff00ff));
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xff));
  return Sums{_mm256_add_epi32(_mm256_madd_epi16(br, k.yBr), _mm256_madd_epi16(g, k.yG)),
              _mm256_add_epi32(_mm256_madd_epi16(br, k.uBr), _mm256_madd_epi16(g, k.uG)),
              _mm256_add_epi32(_mm256_madd_epi16(br, k.vBr), _mm256_madd_epi16(g, k.vG))};
}

// 16 luma sums (two vectors of 8) to 16 bytes in order.
TVX_AVX2 __m128i lumaBytes(__m256i s0, __m256i s1) {
  const __m256i offset = _mm256_set1_epi32(kLumaOffset);
  const __m256i l0 = _mm256_srai_epi32(_mm256_add_epi32(s0, offset), kLumaShift);
  const __m256i l1 = _mm256_srai_epi32(_mm256_add_epi32(s1, offset), kLumaShift);
  // The packs work within each 128-bit half, so the words come out as pixels 0-3, 8-11, 4-7,
  // 12-15, and 0xd8 swaps the middle quarters back. The byte pack then leaves each half's 8 bytes
  // twice, and 0x08 takes one copy of each. Its unsigned saturation does the work of clamped().
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(l0, l1), 0xd8);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08));
}

// 8 chroma samples from the row-summed sums of 16 pixels: neighbouring pixels added.
TVX_AVX2 __m256i chromaOf(__m256i s0, __m256i s1) {
  // hadd works by halves too and mixes the pairs of s0 and s1; swapping the middle two quarters
  // puts samples 0-7 in order.
  const __m256i pairs = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(s0, s1), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  return _mm256_srai_epi32(_mm256_add_epi32(pairs, _mm256_set1_epi32(kChromaOffset)), kChromaShift);
}

// Returns the first column not converted, a multiple of 16: 992 for a width of 1000, 0 for a width
// below 16. Only this function and its inlined helpers are built for AVX2, so call it only when
// vectorCodeAvailable() is true; elsewhere it would stop on an illegal instruction.
__attribute__((target("avx2"))) int convertPairAvx2(const Coefficients& c, const uint32_t* a, const uint32_t* b,
                                                   int width, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
  const VectorCoefficients k{halves(c.yb, c.yr), halves(c.yg, 0), halves(c.ub, c.ur),
                             halves(c.ug, 0),    halves(c.vb, c.vr), halves(c.vg, 0)};
  // After both packs, 32-bit group 0 holds u0-u3, 1 holds v0-v3, 4 holds u4-u7 and 5 holds v4-v7.
  // This order brings the eight u bytes together, then the eight v bytes.
  const __m256i chromaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Sums a0 = sumsOf(k, a + x), a1 = sumsOf(k, a + x + 8);
    const Sums b0 = sumsOf(k, b + x), b1 = sumsOf(k, b + x + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), lumaBytes(a0.y, a1.y));
    if (y1) _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), lumaBytes(b0.y, b1.y));
    const __m256i cu = chromaOf(_mm256_add_epi32(a0.u, b0.u), _mm256_add_epi32(a1.u, b1.u));
    const __m256i cv = chromaOf(_mm256_add_epi32(a0.v, b0.v), _mm256_add_epi32(a1.v, b1.v));
    const __m256i words = _mm256_packs_epi32(cu, cv);  // per lane: 4 of u, 4 of v
    const __m128i ordered =
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), chromaOrder));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), ordered);  // u0..u7
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(ordered, 8));  // v0..v7
  }
  return x;
}
#endif

}  // namespace

// ---- pictures ------------------------------------------------------------------------------------

std::shared_ptr<Yuv420Picture> Yuv420Picture::create(int width, int height) {
  // The constructor is private, so make_shared cannot be used. The early returns below drop `p`,
  // whose destructor frees the frame.
  std::shared_ptr<Yuv420Picture> p(new Yuv420Picture);
  p->frame_ = av_frame_alloc();
  if (!p->frame_ || width <= 0 || height <= 0) return nullptr;
  p->frame_->width = width;
  p->frame_->height = height;
  p->frame_->format = AV_PIX_FMT_YUV420P;
  // The alignment of 64 can make a row longer than its samples, so step through planes by
  // stride(), not by width.
  if (av_frame_get_buffer(p->frame_, 64) < 0) return nullptr;
  return p;
}

Yuv420Picture::~Yuv420Picture() { av_frame_free(&frame_); }

int Yuv420Picture::width() const { return frame_->width; }
int Yuv420Picture::height() const { return frame_->height; }
uint8_t* Yuv420Picture::plane(int index) { return frame_->data[index]; }
const uint8_t* Yuv420Picture::plane(int index) const { return frame_->data[index]; }
int Yuv420Picture::stride(int index) const { return frame_->linesize[index]; }

bool Yuv420Picture::makeWritable() {
  if (av_frame_is_writable(frame_)) return true;
  // Nothing of the old samples is needed: new memory, not a copy.
  const int w = frame_->width, h = frame_->height;
  // This drops only our reference to the buffers and resets the frame's fields, so size and format
  // have to be set again. Pointers got from plane() before this are no longer ours to use.
  av_frame_unref(frame_);
  frame_->width = w;
  frame_->height = h;
  frame_->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(frame_, 64) < 0) {
    logLine(QStringLiteral("Yuv420Picture: out of memory for a %1x%2 picture").arg(w).arg(h));
    return false;
  }
  return true;
}

// ---- the converter -------------------------------------------------------------------------------

Yuv420Converter::Yuv420Converter(int width, int height, Matrix matrix, bool banded)
    : width_(width), height_(height), matrix_(matrix), banded_(banded) {}

Yuv420Converter::~Yuv420Converter() = default;

bool Yuv420Converter::vectorCodeAvailable() {
#ifdef TVX_YUV_VECTOR
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

int Yuv420Converter::bandCount() const {
  const int pairs = (height_ + 1) / 2;
  // Below 64 pairs there is no split. A height of 1080 has 540 pairs and gives 17 bands, the last
  // with 28 pairs.
  if (!banded_ || pairs < 2 * kBandPairs) return 1;
  return (pairs + kBandPairs - 1) / kBandPairs;
}

bool Yuv420Converter::convert(const FrameBuffer& source, const Planes& out) {
  if (width_ <= 0 || height_ <= 0 || source.width() < width_ || source.height() < height_) return false;
  const Coefficients& c = matrix_ == Matrix::Bt601 ? kBt601 : kBt709;
  const bool vector = vector_ && vectorCodeAvailable();
  const int pairs = (height_ + 1) / 2;
  // A pair writes only its own luma rows and chroma row, so ranges of pairs can run in any order
  // or at the same time.
  auto work = [&](int firstPair, int endPair) {
    for (int p = firstPair; p < endPair; ++p) {
      // In an odd height the last pair has one row: at height 5, pair 2 gets r0 = r1 = 4. Its row
      // then counts twice in the chroma, and the null y1 keeps its luma from being written twice.
      const int r0 = 2 * p, r1 = std::min(r0 + 1, height_ - 1);
      const uint32_t* a = source.scanLine(r0);
      const uint32_t* b = source.scanLine(r1);
      // Widened before multiplying, so that row times stride cannot overflow an int.
      uint8_t* y0 = out.data[0] + ptrdiff_t(r0) * out.stride[0];
      uint8_t* y1 = r1 != r0 ? out.data[0] + ptrdiff_t(r1) * out.stride[0] : nullptr;
      uint8_t* u = out.data[1] + ptrdiff_t(p) * out.stride[1];
      uint8_t* v = out.data[2] + ptrdiff_t(p) * out.stride[2];
      int x = 0;
#ifdef TVX_YUV_VECTOR
      if (vector) x = convertPairAvx2(c, a, b, width_, y0, y1, u, v);
#endif
      // Takes over at column x; when the vector code did the full width, as at 1920, both its
      // loops end at once.
      convertPairPlain(c, a, b, x, width_, y0, y1, u, v);
    }
  };
  if (bandCount() == 1) {
    work(0, pairs);
  } else {
    graphics::runRowBands(pairs, work, kBandPairs);
  }
  return true;
}

// A larger frame is accepted, and only its top-left part is written.
bool Yuv420Converter::convert(const FrameBuffer& source, AVFrame* destination) {
  if (!destination || destination->width < width_ || destination->height < height_) return false;
  return convert(source, Planes{{destination->data[0], destination->data[1], destination->data[2]},
                                {destination->linesize[0], destination->linesize[1], destination->linesize[2]}});
}

// The size must match exactly here. It is tested before makeWritable(), so a picture of the wrong
// size keeps its samples; a source that is too small is found only afterwards, when they may
// already be gone.
bool Yuv420Converter::convert(const FrameBuffer& source, Yuv420Picture& destination) {
  if (destination.width() != width_ || destination.height() != height_ || !destination.makeWritable()) return false;
  return convert(source, destination.frame());
}

}  // namespace tvx
