#pragma once
// The geometry of a pop-over window: a rounded body with a triangular pointer whose tip points
// at a screen point. Everything here is in y-up screen or view coordinates (origin bottom-left)
// and single precision; the window converts to Qt's y-down coordinates in one place.
//
// Directions (where the pointer sits): 1 top edge (the body below the point), 2 bottom edge
// (body above), 3 right edge (body left of the point), 4 left edge (body right of it); 0 and
// any unknown value are taken as 4 when the window is built.

#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Path.h"

#include <optional>

namespace tvx::popover {

constexpr float kInset = 6;          // empty margin around the body (room for shadow and stroke)
constexpr float kPointerBand = 16;   // height of the pointer triangle
constexpr float kPointerHalfBase = 16;
constexpr float kCornerRadius = 14;
constexpr float kCloseWidgetSize = 22.8f;
constexpr float kMainWindowMargin = 20;  // extra room when the editor window is pushed aside

// 0 → 4; the other values are kept (an unknown value removes no pointer band).
int normalizedDirection(int direction);
// The window frame for a content size and the point the pointer refers to.
Rect windowFrame(Size content, Point origin, int direction);
// The area for the caller's view inside the window's bounds: inset by 6, minus the pointer band.
Rect contentFrame(Rect bounds, int direction);

// Where the pointer stands: a top or bottom pointer's horizontal offset from the middle of its
// edge, and a left or right pointer's distance below the content frame's top once fixed.
struct PointerState {
  float xTriangleDelta = 0;
  float fixedTriangleY = 0;
  bool hasFixedTrianglePoint = false;
  // The first call fixes the pointer at the vertical centre of the bounds inset by 6.
  void fix(Rect bounds);
};

// The outline: rounded body plus the pointer triangle, built anew on every call.
Path outlinePath(Rect bounds, int direction, const PointerState& pointer);
// The close widget: overhangs the content frame's top right corner by 7.8.
Rect closeWidgetRect(Rect contentFrame);

// What keeping a pop-over on its screen asks for.
struct UnclipPlan {
  Rect frame;                 // the pop-over's new frame
  bool fixPointer = false;    // fix the left/right pointer before moving it
  float pointerYBy = 0;       // added to fixedTriangleY
  float pointerXBy = 0;       // added to xTriangleDelta
  float mainWindowDx = 0;     // the editor window moves by this much (and back at closing)
};
// `screen` is the full frame of the screen under the origin point. A frame wholly off that
// screen is placed onto it.
UnclipPlan unclipPlan(Rect frame, Rect screen);

// The frame after a change of height: the top edge stays, except for a bottom pointer
// (direction 2), which keeps the bottom edge.
Rect resizedToHeight(Rect frame, float height, int direction);

// Whether the editor window still is where the pop-over left it. Moves that the pop-over makes
// itself arrive later as move events and must not cancel the move back; any other move or a
// resize does.
class MoveBackTracker {
 public:
  // The pop-over moves the main window from `from` by dx (to from.x + dx).
  void beginOwnMove(Point from, float dx);
  // A move event of the main window; false when it was not ours (the move back is cancelled).
  // Positions on the way of our own move count as ours until the window leaves that way.
  bool mainWindowMoved(Point position);
  void mainWindowResized() { toMoveBack_ = 0; pending_.reset(); }
  // How far the main window is to move at closing (0: nothing).
  float moveBackDx() const { return -toMoveBack_; }
  float toMoveBack() const { return toMoveBack_; }
  void invalidate() { toMoveBack_ = 0; pending_.reset(); }

 private:
  struct Pending {
    Point from;
    Point to;
  };
  float toMoveBack_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace tvx::popover
