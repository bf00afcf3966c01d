// tavolux-recorder run as a program, with the driver in the GUI program's place: the launch and
// its checks, a whole recording over the connection, and the ends a recording can meet (the
// GUI program's death, signals, quitting before the start, bad requests).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <limits>

#include "PulseTestSupport.h"
#include "RecorderDriver.h"
#include "RecordingChecks.h"
#include "TestSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "audio/SoundFlowerController.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/camera/CameraDevices.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/TavoluxRecorderAppDelegate.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::pumpFor;
using tvx::test::RecorderDriver;
using tvx::test::waitUntil;

class RecorderProgramTest : public ::testing::Test {
 protected:
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  RecorderDriver driver;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  QRectF screenFrame;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(driver.ok()) << "no private session bus";
    const auto main = mainScreen();
    ASSERT_TRUE(main);
    screenFrame = main->frame;
    domain = QStringLiteral("com.quorvel.TavoluxTests.RecorderProgram.") +
             QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});
  }
  void TearDown() override {
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  // What the GUI program asks of `d` for a fixed area of 320 × 240 at (100, 100).
  static RecordRequestInputs fixedArea() {
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 320, 240);
    in.screens = {*mainScreen()};
    return in;
  }
  QVariantMap request(const RecorderDriver& d) const { return d.buildRequest(*defaults, fixedArea()); }
  QVariantMap request() const { return request(driver); }
  // Owns the GUI program's name, starts the recorder and waits for its announcement.
  static void launchAndAnnounce(RecorderDriver& d) {
    ASSERT_TRUE(d.vend());
    ASSERT_TRUE(d.launch());
    ASSERT_TRUE(d.waitForAnnouncement()) << d.output().toStdString();
  }
  void launchAndAnnounce() { launchAndAnnounce(driver); }
  void prepare(const QVariantMap& m) {
    const QDBusMessage reply = driver.prepare(m);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  // The recording has really started once a pause is accepted (each is reported); the pause
  // is resumed at once.
  bool waitForRealStart() {
    const qsizetype before = driver.pauseStates().size();
    const bool started = waitUntil(
        [&] {
          driver.call(QStringLiteral("pauseRecord"));
          return driver.pauseStates().size() > before;
        },
        15000);
    if (!started) return false;
    driver.call(QStringLiteral("pauseRecord"));
    return driver.pauseStates().size() == before + 2;
  }
  QStringList movies() const { return QDir(driver.recordingsFolder()).entryList(QDir::Files); }
  // The recorder ends by itself with `status` (0, or 1 for a refusal), having written `line`.
  void expectEndsSaying(RecorderDriver& d, const char* line, int status = 0) {
    ASSERT_TRUE(d.waitForExit()) << d.output().toStdString();
    EXPECT_EQ(d.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(d.exitCode(), status);
    EXPECT_TRUE(d.output().contains(QLatin1String(line))) << d.output().toStdString();
  }
  void type(std::initializer_list<quint32> held, quint32 keySym) {
    std::vector<xcb_keycode_t> codes;
    for (quint32 s : held) codes.push_back(x.keycodeForKeysym(s));
    const xcb_keycode_t k = x.keycodeForKeysym(keySym);
    for (auto c : codes) x.fakeKey(c, true);
    x.fakeKey(k, true);
    x.fakeKey(k, false);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) x.fakeKey(*it, false);
    x.sync();
  }
  // The movie of `m`, `seconds` long, checked by ffprobe, ffmpeg and our reader.
  void expectMovie(const QVariantMap& m, double seconds, double tolerance = 1.0) {
    const std::optional<RecordRequest> decoded = decodeRecordRequest(m);
    ASSERT_TRUE(decoded);
    tvx::test::ExpectedRecording expected = tvx::test::expectedFor(*decoded);
    expected.recordedSeconds = seconds;
    expected.tolerance = tolerance;
    const QStringList problems = tvx::test::recordingProblems(m.value(K::path).toString(), expected);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  }
};

