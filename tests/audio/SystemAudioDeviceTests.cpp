// Our system-audio sink on the private server: loading, the switch of a playing stream into it
// and back, and the repair after a crash.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

#include "PulseTestSupport.h"
#include "audio/AudioDevicesController.h"
#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using HW = AudioHardwareSystem;

// A stream that plays silence on the default sink until destroyed, as any program's would.
class DefaultRoutedStream {
 public:
  // The null device argument leaves the choice of sink to the server, so the stream lands on
  // whatever is the default when it opens. If the open fails, s_ stays null and no thread starts;
  // ok() then reports false.
  DefaultRoutedStream() {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    int error = 0;
    s_ = pa_simple_new(nullptr, "tavolux-test-player", PA_STREAM_PLAYBACK, nullptr, "music", &spec, nullptr, nullptr, &error);
    if (!s_) return;
    thread_ = std::thread([this] {
      // 882 interleaved stereo samples are 441 frames, 10 ms at 44100 Hz. The thread reads stop_
      // between these short writes, so the destructor does not wait long for it. The write takes a
      // length in bytes, hence the factor 2.
      std::vector<int16_t> silence(882, 0);
      while (!stop_) pa_simple_write(s_, silence.data(), silence.size() * 2, nullptr);
    });
  }
  // The writer thread uses s_ until it ends, so the order is stop, join, free. Freeing first would
  // pull the connection from under a running write.
  ~DefaultRoutedStream() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (s_) pa_simple_free(s_);
  }
  bool ok() const { return s_ != nullptr; }
  // The name of the sink the server plays it on.
  static QString sink() {
    // Asks the server instead of the stream: the sink input carries only the index of its sink, so
    // a second listing turns that index into a name.
    const QJsonArray inputs = QJsonDocument::fromJson(test::pactl({"-f", "json", "list", "sink-inputs"}).toUtf8()).array();
    const QJsonArray sinks = QJsonDocument::fromJson(test::pactl({"-f", "json", "list", "sinks"}).toUtf8()).array();
    for (const auto& i : inputs) {
      const QJsonObject in = i.toObject();
      if (in["properties"].toObject()["application.name"].toString() != "tavolux-test-player") continue;
      for (const auto& s : sinks)
        if (s.toObject()["index"].toInt() == in["sink"].toInt()) return s.toObject()["name"].toString();
    }
    // Null when the player has no stream on the server or its sink is not in the list, so a
    // comparison with a sink name fails.
    return QString();
  }

 private:
  pa_simple* s_ = nullptr;
  std::thread thread_;
  // Written by the destroying thread and read by the writer, hence atomic. Its place after thread_
  // does no harm, as the thread starts in the constructor's body, when all members are set up.
  std::atomic<bool> stop_{false};
};

class SystemAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    HW::setBackend(nullptr);
    // The saved outputs are a file, which outlives the test process. It goes before and after each
    // test, so no test restores a device saved by another.
    QFile::remove(AudioDevicesController::savedOutputsPath());
    ASSERT_EQ(test::pactl({"get-default-sink"}), "usb_headset");
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped the test. Without this check the commands
    // below would run with no private server behind them.
    if (!test::privatePulseServerSkipReason().isNull()) return;
    SoundFlowerController::removeTavoluxAudioDevice();
    for (uint32_t module : extraModules) test::pactl({"unload-module", QString::number(module)});
    // Set after the unloading, because the server picks another default by itself when the default
    // sink disappears.
    test::pactl({"set-default-sink", "usb_headset"});
    refresh();
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  static void refresh() {
    // Brings the backend's picture up to date after changes made through pactl. With another kind
    // of backend the cast gives null and nothing happens.
    if (auto pulse = std::dynamic_pointer_cast<PulseAudioBackend>(HW::backend())) pulse->refreshNow();
  }
  // Loads a sink as another process of ours would have.
  uint32_t loadForeignSink(const QString& name, qint64 pid) {
    int exitCode = -1;
    const QString module = test::pactl(
        {"load-module", "module-null-sink", "sink_name=" + name,
         QStringLiteral("sink_properties='device.description=\"Tavolux Audio\" tavolux.owner=com.quorvel.Tavolux "
                        "tavolux.pid=%1'").arg(pid)},
        &exitCode);
    EXPECT_EQ(exitCode, 0);
    // pactl prints the index of the module it loaded. The list lets TearDown unload it even if the
    // test stops halfway.
    extraModules << module.toUInt();
    refresh();
    return module.toUInt();
  }
  // The short listing includes each module's arguments, so tests can search it for sink names and
  // for the tavolux.pid property.
  static QString modulesText() { return test::pactl({"list", "short", "modules"}); }
  QList<uint32_t> extraModules;
};

