// tavolux-recorder on the headless sway session of scripts/wayland-session reading the screen
// through X11 (XWayland), as it does without the desktop's screen-cast stream: a rootless
// XWayland keeps the pixels of its root window to itself, so no picture of the screen can be
// read. The recording still ends normally, and its notes tell the GUI program so, which says it
// in a sentence for the user.

#include <gtest/gtest.h>

#include <QDir>

#include "RecorderDriver.h"
#include "WaylandSupport.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {
namespace {

TEST(XWaylandCaptureTest, AScreenWhosePixelsCannotBeReadIsSaidAtTheEnd) {
  QString why;
  const std::optional<WaylandSession> session = WaylandSession::fromEnvironment(&why);
  if (!session) GTEST_SKIP() << qPrintable(why);
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.XWaylandCapture");
  QDir(System::defaultsFolder(domain)).removeRecursively();
  UserDefaults defaults(domain);
  defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());

  RecorderDriver driver;
  ASSERT_TRUE(driver.ok());
  driver.setChildSetup(endsWithTheTest());
  useSessionDisplays(driver.environment(), *session);
  ASSERT_TRUE(driver.vend());
  ASSERT_TRUE(driver.launch());
  ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();
  RecordRequestInputs in;
  in.tavoluxState = 1;  // a fixed area
  Screen screen;
  screen.serverFrame = QRect(0, 0, 1920, 1080);
  screen.frame = QRectF(0, 0, 1920, 1080);
  screen.isMain = true;
  in.screens = {screen};
  in.captureRect = QRectF(200, 300, 640, 360);
  ASSERT_EQ(driver.prepare(driver.buildRequest(defaults, in)).type(), QDBusMessage::ReplyMessage)
      << driver.output().toStdString();
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  pumpFor(5500);  // past the recording's 5 s minimum
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"), 60000)) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());

  QStringList kinds;
  for (const QVariantMap& note : driver.notes()) kinds << note.value(QString::fromLatin1(recording_note::kKind)).toString();
  EXPECT_EQ(kinds.join(',').toStdString(), recording_note::kScreenUnread) << driver.output().toStdString();
  EXPECT_EQ(AppController::recordingNotesText(driver.notes()).toStdString(),
            localizedString(QStringLiteral("_Recording_ScreenUnread")).toStdString());
  QDir(System::defaultsFolder(domain)).removeRecursively();
}

}  // namespace
}  // namespace tvx::test
