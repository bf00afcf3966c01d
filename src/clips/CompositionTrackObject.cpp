/*
 * Ties a timeline clip to one track of a movie and keeps its in and out points in step with the
 * neighbouring transitions. Binding a movie or choosing a track resets the out point to the full
 * length, so loading and copying put the saved points back afterwards. It also supplies what
 * background extraction shares between threads: one slot for the whole process, a mutex by which
 * playback holds the worker up, and a stop flag. A cancel raises the stop and then waits until the
 * worker has given up the slot.
 */
#include "clips/CompositionTrackObject.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

#include "clips/TrackMetadata.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {
// Null means that no clip is extracting. It is atomic because a worker clears it while the main
// thread polls it in cancelExtraction.
std::atomic<CompositionTrackObject*> gCurrentlyExtracting{nullptr};

CompositionTransitionTiming* timingOf(const Ref<CompositionRectangularObject>& transition) {
  // Gives null both for a missing transition and for one without timing, so callers need a single
  // test.
  return dynamic_cast<CompositionTransitionTiming*>(transition.get());
}
}  // namespace

TrackClipServices& trackClipServices() {
  static TrackClipServices services;
  return services;
}

using C = CompositionTrackObject;
TVX_DEFINE_CLASS(CompositionTrackObject) {
  b.computed(
       "movieStartTime", [](const C& o) { return QVariant(o.movieStartTime()); },
       [](C& o, const QVariant& v) {
         // Writes through the restore method, not setMovieStartTime: an undo must bring back the
         // exact old value, without clamping it or moving the transitions a second time.
         o.restoreMovieStartTime(v.toDouble());
         o.invalidate();
       })
      .computed(
          "movieEndTime", [](const C& o) { return QVariant(o.movieEndTime()); },
          [](C& o, const QVariant& v) {
            o.restoreMovieEndTime(v.toDouble());
            o.invalidate();
          })
      .computed("trackOffset", [](const C& o) { return QVariant(o.trackOffset()); })
      .computed("trackIndex", [](const C& o) { return QVariant(o.trackIndex()); })
      .computed("duration", [](const C& o) { return QVariant(o.duration()); })
      .computed("movie", [](const C& o) { return toVariant(o.movie()); });
}

CompositionTrackObject::CompositionTrackObject() = default;

CompositionTrackObject::~CompositionTrackObject() {
  CompositionTrackObject* self = this;
  // Empties the slot only if this clip holds it; another clip's extraction stays registered.
  gCurrentlyExtracting.compare_exchange_strong(self, nullptr);
  // A mutex must not be destroyed while locked, and extractionInterrupted_ tells whether this clip
  // still holds it.
  if (extractionPlayMutex_ && extractionInterrupted_) extractionPlayMutex_->unlock();
}

void CompositionTrackObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionRectangularObject::initWithCompositionObjectsContainer(container);
  codecWarningShown_ = false;
  extractionOK_ = true;
  extractionPlayMutex_ = std::make_unique<std::mutex>();
}

QStringList CompositionTrackObject::undoKeyPaths() const {
  static const QStringList paths =
      CompositionRectangularObject::undoKeyPaths() + QStringList{"movieStartTime", "movieEndTime"};
  return paths;
}

// ---- wrapper and track -------------------------------------------------------------------------------

Ref<CompositionMediaEntry> CompositionTrackObject::mediaEntry() const {
  return movie_ ? movie_->mediaEntry() : nullptr;
}

Ref<DocumentMediaManager> CompositionTrackObject::documentMediaManager() const {
  // The document that contains the clip comes first; the entry's own manager serves a clip that
  // has no container or document.
  if (auto container = objectsContainer())
    if (auto document = container->document())
      if (auto manager = document->mediaManager()) return manager;
  auto entry = mediaEntry();
  return entry ? entry->mediaManager() : nullptr;
}

