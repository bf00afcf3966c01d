// main() of every test suite: an application object of the kind the suite needs, then GoogleTest.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <string>
#include <unistd.h>
#ifdef TAVOLUX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Each suite process gets a home of its own under the one it was given. Settings, caches and
// data live under the home in test mode, and ctest runs suites side by side: with a shared home
// one suite's user defaults (a test server's address, say) were merged into another's file.
// Children the tests start (a suite that runs itself as the child half, too) inherit and keep
// it. The folder is removed when the suite ends.
class ProcessHome {
 public:
  ProcessHome() {
    if (!qEnvironmentVariableIsEmpty(kMarker)) return;
    const QByteArray parent = qEnvironmentVariableIsEmpty("HOME") ? QByteArray("/tmp") : qgetenv("HOME");
    std::string pattern = parent.toStdString() + "/suite-XXXXXX";
    if (char* made = mkdtemp(pattern.data())) {
      path_ = QString::fromStdString(made);
      qputenv("HOME", QByteArray(made));
      qputenv(kMarker, QByteArray(made));
    }
  }
  ~ProcessHome() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }

 private:
  static constexpr const char* kMarker = "TAVOLUX_TEST_SUITE_HOME";
  QString path_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ProcessHome home;
  // Tests never touch the developer's own folders.
  QStandardPaths::setTestModeEnabled(true);
#ifdef TAVOLUX_TEST_OFFSCREEN
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
