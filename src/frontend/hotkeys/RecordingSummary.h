#pragma once
// The frame rate a recording achieved and the frames it missed, as the recorder tells it at the
// end of a recording in one log line that the GUI program finds among the recorder's lines (it
// shows them in the finishing view). Both programs build the line and read it here.

#include <QString>
#include <optional>

namespace tvx {

struct RecordingRateSummary {
  double achieved = 0;  // screen frames written per second of recording
  int rate = 0;         // the highest rate asked for
  unsigned missed = 0;  // frames asked for and not written
  unsigned requested = 0;

  // "recording: 29.80 fps achieved of 30 fps, 3 of 301 requested frames missed"
  QString logLine() const;
  // The summary a log line holds; none for any other line.
  static std::optional<RecordingRateSummary> fromLogLine(const QString& line);
};

}  // namespace tvx
