/*
 * Projects an export's total time from the share already rendered and smooths it over a ring of
 * recent projections before turning it into text. Call reset before the first report; it leaves
 * the movie length as it was set.
 */
#include "export/ExportProgressEstimate.h"

#include <cmath>
#include <numeric>

#include "platform/foundation/Strings.h"

namespace tvx {

void ExportProgressEstimate::reset(double now) {
  startTimeInterval_ = now;
  currentProgress_ = 0;
  numberOfSamples_ = 0;
  estimatedTotals_.fill(0);
}

std::optional<QString> ExportProgressEstimate::advanceProgressBy(double seconds, double now) {
  currentProgress_ += seconds;
  const double elapsed = now - startTimeInterval_;
  const double fraction = movieLength_ > 0 ? currentProgress_ / movieLength_ : 0;
  // With 10 of 100 s rendered after 5 s, the fraction is 0.1 and the projected total 50 s.
  const double projected = fraction > 0 ? elapsed / fraction : 0;
  // Shifts from the oldest end, so no value is overwritten before it is copied.
  for (int i = kRingSize - 1; i > 0; --i) estimatedTotals_[i] = estimatedTotals_[i - 1];
  estimatedTotals_[0] = projected;
  numberOfSamples_ += 1;
  if (numberOfSamples_ <= kRingSize || numberOfSamples_ % kRingSize != 0) return std::nullopt;
  const double mean = std::accumulate(estimatedTotals_.begin(), estimatedTotals_.end(), 0.0) / kRingSize;
  return remainingTimeText(mean - elapsed);
}

QString remainingTimeText(double seconds) {
  // The negated test also catches NaN. For example, 3725 s becomes 01:02:05.
  if (!(seconds >= 0) || !std::isfinite(seconds)) return QStringLiteral("00:00");
  const long long r = (long long)seconds;
  const long long s = r % 60, m = (r / 60) % 60, h = r / 3600;
  if (h > 0) return formatString(QStringLiteral("%02lld:%02lld:%02lld"), {h, m, s});
  return formatString(QStringLiteral("%02lld:%02lld"), {m, s});
}

}  // namespace tvx
