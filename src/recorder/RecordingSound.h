#pragma once
// The recording's sound as the coordinator drives it: the grabbers (one per captured device or
// sub-device) and the system-audio route. Made while preparing, after the recorders; each
// grabber reports its first sound to the coordinator (soundStartedProducingData) and writes
// only once allowed.

#include <QStringList>

namespace tvx::recorder {

class RecordingSound {
 public:
  virtual ~RecordingSound() = default;
  // The grabbers the real start waits for, by the names they report with.
  virtual QStringList sources() const = 0;
  // The requested start: sound begins to flow (and is dropped until writing is allowed).
  virtual void start() = 0;
  // The real start: from now on the grabbers write.
  virtual void setWriteToMovie() = 0;
  virtual void setPaused(bool paused) = 0;
  // Stopping: capture ends; then the system output goes back to what it was; then the tracks
  // are completed and the grabbers closed.
  virtual void stopCapturing() = 0;
  virtual void restoreOutput() = 0;
  virtual void finish() = 0;
};

}  // namespace tvx::recorder
