// main() of every test suite: an application object of the kind the suite needs, then GoogleTest.

#include <gtest/gtest.h>

#include <QStandardPaths>
#ifdef TAVOLUX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests never touch the developer's own folders.
  QStandardPaths::setTestModeEnabled(true);
#ifdef TAVOLUX_TEST_OFFSCREEN
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
