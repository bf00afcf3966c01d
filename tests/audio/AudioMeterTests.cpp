// The level meter: its drawing rules as tables, the levels of known signals, an offscreen
// render probed by pixel and through the recording context, and on the private server a pipe
// source fed a known tone, per-channel gain and a device that goes away.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>

#include "AudioFakeFixture.h"
#include "PixelProbe.h"
#include "PulseTestSupport.h"
#include "audio/AudioLevels.h"
#include "audio/AudioMeter.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/DrawingLog.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace tvx {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AudioMeterRules, FillPeakWidthAndPeakText) {
  const struct {
    float db, fill, peakWidth;  // peak width of a 120-point bar
  } levels[] = {{-30, 0.5f, 60}, {-70, 0, 0}, {3, 1, 120}, {-60, 0, 0}, {0, 1, 120}, {-kInf, 0, 0}, {NAN, 0, 0}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.db);
    EXPECT_FLOAT_EQ(AudioMeter::fillFraction(l.db), l.fill);
    EXPECT_FLOAT_EQ(AudioMeter::peakWidth(l.db, 120), l.peakWidth);
  }
  const struct {
    float db;
    QString text;
    bool red;
  } texts[] = {{-kInf, localizedString("_NEGATIVE_ININITE_DB"), false},
               {0, "0.0 dB", true},
               {-12.34f, "-12.3 dB", false},
               {2.06f, "2.1 dB", true}};
  for (const auto& t : texts) {
    bool red = !t.red;
    EXPECT_EQ(AudioMeter::peakText(t.db, &red), t.text);
    EXPECT_EQ(red, t.red) << t.db;
  }
  EXPECT_NE(localizedString("_NEGATIVE_ININITE_DB"), "_NEGATIVE_ININITE_DB");  // in the string table
}

TEST(AudioLevels, KnownSignals) {
  AudioLevels levels(2, 48000);
  std::vector<float> sine(2 * 48000);
  for (int f = 0; f < 48000; ++f) {
    sine[2 * f] = 0.5f * std::sin(2 * M_PI * 1000 * f / 48000.0);
    sine[2 * f + 1] = 0;  // the right channel is silent
  }
  levels.feed(sine.data(), 48000);
  std::vector<float> average, peak;
  levels.read(&average, &peak);
  EXPECT_NEAR(average[0], -9.03, 0.05);
  EXPECT_NEAR(peak[0], -6.02, 0.05);
  EXPECT_EQ(average[1], -kInf);
  EXPECT_EQ(peak[1], -kInf);
  // The peak is held for a second, then drops out.
  std::vector<float> zeros(2 * 48000, 0.0f);
  levels.feed(zeros.data(), 24000);
  levels.read(&average, &peak);
  EXPECT_EQ(average[0], -kInf);
  EXPECT_NEAR(peak[0], -6.02, 0.05);
  levels.feed(zeros.data(), 48000);
  levels.read(&average, &peak);
  EXPECT_EQ(peak[0], -kInf);
}

class AudioMeterFake : public test::AudioFakeTest {};

TEST_F(AudioMeterFake, ADeviceWithoutIdentifierShowsNoDeviceAndTheSliderSetsNothing) {
  auto m = alloc<AudioMeter>();
  m->awakeFromNib();
  auto mic = FakeAudioBackend::source("mic", "Mic", 2, 48000);
  fake->setDevices({mic});
  EXPECT_FALSE(m->setAudioDevice(AudioDevice::stereo(mic.id, 2, 1, 2, "Mic", true)));
  EXPECT_EQ(m->currentAudioDevice(), nullptr);
  EXPECT_FALSE(m->display().msgHidden);
  EXPECT_TRUE(m->display().levelControlBoxHidden);
  EXPECT_FALSE(m->display().sliderEnabled);
  m->volumeSliderChanged(0.25f);
  std::vector<float> gains;
  ASSERT_EQ(fake->sourceVolume("mic", &gains), kAudioNoError);
  EXPECT_EQ(gains, (std::vector<float>{1, 1}));
  Image image(Size(300, 40));
  {
    GraphicsContext ctx(image);
    m->drawRect(ctx, Rect(0, 0, 300, 40));  // no device: nothing drawn
  }
  EXPECT_EQ(test::pixelAt(image, 150, 26).alpha(), 0);
}

// ---- on the private server -------------------------------------------------------------------

class AudioMeterServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    meter = alloc<AudioMeter>();
    meter->awakeFromNib();
  }
  void TearDown() override {
    if (!test::privatePulseServerSkipReason().isNull()) return;
    meter = nullptr;
    test::pactl({"set-source-volume", "test_interface", "100%"});
  }
  static Ref<AudioDevice> device(const QString& source, uint32_t channels) {
    auto d = AudioDevice::withSubDevices(AudioHardwareSystem::DeviceWithUID(source, true), source, channels,
                                         channels > 2, true);
    d->setSGUID(source);
    return d;
  }
  // Reads the levels (bounded) until sound has been metered.
  bool updateUntilSound() {
    for (int i = 0; i < 2000000; ++i) {
      meter->update();
      if (std::isfinite(meter->average()) && std::isfinite(meter->peak())) return true;
      std::this_thread::yield();
    }
    return false;
  }
  static int meterStreams() { return test::pactl({"list", "source-outputs"}).count("Tavolux level meter"); }
  Ref<AudioMeter> meter;
};

