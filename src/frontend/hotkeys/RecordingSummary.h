#pragma once
// What a recording's screen track holds against the rate the user chose, as the recorder tells
// it at the end of a recording in one log line that the GUI program finds among the recorder's
// lines (it shows it in the finishing view). Both programs build the line and read it here.
//
// `offered` counts the frames the screen offered at the chosen rate: every frame the recorder
// asked for (a change it saw, a forced read) and every interval of the chosen rate in which the
// screen changed while the frame-rate rule had lowered the rate and no frame was asked for.
// Every offered frame is written or missing for one cause, so offered = written + missing().

#include <QString>
#include <optional>

namespace tvx {

struct RecordingRateSummary {
  // Why the frame-rate rule lowered the rate (a set of these).
  enum Slowdown : unsigned {
    SlowCapture = 1,   // reads came too late: frames collapsed or failed
    SlowPipeline = 2,  // the frames waiting for the encoder and the movie filled the pipeline
    SlowDisk = 4,      // they did because writing the movie took longer than encoding
  };

  double achieved = 0;    // screen frames written per second of recording
  int rate = 0;           // the rate the user chose
  int lowest = 0;         // the lowest rate the rule set
  unsigned slowdown = 0;  // Slowdown flags: why the rate was lowered
  unsigned written = 0;   // frames in the track (not counting repeats of a picture)
  unsigned offered = 0;
  // The missing frames by cause: not asked for while the rate was lowered; lost while capture
  // was busy (collapsed, failed reads, too soon for the frame grid); lost in the backlog
  // (no room, thinned out); not written after a failure.
  unsigned notAsked = 0, captureBusy = 0, backlog = 0, failed = 0;

  unsigned missing() const { return notAsked + captureBusy + backlog + failed; }
  bool rateLowered() const { return lowest < rate; }

  // "recording: 822 of 1200 frames the screen offered at 60 fps recorded (41.04 fps achieved);
  // 378 missing: 375 not asked for (rate lowered from 60 to 31 fps because capture could not keep
  // up), 3 while capture was busy, 0 while encoding and writing fell behind, 0 after a failure"
  QString logLine() const;
  // The summary a log line holds; none for any other line.
  static std::optional<RecordingRateSummary> fromLogLine(const QString& line);
};

}  // namespace tvx
