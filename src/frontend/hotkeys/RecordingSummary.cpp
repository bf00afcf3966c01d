#include "frontend/hotkeys/RecordingSummary.h"

#include <QRegularExpression>

namespace tvx {

QString RecordingRateSummary::logLine() const {
  return QStringLiteral("recording: %1 fps achieved of %2 fps, %3 of %4 requested frames missed")
      .arg(achieved, 0, 'f', 2)
      .arg(rate)
      .arg(missed)
      .arg(requested);
}

std::optional<RecordingRateSummary> RecordingRateSummary::fromLogLine(const QString& line) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^recording: (\d+(?:\.\d+)?) fps achieved of (\d+) fps, (\d+) of (\d+) requested frames missed$)"));
  const QRegularExpressionMatch m = pattern.match(line.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  RecordingRateSummary s;
  s.achieved = m.captured(1).toDouble();
  s.rate = m.captured(2).toInt();
  s.missed = m.captured(3).toUInt();
  s.requested = m.captured(4).toUInt();
  return s;
}

}  // namespace tvx
