#pragma once
// The pointer areas the timeline lays over its clips: one ordered table of records, each with
// its rectangle (flipped document coordinates), its kind, what it refers to, the cursor it asks
// for, and whether it is a tracking area (entered and left as the pointer moves) or a tool-tip
// area. The table is rebuilt from the model (`buildPointerAreas`) after every release, removal,
// selection or zoom change; lookups go by table order, first match first.
//
// Every reference to a model object is weak, and the whole table is dropped when the container
// announces a deletion: an area never keeps a clip, key frame or triggered state reachable.
//
// `PointerTracker` turns pointer moves into the enter and exit calls of the tracking areas.

#include <QList>
#include <QString>
#include <vector>

#include "editor/timeline/core/SequencerInput.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionObjectsContainer;

namespace timeline {

class SequencerGeometry;

enum class AreaKind {
  // Tracking areas with a record:
  DragHandle,             // a trim handle at a clip edge
  ThumbScrub,             // the body of a movie clip
  MouseHighlight,         // the top band of a clip that takes triggered states
  EffectButtonHighlight,  // the effects icon of a key frame
  StateHandle,            // a resize handle of a triggered state
  // Tool-tip areas:
  State,         // a key frame's difference description
  EffectButton,  // a key frame's effects icon
  // Cursor areas without a record:
  TransitionEnd,       // an end of a selected transition (crosshair)
  TriggeredStateBody,  // the body of a triggered state (open hand)
};

// The record's "kind" string ("dragHandle", "thumbScrub", ...); empty for the areas without one.
QString areaKindName(AreaKind kind);

struct PointerArea {
  AreaKind kind = AreaKind::DragHandle;
  Rect rect;
  SequencerCursor cursor = SequencerCursor::Arrow;  // Arrow: the area sets no cursor
  bool tracking = false;                           // entered and left (has a record)
  bool toolTip = false;

  // What the record names (by kind): "track" (the clip), "state" (a key frame),
  // "triggeredState"; "beginning" (start edge / left handle); "startTime" and "endTime" of a
  // triggered state on the composition timeline, at the time the table was built.
  WeakRef<CompositionBaseObject> track;
  WeakRef<CompositionBaseState> state;
  WeakRef<CompositionBaseTriggeredState> triggeredState;
  bool beginning = false;
  double startTime = 0;
  double endTime = 0;

  bool hasRecord() const { return tracking || toolTip; }
  // Whether every model object the record names is still alive.
  bool isLive() const;
};

using PointerAreaTable = std::vector<PointerArea>;

struct PointerAreaInputs {
  const CompositionObjectsContainer* container = nullptr;
  const SequencerGeometry* geometry = nullptr;
  Rect visible;                                      // the visible document rectangle
  QList<Ref<CompositionBaseObject>> selectedObjects;  // the window controller's selection
  bool isCurrentlyInDrag = false;                    // no triggered-state areas while dragging a clip
};

// The areas in the order they are added: the normal tool's (for each item of the container's
// transitionsAndObjects: crosshairs of a selected transition; trim handles where the clip has no
// transition; the thumb-scrub body of movie clips; the top band of movie clips with recorded
// clicks or focus rectangles and of every audio clip; the effects icons of the shown key frames),
// the triggered-state tool's (two handles and the open-hand body of each triggered state), then
// the tool tips of the key frames of the visible items.
PointerAreaTable buildPointerAreas(const PointerAreaInputs& in);
// Only the tool-tip part (redoTooltips).
PointerAreaTable buildToolTipAreas(const PointerAreaInputs& in);
// Replaces the tool-tip areas of `table` by `toolTips`, keeping the other areas in their order.
void replaceToolTipAreas(PointerAreaTable& table, PointerAreaTable toolTips);

// The cursor at a point: that of the first cursor area holding it, else the arrow.
SequencerCursor cursorAt(const PointerAreaTable& table, Point p);
// The index of the first tool-tip area holding the point, or -1.
int toolTipAreaAt(const PointerAreaTable& table, Point p);
// The text of a tool-tip area: for a key frame's description, the time range (when its object
// has animation on) as "hh:mm:ss.cc - hh:mm:ss.cc\n" and then its differences; for an effects
// icon the localised "_Sequencer_EffectButton_ToolTip"; empty otherwise.
QString toolTipText(const PointerArea& area, const SequencerGeometry& geometry);

// Follows the pointer across the tracking areas of a table. A move reports the areas it left
// (in table order) and then those it entered, enclosing areas before the smaller ones inside
// them (a clip's body before the trim handle on its edge, a sound's band before a mute phase's
// handle), so that entering both at once leaves the record of the more precise area set; equal
// sizes go in table order. A rebuilt table starts with nothing entered, so
// the areas under the pointer are entered on the next move (as areas added without assuming
// the pointer inside).
class PointerTracker {
 public:
  struct Step {
    std::vector<int> exited;
    std::vector<int> entered;
  };
  Step move(const PointerAreaTable& table, Point p);
  // The pointer left the view: every entered area is left.
  Step leaveAll();
  void reset() { inside_.clear(); }
  const std::vector<int>& inside() const { return inside_; }

 private:
  std::vector<int> inside_;  // indexes into the table, ascending
};

}  // namespace timeline
}  // namespace tvx
