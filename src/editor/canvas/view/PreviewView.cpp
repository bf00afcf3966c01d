#include "editor/canvas/view/PreviewView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

#include "clips/Effects.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/canvas/core/CompositionPreviewViewController.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/window/core/CompositionMainWindowController.h"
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

CanvasModifiers modifiersOf(Qt::KeyboardModifiers m) {
  return CanvasModifiers{m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::AltModifier)};
}
}  // namespace

PreviewView::PreviewView(QWidget* parent) : PaintedView(parent), interaction_(std::make_unique<CanvasInteraction>()) {
  setObjectName(QStringLiteral("previewView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The canvas takes the keyboard when clicked; a window that opens keeps its first responder.
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
}

PreviewView::~PreviewView() {
  removeObservers();
  stopAnimationTimer();
  // The interaction may still refer to the view through its host: it goes first.
  interaction_.reset();
}

void PreviewView::setPreviewViewController(const Ref<CompositionPreviewViewController>& controller) {
  controller_ = controller;
}

void PreviewView::setDocument(const Ref<CompositionDocument>& document,
                              const Ref<CompositionMainWindowController>& wc) {
  removeObservers();
  document_ = document;
  windowController_ = wc;
  interaction_->documentChanged();
}

void PreviewView::setContainerView(PreviewViewContainerView* container) { containerView_ = container; }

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
  removeObservers();
  auto document = document_.lock();
  if (!document) return;
  observing_ = true;
  auto& center = NotificationCenter::defaultCenter();
  if (auto c = document->compositionObjectContainer()) {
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
    center.addObserver(this, kEffectWillBeDeletedNotification, c.get(), [this](const Notification&) {
      state_.currentDisplayAndDragMode = CanvasMode::Normal;
      state_.currentlyEditingEffectName.clear();
      update();
    });
    for (const QString& key : kContainerKeys)
      c->addObserver(this, key, ObservingNew, nullptr,
                     [this](const QString&, Object*, const KeyValueChange&, void*) { containerChanged(); });
    setBoundsSize(requiredSize());
  }
  if (auto wc = windowController_.lock()) {
    state_.isPlaying = wc->isPlaying();
    wc->addObserver(this, kCurrentTime, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { update(); });
    wc->addObserver(this, kSelectedObjects, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { selectionChanged(); });
  }
  update();
}

void PreviewView::removeObservers() {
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
  setBoundsSize(requiredSize());
  if (containerView_) containerView_->noteCenterViewBoundsChanged();
  update();
}

void PreviewView::selectionChanged() {
  state_.currentDisplayAndDragMode = CanvasMode::Normal;
  state_.currentlyEditingEffectName.clear();
  interaction_->selectedObjectsChanged();
  update();
}

// ---- geometry ------------------------------------------------------------------------------------

Size PreviewView::requiredSize() const {
  if (auto c = observedContainer_.lock()) return Size(float(c->canvasSize().width()), float(c->canvasSize().height()));
  if (auto c = container()) return Size(float(c->canvasSize().width()), float(c->canvasSize().height()));
  return boundsSize_;
}

void PreviewView::setBoundsSize(Size size) {
  if (boundsSize_ == size) return;
  boundsSize_ = size;
  update();
}

float PreviewView::zoomFactor() const { return canvas::zoomFactor(boundsSize_.width, float(width())); }

Point PreviewView::canvasPoint(QPointF w) const {
  const float zx = width() > 0 ? boundsSize_.width / float(width()) : 1;
  const float zy = height() > 0 ? boundsSize_.height / float(height()) : 1;
  return Point(float(w.x()) * zx, float(height() - w.y()) * zy);
}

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
  state_.currentDisplayAndDragMode = (mode == 1 || mode == 2) ? CanvasMode(mode) : CanvasMode::Normal;
  update();
}

void PreviewView::invalidateAllEdges() {
  state_.activeHorizontalGuides.clear();
  state_.activeVerticalGuides.clear();
}

