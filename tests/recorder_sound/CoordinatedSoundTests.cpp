// A recording made by the coordinator with the real recorders on the test X server and one
// sound device on the private sound server, as the recorder program makes it from a decoded
// record request: the sound track comes after the picture's, is named after its device, holds
// the tone that played, starts at the time origin and lasts as long as the picture though the
// recording was paused.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "PulseTestSupport.h"
#include "RecordingChecks.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"
#include "recorder/RecordedMovie.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::pumpFor;
using tvx::test::waitUntil;

class Ending : public RecordingCoordinatorDelegate {
 public:
  bool done = false;
  RecordingCoordinator* coordinator = nullptr;
  void stopRecord() override { coordinator->stopRecording(); }
  void doneRecording() override { done = true; }
};

TEST(CoordinatedSound, TheSoundTrackFollowsThePictureHoldsTheToneAndLastsAsLong) {
  TVX_REQUIRE_PRIVATE_PULSE();
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  ASSERT_TRUE(x.ok()) << "no X server";
  AudioHardwareSystem::setBackend(nullptr);
  auto main = mainScreen();
  ASSERT_TRUE(main);
  QTemporaryDir folder;
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.CoordinatedSound");
  QDir(System::defaultsFolder(domain)).removeRecursively();
  UserDefaults defaults(domain);
  defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
  defaults.registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});

  // The program's record list, nothing chosen, and a sink's monitor chosen besides.
  AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
  for (const auto& d : devices) d->setEnableCapturing(0);
  auto speakers = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("test_speakers", false), 2, 1, 2,
                                      "Test Speakers", true);
  speakers->setSGUID("test_speakers.monitor");
  speakers->setEnableCapturing(1);
  devices << speakers;
  RecordRequestInputs in;
  in.tavoluxState = 1;
  in.captureRect = QRectF(100, 100, 320, 240);
  in.screens = {*main};
  in.date = QDateTime::currentDateTime();
  in.recordingsFolder = folder.path();
  for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) in.audioDevices << v.toMap();
  QVariantMap request = buildRecordRequest(defaults, in).request;
  ASSERT_FALSE(request.isEmpty());
  request.insert(K::recordMode, qint32(2));
  request.insert(K::recordRect, QVariant::fromValue(QList<double>{100, 100, 320, 240}));

  tvx::test::Tone tone("test_speakers");
  ASSERT_TRUE(tone.ok());
  Ending ending;
  auto coordinator = std::make_unique<RecordingCoordinator>(&ending);
  ending.coordinator = coordinator.get();
  coordinator->setRecordingsFolder(folder.path());
  QString error;
  ASSERT_TRUE(coordinator->prepareWithInfoDictionary(request, &error)) << qPrintable(error);
  coordinator->startRecording();
  ASSERT_TRUE(waitUntil([&] { return coordinator->realStartComplete(); }));
  ASSERT_TRUE(waitUntil([&] { return *coordinator->recordingTimeNow() >= 1.5; }));
  coordinator->promotePaused(true);
  pumpFor(1500);  // the tone goes on, the recording does not
  coordinator->promotePaused(false);
  ASSERT_TRUE(waitUntil([&] { return *coordinator->recordingTimeNow() >= 5.1; }, 15000));
  const double recorded = *coordinator->recordingTimeNow();
  coordinator->stopRecording();
  ASSERT_TRUE(waitUntil([&] { return ending.done; }, 20000));
  const QString path = coordinator->moviePath();
  tvx::test::ExpectedRecording expected = tvx::test::expectedFor(coordinator->plan().request);
  coordinator.reset();
  QDir(System::defaultsFolder(domain)).removeRecursively();

  // The whole movie as every recording is checked: the sound track last, named after its
  // device, PCM, not silent, as long as the recorded time (a gap for the pause would add 1.5 s).
  expected.recordedSeconds = recorded;
  expected.tolerance = 0.6;
  expected.soundDevices = {"Test Speakers"};
  const QStringList problems = tvx::test::recordingProblems(path, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

  // It starts at the time origin.
  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_GE(file->trackCount(), 2u);
  const MovieTrack* sound = file->track(file->trackCount() - 1);
  EXPECT_LT(sound->offset(), 60);  // within 0.1 s of the origin
}

}  // namespace
}  // namespace tvx::recorder
