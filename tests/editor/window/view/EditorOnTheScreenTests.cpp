// The editor window on a 1920 × 1080 screen under a window manager, at scale 1 and at scale 2
// (QT_SCALE_FACTOR=2: 960 × 540 logical pixels): the frame, its panes and its sheets lie within
// the screen's free area. Each scale runs in a child process on a private X server with openbox.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>

#include "../../../support/editor/EditorWindowDriving.h"
#include "../../../support/editor/EditorWindowHarness.h"
#include "XClient.h"
#include "composition/CoreClasses.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "editor/window/view/CanvasResizeSheet.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorToolbar.h"

namespace tvx::test {
namespace {

constexpr const char* kChildMarker = "TAVOLUX_SCREEN_FIT_CHILD";
constexpr int kOutcomeMs = 30000;

// The window manager's frame window holding `window` (the ancestor that is a child of the root),
// in X server coordinates.
QRect managedFrame(XClient& x, xcb_window_t window) {
  xcb_connection_t* c = x.connection();
  for (;;) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return {};
    const xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == x.root() || parent == XCB_WINDOW_NONE) break;
    window = parent;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!g) return {};
  const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
  std::free(g);
  return r;
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Waits until the window manager framed `w` and the frame stands within the free area.
::testing::AssertionResult framedWithin(QWidget* w, const QRect& free) {
  const bool ok = waitUntil(
      [&] {
        return w->isVisible() && w->windowHandle() && !w->windowHandle()->frameMargins().isNull() &&
               free.contains(w->frameGeometry());
      },
      kOutcomeMs);
  if (ok) return ::testing::AssertionSuccess();
  const QRect f = w->frameGeometry();
  return ::testing::AssertionFailure() << w->objectName().toStdString() << " frame " << f.x() << "," << f.y() << " "
                                       << f.width() << " x " << f.height() << " outside " << free.width() << " x "
                                       << free.height();
}

TEST(EditorOnTheScreenChild, FrameSheetsAndPanesLieWithinTheFreeArea) {
  if (qgetenv(kChildMarker) != "1") GTEST_SKIP() << "runs in the child process of the screen test";
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  useEditorServices();
  registerCoreClasses();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString package = dir.filePath(QStringLiteral("Screen.tavolux"));
  ASSERT_TRUE(writeFixturePackage(package));
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  QScreen* screen = window->screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->devicePixelRatio(), scale);
  const QRect free = screen->availableGeometry();
  EXPECT_EQ(screen->geometry().size(), QSize(1920, 1080) / scale);

  ASSERT_TRUE(framedWithin(window, free));
  if (scale == 1) { EXPECT_EQ(window->size(), QSize(1200, 740)) << "the window's own size where it fits"; }
  // Every pane and the toolbar's last items on the screen, none squeezed away.
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    QWidget* host = window->hostView(kind);
    SCOPED_TRACE(host->objectName().toStdString());
    EXPECT_TRUE(host->isVisible());
    EXPECT_GT(host->width(), 40);
    EXPECT_GT(host->height(), 20);
    EXPECT_TRUE(free.contains(globalRect(host)));
  }
  for (const QString& id : {toolbar::kRecord, toolbar::kExport}) {
    QWidget* item = window->toolbar()->itemWidget(id);
    ASSERT_NE(item, nullptr) << id.toStdString();
    EXPECT_TRUE(item->isVisible()) << id.toStdString();
    EXPECT_TRUE(free.contains(globalRect(item))) << id.toStdString();
  }
  // The X server's frame of the window (the window manager's frame around it): within the
  // screen's pixels.
  XClient x;
  ASSERT_TRUE(x.ok());
  QRect frame;
  EXPECT_TRUE(waitUntil(
      [&] {
        frame = managedFrame(x, xcb_window_t(window->winId()));
        return QRect(0, 0, 1920, 1080).contains(frame);
      },
      kOutcomeMs))
      << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
  EXPECT_GT(frame.width(), window->width() * scale - 1) << "the frame is the window manager's, around the window";

  // Its sheets: the save panel and the canvas size sheet.
  window->saveDocumentAs();
  auto* panel = waitForVisibleChild<QFileDialog>(window, QStringLiteral("savePanel"), kOutcomeMs);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(framedWithin(panel, free));
  panel->reject();
  window->showResizeCanvasSheet();
  QDialog* sheet = window->canvasResizeSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(framedWithin(sheet, free));
  sheet->reject();
  session.screenshots(QStringLiteral("scale-%1").arg(scale));
}

TEST(EditorOnTheScreen, FitsAt1920x1080AtScaleOneAndTwo) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) << "scripts/deps installs openbox";
  for (const char* scale : {"1", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    qputenv("QT_SCALE_FACTOR", scale);
    const ChildRun run = runUnderWindowManager("EditorOnTheScreenChild.*", kChildMarker, QSize(1920, 1080));
    qunsetenv("QT_SCALE_FACTOR");
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
  }
}

}  // namespace
}  // namespace tvx::test
