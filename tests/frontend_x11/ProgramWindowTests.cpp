// tavolux started as a program on the test X server: its main window as a user sees it (read
// back from the server and saved under the build's screenshots folder), and a clean end on
// SIGTERM.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "PrivateBus.h"
#include "XClient.h"
#include "frontend/MainWindowViews.h"

namespace tvx {
namespace {

// The viewable top-level window of the process, or 0.
xcb_window_t windowOfProcess(test::XClient& x, qint64 pid) {
  xcb_connection_t* c = x.connection();
  const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr);
  if (!tree) return 0;
  xcb_window_t found = 0;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (p && a && g && xcb_get_property_value_length(p) == 4 &&
        *static_cast<quint32*>(xcb_get_property_value(p)) == quint32(pid) && a->map_state == XCB_MAP_STATE_VIEWABLE &&
        !a->override_redirect && g->width > 400)
      found = children[i];
    free(p);
    free(a);
    free(g);
  }
  free(tree);
  return found;
}

QImage windowPicture(test::XClient& x, xcb_window_t window) {
  xcb_connection_t* c = x.connection();
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!g) return {};
  const int w = g->width, h = g->height;
  free(g);
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
  if (!img || img->depth < 24) {
    free(img);
    return {};
  }
  QImage out(xcb_get_image_data(img), w, h, QImage::Format_RGB32);
  out = out.copy();
  free(img);
  return out;
}

bool near(QRgb p, QColor c, int tolerance = 4) {
  return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
         std::abs(qBlue(p) - c.blue()) <= tolerance;
}

TEST(ProgramWindow, MainWindowWithSidebarButtonsAndMenuBar) {
  QString why;
  if (test::privateSessionBus(&why).isEmpty()) GTEST_SKIP() << "no private session bus: " << qPrintable(why);
  // The program grabs the start hot keys and shows a window: no other test process meanwhile.
  test::DisplayLock display;
  test::XClient x;
  ASSERT_TRUE(x.ok());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // The system-audio sink is left out: the sound suites own the test's sound server.
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/tavolux-test"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(TAVOLUX_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted());
  xcb_window_t window = 0;
  ASSERT_TRUE(test::waitUntil([&] { return (window = windowOfProcess(x, program.processId())) != 0; }, 30000));
  // The first frame is drawn once the window is exposed.
  test::pumpFor(700);
  const QImage shot = windowPicture(x, window);
  ASSERT_FALSE(shot.isNull());
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  shot.save(QDir(dir).filePath(QStringLiteral("main-window.png")));

  EXPECT_GE(shot.width(), 700);
  // Down the sidebar's middle: its grey, and the selected first row's blue ramp above it.
  int selected = -1, grey = -1;
  for (int y = 0; y < shot.height(); ++y) {
    const QRgb p = shot.pixel(140, y);
    if (selected < 0 && near(p, MyOutlineView::selectionBottomColor(), 8)) selected = y;
    if (near(p, MyOutlineView::backgroundColor())) grey = y;
  }
  EXPECT_GT(selected, 90) << "the selected row lies under the menu bar and the button bar";
  EXPECT_GT(grey, selected) << "the sidebar's grey below the rows";
  // The pane container's ramp at its bottom: grey 0.8.
  EXPECT_TRUE(near(shot.pixel(shot.width() - 20, shot.height() - 3), QColor(204, 204, 204), 6))
      << std::hex << shot.pixel(shot.width() - 20, shot.height() - 3);
  // The button bar: the record buttons' blue screens in its top band.
  int blue = 0;
  for (int xPos = 0; xPos < shot.width(); ++xPos)
    for (int y = 20; y < selected; ++y)
      if (near(shot.pixel(xPos, y), QColor(140, 184, 235), 12)) ++blue;
  EXPECT_GT(blue, 4 * 500) << "four screens of the record buttons";

  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace tvx
