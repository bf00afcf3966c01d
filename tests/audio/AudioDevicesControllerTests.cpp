// The record and output lists, the capture identifiers, the switch into our sink and back, and
// the change listeners, over the fake server.

#include <gtest/gtest.h>

#include <QThread>

#include "AudioFakeFixture.h"
#include "TestSupport.h"
#include "audio/AudioBackgroundListeners.h"
#include "audio/AudioDevicesController.h"
#include "audio/AudioRecorder.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using test::AudioFakeTest;
using AudioDevicesControllerTest = AudioFakeTest;

// Scans the fake server's devices into record rows and output entries, then checks the
// identifiers, the switch of the default output and the notices sent to delegates. A typical test
// lists devices, makes a controller, calls setupSources and compares the shown names through this
// helper. Record row 0 stands for system audio: our sink when it is listed, a placeholder with id
// 0 otherwise. The saved default output lives outside the controller, which is why the fixture
// removes its file before and after a test. Change notices are queued for the main thread, so they
// show only after drainEvents.
QStringList names(const AudioDeviceList& list) {
  QStringList out;
  for (const auto& d : list) out << d->displayName();
  return out;
}

TEST_F(AudioDevicesControllerTest, RecordScanBuildsTheRows) {
  auto mic = FakeAudioBackend::source("usb_mic", "USB Mic", 1);
  auto iface = FakeAudioBackend::source("iface", "Interface", 4);
  auto stereo = FakeAudioBackend::source("line", "Line In", 2);
  auto speakers = FakeAudioBackend::sink("speakers", "Speakers");  // no input: not a row
  fake->setDevices({speakers, mic, iface, stereo});
  // Stores 0, 1, 0, 1 for channels 0 to 3, which the sub-devices must show again after the scan.
  for (int ch = 0; ch < 4; ++ch) setInteger(ch % 2, AudioDevicesController::captureKey(iface.id, ch));
  setInteger(1, AudioDevicesController::captureNameKey("Line In"));  // the name key as fallback
  setInteger(0, AudioDevicesController::captureKey(mic.id, 0));
  // The two keys disagree on purpose: 0 by id and 1 by name, and the row must come out as 0.
  setInteger(1, AudioDevicesController::captureNameKey("USB Mic"));  // the id key wins

  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  const auto& rows = c->audioRecordDevices()->allObjects();
  EXPECT_EQ(names(rows), QStringList({"System Audio (Tavolux)", "USB Mic", "Interface", "Line In"}));
  EXPECT_EQ(rows[0]->deviceID(), 0u);  // no sink of ours: the placeholder
  EXPECT_FALSE(rows[1]->hasSubDevices());
  EXPECT_EQ(rows[1]->enableCapturing(), 0);
  ASSERT_EQ(rows[2]->subDevices().size(), 4);
  // The row's own flag stays 0 although two of its channels are on, so the state of a device with
  // sub-devices has to be read from its channels.
  EXPECT_EQ(rows[2]->enableCapturing(), 0);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(rows[2]->subDeviceAtIndex(ch)->enableCapturing(), ch % 2);
  EXPECT_EQ(rows[3]->enableCapturing(), 1);
}

TEST_F(AudioDevicesControllerTest, OurSinkBecomesEntryZeroAndIsNoOutput) {
  auto ours = ourSink();
  auto speakers = FakeAudioBackend::sink("speakers", "Speakers");
  // It shares our sink's name but has 16 channels, and it must give no row of its own.
  auto wide = FakeAudioBackend::source("wide", "Tavolux Audio", 16);  // an "other" device of that name
  fake->setDevices({speakers, ours, wide});
  fake->setDefaultOutputDevice(speakers.id);
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  c->mapDeviceDicts();
  const auto& rows = c->audioRecordDevices()->allObjects();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->deviceID(), ours.id);
  EXPECT_EQ(rows[0]->displayName(), "System Audio (Tavolux)");
  // A sink is recorded through its monitor source, so the identifier is the sink's name with
  // ".monitor" added.
  EXPECT_EQ(rows[0]->sgUID(), "tavolux_audio.monitor");
  EXPECT_EQ(names(c->audioOutputDevices()), QStringList({"Speakers"}));
  // The index counts in the filtered output list, where our sink is left out, and not in the
  // server's list.
  EXPECT_EQ(c->defaultOutputIndex(), 0);
}

