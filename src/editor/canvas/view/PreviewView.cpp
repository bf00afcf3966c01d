/*
 * Ties the canvas widget to a document, maps between widget pixels and y-up canvas units, and
 * turns Qt events into calls on the interaction object. Binding takes two steps: setDocument
 * stores weak references, then installObservers registers on the container and the window
 * controller; removeObservers undoes the second step. Observed changes and setters write to state_
 * or the bounds and end in update(), so drawing waits for the next paint. A press is a bracket
 * held open by pressed_: mouseDown opens it, and either mouseUp or endPress closes it, the latter
 * when focus, the bindings or a drag session cut it short.
 */
#include "editor/canvas/view/PreviewView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPixmap>
#include <algorithm>

#include "clips/Effects.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/canvas/core/CompositionPreviewViewController.h"
#include "editor/canvas/view/CanvasTextEditor.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/display/KeyCodes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using namespace canvas;

namespace {
const QString kCurrentTime = QStringLiteral("currentTime");
const QString kSelectedObjects = QStringLiteral("selectedObjects");
// The container's keys whose change gives the canvas new bounds and a new layout.
const QStringList kContainerKeys = {QStringLiteral("disabledTracks"),   QStringLiteral("previewRenderMode"),
                                    QStringLiteral("objects"),          QStringLiteral("canvasSize"),
                                    QStringLiteral("backgroundColor1"), QStringLiteral("backgroundColor2"),
                                    QStringLiteral("backgroundReflects")};
constexpr double kAnimationInterval = 0.05;

// On macOS Qt reports the Command key as ControlModifier by default, hence the pairing of command
// with Control here.
CanvasModifiers modifiersOf(Qt::KeyboardModifiers m) {
  CanvasModifiers out;
  out.command = m.testFlag(Qt::ControlModifier);
  out.option = m.testFlag(Qt::AltModifier);
  out.shift = m.testFlag(Qt::ShiftModifier);
  return out;
}

// The virtual key codes of the keys the canvas may take; 0 for the rest.
int virtualKeyCode(int qtKey) {
  // The 0 for other keys doubles as "not ours": keyPressEvent tests for it and leaves such keys to
  // the window.
  switch (qtKey) {
    case Qt::Key_Backspace: return kKeyCodeDelete;
    case Qt::Key_Delete: return kKeyCodeForwardDelete;
    case Qt::Key_Left: return kKeyCodeLeftArrow;
    case Qt::Key_Right: return kKeyCodeRightArrow;
    case Qt::Key_Down: return kKeyCodeDownArrow;
    case Qt::Key_Up: return kKeyCodeUpArrow;
    case Qt::Key_Return: return kKeyCodeReturn;
    case Qt::Key_Enter: return kKeyCodeKeypadEnter;
    case Qt::Key_Tab: return kKeyCodeTab;
    case Qt::Key_Escape: return kKeyCodeEscape;
    case Qt::Key_Space: return kKeyCodeSpace;
    default: return 0;
  }
}
}  // namespace

PreviewView::PreviewView(QWidget* parent) : PaintedView(parent), interaction_(std::make_unique<CanvasInteraction>()) {
  setObjectName(QStringLiteral("previewView"));
  // Qt then skips clearing the background before a paint, so the drawing has to cover the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The canvas takes the keyboard when clicked; a window that opens keeps its first responder.
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  CanvasTextEditor::Hooks hooks;
  // The y axis flips, so the canvas rectangle's top edge, maxY, gives the widget rectangle's top.
  // With a 640 × 480 canvas in a 320 × 240 widget, a rectangle at (100, 100) sized 200 × 50 has
  // corners (50, 165) and (150, 190), which is 100 × 25 pixels.
  hooks.widgetRectForCanvasRect = [this](const Rect& r) {
    return QRectF(widgetPoint(Point(r.minX(), r.maxY())), widgetPoint(Point(r.maxX(), r.minY()))).normalized();
  };
  // Either source counts as playing: the flag that the start and stop notifications keep, or the
  // controller's own answer.
  hooks.isPlaying = [this] {
    auto wc = windowController_.lock();
    return state_.isPlaying || (wc && wc->isPlaying());
  };
  hooks.currentTime = [this] {
    auto wc = windowController_.lock();
    return wc ? wc->currentTime() : CompositionTime(0);
  };
  hooks.redraw = [this] { update(); };
  textEditor_ = std::make_unique<CanvasTextEditor>(this, std::move(hooks));
}

