// The image browser toward the user: selection, keys, menus, deleting, dragging out and drops.

#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

#include "QuorvelMacCore/QVImageBrowser.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/IndexSetCodec.h"
#include "platform/ui/KeyEvents.h"

namespace qv {

using namespace tvx;

// ---- selection -----------------------------------------------------------------------------

void QVImageBrowser::changeSelection(const IndexSet& set) {
  // An equal set stops here, so the signal, the binding push and the repaint come only with a real
  // change. The member is stored before the signal goes out, so a receiver that reads it back gets
  // the new set.
  if (set == selectedIndexes_) return;
  selectedIndexes_ = set;
  emit selectedIndexesChanged(selectedIndexes_);
  informSelectedIndexesBinding();
  update();
}

void QVImageBrowser::setSelectedIndexes(const IndexSet& set) { changeSelection(set); }

void QVImageBrowser::selectAll() {
  IndexSet set = selectedIndexes_;
  for (quint32 i = 0; i < layout_.numberOfItems; ++i) set.add(i);
  changeSelection(set);
}

void QVImageBrowser::clearSelection() { changeSelection(IndexSet()); }

void QVImageBrowser::shiftSelectedIndexesHigherThan(quint32 index, quint32 distance) {
  IndexSet set;
  // The shifted indexes go into a fresh set, so a moved index cannot run into one still waiting to
  // be moved. With index 3 and distance 2, {1, 3, 5} becomes {1, 5, 7}.
  for (qsizetype i : selectedIndexes_) set.add(i >= qsizetype(index) ? i + distance : i);
  changeSelection(set);
}

void QVImageBrowser::informSelectedIndexesBinding() {
  bindings_.pushValue(QStringLiteral("selectedIndexes"), QVariant::fromValue(selectedIndexes_));
}

void QVImageBrowser::mouseDown(Point p, Qt::KeyboardModifiers modifiers) {
  const quint32 i = layout_.indexFromPoint(p);
  // indexFromPoint does not stop at the item count, so a point past the last item arrives here as
  // an index that is too high and counts as a click on empty ground.
  if (i >= layout_.numberOfItems) {
    clearSelection();
    lastAddedIndex_ = -1;
    return;
  }
  // The anchor is read before the branches below overwrite it, because the shift range has to
  // start at the item of the earlier click.
  const qint32 previousAnchor = lastAddedIndex_;
  const bool cmd = ui::isCommandDown(modifiers);
  const bool sel = selectedIndexes_.contains(i);
  IndexSet set = selectedIndexes_;
  // A plain click on an already selected item matches no branch and leaves the set alone. That
  // keeps a selection of several items whole, so that the same press can go on to drag all of
  // them.
  if (allowsMultipleSelection_) {
    if (sel && cmd) {
      // With avoidEmptySelection_ the sole selected item cannot be toggled off. Where an item is
      // removed, the anchor becomes -1, which means that there is none.
      if (!(avoidEmptySelection_ && set.count() == 1)) {
        set.remove(i);
        lastAddedIndex_ = -1;
      }
    } else if (!sel && cmd) {
      set.add(i);
      lastAddedIndex_ = qint32(i);
    } else if (!sel) {
      set = IndexSet(i);
      lastAddedIndex_ = qint32(i);
    }
  } else {
    if (sel && cmd) {
      if (!avoidEmptySelection_) set.remove(i);
    } else if (!sel) {
      // This branch does not look at the command key, so without multiple selection a command
      // click on another item replaces the selection instead of adding to it.
      set = IndexSet(i);
      lastAddedIndex_ = qint32(i);
    }
  }
  // With the anchor at 2, a shift click on 5 first makes the set {5} and the anchor 5, then adds 2
  // to 5 from the saved anchor. Ordering the two ends lets the range run upward or downward.
  if (ui::isShiftDown(modifiers) && allowsMultipleSelection_ && previousAnchor != -1) {
    const qint64 from = std::min<qint64>(previousAnchor, i), to = std::max<qint64>(previousAnchor, i);
    for (qint64 k = from; k <= to; ++k) set.add(k);
  }
  changeSelection(set);
}

void QVImageBrowser::mousePressEvent(QMouseEvent* event) {
  // mouseDragged measures its distance from this point. Clearing the flag below allows the new
  // press to start one drag.
  mouseDownPoint_ = event->scenePosition();
  hasWrittenDataToPasteboard_ = false;
  clickCount_ = 1;
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  mouseIsDown_ = true;
  mouseDown(viewPointFromWidget(event->position()), event->modifiers());
}

void QVImageBrowser::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt reports the second press of a double click as its own event.
  mousePressEvent(event);
  // This has to follow the call above, which sets the count to 1. The release reads the 2 and
  // tells the delegate.
  clickCount_ = 2;
}

