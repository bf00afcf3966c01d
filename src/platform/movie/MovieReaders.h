#pragma once
// The two readers behind MovieFile::open, and time arithmetic they share. Internal.

#include <QString>
#include <memory>

#include "platform/movie/MovieFile.h"

namespace tvx::movie_detail {

// Our own reader. `notQuickTime` is set when the file does not start like a QuickTime or MP4
// file, so that the caller can try libavformat instead.
std::unique_ptr<MovieFile> openQuickTimeMovie(const QString& path, QString* error, bool* notQuickTime);
std::unique_ptr<MovieFile> openForeignMovie(const QString& path, QString* error);

// a * num / den, rounded down (towards minus infinity) or to nearest, without overflow.
inline int64_t rescaleFloor(int64_t a, int64_t num, int64_t den) {
  if (den <= 0) return 0;
  __int128 p = __int128(a) * num;
  __int128 q = p / den;
  if ((p % den != 0) && (p < 0)) --q;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}
inline int64_t rescaleRound(int64_t a, int64_t num, int64_t den) {
  if (den <= 0) return 0;
  __int128 p = __int128(a) * num;
  __int128 half = den / 2;
  __int128 q = p >= 0 ? (p + half) / den : -((-p + half) / den);
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}
// Saturating addition for times read from files.
inline int64_t addSaturating(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace tvx::movie_detail
