/*
 * Both entry points run one walk over a sample's bytes: the checking pass has no picture and
 * reports the changed rows or an error, the applying pass writes pixels. They share every bounds
 * test, so a sample that passes the first runs to its end in the second. No state is kept between
 * samples; pixels a sample skips keep what the picture already holds.
 */
#include "platform/movie/AnimationDecoder.h"

#include <algorithm>
#include <cstring>

#include "platform/movie/FrameBuffer.h"

namespace tvx {

namespace {

// A sample shorter than this changes nothing (the 6-byte "no change" sample among them).
constexpr size_t kShortestCodedSample = 8;
constexpr uint16_t kBandHeader = 0x0008;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Copied out because a pixel can start at any byte address; the swap yields the native word on a
// little-endian host.
uint32_t be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// `count` pixels of the coded bytes `s` into native words.
void literal32(const uint8_t* s, uint32_t* d, int count, uint32_t alpha) {
  for (int i = 0; i < count; ++i) d[i] = be32(s + 4 * i) | alpha;
}

void literal24(const uint8_t* s, uint32_t* d, int count) {
  for (int i = 0; i < count; ++i, s += 3) d[i] = 0xff000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
}

}  // namespace

AnimationDecoder::AnimationDecoder(int width, int height, int depth) : width_(width), height_(height), depth_(depth) {}

bool AnimationDecoder::check(const uint8_t* data, size_t size, Lines* lines, QString* error) const {
  return walk(data, size, nullptr, false, lines, error);
}

// The result is dropped and rows are written as they are walked, so call check() first on the same
// bytes: damage found here would leave the earlier rows changed.
void AnimationDecoder::apply(const uint8_t* data, size_t size, FrameBuffer& picture, bool opaque) const {
  walk(data, size, &picture, opaque, nullptr, nullptr);
}

bool AnimationDecoder::walk(const uint8_t* data, size_t size, FrameBuffer* picture, bool opaque, Lines* lines,
                            QString* error) const {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // Cleared first, so a failure or a sample that is too short reports no rows.
  if (lines) *lines = Lines();
  if (!handlesDepth(depth_)) return fail(QStringLiteral("Animation at %1 bits is not decoded here").arg(depth_));
  if (size < kShortestCodedSample) return true;
  const uint8_t* p = data + 4;  // past the sample's own size
  const uint8_t* const end = data + size;
  const uint16_t header = be16(p);
  p += 2;
  int first = 0, count = height_;
  if (header & kBandHeader) {
    if (end - p < 8) return fail(QStringLiteral("a delta frame of %1 bytes has no band").arg(size));
    first = be16(p);
    count = be16(p + 4);
    p += 8;
    // Testing `first` before subtracting keeps the remaining height from going negative.
    if (first > height_ || count > height_ - first)
      return fail(QStringLiteral("the band of %1 lines from line %2 is outside %3 lines").arg(count).arg(first).arg(height_));
  }
  const int bytes = depth_ / 8;
  const uint32_t alpha = opaque ? 0xff000000u : 0;
  for (int line = first; line < first + count; ++line) {
    uint32_t* row = picture ? picture->scanLine(line) : nullptr;
    if (p >= end) return fail(QStringLiteral("the data end before line %1").arg(line));
    // A byte of 0 gives x = -1, which is refused once pixels follow.
    int x = int(*p++) - 1;  // the skip byte: pixels to skip + 1
    if (x > width_) return fail(QStringLiteral("a skip leaves line %1").arg(line));
    for (;;) {
      if (p >= end) return fail(QStringLiteral("the data end inside line %1").arg(line));
      // Read as signed: 0xFE is -2, one pixel repeated twice; 0x05 is five literal pixels.
      const int code = int8_t(*p++);
      if (code == -1) break;  // end of the line
      if (code == 0) {
        if (p >= end) return fail(QStringLiteral("the data end inside line %1").arg(line));
        // Long skips are chained: 300 pixels are byte 255 (254), then code 0 and byte 47 (46
        // more).
        x += int(*p++) - 1;
        if (x < 0 || x > width_) return fail(QStringLiteral("a skip leaves line %1").arg(line));
        continue;
      }
      const int n = code < 0 ? -code : code;
      if (x < 0 || n > width_ - x) return fail(QStringLiteral("%1 pixels from %2 leave line %3").arg(n).arg(x).arg(line));
      // A repeat stores a single pixel whatever its length, a literal stores all n.
      const ptrdiff_t need = code < 0 ? bytes : ptrdiff_t(n) * bytes;
      if (end - p < need) return fail(QStringLiteral("the data end inside line %1").arg(line));
      if (row) {
        if (code < 0) {
          const uint32_t v = bytes == 4 ? be32(p) | alpha : 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          std::fill(row + x, row + x + n, v);
        } else if (bytes == 4) {
          literal32(p, row + x, n, alpha);
        } else {
          literal24(p, row + x, n);
        }
      }
      p += need;
      x += n;
    }
  }
  // A band of zero lines is valid and leaves the range empty.
  if (lines && count > 0) *lines = Lines{first, first + count};
  return true;
}

}  // namespace tvx
