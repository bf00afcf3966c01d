/*
 * Carries out what the record flow asks of the program's windows, using Qt for the windows and
 * direct xcb requests where Qt gives no answer. Windows minimised or hidden for a recording are
 * remembered in one list, which restoreHiddenWindows empties; the main window is kept out of it
 * and has its own calls. The start hint is a single label, made on first use and then reused.
 * Sidebar and dock icon requests go to handlers and do nothing while none is set.
 */
#include "frontend/WidgetRecordFlowHost.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include "editor/window/view/CompositionMainWindow.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/display/WindowActivation.h"
#include "platform/ui/WindowStartState.h"

namespace tvx {

namespace {
// Without a window manager nothing minimises a window (nor shows it in a task bar): it is
// hidden instead.
bool windowManagerRuns() {
  // Without an X11 connection, as on a Wayland session, the answer is NO and the callers hide
  // their windows instead of minimising them.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  static const char name[] = "_NET_SUPPORTING_WM_CHECK";
  // The third argument asks for an existing atom only, so a name no client has used yields
  // XCB_ATOM_NONE. The length leaves out the terminating zero.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
  bool running = false;
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // Four bytes are exactly one window id; an absent property has length 0 and counts as no
    // manager.
    if (p && xcb_get_property_value_length(p) == 4) {
      // The window it names still exists: the manager has not gone.
      const xcb_window_t check = *static_cast<xcb_window_t*>(xcb_get_property_value(p));
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, check), nullptr);
      // For a window that no longer exists the server answers with an error, and the reply is
      // null.
      running = a != nullptr;
      std::free(a);
    }
    std::free(p);
  }
  std::free(atom);
  return running;
}

// Everything sent to the X server so far has been carried out (a window unmapped is off the
// screen before the recorder reads it).
void roundTripToServer() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  // The server handles one connection's requests in order, so the reply to this small query shows
  // that those before it were processed. The reply itself is not needed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}
}  // namespace

WidgetRecordFlowHost::~WidgetRecordFlowHost() { delete startHint_.data(); }

void WidgetRecordFlowHost::orderMainWindowOut() {
  if (mainWindow_) mainWindow_->hide();
}

void WidgetRecordFlowHost::minimiseMainWindow() {
  if (!mainWindow_) return;
  if (windowManagerRuns())
    mainWindow_->showMinimized();
  else
    mainWindow_->hide();
}

void WidgetRecordFlowHost::showMainWindowFront() {
  if (!mainWindow_) return;
  ui::forgetMinimisedStartState(*mainWindow_);
  if (mainWindow_->isMinimized()) mainWindow_->showNormal();
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void WidgetRecordFlowHost::minimise(QWidget* w) {
  if (windowManagerRuns())
    w->showMinimized();
  else
    w->hide();
  // The main window is left out because restoreHiddenWindows must not bring it back, and a window
  // is listed once even if it is minimised twice.
  if (w != mainWindow_ && !minimised_.contains(w)) minimised_.append(w);
}

void WidgetRecordFlowHost::minimiseDocumentWindows() {
  // Windows the user had already minimised are skipped, so they do not enter the list and stay
  // minimised after the recording.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<CompositionMainWindow*>(w) && w->isVisible() && !w->isMinimized()) minimise(w);
}

void WidgetRecordFlowHost::hideProgram() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->isMinimized() || w == startHint_) continue;
    if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    minimise(w);
  }
}

void WidgetRecordFlowHost::restoreHiddenWindows() {
  // The list is emptied before any window is shown, so a second call finds nothing to restore.
  const QList<QPointer<QWidget>> windows = std::exchange(minimised_, {});
  for (const QPointer<QWidget>& w : windows) {
    if (!w) continue;  // closed meanwhile
    if (w->isMinimized())
      w->showNormal();
    else if (w->isHidden())
      w->show();
    else
      continue;  // brought back by the user meanwhile
    w->raise();
  }
}

void WidgetRecordFlowHost::showStartHint(const Screen& screen, const QString& text) {
  // Font and style are set only on creation; doubling the size on every call would make the text
  // grow from one recording to the next.
  if (!startHint_) {
    // Above everything, never focused, clicks pass through: a message only.
    auto* hint = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                         Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    hint->setObjectName(QStringLiteral("startHint"));
    hint->setAttribute(Qt::WA_ShowWithoutActivating);
    hint->setAlignment(Qt::AlignCenter);
    hint->setMargin(24);
    QFont font = hint->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    hint->setFont(font);
    hint->setStyleSheet(QStringLiteral("QLabel { background: rgb(20, 20, 20); color: white; }"));
    startHint_ = hint;
  }
  startHint_->setText(text);
  // Applies the style sheet and font first, so that adjustSize measures the label as it will be
  // drawn.
  startHint_->ensurePolished();
  startHint_->adjustSize();
  // Centred on the recording's screen, in Qt's own (scaled) coordinates.
  QScreen* on = QGuiApplication::primaryScreen();
  // The screen is matched by name; without a match the primary screen is used.
  for (QScreen* q : QGuiApplication::screens())
    if (q->name() == screen.name) on = q;
  const QRect area = on ? on->geometry() : QRect(0, 0, 800, 600);
  // On a 1920 by 1080 screen at the origin the centre is (959, 539), so a 300 by 100 hint is
  // placed at (809, 489).
  startHint_->move(area.center() - QPoint(startHint_->width() / 2, startHint_->height() / 2));
  startHint_->show();
  startHint_->raise();
}

void WidgetRecordFlowHost::hideStartHint() {
  if (!startHint_ || startHint_->isHidden()) return;
  startHint_->hide();
  // Lets Qt work through the events pending after the hide. User input stays queued, so no click
  // or key starts an action in the middle; the round trip then waits for the server.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  roundTripToServer();
}

void WidgetRecordFlowHost::activateOwnProgram() {
  if (mainWindow_) mainWindow_->activateWindow();
}

void WidgetRecordFlowHost::activateProgram(const ProcessSerial& program) {
  // A window id of 0 means there is no window to activate.
  if (program.windowId) activateWindow(program.windowId);
}

void WidgetRecordFlowHost::selectSidebarRow(int row) {
  if (selectSidebarRowHandler) selectSidebarRowHandler(row);
}

void WidgetRecordFlowHost::setRecordDockIcon(bool recording) {
  if (dockIconHandler) dockIconHandler(recording);
}

void WidgetRecordFlowHost::setCurrentlyIdling(bool idling) {
  MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(idling);
}

void WidgetRecordFlowHost::beep() { QApplication::beep(); }

}  // namespace tvx
