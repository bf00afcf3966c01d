#pragma once
// What the canvas view keeps between events and frames: the press, the matched guides, the
// helper lines, the editing mode, the drop target and the marquee. The view owns one; its
// drawing reads it, the pointer tool and the drop targeting write it.

#include <QList>
#include <QString>

#include "composition/CompositionSnapping.h"
#include "editor/canvas/core/CanvasGeometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionRectangularObject;
class CompositionTextObject;

namespace canvas {

struct CanvasViewState {
  // ---- the press (canvas units)
  Point mouseDownPoint;
  int clickedHandle = kNoHandle;
  WeakRef<CompositionRectangularObject> clickedHandleObject;
  WeakRef<CompositionRectangularObject> dragReferenceObject;
  int indexOfHelperLineToBeDragged = -1;
  bool isRotationDrag = false;
  bool undoGroupingBegun = false;
  bool altWasDownOnMouseDown = false;

  // ---- snapping guides matched by the drag in progress (x positions, y positions)
  QList<SnappingGuide> activeHorizontalGuides;
  QList<SnappingGuide> activeVerticalGuides;
  QList<WeakRef<CompositionBaseObject>> snapToObjectsToHighlight;

  // ---- playback
  bool isPlaying = false;

  // ---- in-place text editing
  WeakRef<CompositionTextObject> currentlyRenamingTextObject;

  // ---- helper lines (canvas units)
  QList<HelperLine> helperLines;
  QList<HelperLine> currentlyDraggingHelperLines;
  bool helperLinesShowing = true;

  // ---- editing mode
  CanvasMode currentDisplayAndDragMode = CanvasMode::Normal;
  QString currentlyEditingEffectName;

  // ---- drop target of an effect or animation-group drag
  WeakRef<CompositionRectangularObject> dragDropTargetHighlightObject;
  float dragDropAnimationProgress = 0;
  WeakRef<CompositionBaseState> previousEffectContainedState;

  // ---- marquee
  bool isInDragSelection = false;
  Rect dragSelectionRect;
  float dragSelectionProgress = 0;
};

}  // namespace canvas
}  // namespace tvx