void QVImageBrowser::mouseReleaseEvent(QMouseEvent* event) {
  mouseIsDown_ = false;
  if (event->button() == Qt::LeftButton && clickCount_ == 2 && delegate_) {
    // The delegate gets the highest selected index, 5 for {2, 5}, or 0xffffffff when nothing is
    // selected.
    const quint32 last = selectedIndexes_.isEmpty() ? 0xffffffffu : quint32(selectedIndexes_.last());
    delegate_->imageBrowserItemWasDoubleClickedAtIndex(this, last);
  }
  clickCount_ = 1;
  QWidget::mouseReleaseEvent(event);
}

// ---- keys ----------------------------------------------------------------------------------

void QVImageBrowser::keyPressEvent(QKeyEvent* event) {
  // Modifier keys alone are no key presses (the Mac reports them as flag changes).
  switch (event->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock:
      return QWidget::keyPressEvent(event);
    default:
      break;
  }
  const auto code = ui::macKeyCodeForKeyEvent(*event);
  keyDown(code.value_or(0xffff), event->modifiers(), event);
}

void QVImageBrowser::keyDown(quint16 code, Qt::KeyboardModifiers modifiers, QKeyEvent* event) {
  const quint32 count = layout_.numberOfItems;
  // With nothing selected, a key only selects the first item and is used up by that. The delete
  // and arrow steps below can therefore rely on a selection that is not empty.
  if (selectedIndexes_.isEmpty()) {
    if (count) {
      lastAddedIndex_ = 0;
      changeSelection(IndexSet(0));
    }
    return;
  }
  if (code == ui::kKeyCodeDelete || code == ui::kKeyCodeForwardDelete) {
    deleteSelectedItems();
    return;
  }
  // The range test takes the arrow codes as one run from left to up. The switch names three of
  // them and leaves up to the default case.
  if (code >= ui::kKeyCodeLeftArrow && code <= ui::kKeyCodeUpArrow) {
    // Without an anchor (the last click removed an item) the arrows start from the last
    // selected item.
    const qint64 anchor = lastAddedIndex_ >= 0 ? lastAddedIndex_ : selectedIndexes_.last();
    const qint64 columns = layout_.numberOfColumns;
    // Left and right move by one item, up and down by a whole row. With 4 columns and the anchor
    // at 5, up gives 1 and down gives 9; with 7 items the clamp turns that 9 into 6.
    qint64 result = anchor;
    switch (code) {
      case ui::kKeyCodeLeftArrow: result = anchor - 1; break;
      case ui::kKeyCodeRightArrow: result = anchor + 1; break;
      case ui::kKeyCodeDownArrow: result = anchor + columns; break;
      default: result = anchor - columns; break;
    }
    result = std::clamp<qint64>(result, 0, qint64(count) - 1);
    if (count == 0) return;
    // Shift only ever adds. From {2}, two steps right give {2, 3, 4}, and a step back left moves
    // the anchor to 3 but keeps 4 selected. Without a real anchor the arrow replaces the selection
    // even with shift held.
    if (ui::isShiftDown(modifiers) && allowsMultipleSelection_ && lastAddedIndex_ >= 0) {
      IndexSet set = selectedIndexes_;
      for (qint64 k = std::min(anchor, result); k <= std::max(anchor, result); ++k) set.add(k);
      changeSelection(set);
    } else {
      changeSelection(IndexSet(result));
    }
    lastAddedIndex_ = qint32(result);
    // Keep the new item in sight.
    QScrollArea* outer = nullptr;
    // The walk does not stop at the first hit, so of several nested scroll areas the outermost one
    // is used.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) outer = area;
    if (outer && outer->widget()) {
      const QRectF cell = widgetRectFromView(layout_.rectForIndex(quint32(result)));
      const QRectF inDocument(QPointF(mapTo(outer->widget(), cell.topLeft().toPoint())), cell.size());
      // The scroll bar value is the top of the visible part in document coordinates, the same ones
      // the cell was mapped to. With 100 to 400 in sight, a cell from 380 to 500 causes a scroll,
      // and one from 150 to 270 does not.
      const double top = outer->verticalScrollBar()->value();
      const double bottom = top + outer->viewport()->height();
      if (inDocument.top() < top || inDocument.bottom() > bottom) scrollToRect(layout_.rectForIndex(quint32(result)), this);
    }
    return;
  }
  // The delegate sees only keys that were not used above, and a true answer ends the handling. A
  // caller may pass a null event, in which case there is nothing to hand on to QWidget.
  if (delegate_ && delegate_->imageBrowserKeyPressed(this, code)) return;
  if (event) QWidget::keyPressEvent(event);
}

