#pragma once
// Chapter marks set during a recording (the chapter-mark hot key). Each mark ends the current
// chapter and begins the next; the marks become the disabled text track "TavoluxChapterTrack"
// that the screen track names as its chapter list. It captures nothing by itself: the
// coordinator neither waits for it at the real start nor tells it to write.
//
// Times come from the coordinator (recordingTimeNow): a mark before the real start is ignored,
// one while paused lands at the pause point (where the recording will go on), and a mark that
// does not lie after the previous one gives a sample of duration 0, never a negative one.

#include <mutex>

#include "recorder/BaseRecorder.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

class ChapterMarkRecorder : public BaseRecorder {
  TVX_OBJECT(ChapterMarkRecorder, BaseRecorder)
 public:
  ChapterMarkRecorder() = default;
  void init() override;

  // The screen recorder's track, which gets the chapter reference (before or after preparing).
  void setReferenceTrack(MovieTrackWriter* track);

  void prepareForRecordWithMovie(MovieWriter& movie) override;
  void finishPendingFrames() override {}
  // With marks: closes the last chapter now, disables the track and references it from the
  // screen track. Without: the track leaves the movie.
  void finalizeRecord() override;

  // One mark now (main thread, hot key; and the closing one from finalizeRecord). Answers
  // whether a sample was added.
  bool addChapterMark();
  unsigned chapterCounter() const;

 private:
  bool addMarkLocked(double seconds);

  mutable std::mutex mutex_;  // the counter, the track and the last end time
  std::unique_ptr<ChapterTrack> chapters_;
  MovieTrackWriter* referenceTrack_ = nullptr;
  bool finished_ = false;
};

}  // namespace tvx::recorder
