/*
 * Writes a RecordingRateSummary as one English sentence and parses that sentence back. The
 * sentence, the pattern and the cause table must change together, or the reader returns none for
 * lines the writer makes. Numbers that the line states twice must agree.
 */
#include "frontend/hotkeys/RecordingSummary.h"

#include <QRegularExpression>

namespace tvx {

namespace {

// The causes in words, and back.
const struct {
  // The wording is also the key for reading back, so it must be unique and use only the a-z,
  // spaces and commas that the pattern accepts.
  unsigned flags;
  const char* words;
} kSlowdownWords[] = {
    {RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowPipeline, "capture, encoding and writing"},
    {RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowDisk, "capture and the disk"},
    {RecordingRateSummary::SlowPipeline, "encoding and writing"},
    {RecordingRateSummary::SlowDisk, "the disk"},
    {RecordingRateSummary::SlowCapture, "capture"},
};

// Compares the whole set, not single bits: 1 | 4 = 5 gives "capture and the disk". A set without a
// row, such as 0, becomes "capture".
QString slowdownWords(unsigned slowdown) {
  for (const auto& w : kSlowdownWords)
    if (w.flags == slowdown) return QString::fromLatin1(w.words);
  return QStringLiteral("capture");
}

std::optional<unsigned> slowdownOf(const QString& words) {
  for (const auto& w : kSlowdownWords)
    if (words == QLatin1String(w.words)) return w.flags;
  return std::nullopt;
}

}  // namespace

QString RecordingRateSummary::logLine() const {
  const QString rule = rateLowered() ? QStringLiteral("rate lowered from %1 to %2 fps because %3 could not keep up")
                                           .arg(rate)
                                           .arg(lowest)
                                           .arg(slowdownWords(slowdown))
                                     : QStringLiteral("rate held at %1 fps").arg(rate);
  // Each arg() fills the lowest marker left, so the calls must follow %1 to %10, and rule (%7)
  // must bring no marker of its own.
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
      R"(([a-z ,]+) could not keep up)\), (\d+) while capture was busy, )"
      R"((\d+) while encoding and writing fell behind, (\d+) after a failure$)"));
  const QRegularExpressionMatch m = pattern.match(line.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  RecordingRateSummary s;
  s.written = m.captured(1).toUInt();
  s.offered = m.captured(2).toUInt();
  s.rate = m.captured(3).toInt();
  s.achieved = m.captured(4).toDouble();
  s.notAsked = m.captured(6).toUInt();
  // Group 7 is empty when the rate was lowered; groups 8 to 10 then hold the values.
  if (m.capturedLength(7) > 0) {
    if (m.captured(7).toInt() != s.rate) return std::nullopt;
    s.lowest = s.rate;
  } else {
    if (m.captured(8).toInt() != s.rate) return std::nullopt;
    s.lowest = m.captured(9).toInt();
    const auto why = slowdownOf(m.captured(10));
    if (!why) return std::nullopt;
    s.slowdown = *why;
  }
  s.captureBusy = m.captured(11).toUInt();
  s.backlog = m.captured(12).toUInt();
  s.failed = m.captured(13).toUInt();
  // Needs all four causes set first: 375 + 3 + 0 + 0 must equal the stated 378.
  if (s.missing() != m.captured(5).toUInt()) return std::nullopt;
  return s;
}

}  // namespace tvx