// A whole recording over the connection, in a fixed area with its red frame, the mouse layer,
// the keys, the synthetic camera and the system's sound: prepared, started, paused twice by the
// recorder's own hot key, typed into, marked, stopped by the GUI program. The movie is
// complete and the recorder ends after telling the GUI program.
TEST_F(RecorderProgramTest, RecordsAMovieOverTheConnection) {
  TVX_REQUIRE_PRIVATE_PULSE();
  AudioHardwareSystem::setBackend(nullptr);
  // The sound the system plays into the test speakers, through their monitor.
  AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
  for (const auto& dev : devices) dev->setEnableCapturing(0);
  auto speakers = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("test_speakers", false), 2, 1, 2,
                                      "Test Speakers", true);
  speakers->setSGUID("test_speakers.monitor");
  speakers->setEnableCapturing(1);
  devices << speakers;
  tvx::test::Tone tone("test_speakers");
  ASSERT_TRUE(tone.ok());
  driver.environment().insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
  // A window of a known colour inside the recorded area (100, 100, 320, 240), y up.
  const QRect windowRect(150, int(screenFrame.height()) - 300, 100, 80);
  x.createWindow(windowRect, 0x3366cc);
  x.sync();
  launchAndAnnounce();
  EXPECT_TRUE(driver.announcementInfo().isEmpty());  // no token outside a sandbox
  RecordRequestInputs in = fixedArea();
  for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) in.audioDevices << v.toMap();
  QVariantMap m = driver.buildRequest(*defaults, in);
  m.insert(K::recordMode, qint32(2));
  m.insert(K::showRecordArea, true);
  m.insert(K::recordMouse, true);
  m.insert(K::recordNormalKeys, true);
  m.insert(K::recordISight, true);
  m.insert(K::cameraDeviceUniqueID, kSyntheticCameraID);
  m.insert(K::iSightSize, QVariant::fromValue(QList<double>{160, 120}));
  const QString path = m.value(K::path).toString();
  ASSERT_TRUE(path.startsWith(driver.recordingsFolder() + "/")) << qPrintable(path);
  prepare(m);
  ASSERT_EQ(driver.call(QStringLiteral("startRecording")).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(waitForRealStart());
  QElapsedTimer recorded;
  recorded.start();
  EXPECT_FALSE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());

  // The key-stroke capture begins on the main thread just after the real start.
  x.fakeMotion(250, int(screenFrame.height()) - 200);
  pumpFor(1000);
  type({}, XKB_KEY_a);
  type({}, XKB_KEY_b);
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_k);  // a chapter mark
  pumpFor(300);
  // control + option + P twice: the recorder's pause hot key, reported each time.
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return driver.pauseStates().size() == 3; }));
  type({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_p);
  ASSERT_TRUE(waitUntil([&] { return driver.pauseStates().size() == 4; }));
  EXPECT_EQ(driver.pauseStates(), (QList<bool>{true, false, true, false}));

  pumpFor(5000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  const double seconds = recorded.elapsed() / 1000.0;
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"))) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0) << driver.output().toStdString();
  EXPECT_EQ(driver.receivedCalls().filter("remotePauseStateChanged").size(), 4);
  EXPECT_EQ(driver.receivedCalls().mid(driver.receivedCalls().size() - 2),
            (QStringList{"showFinishingRecord", "recordDone"}));

  EXPECT_EQ(movies(), QStringList{QFileInfo(path).fileName()});
  const std::optional<RecordRequest> decoded = decodeRecordRequest(m);
  ASSERT_TRUE(decoded);
  tvx::test::ExpectedRecording expected = tvx::test::expectedFor(*decoded, "Tavolux Test Camera");
  expected.recordedSeconds = seconds;
  expected.soundDevices = {"Test Speakers"};
  expected.chapterMarks = 1;
  expected.typedCharacters = {"a", "b"};
  expected.hotKeyLetters = {"p", "k"};
  expected.pointerAt = {tvx::test::relativeToRecordArea({250, 200}, decoded->recordRect)};
  expected.pointerStaysInside = true;
  expected.window = tvx::test::ExpectedWindow{
      tvx::test::pictureRect(windowRect, decoded->recordRect, screenFrame.height()), 0x3366cc, 1.0};
  const QStringList problems = tvx::test::recordingProblems(path, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// ---- launch ------------------------------------------------------------------------------------------------

// Nobody owns com.quorvel.Tavolux: the log line, the end, no file; under Wayland (with XWayland)
// one line says what is captured first.
TEST_F(RecorderProgramTest, WithoutTheGuiProgramItSaysSoAndEnds) {
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland ? "Wayland with XWayland" : "X11");
    RecorderDriver d;
    if (wayland) d.environment().insert("WAYLAND_DISPLAY", "wayland-0");
    ASSERT_TRUE(d.launch());
    expectEndsSaying(d, kGuiNotRunningLog, 1);
    EXPECT_EQ(d.output().contains("only X11 windows and keys"), wayland) << d.output().toStdString();
    EXPECT_EQ(QDir(d.recordingsFolder()).entryList(QDir::Files), QStringList{});
  }
}

// Only the GUI program that started the recorder may drive it: a Tavolux that is not its
// parent makes it end at launch, unless both run sandboxed, where process ids are not
// comparable and the token of its standard input goes back in the announcement.
TEST_F(RecorderProgramTest, ServesOnlyTheGuiProgramThatStartedIt) {
  const QStringList shell = {"sh", "-c", "\"$@\"; exit $?", "sh"};
  {
    RecorderDriver other;
    ASSERT_TRUE(other.vend());
    other.setLauncher(shell);
    ASSERT_TRUE(other.launch());
    expectEndsSaying(other, "did not start this recorder. Quitting.", 1);
  }
  RecorderDriver sandboxed;
  ASSERT_TRUE(sandboxed.vend());
  sandboxed.setLauncher(shell);
  sandboxed.setSandboxToken("0f1e2d3c4b5a6978");
  ASSERT_TRUE(sandboxed.launch());
  ASSERT_TRUE(sandboxed.waitForAnnouncement()) << sandboxed.output().toStdString();
  EXPECT_EQ(sandboxed.announcementInfo().value("token").toString(), "0f1e2d3c4b5a6978");
  EXPECT_EQ(sandboxed.call(QStringLiteral("isPaused")).type(), QDBusMessage::ReplyMessage);
  sandboxed.send(QStringLiteral("quitWithoutRecording"));
  ASSERT_TRUE(sandboxed.waitForExit());
}

// The recorder's bus name is held by a recorder that runs: a second one ends at once, before it
// announces anything.
TEST_F(RecorderProgramTest, ASecondRecorderCannotTakeTheName) {
  launchAndAnnounce();
  RecorderDriver second;
  ASSERT_TRUE(second.launch());
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.output().contains("com.quorvel.TavoluxRecorder is not available")) << second.output().toStdString();
  EXPECT_FALSE(second.output().contains(kGuiNotRunningLog));
  EXPECT_EQ(driver.call(QStringLiteral("isPaused")).type(), QDBusMessage::ReplyMessage);  // the first goes on
}

