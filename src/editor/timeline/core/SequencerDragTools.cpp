// The normal tool's drag steps: selected key frames, the connection line, a transition's end
// and the start of a clip drag.

#include <QMimeData>
#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTransition.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "platform/foundation/Log.h"

namespace tvx::timeline {

void SequencerEditingTools::handleMouseDraggedForNormalToolMove(const SequencerPointerEvent& e) {
  const auto window = host_.windowController();
  if (!window || window->selectedObjects().isEmpty()) return;
  const double t = geometry().timeForPointX(e.location.x);
  if (!host_.state().selectedStates.isEmpty()) {
    dragKeyFrames(t);
  } else if (!host_.state().connectFromObject.expired()) {
    handleConnectDrag(e);
  } else if (currentlyDraggingTransition()) {
    dragTransitionEnd(t);
  } else {
    startClipDrag(e);
  }
}

void SequencerEditingTools::dragKeyFrames(double t) {
  auto& s = host_.state();
  const auto window = host_.windowController();
  const SequencerGeometry g = geometry();
  if (!hasBegunUndoGrouping()) {
    // The first step only brings the playhead to the grabbed key frame: the pointer's offset
    // from its marker at the press is not taken as a move.
    beginUndoGroupingForGesture();
    const auto grabbed = mouseDownState();
    const auto object = grabbed ? grabbed->baseObject() : nullptr;
    if (grabbed && object) t = object->startTime().seconds() + grabbed->time().seconds();
    window->setCurrentTime(CompositionTime(std::max(0.0, t)));
    s.mouseDownPoint.x = g.xForTime(t);
    host_.setNeedsDisplay();
    return;
  }
  window->setCurrentTime(CompositionTime(std::max(0.0, t)));
  const double d = t - g.timeForPointX(s.mouseDownPoint.x);
  for (const StateTime& record : selectedStatesTimesAtMouseDown()) {
    const auto k = record.state.lock();
    const auto object = k ? k->baseObject() : nullptr;
    // The first key frame of an object stays; the key frame refuses times outside its object.
    if (!object || !object->canMoveState(k.get())) continue;
    k->setTime(ObjectTime(record.time + d));
    object->invalidate();
  }
  host_.setNeedsDisplay();
}

void SequencerEditingTools::handleConnectDrag(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  s.lastMouseDragPoint = e.location;
  const auto from = s.connectFromObject.lock();
  const auto c = host_.container();
  Ref<CompositionBaseObject> target;
  if (from && c) {
    // Only clip bodies count, in the container's drawing order.
    const SequencerGeometry g = geometry();
    for (const auto& item : c->transitionsAndObjects())
      if (item && g.rectForObject(*item, true).contains(e.location)) {
        target = item;
        break;
      }
    if (target && !from->canBecomeOwnerOfObject(*target)) target.reset();
  }
  s.connectToObject = target;
  host_.startHighlightingTrack(target);
  host_.setNeedsDisplay();
}

void SequencerEditingTools::dragTransitionEnd(double t) {
  const auto transition = currentlyDraggingTransition();
  if (!transition) return;
  beginUndoGroupingForGesture();
  if (draggingTransitionStateStart())
    transition->setTransitionStartTimeInGlobalTime(CompositionTime(t));
  else
    transition->setTransitionEndTimeInGlobalTime(CompositionTime(t));
  host_.setNeedsDisplay();
}

void SequencerEditingTools::startClipDrag(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  if (s.isCurrentlyInDrag) return;
  const Point q = e.location;
  if (std::hypot(q.x - s.mouseDownPoint.x, q.y - s.mouseDownPoint.y) <= kClipDragThreshold) return;
  const auto window = host_.windowController();
  const auto c = host_.container();
  if (!window || !c) return;
  s.mouseDownPoint = q;

  // The selection with the dependents of its clips (which go along), without transitions
  // (they follow their clips); the drop reads which of them lead and what stays.
  const QList<Ref<CompositionBaseObject>> dragged = clipsToDrag(window->selectedObjects());
  window->setSelectedObjects(dragged);
  s.independentDraggingClips.clear();
  for (const auto& o : independentDraggingClips(dragged)) s.independentDraggingClips.append(o);
  s.nonDraggingClips.clear();
  for (const auto& o : nonDraggingClips(*c, dragged)) s.nonDraggingClips.append(o);

  // The payload: the marker type and the dragged clips' places in the object list.
  QList<qint64> indexes;
  for (const auto& o : dragged) indexes.append(c->objects().indexOf(o));
  QString error;
  const QByteArray list = pasteboard::encodeClipIndexes(indexes, &error);
  s.isCurrentlyInDrag = true;
  s.isCurrentlyInTimeCropDrag = false;
  if (dragged.isEmpty()) return;
  if (list.isEmpty()) {
    logLine(QStringLiteral("[SequencerView handleMouseDraggedForNormalTool:] clip drag not started: %1").arg(error));
    return;
  }
  auto payload = std::make_unique<QMimeData>();
  pasteboard::setPayload(*payload, pasteboard::kClipDragDropType, QByteArray());
  pasteboard::setPayload(*payload, pasteboard::kCopyPasteTypeTrack, list);

  // The drag loop runs the drop; no release follows it, so the release steps run here.
  host_.pushCursor(SequencerCursor::ClosedHand);
  setInDragSession(true);
  const std::weak_ptr<int> alive = lifeToken_;
  host_.runClipDrag(dragged, std::move(payload));
  // The window may have closed while the drag loop ran: then these tools are gone.
  if (alive.expired()) return;
  setInDragSession(false);
  endGesture(lastGestureEvent(), SequencerTool::Normal);
}

}  // namespace tvx::timeline
