// Animation ('rle ') encoder: one greedy pass per line, word comparisons against the previous
// frame for the band of changed lines and for the unchanged stretches inside a line.

#include "platform/movie/AnimationEncoder.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/Log.h"

namespace tvx {
namespace {

constexpr int kMaxLiteral = 127;  // code 1..127
constexpr int kMaxRepeat = 128;   // code -2..-128
constexpr int kMaxSkip = 254;     // skip byte 1..255 means 0..254 pixels

// One pixel in the stream's byte order: A R G B, or R G B. The 24-bit form stores four bytes
// and advances three (the buffer has room for the extra byte).
template <bool Alpha>
inline uint8_t* putPixel(uint8_t* out, uint32_t argb) {
  const uint32_t bytes = Alpha ? qToBigEndian(argb) : qToBigEndian(argb << 8);
  std::memcpy(out, &bytes, 4);
  return out + (Alpha ? 4 : 3);
}

// The first x in [from, n) where a[x] != b[x], or n.
inline int firstDifference(const uint32_t* a, const uint32_t* b, int from, int n) {
  int x = from;
#if defined(__SSE2__)
  for (; x + 8 <= n; x += 8) {
    const __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
    const __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x + 4)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x + 4)));
    if (_mm_movemask_epi8(_mm_and_si128(e0, e1)) != 0xFFFF) {
      const int m0 = _mm_movemask_epi8(e0);
      if (m0 != 0xFFFF) return x + __builtin_ctz(~unsigned(m0)) / 4;
      return x + 4 + __builtin_ctz(~unsigned(_mm_movemask_epi8(e1))) / 4;
    }
  }
#endif
  for (; x < n; ++x)
    if (a[x] != b[x]) return x;
  return n;
}

// Length of the run of pixels equal to row[x] from x on, at most `limit`.
inline int runLength(const uint32_t* row, int x, int limit) {
  const uint32_t v = row[x];
  int r = 1;
  while (r < limit && row[x + r] == v) ++r;
  return r;
}

// `n` more pixels to skip inside a line: code 0 and a skip byte per 254 pixels.
inline uint8_t* putSkips(uint8_t* out, int n) {
  while (n > 0) {
    const int step = std::min(n, kMaxSkip);
    *out++ = 0;
    *out++ = uint8_t(step + 1);
    n -= step;
  }
  return out;
}

// Every pixel of a line: a zero skip, then repeats for runs of two or more, literals between.
template <bool Alpha>
uint8_t* encodeKeyLine(const uint32_t* row, int w, uint8_t* out) {
  *out++ = 1;
  int x = 0;
  while (x < w) {
    const int run = runLength(row, x, std::min(kMaxRepeat, w - x));
    if (run >= 2) {
      *out++ = uint8_t(-run);
      out = putPixel<Alpha>(out, row[x]);
      x += run;
      continue;
    }
    // A literal up to the start of the next run (or the code's limit).
    uint8_t* code = out++;
    const int start = x;
    const int end = start + std::min(kMaxLiteral, w - x);
    out = putPixel<Alpha>(out, row[x++]);
    while (x < end && (x + 1 == w || row[x] != row[x + 1])) out = putPixel<Alpha>(out, row[x++]);
    *code = uint8_t(x - start);
  }
  *out++ = 0xFF;
  return out;
}

// What changed in a line since `previous`: skips over equal pixels, repeats and literals for
// the rest; the changed pixels are copied into `previous`.
template <bool Alpha>
uint8_t* encodeDeltaLine(const uint32_t* row, uint32_t* previous, int w, uint8_t* out) {
  int x = firstDifference(row, previous, 0, w);
  if (x == w) {
    *out++ = 1;
    *out++ = 0xFF;
    return out;
  }
  const int lead = std::min(x, kMaxSkip);
  *out++ = uint8_t(lead + 1);
  out = putSkips(out, x - lead);
  int changedFrom = x;  // start of the stretch still to copy into `previous`
  for (;;) {
    // row[x] differs from previous[x] here.
    const int run = runLength(row, x, std::min(kMaxRepeat, w - x));
    if (run >= 2) {
      *out++ = uint8_t(-run);
      out = putPixel<Alpha>(out, row[x]);
      x += run;
    } else {
      // A literal up to the next unchanged pixel or the start of the next run. Skipping even
      // one unchanged pixel costs less than sending it.
      uint8_t* code = out++;
      const int start = x;
      const int end = start + std::min(kMaxLiteral, w - x);
      out = putPixel<Alpha>(out, row[x++]);
      while (x < end && row[x] != previous[x] && (x + 1 == w || row[x] != row[x + 1]))
        out = putPixel<Alpha>(out, row[x++]);
      *code = uint8_t(x - start);
    }
    if (x == w) break;
    if (row[x] != previous[x]) continue;
    std::memcpy(previous + changedFrom, row + changedFrom, size_t(x - changedFrom) * 4);
    const int next = firstDifference(row, previous, x, w);
    changedFrom = x;
    if (next == w) break;  // the rest of the line stays
    out = putSkips(out, next - x);
    x = changedFrom = next;
  }
  std::memcpy(previous + changedFrom, row + changedFrom, size_t(x - changedFrom) * 4);
  *out++ = 0xFF;
  return out;
}

