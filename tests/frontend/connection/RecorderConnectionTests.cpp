// The GUI program's side of a recording's connection, against the scripted fake recorder on a
// private session bus: the request on the wire, the calls each way, the peer check, and the
// ends of a recorder.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "FakeRecorderFixture.h"
#include "PrivateBus.h"
#include "XClient.h"
#include "audio/AudioDevice.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/Remote.h"

namespace tvx {
namespace {

using test::waitUntil;

// Checks a recording's connection from both ends: the child's log tells what reached the recorder,
// and FakeFlow's lists and counters tell what the controller reported to the program. A normal
// start runs from startRemoteRecord through the child's announcement and the request to
// delayAnimationFinished, where FakeFlow calls the controller back so that "startRecording"
// reaches the child. The script in the environment must be set before the child is launched and
// decides how it behaves or fails. The child is a real process, so results are waited for, and a
// test that starts again first removes the log or waits for the old child's end.
QStringList logLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class FakeFlow : public AppControllerFlow {
 public:
  // Filled in by SetUp once the controller exists; delayAnimationFinished, setIdle and recordDone
  // use it without a check.
  AppController* controller = nullptr;
  QStringList calls, alerts;
  int recordDones = 0, repairs = 0, idles = 0;
  // Left false in these tests, so an accepted request goes straight on to delayAnimationFinished.
  bool countdown = false;
  QList<QVariantMap> devices;

  void setCurrentlyIdling(bool idling) override { calls << (idling ? "idling" : "busy"); }
  bool hasCountdown() override { return countdown; }
  void runCountdown() override { calls << "countdown"; }
  void delayAnimationFinished(bool finished) override {
    calls << "delayAnimationFinished";
    // The step that makes the recorder start: without it "startRecording" would not reach the log
    // and the fixture's startRecording would wait in vain.
    if (finished) controller->startRecording();
  }
  void setIdle(bool) override {
    // Counted rather than added to `calls`, which keeps the exact comparisons of `calls` free of
    // it; showAlert reads the counter to tell which came first.
    ++idles;
    controller->setTavoluxState(0);
  }
  void showFinishingRecord() override { calls << "showFinishingRecord"; }
  void recordDone() override {
    // Counted because a recorder's end can be noticed in two ways, by the lost connection and by
    // the end of its output; the tests expect one recordDone for one recording.
    ++recordDones;
    controller->setTavoluxState(0);
  }
  void bringMainWindowFront() override { calls << "front"; }
  void setNormalDockIcon() override { calls << "dockIcon"; }
  void showAlert(const QString& title, const QString& message) override {
    alerts << title + " / " + message;
    // Keeps the order of two separate callbacks: 1 means that the program was idle before the
    // alert came, 0 would mean that the alert came first.
    idlesAtAlerts << idles;
  }
  void repairAudioModules() override { ++repairs; }
  QList<QVariantMap> recordDevices() override { return devices; }
  QList<int> idlesAtAlerts;  // how often the program had returned to idle when each alert came
};

class RecorderConnectionTest : public test::FakeRecorderFixture {
 protected:
  void SetUp() override {
    if (const QString why = setUpFakeRecorder(QStringLiteral("com.quorvel.TavoluxTests.Connection")); !why.isEmpty())
      GTEST_SKIP() << qPrintable(why);
    controller_ = std::make_unique<AppController>(&flow_);
    flow_.controller = controller_.get();
    setUpController(*controller_);
    // A fixed time makes the movie's name predictable: 2011-05-17 14.03.09.mov.
    controller_->setDateSource([] { return QDateTime(QDate(2011, 5, 17), QTime(14, 3, 9)); });
    ASSERT_TRUE(controller_->vend());
  }
  void TearDown() override {
    // No recorder outlives its test.
    if (controller_ && controller_->recorderProcessId() > 0) ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
    // The controller has to notice the child's end before it is destroyed; the wait gives up after
    // three seconds.
    waitUntil([&] { return !controller_ || !controller_->hasRecorderTask(); }, 3000);
    controller_.reset();
    tearDownFakeRecorder();
  }

