/*
 * Looks up builders by name, sets a pop-over window up around the content view its nib builds, and
 * takes it down again. Setup has a fixed order: nib, nibDidLoad, size, base window, fitting to the
 * screen, then the event filter on the editor window. Fitting may push the editor window sideways;
 * moveBack_ records that push, hears of the window's later moves and resizes, and tells the
 * closing how far to go back. closing_ makes the closing run once, whoever starts it.
 */
#include "editor/controls/view/PXInspectorWindow.h"

#include <QApplication>
#include <QKeySequence>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <cmath>
#include <QKeyEvent>

#include "composition/CompositionDocument.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

const QString kTavoluxInspectorClosedNotificationName = QStringLiteral("TavoluxInspectorClosedNotificationName");

namespace {
// Built on first use, so a registration made while other globals are still being initialised finds
// a live table.
QHash<QString, PXInspectorWindow::Nib>& nibs() {
  static QHash<QString, PXInspectorWindow::Nib> table;
  return table;
}
QHash<QString, PXInspectorWindow::WindowBuilder>& windowClasses() {
  static QHash<QString, PXInspectorWindow::WindowBuilder> table;
  return table;
}
constexpr int kMainWindowAnimationMs = 150;
}  // namespace

void PXInspectorWindow::registerNib(const QString& name, Nib nib) { nibs().insert(name, std::move(nib)); }

void PXInspectorWindow::registerWindowClass(const QString& className, WindowBuilder builder) {
  windowClasses().insert(className, std::move(builder));
}

bool PXInspectorWindow::hasWindowClass(const QString& className) { return windowClasses().contains(className); }

QPointer<PXInspectorWindow> PXInspectorWindow::createWindowNamed(const QString& className, QWidget* mainWindow,
                                                                 Point origin, int direction, const QVariant& subject) {
  const auto builder = windowClasses().constFind(className);
  if (builder == windowClasses().constEnd()) {
    logLine(QStringLiteral("PXInspectorWindow: no pop-over class named %1").arg(className));
    return nullptr;
  }
  PXInspectorWindow* made = (*builder)(mainWindow, origin, direction, subject);
  if (!made) logLine(QStringLiteral("PXInspectorWindow: %1 could not be made for its subject").arg(className));
  return made;
}

// A child widget is resolved to its top-level window. Without a widget the active window is used,
// which can be null too, so mainWindow_ may be null from the start.
PXInspectorWindow::PXInspectorWindow(QWidget* mainWindow)
    : mainWindow_(mainWindow ? mainWindow->window() : QApplication::activeWindow()) {}

bool PXInspectorWindow::event(QEvent* event) {
  // Undo and Redo of a pop-over are those of its document. The editor window's own Undo and Redo
  // items would take the keys too (a tool window passes its shortcuts to its parent): the
  // pop-over claims them first, unless a control inside it (a text field) already did.
  // The key press reaches the window only when no control inside used it.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo), redo = key->matches(QKeySequence::Redo);
    if (undo || redo) {
      // Accepting the ShortcutOverride makes Qt deliver the key as a plain KeyPress, so the undo
      // or redo waits for that second event and runs once per press.
      if (event->type() == QEvent::KeyPress) {
        UndoManager* um = document_ ? document_->undoManager() : nullptr;
        if (um && undo && um->canUndo()) um->undo();
        if (um && redo && um->canRedo()) um->redo();
      }
      // Accepted even with no document or nothing to undo, so the key does not go on to the editor
      // window and change something there.
      event->accept();
      return true;
    }
    // Escape, where no control inside took it, closes the pop-over (the cancel key).
    if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      closeCurrentInspector(this);
      return true;
    }
  }
  return PXSemiTransparentWindow::event(event);
}

PXInspectorWindow::~PXInspectorWindow() {
  if (mainWindow_) mainWindow_->removeEventFilter(this);
}

QString PXInspectorWindow::nibName() const {
  TVX_ASSERT(false, "PXInspectorWindow must be subclassed!");
  return {};
}

PXSemiTransparentWindowContentView* PXInspectorWindow::makeContentView(int direction) {
  return new PXInspectorWindowContentView(this, direction);
}

PXInspectorWindowContentView* PXInspectorWindow::inspectorContentView() const {
  return qobject_cast<PXInspectorWindowContentView*>(contentView());
}

bool PXInspectorWindow::initWithOriginPoint(Point origin, int direction, CompositionDocument* document) {
  // This virtual call runs the whole setup first, so document() is still null in the nib builder
  // and in nibDidLoad; a failed setup leaves it null.
  if (!initWithOriginPoint(origin, direction)) return false;
  document_ = document;
  return true;
}