void PreviewView::startAnimationTimer() {
  if (animationTimer_) return;
  animationTimer_ = Timer::scheduled(kAnimationInterval, true, [this](Timer&) {
    state_.dragDropAnimationProgress += float(kAnimationInterval);
    if (state_.dragDropAnimationProgress >= 1.0f) state_.dragDropAnimationProgress -= 1.0f;
    update();
  });
}

void PreviewView::stopAnimationTimer() {
  if (!animationTimer_) return;
  animationTimer_->invalidate();
  animationTimer_.reset();
}

// ---- host ----------------------------------------------------------------------------------------

CanvasModifiers PreviewView::currentModifiers() const { return modifiersOf(QGuiApplication::queryKeyboardModifiers()); }

void PreviewView::mouseMovedTo(Point p) {
  if (auto c = controller_.lock()) c->mouseMovedTo(p);
}

void PreviewView::stopPlaying() {
  if (auto c = controller_.lock()) c->stopPlaying();
  else if (auto wc = windowController_.lock()) wc->stopPlay();
}

void PreviewView::showPropertiesInInspector() {
  if (auto wc = windowController_.lock()) wc->showPropertiesInInspector();
}

void PreviewView::startHelperLineDrag(const QVariantList& records) {
  QString error;
  const QByteArray payload = pasteboard::encodeHelperLines(records, &error);
  if (payload.isEmpty()) {
    logLine(QStringLiteral("canvas: helper-line drag not started: %1").arg(error));
    interaction_->helperLineDragEnded();
    return;
  }
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kHelperLineType, payload);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  QPixmap empty(1, 1);
  empty.fill(Qt::transparent);
  drag->setPixmap(empty);
  drag->setHotSpot(QPoint(0, 0));
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  // No release follows a drag session: the interaction ends the press here.
  pressed_ = false;
  interaction_->helperLineDragEnded();
}

void PreviewView::showContextMenu(const QList<CanvasMenuItem>& items) {
  if (items.isEmpty()) return;
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("previewContextMenu"));
  for (const CanvasMenuItem& item : items) {
    const QString title = QString(item.indentation * 4, QLatin1Char(' ')) + item.title;
    QAction* action = menu.addAction(title);
    if (item.action) QObject::connect(action, &QAction::triggered, this, item.action);
    else action->setEnabled(false);
  }
  menu.exec(QCursor::pos());
}

namespace {
// The in-place editor: plain text, ended (once) by Return, Tab or the focus leaving it.
class InPlaceTextField : public QPlainTextEdit {
 public:
  InPlaceTextField(QWidget* parent, std::function<void()> ended) : QPlainTextEdit(parent), ended_(std::move(ended)) {
    setObjectName(QStringLiteral("renamingTextView"));
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
  }
  // Closed by the program: no end is reported.
  void dismiss() { done_ = true; }
  void end() {
    if (done_) return;
    done_ = true;
    if (ended_) ended_();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      event->accept();
      end();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) end();
  }

 private:
  std::function<void()> ended_;
  bool done_ = false;
};
}  // namespace

void PreviewView::openTextEditor(const Rect& canvasRect, const QFont& font, const QString& text,
                                 std::function<void(const QString&)> textChanged, std::function<void()> ended) {
  closeTextEditor();
  auto* field = new InPlaceTextField(this, std::move(ended));
  const QPointF a = widgetPoint(Point(canvasRect.minX(), canvasRect.maxY()));
  const QPointF b = widgetPoint(Point(canvasRect.maxX(), canvasRect.minY()));
  field->setGeometry(QRectF(a, b).normalized().toAlignedRect());
  QFont shown = font;
  // The field shows the text at the canvas's scale.
  if (shown.pointSizeF() > 0) shown.setPointSizeF(std::max(1.0, shown.pointSizeF() / zoomFactor()));
  field->setFont(shown);
  field->setPlainText(text);
  field->moveCursor(QTextCursor::End);
  if (textChanged)
    QObject::connect(field, &QPlainTextEdit::textChanged, field,
                     [field, changed = std::move(textChanged)] { changed(field->toPlainText()); });
  textEditor_ = field;
  field->show();
  field->setFocus(Qt::OtherFocusReason);
}

