#pragma once
// What the canvas view keeps between events and frames apart from the editing tool's own state:
// the helper lines, the editing mode, playback, and the drop target of an effect or
// animation-group drag. The view owns one; its drawing and its drop handling read and write it.

#include <QList>
#include <QString>

#include "editor/canvas/core/CanvasGeometry.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseState;
class CompositionRectangularObject;

namespace canvas {

struct CanvasViewState {
  bool isPlaying = false;

  // ---- helper lines (canvas units)
  QList<HelperLine> helperLines;
  QList<HelperLine> currentlyDraggingHelperLines;
  bool helperLinesShowing = true;

  // ---- editing mode (kNormalMode, kEffectCenterMode, kEffectMaskMode)
  int currentDisplayAndDragMode = kNormalMode;
  QString currentlyEditingEffectName;

  // ---- drop target of an effect or animation-group drag
  WeakRef<CompositionRectangularObject> dragDropTargetHighlightObject;
  float dragDropAnimationProgress = 0;
  WeakRef<CompositionBaseState> previousEffectContainedState;
};

}  // namespace canvas
}  // namespace tvx
