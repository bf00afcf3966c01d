#pragma once
// The values the library's loader reads from a movie for its entry: the duration in whole
// seconds, the thumbnail's size, and the track counts (the recorded mouse layer, the video
// track named "TavoluxMouseTrack", is not counted as video).

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/foundation/FourCC.h"

namespace tvx {

class MovieFile;

inline constexpr char kMouseTrackName[] = "TavoluxMouseTrack";
inline constexpr double kThumbnailBox = 120;

// Movie duration over time scale, rounded to the nearest whole second; 0 for a zero time scale
// or a negative duration.
double libraryDurationSeconds(int64_t duration, uint32_t timeScale);
// The picture scaled to fit a 120 × 120 box with its aspect (1920 × 1080 → 120 × 67.5);
// the zero size for an empty picture.
QSizeF libraryThumbnailSize(QSizeF picture);
// Tracks whose media type is `mediaType` ('vide', 'soun', ...).
int numberOfTracksOfType(const MovieFile& movie, FourCC mediaType);
// The same, leaving out tracks whose name is one of `ignoredNames` (a track without a name is
// always counted).
int numberOfTracksOfTypeIgnoreNames(const MovieFile& movie, FourCC mediaType, const QStringList& ignoredNames);

}  // namespace tvx