// Another process of the same user calling the recorder is refused.
TEST_F(RecorderProgramTest, ASecondProcessIsRefused) {
  launchAndAnnounce();
  int exitCode = -1;
  const QByteArray answer = tvx::test::runTool(
      {"sh", "-c",
       "dbus-send --session --print-reply --dest=" + driver.recorderPeer() +
           " / com.quorvel.TavoluxRecorder.RemoteRecorderProtocol.isPaused 2>&1"},
      &exitCode);
  EXPECT_NE(exitCode, 0);
  EXPECT_TRUE(answer.contains("org.freedesktop.DBus.Error.AccessDenied")) << answer.toStdString();
  EXPECT_EQ(driver.call(QStringLiteral("isPaused")).type(), QDBusMessage::ReplyMessage);  // its parent is served
}

// ---- requests it cannot record -------------------------------------------------------------------------

// Each request is answered with an error naming what is at fault, and no file is left; the
// recorder takes one request per process.
TEST_F(RecorderProgramTest, ARequestItCannotRecordIsAnsweredWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(QVariantMap&, const QString& folder)> edit;
    const char* errorName;
    const char* errorHas;
  };
  const Case cases[] = {
      {"a path outside the recordings folder", [](QVariantMap& m, const QString&) { m.insert(K::path, "/tmp/elsewhere.mov"); },
       "com.quorvel.TavoluxRecorder.Error.PrepareFailed", "path"},
      {"a path that climbs out of it",
       [](QVariantMap& m, const QString& folder) { m.insert(K::path, folder + "/../climbed.mov"); },
       "com.quorvel.TavoluxRecorder.Error.PrepareFailed", "path"},
      {"no record rectangle", [](QVariantMap& m, const QString&) { m.remove(K::recordRect); },
       "org.freedesktop.DBus.Error.InvalidArgs", "recordRect"},
      {"a hot key that is not a dictionary",
       [](QVariantMap& m, const QString&) { m.insert(K::hotkeys, QVariantMap{{"pause", QStringLiteral("P")}}); },
       "org.freedesktop.DBus.Error.InvalidArgs", "hotkeys.pause"},
      {"a frame rate of the wrong type", [](QVariantMap& m, const QString&) { m.insert(K::frameRate, 29.97); },
       "org.freedesktop.DBus.Error.InvalidArgs", "frameRate"},
      {"a record rectangle of strings",
       [](QVariantMap& m, const QString&) { m.insert(K::recordRect, QStringList{"0", "0", "640", "480"}); },
       "org.freedesktop.DBus.Error.InvalidArgs", "recordRect"},
      {"a camera opacity that is not a number",
       [](QVariantMap& m, const QString&) { m.insert(K::iSightAlpha, std::numeric_limits<double>::quiet_NaN()); },
       "org.freedesktop.DBus.Error.InvalidArgs", "iSightAlpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderDriver d;
    launchAndAnnounce(d);
    QVariantMap m = request(d);
    c.edit(m, d.recordingsFolder());
    const QDBusMessage reply = d.prepare(m);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(c.errorName));
    EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.errorHas))) << reply.errorMessage().toStdString();
    // One request per process: a good one now is refused too.
    const QDBusMessage again = d.prepare(request(d));
    EXPECT_EQ(again.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(QDir(d.recordingsFolder()).entryList(QDir::Files), QStringList{});
    EXPECT_FALSE(QFile::exists(QDir(d.recordingsFolder()).filePath("../climbed.mov")));
    d.send(QStringLiteral("quitWithoutRecording"));
    ASSERT_TRUE(d.waitForExit());
    EXPECT_TRUE(d.receivedCalls().isEmpty());
  }
  EXPECT_FALSE(QFile::exists("/tmp/elsewhere.mov"));
}