// ---- menus and commands --------------------------------------------------------------------

QMenu* QVImageBrowser::menuForEvent(const QPoint& widgetPos, const QPoint& globalPos) {
  // This test comes before focus and selection are touched, so a browser without a menu leaves
  // both as they were.
  if (!delegate_ || !delegate_->answersImageBrowserMenuForEvent()) return nullptr;
  setFocus(Qt::MouseFocusReason);
  const quint32 i = layout_.indexFromPoint(viewPointFromWidget(widgetPos));
  const quint32 count = dataSource_ ? dataSource_->numberOfItemsInImageBrowser(this) : 0;
  if (i < count) {
    indexOfItemForMenu_ = i;
    // A click inside the selection keeps all of it, so the menu can apply to several items. A
    // click on another item selects just that one.
    if (selectItemWhenShowingMenu_ && !selectedIndexes_.contains(i)) changeSelection(IndexSet(i));
  } else {
    indexOfItemForMenu_ = kImageBrowserNotFound;
    if (selectItemWhenShowingMenu_) clearSelection();
  }
  // The item index and the selection are settled before the delegate is asked, so it can build the
  // menu from them.
  return delegate_->imageBrowserMenuForEvent(this, globalPos);
}

void QVImageBrowser::contextMenuEvent(QContextMenuEvent* event) {
  if (QMenu* menu = menuForEvent(event->pos(), event->globalPos())) {
    // popup returns at once, so the menu has to outlive this handler.
    menu->popup(event->globalPos());
    event->accept();
    return;
  }
  QWidget::contextMenuEvent(event);
}

void QVImageBrowser::deleteSelectedItems() {
  if (!allowsDeleting_ || !dataSource_) return;
  const std::optional<bool> removed = dataSource_->imageBrowserRemoveItemsAtIndexes(this, selectedIndexes_);
  // No answer counts as not removed and keeps the selection. After a removal the old indexes would
  // name other items, so the selection and the anchor are dropped.
  if (removed.value_or(false)) {
    clearSelection();
    lastAddedIndex_ = -1;
  }
}

bool QVImageBrowser::validateUserInterfaceItem(const QString& command) const {
  if (command == QLatin1String("delete:")) return allowsDeleting_ && !selectedIndexes_.isEmpty();
  return true;
}

