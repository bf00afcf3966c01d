/*
 * Holds one movie writer and its path in file-level variables from creation until DoneMovie, which
 * takes both, closes the writer, then deletes the file or sets its permissions. The pointer
 * MovieReference gives is borrowed and dangles after DoneMovie.
 */
#include "audio/MovieCreator.h"

#include <QFile>
#include <memory>

#include "platform/foundation/Log.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {

namespace {
QString gFileName;
std::unique_ptr<MovieWriter> gMovie;
}  // namespace

bool MovieCreator::CreateMovieWithName(const QString& path) {
  gFileName = path;
  QString error;
  gMovie = MovieWriter::create(path, {}, &error);
  if (!gMovie) {
    logLine(QStringLiteral("Can't create movie storage."));
    return false;
  }
  return true;
}

MovieWriter* MovieCreator::MovieReference() { return gMovie.get(); }

void MovieCreator::DoneMovie() {
  // The exchange below empties the name, so a second call returns here; after a failed creation
  // the name is set but the writer is null.
  if (gFileName.isNull()) return;
  const QString path = std::exchange(gFileName, QString());
  std::unique_ptr<MovieWriter> movie = std::move(gMovie);
  if (!movie) return;
  int64_t duration = 0;
  // Tracks without samples don't count, so a movie of empty tracks stays at 0 and is deleted.
  for (const MovieTrackWriter* t : movie->tracks())
    if (t->sampleCount() > 0) duration = std::max(duration, t->duration());
  QString error;
  const bool written = movie->close(&error);
  if (!written) logLine(QStringLiteral("Can't write the movie '%1': %2").arg(path, error));
  if (duration < 1) {
    QFile::remove(path);
    return;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
}

}  // namespace tvx