  // A recording in `state` up to the recorder's prepared request.
  void startRecording(int state = 2) {
    // Without this the wait below could be met by the line of an earlier recording in the same
    // test.
    QFile::remove(logPath_);
    controller_->setTavoluxState(state);
    ASSERT_TRUE(controller_->startRemoteRecord());
    ASSERT_TRUE(waitLogged(QStringLiteral("startRecording"))) << qPrintable(log().join('\n'));
  }

  FakeFlow flow_;
  std::unique_ptr<AppController> controller_;
};

TEST_F(RecorderConnectionTest, TheRequestArrivesWithItsKeysAndTypes) {
  // Key names with their D-Bus signatures: b is a boolean, i a 32-bit integer, d a double, s a
  // string, ad an array of doubles, ay bytes, a{sv} a dictionary and aa{sv} a list of them. A
  // number sent as another type would arrive under another signature and fail here.
  const QMap<QString, QString> expected = {
      {"recordMouse", "b"},       {"recordISight", "b"},      {"cameraDeviceUniqueID", "s"},
      {"flipHorizontally", "b"},  {"flipVertically", "b"},    {"showRecordArea", "b"},
      {"iSightSize", "ad"},       {"iSightPosition", "ad"},   {"iSightAlpha", "d"},
      {"recordNormalKeys", "b"},  {"recordMetaKeys", "b"},    {"hideDesktop", "b"},
      {"hideDesktopIcons", "b"},  {"suppressScreensaver", "b"}, {"recordRect", "ad"},
      {"frameRate", "i"},         {"recordScreenIndex", "i"}, {"recordMode", "i"},
      {"recordTimeout", "d"},     {"path", "s"},              {"mouseVisualization", "ay"},
      {"desktopFillColor", "ay"}, {"windowNumber", "i"},      {"audioDevices", "aa{sv}"},
      {"hotkeys", "a{sv}"}};
  flow_.devices = {AudioDevice::placeholder(AudioDevice::systemAudioName(), true)->propertyList()};
  for (bool camera : {true, false}) {
    QFile::remove(logPath_);
    flow_.calls.clear();
    defaults_->setBool(camera, QStringLiteral("iSightCapture"));
    // Set in both passes, so it is the switched-off camera, not a missing device id, that leaves
    // cameraDeviceUniqueID out of the request.
    defaults_->setString(QStringLiteral("usb-cam"), QStringLiteral("captureDeviceUniqueID"));
    startRecording(1);
    const QStringList lines = log();
    // The table above has 25 entries; without a camera cameraDeviceUniqueID is not sent and 24
    // remain. The exact count also catches a key that the table does not know.
    EXPECT_TRUE(lines.contains(QStringLiteral("prepare %1 keys").arg(camera ? 25 : 24)));
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (!camera && it.key() == QLatin1String("cameraDeviceUniqueID")) continue;
      EXPECT_TRUE(lines.contains(QStringLiteral("key %1 %2").arg(it.key(), it.value()))) << qPrintable(it.key());
    }
    EXPECT_EQ(controller_->movieName(), dir_.filePath(QStringLiteral("2011-05-17 14.03.09.mov")));
    // With no countdown, "delayAnimationFinished" directly follows "busy".
    EXPECT_EQ(flow_.calls.mid(0, 2), (QStringList{"busy", "delayAnimationFinished"}));
    // Cleared so that the comparison after the stop sees what the stop alone caused.
    flow_.calls.clear();
    // The one-way stop: the recorder finishes, calls back and ends.
    controller_->stopAction();
    ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
    EXPECT_TRUE(logged(QStringLiteral("gui showFinishingRecord ok")));
    EXPECT_TRUE(logged(QStringLiteral("gui recordDone ok")));
    EXPECT_EQ(flow_.calls, QStringList{"showFinishingRecord"});
  }
  // One for each pass of the loop: an ordinary end reports recordDone and repairs the audio
  // modules once.
  EXPECT_EQ(flow_.recordDones, 2);
  EXPECT_EQ(flow_.repairs, 2);
  EXPECT_EQ(controller_->tavoluxState(), 0);
  EXPECT_FALSE(controller_->hasRecorder());
}

TEST_F(RecorderConnectionTest, PauseCompletesItsNestedExchangeAndRetitles) {
  startRecording();
  // Returns after the whole exchange is over, which is why the lines below are checked without
  // waiting.
  controller_->pauseResumeRecord();
  // Inside the waiting pauseRecord the recorder asked back, and this program asked isPaused.
  EXPECT_TRUE(logged(QStringLiteral("pauseRecord 1")));
  EXPECT_TRUE(logged(QStringLiteral("isPaused 1")));
  EXPECT_TRUE(logged(QStringLiteral("gui remotePauseStateChanged ok")));
  // The item names what a click would do next, so it reads Resume while the recording is paused.
  EXPECT_EQ(table_.pauseDockItem()->text(), QStringLiteral("Resume"));
  controller_->pauseResumeRecord();
  EXPECT_TRUE(logged(QStringLiteral("isPaused 0")));
  EXPECT_EQ(table_.pauseDockItem()->text(), QStringLiteral("Pause"));
}

TEST_F(RecorderConnectionTest, AnnouncementsNotAcceptedGetQuitWithoutRecording) {
  // State 0: the program asked for no recorder.
  QProcess intruder;
  // The second process gets its own log, so its lines cannot be mistaken for those of the
  // controller's child.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString intruderLog = dir_.filePath(QStringLiteral("intruder.log"));
  env.insert(QStringLiteral("TAVOLUX_FAKE_RECORDER_LOG"), intruderLog);
  intruder.setProcessEnvironment(env);
  {
    LogCapture log;
    intruder.start(QStringLiteral(TAVOLUX_FAKE_RECORDER), {});
    // Reads the other process's log by its path, since the fixture's logged() looks at the
    // child's; the local `log` also hides the fixture's method of that name in this block.
    ASSERT_TRUE(waitUntil([&] { return logLines(intruderLog).contains(QStringLiteral("quitWithoutRecording")); }))
        << qPrintable(logLines(intruderLog).join('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("TavoluxRecorder became available without having been started by Tavolux. Ignoring.")));
  }
  ASSERT_TRUE(intruder.waitForFinished(5000));
  EXPECT_EQ(controller_->tavoluxState(), 0);

  // While waiting for its own child, a process it did not launch is refused too.
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "silent");
  controller_->setTavoluxState(2);
  controller_->startRemoteRecord();
  // The child is running but has not been accepted, so the controller is still waiting when the
  // other process announces itself.
  ASSERT_TRUE(waitLogged(QStringLiteral("started %1").arg(controller_->recorderProcessId())));
  // The old log already holds "quitWithoutRecording", which would end the next wait before the
  // process had done anything.
  QFile::remove(intruderLog);
  env.insert(QStringLiteral("TAVOLUX_FAKE_RECORDER_SCRIPT"), QStringLiteral("no-bus-name"));
  intruder.setProcessEnvironment(env);
  {
    LogCapture log;
    intruder.start(QStringLiteral(TAVOLUX_FAKE_RECORDER), {});
    ASSERT_TRUE(waitUntil([&] { return logLines(intruderLog).contains(QStringLiteral("quitWithoutRecording")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("it is not the recorder Tavolux started")));
  }
  ASSERT_TRUE(intruder.waitForFinished(5000));
  // The refusal comes before the request is sent, so the other process does not see the
  // recording's settings.
  EXPECT_FALSE(logLines(intruderLog).join('\n').contains(QStringLiteral("prepare")));
  EXPECT_FALSE(controller_->hasRecorder());
  EXPECT_EQ(flow_.recordDones, 0);
}

TEST_F(RecorderConnectionTest, SandboxedPeersProveThemselvesWithTheToken) {
  controller_->setSandboxed(true);
  // A fixed token and no token at all are refused; the token that the child read from its standard
  // input is accepted.
  struct Case {
    const char* script;
    bool accepted;
  } cases[] = {{"token=0123456789abcdef", false}, {"", false}, {"token-from-stdin", true}};
  // The accepted case has to stay last: its recorder keeps running until TearDown, while the loop
  // waits for the end of refused ones only.
  for (const Case& c : cases) {
    QFile::remove(logPath_);
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", c.script);
    controller_->setTavoluxState(2);
    LogCapture quiet;
    controller_->startRemoteRecord();
    // Both outcomes leave a line in the log, so a refusal is waited for as something that happened
    // and not as a start that failed to come.
    const QString outcome = c.accepted ? QStringLiteral("startRecording") : QStringLiteral("quitWithoutRecording");
    ASSERT_TRUE(waitLogged(outcome)) << c.script << "\n" << qPrintable(log().join('\n'));
    EXPECT_EQ(log().join('\n').contains(QStringLiteral("prepared")), c.accepted) << c.script;
    EXPECT_EQ(controller_->hasRecorder(), c.accepted) << c.script;
    // Refused, the child quits; that ends the attempt like a recorder that never announced.
    if (!c.accepted) {
      ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); })) << c.script;
    }
  }
}

