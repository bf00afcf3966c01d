#pragma once
// The pointer input of the timeline view as the pointer tools receive it: the view turns the
// toolkit's events into these (positions in the view's flipped document coordinates, modifiers
// by this program's names) and hands them to the one handler installed on it. Without a handler
// the view only scrolls.

#include <QString>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::timeline {

struct SequencerModifiers {
  bool command = false;  // Ctrl
  bool option = false;   // Alt
  bool shift = false;
};

struct SequencerPointerEvent {
  Point location;      // flipped document coordinates of the view
  int clickCount = 1;  // a double click arrives as a press with 2
  bool rightButton = false;
  SequencerModifiers modifiers;
};

struct SequencerWheelEvent {
  Point location;
  // The wheel's steps: the angle delta / 120, vertical (with Alt held, the toolkit reports the
  // vertical wheel as horizontal; it is read back as vertical here).
  double deltaY = 0;
  double deltaX = 0;
  SequencerModifiers modifiers;
};

// The cursors the timeline's areas ask for.
enum class SequencerCursor { Arrow, ResizeLeftRight, Crosshair, OpenHand, ClosedHand };

class SequencerEventHandler {
 public:
  virtual ~SequencerEventHandler() = default;
  virtual void mouseDown(const SequencerPointerEvent&) {}
  virtual void mouseDragged(const SequencerPointerEvent&) {}
  virtual void mouseUp(const SequencerPointerEvent&) {}
  // The pointer moved without a button held.
  virtual void mouseMoved(const SequencerPointerEvent&) {}
  // The pointer left the view.
  virtual void mouseExitedView() {}
  // YES when the handler took the wheel (a zoom); otherwise the view scrolls.
  virtual bool scrollWheel(const SequencerWheelEvent&) { return false; }
  // A pinch: the magnification of the gesture's step.
  virtual void magnify(double /*magnification*/) {}
  // The cursor at a point (asked on every move while no button is held).
  virtual SequencerCursor cursorAt(Point) { return SequencerCursor::Arrow; }
  // The tool-tip text at a point; empty for none.
  virtual QString toolTipAt(Point) { return {}; }
  // The gesture under way ends without its release (Escape, the view lost the focus, the window
  // closes): it ends as a release at the last pointer position would end it.
  virtual void cancelGesture() {}
};

}  // namespace tvx::timeline
