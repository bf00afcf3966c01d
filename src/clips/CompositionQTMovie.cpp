/*
 * Opens a movie through the path of its media entry and answers questions about its tracks,
 * falling back to an empty value, 0 or nullptr while nothing is open. The movie is opened either
 * on initialising from an entry, where an error is dropped, or in loadResources, which logs it and
 * can be called again. An archive holds only the entry, so a decoded wrapper needs loadResources
 * before its answers describe the file. Track durations count in movie time units and become
 * seconds through the movie's time scale.
 */
#include "clips/CompositionQTMovie.h"

#include "composition/CompositionMediaEntry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

const QString QTMovieNaturalSizeAttribute = QStringLiteral("QTMovieNaturalSizeAttribute");
const QString QTMovieTimeScaleAttribute = QStringLiteral("QTMovieTimeScaleAttribute");
const QString QTMovieDurationAttribute = QStringLiteral("QTMovieDurationAttribute");
const QString QTMovieFileNameAttribute = QStringLiteral("QTMovieFileNameAttribute");
const QString QTMovieHasVideoAttribute = QStringLiteral("QTMovieHasVideoAttribute");
const QString QTMovieHasAudioAttribute = QStringLiteral("QTMovieHasAudioAttribute");

namespace {
const QString kMediaEntryKey = QStringLiteral("key_mediaEntry");
}

TVX_DEFINE_CLASS(CompositionQTMovie) {}

bool CompositionQTMovie::open(QString* error) {
  QString path = mediaEntry_ ? mediaEntry_->dataPath() : QString();
  if (path.isEmpty()) {
    *error = QStringLiteral("the media entry names no file");
    return false;
  }
  std::unique_ptr<MovieFile> movie = MovieFile::open(path, error);
  if (!movie) return false;
  // Assigned only after a successful open, so a failed attempt leaves qtMovie_ as it was.
  qtMovie_ = std::move(movie);
  return true;
}

void CompositionQTMovie::initWithMediaEntry(const Ref<CompositionMediaEntry>& entry) {
  init();
  mediaEntry_ = entry;
  QString ignored;
  open(&ignored);
}

void CompositionQTMovie::loadResources() {
  // Keeps the movie that is already open, so track pointers handed out earlier are not invalidated
  // by a repeated call.
  if (qtMovie_) return;
  QString error;
  if (!open(&error)) logLine(QStringLiteral("an error occurred loading a media file: %1").arg(error));
}

QVariant CompositionQTMovie::valueForMovieAttribute(const QString& attribute) const {
  if (!qtMovie_) return {};
  if (attribute == QTMovieNaturalSizeAttribute) return qtMovie_->naturalSize();
  if (attribute == QTMovieTimeScaleAttribute) return qint64(qtMovie_->timeScale());
  if (attribute == QTMovieDurationAttribute) return qint64(qtMovie_->duration());
  if (attribute == QTMovieFileNameAttribute) return qtMovie_->path();
  if (attribute == QTMovieHasVideoAttribute || attribute == QTMovieHasAudioAttribute) {
    TrackKind wanted = attribute == QTMovieHasVideoAttribute ? TrackKind::Video : TrackKind::Sound;
    // Only enabled tracks count: a movie whose single sound track is disabled answers false for
    // audio.
    for (size_t i = 0; i < qtMovie_->trackCount(); ++i)
      if (qtMovie_->track(i)->kind() == wanted && qtMovie_->track(i)->isEnabled()) return true;
    return false;
  }
  return {};
}

// With no open movie the empty variant converts to Qt's invalid size, -1 by -1, not to 0 by 0.
QSizeF CompositionQTMovie::movieSize() const { return valueForMovieAttribute(QTMovieNaturalSizeAttribute).toSizeF(); }

unsigned CompositionQTMovie::numberOfTracks() const { return qtMovie_ ? unsigned(qtMovie_->trackCount()) : 0; }

MovieTrack* CompositionQTMovie::trackWithIndex(unsigned index) const {
  return qtMovie_ ? qtMovie_->track(index) : nullptr;
}

MovieTrack* CompositionQTMovie::firstTrack() const { return trackWithIndex(0); }

MovieTrack* CompositionQTMovie::lastTrack() const {
  unsigned n = numberOfTracks();
  // The test for 0 comes first because n is unsigned and n - 1 would wrap to a huge index.
  return n == 0 ? nullptr : trackWithIndex(n - 1);
}

long CompositionQTMovie::timeScale() const { return qtMovie_ ? long(qtMovie_->timeScale()) : 0; }

long CompositionQTMovie::durationForTrack(const MovieTrack* track) const { return track ? long(track->duration()) : 0; }

double CompositionQTMovie::msDurationForTrack(const MovieTrack* track) const {
  long scale = timeScale();
  // In seconds, whatever the method's name suggests: 1500 units at a scale of 600 give 2.5. A
  // scale of 0, as with no open movie, gives 0.0 instead of a division by zero.
  return scale > 0 ? double(durationForTrack(track)) / double(scale) : 0.0;
}

QVariantList CompositionQTMovie::longestTrackDuration() const {
  double best = 0.0;
  int index = 0;
  for (unsigned i = 0; i < numberOfTracks(); ++i) {
    double d = msDurationForTrack(trackWithIndex(i));
    if (d > best) {
      best = d;
      index = int(i);
    }
  }
  return {index, float(best)};
}

QVariantList CompositionQTMovie::shortestTrackDuration() const {
  double best = 2147483647.0;
  int index = 0;
  for (unsigned i = 0; i < numberOfTracks(); ++i) {
    double d = msDurationForTrack(trackWithIndex(i));
    // The strict comparison keeps the first of equal tracks: durations of 4.0, 2.5 and 2.5 give
    // index 1.
    if (d < best) {
      best = d;
      index = int(i);
    }
  }
  return {index, float(best)};
}

void CompositionQTMovie::encodeWithCoder(KeyedArchiver& coder) const {
  Object::encodeWithCoder(coder);
  coder.encodeObject(mediaEntry_, kMediaEntryKey);
}

bool CompositionQTMovie::initWithCoder(KeyedUnarchiver& coder) {
  if (!Object::initWithCoder(coder)) return false;
  init();
  mediaEntry_ = coder.decodeObjectOfClassForKey<CompositionMediaEntry>(kMediaEntryKey);
  return !coder.hasError();
}

}  // namespace tvx
