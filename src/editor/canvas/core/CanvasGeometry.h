#pragma once
// The canvas's geometry without widgets: the container's layout of the canvas and its two
// rulers, the zoom factor, the ruler's marks and pointer label, the handle points of a selected
// object in each editing mode, the handle squares of a press, and the helper-line records.
//
// Canvas coordinates are the composition's points: origin at the lower left of the canvas,
// y upward. Container coordinates are the container view's points, also y upward.

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx::canvas {

// round(v): to the nearest integer, halves away from zero.
double roundHalfAway(double v);
// v rounded to the nearest multiple of `step` (halves away from zero).
double roundToMultiple(double v, double step);

// ---- container layout
struct CanvasLayout {
  float scale = 1;          // screen points per canvas unit, never above 1
  Rect canvasFrame;         // the canvas view's frame in the container
  Size canvasBounds;        // the canvas view's bounds size: the canvas size
  Rect verticalRulerFrame;  // beside the canvas, on its left
  Rect horizontalRulerFrame;  // above the canvas
};
// The layout for a container of size `container`, a canvas of `required` canvas units, a
// vertical ruler `verticalRulerWidth` wide and a horizontal ruler `horizontalRulerHeight` high:
// 6 points of margin round the canvas-with-rulers block, centred in what is left.
CanvasLayout layoutCanvas(Size container, Size required, float verticalRulerWidth, float horizontalRulerHeight);

// Canvas units per screen point: bounds width ÷ frame width (1 when the frame has no width).
float zoomFactor(float boundsWidth, float frameWidth);

// ---- rulers
struct RulerMarks {
  // Major marks (every 100 canvas units): the position along the ruler in points and the label.
  struct Major {
    float position = 0;
    int label = 0;
  };
  QList<Major> majors;
  // Minor marks: whole-point positions along the ruler.
  QList<int> minors;
  // Canvas units between minor marks (20 or 50), 0 when none are drawn.
  int minorStep = 0;
};
// The marks of a ruler `documentSize` points long at `scalingFactor` points per canvas unit.
RulerMarks rulerMarks(float documentSize, float scalingFactor);
// Every how many major marks carry their label so that labels `widestLabel` points wide keep a
// gap of `gap` points between them: 1, 2, 5, 10, 20, 50, … (labels on round numbers).
int rulerLabelEvery(float majorSpacing, float widestLabel, float gap);

// Where the pointer marker sits along the ruler (points) and where its label starts, for a
// label `labelWidth` wide; nothing when the position is outside [0, documentSize / scale].
struct RulerMarker {
  float markX = 0;
  float labelX = 0;
};
std::optional<RulerMarker> rulerMarker(float mousePosition, float documentSize, float scalingFactor,
                                       float labelWidth);

// ---- editing modes and handles
inline constexpr int kNormalMode = 0;
inline constexpr int kEffectCenterMode = 1;
inline constexpr int kEffectMaskMode = 2;
// Handle numbers of a press: corners 0 lower-left, 1 lower-right, 2 upper-right, 3 upper-left,
// 4 the effect centre, −1 none.
inline constexpr int kNoHandle = -1;
inline constexpr int kEffectCenterHandle = 4;
// A press this close to a helper line (canvas units, strictly less) grabs it.
inline constexpr float kHelperLineGrabDistance = 5;
// Handle kinds of the drawing: selected corners, the corners of the text being edited in place,
// the effect centre, the mask corners.
enum class HandleKind : int { Corner = 0, EditingTextCorner = 1, EffectCenter = 2, MaskCorner = 3 };

// The four corners of a rectangle (0, 0, w, h) or of a rect, in handle order 0 to 3.
QList<Point> cornerPoints(const Rect& r);
// The side of a handle square, centred on the handle point, in canvas units (not scaled by the
// zoom).
inline constexpr float kHandleSquareSize = 24;
// Whether `p` lies in the square of side 24 centred on `handle`: its lower and left edges
// belong to it, its upper and right edges do not.
bool handleSquareContains(Point handle, Point p);
// The first corner (in handle order) whose square holds `p`, or −1.
int cornerHandleAt(const QList<Point>& corners, Point p);

// Diameters of a handle's circles on screen (times the zoom factor on the canvas).
inline constexpr float kHandleOuterDiameter = 12;
inline constexpr float kHandleInnerDiameter = 4;

// Objects' rectangles in the half-open sense of a hit test: the lower and left edges inside.
bool rectContainsPoint(const Rect& r, Point p);

// ---- helper lines
struct HelperLine {
  bool vertical = false;
  double position = 0;
  bool operator==(const HelperLine&) const = default;
};
// One record {"vertical": bool, "position": number}.
QVariantMap helperLineRecord(const HelperLine& line);
// A record read back: nothing unless "vertical" is a boolean and "position" a finite number.
std::optional<HelperLine> helperLineFromRecord(const QVariant& record);
// The records of a list that are valid; when any is not, one log line names where they came
// from (`source`) and how many were dropped.
QList<HelperLine> helperLinesFromRecords(const QVariantList& records, const QString& source);
QVariantList helperLineRecords(const QList<HelperLine>& lines);
// Records of a drag (a record may come without a position): only "vertical" must be a boolean.
// The answer keeps the direction; positions are set where the drag is.
std::optional<bool> draggedHelperLineDirection(const QVariant& record);
QList<bool> draggedHelperLineDirections(const QVariantList& records, const QString& source);
// Lines at `p` for the dragged directions: x for a vertical line, y for a horizontal one.
QList<HelperLine> helperLinesAt(const QList<bool>& verticals, Point p);

// The end points of a helper line across a canvas (or container) of `size`.
std::pair<Point, Point> helperLineEnds(const HelperLine& line, Size size);

}  // namespace tvx::canvas
