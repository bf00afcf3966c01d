// tavolux-recorder run as a program, with the driver in the GUI program's place: the launch and
// its checks, a whole recording over the connection, and the ends a recording can meet (the
// GUI program's death, signals, quitting before the start, bad requests).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cstring>
#include <limits>

#include "PulseTestSupport.h"
#include "RecorderDriver.h"
#include "RecorderProgramSupport.h"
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
#include "platform/movie/MovieFile.h"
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
    defaults = tvx::test::freshRecordingDefaults(domain);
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
  // The sound the system plays into the test speakers, through their monitor.
  const QList<QVariantMap> audioDevices = tvx::test::testSpeakersAsTheOnlySound();
  tvx::test::Tone tone("test_speakers");
  ASSERT_TRUE(tone.ok());
  driver.environment().insert("TAVOLUX_SYNTHETIC_CAMERA", "1");
  // A window of a known colour inside the recorded area (100, 100, 320, 240), y up.
  const QRect windowRect(150, int(screenFrame.height()) - 300, 100, 80);
  x.createWindow(windowRect, 0x3366cc);
  // The pointer rests inside the area from the start: the first mouse records are where it is
  // at the time origin, wherever the test before left it.
  x.fakeMotion(200, int(screenFrame.height()) - 220);
  x.sync();
  launchAndAnnounce();
  EXPECT_TRUE(driver.announcementInfo().isEmpty());  // no token outside a sandbox
  RecordRequestInputs in = fixedArea();
  in.audioDevices = audioDevices;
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

  // The movie alone: its journal went with the normal end.
  EXPECT_EQ(QDir(driver.recordingsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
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

// Nobody owns com.quorvel.Tavolux: the log line, the end, no file. Under Wayland too: what is
// captured there is said when a recording is prepared, from its request.
TEST_F(RecorderProgramTest, WithoutTheGuiProgramItSaysSoAndEnds) {
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland ? "Wayland with XWayland" : "X11");
    RecorderDriver d;
    if (wayland) d.environment().insert("WAYLAND_DISPLAY", "wayland-0");
    ASSERT_TRUE(d.launch());
    expectEndsSaying(d, kGuiNotRunningLog, 1);
    EXPECT_FALSE(d.output().contains("only X11 windows and keys")) << d.output().toStdString();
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

// A GUI program that does not answer when it is told that the recording is finishing (busy, or
// hung): the recorder does not wait for it longer than a few seconds. It writes the movie, says
// recordDone and ends while the GUI program still has not answered.
TEST_F(RecorderProgramTest, AGuiProgramThatDoesNotAnswerTheFinishingReportHoldsNoMovieBack) {
  launchAndAnnounce();
  const QVariantMap m = request();
  prepare(m);
  bool endedMeanwhile = false, doneMeanwhile = false;
  driver.whileAnsweringShowFinishingRecord = [&] {
    endedMeanwhile = driver.waitForExit(60000);
    doneMeanwhile = driver.receivedCalls().contains("recordDone");
  };
  driver.call(QStringLiteral("startRecording"));
  ASSERT_TRUE(waitForRealStart());
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("showFinishingRecord")));
  EXPECT_TRUE(doneMeanwhile) << "no recordDone while the GUI program did not answer";
  EXPECT_TRUE(endedMeanwhile) << "the recorder waits for the answer";
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0);
  expectMovie(m, 5.0, 0.4);  // the stop waits for the 5 s mark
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

// A GUI program whose standard error is a pipe read by a process that dies with it (`tavolux
// 2>&1 | tee log`): the recorder's standard error is that pipe too. When the GUI program dies,
// the recorder's log lines go to a pipe nobody reads; it still stops, saves the movie and ends.
TEST_F(RecorderProgramTest, TheGuiProgramsDeathWithItsLogReaderSavesTheMovie) {
  int log[2];
  ASSERT_EQ(::pipe2(log, O_CLOEXEC), 0);
  driver.setChildSetup([writeEnd = log[1]] {
    ::signal(SIGPIPE, SIG_DFL);  // as a launcher leaves it, whatever this test process does
    ::dup2(writeEnd, STDERR_FILENO);
  });
  launchAndAnnounce();
  ::close(log[1]);
  // The log reader: it drains the pipe while the GUI program lives.
  QByteArray read;
  QSocketNotifier reader(log[0], QSocketNotifier::Read);
  QObject::connect(&reader, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(log[0], buffer, sizeof buffer);
    if (n > 0) read.append(buffer, n);
  });
  QVariantMap m = request();
  m.insert(K::recordMouse, true);
  prepare(m);
  driver.call(QStringLiteral("startRecording"));
  ASSERT_TRUE(waitForRealStart());
  pumpFor(1000);
  // The GUI program and its log reader die together.
  reader.setEnabled(false);
  ::close(log[0]);
  driver.die();
  ASSERT_TRUE(driver.waitForExit(60000));
  EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(driver.exitCode(), 0);
  EXPECT_FALSE(read.isEmpty());  // it did write to the pipe while it was read
  expectMovie(m, 5.0);  // the stop waits for the 5 s mark
}