void CompositionTrackObject::bindMovie(const Ref<CompositionQTMovie>& movie, bool countUser) {
  movie_ = movie;
  if (movie_ && countUser)
    if (auto entry = movie_->mediaEntry()) entry->addToUsageCounter(1);
  const double longest = movie_ ? movie_->longestTrackDuration().value(1).toFloat() : 0.0;
  // The track is not bound to the new movie yet, so the checked setter, which clamps to
  // duration(), would use the wrong length here.
  restoreMovieEndTime(longest);
  setEndTime(CompositionTime(longest));
  oldTime_ = -1.0;
}

void CompositionTrackObject::setMovie(const Ref<CompositionQTMovie>& movie) { bindMovie(movie, true); }

void CompositionTrackObject::bindTrack(unsigned index) {
  trackIndex_ = index;
  track_ = movie_ ? movie_->trackWithIndex(index) : nullptr;
}

void CompositionTrackObject::setTrackIndex(unsigned index) {
  // Binding comes first because duration() reads track_. Unlike prepareWithTrackIndex, this method
  // then overwrites the out point and the end time.
  bindTrack(index);
  const double d = duration();
  restoreMovieEndTime(d);
  setEndTime(CompositionTime(d));
}

void CompositionTrackObject::prepareWithTrackIndex(unsigned index) { bindTrack(index); }

long CompositionTrackObject::timeScale() const { return movie_ ? movie_->timeScale() : 0; }

MovieFile* CompositionTrackObject::qtMovie() const { return movie_ ? movie_->movie() : nullptr; }

QString CompositionTrackObject::underlyingTrackName() const { return trackName(track_); }

double CompositionTrackObject::duration() const {
  if (!track_) return 0.0;
  const float scale = float(timeScale());
  // The scale is 0 without an open movie; returning here avoids dividing by it.
  if (scale <= 0) return 0.0;
  const float seconds = float(track_->duration()) / scale;
  // The offset is taken off in seconds: 3000 units at a scale of 600 with an offset of 0.5 give
  // 5.0 - 0.5 = 4.5.
  return double(seconds) - trackOffset_;
}

// ---- in and out points -------------------------------------------------------------------------------

void CompositionTrackObject::restoreMovieStartTime(double t) { setAndNotify(movieStartTime_, t, QStringLiteral("movieStartTime")); }

void CompositionTrackObject::restoreMovieEndTime(double t) { setAndNotify(movieEndTime_, t, QStringLiteral("movieEndTime")); }

void CompositionTrackObject::setMovieStartTimeMovieEndTime(double in, double out) {
  restoreMovieStartTime(in);
  restoreMovieEndTime(out);
}

bool CompositionTrackObject::canSetMovieStartTimeTo(double t) const {
  // Adding startTime() turns a movie time into a timeline time. With a start of 10, an in point of
  // 3 lies at 13 and is refused if the outgoing transition's earliest end is 12.
  if (auto* to = timingOf(toTransition()); to && (startTime() + t) > to->earliestGlobalEndTime()) return false;
  return movieEndTime_ - t >= kMinimumClipLength;
}

bool CompositionTrackObject::canSetMovieEndTimeTo(double t) const {
  // The mirror of the in point's test: the out point may not fall before the latest start of the
  // incoming transition.
  if (auto* from = timingOf(fromTransition()); from && (startTime() + t) < from->latestGlobalStartTime()) return false;
  return t - movieStartTime_ >= kMinimumClipLength;
}

void CompositionTrackObject::setMovieStartTime(double t) {
  if (!std::isfinite(t) || !canSetMovieStartTimeTo(t)) return;
  t = std::max(t, 0.0);
  // Taken after clamping and before the new value is stored, so the transitions hear of the real
  // movement. Asking for -1 with the in point at 2 gives 0 and a delta of -2.
  const double delta = t - movieStartTime_;
  restoreMovieStartTime(t);
  if (auto* from = timingOf(fromTransition())) from->endTimeMovedBy(delta);
  // The two transitions get opposite signs: moving the in point from 2 to 3 passes 1 to the
  // incoming one and -1 to the outgoing one.
  if (auto* to = timingOf(toTransition())) to->startTimeMovedBy(-delta);
  invalidate();
}

