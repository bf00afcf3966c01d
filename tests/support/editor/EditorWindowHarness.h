#pragma once
// The editor window as a user meets it, for suites on the test X server: a small fixture
// package, the package opened in its real window, and pictures of the window's main views.
//
// Pictures (QWidget::grab() as PNG) go to <build>/screenshots/<suite>/<test>-<view>.png when a
// test fails, and always when TAVOLUX_SCREENSHOTS=1 is set.

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

#include "platform/foundation/Object.h"

namespace tvx {
class CompositionDocument;
class CompositionMainWindow;
class CompositionMainWindowController;
}  // namespace tvx

namespace tvx::test {

// The editor's services in compositionServices(), once per process.
void useEditorServices();

// Writes a composition package at `path`: one oval from 0 to 4 s on a 640 × 480 canvas.
bool writeFixturePackage(const QString& path);
// Saves a document as a package at `path` (a failure is a test failure) and closes it.
bool savePackageAndClose(const Ref<CompositionDocument>& document, const QString& path);

// Saves grab() of a widget as <build>/screenshots/<suite>/<test>-<view>.png; answers the file
// written (empty when none was).
QString saveWidgetScreenshot(QWidget* widget, const QString& view);
// Saves grab() of the window and of each pane host under the screenshots folder of the running
// test; answers the files written.
QStringList saveWindowScreenshots(CompositionMainWindow& window, const QString& label = {});

// Opens a package in its real window (openCompositionPackage, as `tavolux <package>` does) and
// waits until the window is on the screen. On leaving: the pictures (on failure or when asked),
// then the window and its document close without asking.
class EditorWindowSession {
 public:
  explicit EditorWindowSession(const QString& packagePath);
  ~EditorWindowSession();
  EditorWindowSession(const EditorWindowSession&) = delete;
  EditorWindowSession& operator=(const EditorWindowSession&) = delete;

  bool ok() const { return window_ != nullptr; }
  CompositionMainWindow* window() const { return window_; }
  Ref<CompositionDocument> document() const;
  CompositionMainWindowController* controller() const;
  // Pictures now, whatever the outcome (under `label`).
  QStringList screenshots(const QString& label) const;

 private:
  QPointer<CompositionMainWindow> window_;
  WeakRef<CompositionDocument> document_;
};

}  // namespace tvx::test
