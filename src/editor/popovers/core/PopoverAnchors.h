#pragma once
// Where the timeline's pop-ups point and what their drag images cover, as pure geometry on the
// timeline's flipped document coordinates (y down) or, where said, the y-up screen plane. The
// timeline view converts between its document, its window and the screen; these functions only
// decide the points and rectangles, so they are tested without a display.

#include <QList>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::popovers {

// Directions of the pop-over family: 1 opens below the point (pointer on the top edge), 2 above
// it (pointer on the bottom edge).
constexpr int kBelowPoint = 1;
constexpr int kAbovePoint = 2;
// The triggered-state window's x stays this far inside the scroll view's edges.
constexpr float kScrollViewInset = 20;
// The refusal bubble sits this far above the key frame's effects icon.
constexpr float kBubbleRise = 74;

// The name editor of a clip: below the middle of its name label as the timeline draws it. The
// label is as wide as the name plus the padding on both sides, starts at the body's left edge
// or the visible left edge when the body starts before it, and is cut at the body's right edge.
// `body` is the clip body, `nameRect` its name rectangle, `visible` the visible rectangle,
// `textWidth` the name's width in the clip-name font.
Point nameEditorPoint(const Rect& body, const Rect& nameRect, const Rect& visible, float textWidth);

// The effects list of a clip: the centre of its body's visible part.
Point clipEffectsPoint(const Rect& body, const Rect& visible);

// The triggered-state window: the middle of the state's rectangle (window coordinates) with x
// held kScrollViewInset inside the scroll view's frame (window coordinates) on both sides.
Point triggeredStatePoint(const Rect& stateRectInWindow, const Rect& scrollViewFrameInWindow);

// The refusal bubble: the effects icon's centre on the y-up screen plane, raised kBubbleRise.
Point bubblePoint(Point iconCentreOnScreen);

// What showing the refusal bubble for a key frame does, given the context of the open bubble
// (null when none is open) and the key frame asked for (null: only close).
enum class BubbleStep {
  Keep,         // the open bubble already stands for this key frame
  Close,        // close the open bubble and open none
  Open,         // nothing open: open one
  Replace,      // close the open bubble, then open one for the new key frame
  Nothing,      // nothing open and nothing asked for
};
BubbleStep bubbleStep(const void* openContext, const void* keyFrame);

// The drag image of clips: the union of the bodies, cut to the visible rectangle; the zero rect
// for no bodies.
Rect clipsDragRect(const QList<Rect>& bodies, const Rect& visible);

// The drag image of lane n (lanes are laneHeight high): the part (visible.x, laneHeight * n,
// visible.width, laneHeight) of the timeline.
Rect laneImageSource(int lane, const Rect& visible, float laneHeight);

}  // namespace tvx::popovers