inline void putBigEndian16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

std::unique_ptr<AnimationEncoder> AnimationEncoder::create(int width, int height, bool alpha, int keyFrameInterval,
                                                           QString* error) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    if (error) *error = QStringLiteral("no Animation frames of %1x%2").arg(width).arg(height);
    return nullptr;
  }
  std::unique_ptr<AnimationEncoder> e(new AnimationEncoder);
  e->width_ = width;
  e->height_ = height;
  e->alpha_ = alpha;
  e->keyFrameInterval_ = keyFrameInterval;
  e->previous_.assign(size_t(width) * size_t(height), 0);
  // The largest line: the lead skip byte, a one-pixel literal (5 bytes) for every pixel, skip
  // codes for a lead longer than 254 pixels, the end code; and spare bytes for the 24-bit
  // pixel stores.
  e->lineBound_ = 2 + size_t(width) * 5 + 2 * (size_t(width) / kMaxSkip + 1) + 4;
  e->scratch_.resize(14 + std::max<size_t>(e->lineBound_, 64 * 1024));
  return e;
}

QByteArray AnimationEncoder::encode(const FrameBuffer& frame, bool forceKeyFrame, bool* keyFrame) {
  if (frame.width() < width_ || frame.height() < height_) {
    logLine(QStringLiteral("AnimationEncoder: frame %1x%2 smaller than %3x%4")
                .arg(frame.width()).arg(frame.height()).arg(width_).arg(height_));
    return {};
  }
  const bool key = forceKeyFrame || !havePrevious_ || (keyFrameInterval_ > 0 && framesSinceKey_ >= keyFrameInterval_);
  framesSinceKey_ = key ? 1 : framesSinceKey_ + 1;
  if (keyFrame) *keyFrame = key;
  const int w = width_;
  const size_t rowBytes = size_t(w) * 4;
  auto previousRow = [this, w](int y) { return previous_.data() + size_t(y) * size_t(w); };

  uint8_t* out = scratch_.data() + 4;
  // The buffer grows to the largest sample so far, checked once a line.
  auto roomForLine = [this, &out] {
    const size_t used = size_t(out - scratch_.data());
    if (scratch_.size() - used < lineBound_) {
      scratch_.resize(std::max(scratch_.size() * 2, used + lineBound_));
      out = scratch_.data() + used;
    }
  };
  if (key) {
    putBigEndian16(out, 0);
    out += 2;
    for (int y = 0; y < height_; ++y) {
      const uint32_t* row = frame.scanLine(y);
      roomForLine();
      out = alpha_ ? encodeKeyLine<true>(row, w, out) : encodeKeyLine<false>(row, w, out);
      std::memcpy(previousRow(y), row, rowBytes);
    }
    havePrevious_ = true;
  } else {
    int top = 0;
    while (top < height_ && std::memcmp(frame.scanLine(top), previousRow(top), rowBytes) == 0) ++top;
    if (top == height_) {
      putBigEndian16(out, 0);  // nothing changed: a sample shorter than 8 bytes
      out += 2;
    } else {
      int bottom = height_ - 1;
      while (bottom > top && std::memcmp(frame.scanLine(bottom), previousRow(bottom), rowBytes) == 0) --bottom;
      putBigEndian16(out, 0x0008);
      putBigEndian16(out + 2, top);
      putBigEndian16(out + 4, 0);
      putBigEndian16(out + 6, bottom - top + 1);
      putBigEndian16(out + 8, 0);
      out += 10;
      for (int y = top; y <= bottom; ++y) {
        const uint32_t* row = frame.scanLine(y);
        roomForLine();
        out = alpha_ ? encodeDeltaLine<true>(row, previousRow(y), w, out)
                     : encodeDeltaLine<false>(row, previousRow(y), w, out);
      }
    }
  }
  uint8_t* const begin = scratch_.data();
  const size_t size = size_t(out - begin);
  qToBigEndian(uint32_t(size), begin);
  return QByteArray(reinterpret_cast<const char*>(begin), qsizetype(size));
}

}  // namespace tvx
