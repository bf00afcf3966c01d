#pragma once
// The base of the editor window suites on the test X server: the editor's services and classes,
// the display's lock, the X connection with its XTest input, a temporary folder for the package,
// the package opened in its real window, and the keyboard focus given to a window as the X
// server gives it. Each suite writes its own package. Header-only: the suites that include it
// link the X test client.

#include <gtest/gtest.h>

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "EditorWindowDriving.h"
#include "EditorWindowHarness.h"
#include "XClient.h"
#include "composition/CoreClasses.h"
#include "composition/CompositionBaseObject.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {

// Keys of the test X server's keyboard, as XTest presses them.
inline constexpr quint32 kKeysymSpace = 0x0020;
inline constexpr quint32 kKeysymA = 0x0061;
inline constexpr quint32 kKeysymC = 0x0063;
inline constexpr quint32 kKeysymV = 0x0076;
inline constexpr quint32 kKeysymX = 0x0078;
inline constexpr quint32 kKeysymZ = 0x007a;
inline constexpr quint32 kKeysymBackSpace = 0xff08;
inline constexpr quint32 kKeysymReturn = 0xff0d;
inline constexpr quint32 kKeysymEscape = 0xff1b;
inline constexpr quint32 kKeysymRight = 0xff53;
inline constexpr quint32 kKeysymShift = 0xffe1;
inline constexpr quint32 kKeysymControl = 0xffe3;
inline constexpr quint32 kKeysymAlt = 0xffe9;
inline constexpr quint32 kKeysymDelete = 0xffff;

class EditorWindowFixture : public ::testing::Test {
 protected:
  // The bound for waits on an outcome (a window shown, the keyboard given): generous, since a
  // loaded machine may take seconds to get there; a wait ends as soon as the outcome is there.
  static constexpr int kOutcomeMs = 30000;

  // The editor's services and the core classes, the X server (with XTest unless `needsXTest` is
  // false) and the temporary folder; `package` is `packageName` in that folder. Call it through
  // ASSERT_NO_FATAL_FAILURE.
  void prepare(const QString& packageName, bool needsXTest = true) {
    useEditorServices();
    registerCoreClasses();
    ASSERT_TRUE(x.ok());
    if (needsXTest) { ASSERT_TRUE(x.hasXTest()); }
    ASSERT_TRUE(dir.isValid());
    package = dir.filePath(packageName);
  }
  // As prepare, with the one-oval fixture package written as `packageName`.
  void prepareFixturePackage(const QString& packageName, bool needsXTest = true) {
    ASSERT_NO_FATAL_FAILURE(prepare(packageName, needsXTest));
    ASSERT_TRUE(writeFixturePackage(package));
  }

  // Opens `package` in its real window; `window` and `controller` are then that window's.
  void openSession(std::unique_ptr<EditorWindowSession>& session) {
    session = std::make_unique<EditorWindowSession>(package);
    ASSERT_TRUE(session->ok());
    window = session->window();
    controller = session->controller();
  }

  // Gives the X keyboard focus to a top-level window and waits until the toolkit has it active
  // and `ready` (when given) holds.
  void focus(QWidget* w, const std::function<bool()>& ready = {}, int timeoutMs = kOutcomeMs) {
    x.focus(xcb_window_t(w->winId()));
    x.sync();
    ASSERT_TRUE(waitUntil([&] { return w->isActiveWindow() && (!ready || ready()); }, timeoutMs))
        << "the window did not get the keyboard";
  }

  // The names of the window's selected objects, in the selection's order.
  QStringList selection() const {
    QStringList out;
    for (const auto& o : controller->selectedObjects()) out << o->name();
    return out;
  }

  // The pointer and the keyboard are the test X server's, shared with every suite on it: the
  // lock comes first, so that no other test process draws on the display meanwhile.
  DisplayLock lock;
  XClient x;
  XInput input{x};
  QTemporaryDir dir;
  QString package;
  QPointer<CompositionMainWindow> window;
  CompositionMainWindowController* controller = nullptr;
};

}  // namespace tvx::test
