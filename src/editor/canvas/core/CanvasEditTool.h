#pragma once
// Editing on the canvas without widgets: the snapshot of the selected objects that every edit
// starts from, the snapping candidates and matched guides, the pointer (press, drag, release,
// marquee, helper-line grab), the keys, the magnify and rotate gestures, Select All and the
// context menu's contents.
//
// Positions are canvas units (y up, origin at the canvas's lower left); the view converts the
// toolkit's events into CanvasPointerEvent in one place and fills the modifiers from the
// keyboard's state at that moment. Everything the tool needs of the view, its pane controller
// and the window reaches it through CanvasEditHost, so scripted event tables drive it in tests.
//
// A press that does not grab a helper line opens one undo group on the document's undo
// manager; the release closes it, and so does endPress() (the view calls it on focus loss,
// when the window closes and when a helper-line drag session returns, since the toolkit sends
// no release after a drag). References to model objects are weak.

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "composition/CompositionSnapping.h"
#include "editor/canvas/core/CanvasInteraction.h"
#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class CompositionRectangularObject;
class CompositionTextObject;
class CompositionWindowController;
class Timer;
class UndoManager;

namespace canvas {

// One selected object as it was when the edit started.
struct CanvasEditRecord {
  WeakRef<CompositionRectangularObject> object;
  Rect startRect;
  Rect scaledRect;
  AffineTransform transform;
  AffineTransform inverseTransform;
  float rotation = 0;  // degrees; the rotate gesture keeps its running total here
  float scale = 1;     // the magnify gesture keeps its running total here
  std::optional<Rect> mask;  // mask mode with an effect: the mask in the object-local frame
};

class CanvasEditTool : public CanvasInteraction {
 public:
  static constexpr double kMarqueeInterval = 0.05;

  explicit CanvasEditTool(CanvasEditHost& host);
  ~CanvasEditTool() override;
  CanvasEditTool(const CanvasEditTool&) = delete;
  CanvasEditTool& operator=(const CanvasEditTool&) = delete;

  // ---- snapshot and snapping
  // Rebuilds the edit records and both candidate lists at the current time (selection change,
  // first responder, end of every press).
  void collectMouseDownObjectAttributes() override;
  // Adds the snapping adjustment to a displacement of the pointer since the press.
  void snapPoint(Point& delta) const;
  // The candidates the selected objects touch now, and the objects owning them.
  void redoSnappingIndexes();
  // Empties both lists of matched guides.
  void invalidateAllEdges();

  // ---- pointer
  void mouseDown(const CanvasPointerEvent& e) override;
  void mouseDragged(const CanvasPointerEvent& e) override;
  void mouseUp(const CanvasPointerEvent& e) override;
  // The release steps without an event: focus loss, window close, a helper-line drag returned.
  void endPress() override;
  void dragSelectionTimerFired();

  // ---- keys and gestures; `keyCode` is a virtual key code (platform/display/KeyCodes.h).
  // YES when the key was handled here (then it goes no further).
  bool keyDown(int keyCode, CanvasModifiers modifiers) override;
  void removeObjects();
  void selectAll() override;
  void magnify(double magnification, bool optionHeld) override;
  void rotate(double degrees, bool optionHeld) override;
  // The context menu: the heading, then every object visible at the playhead; empty for none.
  QList<CanvasMenuItem> contextMenuItems() const override;
  void selectObject(const Ref<CompositionBaseObject>& object) override;
  // The matched guides and the marquee.
  CanvasEditOverlays overlays() const override;

  // ---- state (drawing reads it)
  const std::vector<CanvasEditRecord>& selectedObjectsInformationAtMouseDown() const { return records_; }
  const QList<SnappingGuide>& horizontalSnappingIndexesAtMouseDown() const { return xCandidates_; }
  const QList<SnappingGuide>& verticalSnappingIndexesAtMouseDown() const { return yCandidates_; }
  const QList<SnappingGuide>& activeHorizontalGuides() const { return activeX_; }
  const QList<SnappingGuide>& activeVerticalGuides() const { return activeY_; }
  QList<Ref<CompositionBaseObject>> snapToObjectsToHighlight() const;
  Point mouseDownPoint() const { return mouseDownPoint_; }
  int clickedHandle() const { return clickedHandle_; }
  Ref<CompositionRectangularObject> clickedHandleObject() const { return clickedHandleObject_.lock(); }
  Ref<CompositionRectangularObject> dragReferenceObject() const { return dragReferenceObject_.lock(); }
  int indexOfHelperLineToBeDragged() const { return helperLineIndex_; }
  bool isRotationDrag() const { return isRotationDrag_; }
  bool altWasDownOnMouseDown() const { return altWasDown_; }
  bool undoGroupingBegun() const { return undoGroupingBegun_; }
  bool isInDragSelection() const { return isInDragSelection_; }
  Rect dragSelectionRect() const { return dragSelectionRect_; }
  float dragSelectionProgress() const { return dragSelectionProgress_; }
  bool marqueeTimerRunning() const;

 private:
  CompositionTime now() const;
  QList<Ref<CompositionBaseObject>> selection() const;
  void setSelection(const QList<Ref<CompositionBaseObject>>& objects);
  // The canvas objects of the container visible at t (snap span widened by `slack`), in list
  // order.
  QList<Ref<CompositionRectangularObject>> visibleCanvasObjects(CompositionTime t, double slack) const;
  bool handlePass(const QList<Ref<CompositionBaseObject>>& selected, Point p, CompositionTime t);
  void finishPress(bool command);
  // NO when the step ends at once (a rotation drag too far off to the side).
  bool dragBody(Point p, Point d, CompositionTime t, bool optionNow);
  void dragCorner(Point p, CompositionTime t, bool optionNow);
  void stopMarquee();

  CanvasEditHost& host_;
  std::vector<CanvasEditRecord> records_;
  QList<SnappingGuide> xCandidates_, yCandidates_;
  QList<SnappingGuide> activeX_, activeY_;
  QList<WeakRef<CompositionBaseObject>> highlighted_;

  Point mouseDownPoint_;
  int clickedHandle_ = kNoHandle;
  WeakRef<CompositionRectangularObject> clickedHandleObject_;
  WeakRef<CompositionRectangularObject> dragReferenceObject_;
  int helperLineIndex_ = -1;
  bool isRotationDrag_ = false;
  bool altWasDown_ = false;
  bool optionNow_ = false;  // Option at the latest press or drag step
  bool undoGroupingBegun_ = false;
  bool isInDragSelection_ = false;
  Rect dragSelectionRect_;
  float dragSelectionProgress_ = 0;
  std::shared_ptr<Timer> marqueeTimer_;
};

}  // namespace canvas
}  // namespace tvx