TEST_F(AudioMeterServerTest, APipeSourceFedAToneReadsItsLevels) {
  ASSERT_TRUE(meter->setAudioDevice(device("test_pipe", 2)));
  EXPECT_TRUE(meter->timerRunning());
  EXPECT_FALSE(meter->display().gainSliderContainerHidden);
  // 0.5 s of a 0.5 sine, 16-bit stereo at 44.1 kHz, into the pipe.
  std::vector<int16_t> tone(2 * 22050);
  for (int f = 0; f < 22050; ++f)
    tone[2 * f] = tone[2 * f + 1] = int16_t(std::lround(16384 * std::sin(2 * M_PI * 441 * f / 44100.0)));
  const QByteArray fifo = (qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pipe-input").toUtf8();
  const int fd = ::open(fifo.constData(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, tone.data(), tone.size() * 2), ssize_t(tone.size() * 2));
  ::close(fd);
  ASSERT_TRUE(updateUntilSound());
  EXPECT_NEAR(meter->average(), -9.03, 0.5);
  EXPECT_NEAR(meter->peak(), -6.02, 0.5);
  EXPECT_EQ(meter->display().peakText, AudioMeter::peakText(meter->peak(), nullptr));
}

TEST_F(AudioMeterServerTest, OffscreenRenderAndItsScale) {
  ASSERT_TRUE(meter->setAudioDevice(device("test_sine", 1)));
  ASSERT_TRUE(meter->display().sliderEnabled);
  meter->invalidateTimer();
  const Rect bounds(0, 0, 300, 40);  // the bar: (0, 16, 300, 20)
  auto render = [&](float average, float peak) {
    meter->setLevels(average, peak);
    Image image(Size(300, 40));
    GraphicsContext ctx(image);
    meter->drawRect(ctx, bounds);
    return image;
  };
  const Image loud = render(-0.5f, 0);
  const QColor left = test::pixelAt(loud, 20, 26), right = test::pixelAt(loud, 296, 26);
  EXPECT_GT(left.greenF(), 0.5);
  EXPECT_LT(left.redF(), 0.35);
  EXPECT_GT(right.redF(), 0.7);
  EXPECT_LT(right.greenF(), 0.6);
  EXPECT_LT(right.blueF(), 0.35);
  const Image middle = render(-30, -15);  // the peak marker at 225
  const QColor marker = test::pixelAt(middle, 225, 26);
  EXPECT_GT(marker.redF(), 0.9);
  EXPECT_GT(marker.greenF(), 0.9);
  EXPECT_GT(marker.blueF(), 0.9);
  EXPECT_LT(test::pixelAt(middle, 200, 26).alpha(), 128);  // above the fill: only a light veil

  auto log = std::make_shared<DrawingLog>();
  auto recording = GraphicsContext::makeRecording(Size(300, 40), log);
  meter->drawRect(*recording, bounds);
  QStringList labels;
  QList<int> labelX;
  for (const DrawingRecord& r : log->records)
    if (r.kind == DrawingKind::DrawText) {
      labels << r.text;
      labelX << int(r.point.x);
    }
  EXPECT_EQ(labels, (QStringList{"-60dB", "-50dB", "-40dB", "-30dB", "-20dB", "-10dB"}));  // 0 dB: a tick only
  EXPECT_EQ(labelX, (QList<int>{0, 49, 99, 149, 199, 249}));
  EXPECT_EQ(AudioMeter::tickX(0, AudioMeter::barRect(bounds)), 299);
}

TEST_F(AudioMeterServerTest, GainOnOneChannelOfAFourChannelSourceChangesThatChannelOnly) {
  auto sub = device("test_interface", 4)->subDeviceAtIndex(2);
  ASSERT_TRUE(meter->setAudioDevice(sub));
  EXPECT_NEAR(meter->display().sliderValue, 1.0, 0.01);
  meter->volumeSliderChanged(0.5f);
  std::vector<float> gains;
  ASSERT_EQ(AudioHardwareSystem::backend()->sourceVolume("test_interface", &gains), kAudioNoError);
  ASSERT_EQ(gains.size(), 4u);
  EXPECT_NEAR(gains[0], 1.0, 0.01);
  EXPECT_NEAR(gains[1], 1.0, 0.01);
  EXPECT_NEAR(gains[2], 0.5, 0.01);
  EXPECT_NEAR(gains[3], 1.0, 0.01);
}

TEST_F(AudioMeterServerTest, TheSameDeviceTwiceKeepsItsStreamAndAChannelPastTheDeviceShowsNoLevel) {
  auto sine = device("test_sine", 1);
  ASSERT_TRUE(meter->setAudioDevice(sine));
  EXPECT_EQ(meterStreams(), 1);
  EXPECT_TRUE(meter->setAudioDevice(sine));
  EXPECT_EQ(meterStreams(), 1);
  auto eighth = device("test_interface", 8)->subDeviceAtIndex(7);  // the source has four channels
  EXPECT_TRUE(meter->setAudioDevice(eighth));
  EXPECT_FALSE(meter->hasLevels());
  meter->update();
  EXPECT_EQ(meter->average(), -kInf);
  EXPECT_FALSE(meter->setAudioDevice(nullptr));
  EXPECT_EQ(meterStreams(), 0);
}

TEST_F(AudioMeterServerTest, ADeviceThatGoesAwayLeavesTheNoDeviceState) {
  const QString module =
      test::pactl({"load-module", "module-null-source", "source_name=meter_gone", "channels=2", "description=Gone"});
  ASSERT_FALSE(module.isEmpty());
  ASSERT_TRUE(meter->setAudioDevice(device("meter_gone", 2)));
  LogCapture log;
  test::pactl({"unload-module", module});
  for (int i = 0; i < 2000000 && meter->currentAudioDevice(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::yield();
  }
  EXPECT_EQ(meter->currentAudioDevice(), nullptr);
  EXPECT_FALSE(meter->display().msgHidden);
  EXPECT_EQ(log.lines().filter("Level meter of 'meter_gone' ended").size(), 1);
}

}  // namespace
}  // namespace tvx
