/*
 * Turns sizes, points and helper-line records into plain values that drawing and hit testing can
 * use, keeping no state between calls. The scale from layoutCanvas is in points per canvas unit,
 * the same measure rulerMarks and rulerMarker take. Handle hits go from cornerHandleAt through
 * handleSquareContains to rectContainsPoint, so they share one edge rule. Helper lines are read
 * record by record, and a bad record costs only itself, not the list.
 */
#include "editor/canvas/core/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx::canvas {

double roundHalfAway(double v) { return std::round(v); }  // std::round rounds halves away from zero

// With step 5, 7.5 gives 1.5, then 2, then 10, and -7.5 gives -10. A zero step returns v unchanged
// instead of dividing by zero.
double roundToMultiple(double v, double step) { return step == 0 ? v : roundHalfAway(v / step) * step; }

CanvasLayout layoutCanvas(Size container, Size required, float v, float h) {
  CanvasLayout out;
  out.canvasBounds = required;
  // The 12 is the 6-point margin on both sides; the ruler's thickness comes off as well, so aw and
  // ah are what the canvas alone may fill.
  const double aw = double(container.width) - v - 12;
  const double ah = double(container.height) - h - 12;
  // Starting at 1 means a small canvas is centred and not enlarged. For a 1012 by 532 container,
  // 20-point rulers and a 1920 by 1080 canvas, aw is 980 and ah 500, so height decides: s is about
  // 0.463 and the canvas is drawn 889 by 500.
  double s = 1.0;
  // A canvas with no extent on an axis puts no limit on the scale there.
  if (required.height > 0) s = std::min(s, ah / required.height);
  if (required.width > 0) s = std::min(s, aw / required.width);
  // A pane smaller than its rulers and margins shows nothing rather than a negative size.
  s = std::max(s, 0.0);
  const double dh = roundHalfAway(s * required.height);
  const double dw = roundHalfAway(s * required.width);
  // Rounding the centring offset keeps the origin on whole points when the ruler width is whole.
  // In the example above, x is 6 + 20 + round(45.5) = 72 and y is 6.
  const double y = roundHalfAway(0.5 * (ah - dh)) + 6;
  const double x = 6 + v + roundHalfAway(0.5 * (aw - dw));
  out.scale = float(s);
  out.canvasFrame = Rect(float(x), float(y), float(dw), float(dh));
  // Both rulers begin 2 points before the canvas edge, which is why rulerMarker adds 2 to its
  // position.
  out.verticalRulerFrame = Rect(float(x - v), float(y - 2), v, float(dh + 2));
  out.horizontalRulerFrame = Rect(float(x - 2), float(y + dh), float(dw + 2), h);
  return out;
}

float zoomFactor(float boundsWidth, float frameWidth) {
  // The negated comparisons also catch NaN, so the result stays a usable factor.
  if (!(frameWidth > 0) || !(boundsWidth > 0)) return 1;
  return boundsWidth / frameWidth;
}

RulerMarks rulerMarks(float documentSize, float s) {
  RulerMarks marks;
  if (!(s > 0) || !(documentSize > 0)) return marks;
  double spacing = 0;
  int subdivisions = 0;
  // Steps of 20 units are used from scale 1 up, steps of 50 from 0.4 up. Below that subdivisions
  // stays 0, so the inner loop adds no minor marks.
  if (100.0 * s * 0.2 >= 20) {
    spacing = 20.0 * s;
    subdivisions = 5;
    marks.minorStep = 20;
  } else if (50.0 * s >= 20) {
    spacing = 50.0 * s;
    subdivisions = 2;
    marks.minorStep = 50;
  }
  // Rounding up includes a last, partly visible hundred, but a major mark exactly at the end is
  // left out: 300 points at scale 1 gives 0, 100 and 200.
  const int n = int(std::ceil(documentSize / (100.0 * s)));
  for (int i = 0; i < n; ++i) {
    const double p = i * 100.0 * s;
    marks.majors.append({float(p), i * 100});
    for (int k = 1; k < subdivisions; ++k) {
      // Minor positions include the ruler's 2-point lead, while major positions do not. At scale 1
      // and 250 points, the last hundred gets 222 and 242; 262 ends the loop.
      const double q = k * spacing + p + 2;
      if (q >= documentSize - 1) break;
      marks.minors.append(int(q));
    }
  }
  return marks;
}

int rulerLabelEvery(float majorSpacing, float widestLabel, float gap) {
  if (!(majorSpacing > 0) || !std::isfinite(majorSpacing)) return 1;
  const float needed = std::max(0.0f, widestLabel) + std::max(0.0f, gap);
  int every = 1;
  // Tries 1, 2, 5, 10, 20 and so on, and takes the first that fits. Marks 30 points apart with
  // 28-point labels and a gap of 6 need 34, so every second mark is labelled. If nothing fits, the
  // largest step tried is returned.
  for (int decade = 1; decade <= 1000000; decade *= 10)
    for (int step : {1, 2, 5}) {
      every = step * decade;
      if (float(every) * majorSpacing >= needed) return every;
    }
  return every;
}

