#pragma once
// The remaining-time estimate of an export's progress sheet, without widgets. After each frame
// the export reports the seconds of composition it rendered; each report projects the total
// export time from the wall-clock time elapsed, and every 24th report from the 48th on shows
// the mean of the last 24 projections less the time elapsed.

#include <QString>
#include <array>
#include <optional>

namespace tvx {

class ExportProgressEstimate {
 public:
  static constexpr int kRingSize = 24;

  // Starts over at `now` (whole wall-clock seconds).
  void reset(double now);
  void setMovieLength(double seconds) { movieLength_ = seconds; }
  double movieLength() const { return movieLength_; }
  double currentProgress() const { return currentProgress_; }
  int numberOfSamples() const { return numberOfSamples_; }
  double startTimeInterval() const { return startTimeInterval_; }
  const std::array<double, kRingSize>& estimatedTotals() const { return estimatedTotals_; }

  // Takes `seconds` more of composition rendered at `now`; answers the remaining-time text when
  // this report shows one.
  std::optional<QString> advanceProgressBy(double seconds, double now);

 private:
  double startTimeInterval_ = 0;
  double currentProgress_ = 0;
  double movieLength_ = 0;
  int numberOfSamples_ = 0;
  std::array<double, kRingSize> estimatedTotals_{};
};

// "mm:ss", or "hh:mm:ss" from an hour on (the hours counted in full); negative as "00:00".
QString remainingTimeText(double seconds);

}  // namespace tvx
