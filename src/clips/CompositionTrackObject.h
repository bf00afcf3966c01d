#pragma once
// The common base of the clips that show one track of a movie file on the timeline (the movie
// clip and the audio clip). It binds the clip to a movie file wrapper and a track of it, keeps
// the in and out points in seconds of the source media and the track's start offset, and holds
// the bookkeeping that lets one background extraction (thumbnails or a waveform) pause while
// the composition plays.
//
// Times: the clip time of a composition time T is T − startTime; the visible part is the source
// span [movieStartTime, movieEndTime]; media are read at clip time + trackOffset.
//
// Threads: only the main thread edits the points, the offset and the wrapper. The extraction
// mutex is locked and unlocked by the main thread alone (playback); a worker only takes and
// releases it before each step. The class-wide `currentlyExtractingTrack` and the flags the
// workers read are atomics.

#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "clips/CompositionQTMovie.h"
#include "composition/CompositionRectangularObject.h"

namespace tvx {

class CompositionMediaEntry;
class DocumentMediaManager;
class MovieTrack;

// What the clips call in the parts above them; every entry may stay empty (tests give fakes).
struct TrackClipServices {
  // The application's report of a movie the codecs cannot decode (shown once per clip).
  std::function<void()> reportCodecError;
  // The container's extraction queue: progress of the running thumbnail extraction (0..1), its
  // end, and a movie clip leaving the queue.
  std::function<void(CompositionObjectsContainer*, double)> takeVideoExtractionProgress;
  std::function<void(CompositionObjectsContainer*, CompositionBaseObject*)> thumbnailGenerationDone;
  std::function<void(CompositionBaseObject*)> removeVideoTrack;
  std::function<void(CompositionBaseObject*)> removeAudioTrack;
};
TrackClipServices& trackClipServices();

class CompositionTrackObject : public CompositionRectangularObject {
  TVX_OBJECT(CompositionTrackObject, CompositionRectangularObject)
 public:
  static constexpr double kMinimumClipLength = 0.25;  // seconds between in and out point

  CompositionTrackObject();
  ~CompositionTrackObject() override;

  // The rectangular initialiser; then no codec warning shown, extraction allowed, and the
  // extraction mutex made (only clips of the media import have one and ever extract).
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // The rectangular copy with the same wrapper (its entry's counter rises by two), offset,
  // track and points; the copy shows no codec warning yet and does not extract.
  Ref<CompositionBaseObject> copy() const override;
  QStringList undoKeyPaths() const override;

  // ---- the wrapper and its track
  Ref<CompositionQTMovie> movie() const { return movie_; }
  // Keeps the wrapper and counts this clip as a user of its entry; the out point and the end
  // time become the longest track's duration; no frame requested yet.
  void setMovie(const Ref<CompositionQTMovie>& movie);
  unsigned trackIndex() const { return trackIndex_; }
  // Binds the track; the out point and the end time become `duration`. An index past the last
  // track leaves the clip without a track (duration 0).
  virtual void setTrackIndex(unsigned index);
  // Binds the track only (splitting and cutting keep the points).
  void prepareWithTrackIndex(unsigned index);
  MovieTrack* track() const { return track_; }
  double trackOffset() const { return trackOffset_; }
  void setTrackOffset(double offset) { trackOffset_ = offset; }
  long timeScale() const;
  MovieFile* qtMovie() const;
  QString underlyingTrackName() const;

  // ---- in and out points (seconds of source)
  double movieStartTime() const { return movieStartTime_; }
  double movieEndTime() const { return movieEndTime_; }
  // Both without any check and without invalidating (copying, reloading).
  void setMovieStartTimeMovieEndTime(double in, double out);
  bool canSetMovieStartTimeTo(double t) const;
  bool canSetMovieEndTimeTo(double t) const;
  // Refused when the can… test says NO; otherwise clamped (in at 0, out at duration), stored,
  // the linked transitions told of the move, and the clip invalidated.
  void setMovieStartTime(double t);
  void setMovieEndTime(double t);
  bool codecWarningShown() const { return codecWarningShown_; }
  // Undo and redo: a value that was valid before, put back without checks but announced.
  void restoreMovieStartTime(double t);
  void restoreMovieEndTime(double t);

  // ---- the object family
  CompositionTime snapStartTime() const override { return startTime() + movieStartTime_; }
  CompositionTime snapEndTime() const override { return startTime() + movieEndTime_; }
  // The track's length in seconds less the offset (the track duration over the movie's time
  // scale in single precision); 0 without a track.
  double duration() const override;
  void loadResources() override;
  void prepareForDeletion() override;
  void awakeAfterUndelete() override;
  // Nothing to preroll here: decoding reads the file on demand.
  void prepareForPlayBackAtTime(CompositionTime) override {}
  // The split cuts the media: the first half's out point and the second half's in point go to
  // the cut, refused (with the container's beep) when either half would get too short.
  bool canBeSplitAtGlobalTime(CompositionTime t) const override;
  void becomeFirstHalfOfSplitAt(CompositionTime t) override;
  void becomeSecondHalfOfSplitAt(CompositionTime t) override;

  // ---- background extraction
  static CompositionTrackObject* currentlyExtractingTrack();
  static void setCurrentlyExtractingTrack(CompositionTrackObject* clip);
  // Makes this clip the extracting one when none is; answers whether it did.
  bool becomeCurrentlyExtractingTrack();
  bool extractionOK() const { return extractionOK_.load(); }
  bool extractionInterrupted() const { return extractionInterrupted_; }
  bool hasExtractionMutex() const { return bool(extractionPlayMutex_); }
  // Main thread: playback holds the extraction mutex, so the worker waits at its next step.
  void interruptExtraction();
  void resumeExtraction();
  // Stops the extraction of this clip and serves the main thread's events (user input left
  // out, so no delete or undo runs meanwhile) until the worker has ended.
  void cancelExtraction();
  // Worker: waits while playback holds the extraction mutex.
  void waitWhilePlaybackHoldsExtraction();

 protected:
  // The media manager of the clip's document (or of its entry).
  Ref<DocumentMediaManager> documentMediaManager() const;
  Ref<CompositionMediaEntry> mediaEntry() const;
  // Clip time of the last frame request of a movie clip; −1 after setMovie.
  std::atomic<double> oldTime_{-1.0};
  std::atomic<bool> codecWarningShown_{false};
  std::atomic<bool> extractionOK_{true};
  // Lets a subclass's worker waits end on cancel.
  virtual void extractionCancelled() {}

 private:
  void bindMovie(const Ref<CompositionQTMovie>& movie, bool countUser);
  void bindTrack(unsigned index);

  Ref<CompositionQTMovie> movie_;
  unsigned trackIndex_ = 0;
  double movieEndTime_ = 0;
  double movieStartTime_ = 0;
  MovieTrack* track_ = nullptr;
  bool extractionInterrupted_ = false;
  std::unique_ptr<std::mutex> extractionPlayMutex_;
  double trackOffset_ = 0;
  // Decoded clips: the archived usage counter already counts this clip.
  bool countedInArchive_ = false;
};

}  // namespace tvx