PreviewView::~PreviewView() {
  // The editor's hooks capture this view, so it goes while the other members are still whole. The
  // interaction has to outlast removeObservers, which may call endPress on it.
  textEditor_.reset();
  removeObservers();
  stopAnimationTimer();
  // The interaction may still refer to the view through its host: it goes first.
  interaction_.reset();
}

void PreviewView::setPreviewViewController(const Ref<CompositionPreviewViewController>& controller) {
  controller_ = controller;
}

// The old bindings are removed before the references change, because removeObservers finds the
// window controller through windowController_ and would otherwise address the new one. Nothing is
// observed again until installObservers runs.
void PreviewView::setDocument(const Ref<CompositionDocument>& document,
                              const Ref<CompositionMainWindowController>& wc) {
  removeObservers();
  document_ = document;
  windowController_ = wc;
}

void PreviewView::setContainerView(PreviewViewContainerView* container) { containerView_ = container; }

// A null argument installs a plain CanvasInteraction, so the event handlers can use interaction_
// without a null check.
void PreviewView::setInteraction(std::unique_ptr<CanvasInteraction> interaction) {
  interaction_ = interaction ? std::move(interaction) : std::make_unique<CanvasInteraction>();
}

Ref<CompositionObjectsContainer> PreviewView::container() const {
  auto d = document_.lock();
  return d ? d->compositionObjectContainer() : nullptr;
}

UndoManager* PreviewView::undoManager() const {
  auto d = document_.lock();
  return d ? d->undoManager() : nullptr;
}

// ---- observation ---------------------------------------------------------------------------------

void PreviewView::installObservers() {
  // Makes a repeated call harmless: earlier registrations go first, so no change is reported
  // twice.
  removeObservers();
  auto document = document_.lock();
  if (!document) return;
  observing_ = true;
  auto& center = NotificationCenter::defaultCenter();
  if (auto c = document->compositionObjectContainer()) {
    // Remembered so that removeObservers takes the key observers off this same container, whatever
    // the document answers by then.
    observedContainer_ = c;
    center.addObserver(this, kObjectChangedNotification, c.get(), [this](const Notification&) { update(); });
    center.addObserver(this, kDidStartPlayNotification, c.get(), [this](const Notification&) {
      state_.isPlaying = true;
      update();
    });
    center.addObserver(this, kDidStopPlayNotification, c.get(), [this](const Notification&) {
      state_.isPlaying = false;
      update();
    });
    // The mode and the effect name describe an effect being edited, so both are dropped before
    // that effect goes.
    center.addObserver(this, kEffectWillBeDeletedNotification, c.get(), [this](const Notification&) {
      state_.currentDisplayAndDragMode = kNormalMode;
      state_.currentlyEditingEffectName.clear();
      update();
    });
    for (const QString& key : kContainerKeys)
      c->addObserver(this, key, ObservingNew, nullptr,
                     [this](const QString&, Object*, const KeyValueChange&, void*) { containerChanged(); });
    setBoundsSize(requiredSize());
  }
  if (auto wc = windowController_.lock()) {
    // Playback may have begun before the view was bound, and its start notification would then
    // have been missed.
    state_.isPlaying = wc->isPlaying();
    wc->addObserver(this, kCurrentTime, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { update(); });
    wc->addObserver(this, kSelectedObjects, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { selectionChanged(); });
  }
  update();
}

void PreviewView::removeObservers() {
  // A press in progress ends with the bindings (the window closes or the document goes).
  if (pressed_) {
    // Cleared before the call, so that anything endPress sets off finds no press left to end.
    pressed_ = false;
    interaction_->endPress();
  }
  // Comes after the press is ended, so a press is closed even when no observers were installed.
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
  if (auto c = observedContainer_.lock())
    for (const QString& key : kContainerKeys) c->removeObserver(this, key);
  observedContainer_.reset();
  if (auto wc = windowController_.lock()) {
    wc->removeObserver(this, kCurrentTime);
    wc->removeObserver(this, kSelectedObjects);
  }
}

void PreviewView::containerChanged() {
  // The new bounds must be in place before the container lays out, since the layout depends on the
  // canvas size. The later update() is still needed: setBoundsSize redraws only when the size
  // differs, and a changed background colour leaves it the same.
  setBoundsSize(requiredSize());
  if (containerView_) containerView_->noteCenterViewBoundsChanged();
  update();
}