bool PXInspectorWindow::initWithOriginPoint(Point origin, int direction) {
  const auto nib = nibs().find(nibName());
  if (nib == nibs().end()) {
    logLine(QStringLiteral("PXInspectorWindow: no nib named %1").arg(nibName()));
    return false;
  }
  theContentView_ = (*nib)(*this);
  if (!theContentView_) {
    logLine(QStringLiteral("PXInspectorWindow: the nib %1 could not be built").arg(nibName()));
    return false;
  }
  // Runs before the size is read, so resizing the content view here still counts for the window's
  // size and for initialHeight().
  nibDidLoad();
  TVX_ASSERT(theContentView_, "contentView was nil!");
  initialViewSize_ = Size(float(theContentView_->width()), float(theContentView_->height()));
  initWithContentView(theContentView_, initialViewSize_, origin, direction);
  makeSureWindowIsUnclipped();
  // Once the user moves or resizes the editor window it is not moved back at closing.
  if (mainWindow_) mainWindow_->installEventFilter(this);
  return true;
}

void PXInspectorWindow::moveMainWindowBy(float dx) {
  if (!mainWindow_ || dx == 0) return;
  // The tracker gets the start and the distance before the animation begins, so that the moves it
  // causes can be told from the user's.
  const QPoint from = mainWindow_->pos();
  // On the y-up plane a horizontal move is the same number.
  moveBack_.beginOwnMove(Point(float(from.x()), float(from.y())), dx);
  // Owned by the editor window, not by the pop-over, so the move back started at closing can
  // finish after the pop-over is gone.
  auto* animation = new QPropertyAnimation(mainWindow_, "pos", mainWindow_);
  animation->setDuration(kMainWindowAnimationMs);
  animation->setStartValue(from);
  // Rounded to whole pixels: from x 100, a dx of -12.6 ends at 87.
  animation->setEndValue(from + QPoint(int(std::lround(dx)), 0));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PXInspectorWindow::makeSureWindowIsUnclipped() {
  const Rect f = frame();
  const Rect screenFrame = screen::screenFrameAt(currentOriginPoint());
  if (screenFrame.isEmpty()) return;
  // The plan is worked out from the frame before anything moves, so its pointer, editor window and
  // frame changes belong together.
  const popover::UnclipPlan plan = popover::unclipPlan(f, screenFrame);
  if (plan.frame == f) return;
  if (plan.fixPointer) fixTriangle();
  if (plan.pointerYBy != 0) moveTriangleYBy(plan.pointerYBy);
  if (plan.pointerXBy != 0) contentView()->moveTriangleXBy(plan.pointerXBy);
  if (plan.mainWindowDx != 0) moveMainWindowBy(plan.mainWindowDx);
  setFrame(plan.frame);
  contentView()->update();
}

bool PXInspectorWindow::isOwnParentMove(QPoint p) {
  // Moves of the editor window count here while it is the parent and in eventFilter otherwise, so
  // the tracker hears of each by one route.
  if (parentWindow() != mainWindow_) return false;
  return moveBack_.mainWindowMoved(Point(float(p.x()), float(p.y())));
}

bool PXInspectorWindow::eventFilter(QObject* watched, QEvent* event) {
  // The editor window closed or was hidden: the pop-over goes with it.
  if (watched == mainWindow_ && event->type() == QEvent::Hide && !mainWindow_->isMinimized() && !closing_) {
    closeCurrentInspector(this);
    return PXSemiTransparentWindow::eventFilter(watched, event);
  }
  // The main window's moves while it is not (yet) the parent; as parent the base sees them.
  if (watched == mainWindow_ && watched != parentWindow()) {
    if (event->type() == QEvent::Move) {
      const QPoint now = mainWindow_->pos();
      moveBack_.mainWindowMoved(Point(float(now.x()), float(now.y())));
    } else if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      // The first resize of a new window carries an invalid old size and does not count as a
      // change by the user.
      if (resize->oldSize().isValid() && resize->oldSize() != resize->size()) moveBack_.mainWindowResized();
    }
  }
  return PXSemiTransparentWindow::eventFilter(watched, event);
}

void PXInspectorWindow::closeCurrentInspector(QObject* sender) {
  if (closing_) return;
  // Set before anything is announced, so an observer or a hide event that asks for closing again
  // returns at once.
  closing_ = true;
  if (moveBack_.toMoveBack() != 0) moveMainWindowBy(moveBack_.moveBackDx());
  // Both announcements go out before the base class closes the window, so listeners are handed a
  // live pop-over.
  NotificationCenter::defaultCenter().post(kTavoluxInspectorClosedNotificationName, nullptr,
                                          {{QStringLiteral("inspector"), QVariant::fromValue<QObject*>(this)}});
  emit closed();
  if (mainWindow_) mainWindow_->removeEventFilter(this);
  PXSemiTransparentWindow::closeCurrentInspector(sender);
}

void PXInspectorWindow::resizeToHeight(float height, bool) {
  fixTriangle();
  const Rect f = popover::resizedToHeight(frame(), height, contentView()->openTriangleDirection());
  mySize_.height = height;
  setFrame(f);
  contentView()->update();
}

void PXInspectorWindow::moveWindowBy(Point offset) {
  Rect f = frame();
  f.origin = f.origin + offset;
  setFrame(f);
}

}  // namespace tvx