// A sound device that goes away while recording: the recording goes on and ends when asked, the
// sound track stops where the device went, and the GUI program is told which one and when.
TEST_F(RecorderProgramTest, ASoundDeviceThatGoesAwayIsNamedAtTheEnd) {
  TVX_REQUIRE_PRIVATE_PULSE();
  AudioHardwareSystem::setBackend(nullptr);
  int status = -1;
  const QString module = tvx::test::pactl(
      {"load-module", "module-null-sink", "sink_name=vanishing_mic", "sink_properties=device.description=Vanishing"},
      &status);
  ASSERT_EQ(status, 0) << module.toStdString();
  auto unload = qScopeGuard([&] { tvx::test::pactl({"unload-module", module}); });
  auto device = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("vanishing_mic", false), 2, 1, 2, "Vanishing Mic", true);
  device->setSGUID("vanishing_mic.monitor");
  device->setEnableCapturing(1);
  auto tone = std::make_unique<tvx::test::Tone>("vanishing_mic");
  ASSERT_TRUE(tone->ok());
  launchAndAnnounce();
  RecordRequestInputs in = fixedArea();
  for (const QVariant& v : tvx::AudioRecorder::propertyList({device})) in.audioDevices << v.toMap();
  const QVariantMap m = driver.buildRequest(*defaults, in);
  prepare(m);
  driver.call(QStringLiteral("startRecording"));
  ASSERT_TRUE(waitForRealStart());
  QElapsedTimer recorded;
  recorded.start();
  pumpFor(3000);
  tone.reset();
  const double gone = recorded.elapsed() / 1000.0;
  tvx::test::pactl({"unload-module", module});
  unload.dismiss();
  pumpFor(4000);
  ASSERT_TRUE(driver.send(QStringLiteral("stopRecord")));
  const double seconds = recorded.elapsed() / 1000.0;
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"))) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  ASSERT_EQ(driver.notes().size(), 1) << driver.output().toStdString();
  const QVariantMap note = driver.notes().first();
  EXPECT_EQ(note.value("kind").toString(), "soundEnded");
  EXPECT_EQ(note.value("track").toString(), "Vanishing Mic");
  EXPECT_NEAR(note.value("time").toDouble(), gone - 0.5, 1.0);
  const QStringList calls = driver.receivedCalls();
  EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"recordingNotes", "recordDone"}));
  QString error;
  auto movie = MovieFile::open(m.value(K::path).toString(), &error);
  ASSERT_TRUE(movie) << error.toStdString();
  ASSERT_EQ(movie->trackCount(), 2u);  // the screen, the sound (no marks, no mouse layer)
  EXPECT_NEAR(double(movie->track(0)->duration()) / 600, seconds, 1.0);
  EXPECT_EQ(movie->track(1)->name(), "Vanishing Mic");
  EXPECT_NEAR(double(movie->track(1)->duration()) / 600, note.value("time").toDouble(), 0.05);
  EXPECT_EQ(tvx::test::strictDecodeProblem(m.value(K::path).toString()), QString());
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
  ASSERT_TRUE(tvx::test::noiseUntil(x, w, QSize(320, 240), [&] { return driver.receivedCalls().contains("recordDone"); },
                                    60000))
      << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0);
  EXPECT_TRUE(driver.receivedCalls().contains("showFinishingRecord"));
  // The movie keeps what was written before, and the GUI program is told why it stopped.
  ASSERT_EQ(driver.notes().size(), 1);
  const QVariantMap note = driver.notes().first();
  EXPECT_EQ(note.value("kind").toString(), "writeFailed");
  EXPECT_EQ(note.value("errno").toInt(), EFBIG);
  EXPECT_TRUE(note.value("kept").toBool());
  EXPECT_GT(note.value("time").toDouble(), 0.0);
  const QStringList names = movies();
  ASSERT_EQ(names.size(), 1);
  const QString movie = QDir(driver.recordingsFolder()).filePath(names.first());
  EXPECT_LE(QFileInfo(movie).size(), 512 * 1024);
  EXPECT_EQ(tvx::test::strictDecodeProblem(movie), QString());
  QString error;
  auto file = MovieFile::open(movie, &error);
  ASSERT_TRUE(file) << error.toStdString();
  EXPECT_GT(file->duration(), 0);
}

