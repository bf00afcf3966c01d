#pragma once
// The rules of the area-selection view, apart from any widget: the zones of the selection and
// their hit tests, the mouse drag that moves or resizes the selection (with the aspect-ratio
// lock, the view's bounds and the minimum size), the marching ants' phase, the frame around
// the selection, the safe areas and the tracking areas that set the cursor.
//
// Everything is on the y-up plane of the view (origin at the screen's lower-left corner); hit
// tests are half-open (Rect::contains).

#include <QList>
#include <QString>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

// The aspect ratios of the area selection: 0 "4:3", 1 "16:9", 2 "21:9", 3 "3:2".
struct AspectRatio {
  int type;
  const char* name;
  double heightFromWidth;  // height = width × this
  double widthFromHeight;  // width = height × this
};
// The row of `type`, or nullptr for an unknown type.
const AspectRatio* aspectRatio(int type);
// "4:3" … "3:2"; empty for an unknown type.
QString aspectRatioName(int type);
// The ratio a width × height area has, as the whole points of a truncated recomputation leave
// it (1000 × 562 and 999 × 562 are 16:9); -1 when it has none of the four.
int matchingAspectRatio(int width, int height);

enum Zone : int {
  ZoneMove = 0,
  ZoneLowerLeft = 1,
  ZoneLowerRight = 2,
  ZoneUpperRight = 3,
  ZoneUpperLeft = 4,
  ZoneBottom = 5,
  ZoneRight = 6,
  ZoneTop = 7,
  ZoneLeft = 8,
  ZoneNone = 9,
  // A press outside the selection with a free size: the drag draws a new rectangle from the
  // press point.
  ZoneNew = 10,
};
inline bool isCornerZone(int zone) { return zone >= ZoneLowerLeft && zone <= ZoneUpperLeft; }
inline bool isResizeZone(int zone) { return zone >= ZoneLowerLeft && zone <= ZoneLeft; }

// The hit rectangle of a corner (1–4) or edge (5–8) zone of the selection.
Rect zoneRect(int zone, const Rect& selection);
// The zone a mouse-down at `p` starts: with a free size the edges (bottom, right, top, left)
// and then the corners (a corner overrides an edge); else, or when none is hit, inside the
// selection moves. Outside it a free size draws a new rectangle (ZoneNew); a fixed size has
// nothing there (ZoneNone).
int zoneAtPoint(Point p, const Rect& selection, bool allowsUserDefinedSize);

// The marching ants advance 1.5 points a step and wrap at 24.
float nextAntsPhase(float phase);

// The selection grown by one point on each side, then made integral.
Rect selectionFrame(const Rect& selection);
// The action-safe (or title-safe) rectangle: `frame` inset on each side by twice the
// percentage of its width and of its height.
Rect safeAreaRect(const Rect& frame, Size percent);
// The eight handle points of the frame: lower-left, bottom middle, lower-right, right middle,
// upper-right, top middle, upper-left, left middle.
QList<Point> handlePoints(const Rect& frame);
// The four 48 × 48 squares shown on the selection's corners during a move.
QList<Rect> moveCornerSquares(const Rect& selection);

struct DragState {
  Rect selection;
  Point lastPoint;  // where the mouse went down, then the last accepted drag position
  int zone = ZoneNone;
  Point anchor{};   // where the mouse went down (the corner a new rectangle is drawn from)
};

struct DragSettings {
  bool lockAspectRatio = false;
  int aspectRatioType = 0;
  Rect bounds;  // the view's bounds
};

// One drag step to `location` (view coordinates). Moves are pushed back inside the bounds;
// resizes are taken whole or not at all (inside the bounds, both sides at least 32 points).
// A new rectangle spans the anchor and the location (kept inside the bounds), its height
// from its width when the ratio is locked; it replaces the selection once both sides are at
// least 32 points.
// Answers whether the step was accepted; on refusal the state is left as it was, so the next
// step measures from the last accepted point.
bool applyDrag(DragState& state, Point location, const DragSettings& settings);

inline constexpr float kMinimumMouseSize = 32;

// A tracking area: its rectangle and the cursor shown while the mouse is in it.
enum class AreaCursor { None, OpenHand, ClosedHand, Crosshair, ResizeUpDown, ResizeLeftRight };
struct TrackingArea {
  Rect rect;
  AreaCursor cursor;
};
// The nine tracking areas of a selection: the four corner squares, the bottom and top bands,
// the left and right bands, and the selection inset by 10 points (open hand).
QList<TrackingArea> trackingAreas(const Rect& selection);
// The cursor at a point, by the tracking areas: corners before edges before the inside.
AreaCursor cursorAtPoint(Point p, const Rect& selection);
// The cursor pushed while a zone is dragged.
AreaCursor cursorForZone(int zone);

}  // namespace tvx::area
