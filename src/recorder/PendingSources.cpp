/*
 * Holds the names still awaited and sets due_ when the last one leaves, by delivery, failure or
 * time-out, so a single call answers true.
 */
#include "recorder/PendingSources.h"

#include "platform/foundation/Log.h"

namespace tvx::recorder {

void PendingSources::add(const QString& name) {
  // One entry per name, so the single removeOne in remove clears it.
  if (!pending_.contains(name)) pending_.append(name);
}

bool PendingSources::remove(const QString& name) {
  // Only a removal can make the set due: one that never held a name stays not due.
  if (due_ || !pending_.removeOne(name)) return false;
  if (!pending_.isEmpty()) return false;
  due_ = true;
  return true;
}

bool PendingSources::delivered(const QString& name) {
  if (due_ || !pending_.contains(name)) return false;
  delivering_.append(name);
  return remove(name);
}

bool PendingSources::failed(const QString& name, const QString& why) {
  if (due_ || !pending_.contains(name)) return false;
  logLine(QStringLiteral("%1 failed before delivering data (%2); recording without it").arg(name, why));
  return remove(name);
}

bool PendingSources::expire(double now) {
  // With a start at 10.0, a call at 13.0 already expires, the moment nextDeadline gives.
  if (due_ || !startedAt_ || now - *startedAt_ < kDeliveryTimeout) return false;
  // A copy, because remove shortens pending_ during the loop.
  const QList<QString> late = pending_;
  bool emptied = false;
  for (const QString& name : late) {
    logLine(QStringLiteral("%1 delivered no data %2 s after the start; recording without it")
                .arg(name)
                .arg(kDeliveryTimeout));
    emptied = remove(name) || emptied;
  }
  return emptied;
}

std::optional<double> PendingSources::nextDeadline() const {
  if (due_ || !startedAt_ || pending_.isEmpty()) return std::nullopt;
  return *startedAt_ + kDeliveryTimeout;
}

}  // namespace tvx::recorder