void CompositionTrackObject::setMovieEndTime(double t) {
  if (!std::isfinite(t) || !canSetMovieEndTimeTo(t)) return;
  // An out point past the end of the track is pulled back to its duration, not refused.
  t = std::min(t, duration());
  const double delta = t - movieEndTime_;
  restoreMovieEndTime(t);
  // Shortening from 8 to 6 makes delta -2, so the transition is passed 2.
  if (auto* to = timingOf(toTransition())) to->movieOnlyEndTimeBy(-delta);
  invalidate();
}

// ---- split -------------------------------------------------------------------------------------------------

bool CompositionTrackObject::canBeSplitAtGlobalTime(CompositionTime t) const {
  if (!CompositionRectangularObject::canBeSplitAtGlobalTime(t)) return false;
  // The cut in movie time. For a start of 10 and a cut at 14 it is 4, so points 1 to 9 become 1 to
  // 4 and 4 to 9; both parts must reach the minimum length.
  const double c = t - startTime();
  return canSetMovieEndTimeTo(c) && canSetMovieStartTimeTo(c);
}

// The setter ignores a value it refuses, so canBeSplitAtGlobalTime has to be asked before either
// half is made.
void CompositionTrackObject::becomeFirstHalfOfSplitAt(CompositionTime t) { setMovieEndTime(t - startTime()); }

void CompositionTrackObject::becomeSecondHalfOfSplitAt(CompositionTime t) { setMovieStartTime(t - startTime()); }

// ---- life cycle ----------------------------------------------------------------------------------------------

void CompositionTrackObject::loadResources() {
  // Saved before binding, since bindMovie and setTrackIndex overwrite the end time and the out
  // point with full lengths.
  const CompositionTime start = startTime(), end = endTime();
  const double in = movieStartTime_, out = movieEndTime_;
  // The movie has to be open before bindMovie asks it for its longest track.
  if (movie_) movie_->loadResources();
  // A decoded clip is already counted by its entry's archived counter.
  bindMovie(movie_, !countedInArchive_);
  countedInArchive_ = false;
  setTrackIndex(trackIndex_);
  setTimesUnchecked(start, end);
  setMovieStartTimeMovieEndTime(in, out);
}

void CompositionTrackObject::prepareForDeletion() {
  // Out of the extraction queue's lists (a clip is only ever in the one of its kind).
  auto& services = trackClipServices();
  if (services.removeAudioTrack) services.removeAudioTrack(this);
  if (services.removeVideoTrack) services.removeVideoTrack(this);
  if (currentlyExtractingTrack() == this) {
    // Resuming must come before cancelling: a worker blocked on the mutex could never reach the
    // point where it clears the slot, and the cancel would keep waiting.
    resumeExtraction();
    cancelExtraction();
  }
  if (auto entry = mediaEntry())
    if (auto manager = documentMediaManager()) manager->removedMediaEntry(entry);
  CompositionRectangularObject::prepareForDeletion();
}

void CompositionTrackObject::awakeAfterUndelete() {
  CompositionRectangularObject::awakeAfterUndelete();
  // The deletion gave up this clip's use of the entry; the undone deletion takes it back, so
  // the entry (and its file) stays with the document.
  if (auto entry = mediaEntry())
    if (auto manager = documentMediaManager()) manager->restoredMediaEntry(entry);
}

// ---- extraction ----------------------------------------------------------------------------------------------

CompositionTrackObject* CompositionTrackObject::currentlyExtractingTrack() { return gCurrentlyExtracting.load(); }

void CompositionTrackObject::setCurrentlyExtractingTrack(CompositionTrackObject* clip) { gCurrentlyExtracting.store(clip); }

bool CompositionTrackObject::becomeCurrentlyExtractingTrack() {
  CompositionTrackObject* none = nullptr;
  // Succeeds only on an empty slot, in one atomic step, so two clips cannot both win. It fails as
  // well if this clip already holds the slot.
  return gCurrentlyExtracting.compare_exchange_strong(none, this);
}

void CompositionTrackObject::interruptExtraction() {
  // The flag makes a repeated call harmless; locking a std::mutex twice from one thread is
  // undefined. The matching resume has to run on the same thread, as only the locking thread may
  // unlock.
  if (extractionInterrupted_ || !extractionPlayMutex_) return;
  extractionInterrupted_ = true;
  extractionPlayMutex_->lock();
}

