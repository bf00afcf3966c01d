#pragma once
// The single-window picker's choices, apart from any window: which on-screen window is the
// candidate, where the question box goes, and which screen a chosen window belongs to.

#include <QList>
#include <optional>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

struct PickerWindow {
  qint64 windowId = 0;
  int level = 0;
  bool ours = false;   // one of this program's windows
  Rect serverRect;     // window-server coordinates (main screen's top-left, y down)
};

struct PickerResult {
  enum Kind { Candidate, OwnWindowInFront, NoWindow } kind = NoWindow;
  PickerWindow window;  // for Candidate
};

// The frontmost ordinary window (level 0) of another program that is at least 44 × 44, from
// the list front to back; the question overlay's own window is skipped; one of our own windows
// in front of every candidate ends the search (the box stays where it is).
PickerResult pickCandidate(const QList<PickerWindow>& frontToBack, qint64 overlayWindowId);

inline constexpr Size kQueryBoxSize{256, 128};
inline constexpr Size kNoWindowBoxSize{640, 480};
// The question box centred on a window (window-server rectangle) on a main screen of height
// `mainHeight`, in global y-up coordinates. Rectangles are in the screen's pixels; the box's
// size is in points, `scale` pixels each.
Rect queryBoxForWindow(const Rect& serverRect, float mainHeight, float scale = 1);
// The box moved, as little as it takes, to lie whole on the screen that shows most of the window
// (y-up rectangles): a window reaching past the screen's edge would otherwise carry the box's
// buttons off the screen, where nobody can click them. Without such a screen the box stays.
Rect keepQueryBoxOnScreen(const Rect& box, const Rect& globalWindow, const QList<Rect>& screenFrames);
// The no-window box in the middle of the main screen.
Rect noWindowBox(Size mainScreen, float scale = 1);

// The first screen (in the system's order) that holds more than half of the window's width,
// for a window rectangle in global y-up coordinates; nullopt when none does.
std::optional<int> screenIndexForWindow(const Rect& globalRect, const QList<Rect>& screenFrames);

}  // namespace tvx::area