TEST_F(RecorderConnectionTest, AKilledRecorderEndsTheRecordingOnce) {
  startRecording();
  LogCapture log;
  // SIGKILL gives the child no chance to finish or call back, so the controller has to notice the
  // end by itself.
  ASSERT_EQ(::kill(pid_t(controller_->recorderProcessId()), SIGKILL), 0);
  // Waits for both the end of the process and the repair that follows it, so that a second
  // recordDone would have had its chance to show in the counters.
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask() && flow_.repairs == 1; }));
  EXPECT_TRUE(log.contains(QStringLiteral("NSConnection to record process lost. Should not happen.")));
  EXPECT_EQ(flow_.recordDones, 1);
  EXPECT_EQ(flow_.calls.count(QStringLiteral("front")), 1);
  EXPECT_EQ(flow_.calls.count(QStringLiteral("dockIcon")), 1);
  EXPECT_FALSE(controller_->hasRecorder());
  EXPECT_FALSE(controller_->isWatchingRecorderConnection());
}

TEST_F(RecorderConnectionTest, AMissingExecutableActsAsThePipesEnd) {
  // No process comes up, yet the attempt is ended like that of a recorder that quit: one repair,
  // one recordDone and the state back from 1 to 0.
  controller_->setRecorderExecutable(dir_.filePath(QStringLiteral("no-such-recorder")));
  controller_->setTavoluxState(1);
  LogCapture log;
  controller_->startRemoteRecord();
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
  EXPECT_EQ(flow_.repairs, 1);
  EXPECT_FALSE(controller_->hasRecorder());
  // The program does not stay in its recording state.
  EXPECT_EQ(flow_.recordDones, 1);
  EXPECT_EQ(controller_->tavoluxState(), 0);
}

