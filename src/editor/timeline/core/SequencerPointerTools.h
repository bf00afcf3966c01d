#pragma once
// The timeline's pointer handling: the areas under the pointer and how the view follows them,
// the routing of a press, a drag and a release to the triggered-state tool, the crop (trim)
// tool or the normal tool, the normal tool's selection (key frames, clips, transition ends,
// connection, key-frame duplication, renaming, the rubber band), the view's reaction to a
// changed selection, the zoom keys and gestures, cursors and tool tips.
//
// The tools write the view's state (SequencerViewState), which drawing reads; they reach the
// view, the pane controller and the window through a SequencerToolHost, so they run without
// widgets. The trim tool, the triggered-state tool and the drag steps of the normal tool are
// hooks here (virtual, doing nothing) that their own code fills in.
//
// References to model objects are weak, and every one of them is dropped when the container
// announces that it deletes an object (it does not say which): an undo that deletes a clip while
// the pointer is over it or a rubber band runs leaves nothing pointing at it.

#include <QList>
#include <QMimeData>
#include <memory>
#include <optional>
#include <vector>

#include "editor/timeline/core/SequencerInput.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/core/SequencerPointerAreas.h"
#include "editor/timeline/core/SequencerViewState.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionDocument;
class CompositionObjectsContainer;
class CompositionObjectsContainerTrack;
class CompositionTransition;
class CompositionWindowController;
class TimelinePopupOpener;
class Timer;
class UndoManager;

namespace timeline {

// What the tools ask of the view, the pane controller and the window.
class SequencerToolHost {
 public:
  virtual ~SequencerToolHost() = default;
  virtual Ref<CompositionObjectsContainer> container() const = 0;
  virtual std::shared_ptr<CompositionWindowController> windowController() const = 0;
  virtual SequencerViewState& state() = 0;
  virtual double pixelsPerSecond() const = 0;
  // The visible document rectangle of the scroll view.
  virtual Rect documentVisibleRect() const = 0;
  virtual UndoManager* undoManager() const { return nullptr; }
  // The keyboard's Command (Ctrl) state at the moment of asking, not the event's.
  virtual bool commandKeyHeld() const { return false; }
  // All three modifier keys as the keyboard holds them at the moment of asking.
  virtual SequencerModifiers keyboardModifiers() const { return {commandKeyHeld(), false, false}; }
  // The refused-action beep.
  virtual void beep();
  virtual TimelinePopupOpener* popupOpener() const { return nullptr; }

  virtual void setNeedsDisplay() {}
  virtual void makeFirstResponder() {}
  // The pane controller's zoom (values outside 1 to 100 are ignored there).
  virtual void setPixelsPerSecond(double) {}
  virtual void stopPlaying() {}
  virtual void recalculateSize() {}
  virtual void noteSizeMightHaveChanged() {}
  // The view observes "states" and "name" of these objects / stops observing all of them.
  virtual void observeStatesOfObjects(const QList<Ref<CompositionBaseObject>>&) {}
  virtual void removeObserverForObservedObjects() {}
  // The cursor areas changed: the view asks for the cursor under the pointer again.
  virtual void cursorAreasChanged() {}
  // The cursor stack of a drag: a push shows the cursor until its pop. A pop without a push
  // leaves the stack alone.
  virtual void pushCursor(SequencerCursor) {}
  virtual void popCursor() {}
  // Runs the platform's drag of these clips with the payload (its picture is the clips as the
  // timeline draws them) and answers when the drop has happened or the drag was refused or
  // cancelled. The payload travels with the drag only: the clipboard is left alone.
  virtual Qt::DropAction runClipDrag(const QList<Ref<CompositionBaseObject>>& /*clips*/,
                                     std::unique_ptr<QMimeData> /*payload*/) {
    return Qt::IgnoreAction;
  }
  // The selected triggered state (observable through the view).
  virtual void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) {
    state().selectedTriggeredState = s;
  }
  // The drop or connection target drawn with moving stripes; nil ends it.
  virtual void startHighlightingTrack(const Ref<CompositionBaseObject>& clip) { state().highlightTrack = clip; }
};

// The tool a press, drag or release went to.
enum class SequencerTool { None, TriggeredState, Crop, Normal };

class SequencerPointerTools : public SequencerEventHandler {
 public:
  static constexpr double kRubberBandInterval = 0.05;

  explicit SequencerPointerTools(SequencerToolHost& host);
  ~SequencerPointerTools() override;
  SequencerPointerTools(const SequencerPointerTools&) = delete;
  SequencerPointerTools& operator=(const SequencerPointerTools&) = delete;

  // Follows the document's deletions (nil: none).
  void setDocument(const Ref<CompositionDocument>& document);

  // ---- areas
  // Rebuilds every area (not while playing); the pointer's entered areas start anew.
  void resetCursorRects();
  void redoTooltips();
  const PointerAreaTable& areas() const { return areas_; }

  // ---- following the pointer (tracking areas)
  void mouseEntered(const PointerArea& area);
  void mouseExited(const PointerArea& area);

  // ---- SequencerEventHandler
  void mouseDown(const SequencerPointerEvent& e) override;
  void mouseDragged(const SequencerPointerEvent& e) override;
  void mouseUp(const SequencerPointerEvent& e) override;
  void mouseMoved(const SequencerPointerEvent& e) override;
  void mouseExitedView() override;
  void cancelGesture() override;
  // A press has been routed and its release has not yet come.
  bool isInGesture() const { return inGesture_; }
  bool scrollWheel(const SequencerWheelEvent& e) override;
  void magnify(double magnification) override;
  SequencerCursor cursorAt(Point p) override;
  QString toolTipAt(Point p) override;

