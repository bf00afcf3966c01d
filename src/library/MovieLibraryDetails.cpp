/*
 * Reduces a movie's raw duration, picture size and track list to the plain numbers of its library
 * entry, in functions that keep no state.
 */
#include "library/MovieLibraryDetails.h"

#include <algorithm>
#include <cmath>

#include "clips/TrackMetadata.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

double libraryDurationSeconds(int64_t duration, uint32_t timeScale) {
  if (timeScale == 0 || duration <= 0) return 0;
  // Both operands become double first, so the fraction survives until rounding: 1000 units at 600
  // per second are 1.67 and give 2.
  return std::round(double(duration) / double(timeScale));
}

QSizeF libraryThumbnailSize(QSizeF picture) {
  // The test is negated so that a NaN side also gives the zero size, before either side is used as
  // a divisor.
  if (!(picture.width() > 0 && picture.height() > 0)) return QSizeF(0, 0);
  const double factor = std::min(kThumbnailBox / picture.width(), kThumbnailBox / picture.height());
  return QSizeF(picture.width() * factor, picture.height() * factor);
}

int numberOfTracksOfType(const MovieFile& movie, FourCC mediaType) {
  return numberOfTracksOfTypeIgnoreNames(movie, mediaType, {});
}

int numberOfTracksOfTypeIgnoreNames(const MovieFile& movie, FourCC mediaType, const QStringList& ignoredNames) {
  int count = 0;
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack* track = movie.track(i);
    if (!track || track->mediaType() != mediaType) continue;
    const QString name = trackName(track);
    if (!name.isNull() && ignoredNames.contains(name)) continue;
    ++count;
  }
  return count;
}

}  // namespace tvx