TEST_F(AudioDevicesControllerTest, EachEntryGetsItsOwnSourceAsCaptureIdentifier) {
  auto a = FakeAudioBackend::source("mic_a", "Webcam Mic", 2);
  auto b = FakeAudioBackend::source("mic_b", "Webcam Mic", 2);  // two devices, one name
  auto iface = FakeAudioBackend::source("iface", "Interface", 4);
  fake->setDevices({a, b, iface});
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  // Identifiers are read after this call, which works on the rows that setupSources has built.
  c->mapDeviceDicts();
  const auto& rows = c->audioRecordDevices()->allObjects();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[0]->sgUID().isNull());  // the placeholder has none
  // Matching by name alone would give both rows the same source, as both are called "Webcam Mic".
  EXPECT_EQ(rows[1]->sgUID(), "mic_a");
  EXPECT_EQ(rows[2]->sgUID(), "mic_b");
  // The last channel carries the source of the whole device, because a channel is recorded from
  // its parent's source.
  EXPECT_EQ(rows[3]->subDeviceAtIndex(3)->sgUID(), "iface");
}

TEST_F(AudioDevicesControllerTest, ScanStopsAtTheNewCountWhenTheListShrinks) {
  std::vector<AudioDeviceRecord> three = {FakeAudioBackend::source("a", "A"), FakeAudioBackend::source("b", "B"),
                                          FakeAudioBackend::source("c", "C")};
  fake->setDevices(three);
  int reads = 0;
  fake->setSnapshotHook([&] {
    // Tested for equality, so the list is replaced once, while the scan is still working with the
    // count of three devices.
    if (++reads == 3) fake->setDevices({three[0]});  // two unplugged while the first is read
  });
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  LogCapture log;
  c->scanAllRecordDevices();
  // The hook refers to locals of this test, while the fake belongs to the fixture and outlives
  // them, so it is taken out here.
  fake->setSnapshotHook({});
  EXPECT_EQ(names(c->audioRecordDevices()->allObjects()), QStringList({"System Audio (Tavolux)", "A"}));
}

TEST_F(AudioDevicesControllerTest, DefaultOutputIndexIsKeptWhenTheDefaultIsNotListed) {
  auto a = FakeAudioBackend::sink("a", "A"), b = FakeAudioBackend::sink("b", "B");
  auto ours = ourSink();
  fake->setDevices({a, b, ours});
  fake->setDefaultOutputDevice(b.id);
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  EXPECT_EQ(c->defaultOutputIndex(), 1);
  // The id follows the new default, but no entry matches it, so the index stays at 1. The two can
  // disagree, and the index must not be used to find the default device.
  fake->setDefaultOutputDevice(ours.id);  // ours is left out of the output list
  c->setupSources();
  EXPECT_EQ(c->defaultOutputID(), ours.id);
  EXPECT_EQ(c->defaultOutputIndex(), 1);
}

TEST_F(AudioDevicesControllerTest, SwitchAndRestoreUseTheSavedDefaultEvenAfterARescan) {
  auto speakers = FakeAudioBackend::sink("speakers", "Speakers"), usb = FakeAudioBackend::sink("usb", "USB");
  auto ours = ourSink();
  fake->setDevices({speakers, usb, ours});
  fake->setDefaultOutputDevice(usb.id);
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  for (int round = 0; round < 2; ++round) {  // twice in a row ends where it began
    c->switchToTavoluxAudioOutput();
    EXPECT_EQ(AudioHardwareSystem::GetDefaultOutputDevice(), ours.id);
    // The default is saved by the sink's name and not by its number.
    EXPECT_EQ(AudioDevicesController::savedDefaultOutput(), "usb");
    c->restoreOutputDevices();
    EXPECT_EQ(AudioHardwareSystem::GetDefaultOutputDevice(), usb.id);
  }
  // A scan after the switch reads our sink as the default; restoring still goes back.
  c->switchToTavoluxAudioOutput();
  c->setupSources();
  EXPECT_EQ(c->defaultOutputID(), ours.id);
  c->switchToTavoluxAudioOutput();  // ours already the default: nothing new is saved
  // Had the second switch saved the current default, the restore below would lead back to our own
  // sink.
  EXPECT_EQ(AudioDevicesController::savedDefaultOutput(), "usb");
  c->restoreOutputDevices();
  EXPECT_EQ(AudioHardwareSystem::GetDefaultOutputDevice(), usb.id);
  // Another process (the recorder) restores from the same saved default.
  c->switchToTavoluxAudioOutput();
  // This controller never switched, and its scan sees our sink as the default, so the way back can
  // come only from the saved value.
  auto other = AudioDevicesController::initWithDelegate(nullptr);
  other->setupSources();
  other->restoreOutputDevices();
  EXPECT_EQ(AudioHardwareSystem::GetDefaultOutputDevice(), usb.id);
}

TEST_F(AudioDevicesControllerTest, RestoreWithoutASavedDefaultGoesToTheFirstOtherSink) {
  auto speakers = FakeAudioBackend::sink("speakers", "Speakers");
  auto ours = ourSink();
  // Our sink is listed first, so taking the first sink without looking would restore to the sink
  // being left.
  fake->setDevices({ours, speakers});
  fake->setDefaultOutputDevice(ours.id);
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  c->restoreOutputDevices();
  EXPECT_EQ(AudioHardwareSystem::GetDefaultOutputDevice(), speakers.id);
}