void QVImageBrowser::scrollToRect(const Rect& rect, QWidget* view) {
  QScrollArea* outer = nullptr;
  for (QWidget* w = view; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) outer = area;
  if (!outer || !outer->widget()) return;
  auto* browser = qobject_cast<QVImageBrowser*>(view);
  // Rects have their origin at the bottom and widgets at the top, so a plain widget needs the
  // flip. In a view 300 high, a rect at y 20 with height 50 starts at widget y 230.
  const QRectF local = browser ? browser->widgetRectFromView(rect)
                               : QRectF(rect.origin.x, view->height() - rect.maxY(), rect.size.width, rect.size.height);
  QRectF inDocument(QPointF(view->mapTo(outer->widget(), local.topLeft().toPoint())), local.size());
  inDocument.adjust(-20, -20, 20, 20);
  const QPoint centre = inDocument.center().toPoint();
  // ensureVisible takes a point and margins, so the centre with half the size as margins covers
  // the whole rect. A 100 by 60 rect grows to 140 by 100 above and gives margins of 70 and 50.
  outer->ensureVisible(centre.x(), centre.y(), int(inDocument.width() / 2), int(inDocument.height() / 2));
}

// ---- dragging out --------------------------------------------------------------------------

Image QVImageBrowser::currentDragImage(Point* origin) {
  Rect bounds;
  bool first = true;
  for (qsizetype i : selectedIndexes_) {
    const Rect cell = layout_.rectForIndex(quint32(i));
    // The first cell is taken as it is, so the default rect never enters the union.
    bounds = first ? cell : bounds.united(cell);
    first = false;
  }
  if (origin) *origin = bounds.origin;
  Image picture(bounds.size);
  if (!picture.isValid()) return picture;
  ImageFocus focus(picture);
  for (qsizetype i : selectedIndexes_) {
    const Image image = imageAtIndex(quint32(i));
    if (!image.isValid()) continue;
    // The offset turns view coordinates into picture coordinates. With bounds starting at x 100, a
    // cell at x 220 is drawn at x 120.
    const Rect area = QVImageBrowserLayout::imageAreaForCell(layout_.rectForIndex(quint32(i)))
                          .offsetBy(-bounds.origin.x, -bounds.origin.y);
    image.drawInRect(QVImageBrowserLayout::aspectFitRect(area, image.size()), Rect(), CompositingOperation::SourceOver,
                     0.5f);
  }
  return picture;
}

void QVImageBrowser::mouseMoveEvent(QMouseEvent* event) {
  if (mouseIsDown_ && (event->buttons() & Qt::LeftButton)) mouseDragged(event->scenePosition(), event->position());
  QWidget::mouseMoveEvent(event);
}

void QVImageBrowser::mouseDragged(const QPointF& windowPoint, const QPointF& widgetPoint) {
  if (hasWrittenDataToPasteboard_ || selectedIndexes_.isEmpty()) return;
  const QPointF d = windowPoint - mouseDownPoint_;
  // A drag needs more than 5 units of movement: (3, 4) is exactly 5 and does not start one, (4, 4)
  // does.
  if (std::hypot(d.x(), d.y()) <= 5) return;
  // Set before anything is written, so a press whose items yield no data is not tried again on
  // each further move.
  hasWrittenDataToPasteboard_ = true;
  auto* data = new QMimeData;
  bool wrote = false;
  if (dataSource_) wrote = dataSource_->imageBrowserWriteItemsAtIndexes(this, selectedIndexes_, data).value_or(false);
  // The internal type is what the drop side looks for when reordering. It is enough to start a
  // drag even if the data source wrote nothing.
  if (allowsReordering_) {
    data->setData(QString::fromLatin1(kImageBrowserInternalDragDropType), archivedIndexSet(selectedIndexes_));
    wrote = true;
  }
  if (!wrote) {
    // No QDrag owns the data yet, so it has to be deleted here.
    delete data;
    return;
  }
  Point origin;
  const Image picture = currentDragImage(&origin);
  const QRectF imageInWidget = widgetRectFromView(Rect(origin, picture.size()));
  // The hot spot is the pointer measured from the picture's corner, which makes the picture appear
  // right over its cells. A pointer at (130, 90) and a corner at (100, 50) give (30, 40).
  const QPoint hotSpot = (widgetPoint - imageInWidget.topLeft()).toPoint();
  ownDragData_ = data;
  // The drag handles events before it returns, and a drop may destroy this browser. After the
  // guard fails, no member may be touched.
  QPointer<QVImageBrowser> guard(this);
  if (dragStarter_) {
    dragStarter_(data, picture.qimage(), hotSpot);
    // dragStarter_ only borrows the data, so it is freed here. In the other branch setMimeData
    // passes ownership to the QDrag.
    delete data;
  } else {
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (picture.isValid()) drag->setPixmap(QPixmap::fromImage(picture.qimage()));
    drag->setHotSpot(hotSpot);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
  }
  if (!guard) return;
  // Qt sends no mouse release after a drag: the release steps run here.
  ownDragData_ = nullptr;
  mouseIsDown_ = false;
  clickCount_ = 1;
}