// ---- ends before the recording really started -----------------------------------------------------

TEST_F(RecorderProgramTest, QuitWithoutRecordingAfterTheAnnouncementEndsATenthOfASecondLater) {
  launchAndAnnounce();
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_TRUE(driver.send(QStringLiteral("quitWithoutRecording")));
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_GE(elapsed.elapsed(), 90);
  EXPECT_EQ(driver.exitCode(), 0);
  EXPECT_TRUE(movies().isEmpty());
  EXPECT_TRUE(driver.receivedCalls().isEmpty());
}

// A countdown cancelled after preparing: the system sound's route, the frame, the cover and the
// hot keys are undone and the empty movie removed before the process ends.
TEST_F(RecorderProgramTest, QuitWithoutRecordingAfterPreparingUndoesThePreparation) {
  TVX_REQUIRE_PRIVATE_PULSE();
  AudioHardwareSystem::setBackend(nullptr);
  const QString outputBefore = tvx::test::pactl({"get-default-sink"});
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
  AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
  ASSERT_FALSE(devices.isEmpty());
  for (const auto& dev : devices) dev->setEnableCapturing(0);
  ASSERT_TRUE(devices.first()->is2ChannelSoundFlower());
  devices.first()->setEnableCapturing(1);

  launchAndAnnounce();
  RecordRequestInputs in = fixedArea();
  for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) in.audioDevices << v.toMap();
  QVariantMap m = driver.buildRequest(*defaults, in);
  m.insert(K::showRecordArea, true);
  m.insert(K::hideDesktop, true);
  prepare(m);
  EXPECT_EQ(tvx::test::pactl({"get-default-sink"}), "tavolux_audio");  // the system's sound is routed to us
  EXPECT_EQ(movies().size(), 1);
  ASSERT_TRUE(driver.send(QStringLiteral("quitWithoutRecording")));
  expectEndsSaying(driver, "no movie was written");
  EXPECT_EQ(tvx::test::pactl({"get-default-sink"}), outputBefore);
  EXPECT_TRUE(movies().isEmpty());
  SoundFlowerController::removeTavoluxAudioDevice();
  tvx::test::pactl({"set-default-sink", outputBefore});
}

// A GUI program that dies before preparing, or after preparing but before the start, leaves
// nobody to stop the recorder: it ends at once without a movie.
TEST_F(RecorderProgramTest, TheGuiProgramsDeathBeforeTheStartEndsTheRecorderWithoutAMovie) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "after preparing" : "before preparing");
    RecorderDriver d;
    launchAndAnnounce(d);
    if (prepared) {
      RecordRequestInputs in;
      in.tavoluxState = 2;
      in.screens = {*mainScreen()};
      ASSERT_EQ(d.prepare(d.buildRequest(*defaults, in)).type(), QDBusMessage::ReplyMessage);
      ASSERT_EQ(QDir(d.recordingsFolder()).entryList(QDir::Files).size(), 1);
    }
    d.die();
    expectEndsSaying(d, kGuiDiedBeforeStartLog);
    EXPECT_EQ(QDir(d.recordingsFolder()).entryList(QDir::Files), QStringList{});
  }
}

// SIGHUP before the real start undoes the recording and tells the GUI program it is over.
TEST_F(RecorderProgramTest, ASignalBeforeTheStartEndsWithoutAMovie) {
  launchAndAnnounce();
  prepare(request());
  driver.signal(SIGHUP);
  expectEndsSaying(driver, "no movie was written");
  EXPECT_TRUE(movies().isEmpty());
  EXPECT_EQ(driver.receivedCalls(), QStringList{"recordDone"});
}

