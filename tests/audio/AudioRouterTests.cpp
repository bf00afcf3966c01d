// The pass-through on the private server: with the outputs switched to our sink, what plays
// to it is heard on the previous output; nothing flows the other way or after stopping; when
// the engine cannot start, the server's loopback routes until stop.

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <cmath>
#include <thread>

#include "PulseTestSupport.h"
#include "audio/AudioDevicesController.h"
#include "audio/AudioRouterN.h"
#include "audio/AudioThruEngine.h"
#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/FakeAudioIODriver.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Clock.h"

namespace tvx {
namespace {

using HW = AudioHardwareSystem;

// Plays a 440 Hz tone on a sink (null: the default) until destroyed.
class Tone {
 public:
  explicit Tone(const char* sink) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    s_ = pa_simple_new(nullptr, "tavolux-test-tone", PA_STREAM_PLAYBACK, sink, "tone", &spec, nullptr, nullptr, &error);
    if (!s_) return;
    thread_ = std::thread([this] {
      std::vector<float> buffer(2 * 960);
      long n = 0;
      while (!stop_) {
        for (size_t i = 0; i < buffer.size(); i += 2, ++n) buffer[i] = buffer[i + 1] = 0.5f * std::sin(2 * M_PI * 440 * n / 48000.0);
        pa_simple_write(s_, buffer.data(), buffer.size() * sizeof(float), nullptr);
      }
    });
  }
  ~Tone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (s_) pa_simple_free(s_);
  }
  bool ok() const { return s_ != nullptr; }

 private:
  pa_simple* s_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

AudioStreamBasicDescription formatOf(AudioDeviceID device, bool isInput) {
  AudioStreamBasicDescription f;
  uint32_t size = sizeof f;
  HW::GetDevicePropertyData(device, 0, isInput, kAudioDevicePropertyStreamFormat, &size, &f);
  return f;
}

class AudioRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    HW::setBackend(nullptr);
    QFile::remove(AudioDevicesController::savedOutputsPath());
    ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
    ours = HW::DeviceWithUID("tavolux_audio", false);
    headset = HW::DeviceWithUID("usb_headset", false);
    ASSERT_NE(ours, 0u);
    ASSERT_NE(headset, 0u);
  }
  void TearDown() override {
    if (!test::privatePulseServerSkipReason().isNull()) return;
    AudioIODriver::setCurrent(nullptr);
    SoundFlowerController::removeTavoluxAudioDevice();
    test::pactl({"set-default-sink", "usb_headset"});
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  void setUpRouter(AudioRouterN& router) {
    router.setupWithInputDeviceID(ours, formatOf(ours, true), headset, formatOf(headset, false), nullptr, nullptr);
  }
  static bool loopbackLoaded() { return test::pactl({"list", "short", "modules"}).contains("module-loopback"); }
  AudioDeviceID ours = 0, headset = 0;
};

TEST_F(AudioRouterTest, SwitchedOutputsAreHeardOnThePreviousOutputOnlyWhileRouting) {
  auto controller = AudioDevicesController::initWithDelegate(nullptr);
  controller->setupSources();
  auto router = alloc<AudioRouterN>();
  setUpRouter(*router);
  ASSERT_NE(router->audioRouter(), nullptr);
  ASSERT_TRUE(router->audioRouter()->running());
  EXPECT_FALSE(router->routesThroughLoopback());
  controller->switchToTavoluxAudioOutput();
  ASSERT_EQ(test::pactl({"get-default-sink"}), "tavolux_audio");
  {
    test::MonitorListener headsetEar("usb_headset.monitor");
    Tone tone(nullptr);  // the default: our sink
    ASSERT_TRUE(tone.ok());
    EXPECT_TRUE(headsetEar.waitForSound());
  }
  {
    test::MonitorListener ourEar("tavolux_audio.monitor");
    test::MonitorListener headsetEar("usb_headset.monitor");
    Tone tone("usb_headset");
    ASSERT_TRUE(headsetEar.waitForSound());
    EXPECT_TRUE(ourEar.waitForQuiet(20));
    EXPECT_EQ(ourEar.loudSamples(), 0);
  }
  router->stop();
  controller->restoreOutputDevices();
  EXPECT_EQ(test::pactl({"get-default-sink"}), "usb_headset");
  {
    test::MonitorListener ourEar("tavolux_audio.monitor");
    test::MonitorListener headsetEar("usb_headset.monitor");
    Tone tone("tavolux_audio");
    ASSERT_TRUE(ourEar.waitForSound());
    EXPECT_TRUE(headsetEar.waitForQuiet(20));
    EXPECT_EQ(headsetEar.loudSamples(), 0);
  }
}

TEST_F(AudioRouterTest, AnEngineThatCannotStartFallsBackToTheLoopbackUntilStop) {
  // A driver whose devices never run their callbacks, and time that moves when told.
  AudioIODriver::setCurrent(std::make_shared<FakeAudioIODriver>());
  auto router = alloc<AudioRouterN>();
  {
    FakeClock clock;
    ScopedClock scoped(clock);
    std::thread setup([&] { setUpRouter(*router); });
    clock.waitForRestingThreads(1);
    clock.advance(AudioThruEngine::kHandshakeSeconds);
    setup.join();
  }
  EXPECT_TRUE(router->routesThroughLoopback());
  EXPECT_TRUE(loopbackLoaded());
  {
    test::MonitorListener headsetEar("usb_headset.monitor");
    Tone tone("tavolux_audio");
    EXPECT_TRUE(headsetEar.waitForSound());
  }
  router->stop();
  EXPECT_FALSE(router->routesThroughLoopback());
  EXPECT_FALSE(loopbackLoaded());
}

TEST_F(AudioRouterTest, InputAndOutputTheSameDeviceIsRefused) {
  auto router = alloc<AudioRouterN>();
  router->setupWithInputDeviceID(headset, formatOf(headset, false), headset, formatOf(headset, false), nullptr, nullptr);
  EXPECT_EQ(router->audioRouter(), nullptr);
  EXPECT_FALSE(router->routesThroughLoopback());
}

}  // namespace
}  // namespace tvx