// ---- drop destination ----------------------------------------------------------------------

bool QVImageBrowser::pasteboardHasInternalType(const QMimeData* data) const {
  return data && data->hasFormat(QString::fromLatin1(kImageBrowserInternalDragDropType));
}

bool QVImageBrowser::pasteboardHasOtherType(const QMimeData* data) const {
  if (!data) return false;
  for (const QString& f : data->formats())
    if (f != QLatin1String(kImageBrowserInternalDragDropType)) return true;
  return false;
}

void QVImageBrowser::showDragDestination(bool show, qint32 index) {
  currentlyShowsDragDestination_ = show;
  // Hiding keeps the old index, so the index counts only while the flag is set.
  if (show) currentDragDestinationIndex_ = index;
  update();
}

Qt::DropAction QVImageBrowser::draggingEntered(const QVImageBrowserDragInfo& info) {
  Qt::DropAction action = Qt::IgnoreAction;
  // A drag from this browser needs the internal type and never asks the delegate. One from
  // elsewhere is up to the delegate, and no answer means ignore.
  if (info.fromThisBrowser) {
    if (pasteboardHasInternalType(info.mimeData)) action = Qt::MoveAction;
  } else if (pasteboardHasOtherType(info.mimeData) && draggingDelegate_) {
    action = draggingDelegate_->draggingEntered(info).value_or(Qt::IgnoreAction);
  }
  update();
  return action;
}

Qt::DropAction QVImageBrowser::draggingUpdated(const QVImageBrowserDragInfo& info) {
  const qint32 gap = qint32(layout_.dropGapForPoint(info.location));
  if (info.fromThisBrowser && pasteboardHasInternalType(info.mimeData)) {
    showDragDestination(true, gap);
    return Qt::MoveAction;
  }
  if (!info.fromThisBrowser && pasteboardHasOtherType(info.mimeData) && draggingDelegate_) {
    const Qt::DropAction action = draggingDelegate_->draggingUpdated(info).value_or(Qt::IgnoreAction);
    if (action != Qt::IgnoreAction) {
      showDragDestination(true, gap);
      return action;
    }
  }
  showDragDestination(false);
  return Qt::IgnoreAction;
}

void QVImageBrowser::draggingExited(const QVImageBrowserDragInfo& info) {
  if (!info.fromThisBrowser && draggingDelegate_) draggingDelegate_->draggingExited(info);
  showDragDestination(false);
}

bool QVImageBrowser::prepareForDragOperation(const QVImageBrowserDragInfo& info) {
  if (info.fromThisBrowser) return true;
  // A missing delegate or a missing answer lets the drop go ahead.
  return draggingDelegate_ ? draggingDelegate_->prepareForDragOperation(info).value_or(true) : true;
}

