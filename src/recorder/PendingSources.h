#pragma once
// The sources a recording's real start waits for: every recorder that captures (screen, mouse,
// camera) and every sound device. Each reports its first data once; the real start comes when
// none is pending. A source that fails, or has delivered nothing 3 s after the requested
// start, is given up (logged) so that the others still start.

#include <QList>
#include <QString>
#include <optional>

namespace tvx::recorder {

class PendingSources {
 public:
  static constexpr double kDeliveryTimeout = 3.0;

  // Before the requested start.
  void add(const QString& name);
  // The requested start at `now`: the time-out counts from here.
  void requestedStart(double now) { startedAt_ = now; }

  // The source delivered its first data. YES when this made the set empty (the real start is
  // due now); later reports, and reports of unknown sources, answer NO.
  bool delivered(const QString& name);
  // The source failed before delivering: given up, with a log line. YES when that made the set
  // empty.
  bool failed(const QString& name, const QString& why);
  // Gives up every source still pending `kDeliveryTimeout` after the requested start (logged).
  // YES when that made the set empty.
  bool expire(double now);
  // When expire should next be asked: nothing before the requested start or when none pends.
  std::optional<double> nextDeadline() const;

  bool isEmpty() const { return pending_.isEmpty(); }
  const QList<QString>& pending() const { return pending_; }
  // The sources that delivered, in the order of their first data.
  const QList<QString>& delivering() const { return delivering_; }
  // Whether the real start has been due.
  bool realStartDue() const { return due_; }

 private:
  bool remove(const QString& name);
  QList<QString> pending_, delivering_;
  std::optional<double> startedAt_;
  bool due_ = false;
};

}  // namespace tvx::recorder
