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
  ASSERT_TRUE(test::waitUntil([&] { return (window = test::topLevelWindowOfProcess(x, program.processId())) != 0; }, 30000));
  // The first frame is drawn once the window is exposed.
  test::pumpFor(700);
  const QImage shot = test::windowPicture(x, window);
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
