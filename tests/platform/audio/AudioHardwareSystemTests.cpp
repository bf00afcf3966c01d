// The device layer over the fake server: the selectors, their failures and the change reports.

#include <gtest/gtest.h>

#include <QSet>
#include <atomic>
#include <thread>

#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/AudioServerRules.h"
#include "platform/audio/FakeAudioBackend.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using HW = AudioHardwareSystem;

// Drives the static device API the way a player would, with a scripted in-memory server behind it.
// A test fills the fake with devices, then reads and sets properties through HW and checks the
// status, the out-values and the log together. The installed backend is state shared by the whole
// process, so it is replaced before and dropped after each fixture test. Change reports travel the
// other way, from the fake's thread to plain callback functions that count in globals. The tests
// at the end call the naming, id and quoting rules directly and need no backend.
class AudioHardwareSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeAudioBackend>();
    HW::setBackend(fake);
  }
  // A fake left installed would carry its devices into whatever test runs next in this process.
  void TearDown() override { HW::setBackend(nullptr); }
  std::shared_ptr<FakeAudioBackend> fake;
};

TEST_F(AudioHardwareSystemTest, NoDevicesAnswersZeroEverywhere) {
  EXPECT_EQ(HW::GetNumberDevices(), 0u);
  EXPECT_EQ(HW::GetDeviceAtIndex(0), 0u);
  EXPECT_EQ(HW::GetDefaultOutputDevice(), 0u);
  // Up to here the server was connected but empty. The same zeros must also come back once the
  // connection is gone.
  fake->setConnected(false);
  LogCapture log;
  EXPECT_EQ(HW::GetNumberDevices(), 0u);
  EXPECT_EQ(HW::GetDefaultOutputDevice(), 0u);  // no server: no default, and nothing to log
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(AudioHardwareSystemTest, SectionsChannelsNamesAndFormats) {
  auto speakers = FakeAudioBackend::sink("speakers", "Speakers", 2, 44100, {{"device.form_factor", "internal"}});
  auto interface = FakeAudioBackend::source("interface", "Interface", 4, 96000);
  // Zero means no preferred stereo pair, as opposed to the 1 and 2 of the speakers, because
  // channel numbers start at 1.
  interface.preferredLeft = interface.preferredRight = 0;
  // The form factor says internal on purpose: the sink's own name has to win over it, so the table
  // below expects builtIn to be false.
  auto ours = FakeAudioBackend::sink(kSystemAudioSinkName, "Tavolux Audio", 2, 48000,
                                     {{"device.form_factor", "internal"}});
  fake->setDevices({speakers, interface, ours});

  ASSERT_EQ(HW::GetNumberDevices(), 3u);
  EXPECT_EQ(HW::GetDeviceAtIndex(3), 0u);  // index equal to the count
  // Expected channels per direction. A plain sink has no input side, so its input UID is empty,
  // while our own sink answers with 2 input channels and its monitor's name.
  struct Case {
    AudioDeviceID id;
    uint32_t output, input;
    bool builtIn;
    QString inputUID;
  } cases[] = {
      {speakers.id, 2, 0, true, QString()},
      {interface.id, 0, 4, false, "interface"},
      {ours.id, 2, 2, false, "tavolux_audio.monitor"},  // one device, its monitor the input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(HW::GetTotalNumberChannels(c.id, false), c.output);
    EXPECT_EQ(HW::GetTotalNumberChannels(c.id, true), c.input);
    EXPECT_EQ(HW::deviceIsInternal(c.id), c.builtIn);
    // The direction flag selects channels and UID, but must not change the name.
    EXPECT_EQ(HW::GetDeviceName(c.id, false), HW::GetDeviceName(c.id, true));
    EXPECT_EQ(HW::GetDeviceUID(c.id, true), c.inputUID);
  }
  // 7 is not a possible answer here, so reading 0 afterwards proves that the call wrote both
  // values rather than leaving them alone.
  uint32_t left = 7, right = 7;
  HW::GetPreferredStereoChannels(interface.id, true, &left, &right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);
  HW::GetPreferredStereoChannels(speakers.id, false, &left, &right);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(right, 2u);

  // size goes in as the capacity of the buffer, and 99 makes a written 0 distinguishable from an
  // untouched value.
  uint32_t value = 99, size = 4;
  ASSERT_EQ(HW::GetDevicePropertyData(interface.id, 0, true, kAudioDevicePropertySafetyOffset, &size, &value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(HW::GetDevicePropertyData(interface.id, 0, true, kAudioDevicePropertyBufferFrameSize, &size, &value), 0);
  EXPECT_EQ(value, 512u);
  AudioStreamBasicDescription f;
  // The capacity has to be set again before each read of a different type: the whole struct here,
  // 8 bytes for the double below.
  size = sizeof f;
  ASSERT_EQ(HW::GetDevicePropertyData(interface.id, 0, true, kAudioDevicePropertyStreamFormat, &size, &f), 0);
  EXPECT_EQ(f.mSampleRate, 96000);
  EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(f.mChannelsPerFrame, 4u);
  double rate = 0;
  size = 8;
  ASSERT_EQ(HW::GetDevicePropertyData(interface.id, 0, true, kAudioDevicePropertyNominalSampleRate, &size, &rate), 0);
  EXPECT_EQ(rate, 96000);
}

TEST_F(AudioHardwareSystemTest, FailedReadsLogAndKeepTheValue) {
  fake->setDevices({FakeAudioBackend::sink("a", "A")});
  LogCapture log;
  uint32_t value = 1234, size = 4;
  // No device has id 4242. The log prints ids in hexadecimal, so it appears below as 1092 (0x1092
  // = 4242), and the selector appears as the hex bytes of its four characters.
  EXPECT_NE(HW::GetDevicePropertyData(4242, 0, false, kAudioDevicePropertySafetyOffset, &size, &value), 0);
  // A failed read reports zero bytes through size but leaves the caller's value as it was, so a
  // default put there beforehand survives.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(value, 1234u);
  EXPECT_TRUE(log.contains("AudioHardwareSystem: can't get property 0x73616674 for selected device with id 1092"))
      << log.lines().join('\n').toStdString();
  log.clear();
  // This call returns the size itself and has no status, so a failure shows only as 0 plus the log
  // line.
  EXPECT_EQ(HW::GetSystemPropertyDataSize(fourCC("zzzz")), 0u);
  EXPECT_TRUE(log.contains("CAAudioHardwareSystem::GetPropertyDataSize: got an error getting info about a property"));
}

// The rate is not really changeable: asking a 48000 Hz device for 48000 succeeds, asking it for
// 44100 fails.
TEST_F(AudioHardwareSystemTest, SampleRateSetSucceedsOnlyForTheDeviceRate) {
  auto usb = FakeAudioBackend::sink("usb", "USB", 2, 48000);
  fake->setDevices({usb});
  struct Case {
    double rate;
    bool ok;
  } cases[] = {{48000, true}, {44100, false}};
  for (const Case& c : cases) {
    // A fresh capture for each case keeps one case's log lines out of the other's check.
    LogCapture log;
    OSStatus st = HW::SetDevice(usb.id, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &c.rate);
    EXPECT_EQ(st == 0, c.ok) << c.rate;
    EXPECT_EQ(log.contains("AudioDeviceSetProperty error"), !c.ok);
  }
}

TEST_F(AudioHardwareSystemTest, DefaultOutputReadAndSetBothSelectors) {
  auto a = FakeAudioBackend::sink("a", "A"), b = FakeAudioBackend::sink("b", "B");
  auto mic = FakeAudioBackend::source("mic", "Mic");
  fake->setDevices({a, b, mic});
  fake->setDefaultOutputDevice(a.id);
  for (AudioPropertyID selector : {kAudioHardwarePropertyDefaultOutputDevice, kAudioHardwarePropertyDefaultSystemOutputDevice}) {
    AudioObjectID id = 0;
    uint32_t size = 4;
    ASSERT_EQ(HW::GetSystemPropertyData(selector, &size, &id), 0);
    EXPECT_EQ(id, a.id);
  }
  // Set through one selector and read back as the default output: both selectors stand for a
  // single default device.
  EXPECT_EQ(HW::SetSystemPropertyData(kAudioHardwarePropertyDefaultSystemOutputDevice, 4, &b.id), 0);
  EXPECT_EQ(HW::GetDefaultOutputDevice(), b.id);
  LogCapture log;
  // The microphone is a known device, so the refusal comes from its kind and not from an unknown
  // id. The default must still be b afterwards.
  EXPECT_NE(HW::SetSystemPropertyData(kAudioHardwarePropertyDefaultOutputDevice, 4, &mic.id), 0);  // not a sink
  EXPECT_EQ(HW::GetDefaultOutputDevice(), b.id);
  EXPECT_TRUE(log.contains("CAAudioHardwareSystem::SetSystemPropertyData"));
}

// Atomic because the callbacks run on the server thread while the test reads the counts on its
// own.
std::atomic<int> gDevicesReports{0}, gDefaultReports{0};
std::atomic<bool> gReportedOffMainThread{false};
// Not atomic, so it has to be written before a listener is registered that reads it.
std::thread::id gMainThread;

OSStatus countDevices(AudioPropertyID, void*) {
  ++gDevicesReports;
  // The flag is only ever raised, so a single report from another thread is enough to set it.
  if (std::this_thread::get_id() != gMainThread) gReportedOffMainThread = true;
  return 0;
}
OSStatus countDefault(AudioPropertyID, void*) {
  ++gDefaultReports;
  return 0;
}

TEST_F(AudioHardwareSystemTest, ListenersHearEachChangeOnceFromTheServerThread) {
  gMainThread = std::this_thread::get_id();
  gDevicesReports = gDefaultReports = 0;
  ASSERT_EQ(HW::AddPropertyListener(kAudioHardwarePropertyDevices, countDevices, nullptr), 0);
  ASSERT_EQ(HW::AddPropertyListener(kAudioHardwarePropertyDefaultOutputDevice, countDefault, nullptr), 0);
  auto a = FakeAudioBackend::sink("a", "A");
  fake->setDevices({a});
  fake->setDefaultOutputDevice(a.id);
  fake->setDefaultOutputDevice(a.id);  // no change, no report
  // The counts are read without waiting, so the fake must have delivered its reports by the time
  // its setters return.
  EXPECT_EQ(gDevicesReports, 1);
  EXPECT_EQ(gDefaultReports, 1);
  EXPECT_TRUE(gReportedOffMainThread);
  EXPECT_EQ(HW::RemovePropertyListener(kAudioHardwarePropertyDevices, countDevices), 0);
  EXPECT_EQ(HW::RemovePropertyListener(kAudioHardwarePropertyDefaultOutputDevice, countDefault), 0);
  // This is a real change of the list, from one device to none, yet the removed listener must not
  // count it.
  fake->setDevices({});
  EXPECT_EQ(gDevicesReports, 1);
  LogCapture log;
  // Removing a listener twice is an error. The logged 64657623 is the selector's four characters
  // in hex.
  EXPECT_NE(HW::RemovePropertyListener(kAudioHardwarePropertyDevices, countDevices), 0);
  EXPECT_TRUE(log.contains("Can't remove audio property listener 64657623"));
}

// ---- server rules --------------------------------------------------------------------------------

TEST(AudioServerRules, TransportType) {
  using P = QHash<QString, QString>;
  // The rows fix the order of the rules. The form factor is looked at before the bus, so a USB
  // speaker is built in, but a headset falls through to its bus. On PCI the profile name decides:
  // analog is built in, HDMI and DisplayPort stay PCI. Sources and our own sink skip the form
  // factor.
  struct Case {
    const char* what;
    bool isSink, own;
    P properties;
    uint32_t expected;
  } cases[] = {
      {"internal form factor", true, false, {{"device.form_factor", "internal"}}, kAudioDeviceTransportTypeBuiltIn},
      {"speaker", true, false, {{"device.form_factor", "speaker"}, {"device.bus", "usb"}}, kAudioDeviceTransportTypeBuiltIn},
      {"headphone", true, false, {{"device.form_factor", "headphone"}}, kAudioDeviceTransportTypeBuiltIn},
      {"headset form factor on PCI", true, false, {{"device.form_factor", "headset"}, {"device.bus", "pci"}}, kAudioDeviceTransportTypePCI},
      {"PCI analog", true, false, {{"device.bus", "pci"}, {"device.profile.name", "analog-stereo"}}, kAudioDeviceTransportTypeBuiltIn},
      {"PCI HDMI", true, false, {{"device.bus", "pci"}, {"device.profile.name", "hdmi-stereo-extra1"}}, kAudioDeviceTransportTypePCI},
      {"PCI DisplayPort", true, false, {{"device.bus", "pci"}, {"device.profile.name", "HiFi DisplayPort"}}, kAudioDeviceTransportTypePCI},
      {"USB", true, false, {{"device.bus", "usb"}}, kAudioDeviceTransportTypeUSB},
      {"bluetooth", true, false, {{"device.bus", "bluetooth"}}, kAudioDeviceTransportTypeBluetooth},
      {"a source is never built in", false, false, {{"device.form_factor", "internal"}}, kAudioDeviceTransportTypeVirtual},
      {"ours is never built in", true, true, {{"device.form_factor", "internal"}}, kAudioDeviceTransportTypeVirtual},
      {"nothing known", true, false, {}, kAudioDeviceTransportTypeVirtual},
  };
  for (const Case& c : cases) EXPECT_EQ(transportTypeFor(c.isSink, c.own, c.properties), c.expected) << c.what;
}

TEST(AudioServerRules, DeviceIdsAreStableInRangeAndProbeOnCollision) {
  // The empty last argument means that no id is taken, so this is the plain result for the name.
  const AudioObjectID a = stableDeviceId(true, "alsa_output.pci-0000_00_1f.3.analog-stereo", {});
  EXPECT_EQ(a, stableDeviceId(true, "alsa_output.pci-0000_00_1f.3.analog-stereo", {}));  // survives restarts
  EXPECT_NE(a, stableDeviceId(false, "alsa_output.pci-0000_00_1f.3.analog-stereo", {}));  // kind counts
  QSet<AudioObjectID> seen;
  for (int i = 0; i < 2000; ++i) {
    const AudioObjectID id = stableDeviceId(i % 2, QStringLiteral("device-%1").arg(i), {});
    // 0 is what the device layer answers for no device, so an id may never be 0. The upper limit
    // keeps it positive as a signed 32-bit number.
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 0x7fffffffu);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000);
  // A taken id moves on to the next free one.
  const AudioObjectID probed = stableDeviceId(true, "alsa_output.pci-0000_00_1f.3.analog-stereo",
                                              [a](AudioObjectID id) { return id == a || id == a + 1; });
  // The predicate refuses a and a + 1, so probing in steps of one ends at a + 2.
  EXPECT_EQ(probed, a + 2);
}

TEST(AudioServerRules, ModuleArgumentsAreQuotedOrRefused) {
  // Spaces and equals signs may stay, since the quotes keep the value one argument. A quote of
  // either kind or a backslash could end or alter the quoting, so such a value yields a null
  // string instead of an argument.
  struct Case {
    QString value, expected;
  } cases[] = {
      {"Tavolux Audio", "sink_properties=\"Tavolux Audio\""},
      {"a=b c=d", "sink_properties=\"a=b c=d\""},
      {"x\" sink_name=evil", QString()},
      {"x' y", QString()},
      {"x\\", QString()},
  };
  for (const Case& c : cases) {
    const QString arg = moduleArgument("sink_properties", c.value);
    EXPECT_EQ(arg, c.expected) << c.value.toStdString();
    // QString compares null and empty as equal, so the check above alone would accept an empty
    // string as a refusal.
    EXPECT_EQ(arg.isNull(), c.expected.isNull());
  }
}

}  // namespace
}  // namespace tvx
