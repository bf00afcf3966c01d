#pragma once
// What the suites that drive a recording against the scripted fake recorder set up alike: a
// private session bus, the fake recorder's log and empty script, user defaults of the test's
// own domain, the hot-key table over them, and a controller pointed at all of it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "PrivateBus.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

class FakeRecorderFixture : public ::testing::Test {
 protected:
  // Offscreen (the hot keys must not grab combinations on the X server that scripts/test runs,
  // where the X11 suites hold them under the display lock), the bus, the log and the defaults
  // of the domain "<domainPrefix>.<test name>". Answers why it cannot run; empty when it can.
  QString setUpFakeRecorder(const QString& domainPrefix) {
    qunsetenv("DISPLAY");
    QString why;
    if (privateSessionBus(&why).isEmpty()) return QStringLiteral("no private session bus: ") + why;
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    logPath_ = dir_.filePath(QStringLiteral("child.log"));
    qputenv("TAVOLUX_FAKE_RECORDER_LOG", logPath_.toLocal8Bit());
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "");
    domain_ = domainPrefix + QLatin1Char('.') +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    defaults_->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    return {};
  }
  // The hot keys from the test's defaults, one 1280 × 800 main screen, the test's folder for
  // the movies and the fake recorder in place of the real one.
  void setUpController(AppController& controller) {
    {
      LogCapture quiet;  // no X server: the start keys cannot be grabbed
      table_.lateInit({}, defaults_.get());
    }
    controller.setHotKeysController(&table_);
    controller.setDefaults(defaults_.get());
    controller.setScreensSource([] { return QList<Screen>{mainScreenForTests()}; });
    controller.setRecordingsFolder(dir_.path());
    controller.setRecorderExecutable(QStringLiteral(TAVOLUX_FAKE_RECORDER));
    controller.setSandboxed(false);
  }
  void tearDownFakeRecorder() {
    defaults_.reset();
    if (!domain_.isEmpty()) QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  static Screen mainScreenForTests() {
    Screen main;
    main.frame = QRectF(0, 0, 1280, 800);
    main.isMain = true;
    return main;
  }

  QStringList log() const {
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  bool logged(const QString& line) const { return log().contains(line); }
  // A line the fake recorder writes once its caller got that far: it comes within a second
  // usually, and the wait is long only so that a slow build (the sanitizers') is not taken for a
  // stop.
  bool waitLogged(const QString& line) { return waitUntil([&] { return logged(line); }, 30000); }

  QTemporaryDir dir_;
  QString logPath_, domain_;
  std::unique_ptr<UserDefaults> defaults_;
  AppHotKeys table_;
};

}  // namespace tvx::test