std::optional<RulerMarker> rulerMarker(float m, float documentSize, float s, float labelWidth) {
  if (!(s > 0) || !(m >= 0) || !(m <= documentSize / s)) return std::nullopt;
  RulerMarker marker;
  marker.markX = 2 + s * m;
  marker.labelX = marker.markX + 6;
  // Near the far end the label moves to the other side of the mark. With 400 points, scale 0.5,
  // position 780 and a 30-point label, markX is 392 and the label starts at 356.
  if (labelWidth + 10 + marker.markX > documentSize) marker.labelX = marker.markX - 6 - labelWidth;
  return marker;
}

QList<Point> cornerPoints(const Rect& r) {
  return {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()}, Point{r.minX(), r.maxY()}};
}

bool rectContainsPoint(const Rect& r, Point p) {
  // Leaving out the upper and right edges means two rectangles sharing an edge never both claim a
  // point on it, and an empty rectangle contains none.
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool handleSquareContains(Point handle, Point p) {
  const float half = kHandleSquareSize / 2;
  return rectContainsPoint(Rect(handle.x - half, handle.y - half, kHandleSquareSize, kHandleSquareSize), p);
}

int cornerHandleAt(const QList<Point>& corners, Point p) {
  for (int i = 0; i < corners.size(); ++i)
    if (handleSquareContains(corners[i], p)) return i;
  return kNoHandle;
}

namespace {
const QString kVertical = QStringLiteral("vertical");
const QString kPosition = QStringLiteral("position");

// Tests the stored type itself, because QVariant::toBool would also accept numbers and strings.
bool isBoolean(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }

// A position is a finite number; a boolean is not one.
std::optional<double> finiteNumber(const QVariant& v) { return finiteNumberOf(v, BoolIsNumber::No); }
}  // namespace

QVariantMap helperLineRecord(const HelperLine& line) {
  return QVariantMap{{kVertical, line.vertical}, {kPosition, double(line.position)}};
}

std::optional<HelperLine> helperLineFromRecord(const QVariant& record) {
  if (record.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = record.toMap();
  // A missing key yields an invalid QVariant, which fails the boolean test below like any wrong
  // type.
  const QVariant vertical = map.value(kVertical);
  const auto position = finiteNumber(map.value(kPosition));
  if (!isBoolean(vertical) || !position) return std::nullopt;
  return HelperLine{vertical.toBool(), *position};
}

QList<HelperLine> helperLinesFromRecords(const QVariantList& records, const QString& source) {
  QList<HelperLine> lines;
  int dropped = 0;
  for (const QVariant& r : records) {
    // Valid lines keep their order, but after a drop their indexes no longer match those of the
    // records.
    if (auto line = helperLineFromRecord(r)) lines.append(*line);
    else ++dropped;
  }
  if (dropped)
    logLine(QStringLiteral("canvas: %1 helper-line record(s) from %2 dropped: not a boolean \"vertical\" and a finite \"position\"")
                .arg(dropped)
                .arg(source));
  return lines;
}

QVariantList helperLineRecords(const QList<HelperLine>& lines) {
  QVariantList out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.append(helperLineRecord(l));
  return out;
}

std::optional<bool> draggedHelperLineDirection(const QVariant& record) {
  if (record.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant vertical = record.toMap().value(kVertical);
  if (!isBoolean(vertical)) return std::nullopt;
  return vertical.toBool();
}

QList<bool> draggedHelperLineDirections(const QVariantList& records, const QString& source) {
  QList<bool> out;
  int dropped = 0;
  for (const QVariant& r : records) {
    if (auto v = draggedHelperLineDirection(r)) out.append(*v);
    else ++dropped;
  }
  if (dropped)
    logLine(QStringLiteral("canvas: %1 dragged helper-line record(s) from %2 dropped: \"vertical\" is not a boolean")
                .arg(dropped)
                .arg(source));
  return out;
}

QList<HelperLine> helperLinesAt(const QList<bool>& verticals, Point p) {
  QList<HelperLine> out;
  out.reserve(verticals.size());
  for (bool v : verticals) out.append(HelperLine{v, double(v ? p.x : p.y)});
  return out;
}

// The position is not clamped, so a line outside the canvas gets end points outside it too.
std::pair<Point, Point> helperLineEnds(const HelperLine& line, Size size) {
  const float p = float(line.position);
  if (line.vertical) return {Point{p, 0}, Point{p, size.height}};
  return {Point{0, p}, Point{size.width, p}};
}

}  // namespace tvx::canvas