TEST_F(RecorderConnectionTest, AnErrorAnswerToTheRequestAlertsAndReturnsToIdle) {
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "prepare-fails");
  controller_->setTavoluxState(2);
  LogCapture quiet;
  controller_->startRemoteRecord();
  ASSERT_TRUE(waitUntil([&] { return !flow_.alerts.isEmpty(); }));
  // FakeFlow joins title and message with " / ", so the start of the text checks the title and the
  // next line the recorder's own reason.
  EXPECT_TRUE(flow_.alerts[0].startsWith(QStringLiteral("The recording failed / ")));
  EXPECT_TRUE(flow_.alerts[0].contains(QStringLiteral("the movie cannot be written")));
  // Idle (the start hint gone, the recorder's end ending nothing) before the alert shows.
  EXPECT_EQ(flow_.idlesAtAlerts, QList<int>{1});
  EXPECT_EQ(flow_.idles, 1);
  EXPECT_EQ(controller_->tavoluxState(), 0);
  EXPECT_FALSE(flow_.calls.contains(QStringLiteral("delayAnimationFinished")));
  // The child ends after the program is already idle; the checks below show that this late end
  // adds neither a recordDone nor a second alert.
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
  EXPECT_TRUE(logged(QStringLiteral("quitWithoutRecording")));
  EXPECT_EQ(flow_.recordDones, 0);
  EXPECT_EQ(flow_.alerts.size(), 1);
}