void PreviewView::selectionChanged() {
  // An effect mode belongs to the object that was selected, so a new selection starts in normal
  // mode with no effect name.
  state_.currentDisplayAndDragMode = kNormalMode;
  state_.currentlyEditingEffectName.clear();
  interaction_->collectMouseDownObjectAttributes();
  update();
}

// ---- geometry ------------------------------------------------------------------------------------

Size PreviewView::requiredSize() const {
  // The observed container wins, then the document's current one; with neither, the last bounds
  // stand, which start at 640 × 480.
  if (auto c = observedContainer_.lock()) return Size(float(c->canvasSize().width()), float(c->canvasSize().height()));
  if (auto c = container()) return Size(float(c->canvasSize().width()), float(c->canvasSize().height()));
  return boundsSize_;
}

void PreviewView::setBoundsSize(Size size) {
  if (boundsSize_ == size) return;
  boundsSize_ = size;
  update();
}

double PreviewView::zoomFactor() const { return canvas::zoomFactor(boundsSize_.width, float(width())); }

std::shared_ptr<CompositionWindowController> PreviewView::windowController() const { return windowController_.lock(); }

void PreviewView::removeHelperLineAtIndex(int index) {
  if (index < 0 || index >= state_.helperLines.size()) return;
  state_.helperLines.removeAt(index);
  update();
}

// Flips y, then scales by bounds ÷ frame. For a 1920 × 1080 canvas in a 960 × 540 widget, widget
// position (100, 40) becomes (200, (540 − 40) × 2) = (200, 1000). A widget with no width or height
// uses a factor of 1 instead of dividing by zero.
Point PreviewView::canvasPoint(QPointF w) const {
  const float zx = width() > 0 ? boundsSize_.width / float(width()) : 1;
  const float zy = height() > 0 ? boundsSize_.height / float(height()) : 1;
  return Point(float(w.x()) * zx, float(height() - w.y()) * zy);
}

// The inverse of canvasPoint: it scales first and flips afterwards, so in the same example (200,
// 1000) returns to (100, 540 − 500) = (100, 40).
QPointF PreviewView::widgetPoint(Point p) const {
  const double zx = boundsSize_.width > 0 ? width() / double(boundsSize_.width) : 1;
  const double zy = boundsSize_.height > 0 ? height() / double(boundsSize_.height) : 1;
  return QPointF(p.x * zx, height() - p.y * zy);
}

// ---- state ---------------------------------------------------------------------------------------

void PreviewView::setHelperLines(const QList<HelperLine>& lines) {
  state_.helperLines = lines;
  update();
}

void PreviewView::setHelperLinesShowing(bool showing) {
  state_.helperLinesShowing = showing;
  update();
}

void PreviewView::setDisplayAndDragMode(int mode) {
  // Any value other than the two effect modes falls back to normal mode.
  state_.currentDisplayAndDragMode = (mode == kEffectCenterMode || mode == kEffectMaskMode) ? mode : kNormalMode;
  update();
}

void PreviewView::startAnimationTimer() {
  // A second start keeps the running timer, so the stripes do not speed up.
  if (animationTimer_) return;
  animationTimer_ = Timer::scheduled(kAnimationInterval, true, [this](Timer&) {
    state_.dragDropAnimationProgress += float(kAnimationInterval);
    // Subtracting 1 instead of resetting to 0 keeps the remainder, so the cycle stays even: 20
    // steps of 0.05 make one round in about a second.
    if (state_.dragDropAnimationProgress >= 1.0f) state_.dragDropAnimationProgress -= 1.0f;
    update();
  });
}

void PreviewView::stopAnimationTimer() {
  if (!animationTimer_) return;
  // The timer's callback captures this view, so it must be invalidated before the view goes; the
  // destructor relies on this. The progress is kept, and a later start continues from it.
  animationTimer_->invalidate();
  animationTimer_.reset();
}

// ---- host ----------------------------------------------------------------------------------------

CanvasModifiers PreviewView::currentModifiers() { return modifiersOf(QGuiApplication::queryKeyboardModifiers()); }

void PreviewView::mouseMovedTo(Point p) {
  if (auto c = controller_.lock()) c->mouseMovedTo(p);
}

void PreviewView::stopPlaying() {
  // The window controller is asked only when the preview controller is gone, so playback is not
  // stopped twice.
  if (auto c = controller_.lock()) c->stopPlaying();
  else if (auto wc = windowController_.lock()) wc->stopPlay();
}