bool QVImageBrowser::performDragOperation(const QVImageBrowserDragInfo& info) {
  // Any answer from the delegate is final, even false. Only when it gives none does the internal
  // move below get its turn.
  if (!info.fromThisBrowser && draggingDelegate_)
    if (auto answer = draggingDelegate_->performDragOperation(info)) return *answer;
  if (!pasteboardHasInternalType(info.mimeData) || !dataSource_) return false;
  IndexSet moved;
  if (!indexSetFromArchive(info.mimeData->data(QString::fromLatin1(kImageBrowserInternalDragDropType)), &moved))
    return false;
  // The gap and the selection count are read before the data source moves anything, since the move
  // may change the layout or the selection.
  const quint32 gap = layout_.dropGapForPoint(info.location);
  const qsizetype selectedBefore = selectedIndexes_.count();
  if (!dataSource_->imageBrowserMoveItemsAtIndexes(this, moved, gap).value_or(false)) return false;
  // The moved run starts at the gap (the last item for the end); indexes past the items are
  // dropped, so the selection never names an item that does not exist.
  const qsizetype count = dataSource_->numberOfItemsInImageBrowser(this);
  const qsizetype start = gap >= layout_.numberOfItems ? qsizetype(layout_.numberOfItems) - 1 : qsizetype(gap);
  IndexSet set;
  // With 10 items, gap 8 and three items selected before, this selects 8 and 9 and stops at the
  // item count.
  for (qsizetype k = std::max<qsizetype>(start, 0); k < start + selectedBefore && k < count; ++k) set.add(k);
  changeSelection(set);
  return true;
}

void QVImageBrowser::concludeDragOperation(const QVImageBrowserDragInfo& info) {
  showDragDestination(false);
  if (!info.fromThisBrowser && draggingDelegate_) draggingDelegate_->concludeDragOperation(info);
}

void QVImageBrowser::draggingEnded(const QVImageBrowserDragInfo& info) {
  showDragDestination(false);
  if (!info.fromThisBrowser && draggingDelegate_) draggingDelegate_->draggingEnded(info);
}

bool QVImageBrowser::wantsPeriodicDraggingUpdates() const {
  return draggingDelegate_ ? draggingDelegate_->wantsPeriodicDraggingUpdates().value_or(false) : false;
}

QVImageBrowserDragInfo QVImageBrowser::dragInfoFor(const QDropEvent* event) const {
  QVImageBrowserDragInfo info;
  info.mimeData = event->mimeData();
  info.location = viewPointFromWidget(event->position());
  info.sourceActions = event->possibleActions();
  // The data pointer also identifies a drag of our own when the event names no source. The null
  // test keeps an event without data from matching while no drag runs.
  info.fromThisBrowser = event->source() == this || (ownDragData_ && event->mimeData() == ownDragData_);
  return info;
}

void QVImageBrowser::dragEnterEvent(QDragEnterEvent* event) {
  const QVImageBrowserDragInfo info = dragInfoFor(event);
  const Qt::DropAction action = draggingEntered(info);
  if (action == Qt::IgnoreAction) return event->ignore();
  // The action has to be set before accept(), which keeps it; acceptProposedAction() would put the
  // proposed one back.
  event->setDropAction(action);
  event->accept();
}

void QVImageBrowser::dragMoveEvent(QDragMoveEvent* event) {
  const Qt::DropAction action = draggingUpdated(dragInfoFor(event));
  if (action == Qt::IgnoreAction) return event->ignore();
  event->setDropAction(action);
  event->accept();
}

void QVImageBrowser::dragLeaveEvent(QDragLeaveEvent* event) {
  // A leave event carries neither data nor source, so ownDragData_ alone tells whose drag it was.
  QVImageBrowserDragInfo info;
  info.fromThisBrowser = ownDragData_ != nullptr;
  draggingExited(info);
  draggingEnded(info);
  event->accept();
}

void QVImageBrowser::dropEvent(QDropEvent* event) {
  const QVImageBrowserDragInfo info = dragInfoFor(event);
  // A refused prepare skips the perform step, but conclude and ended run either way, so the marker
  // goes away and the delegate hears the end.
  bool done = prepareForDragOperation(info) && performDragOperation(info);
  concludeDragOperation(info);
  draggingEnded(info);
  if (!done) return event->ignore();
  event->setDropAction(info.fromThisBrowser ? Qt::MoveAction : event->proposedAction());
  event->accept();
}

}  // namespace qv