// Counts the notices by kind. offMain is set by OR, so one call on a wrong thread stays visible
// through later correct ones.
struct CountingDelegate : AudioDevicesControllerDelegate {
  int devices = 0, outputs = 0, systemOutputs = 0;
  bool offMain = false;
  void note(int& n) {
    ++n;
    offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
  }
  void devicesChanged() override { note(devices); }
  void defaultOutputChanged() override { note(outputs); }
  void defaultSystemOutputChanged() override { note(systemOutputs); }
};

TEST_F(AudioDevicesControllerTest, ListenerNoticesComeOnceOnTheMainThread) {
  // Declared before the controller, which holds a plain pointer to it, so it is destroyed after
  // the controller.
  CountingDelegate delegate;
  auto c = AudioDevicesController::initWithDelegate(&delegate);
  // Registered before the first change, since the counts below include that change.
  c->registerListeners();
  auto a = FakeAudioBackend::sink("a", "A");
  fake->setDevices({a});
  fake->setDefaultOutputDevice(a.id);
  EXPECT_EQ(delegate.devices, 0);  // handed to the main thread, not run on the server's
  test::drainEvents();
  EXPECT_EQ(delegate.devices, 1);
  EXPECT_EQ(delegate.outputs, 1);
  // One change of the default output gives a notice of both kinds, output and system output.
  EXPECT_EQ(delegate.systemOutputs, 1);
  EXPECT_FALSE(delegate.offMain);
  // A controller released before its notice arrives is simply not told.
  fake->setDevices({});
  // Released between the change and the drain, while the notice is still queued.
  c.reset();
  test::drainEvents();
  EXPECT_EQ(delegate.devices, 1);
}

TEST_F(AudioDevicesControllerTest, BackgroundListenersRescanOnlyWhileIdle) {
  int state = 0;
  // The provider reads the local by reference, so assigning to state takes effect at the next
  // notice.
  AudioBackgroundListeners::setApplicationStateProvider([&state] { return state; });
  auto a = FakeAudioBackend::sink("a", "A"), b = FakeAudioBackend::sink("b", "B");
  fake->setDevices({a});
  auto listeners = AudioBackgroundListeners::awake();
  EXPECT_EQ(AudioBackgroundListeners::instance(), listeners.get());
  // The first scan is part of awake, with no event needed.
  EXPECT_EQ(listeners->devicesController()->audioOutputDevices().size(), 1);
  CountingDelegate forwarded;
  AudioBackgroundListeners::SetDeviceChangedListenerObject(&forwarded);
  state = 2;  // recording full screen
  fake->setDevices({a, b});
  test::drainEvents();
  // A change that arrives while recording is neither scanned nor forwarded.
  EXPECT_EQ(listeners->devicesController()->audioOutputDevices().size(), 1);
  EXPECT_EQ(forwarded.devices, 0);
  state = 0;
  fake->setDevices({b});
  test::drainEvents();
  EXPECT_EQ(names(listeners->devicesController()->audioOutputDevices()), QStringList({"B"}));
  // The change missed during recording is not replayed: one notice comes for the new change, and
  // its scan catches up with the list as it now stands.
  EXPECT_EQ(forwarded.devices, 1);
  fake->setDefaultOutputDevice(b.id);
  test::drainEvents();
  EXPECT_EQ(listeners->devicesController()->defaultOutputID(), b.id);
  // The delegate and the state are locals, so both registrations are undone before they go out of
  // scope.
  AudioBackgroundListeners::RemoveDeviceChangedListenerObject();
  AudioBackgroundListeners::setApplicationStateProvider({});
  listeners.reset();
  // instance() does not keep the object alive: it is null once the reference held here is gone.
  EXPECT_EQ(AudioBackgroundListeners::instance(), nullptr);
}

TEST_F(AudioDevicesControllerTest, RecordDevicesSnapshotHoldsDevicesPastTheScan) {
  auto mic = FakeAudioBackend::source("usb_mic", "USB Mic", 1);
  fake->setDevices({mic});
  auto recorder = create<AudioRecorder>();
  AudioDeviceList devices = recorder->recordDevices();
  // The list holds its own references, so the devices stay valid after the recorder that scanned
  // them.
  recorder.reset();
  ASSERT_EQ(devices.size(), 2);
  // The identifier is already filled in, without a separate mapDeviceDicts call by the test.
  EXPECT_EQ(devices[1]->sgUID(), "usb_mic");
  EXPECT_EQ(devices[0]->deviceName(), "System Audio (Tavolux)");
}

}  // namespace
}  // namespace tvx
