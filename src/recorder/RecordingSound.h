#pragma once
// The recording's sound as the coordinator drives it: the grabbers (one per captured device or
// sub-device) and the system-audio route. Made while preparing, after the recorders, with the
// streams running; each grabber reports its first sound to the coordinator
// (soundStartedProducingData) and writes only once allowed, what was captured in the
// coordinator's recorded spans.

#include <QList>
#include <QStringList>

namespace tvx::recorder {

class RecordingSound {
 public:
  virtual ~RecordingSound() = default;
  // The grabbers the real start waits for, by the names they report with.
  virtual QStringList sources() const = 0;
  // The requested start: a grabber whose stream delivers reports its data now.
  virtual void start() = 0;
  // The real start: from now on the grabbers write.
  virtual void setWriteToMovie() = 0;
  // The grabbers leave out what was captured while paused, by the recorded spans.
  virtual void setPaused(bool paused) = 0;
  // Stopping: capture ends; then the system output goes back to what it was; then the tracks
  // are completed (cut at the recording's end) and the grabbers closed.
  virtual void stopCapturing() = 0;
  virtual void restoreOutput() = 0;
  virtual void finish() = 0;
  // After finish: the sources whose device went away while recording, with their tracks' names
  // and where the tracks end (seconds of recording).
  struct EndedEarly {
    QString track;
    double seconds = 0;
  };
  virtual QList<EndedEarly> sourcesEndedEarly() const { return {}; }
};

}  // namespace tvx::recorder