TEST_F(SystemAudioDeviceTest, StartUpLoadsOurSinkWithItsProperties) {
  // Installed and usable are separate answers: the first is already true here, the second only
  // once the sink is loaded.
  EXPECT_TRUE(SoundFlowerController::soundFlowerInstalled());
  EXPECT_FALSE(SoundFlowerController::canUseSoundFlower());
  ASSERT_TRUE(SoundFlowerController::prepareAtStartUp());
  EXPECT_TRUE(SoundFlowerController::canUseSoundFlower());
  EXPECT_EQ(SoundFlowerController::soundFlowerDeviceNames(), QStringList{"Tavolux Audio"});
  const AudioDeviceID ours = HW::DeviceWithUID("tavolux_audio", false);
  ASSERT_NE(ours, 0u);
  EXPECT_EQ(HW::GetTotalNumberChannels(ours, false), 2u);
  EXPECT_EQ(HW::GetTotalNumberChannels(ours, true), 2u);
  // The bool picks the input side. One device has the sink's name as its output UID and the
  // monitor's name as its input UID.
  EXPECT_EQ(HW::GetDeviceUID(ours, true), "tavolux_audio.monitor");
  EXPECT_FALSE(HW::deviceIsInternal(ours));
  double rate = 0;
  uint32_t size = 8;
  HW::GetDevicePropertyData(ours, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate);
  EXPECT_EQ(rate, 48000);  // the default sink's rate
  EXPECT_TRUE(modulesText().contains(QStringLiteral("tavolux.pid=%1").arg(::getpid())));
  // The removal is checked twice, through the controller and in the server's own module list.
  SoundFlowerController::removeTavoluxAudioDevice();
  EXPECT_FALSE(SoundFlowerController::canUseSoundFlower());
  EXPECT_FALSE(modulesText().contains("tavolux_audio"));
}

TEST_F(SystemAudioDeviceTest, SwitchMovesAPlayingStreamInAndRestoreMovesItBack) {
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
  DefaultRoutedStream stream;
  ASSERT_TRUE(stream.ok());
  // Loading our sink leaves the default alone, so a stream opened afterwards still starts on the
  // headset.
  EXPECT_EQ(DefaultRoutedStream::sink(), "usb_headset");
  auto c = AudioDevicesController::initWithDelegate(nullptr);
  c->setupSources();
  c->mapDeviceDicts();
  EXPECT_EQ(c->audioRecordDevices()->objectAtIndex(0)->sgUID(), "tavolux_audio.monitor");
  c->switchToTavoluxAudioOutput();
  EXPECT_EQ(DefaultRoutedStream::sink(), "tavolux_audio");
  c->setupSources();  // a scan while switched reads our sink as the default
  c->restoreOutputDevices();
  EXPECT_EQ(DefaultRoutedStream::sink(), "usb_headset");
  EXPECT_EQ(test::pactl({"get-default-sink"}), "usb_headset");
}

TEST_F(SystemAudioDeviceTest, RepairRemovesACrashedProgramsSinkAndKeepsALiveOnes) {
  // Still fits a signed 32-bit process id, so it is a valid number that no running process has.
  const qint64 deadPid = 2147483000;  // above any process id
  // The crashed sink bears the very name ours will take, while the live one carries this test's
  // process id, which certainly exists.
  const uint32_t crashed = loadForeignSink("tavolux_audio", deadPid);
  const uint32_t live = loadForeignSink("tavolux_audio_live", ::getpid());
  // SetUp left usb_headset as the default. Saving a different sink shows below that the repair
  // goes by the saved name.
  AudioDevicesController::saveDefaultOutput("test_speakers");  // the crashed program's last switch
  test::pactl({"set-default-sink", "tavolux_audio"});
  refresh();
  LogCapture log;
  ASSERT_TRUE(SoundFlowerController::prepareAtStartUp());
  const QString modules = modulesText();
  EXPECT_FALSE(modules.contains(QStringLiteral("tavolux.pid=%1").arg(deadPid)));
  EXPECT_TRUE(modules.contains("tavolux_audio_live"));
  EXPECT_TRUE(modules.contains(QStringLiteral("tavolux.pid=%1").arg(::getpid())));  // ours, loaded anew
  EXPECT_EQ(test::pactl({"get-default-sink"}), "test_speakers");
  EXPECT_TRUE(log.contains(QStringLiteral("left behind by process %1").arg(deadPid)));
  // The repair has unloaded this module already, so TearDown must not try again. The live one
  // stays in the list for it.
  extraModules.removeAll(crashed);
  Q_UNUSED(live);
}

TEST_F(SystemAudioDeviceTest, InstallCellLoadsTheSinkAndTellsTheDelegate) {
  struct Delegate : SoundFlowerInstallationDelegate {
    int done = 0;
    void soundflowerInstallationDone(SoundFlowerController*) override { ++done; }
  } delegate;
  auto controller = create<SoundFlowerController>();
  controller->setInstallationDelegate(&delegate);
  controller->prepareInstallation();
  controller->startInstallation();
  // Checked without running the event loop: the delegate has been told, once, by the time
  // startInstallation returns.
  EXPECT_EQ(delegate.done, 1);
  EXPECT_TRUE(SoundFlowerController::canUseSoundFlower());
}

TEST_F(SystemAudioDeviceTest, AModuleLoadReachesTheDelegateOnTheMainThread) {
  struct Delegate : AudioDevicesControllerDelegate {
    int changes = 0;
    bool offMain = false;
    void devicesChanged() override {
      ++changes;
      // Or-ing keeps the flag set, so one call on a wrong thread is not hidden by later calls on
      // the right one.
      offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
    }
  } delegate;
  auto c = AudioDevicesController::initWithDelegate(&delegate);
  // Registered before the load, or the change could pass unheard.
  c->registerListeners();
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());  // returns once the server has it
  // Delivery to the main thread needs its event loop, so the test runs it until the first change
  // arrives or ten seconds have passed.
  QDeadlineTimer limit(10000);
  while (delegate.changes == 0 && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // One load may be reported as several changes, so only a lower bound holds.
  EXPECT_GE(delegate.changes, 1);
  EXPECT_FALSE(delegate.offMain);
  c->removeListeners();
}

}  // namespace
}  // namespace tvx