// No encoding thread can be made (the system has no thread to give): the recording cannot
// start. The recorder tells the GUI program why in its note, ends the recording at once without
// a movie or a journal, and ends.
TEST_F(RecorderProgramTest, AnEncodingThreadThatCannotBeMadeFailsTheStartWithTheReason) {
  driver.environment().insert("TAVOLUX_FAIL_ENCODING_THREADS", "1");
  launchAndAnnounce();
  prepare(request());
  ASSERT_EQ(movies().size(), 1);
  driver.call(QStringLiteral("startRecording"));
  ASSERT_TRUE(driver.waitForCall(QStringLiteral("recordDone"), 15000)) << driver.output().toStdString();
  ASSERT_TRUE(driver.waitForExit()) << driver.output().toStdString();
  EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit) << driver.output().toStdString();
  EXPECT_EQ(driver.exitCode(), 0);
  const QStringList calls = driver.receivedCalls();
  EXPECT_FALSE(calls.contains("showFinishingRecord"));
  EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"recordingNotes", "recordDone"}));
  ASSERT_EQ(driver.notes().size(), 1) << driver.output().toStdString();
  const QVariantMap note = driver.notes().first();
  EXPECT_EQ(note.value("kind").toString(), "startFailed");
  const QString why = note.value("error").toString();
  EXPECT_TRUE(why.startsWith("screen recorder: The encoding thread of the track “Desktop Video” could not be started"))
      << why.toStdString();
  EXPECT_TRUE(why.contains(QString::fromLocal8Bit(std::strerror(EAGAIN)))) << why.toStdString();
  EXPECT_FALSE(driver.output().contains("recording without it")) << driver.output().toStdString();
  EXPECT_EQ(QDir(driver.recordingsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// ---- a full disk ------------------------------------------------------------------------------------------

// The recording fills a small disk of its own (a 4 MB file system in a mount namespace of this
// test's child): the recorder stops by itself, keeps what was written as a movie that plays,
// removes its journal, tells the GUI program that the disk is full and ends without waiting
// for the GUI program's answer.
TEST(RecorderDiskTest, AFullDiskStopsTheRecordingAndKeepsAPlayableMovie) {
  const QString disk = qEnvironmentVariable("TAVOLUX_SMALL_DISK");
  if (disk.isEmpty()) {
    // This test again, in a child whose mount namespace has the small disk.
    int status = -1;
    tvx::test::runTool({"unshare", "--mount", "--propagation", "private", "true"}, &status);
    if (status != 0) GTEST_SKIP() << "no mount namespace may be made here (unshare --mount needs CAP_SYS_ADMIN)";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=4m tavolux-small-disk \"$0\" && TAVOLUX_SMALL_DISK=\"$0\" exec \"$@\"",
                            mountPoint.path(), QCoreApplication::applicationFilePath(),
                            "--gtest_filter=RecorderDiskTest.AFullDiskStopsTheRecordingAndKeepsAPlayableMovie"});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  tvx::test::DisplayLock lock;
  tvx::test::XClient x;
  ASSERT_TRUE(x.ok()) << "no X server";
  RecorderDriver driver;
  ASSERT_TRUE(driver.ok());
  // The recordings folder is on the small disk.
  const QString folder = QDir(disk).filePath("Tavolux");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(driver.recordingsFolder()).path()));
  ASSERT_TRUE(QFile::link(folder, driver.recordingsFolder()));
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecorderDisk");
  const auto defaults = tvx::test::freshRecordingDefaults(domain);
  ASSERT_TRUE(driver.vend());
  ASSERT_TRUE(driver.launch());
  ASSERT_TRUE(driver.waitForAnnouncement()) << driver.output().toStdString();
  RecordRequestInputs in;
  in.tavoluxState = 1;
  in.captureRect = QRectF(100, 100, 320, 240);
  in.screens = {*mainScreen()};
  QVariantMap m = driver.buildRequest(*defaults, in);
  m.insert(K::recordMouse, true);
  ASSERT_EQ(driver.prepare(m).type(), QDBusMessage::ReplyMessage);
  driver.call(QStringLiteral("startRecording"));
  // Noise over the recorded area: every frame differs everywhere, and the disk fills in seconds.
  const double screenHeight = mainScreen()->frame.height();
  const xcb_window_t w = x.createWindow(QRect(100, int(screenHeight) - 340, 320, 240), 0x000000);
  // The GUI program asks its user about the movie before it answers recordDone: the recorder
  // ends meanwhile, with its recording.
  bool endedDuringTheQuestion = false;
  driver.whileAnsweringRecordDone = [&] { endedDuringTheQuestion = driver.waitForExit(20000); };
  ASSERT_TRUE(tvx::test::noiseUntil(x, w, QSize(320, 240), [&] { return driver.receivedCalls().contains("recordDone"); },
                                    120000))
      << driver.output().toStdString();
  EXPECT_TRUE(endedDuringTheQuestion) << "the recorder waits for the answer";
  ASSERT_TRUE(driver.waitForExit());
  EXPECT_EQ(driver.exitCode(), 0);
  ASSERT_EQ(driver.notes().size(), 1) << driver.output().toStdString();
  const QVariantMap note = driver.notes().first();
  EXPECT_EQ(note.value("kind").toString(), "writeFailed");
  EXPECT_EQ(note.value("errno").toInt(), ENOSPC);
  EXPECT_TRUE(note.value("kept").toBool());
  const QString path = m.value(K::path).toString();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
  EXPECT_EQ(tvx::test::strictDecodeProblem(path), QString());
  QString error;
  auto movie = MovieFile::open(path, &error);
  ASSERT_TRUE(movie) << error.toStdString();
  EXPECT_GT(movie->duration(), 0);
  QDir(System::defaultsFolder(domain)).removeRecursively();
}

}  // namespace
}  // namespace tvx::recorder
