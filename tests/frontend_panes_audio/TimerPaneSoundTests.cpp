// The Timer pane's countdown sound preview on the private sound server: it is heard on the
// default output as it is when the sound is chosen, and nowhere else.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "PulseTestSupport.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/SetUpPanes.h"
#include "frontend/panes/TimerPane.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

// Makes each of two sinks the server's default in turn, then sets off the pane's preview by
// writing a sound number into the shared defaults. Recordings of both sinks' monitors decide the
// result: the chosen one must become loud, and the other must gain no loud samples. The fixture
// owns the defaults store and puts the server's former default sink back at the end.
const QString kDomain = QStringLiteral("com.quorvel.TavoluxTests.TimerPaneSound");

class TimerPaneSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    previousDefault_ = test::pactl({"get-default-sink"}).trimmed();
    QDir(System::defaultsFolder(kDomain)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(kDomain);
    setPaneUserDefaults(defaults_.get());
    registerSetUpPanes();
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped; previousDefault_ is then still empty and there is no
    // sink to restore.
    if (!test::privatePulseServerSkipReason().isNull()) return;
    // The panes hold a plain pointer to the store, so it is cleared before the store is destroyed.
    setPaneUserDefaults(nullptr);
    defaults_.reset();
    QDir(System::defaultsFolder(kDomain)).removeRecursively();
    test::pactl({"set-default-sink", previousDefault_});
  }

  QString previousDefault_;
  std::unique_ptr<UserDefaults> defaults_;
};

TEST_F(TimerPaneSoundTest, ThePreviewIsHeardOnTheDefaultOutputOnly) {
  ASSERT_EQ(previousDefault_, "usb_headset");
  TimerPane pane;
  pane.init();
  const struct {
    const char* defaultSink;
    const char* otherSink;
    qint64 sound;
  } cases[] = {{"usb_headset", "test_speakers", 3}, {"test_speakers", "usb_headset", 2}};
  // One pane serves both rounds, so an output picked once at init would fail the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultSink);
    test::pactl({"set-default-sink", QString::fromLatin1(c.defaultSink)});
    // The switch made through pactl reaches this process later, so wait until the new default is
    // seen here.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return AudioHardwareSystem::GetDeviceUID(AudioHardwareSystem::GetDefaultOutputDevice(), false) == c.defaultSink;
    }));
    test::MonitorListener heard(QStringLiteral("%1.monitor").arg(QLatin1String(c.defaultSink)));
    test::MonitorListener other(QStringLiteral("%1.monitor").arg(QLatin1String(c.otherSink)));
    ASSERT_TRUE(heard.started());
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(heard.waitForQuiet());
    ASSERT_TRUE(other.waitForQuiet());
    const long before = other.loudSamples();
    defaults_->setInteger(c.sound, QStringLiteral("countdownSoundNumber"));
    ASSERT_TRUE(pane.isPlayingPreview());
    EXPECT_TRUE(heard.waitForSound());
    EXPECT_TRUE(heard.waitForQuiet());  // the shot has passed on both
    // Recording ends before the count is compared, so the number can no longer move.
    other.stop();
    EXPECT_EQ(other.loudSamples(), before);
  }
  pane.paneWillClose();
  EXPECT_FALSE(pane.isPlayingPreview());
}

}  // namespace
}  // namespace tvx