TEST_F(RecorderConnectionTest, BadCallsChangeNothing) {
  // The GUI program's object serves only its accepted recorder, and only its own signatures.
  // Another client, on a thread of its own so that this one's loop serves the call.
  auto callGui = [](const QString& method, const QVariantList& args) {
    QString error;
    std::atomic<bool> done{false};
    std::thread caller([&] {
      // A connection under a name of its own is a separate client on the bus, so the controller
      // sees a caller other than its recorder.
      QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
      QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("com.quorvel.Tavolux"), QStringLiteral("/"),
                                                      QString::fromLatin1(kTavoluxInterface), method);
      m.setArguments(args);
      // Blocks its thread until the answer comes, for five seconds at most.
      error = other.call(m, QDBus::Block, 5000).errorName();
      done = true;
    });
    // This wait runs the main thread's event loop, which has to serve the call. Joining at once
    // would stop the loop and the call would run into its time-out. `error` is read after the
    // join, when the thread no longer writes it.
    waitUntil([&] { return done.load(); });
    caller.join();
    return error;
  };
  EXPECT_EQ(callGui(QStringLiteral("recordDone"), {}), QString::fromLatin1(ipc::kErrorAccessDenied));
  // One argument too many makes this a method that does not exist, so the signature is judged
  // before the caller: the same caller with the right signature got access denied.
  EXPECT_EQ(callGui(QStringLiteral("recordDone"), {1}), QString::fromLatin1(ipc::kErrorUnknownMethod));
  EXPECT_EQ(callGui(QStringLiteral("noSuchThing"), {}), QString::fromLatin1(ipc::kErrorUnknownMethod));
  EXPECT_EQ(flow_.recordDones, 0);

  // The recorder's side answers a wrong signature and a wrong value inside the request.
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "silent");
  controller_->setTavoluxState(2);
  controller_->startRemoteRecord();
  // The process exists before its name is on the bus, and a call made before then would find
  // nobody to answer it.
  ASSERT_TRUE(waitUntil([] {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("com.quorvel.TavoluxRecorder")).value();
  }));
  // Talks to the recorder directly, past the controller, which would not send such requests.
  const ipc::RemoteProxy recorder(QStringLiteral("com.quorvel.TavoluxRecorder"), QString::fromLatin1(kRecorderInterface));
  LogCapture quiet;
  EXPECT_EQ(recorder.call(QStringLiteral("prepareMovieWithInfoDictionary"), {QStringLiteral("x")}).errorName(),
            QString::fromLatin1(ipc::kErrorUnknownMethod));
  // The signature is right this time, a dictionary, so the call gets through to the check of its
  // values; there the string "yes" for a boolean is refused and the error names the key.
  const QDBusMessage bad = recorder.call(QStringLiteral("prepareMovieWithInfoDictionary"),
                                         {QVariantMap{{QStringLiteral("recordMouse"), QStringLiteral("yes")}}});
  EXPECT_EQ(bad.errorName(), QString::fromLatin1(ipc::kErrorInvalidArgs));
  EXPECT_TRUE(bad.errorMessage().startsWith(QStringLiteral("recordMouse:"))) << qPrintable(bad.errorMessage());
  EXPECT_FALSE(logged(QStringLiteral("prepared")));
  // The recorder still answers after two refused requests, and it is not paused.
  const QDBusMessage paused = recorder.call(QStringLiteral("isPaused"));
  ASSERT_EQ(paused.arguments().size(), 1);
  EXPECT_EQ(paused.arguments()[0], QVariant(false));
}