void CompositionTrackObject::resumeExtraction() {
  if (!extractionInterrupted_ || !extractionPlayMutex_) return;
  extractionInterrupted_ = false;
  extractionPlayMutex_->unlock();
}

void CompositionTrackObject::waitWhilePlaybackHoldsExtraction() {
  if (!extractionPlayMutex_) return;
  // The lock is released again on return: the worker only passes through, so playback can take the
  // mutex between two frames.
  std::lock_guard<std::mutex> pass(*extractionPlayMutex_);
}

void CompositionTrackObject::cancelExtraction() {
  // Cleared before extractionCancelled(), so a worker woken by that call already sees the stop.
  extractionOK_ = false;
  extractionCancelled();
  // Slices of 0.1 s: a posted result of the worker ends a slice early.
  while (currentlyExtractingTrack() == this) {
    if (!QCoreApplication::instance()) break;
    QEventLoop loop;
    // WaitForMoreEvents blocks until something arrives; the timer supplies an event, so the slot
    // is looked at again even when the worker posts nothing.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    // Handling events here lets blocks posted by the worker run during the wait, while user input
    // is held back.
    loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
}

// ---- coding and copying ----------------------------------------------------------------------------------

void CompositionTrackObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularObject::encodeWithCoder(coder);
  coder.encodeObject(movie_, QStringLiteral("movie"));
  coder.encodeInt32(qint32(trackIndex_), QStringLiteral("trackIndex"));
  coder.encodeDouble(movieStartTime_, QStringLiteral("movieStartTime"));
  coder.encodeDouble(movieEndTime_, QStringLiteral("movieEndTime"));
  coder.encodeDouble(trackOffset_, QStringLiteral("trackOffset"));
}

bool CompositionTrackObject::initWithCoder(KeyedUnarchiver& coder) {
  // Decoding leaves track_ unbound, so duration() is 0 until loadResources binds the track.
  if (!CompositionRectangularObject::initWithCoder(coder)) return false;
  extractionOK_ = true;
  movie_ = coder.decodeObjectOfClassForKey<CompositionQTMovie>(QStringLiteral("movie"));
  const qint32 index = coder.decodeInt32ForKey(QStringLiteral("trackIndex"));
  const double in = coder.decodeDoubleForKey(QStringLiteral("movieStartTime"));
  const double out = coder.decodeDoubleForKey(QStringLiteral("movieEndTime"));
  const double offset = coder.decodeDoubleForKey(QStringLiteral("trackOffset"));
  if (coder.hasError()) return false;
  // Equal in and out points pass; a negative in point, an out point before it, or a value that is
  // not finite fails the whole archive.
  if (index < 0 || !std::isfinite(in) || !std::isfinite(out) || !std::isfinite(offset) || in < 0 || out < in) {
    coder.failWithError(QStringLiteral("a track clip has track %1 and the points %2 to %3 (offset %4)")
                            .arg(index).arg(in).arg(out).arg(offset));
    return false;
  }
  // An index past the last track is kept: binding then finds no track (a clip of length 0).
  trackIndex_ = unsigned(index);
  movieStartTime_ = in;
  movieEndTime_ = out;
  trackOffset_ = offset;
  // Tells loadResources not to add this clip to the entry's counter again.
  countedInArchive_ = bool(movie_);
  return true;
}

Ref<CompositionBaseObject> CompositionTrackObject::copy() const {
  auto made = std::dynamic_pointer_cast<CompositionTrackObject>(CompositionRectangularObject::copy());
  if (!made) return nullptr;
  made->setMovie(movie_);
  if (auto entry = mediaEntry()) entry->addToUsageCounter(1);
  // The offset has to be set before the track index, because setTrackIndex works out the length
  // from duration(), which subtracts it.
  made->setTrackOffset(trackOffset_);
  made->setTrackIndex(trackIndex_);
  // Comes after setTrackIndex, which has just set the out point to the full length.
  made->setMovieStartTimeMovieEndTime(movieStartTime_, movieEndTime_);
  made->codecWarningShown_ = false;
  made->extractionOK_ = false;
  return made;
}

}  // namespace tvx