// ---- pause ----------------------------------------------------------------------------------------------

// Two pauseRecord calls: two reports, isPaused YES between them and NO after; startRecording
// after a pause asked for too early leaves it NO.
TEST_F(RecorderProgramTest, TwoPausesAreReportedAndAnsweredByIsPaused) {
  launchAndAnnounce();
  prepare(request());
  driver.call(QStringLiteral("pauseRecord"));  // before the start: nothing to pause
  EXPECT_TRUE(driver.pauseStates().isEmpty());
  driver.call(QStringLiteral("startRecording"));
  EXPECT_FALSE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());
  ASSERT_TRUE(waitForRealStart());
  EXPECT_EQ(driver.pauseStates(), (QList<bool>{true, false}));  // asked back inside each report
  EXPECT_FALSE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());
  driver.call(QStringLiteral("pauseRecord"));
  EXPECT_TRUE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());
  driver.call(QStringLiteral("pauseRecord"));
  EXPECT_FALSE(driver.call(QStringLiteral("isPaused")).arguments().value(0).toBool());
  EXPECT_EQ(driver.receivedCalls().filter("remotePauseStateChanged").size(), 4);
  driver.signal(SIGTERM);
  ASSERT_TRUE(driver.waitForExit());
}

// ---- ends after the real start: the movie is saved ---------------------------------------------

// A stop 2 s after the real start acts at the 5 s mark.
TEST_F(RecorderProgramTest, AnEarlyStopActsAtFiveSeconds) {
  launchAndAnnounce();
  const QVariantMap m = request();
  prepare(m);
  driver.call(QStringLiteral("startRecording"));
  ASSERT_TRUE(waitForRealStart());
  pumpFor(2000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone")));
  ASSERT_TRUE(driver.waitForExit());
  expectMovie(m, 5.0, 0.4);
}

// The GUI program's death and SIGTERM mid-recording stop the recording and save a movie that
// opens; the recorder ends.
TEST_F(RecorderProgramTest, TheGuiProgramsDeathOrSigtermMidRecordingSavesTheMovie) {
  for (const bool guiDies : {true, false}) {
    SCOPED_TRACE(guiDies ? "the GUI program dies" : "SIGTERM");
    RecorderDriver d;
    launchAndAnnounce(d);
    QVariantMap m = request(d);
    m.insert(K::recordMouse, true);
    const QString path = m.value(K::path).toString();
    ASSERT_EQ(d.prepare(m).type(), QDBusMessage::ReplyMessage);
    d.call(QStringLiteral("startRecording"));
    ASSERT_TRUE(waitUntil([&] {
      d.call(QStringLiteral("pauseRecord"));
      return !d.pauseStates().isEmpty();
    }, 15000));
    d.call(QStringLiteral("pauseRecord"));
    if (guiDies) {
      d.die();
      expectEndsSaying(d, kGuiDiedLog);
    } else {
      d.signal(SIGTERM);
      ASSERT_TRUE(d.waitForCall(QStringLiteral("recordDone")));
      ASSERT_TRUE(d.waitForExit());
      EXPECT_EQ(d.exitCode(), 0);
    }
    EXPECT_EQ(QDir(d.recordingsFolder()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    expectMovie(m, 5.0);  // the stop waits for the 5 s mark
  }
}

// A frame that cannot be added to the movie (the file may not grow) stops the recording from
// the encoder's thread; the recorder tells the GUI program and ends.
TEST_F(RecorderProgramTest, AFrameThatCannotBeWrittenEndsTheRecording) {
  driver.setChildSetup([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {512 * 1024, 512 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  launchAndAnnounce();
  prepare(request());
  driver.call(QStringLiteral("startRecording"));
  // Noise over the recorded area: every frame differs everywhere.
  const xcb_window_t w = x.createWindow(QRect(100, int(screenFrame.height()) - 340, 320, 240), 0x000000);
  auto* random = QRandomGenerator::global();
  ASSERT_TRUE(waitUntil([&] {
    for (int cy = 0; cy < 240; cy += 4)
      for (int cx = 0; cx < 320; cx += 4) x.fill(w, QRect(cx, cy, 4, 4), random->generate() & 0xFFFFFF);
    x.sync();
    return driver.receivedCalls().contains("recordDone");
  }, 60000)) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0);
  EXPECT_TRUE(driver.receivedCalls().contains("showFinishingRecord"));
}

}  // namespace
}  // namespace tvx::recorder
