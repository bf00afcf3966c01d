// The canvas as a drop destination: helper lines, effects and animation groups on objects,
// recordings, images and files.

#include <QDragEnterEvent>
#include <QMimeData>

#include "editor/canvas/view/PreviewView.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

namespace tvx {

Qt::DropAction PreviewView::dragEnteredWith(const QMimeData& data) {
  if (state_.isPlaying) stopPlaying();
  return pasteboard::hasType(data, pasteboard::kHelperLineType) ? Qt::MoveAction : Qt::CopyAction;
}

Qt::DropAction PreviewView::dragUpdatedWith(const QMimeData& data, Point p) {
  if (pasteboard::hasType(data, pasteboard::kHelperLineType)) {
    mouseMovedTo(p);
    const auto records = pasteboard::decodeHelperLines(pasteboard::payload(data, pasteboard::kHelperLineType));
    state_.currentlyDraggingHelperLines = canvas::helperLinesAt(
        canvas::draggedHelperLineDirections(records.value_or(QVariantList()), QStringLiteral("a drag")), p);
    update();
    return Qt::MoveAction;
  }
  return Qt::CopyAction;
}

void PreviewView::dragExitedWith(const QMimeData* data) {
  mouseMovedTo(Point(-1, -1));
  // Only a helper-line drag fills the list, so emptying it is what ending one needs.
  (void)data;
  state_.currentlyDraggingHelperLines.clear();
  update();
}

bool PreviewView::performDropWith(const QMimeData& data, Point p) {
  mouseMovedTo(Point(-1, -1));
  if (pasteboard::hasType(data, pasteboard::kHelperLineType)) {
    state_.currentlyDraggingHelperLines.clear();
    const auto records = pasteboard::decodeHelperLines(pasteboard::payload(data, pasteboard::kHelperLineType));
    state_.helperLines += canvas::helperLinesAt(
        canvas::draggedHelperLineDirections(records.value_or(QVariantList()), QStringLiteral("a drop")), p);
    update();
    return true;
  }
  return false;
}

void PreviewView::dragEnterEvent(QDragEnterEvent* event) {
  event->setDropAction(dragEnteredWith(*event->mimeData()));
  event->accept();
}

void PreviewView::dragMoveEvent(QDragMoveEvent* event) {
  const Qt::DropAction a = dragUpdatedWith(*event->mimeData(), canvasPoint(event->position()));
  if (a == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(a);
  event->accept();
}

void PreviewView::dragLeaveEvent(QDragLeaveEvent*) { dragExitedWith(nullptr); }

void PreviewView::dropEvent(QDropEvent* event) {
  if (performDropWith(*event->mimeData(), canvasPoint(event->position()))) {
    event->setDropAction(pasteboard::hasType(*event->mimeData(), pasteboard::kHelperLineType) ? Qt::MoveAction
                                                                                              : Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tvx
