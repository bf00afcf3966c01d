/*
 * Writes composition packages, opens one in its editor window and turns widgets into PNG files
 * named after the running GoogleTest test. A session registers the editor's services, opens the
 * package and then looks up the window belonging to that document. It holds the window by QPointer
 * and the document by weak reference, so a test may close either one early. The accessors then
 * answer null or an empty list. Window pictures, automatic or asked for, all end in
 * saveWidgetScreenshot.
 */
#include "EditorWindowHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorServices.h"
#include "platform/ui/ScreenFit.h"

namespace tvx::test {

namespace {

const char* viewName(EditorPaneKind kind) {
  switch (kind) {
    case EditorPaneKind::Canvas: return "canvas";
    case EditorPaneKind::Timeline: return "timeline";
    case EditorPaneKind::Inspector: return "inspector";
    case EditorPaneKind::ControllerBar: return "controllerbar";
  }
  // Reached for a kind not listed above; the picture's name then ends in a bare hyphen.
  return "";
}

// A parameterized suite's name holds a slash, as in Sizes/WindowTest, and so gives nested folders,
// which mkpath creates.
QString screenshotFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString suite = info ? QString::fromUtf8(info->test_suite_name()) : QStringLiteral("unnamed");
  return QStringLiteral(TAVOLUX_BUILD_DIR "/screenshots/") + suite;
}

// The slash in a parameterized test's name is replaced, Opens/0 giving Opens_0, since it would
// otherwise point into a subfolder that nobody creates.
QString testName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  QString name = info ? QString::fromUtf8(info->name()) : QStringLiteral("unnamed");
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return name;
}

}  // namespace

// The static's initializer runs on the first call only; later calls do nothing, even after
// compositionServices() was reset.
void useEditorServices() {
  static const bool registered = [] {
    registerEditorServices();
    // As the program does: its windows fit the screen.
    ui::keepWindowsOnScreen();
    return true;
  }();
  (void)registered;
}

bool savePackageAndClose(const Ref<CompositionDocument>& document, const QString& path) {
  DocumentError error;
  const bool saved = document->saveToURL(path, SaveOperation::SaveAs, &error);
  // ADD_FAILURE does not leave the function, so the document is closed after a failed save too.
  if (!saved) ADD_FAILURE() << "fixture not saved: " << error.localizedFailureReason.toStdString();
  document->close();
  return saved;
}

bool writeFixturePackage(const QString& path) {
  auto document = create<CompositionDocument>();
  document->compositionObjectContainer()->setCanvasSize(QSizeF(640, 480));
  if (!document->addShapeOfShapeKind(1)) return false;
  return savePackageAndClose(document, path);
}

QString saveWidgetScreenshot(QWidget* widget, const QString& view) {
  const QString folder = screenshotFolder();
  QDir().mkpath(folder);
  const QString file = folder + QLatin1Char('/') + testName() + QLatin1Char('-') + view + QStringLiteral(".png");
  return widget && widget->grab().save(file) ? file : QString();
}

// With label "before", the canvas of test Opens becomes Opens-before-canvas.png; without distinct
// labels a second set in one test overwrites the first.
QStringList saveWindowScreenshots(CompositionMainWindow& window, const QString& label) {
  const QString prefix = label.isEmpty() ? QString() : label + QLatin1Char('-');
  QStringList written;
  const auto save = [&](QWidget* widget, const QString& view) {
    const QString file = saveWidgetScreenshot(widget, prefix + view);
    if (!file.isEmpty()) written.append(file);
  };
  save(&window, QStringLiteral("window"));
  for (EditorPaneKind kind : kEditorPaneCreationOrder) save(window.hostView(kind), QString::fromLatin1(viewName(kind)));
  return written;
}

EditorWindowSession::EditorWindowSession(const QString& packagePath) {
  useEditorServices();
  auto document = openCompositionPackage(packagePath);
  // window_ stays null here, which is how ok() reports the failure.
  if (!document) return;
  document_ = document;
  window_ = editorWindowForDocument(*document);
  if (window_) {
    window_->activateWindow();
    if (!QTest::qWaitForWindowExposed(window_)) ADD_FAILURE() << "the editor window was not shown";
  }
}

EditorWindowSession::~EditorWindowSession() {
  // Pictures come first because they need the open window. HasFailure() looks at the running test,
  // so the session has to end within it.
  if (window_ && (::testing::Test::HasFailure() || qEnvironmentVariableIntValue("TAVOLUX_SCREENSHOTS") == 1)) {
    const QStringList files = saveWindowScreenshots(*window_);
    if (!files.isEmpty()) std::printf("screenshots: %s\n", qPrintable(files.join(QStringLiteral(", "))));
  }
  if (window_) window_->closeDocumentNow();
  if (auto document = document_.lock()) CompositionDocumentController::sharedDocumentController()->closeDocument(document);
  // Runs pending deleteLater() calls now, as no event loop may turn before the next test starts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Ref<CompositionDocument> EditorWindowSession::document() const { return document_.lock(); }

CompositionMainWindowController* EditorWindowSession::controller() const {
  return window_ ? window_->controller() : nullptr;
}

QStringList EditorWindowSession::screenshots(const QString& label) const {
  return window_ ? saveWindowScreenshots(*window_, label) : QStringList();
}

}  // namespace tvx::test
