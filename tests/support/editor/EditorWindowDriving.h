#pragma once
// Driving the editor window as a user does, for the suites on the test X server: a menu item
// picked with the mouse, a file panel answered by typing into its name field, a child window
// waited for. Header-only: the suites that include it link the X test client.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "XClient.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {

// Picks a menu item through the menu bar with the mouse.
inline void chooseMenuItem(CompositionMainWindow* window, EditorMenu which, const QString& command, int timeoutMs) {
  QMenuBar* bar = window->menuBar();
  QMenu* menu = window->menu(which);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, timeoutMs)) << "the menu did not open";
  QAction* item = window->action(command);
  ASSERT_NE(item, nullptr) << command.toStdString();
  ASSERT_TRUE(item->isEnabled()) << command.toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Types a name into a file panel, dismisses the completion list and clicks the accept button,
// as a user does: into the name field once it has the keyboard. While the field has no focus
// the panel selects each existing folder the typed path passes through (/tmp, ...) and keeps
// it, and a selection wins over the typed name: Save would open that folder instead of saving.
inline void answerPanel(XClient& x, QFileDialog* panel, const QString& path, QDialogButtonBox::StandardButton accept,
                        int timeoutMs) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, timeoutMs));
  auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  x.focus(xcb_window_t(panel->winId()));
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow() && name->hasFocus(); }, timeoutMs))
      << "the panel's name field did not get the keyboard";
  name->clear();
  QTest::keyClicks(name, path);
  ASSERT_EQ(name->text(), path);
  if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
    completer->popup()->hide();
  auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  QPushButton* button = buttons->button(accept);
  ASSERT_TRUE(button && button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
}

// The pointer and keys of the test X server as a user works them (XTest), each step waited for
// until the toolkit has seen it.
class XInput {
 public:
  explicit XInput(XClient& x) : x_(x) {}
  void moveTo(QPoint global) {
    x_.fakeMotion(global.x(), global.y());
    x_.sync();
    waitUntil([&] { return QCursor::pos() == global; }, 2000);
    QTest::qWait(30);
  }
  // Button 1 is the primary button, 3 the secondary one.
  void button(bool down, int which = 1) {
    x_.fakeButton(which, down);
    x_.sync();
    QTest::qWait(30);
  }
  void click(QPoint global, int which = 1) {
    moveTo(global);
    button(true, which);
    button(false, which);
  }
  void holdKey(quint32 keysym, bool down) {
    x_.fakeKey(x_.keycodeForKeysym(keysym), down);
    x_.sync();
    QTest::qWait(20);
  }
  void tap(quint32 keysym) {
    holdKey(keysym, true);
    holdKey(keysym, false);
  }
  // A key with a modifier held (Ctrl+Z: tapWith(Control_L, z)).
  void tapWith(quint32 modifierKeysym, quint32 keysym) {
    holdKey(modifierKeysym, true);
    tap(keysym);
    holdKey(modifierKeysym, false);
  }

 private:
  XClient& x_;
};

// The pointer's path of a drag while a drag session runs its own event loop: from a timer, the
// pointer moves from `from` to `to` in `steps` steps, then the button is released. Start it with
// the button held, before the session starts.
class ScriptedDragPath {
 public:
  ScriptedDragPath(XClient& x, QPoint from, QPoint to, int steps = 10, int intervalMs = 60) {
    for (int i = 1; i <= steps; ++i)
      steps_.append([&x, from, to, i, steps] {
        x.fakeMotion(from.x() + (to.x() - from.x()) * i / steps, from.y() + (to.y() - from.y()) * i / steps);
        x.sync();
      });
    steps_.append([&x] {
      x.fakeButton(1, false);
      x.sync();
    });
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!steps_.isEmpty()) steps_.takeFirst()();
    });
  }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }

 private:
  QList<std::function<void()>> steps_;
  QTimer timer_;
};

// The visible child of that class and name, once there is one; nullptr when none came in time.
template <class T> T* waitForVisibleChild(QWidget* parent, const QString& name, int timeoutMs) {
  T* found = nullptr;
  waitUntil(
      [&] {
        for (T* w : parent->findChildren<T*>(name))
          if (w->isVisible()) found = w;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

}  // namespace tvx::test
