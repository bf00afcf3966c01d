#pragma once
// One movie file that a composition document uses: the document's media entry for the file and
// the movie opened from the entry's file path, answering the few track and duration questions
// the clips ask. The import makes one wrapper per movie file and gives it to every clip cut from
// that file, so all clips of one file share one open movie.
//
// The media entry is the document's entry of the file; the wrapper opens its `dataPath`. Tracks are addressed by a 0-based index. In this movie layer a
// track's media is reached through its track, so mediaForTrack answers the track itself.

#include <QSizeF>
#include <QString>
#include <QVariant>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionMediaEntry;
class MovieFile;
class MovieTrack;

// Attribute names of valueForMovieAttribute.
extern const QString QTMovieNaturalSizeAttribute;  // QSizeF
extern const QString QTMovieTimeScaleAttribute;    // qint64
extern const QString QTMovieDurationAttribute;     // qint64, movie time units
extern const QString QTMovieFileNameAttribute;     // QString
extern const QString QTMovieHasVideoAttribute;     // bool
extern const QString QTMovieHasAudioAttribute;     // bool

class CompositionQTMovie : public Object {
  TVX_OBJECT(CompositionQTMovie, Object)
 public:
  // Designated initialiser: keeps the entry and opens the movie at its "dataPath"; an error is
  // not examined here (the movie simply stays unopened).
  void initWithMediaEntry(const Ref<CompositionMediaEntry>& entry);
  // Opens the movie when it is not open yet; a failure logs
  // "an error occurred loading a media file: <description>", and a later call tries again.
  void loadResources();

  Ref<CompositionMediaEntry> mediaEntry() const { return mediaEntry_; }
  std::shared_ptr<MovieFile> qtMovie() const { return qtMovie_; }
  MovieFile* movie() const { return qtMovie_.get(); }

  QVariant valueForMovieAttribute(const QString& attribute) const;
  QSizeF movieSize() const;

  unsigned numberOfTracks() const;
  // The track at a 0-based index, or nullptr (also when no movie is open).
  MovieTrack* trackWithIndex(unsigned index) const;
  MovieTrack* firstTrack() const;
  // The track at numberOfTracks() - 1; nullptr for a movie without tracks.
  MovieTrack* lastTrack() const;
  MovieTrack* mediaForTrack(MovieTrack* track) const { return track; }
  long timeScale() const;
  // The track's duration in movie time units; and in seconds (divided by the movie's time scale).
  long durationForTrack(const MovieTrack* track) const;
  double msDurationForTrack(const MovieTrack* track) const;
  // [track index (int), duration in seconds (float)] of the longest and the shortest track;
  // ties keep the lower index. Without tracks: [0, 0.0] and [0, 2147483647.0].
  QVariantList longestTrackDuration() const;
  QVariantList shortestTrackDuration() const;

  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

 private:
  bool open(QString* error);
  Ref<CompositionMediaEntry> mediaEntry_;
  std::shared_ptr<MovieFile> qtMovie_;
};

}  // namespace tvx
