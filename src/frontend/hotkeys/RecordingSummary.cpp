#include "frontend/hotkeys/RecordingSummary.h"

#include <QRegularExpression>

namespace tvx {

namespace {

QString slowdownWords(unsigned slowdown) {
  const bool capture = slowdown & RecordingRateSummary::SlowCapture;
  const bool pipeline = slowdown & RecordingRateSummary::SlowPipeline;
  if (capture && pipeline) return QStringLiteral("capture, encoding and writing");
  if (pipeline) return QStringLiteral("encoding and writing");
  return QStringLiteral("capture");
}

}  // namespace

QString RecordingRateSummary::logLine() const {
  const QString rule = rateLowered() ? QStringLiteral("rate lowered from %1 to %2 fps because %3 could not keep up")
                                           .arg(rate)
                                           .arg(lowest)
                                           .arg(slowdownWords(slowdown))
                                     : QStringLiteral("rate held at %1 fps").arg(rate);
  return QStringLiteral("recording: %1 of %2 frames the screen offered at %3 fps recorded (%4 fps achieved); "
                        "%5 missing: %6 not asked for (%7), %8 while capture was busy, "
                        "%9 while encoding and writing fell behind, %10 after a failure")
      .arg(written)
      .arg(offered)
      .arg(rate)
      .arg(achieved, 0, 'f', 2)
      .arg(missing())
      .arg(notAsked)
      .arg(rule)
      .arg(captureBusy)
      .arg(backlog)
      .arg(failed);
}

std::optional<RecordingRateSummary> RecordingRateSummary::fromLogLine(const QString& line) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^recording: (\d+) of (\d+) frames the screen offered at (\d+) fps recorded \((\d+(?:\.\d+)?) fps achieved\); )"
      R"((\d+) missing: (\d+) not asked for \((?:rate held at (\d+) fps|rate lowered from (\d+) to (\d+) fps because )"
      R"((capture|encoding and writing|capture, encoding and writing) could not keep up)\), (\d+) while capture was busy, )"
      R"((\d+) while encoding and writing fell behind, (\d+) after a failure$)"));
  const QRegularExpressionMatch m = pattern.match(line.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  RecordingRateSummary s;
  s.written = m.captured(1).toUInt();
  s.offered = m.captured(2).toUInt();
  s.rate = m.captured(3).toInt();
  s.achieved = m.captured(4).toDouble();
  s.notAsked = m.captured(6).toUInt();
  if (m.capturedLength(7) > 0) {
    if (m.captured(7).toInt() != s.rate) return std::nullopt;
    s.lowest = s.rate;
  } else {
    if (m.captured(8).toInt() != s.rate) return std::nullopt;
    s.lowest = m.captured(9).toInt();
    const QString why = m.captured(10);
    s.slowdown = why == QLatin1String("capture")               ? SlowCapture
                 : why == QLatin1String("encoding and writing") ? SlowPipeline
                                                                : SlowCapture | SlowPipeline;
  }
  s.captureBusy = m.captured(11).toUInt();
  s.backlog = m.captured(12).toUInt();
  s.failed = m.captured(13).toUInt();
  if (s.missing() != m.captured(5).toUInt()) return std::nullopt;
  return s;
}

}  // namespace tvx
