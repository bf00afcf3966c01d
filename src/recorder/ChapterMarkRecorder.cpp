/*
 * Turns moments of a running recording into marks on a chapter track. Preparing builds the track
 * for the movie, a mark reads the coordinator's time and adds it, and finalizing closes the track.
 * Hot key and recording calls share the track and the finished flag under one mutex.
 */
#include "recorder/ChapterMarkRecorder.h"

#include "platform/foundation/Log.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(ChapterMarkRecorder) {}

void ChapterMarkRecorder::init() {
  BaseRecorder::init();
  std::lock_guard lock(mutex_);
  chapters_.reset();
  finished_ = false;
}

void ChapterMarkRecorder::setReferenceTrack(MovieTrackWriter* track) {
  std::lock_guard lock(mutex_);
  referenceTrack_ = track;
  // A track built earlier has to be told of the new reference; one built later takes it from
  // referenceTrack_ while preparing.
  if (chapters_) chapters_->setScreenTrack(track);
}

void ChapterMarkRecorder::prepareForRecordWithMovie(MovieWriter& movie) {
  std::lock_guard lock(mutex_);
  chapters_ = std::make_unique<ChapterTrack>(movie, referenceTrack_);
  track_ = chapters_->track();
}

unsigned ChapterMarkRecorder::chapterCounter() const {
  std::lock_guard lock(mutex_);
  return chapters_ ? unsigned(chapters_->markCount()) : 0;
}

bool ChapterMarkRecorder::addChapterMark() {
  // Read before mutex_ is taken, so the coordinator is not called with this lock held.
  std::optional<double> t = coordinator_ ? coordinator_->recordingTimeNow() : std::nullopt;
  std::lock_guard lock(mutex_);
  if (!chapters_ || finished_) return false;
  if (!t) {
    logLine(QStringLiteral("chapter mark before the recording started; ignored"));
    return false;
  }
  const double seconds = t.value_or(0.0);
  if (!addMarkLocked(seconds)) return false;
  logLine(QStringLiteral("chapter mark %1 at %2 s").arg(chapters_->markCount()).arg(seconds, 0, 'f', 3));
  return true;
}

bool ChapterMarkRecorder::addMarkLocked(double seconds) {
  // Success is judged by the count: a rise from 2 to 3 answers true, an unchanged 2 answers false.
  const int before = chapters_->markCount();
  chapters_->addMark(seconds);
  return chapters_->markCount() > before;
}

void ChapterMarkRecorder::finalizeRecord() {
  std::optional<double> t = coordinator_ ? coordinator_->recordingTimeNow() : std::nullopt;
  std::lock_guard lock(mutex_);
  if (!chapters_ || finished_) return;
  // From here on marks are refused and a second finalize returns early, until init clears the
  // flag.
  finished_ = true;
  chapters_->finish(t.value_or(0.0));
  track_ = chapters_->track();
}

}  // namespace tvx::recorder
