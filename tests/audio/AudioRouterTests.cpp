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

// Plays tones into one sink of the private PulseAudio server and listens on the monitors of the
// sinks to learn where the sound comes out. The fixture looks up our sink and the headset, and
// formatOf supplies the stream formats that the router's set-up needs beside their ids. One test
// takes the engine's path, one forces the loopback path with a fake driver and clock, and one
// offers the same device for both sides. The default sink, the loaded modules and the saved
// outputs file live outside the test object, so they are reset around each test.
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
    // googletest calls TearDown even after SetUp has skipped the test, so the condition is asked
    // again before any sink is touched.
    if (!test::privatePulseServerSkipReason().isNull()) return;
    // The driver is set for the whole process; the fake one from the loopback test would otherwise
    // still serve the next test.
    AudioIODriver::setCurrent(nullptr);
    SoundFlowerController::removeTavoluxAudioDevice();
    test::pactl({"set-default-sink", "usb_headset"});
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  void setUpRouter(AudioRouterN& router) {
    router.setupWithInputDeviceID(ours, formatOf(ours, true), headset, formatOf(headset, false), nullptr, nullptr);
  }
  // Asks the server rather than the router, so the router's own answer is checked against what is
  // really loaded.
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
    test::Tone tone(nullptr);  // the default: our sink
    ASSERT_TRUE(tone.ok());
    EXPECT_TRUE(headsetEar.waitForSound());
  }
  {
    test::MonitorListener ourEar("tavolux_audio.monitor");
    test::MonitorListener headsetEar("usb_headset.monitor");
    test::Tone tone("usb_headset");
    // Sound at the headset proves that the tone is playing; without that, silence at our sink
    // would prove nothing.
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
    // Names our sink, because the default is the headset again by now.
    test::Tone tone("tavolux_audio");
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
    // The set-up blocks on the fake clock, so it needs its own thread. Time may move only once
    // that thread is waiting; advanced earlier, the step would not count towards its wait and the
    // join could hang.
    std::thread setup([&] { setUpRouter(*router); });
    clock.waitForRestingThreads(1);
    clock.advance(AudioThruEngine::kHandshakeSeconds);
    setup.join();
  }
  EXPECT_TRUE(router->routesThroughLoopback());
  EXPECT_TRUE(loopbackLoaded());
  {
    // The fake driver carries no sound, so what is heard here has gone through the server's
    // module.
    test::MonitorListener headsetEar("usb_headset.monitor");
    test::Tone tone("tavolux_audio");
    EXPECT_TRUE(headsetEar.waitForSound());
  }
  router->stop();
  EXPECT_FALSE(router->routesThroughLoopback());
  EXPECT_FALSE(loopbackLoaded());
}

TEST_F(AudioRouterTest, InputAndOutputTheSameDeviceIsRefused) {
  auto router = alloc<AudioRouterN>();
  router->setupWithInputDeviceID(headset, formatOf(headset, false), headset, formatOf(headset, false), nullptr, nullptr);
  // Neither route may be built: the refusal must not be taken for an engine failure that calls for
  // the loopback.
  EXPECT_EQ(router->audioRouter(), nullptr);
  EXPECT_FALSE(router->routesThroughLoopback());
}

}  // namespace
}  // namespace tvx