void PreviewView::showPropertiesInInspector() {
  if (auto wc = windowController_.lock()) wc->showPropertiesInInspector();
}

void PreviewView::startEditingTextOfTextObject(const Ref<CompositionTextObject>& object) {
  textEditor_->startEditingTextOfTextObject(object);
}

void PreviewView::startHelperLineDrag(const QVariantMap& record) {
  // Blocks until the drag ends. The press may already have been closed in that time, for instance
  // by a loss of focus, so pressed_ is tested only afterwards.
  runHelperLineDrag(this, QVariantList{record}, QStringLiteral("canvas"));
  // No release follows a drag session: the press ends here.
  if (pressed_) {
    pressed_ = false;
    interaction_->endPress();
  }
}

void PreviewView::openContextMenu() {
  const QList<CanvasMenuItem> items = interaction_->contextMenuItems();
  if (items.isEmpty()) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("previewContextMenu"));
  for (const CanvasMenuItem& item : items) {
    // Nesting is shown with four spaces a level, so an item at level 2 starts after eight.
    QAction* action = menu.addAction(QString(item.indentationLevel * 4, QLatin1Char(' ')) + item.title);
    action->setEnabled(item.enabled);
    if (!item.enabled) continue;
    // The object is held weakly and locked only when the item is chosen, so an object deleted
    // while the menu is open is skipped.
    QObject::connect(action, &QAction::triggered, this, [this, object = item.object] {
      if (auto o = object.lock()) interaction_->selectObject(o);
    });
  }
  menu.exec(QCursor::pos());
}

// ---- events --------------------------------------------------------------------------------------

CanvasPointerEvent PreviewView::pointerEvent(const QMouseEvent& event, int clickCount) const {
  CanvasPointerEvent e;
  e.location = canvasPoint(event.position());
  // Modifiers as the keyboard holds them now, not as the event recorded them.
  e.modifiers = currentModifiers();
  e.clickCount = clickCount;
  return e;
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Precedes the button test, so a secondary click takes the keyboard too. Gaining focus also
  // refreshes the interaction's object attributes through focusInEvent, ahead of mouseDown.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;  // the secondary button asks for the menu
  pressed_ = true;
  interaction_->mouseDown(pointerEvent(*event, 1));
}

// Qt delivers the second press of a double click here in place of mousePressEvent, so this must
// open the press itself, with a click count of 2.
void PreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  interaction_->mouseDown(pointerEvent(*event, 2));
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  // Moves after a press was cut short are dropped even if the button is still down, so the
  // interaction gets no drag without a mouseDown.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  interaction_->mouseDragged(pointerEvent(*event, 1));
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Likewise a release whose press has already been ended by endPress is ignored, and mouseUp does
  // not follow it.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  interaction_->mouseUp(pointerEvent(*event, 1));
}

void PreviewView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    interaction_->selectAll();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Menu) {
    event->accept();
    openContextMenu();
    return;
  }
  const int code = virtualKeyCode(event->key());
  // Uses the modifiers recorded in the key event, unlike pointer events, which read the keyboard's
  // present state.
  if (code && interaction_->keyDown(code, modifiersOf(event->modifiers()))) {
    event->accept();
    return;
  }
  // Not taken: on to the window (the playhead keys, Space).
  event->ignore();
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  openContextMenu();
}

void PreviewView::focusInEvent(QFocusEvent* event) {
  PaintedView::focusInEvent(event);
  interaction_->collectMouseDownObjectAttributes();
}

void PreviewView::focusOutEvent(QFocusEvent* event) {
  PaintedView::focusOutEvent(event);
  // A context menu takes the keyboard only for a moment.
  if (event->reason() == Qt::PopupFocusReason) return;
  // The release may go elsewhere once focus is lost, so the press is ended here rather than left
  // open.
  if (pressed_) {
    pressed_ = false;
    interaction_->endPress();
  }
}

bool PreviewView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture value is the change since the previous event, not a running total, and the
      // same holds for rotation. Gestures need no press.
      interaction_->magnify(g->value(), currentModifiers().option);
      return true;
    }
    if (g->gestureType() == Qt::RotateNativeGesture) {
      interaction_->rotate(g->value(), currentModifiers().option);
      return true;
    }
  }
  return PaintedView::event(event);
}

QImage PreviewView::grabCanvas() {
  // Draws the whole bounds at once, so the image does not depend on a paint event having arrived.
  drawIntoBuffer(bounds());
  return backBuffer().qimage();
}

}  // namespace tvx
