// The PulseAudio client against the private server of scripts/test (tests/data/pulse/fixture.pa).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PulseTestSupport.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using HW = AudioHardwareSystem;

// Runs the same static device API over a real PulseAudio connection and compares the answers with
// what the server was set up to contain. Fixture tests find their devices by description, act
// through HW or the backend, and in part ask the server itself through pactl. The server outlives
// a single test, so its default sink and module list are shared state: a test that changes them
// puts them back. The last test stands apart, with a client of its own pointed at an address where
// no server listens.
class PulseAudioBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    // Clearing the backend drops whatever was installed before. The next line then obtains the
    // default one, and its failed assertion would keep the test body from running.
    HW::setBackend(nullptr);
    ASSERT_TRUE(HW::backend()->snapshot()->connected);
  }
  // Searches the current list from the start at every call and returns 0 when no name matches, so
  // callers see devices that came or went since the last call.
  static AudioDeviceID deviceNamed(const QString& description) {
    for (uint32_t i = 0; i < HW::GetNumberDevices(); ++i)
      if (HW::GetDeviceName(HW::GetDeviceAtIndex(i), false) == description) return HW::GetDeviceAtIndex(i);
    return 0;
  }
};

TEST_F(PulseAudioBackendTest, FixtureDevicesNamesAndChannels) {
  struct Case {
    QString description;
    uint32_t output, input;
    QString uid;
    bool builtIn;
  } cases[] = {
      {"Test Speakers", 2, 0, "test_speakers", true},
      {"USB Headset", 2, 0, "usb_headset", false},
      {"Four Channel Interface", 0, 4, "test_interface", false},
      {"Sine Microphone", 0, 1, "test_sine", false},
      {"Pipe Input", 0, 2, "test_pipe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.toStdString());
    const AudioDeviceID id = deviceNamed(c.description);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(HW::GetTotalNumberChannels(id, false), c.output);
    EXPECT_EQ(HW::GetTotalNumberChannels(id, true), c.input);
    // The UID is asked for on the side that has channels, because the other side has none to name.
    EXPECT_EQ(HW::GetDeviceUID(id, c.input > 0), c.uid);
    EXPECT_EQ(HW::deviceIsInternal(id), c.builtIn);
  }
  // Monitors are not devices of their own.
  for (uint32_t i = 0; i < HW::GetNumberDevices(); ++i)
    EXPECT_FALSE(HW::GetDeviceName(HW::GetDeviceAtIndex(i), true).startsWith("Monitor of"));
  uint32_t left = 0, right = 0;
  HW::GetPreferredStereoChannels(deviceNamed("Four Channel Interface"), true, &left, &right);
  // Positions count from 1 in the channel map, so the right channel is the third and not simply
  // the one after the left.
  EXPECT_EQ(left, 1u);  // front-left, front-center, front-right, rear-center
  EXPECT_EQ(right, 3u);
  double rate = 0;
  uint32_t size = 8;
  HW::GetDevicePropertyData(deviceNamed("USB Headset"), 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate);
  EXPECT_EQ(rate, 48000);
  // Ids are the stable hash of the names: the same in every process and after a reconnect.
  PulseAudioBackend second;
  // The id comes from the first client and is looked up in the snapshot of the second, which finds
  // it only if both derived the same number.
  EXPECT_NE(second.snapshot()->device(deviceNamed("USB Headset")), nullptr);
}

TEST_F(PulseAudioBackendTest, DefaultOutputReadAndSet) {
  const AudioDeviceID usb = deviceNamed("USB Headset"), speakers = deviceNamed("Test Speakers");
  // Relies on the fixture's default sink, so an earlier test that left another default would break
  // this line.
  EXPECT_EQ(HW::GetDefaultOutputDevice(), usb);
  ASSERT_EQ(HW::SetSystemPropertyData(kAudioHardwarePropertyDefaultOutputDevice, 4, &speakers), 0);
  EXPECT_EQ(HW::GetDefaultOutputDevice(), speakers);
  // pactl asks the server directly, which proves that the change arrived there and not just in our
  // own snapshot.
  EXPECT_EQ(test::pactl({"get-default-sink"}), "test_speakers");
  // Uses the other selector and at the same time restores the default that this test started with.
  ASSERT_EQ(HW::SetSystemPropertyData(kAudioHardwarePropertyDefaultSystemOutputDevice, 4, &usb), 0);
  EXPECT_EQ(test::pactl({"get-default-sink"}), "usb_headset");
}

std::atomic<int> gReports{0};
OSStatus countReport(AudioPropertyID, void*) {
  ++gReports;
  return 0;
}

TEST_F(PulseAudioBackendTest, ModulesChangeTheListAndAreReported) {
  gReports = 0;
  ASSERT_EQ(HW::AddPropertyListener(kAudioHardwarePropertyDevices, countReport, nullptr), 0);
  auto backend = HW::backend();
  const uint32_t before = HW::GetNumberDevices();
  OSStatus status = -1;
  // The outer single quotes hold the property list together as one module argument, the inner
  // double quotes hold its description.
  const uint32_t module = backend->loadModule("module-null-sink",
                                              "sink_name=test_extra sink_properties='device.description=\"Extra\"'", &status);
  ASSERT_NE(module, UINT32_MAX) << status;
  EXPECT_EQ(HW::GetNumberDevices(), before + 1);  // the snapshot shows it when the call returns
  EXPECT_NE(deviceNamed("Extra"), 0u);
  // At least one, not exactly one: the server may announce several changes for one loaded module.
  EXPECT_GE(gReports, 1);
  bool listed = false;
  for (const auto& m : backend->modules(&status)) listed |= m.index == module && m.name == "module-null-sink";
  EXPECT_TRUE(listed);
  EXPECT_EQ(backend->unloadModule(module), 0);
  // Unloading is held to the same rule as loading: the snapshot is already up to date when the
  // call returns.
  EXPECT_EQ(HW::GetNumberDevices(), before);
  EXPECT_EQ(HW::RemovePropertyListener(kAudioHardwarePropertyDevices, countReport), 0);
  // The server refuses an unknown argument, which must show both in the UINT32_MAX index and in a
  // status other than 0.
  EXPECT_EQ(backend->loadModule("module-null-sink", "no_such_argument=1", &status), UINT32_MAX);
  EXPECT_NE(status, 0);
}

TEST(PulseAudioBackendGone, NoServerMeansNoDevicesOneLogLineAndNoWait) {
  // Capturing starts before the client exists and is evaluated after the inner block has destroyed
  // it, so lines from its whole life are counted.
  LogCapture log;
  {
    PulseAudioBackend gone(QStringLiteral("unix:/nonexistent/tavolux-test/native"));
    EXPECT_FALSE(gone.snapshot()->connected);
    EXPECT_TRUE(gone.snapshot()->devices.empty());
    // Starts at 0 so that a call that fails without setting the status is noticed.
    OSStatus status = 0;
    EXPECT_EQ(gone.loadModule("module-null-sink", "", &status), UINT32_MAX);
    EXPECT_NE(status, 0);
    EXPECT_NE(gone.setDefaultOutput(1), 0);
    EXPECT_EQ(gone.play("test_speakers", 44100, 2, std::make_shared<std::vector<float>>(64), &status), nullptr);
  }
  int lines = 0;
  for (const QString& l : log.lines()) lines += l.contains("pa_context_connect error");
  // Three calls fail after the failed connection, but the connect error may be logged just once.
  EXPECT_EQ(lines, 1) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace tvx
