// The level meter's view on the offscreen platform: what it shows without a device, its bar
// drawn at known levels and probed by pixel, the peak text and its colour, the slider as the
// device's gain, and a device that goes away while shown (on the private sound server).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <thread>

#include "PulseTestSupport.h"
#include "frontend/AudioMeterView.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

// The view's bar as the screen shows it (y down, 1 pixel per point).
QImage barPixels(AudioMeterView& view) {
  return view.barView()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(AudioMeterViewNoDevice, ShowsTheMessageInPlaceOfTheMeterAndDrawsNoBar) {
  AudioMeterView view;
  view.resize(420, 40);
  view.show();
  EXPECT_TRUE(view.message()->isVisible());
  EXPECT_EQ(view.message()->text(), localizedString("AudioMeterNoDeviceMessage"));
  EXPECT_NE(view.message()->text(), "AudioMeterNoDeviceMessage");  // in the string table
  EXPECT_FALSE(view.levelControlBox()->isVisible());
  EXPECT_FALSE(view.volumeSlider()->isEnabled());
  EXPECT_FALSE(view.setAudioDevice(nullptr));
  EXPECT_TRUE(view.message()->isVisible());
  EXPECT_EQ(qAlpha(view.barView()->grab().toImage().pixel(100, 14)), 0);
}

class AudioMeterViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    view = std::make_unique<AudioMeterView>();
    view->resize(420, 40);
    view->show();
  }
  void TearDown() override {
    if (!test::privatePulseServerSkipReason().isNull()) return;
    view.reset();
    test::pactl({"set-source-volume", "test_interface", "100%"});
  }
  static Ref<AudioDevice> device(const QString& source, uint32_t channels) {
    auto d = AudioDevice::withSubDevices(AudioHardwareSystem::DeviceWithUID(source, true), source, channels,
                                         channels > 2, true);
    d->setSGUID(source);
    return d;
  }
  // Shows the levels as the meter's tick would read them; the timer is off so that the
  // source's own levels do not replace them.
  QImage showLevels(float average, float peak) {
    view->meter()->setLevels(average, peak);
    QCoreApplication::processEvents();
    return barPixels(*view);
  }
  std::unique_ptr<AudioMeterView> view;
};

TEST_F(AudioMeterViewServerTest, DrawsTheBarAtKnownLevelsWithThePeakText) {
  ASSERT_TRUE(view->setAudioDevice(device("test_sine", 1)));
  view->meter()->invalidateTimer();
  EXPECT_FALSE(view->message()->isVisible());
  EXPECT_TRUE(view->levelControlBox()->isVisible());
  EXPECT_TRUE(view->volumeSlider()->isEnabled());
  EXPECT_TRUE(view->gainSliderContainerView()->isVisible());
  const int w = view->barView()->width();
  ASSERT_GE(w, 160);
  const int row = 14;  // the middle of the bar: y-up (0, 16, w, 20) is rows 4 to 23

  // Near 0 dB the fill runs green to red, and a peak of 0 dB is written in red.
  const QImage loud = showLevels(-0.5f, 0);
  const QColor left = loud.pixelColor(20, row), right = loud.pixelColor(w - 4, row);
  EXPECT_GT(left.greenF(), 0.5);
  EXPECT_LT(left.redF(), 0.35);
  EXPECT_GT(right.redF(), 0.7);
  EXPECT_LT(right.greenF(), 0.6);
  EXPECT_TRUE(view->peakDBField()->isVisible());
  EXPECT_EQ(view->peakDBField()->text(), "0.0 dB");
  EXPECT_EQ(view->peakDBField()->palette().color(QPalette::WindowText), QColor(Qt::red));

  // -30 dB fills half; the white peak marker stands at -15 dB, three quarters along.
  const QImage middle = showLevels(-30, -15);
  const int marker = int(0.75 * w);
  const QColor atMarker = middle.pixelColor(marker, row);
  EXPECT_GT(atMarker.redF(), 0.9);
  EXPECT_GT(atMarker.greenF(), 0.9);
  EXPECT_GT(atMarker.blueF(), 0.9);
  EXPECT_GT(middle.pixelColor(w / 4, row).greenF(), 0.5);  // filled
  EXPECT_LT(middle.pixelColor(w / 2 + 20, row).alpha(), 128);  // past the fill: only a veil
  EXPECT_EQ(view->peakDBField()->text(), "-15.0 dB");
  EXPECT_EQ(view->peakDBField()->palette().color(QPalette::WindowText), QColor(Qt::black));

  // Silence: no fill, the infinite peak text.
  const QImage quiet = showLevels(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
  EXPECT_LT(quiet.pixelColor(20, row).alpha(), 128);
  EXPECT_EQ(view->peakDBField()->text(), localizedString("_NEGATIVE_ININITE_DB"));
}

TEST_F(AudioMeterViewServerTest, TheSliderShowsAndSetsTheGainOfItsChannel) {
  ASSERT_TRUE(view->setAudioDevice(device("test_interface", 4)->subDeviceAtIndex(1)));
  EXPECT_EQ(view->volumeSlider()->value(), AudioMeterView::kSliderSteps);
  view->volumeSlider()->setValue(AudioMeterView::kSliderSteps / 4);
  std::vector<float> gains;
  ASSERT_EQ(AudioHardwareSystem::backend()->sourceVolume("test_interface", &gains), kAudioNoError);
  ASSERT_EQ(gains.size(), 4u);
  EXPECT_NEAR(gains[0], 1.0, 0.01);
  EXPECT_NEAR(gains[1], 0.25, 0.01);
  EXPECT_NEAR(gains[2], 1.0, 0.01);
}

TEST_F(AudioMeterViewServerTest, ADeviceThatGoesAwayShowsTheMessage) {
  const QString module =
      test::pactl({"load-module", "module-null-source", "source_name=view_gone", "channels=2", "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  ASSERT_TRUE(view->setAudioDevice(device("view_gone", 2)));
  EXPECT_FALSE(view->message()->isVisible());
  test::pactl({"unload-module", module});
  for (int i = 0; i < 2000000 && !view->message()->isVisible(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::yield();
  }
  EXPECT_TRUE(view->message()->isVisible());
  EXPECT_FALSE(view->levelControlBox()->isVisible());
  EXPECT_FALSE(view->volumeSlider()->isEnabled());
}

}  // namespace
}  // namespace tvx