  // ---- selection
  // The window controller's "selectedObjects" changed.
  void selectedObjectsChanged();
  // One record per selected object, ordered by track number, for the timeline's drag and drop.
  struct SelectedObjectInfo {
    WeakRef<CompositionBaseObject> object;
    double startTime = 0;
    double snapStartTime = 0;
    WeakRef<CompositionObjectsContainerTrack> track;
  };
  const std::vector<SelectedObjectInfo>& selectedObjectsInformationAtMouseDown() const { return selectedInfo_; }
  struct StateTime {
    WeakRef<CompositionBaseState> state;
    double time = 0;
  };
  const std::vector<StateTime>& selectedStatesTimesAtMouseDown() const { return selectedStatesTimes_; }
  void dragSelectionTimerFired();
  bool rubberBandTimerRunning() const;

  // ---- what the tools keep between events
  // The records under the pointer: trim handle, triggered-state handle (the band and the
  // thumb-scrub clips live in the view's state, which drawing reads).
  const PointerArea* currentDraggingHandle() const { return dragHandle_ ? &*dragHandle_ : nullptr; }
  const PointerArea* currentEventTriggeredStateHandle() const { return stateHandle_ ? &*stateHandle_ : nullptr; }
  Ref<CompositionBaseState> mouseDownState() const { return mouseDownState_.lock(); }
  Ref<CompositionTransition> currentlyDraggingTransition() const { return draggingTransition_.lock(); }
  bool draggingTransitionStateStart() const { return draggingTransitionStart_; }
  double dragStartTime() const { return dragStartTime_; }
  bool newEventTriggeredStateNeedsToBeCreated() const { return newTriggeredStateNeeded_; }
  bool needToCreateNewStateChecked() const { return newStateChecked_; }
  SequencerTool lastTool() const { return lastTool_; }
  // Opens the document's undo group for a gesture, once; the release closes it.
  void beginUndoGroupingForGesture();
  bool hasBegunUndoGrouping() const { return hasBegunUndoGrouping_; }

  // Drops every reference to a model object (the container is about to delete one).
  void dropModelReferences();

 protected:
  // ---- the other tools (their own code fills these in)
  virtual void handleMouseDownForTriggeredStateTool(const SequencerPointerEvent&) {}
  virtual void handleMouseDraggedForTriggeredStateTool(const SequencerPointerEvent&) {}
  virtual void handleMouseUpForTriggeredStateTool(const SequencerPointerEvent&) {}
  // May start a trim (sets the state's isCurrentlyInTimeCropDrag).
  virtual void handleMouseDownForCropTool(const SequencerPointerEvent&) {}
  virtual void handleMouseDraggedForCropTool(const SequencerPointerEvent&) {}
  virtual void handleMouseUpForCropTool(const SequencerPointerEvent&) {}
  // The normal tool's drag steps other than the rubber band: key frames, transition ends, clips,
  // the connection line.
  virtual void handleMouseDraggedForNormalToolMove(const SequencerPointerEvent&) {}

  // The release steps of the gesture with the given tool: its tool's release, then the shared
  // epilogue (colliding clips cleared, undo group closed, areas rebuilt).
  void endGesture(const SequencerPointerEvent& e, SequencerTool tool);
  // The last pointer event of the gesture under way.
  const SequencerPointerEvent& lastGestureEvent() const { return lastEvent_; }

  // ---- what the tools write of the records kept between events
  void setCurrentEventTriggeredStateHandle(std::optional<PointerArea> record) { stateHandle_ = std::move(record); }
  void clearCurrentDraggingHandle() { dragHandle_.reset(); }
  void setDragStartTime(double t) { dragStartTime_ = t; }
  void setNewEventTriggeredStateNeedsToBeCreated(bool v) { newTriggeredStateNeeded_ = v; }
  void setNeedToCreateNewStateChecked(bool v) { newStateChecked_ = v; }
  // The release after a drag session returned runs while the drag step is still on the stack:
  // a cancel arriving meanwhile (the drag loop took the focus) is left to that release.
  void setInDragSession(bool v) { inDragSession_ = v; }

  void handleMouseDownForNormalTool(const SequencerPointerEvent& e);
  void handleMouseDraggedForNormalTool(const SequencerPointerEvent& e);
  void handleMouseUpForNormalTool(const SequencerPointerEvent& e);

  SequencerToolHost& host_;
  // The geometry at the zoom of the moment.
  SequencerGeometry geometry() const { return SequencerGeometry(host_.pixelsPerSecond()); }

 private:
  SequencerViewState& st() { return host_.state(); }
  PointerAreaInputs areaInputs(const SequencerGeometry& g) const;
  // The top band of the band record's clip holds the point.
  bool bandHolds(Point p) const;
  SequencerTool toolForDrag(Point p) const;
  void startRubberBand();
  void stopRubberBand();

  PointerAreaTable areas_;
  PointerTracker tracker_;
  std::optional<PointerArea> dragHandle_;
  std::optional<PointerArea> stateHandle_;
  WeakRef<CompositionBaseState> mouseDownState_;
  std::vector<StateTime> selectedStatesTimes_;
  std::vector<SelectedObjectInfo> selectedInfo_;
  WeakRef<CompositionTransition> draggingTransition_;
  bool draggingTransitionStart_ = false;
  double dragStartTime_ = 0;
  bool newTriggeredStateNeeded_ = false;
  bool newStateChecked_ = false;
  bool hasBegunUndoGrouping_ = false;
  SequencerTool lastTool_ = SequencerTool::None;
  bool inGesture_ = false;
  bool inDragSession_ = false;
  SequencerPointerEvent lastEvent_;
  std::shared_ptr<Timer> rubberBandTimer_;
  WeakRef<CompositionDocument> document_;
};

}  // namespace timeline
}  // namespace tvx
