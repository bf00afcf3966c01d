#pragma once
// The timeline as a drop destination. Recordings, images and files become new clips at the time
// under the pointer; an effect or an animation group goes to the clip under the pointer; a lane
// dragged by its handle is moved; clips dragged inside the timeline are moved, or copied while
// Alt is held (read from the keyboard at each test, not from the event). While a drag hovers the
// timeline shows where the drop would land: the time under the pointer, the clip that would take
// an effect or group and the span it would cover, and for clips their would-be times and lanes,
// the edges they snap to and the objects in their way. The feedback lives in the view's state
// (SequencerViewState), which drawing reads.
//
// Payloads come from any program, so each one is checked by its decoder (EditorPasteboardTypes.h)
// before anything is shown or done: a payload that fails its checks answers no operation and
// drops nothing. Clips are taken only from a drag that started on this timeline, since the clips
// it moves are this window's selection. A drop that imports nothing (an unreadable file: the
// import shows its message) changes nothing, the playhead included.
//
// The moves, copies, snapping and collisions are in ClipMoveAndCopy.h. No widgets: the view turns
// the toolkit's drag events into these calls (SequencerView) and the host stands in for the view,
// the pane controller and the window.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "composition/CompositionTime.h"
#include "editor/timeline/core/SequencerPointerTools.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

class QMimeData;

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionDocument;

namespace timeline {

// The operations a drop target answers (the platform's values): none, copy, private (the target
// does the work; the toolkit's move for drags that started inside this program).
enum class DragOperation : int { None = 0, Copy = 1, Private = 8 };

// One event of a drag over the timeline.
struct DragInfo {
  const QMimeData* pasteboard = nullptr;
  Point location;  // view coordinates (flipped document space)
  // The drag started on this timeline view (the drag of its own clips).
  bool fromThisTimeline = false;
};

// What the drop target asks of the view, the pane controller and the window, beyond the tools'.
class SequencerDropHost : public SequencerToolHost {
 public:
  virtual Ref<CompositionDocument> document() const = 0;
  // The keyboard's Alt (Option) state at the moment of asking.
  virtual bool optionKeyHeld() const { return false; }
  // The drop-target animation (the moving stripes of `highlightTrack`).
  virtual void startAnimationTimer() {}
  virtual void stopAnimationTimer() {}
  // The bubble naming an effect that a key frame already holds; an empty name closes it.
  virtual void showEffectNameCantBeAddedToState(const QString&, const Ref<CompositionBaseState>&) {}
  // Lane reordering (the pane controller, with the lanes' y).
  virtual int trackDraggingUpdated(float /*y*/) { return int(DragOperation::Private); }
  virtual bool performTrackDragDropOperation(float /*y*/) { return false; }
  virtual void setDragDropReorderTargetTrack(int) {}
  // The pointer areas are built again (the drag is over).
  virtual void resetCursorRects() {}
};

class SequencerDropTarget {
 public:
  // The effect and animation-group hit tolerance, in points.
  static constexpr double kEffectTolerancePoints = 10.0;

  explicit SequencerDropTarget(SequencerDropHost& host);
  ~SequencerDropTarget();
  SequencerDropTarget(const SequencerDropTarget&) = delete;
  SequencerDropTarget& operator=(const SequencerDropTarget&) = delete;

  // The pasteboard offers one of the types the timeline takes.
  static bool offersRegisteredType(const QMimeData& pasteboard);

  DragOperation draggingEntered(const DragInfo& info);
  DragOperation draggingUpdated(const DragInfo& info);
  // YES when something was done.
  bool performDragOperation(const DragInfo& info);
  void draggingExited();
  // After a drop: the clip drag is over and the pointer areas are built again.
  void concludeDragOperation();

  // The clip under a point: the first of transitions and objects whose clip body (with the flag)
  // or clip rectangle holds it.
  Ref<CompositionBaseObject> objectAtPoint(Point p, bool ignoreKeyFrameHeight) const;

 private:
  struct Payload;
  const Payload& payloadOf(const QMimeData& pasteboard);
  DragOperation updateClipDrag(const DragInfo& info, const Payload& payload);
  DragOperation updateEffectDrag(const DragInfo& info, const Payload& payload);
  DragOperation updateAnimationGroupDrag(const DragInfo& info, const Payload& payload);
  bool dropClips(const DragInfo& info, const Payload& payload);
  bool dropEffect(const DragInfo& info, const Payload& payload);
  bool importAt(CompositionTime t, const std::function<void(CompositionDocument&)>& import);
  // The offsets of a clip drag at a point (lanes, seconds).
  int trackDeltaAt(Point p) const;
  double timeDeltaAt(Point p) const;
  // The dragged clips, from the selection; the drag's clip lists filled when its start did not.
  QList<Ref<CompositionBaseObject>> draggedClips();
  bool copyingClips(const Payload& payload) const;
  void clearClipFeedback();
  void clearDraggedClipLists();
  void closeEffectMessage();

  SequencerDropHost& host_;
  std::unique_ptr<Payload> payload_;
  const QMimeData* payloadSource_ = nullptr;
  // The last hover was refused: a drop there does nothing.
  bool lastHoverRefused_ = false;
};

}  // namespace timeline
}  // namespace tvx
