// Fitting a window's frame into the free area of its screen, and the fitting of windows as they
// are shown (offscreen: the screen is the offscreen platform's, without a window manager).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/ui/ScreenFit.h"

using namespace tvx::ui;

TEST(ScreenFit, FramesKeepTheirSizeWhereItFitsAndShrinkToTheFreeAreaOtherwise) {
  // A 1920 × 1080 screen at scale 2 is 960 × 540 logical pixels; a panel takes 30 at the top.
  const QRect free(0, 30, 960, 510);
  const QMargins frame(1, 20, 1, 4);  // title bar and borders
  struct Case {
    const char* what;
    QRect wanted;
    QSize minimum;  // of the contents
    QRect expected;
  } cases[] = {
      {"fits: kept", {100, 80, 600, 400}, {200, 100}, {100, 80, 600, 400}},
      {"hangs off the right and bottom: moved in", {700, 300, 600, 400}, {200, 100}, {360, 140, 600, 400}},
      {"above the panel: moved down", {10, 0, 300, 200}, {0, 0}, {10, 30, 300, 200}},
      {"too large: the free area", {0, 0, 2402, 1504}, {320, 180}, {0, 30, 960, 510}},
      {"too wide only: as wide as the free area", {50, 40, 1200, 300}, {100, 100}, {0, 40, 960, 300}},
      {"the minimum fits: not below it", {0, 30, 100, 100}, {300, 200}, {0, 30, 302, 224}},
      {"even the minimum does not fit: the free area", {0, 30, 400, 300}, {1000, 600}, {0, 30, 960, 510}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fittedFrame(c.wanted, c.minimum, frame, free), c.expected);
  }
  // No free area known: the frame as it is.
  EXPECT_EQ(fittedFrame(QRect(5, 5, 5000, 5000), QSize(), frame, QRect()), QRect(5, 5, 5000, 5000));
}

TEST(ScreenFit, ShownWindowsFitTheScreenAndGiveUpTheirMinimumWhereItCannotFit) {
  keepWindowsOnScreen();
  keepWindowsOnScreen();  // twice: one fitter
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect free = screen->availableGeometry();

  QDialog dialog;
  dialog.resize(free.width() * 2, free.height() * 2);
  dialog.move(free.topLeft() + QPoint(40, 40));
  auto* layout = new QVBoxLayout(&dialog);
  auto* content = new QWidget;
  content->setMinimumSize(free.width() + 300, 50);
  layout->addWidget(content);
  dialog.show();
  EXPECT_TRUE(free.contains(dialog.frameGeometry())) << dialog.frameGeometry().width() << " x "
                                                     << dialog.frameGeometry().height();
  EXPECT_LE(dialog.minimumWidth(), free.width()) << "the minimum gave way";

  // A frameless window places itself.
  QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
  frameless.resize(free.width() + 100, 100);
  frameless.show();
  EXPECT_EQ(frameless.width(), free.width() + 100);
}