void PreviewView::closeTextEditor() {
  if (!textEditor_) return;
  QWidget* field = textEditor_;
  textEditor_.clear();
  if (auto* f = dynamic_cast<InPlaceTextField*>(field)) f->dismiss();
  field->hide();
  field->deleteLater();
}

// ---- events --------------------------------------------------------------------------------------

CanvasPointerEvent PreviewView::pointerEvent(const QMouseEvent& event, int clickCount) const {
  CanvasPointerEvent e;
  e.location = canvasPoint(event.position());
  e.modifiers = modifiersOf(event.modifiers());
  e.clickCount = clickCount;
  e.secondaryButton = event.button() == Qt::RightButton;
  return e;
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::RightButton) return;  // the context menu event follows
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  interaction_->mouseDown(pointerEvent(*event, 1));
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  interaction_->mouseDown(pointerEvent(*event, 2));
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  interaction_->mouseDragged(pointerEvent(*event, 1));
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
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
    CanvasPointerEvent e;
    e.location = canvasPoint(mapFromGlobal(QCursor::pos()));
    e.modifiers = modifiersOf(event->modifiers());
    interaction_->contextMenuRequested(e);
    event->accept();
    return;
  }
  CanvasKeyEvent k;
  switch (event->key()) {
    case Qt::Key_Backspace: k.key = CanvasKey::Delete; break;
    case Qt::Key_Delete: k.key = CanvasKey::ForwardDelete; break;
    case Qt::Key_Left: k.key = CanvasKey::Left; break;
    case Qt::Key_Right: k.key = CanvasKey::Right; break;
    case Qt::Key_Down: k.key = CanvasKey::Down; break;
    case Qt::Key_Up: k.key = CanvasKey::Up; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: k.key = CanvasKey::Return; break;
    case Qt::Key_Tab: k.key = CanvasKey::Tab; break;
    case Qt::Key_Escape: k.key = CanvasKey::Escape; break;
    case Qt::Key_Space: k.key = CanvasKey::Space; break;
    default: break;
  }
  k.modifiers = modifiersOf(event->modifiers());
  k.text = event->text();
  if (interaction_->keyDown(k)) {
    event->accept();
    return;
  }
  // Not taken: on to the window (the playhead keys, Space).
  event->ignore();
}

void PreviewView::contextMenuEvent(QContextMenuEvent* event) {
  CanvasPointerEvent e;
  e.location = canvasPoint(event->pos());
  e.modifiers = modifiersOf(event->modifiers());
  e.secondaryButton = true;
  interaction_->contextMenuRequested(e);
  event->accept();
}

void PreviewView::focusInEvent(QFocusEvent* event) {
  PaintedView::focusInEvent(event);
  interaction_->becameFirstResponder();
}

void PreviewView::focusOutEvent(QFocusEvent* event) {
  PaintedView::focusOutEvent(event);
  // A context menu or a drag takes the focus for a moment; those end their own press.
  if (event->reason() == Qt::PopupFocusReason) return;
  if (pressed_) pressed_ = false;
  interaction_->focusLost();
}

bool PreviewView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    CanvasGestureEvent e;
    e.amount = g->value();
    e.modifiers = modifiersOf(g->modifiers());
    if (g->gestureType() == Qt::ZoomNativeGesture) {
      interaction_->magnify(e);
      return true;
    }
    if (g->gestureType() == Qt::RotateNativeGesture) {
      interaction_->rotate(e);
      return true;
    }
  }
  return PaintedView::event(event);
}

QImage PreviewView::grabCanvas() {
  drawIntoBuffer(bounds());
  return backBuffer().qimage();
}

}  // namespace tvx