TEST_F(RecorderConnectionTest, TheHintSoundIsDueFifteenSecondsBeforeTheLimit) {
  FakeClock clock;
  ScopedClock scoped(clock);
  defaults_->setBool(true, QStringLiteral("enableRecordDuration"));
  defaults_->setBool(true, QStringLiteral("enableRecordDurationHintSound"));
  // The limit is the time of day in the stored date: 0:01:00 is 60 s, so the hint is due at 60 -
  // 15 = 45 s. It is still pending at 44.9 s and has fired at 45.1 s.
  defaults_->setObject(QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0)), QStringLiteral("recordDuration"));
  startRecording();
  EXPECT_TRUE(controller_->hasHintTimer());
  clock.advance(44.9);
  EXPECT_TRUE(controller_->hasHintTimer());
  clock.advance(0.2);
  EXPECT_FALSE(controller_->hasHintTimer());  // it fired

  // A limit of 10 s has no hint.
  controller_->stopAction();
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
  // 10 - 15 is below zero, so there is no moment for a hint and no timer is made.
  defaults_->setObject(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10)), QStringLiteral("recordDuration"));
  startRecording();
  EXPECT_FALSE(controller_->hasHintTimer());
  controller_->stopAction();
  // 120 s puts the hint at 105 s. The fake clock does not move after this start, so a timer that
  // is gone later must have been cancelled and cannot have fired.
  defaults_->setObject(QDateTime(QDate(2001, 1, 1), QTime(0, 2, 0)), QStringLiteral("recordDuration"));
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
  startRecording();
  ASSERT_TRUE(controller_->hasHintTimer());
  ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
  EXPECT_TRUE(controller_->hasHintTimer());  // the connection's death leaves it, as the pipe's end would not
}

TEST_F(RecorderConnectionTest, AWaitingCallFailsAtOnceWhenTheRecorderDies) {
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "die-in-prepare");
  controller_->setTavoluxState(2);
  LogCapture log;
  controller_->startRemoteRecord();
  // The request's call ends with the recorder, not after a time-out; the death ends the
  // recording once, and no failure alert follows.
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask() && flow_.repairs == 1; }));
  // Two traces of one death: the waiting call returns with an error, and the connection is
  // reported lost. Together they still give one recordDone.
  EXPECT_TRUE(log.contains(QStringLiteral("prepareMovieWithInfoDictionary error")));
  EXPECT_TRUE(log.contains(QStringLiteral("NSConnection to record process lost. Should not happen.")));
  EXPECT_EQ(flow_.recordDones, 1);
  EXPECT_TRUE(flow_.alerts.isEmpty());
  // The failed request does not go on to start a recording.
  EXPECT_FALSE(flow_.calls.contains(QStringLiteral("delayAnimationFinished")));
}

TEST_F(RecorderConnectionTest, ARecorderThatEndsWhileFinishingStillEndsTheRecording) {
  // Takes effect after the stop; until then the recording starts as usual, so the normal helper
  // can be used.
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "die-while-finishing");
  startRecording();
  controller_->stopAction();
  // No death is watched after showFinishingRecord; the end of the recorder's output returns the
  // program to idle instead of leaving it hidden.
  ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask() && flow_.repairs == 1; }));
  EXPECT_TRUE(flow_.calls.contains(QStringLiteral("showFinishingRecord")));
  // Tells this end from a lost connection, which brings the main window to the front, as the test
  // with the killed recorder expects.
  EXPECT_FALSE(flow_.calls.contains(QStringLiteral("front")));
  EXPECT_EQ(flow_.recordDones, 1);
  EXPECT_EQ(controller_->tavoluxState(), 0);
}

}  // namespace
}  // namespace tvx
