#pragma once
// What the library's loader reads from one movie file, gathered off the main thread into a
// plain record and then applied to the entry on the main thread (entries are not shared with
// the loader thread).

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace tvx {

class MovieEntry;

struct MovieEntryDetails {
  QDateTime creationDate;      // the file's birth time, else its modification time
  qint64 fileSize = 0;
  QDateTime fileModificationDate;
  bool broken = false;         // not a movie we can open
  bool hasPicture = false;     // a picture was taken; only then are the fields below set
  double duration = 0;         // whole seconds
  QSizeF dimensions{0, 0};
  int numberVideoTracks = 0;   // the mouse layer not counted
  int numberAudioTracks = 0;
  QImage thumbnail;            // upright, fitting 120 × 120 points at the thumbnail pixel ratio
};

// Opens the movie read-only and reads its details (one movie, closed before returning).
MovieEntryDetails readMovieEntryDetails(const QString& path);
// The movie's picture at the time the library takes its thumbnail from (the first visual sample
// at or after half the duration), full size; null when the file is no movie or has no picture.
QImage libraryMoviePicture(const QString& path);
// Marks the entry loaded and stores the details.
void applyMovieEntryDetails(MovieEntry& entry, const MovieEntryDetails& details);

}  // namespace tvx
