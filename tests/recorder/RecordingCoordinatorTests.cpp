// The recording coordinator with stand-in parts, recorders and sound that note every call, on a
// fake clock: the order of preparing and stopping, the two-stage start, pauses, the deferred
// stop, the time limit, following the mouse, the follow lock, sources that fail or stay
// silent, the stop before the start, and requests that are refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "TestSupport.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/RecordingCoordinator.h"
#include "recorder/RecordingParts.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;

// Every call of the stand-ins, in order.
struct CallLog {
  // Guards the list because calls can be noted on a thread other than the one that reads them.
  // Each method takes the lock itself, so none may call another while holding it.
  std::mutex mutex;
  QStringList calls;
  void add(const QString& call) {
    std::lock_guard lock(mutex);
    calls << call;
  }
  // Hands over the calls so far and empties the list under one lock, so a call noted meanwhile is
  // neither lost nor seen twice. A test that takes after each step compares just that step's
  // calls.
  QStringList take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  // Copies without emptying, for loops that wait for a call to appear and for checks that must
  // leave the log whole for a later take.
  QStringList snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// A recorder that notes the protocol calls the coordinator makes ("screen startRecord", ...).
class LoggingRecorder : public PixelBufferRecorder {
 public:
  // The video flag is false for the chapter marks alone. reportAll reads it to decide which
  // recorders deliver first data. The log is held by reference and has to outlive the recorder.
  LoggingRecorder(CallLog& log, QString name, bool video) : log_(log), name_(std::move(name)), video_(video) {}
  bool isAVideoRecorder() const override { return video_; }
  void prepareForRecordWithMovie(MovieWriter&) override { log_.add(name_ + " prepare"); }
  // The call is noted before the failure is raised, so the log shows the step even when it is the
  // one that fails. startRecord keeps the same order.
  void startProcessQueue() override {
    log_.add(name_ + " startProcessQueue");
    if (failIn == "startProcessQueue") failWith(StopReason::ThreadFailed);
  }
  void startRecord() override {
    log_.add(name_ + " startRecord");
    if (failIn == "startRecord") failWith(StopReason::ThreadFailed);
  }
  void stopRecord() override { log_.add(name_ + " stopRecord"); }
  void finishPendingFrames() override { log_.add(name_ + " finishPendingFrames"); }
  void finalizeRecord() override { log_.add(name_ + " finalizeRecord"); }
  // Plays the arrival of the recorder's first data, which the coordinator waits for before the
  // real start.
  void report() { notifyAboutDataOnce(); }
  // The reason text is built from the name, for example "camera failed". The tests look for it in
  // the log messages and in the note sent to the delegate.
  void failWith(StopReason reason) { fail(reason, name_ + " failed", true); }
  // The start step that fails (as a thread that cannot be made does), if any.
  QString failIn;

 private:
  CallLog& log_;
  QString name_;
  bool video_;
};

// Sound with a fixed list of source names. It delivers nothing by itself: a test reports a source
// by calling soundStartedProducingData on the coordinator with one of these names.
class LoggingSound : public RecordingSound {
 public:
  LoggingSound(CallLog& log, QStringList sources) : log_(log), sources_(std::move(sources)) {}
  QStringList sources() const override { return sources_; }
  void start() override { log_.add("sound start"); }
  void setWriteToMovie() override { log_.add("sound setWriteToMovie"); }
  void setPaused(bool paused) override { log_.add(paused ? "sound pause" : "sound resume"); }
  void stopCapturing() override { log_.add("sound stopCapturing"); }
  void restoreOutput() override { log_.add("sound restoreOutput"); }
  void finish() override { log_.add("sound finish"); }
  QList<EndedEarly> sourcesEndedEarly() const override { return endedEarly; }
  // Filled in by a test before the stop, and returned unchanged when the coordinator asks which
  // sources ended early.
  QList<EndedEarly> endedEarly;

 private:
  CallLog& log_;
  QStringList sources_;
};

// Supplies the coordinator with logging recorders and sound, and notes the other steps as text.
// The public fields let a test choose what fails or is absent, and reach what the coordinator was
// given.
class LoggingParts : public RecordingParts {
 public:
  LoggingParts(CallLog& log, QList<Ref<LoggingRecorder>>& recorders, QStringList soundSources)
      : log_(log), recorders_(recorders), soundSources_(std::move(soundSources)) {}
  // Builds one logging recorder per planned kind and shares it with the test through recorders_.
  // With a camera in the plan the indexes are 0 screen, 1 chapters, 2 mouse and 3 camera, which
  // the tests use directly.
  QList<Ref<BaseRecorder>> makeRecorders(const RecordingPlan& plan, QString*) override {
    log_.add("makeRecorders");
    // The fixture's list outlives a single coordinator. Without clearing it, the recorders of an
    // earlier pass of a loop would keep the low indexes.
    recorders_.clear();
    QList<Ref<BaseRecorder>> out;
    for (PlannedRecorder k : plan.recorders) {
      // An absent camera is skipped without an error, so the list simply comes back one recorder
      // shorter.
      if (k == PlannedRecorder::Camera && !cameraConnected) continue;
      static const char* names[] = {"screen", "chapters", "mouse", "camera"};
      // The plan's value indexes the names directly, so their order has to match the order of
      // PlannedRecorder. Anything but the chapter marks counts as a video recorder.
      auto r = alloc<LoggingRecorder>(log_, QString::fromLatin1(names[int(k)]), k != PlannedRecorder::ChapterMark);
      r->init();
      recorders_ << r;
      out << r;
    }
    return out;
  }
  std::unique_ptr<RecordingSound> makeSound(const RecordingPlan&, MovieWriter&, RecordingCoordinator&) override {
    log_.add("makeSound");
    // No sources means no sound object at all, which is how a recording without sound is made.
    if (soundSources_.isEmpty()) return nullptr;
    auto made = std::make_unique<LoggingSound>(log_, soundSources_);
    // Kept as a plain pointer because ownership goes to the caller with the return. It is good
    // only as long as the caller keeps the sound.
    sound = made.get();
    return made;
  }
  void recordersPrepared() override { log_.add("recordersPrepared"); }
  void startFrontWindowReader(const RecordingPlan&) override { log_.add("startFrontWindowReader"); }
  // Notes the requested size and the width finally used, so a test can see both when the area was
  // widened.
  void showRecordAreaFrame(const QRectF& requested, const QRectF& rect) override {
    log_.add(QStringLiteral("showRecordAreaFrame %1x%2 then %3").arg(requested.width()).arg(requested.height()).arg(rect.width()));
  }
  void showDesktopCover(const RecordingPlan&) override { log_.add("showDesktopCover"); }
  void startCamera() override { log_.add("startCamera"); }
  void startKeyStrokes(bool characters, bool modifiers, KeyStrokeCapture::TimeSource now,
                       KeyStrokeCapture::HotKeyFilter) override {
    // Keeps the time source so a test can ask later what time a key pressed now would get. The hot
    // key filter is not used here.
    keyTime = std::move(now);
    log_.add(QStringLiteral("startKeyStrokes %1 %2").arg(characters).arg(modifiers));
  }
  void readFrontWindowOnce() override { log_.add("readFrontWindowOnce"); }
  bool inhibitDisplaySleep() override {
    log_.add("inhibitDisplaySleep");
    return inhibitWorks;
  }
  void setKeyStrokesPaused(bool paused) override { log_.add(QStringLiteral("setKeyStrokesPaused %1").arg(paused)); }
  // Follow steps come many to a recording, so they go to a list of their own instead of the call
  // log. The lock is needed here and wherever a test reads the list.
  void moveCaptureArea(const QRectF& rect) override {
    std::lock_guard lock(movesMutex);
    moves << rect.topLeft();
  }
  void captureAreaSettled() override { log_.add("captureAreaSettled"); }
  void windowAreaMoved(const QRectF& rect) override { log_.add(QStringLiteral("windowAreaMoved %1,%2").arg(rect.x()).arg(rect.y())); }
  void screenFrameChanged(const QRectF& frame, bool moveArea) override {
    log_.add(QStringLiteral("screenFrameChanged %1 %2").arg(frame.width()).arg(moveArea));
  }
  void addChapterMark() override { log_.add("addChapterMark"); }
  void journalEvents() override { ++journalled; }  // counted, not logged: it comes once a second
  void forceReadOneFrame() override { log_.add("forceReadOneFrame"); }
  void stopCamera() override { log_.add("stopCamera"); }
  void stopKeyStrokes() override { log_.add("stopKeyStrokes"); }
  void stopFrontWindowReader() override { log_.add("stopFrontWindowReader"); }
  void removeRecordAreaFrame() override { log_.add("removeRecordAreaFrame"); }
  void writeMouseEvents() override { log_.add("writeMouseEvents"); }
  void writeKeyStrokes() override { log_.add("writeKeyStrokes"); }
  void releaseRecorders() override { log_.add("releaseRecorders"); }
  void releaseDisplaySleep() override { log_.add("releaseDisplaySleep"); }
  void removeDesktopCover() override { log_.add("removeDesktopCover"); }

  bool cameraConnected = true;
  bool inhibitWorks = true;
  int journalled = 0;
  // Not owned, and null until makeSound has made a sound; a recording without sources leaves it
  // null.
  LoggingSound* sound = nullptr;
  KeyStrokeCapture::TimeSource keyTime;
  std::mutex movesMutex;
  QList<QPointF> moves;

 private:
  CallLog& log_;
  QList<Ref<LoggingRecorder>>& recorders_;
  QStringList soundSources_;
};

// Notes what the coordinator reports and, like a real program, answers a stop request by stopping
// the coordinator.
class LoggingDelegate : public RecordingCoordinatorDelegate {
 public:
  explicit LoggingDelegate(CallLog& log) : log_(log) {}
  void remotePauseStateChanged() override { log_.add("delegate remotePauseStateChanged"); }
  void showFinishingRecord() override { log_.add("delegate showFinishingRecord"); }
  // The coordinator asks its delegate to stop when the time limit is reached. Calling back into
  // stopRecording closes that circle, so the test sees the recording end and not just the request.
  void stopRecord() override {
    log_.add("delegate stopRecord");
    if (coordinator) coordinator->stopRecording();
  }
  void doneRecording() override { log_.add("delegate doneRecording"); }
  // Writes each note as kind, track and time, with the error in brackets if there is one. Absent
  // values become empty text but their spaces stay, so a failed start reads "startFailed", three
  // spaces, then the bracket.
  void recordingNotes(const QList<QVariantMap>& notes) override {
    for (const QVariantMap& n : notes)
      log_.add(QStringLiteral("delegate recordingNotes %1 %2 %3")
                   .arg(n.value("kind").toString(), n.value("track").toString(), n.value("time").toString()) +
               (n.contains("error") ? QStringLiteral(" (%1)").arg(n.value("error").toString()) : QString()));
  }
  // Null until make sets it; a stop request before that is noted and nothing more.
  RecordingCoordinator* coordinator = nullptr;

 private:
  CallLog& log_;
};

// One main screen with its origin at (0, 0), so points on the screen and points in the desktop are
// the same numbers in these tests.
Screen screenOf(double w, double h) {
  Screen s;
  s.frame = QRectF(0, 0, w, h);
  s.serverFrame = QRect(0, 0, int(w), int(h));
  s.isMain = true;
  s.displayId = 1;
  return s;
}

// Member order matters. The clock comes before the object that puts it in use, and the log before
// the delegate, recorders and coordinator that refer to it, so that it is destroyed after them.
// The clock starts at 1000, which makes absolute times easy to tell from times within the
// recording.
struct RecordingCoordinatorTest : ::testing::Test {
  FakeClock clock{1000.0};
  ScopedClock useClock{clock};
  QTemporaryDir folder;
  QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecordingCoordinator");
  std::unique_ptr<UserDefaults> defaults;
  QVariantMap request;
  CallLog log;
  LoggingDelegate delegate{log};
  QList<Ref<LoggingRecorder>> recorders;
  LoggingParts* parts = nullptr;
  std::unique_ptr<RecordingCoordinator> coordinator;

  void SetUp() override {
    // Settings left by a run that ended early would change the request built below, so the folder
    // is emptied before the defaults are opened as well as after the test.
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 25.0}});
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 640, 480);
    in.screens = {screenOf(1440, 900)};
    in.date = QDateTime(QDate(2011, 5, 17), QTime(14, 3, 9));
    in.recordingsFolder = folder.path();
    // The request comes from the program's own builder, so the coordinator is tested with the keys
    // and value types it really receives. Tests then change single entries of it.
    request = buildRecordRequest(*defaults, in).request;
    ASSERT_FALSE(request.isEmpty());
    // Fixes the rate at 25 a second. The follow test steps the clock by 1/25 s and counts moves on
    // that basis.
    request.insert(K::frameRate, qint32(25));
  }
  void TearDown() override {
    // The coordinator goes first, while the log, delegate and clock it uses still exist. The
    // defaults are closed before their folder is removed.
    coordinator.reset();
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }
  // Works on a copy, so the fixture's request stays as built and one case of a loop does not
  // colour the next. An entry that exists is replaced.
  QVariantMap with(std::initializer_list<std::pair<QString, QVariant>> changes) const {
    QVariantMap m = request;
    for (const auto& [k, v] : changes) m.insert(k, v);
    return m;
  }
  // A rectangle travels in a request as a list of four numbers, x, y, width and height. A string
  // in its place is refused, as the last test shows.
  static QVariant rect(double x, double y, double w, double h) { return QVariant::fromValue(QList<double>{x, y, w, h}); }

  // Replaces any coordinator of an earlier pass. The pointer to the parts is taken before they are
  // moved into the coordinator, which owns them from then on, so settings on parts must be made
  // again after each call.
  void make(QStringList soundSources = {}) {
    auto p = std::make_unique<LoggingParts>(log, recorders, soundSources);
    parts = p.get();
    coordinator = std::make_unique<RecordingCoordinator>(&delegate, std::move(p));
    coordinator->setRecordingsFolder(folder.path());
    coordinator->setScreens({screenOf(1440, 900)});
    delegate.coordinator = coordinator.get();
  }
  // Makes a fresh coordinator and prepares it, but does not start it. Recorders and parts exist
  // once this returns, which is when a test can set failIn or inhibitWorks.
  void prepare(const QVariantMap& m, QStringList soundSources = {}) {
    make(soundSources);
    QString error;
    ASSERT_TRUE(coordinator->prepareWithInfoDictionary(m, &error)) << qPrintable(error);
  }
  // Every recorder but the chapter marks (and the sound sources) reports its first data.
  void reportAll(const QStringList& soundSources = {}) {
    // The chapter marks capture nothing, so they are passed over; the real start does not wait for
    // them.
    for (const auto& r : recorders)
      if (r->isAVideoRecorder()) r->report();
    for (const QString& s : soundSources) coordinator->soundStartedProducingData(s);
    finishRealStart();
  }
  // Waits for the real start and then runs the events queued for this thread. Checks made without
  // the second step could come before the work that the start leaves to the main thread.
  void finishRealStart() {
    coordinator->waitForRealStart();
    test::drainEvents();
  }
  // Prepared, started and really started at the clock's present time.
  void record(const QVariantMap& m, QStringList soundSources = {}) {
    prepare(m, soundSources);
    coordinator->startRecording();
    reportAll(soundSources);
    ASSERT_EQ(coordinator->state(), RecordingCoordinator::State::Recording);
    // Drops the calls of preparing and starting, so a test that uses this helper begins with an
    // empty log.
    log.take();
  }
  // Moves the fake clock, which fires the timers that fall due, and then runs the events they
  // queued. No real time is spent.
  void advance(double seconds) {
    clock.advance(seconds);
    test::drainEvents();
  }
  // Reads the unchanged request, so it names the default movie even when a test sends a changed
  // path.
  QString moviePath() const { return request.value(K::path).toString(); }
};

TEST_F(RecordingCoordinatorTest, PreparesInOrderAndWaitsForEverySourceButTheChapterMarks) {
  // A fixed area of 1001 × 500 with frame, camera and cover: the frame is made around the
  // requested size and then set to the widened 1008.
  prepare(with({{K::recordMode, qint32(2)},
                {K::recordRect, rect(50, 60, 1001, 500)},
                {K::showRecordArea, true},
                {K::recordISight, true},
                {K::hideDesktop, true}}),
          {"sound Built-in"});
  EXPECT_EQ(log.take(), (QStringList{"makeRecorders", "makeSound", "screen prepare", "chapters prepare", "mouse prepare",
                                     "camera prepare", "recordersPrepared", "showRecordAreaFrame 1001x500 then 1008",
                                     "showDesktopCover", "startCamera"}));
  // The movie file is created while preparing, before anything is started. That is why an
  // abandoned start has a file to remove.
  EXPECT_TRUE(QFile::exists(moviePath()));
  EXPECT_EQ(coordinator->recordRect(), QRectF(50, 60, 1008, 500));
  // The recorder captures the widened area but still knows the requested size: 1008 wide for
  // capture, 1001 as the original.
  EXPECT_EQ(recorders.at(0)->captureRect(), QRectF(50, 60, 1008, 500));
  EXPECT_EQ(recorders.at(0)->originalSize(), QSizeF(1001, 500));

  coordinator->startRecording();
  // The sound starts first, then the process queues of the recorders, and only then their
  // capturing. A queue is thus running before its recorder can hand it a frame.
  EXPECT_EQ(log.take(), (QStringList{"sound start", "screen startProcessQueue", "chapters startProcessQueue",
                                     "mouse startProcessQueue", "camera startProcessQueue", "screen startRecord",
                                     "chapters startRecord", "mouse startRecord", "camera startRecord"}));
  // The real start waits for screen, mouse, camera and the sound, in any order.
  clock.advance(0.5);
  recorders.at(3)->report();
  // The result is false because this report did not set the recording going; screen and mouse are
  // still awaited.
  EXPECT_FALSE(coordinator->soundStartedProducingData("sound Built-in"));
  recorders.at(0)->report();
  EXPECT_FALSE(coordinator->recordingHasStarted());
  EXPECT_FALSE(recorders.at(0)->writeToMovie());
  clock.advance(0.25);
  recorders.at(2)->report();
  finishRealStart();
  EXPECT_TRUE(coordinator->recordingHasStarted());
  // The origin is the moment the last awaited source delivered: 1000 + 0.5 + 0.25. The camera's
  // earlier report at 1000.5 does not count.
  EXPECT_DOUBLE_EQ(coordinator->recordStartTime(), 1000.75);
  for (int i : {0, 2, 3}) EXPECT_TRUE(recorders.at(i)->writeToMovie()) << i;
  EXPECT_FALSE(recorders.at(1)->writeToMovie());  // the chapter marks capture nothing themselves
  EXPECT_EQ(log.take(), (QStringList{"sound setWriteToMovie"}));
}

TEST_F(RecordingCoordinatorTest, StopsInTheTwentyThreeSteps) {
  // The order protects the end of the movie: a last frame is read while the sources still run, the
  // sources stop, and only then are the frames still waiting finished.
  const QStringList common1{"forceReadOneFrame", "sound stopCapturing", "stopCamera", "stopKeyStrokes",
                            "screen stopRecord", "chapters stopRecord", "mouse stopRecord", "camera stopRecord",
                            "sound restoreOutput", "delegate showFinishingRecord", "screen finishPendingFrames",
                            "chapters finishPendingFrames", "mouse finishPendingFrames", "camera finishPendingFrames"};
  // The event lists are written before the recorders are finalized and released. The report to the
  // delegate comes last, when nothing of the recording is left to do.
  const QStringList common2{"writeMouseEvents", "writeKeyStrokes", "screen finalizeRecord", "chapters finalizeRecord",
                            "mouse finalizeRecord", "camera finalizeRecord", "releaseRecorders", "releaseDisplaySleep",
                            "removeDesktopCover", "delegate doneRecording"};
  const struct {
    int mode;
    QStringList middle;  // steps 12 to 14
  } cases[] = {
      {0, {"stopFrontWindowReader", "sound finish"}},
      {3, {"sound finish", "removeRecordAreaFrame"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The cases share one path, and preparing refuses a file that already exists, so the movie of
    // the previous pass has to go first. The other loops in these tests do the same.
    QFile::remove(moviePath());
    record(with({{K::recordMode, qint32(c.mode)},
                 {K::recordISight, true},
                 {K::showRecordArea, true},
                 {K::hideDesktop, true},
                 {K::recordNormalKeys, true},
                 {K::suppressScreensaver, true}}),
           {"sound Built-in"});
    // Past the first five seconds, in which a stop would be put off instead of carried out at
    // once.
    advance(6);
    const double before = clock.now();
    coordinator->stopRecording();
    EXPECT_EQ(log.take(), common1 + c.middle + common2);
    EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
    EXPECT_DOUBLE_EQ(clock.now() - before, 1.0);  // the run loop's last second
    EXPECT_TRUE(QFile::exists(moviePath()));
    // One stop per recording.
    coordinator->stopRecording();
    // A stop after the end must not run the steps again or report a second end.
    EXPECT_TRUE(log.take().isEmpty());
  }
}

TEST_F(RecordingCoordinatorTest, TheRealStartSetsKeysReaderAndInhibitionGoing) {
  const struct {
    // One row each for a full set in mode 0, an inhibition that is refused, and a recording that
    // asks for nothing. The front window is read in mode 0 only.
    int mode;
    bool characters, modifiers, suppress, inhibitWorks;
    QStringList expected;
    bool failureLogged;
  } cases[] = {
      {0, true, false, true, true, {"startKeyStrokes 1 0", "readFrontWindowOnce", "inhibitDisplaySleep"}, false},
      {2, false, true, true, false, {"startKeyStrokes 0 1", "inhibitDisplaySleep"}, true},
      {2, false, false, false, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    QFile::remove(moviePath());
    LogCapture logged;
    prepare(with({{K::recordMode, qint32(c.mode)},
                  {K::recordNormalKeys, c.characters},
                  {K::recordMetaKeys, c.modifiers},
                  {K::suppressScreensaver, c.suppress}}));
    // Set after preparing, because that makes new parts, and before the real start, because the
    // inhibition is asked for then.
    parts->inhibitWorks = c.inhibitWorks;
    coordinator->startRecording();
    log.take();
    reportAll();
    EXPECT_EQ(log.take(), c.expected);
    EXPECT_EQ(logged.contains("IOPMAssertionCreate() failed, cannot suppress screen saver."), c.failureLogged);
    if (c.characters) {
      // Key times count from the origin.
      clock.advance(2.5);
      // The clock has not moved since the real start, so 2.5 s later the key time is exactly 2.5,
      // not the absolute 1002.5.
      EXPECT_DOUBLE_EQ(parts->keyTime(), 2.5);
    }
    // A release is only asked for what was held.
    advance(10);
    coordinator->stopRecording();
    // Three conditions meet in the rows: asked and granted gives a release, asked and refused
    // gives none, never asked gives none.
    EXPECT_EQ(log.take().contains("releaseDisplaySleep"), c.suppress && c.inhibitWorks);
  }
}

TEST_F(RecordingCoordinatorTest, AStopInTheFirstFiveSecondsIsDeferredOnce) {
  const struct {
    // When the stop is asked for and when it takes effect, in seconds from the real start. Up to 5
    // it waits for the 5 s mark; at 10 it acts at once.
    double stopAt;
    double stopsAt;
  } cases[] = {{2, 5}, {4.5, 5}, {10, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    QFile::remove(moviePath());
    record(request);
    const double origin = coordinator->recordStartTime();
    advance(c.stopAt);
    coordinator->stopRecording();
    if (c.stopsAt > c.stopAt) {
      const double wait = c.stopsAt - c.stopAt;
      EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Recording);
      // For a stop at 2 s the wait is 3 s: the second request comes at 3.5, the state is checked
      // at 4.99, and the last 0.01 reaches the 5 s mark.
      advance(wait / 2);
      coordinator->stopRecording();  // a second request schedules nothing more
      advance(wait / 2 - 0.01);
      EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Recording);
      // Advances the clock without running events: the stop happens inside the timer itself.
      // Stopping then runs the clock on for a second, so the end is at 6 s.
      clock.advance(0.01);
      EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
      EXPECT_NEAR(clock.now() - origin, c.stopsAt + 1.0, 1e-6);  // acted at the 5 s mark, then ran 1 s
    } else {
      EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
    }
    EXPECT_EQ(log.take().count("delegate doneRecording"), 1);
    // Neither the deferred stop nor the once a second checkpoint may stay scheduled, or it would
    // fire on a recording that is over.
    EXPECT_EQ(clock.pendingTimers(), 0);
  }
}

TEST_F(RecordingCoordinatorTest, PausesMoveTheOriginSoTimesRunOnWithoutAGap) {
  record(with({{K::recordMetaKeys, true}}), {"sound Built-in"});
  // In numbers: origin 1000, pause at 1010, resume at 1025, so the origin moves by the 15 s paused
  // to 1015. At 1040 the recording time is 1040 - 1015 = 25.
  const double origin = coordinator->recordStartTime();
  advance(10);
  coordinator->promotePaused(true);
  EXPECT_EQ(log.take(), (QStringList{"sound pause", "setKeyStrokesPaused 1", "delegate remotePauseStateChanged"}));
  for (const auto& r : recorders) EXPECT_TRUE(r->paused());
  advance(15);
  EXPECT_DOUBLE_EQ(*coordinator->recordingTimeNow(), 10.0);  // held at the pause point
  coordinator->promotePaused(true);                          // no change, no report
  EXPECT_TRUE(log.take().isEmpty());
  coordinator->promotePaused(false);
  EXPECT_EQ(log.take(), (QStringList{"sound resume", "setKeyStrokesPaused 0", "delegate remotePauseStateChanged"}));
  EXPECT_DOUBLE_EQ(coordinator->recordStartTime(), origin + 15);
  for (const auto& r : recorders) EXPECT_FALSE(r->paused());
  advance(15);
  EXPECT_DOUBLE_EQ(*coordinator->recordingTimeNow(), 25.0);
  coordinator->stopRecording();
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
}

// Tries a pause both before the start is requested and while sources are awaited. Neither is
// remembered: once data arrives at 1001 the recording begins unpaused, with its origin there.
TEST_F(RecordingCoordinatorTest, PauseRequestsBeforeTheRealStartAreIgnored) {
  prepare(request);
  coordinator->promotePaused(true);
  coordinator->startRecording();
  coordinator->promotePaused(true);
  log.take();
  advance(1);
  reportAll();
  EXPECT_FALSE(coordinator->isPaused());
  EXPECT_DOUBLE_EQ(coordinator->recordStartTime(), 1001.0);
  for (const auto& r : recorders) EXPECT_FALSE(r->paused());
}

TEST_F(RecordingCoordinatorTest, TheTimeLimitCountsFromTheFirstFrameThroughPauses) {
  // The sources deliver a second after the requested start: the limit counts from then.
  prepare(with({{K::recordTimeout, 60.0}}));
  coordinator->startRecording();
  advance(1);
  reportAll();
  advance(20);
  coordinator->promotePaused(true);
  advance(30);
  coordinator->promotePaused(false);
  log.take();
  advance(9.99);
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Recording);
  advance(0.02);
  // The limit does not stop the recording directly. It asks the delegate, whose answer stops the
  // coordinator, so that request has to be the first call in the log.
  EXPECT_EQ(log.snapshot().value(0), "delegate stopRecord");
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
  // Every track ends where the recording did: 60 s after the first frame, the pause left out.
  EXPECT_NEAR(coordinator->recordingEndTime().value_or(0), 30.0, 0.02);
}

TEST_F(RecordingCoordinatorTest, FollowsTheMouseInTenPointStepsAndRests) {
  record(with({{K::recordMode, qint32(3)}, {K::recordRect, rect(100, 100, 320, 240)}}));
  // The pointer 500 points to the right of the area's centre.
  coordinator->mousePositionChangedTo(QPointF(260 + 500, 220));
  test::drainEvents();
  // Runs one follow step per frame until the area rests. The limit of 200 steps, 8 s of fake time,
  // keeps a follow that never settles from hanging the test.
  for (int i = 0; i < 200 && !log.snapshot().contains("captureAreaSettled"); ++i) clock.advance(1.0 / 25);
  ASSERT_TRUE(log.snapshot().contains("captureAreaSettled"));
  QList<QPointF> moves;
  {
    std::lock_guard lock(parts->movesMutex);
    moves = parts->moves;
  }
  ASSERT_GT(moves.size(), 30);
  double x = 100;
  int fullSteps = 0;
  for (const QPointF& m : moves) {
    const double step = m.x() - x;
    // The small allowance covers rounding in the positions. A step below zero would mean that the
    // area overshot and came back.
    EXPECT_LE(step, 10.0 + 1e-4);
    EXPECT_GE(step, 0.0);
    if (step > 10.0 - 1e-4) ++fullSteps;
    EXPECT_FLOAT_EQ(m.y(), 100);
    x = m.x();
  }
  // Ten points a step while 250 or more remain (500 down to 250), then a 25th of the rest.
  EXPECT_EQ(fullSteps, 26);
  // The area rests a little short of the target on purpose: at 12.5 points a 25th of the distance
  // is half a point, too little to go on for.
  EXPECT_GT(x, 600 - 12.5);
  EXPECT_LT(x, 600);
  EXPECT_EQ(clock.pendingTimers(), 1);  // the follow timer ended; the checkpoints go on

  // The left edge: the area stops at the screen's edge.
  coordinator->mousePositionChangedTo(QPointF(-300, 220));
  test::drainEvents();
  for (int i = 0; i < 2000 && coordinator->recordRect().x() > 12.5; ++i) clock.advance(1.0 / 25);
  EXPECT_GE(coordinator->recordRect().x(), 0.0);
  EXPECT_LT(coordinator->recordRect().x(), 12.5);
}

TEST_F(RecordingCoordinatorTest, TheFollowLockActsOnlyInMode3) {
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    QFile::remove(moviePath());
    record(with({{K::recordMode, qint32(mode)}}));
    // Modes 0, 1 and 2 count as locked from the start, and the toggle leaves them so. In mode 3
    // the area follows at first and the same call locks it.
    EXPECT_EQ(coordinator->mouseFollowLocked(), mode != 3);
    coordinator->toggleMouseFollowLock();
    EXPECT_EQ(coordinator->mouseFollowLocked(), true);
    coordinator->mousePositionChangedTo(QPointF(1000, 600));
    advance(0.2);
    {
      std::lock_guard lock(parts->movesMutex);
      EXPECT_TRUE(parts->moves.isEmpty());
    }
    // A second toggle releases the lock. The pointer is reported again because the report made
    // while locked must not be what moves the area.
    if (mode == 3) {
      coordinator->toggleMouseFollowLock();
      coordinator->mousePositionChangedTo(QPointF(1000, 600));
      advance(0.2);
      std::lock_guard lock(parts->movesMutex);
      EXPECT_FALSE(parts->moves.isEmpty());
    }
    advance(10);
    coordinator->stopRecording();
  }
}

TEST_F(RecordingCoordinatorTest, WindowAndDisplayChangesMoveTheArea) {
  // Begins with the whole screen. The display change replaces the area and the screen frame
  // together; the window move then shifts the area to a new corner. Each has its own call to the
  // parts, in that order.
  record(with({{K::recordMode, qint32(0)}, {K::recordRect, rect(0, 0, 1440, 900)}}));
  coordinator->fullscreenRecordingRectChangedTo(QRectF(0, 0, 1920, 1080));
  EXPECT_EQ(coordinator->recordRect(), QRectF(0, 0, 1920, 1080));
  EXPECT_EQ(coordinator->recordingScreenFrame(), QRectF(0, 0, 1920, 1080));
  coordinator->captureRectMovedTo(QPointF(30, 40));
  EXPECT_EQ(log.take(), (QStringList{"screenFrameChanged 1920 1", "windowAreaMoved 30,40"}));
}

TEST_F(RecordingCoordinatorTest, ASilentOrFailingSourceIsGivenUpAndTheRecordingStarts) {
  // The camera stays silent: 3 s after the requested start it is given up.
  {
    LogCapture logged;
    prepare(with({{K::recordISight, true}}));
    coordinator->startRecording();
    // Screen and mouse deliver, which leaves the camera as the one source still awaited.
    recorders.at(0)->report();
    recorders.at(2)->report();
    // Still within the 3 s allowed at 2.9; the next 0.2 goes past it.
    advance(2.9);
    EXPECT_FALSE(coordinator->recordingHasStarted());
    advance(0.2);
    finishRealStart();
    EXPECT_TRUE(coordinator->recordingHasStarted());
    EXPECT_TRUE(logged.contains("camera recorder delivered no data 3 s after the start"));
    EXPECT_FALSE(recorders.at(3)->writeToMovie());
    // When it speaks up after all it is recorded from then on.
    recorders.at(3)->report();
    // Giving a source up ends the waiting, not the recorder. Data that comes later still switches
    // on its writing to the movie.
    EXPECT_TRUE(recorders.at(3)->writeToMovie());
    advance(10);
    coordinator->stopRecording();
    EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
  }
  // The camera fails before it delivers: given up at once.
  {
    QFile::remove(moviePath());
    LogCapture logged;
    prepare(with({{K::recordISight, true}}));
    coordinator->startRecording();
    recorders.at(0)->report();
    recorders.at(2)->report();
    recorders.at(3)->failWith(StopReason::EncodeFailed);
    // The failure is dealt with before anything waits for the real start. No time is advanced,
    // which shows that the 3 s are not waited out.
    test::drainEvents();
    finishRealStart();
    EXPECT_TRUE(coordinator->recordingHasStarted());
    EXPECT_TRUE(logged.contains("camera recorder failed before delivering data (camera failed)"));
  }
  // The camera's thread cannot be made as it starts: given up at once, as it starts.
  {
    QFile::remove(moviePath());
    LogCapture logged;
    prepare(with({{K::recordISight, true}}));
    // The recorder exists only once preparing has made it, so the failing step is chosen between
    // preparing and starting.
    recorders.at(3)->failIn = "startProcessQueue";
    coordinator->startRecording();
    EXPECT_TRUE(logged.contains("camera recorder failed before delivering data (camera failed)"));
    // The other two deliver after the camera has been given up, and their data is enough for the
    // real start.
    recorders.at(0)->report();
    recorders.at(2)->report();
    finishRealStart();
    EXPECT_TRUE(coordinator->recordingHasStarted());
    EXPECT_FALSE(recorders.at(3)->writeToMovie());
  }
  // A camera that is not connected is left out from the start.
  {
    QFile::remove(moviePath());
    // Made by hand instead of through prepare, because the camera has to be marked absent before
    // the recorders are made.
    make();
    parts->cameraConnected = false;
    ASSERT_TRUE(coordinator->prepareWithInfoDictionary(with({{K::recordISight, true}})));
    coordinator->startRecording();
    reportAll();
    EXPECT_TRUE(coordinator->recordingHasStarted());
  }
}

// The screen's or the mouse's recorder failing before the real start (a thread that cannot be
// made as it starts, a failure while the others have not delivered yet, or after it delivered
// itself): there is no recording without its track, so the start fails. The recording is
// abandoned, no movie stays, and one note names the recorder and its reason before the end is
// reported. A camera that fails before its first data is given up instead (above); one that
// fails after it ends the start as before, now with the reason.
TEST_F(RecordingCoordinatorTest, AScreenOrMouseRecorderFailingBeforeTheRealStartFailsTheStartWithTheReason) {
  const struct {
    const char* name;
    int recorder;      // 0 the screen, 2 the mouse, 3 the camera
    const char* step;  // where it fails: a start step, or "waiting" after the start
    bool delivered;    // it delivered its first data before failing
  } cases[] = {{"the screen's encoding thread", 0, "startProcessQueue", false},
               {"the mouse's encoding thread", 2, "startProcessQueue", false},
               {"the screen's capture thread", 0, "startRecord", false},
               {"the screen while the sound is awaited", 0, "waiting", false},
               {"the mouse after its first data", 2, "waiting", true},
               {"the camera after its first data, before the sound", 3, "waiting", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(moviePath());
    LogCapture logged;
    // The sound source is asked for but never reports, so the real start stays out of reach and
    // each failure falls before it.
    prepare(with({{K::recordISight, true}}), {"sound Built-in"});
    const QString name = c.recorder == 0 ? "screen" : c.recorder == 2 ? "mouse" : "camera";
    // A start step fails from inside startRecording. The "waiting" cases leave failIn empty and
    // fail below, once the start has gone through.
    if (QString::fromLatin1(c.step) != "waiting") recorders.at(c.recorder)->failIn = QString::fromLatin1(c.step);
    log.take();
    coordinator->startRecording();
    if (QString::fromLatin1(c.step) == "waiting") {
      // The case's own recorder delivers first if the row says so. The camera reports in any case,
      // so that it is not the source still awaited when the failure comes.
      if (c.delivered) recorders.at(c.recorder)->report();
      recorders.at(3)->report();
      recorders.at(c.recorder)->failWith(StopReason::EncodeFailed);
    }
    test::drainEvents();  // the failure's stop request reaches the main thread
    const QStringList calls = log.take();
    EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
    EXPECT_FALSE(coordinator->recordingHasStarted());
    EXPECT_FALSE(QFile::exists(moviePath()));
    EXPECT_FALSE(calls.contains("delegate showFinishingRecord"));
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), "delegate doneRecording");
    // The note has no track and no time, which leaves three spaces before the bracket. Inside it
    // the coordinator's text names the recorder and the recorder's own reason follows.
    const qsizetype note = calls.indexOf(QStringLiteral("delegate recordingNotes startFailed   (%1 recorder: %1 failed)").arg(name));
    EXPECT_GE(note, 0) << calls.join(", ").toStdString();
    EXPECT_EQ(calls.filter("delegate recordingNotes").size(), 1) << calls.join(", ").toStdString();
    for (const char* step : {"sound restoreOutput", "screen stopRecord", "stopCamera"})
      EXPECT_TRUE(calls.contains(step)) << step;
    EXPECT_TRUE(logged.contains(QStringLiteral("The recording cannot start: %1 recorder: %1 failed").arg(name)));
    // This is the wording for a source that is given up. It must not appear here, since the
    // recording does not go on without the failed recorder.
    EXPECT_FALSE(logged.contains("recording without it"));
  }
}

TEST_F(RecordingCoordinatorTest, AStopBeforeTheRealStartAbandonsTheRecording) {
  const struct {
    const char* name;
    // Whether the start had been requested, and whether the recording is abandoned because the
    // other program died or stopped by a request. The three cases have to end alike.
    bool started, peerDied;
  } cases[] = {{"during the countdown", false, false}, {"waiting for data", true, false},
               {"the peer died while waiting for data", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(moviePath());
    prepare(with({{K::recordMode, qint32(2)}, {K::showRecordArea, true}, {K::hideDesktop, true}}), {"sound Built-in"});
    if (c.started) coordinator->startRecording();
    // The screen alone has delivered; the mouse and the sound are still awaited, so the stop comes
    // before the real start.
    recorders.at(0)->report();
    log.take();
    if (c.peerDied)
      coordinator->abandonRecording();
    else
      coordinator->stopRecording();
    const QStringList calls = log.take();
    // Done without the clock having moved: the five seconds for which a stop is put off apply only
    // after the real start.
    EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
    EXPECT_FALSE(QFile::exists(moviePath()));
    for (const char* step : {"sound restoreOutput", "removeRecordAreaFrame", "removeDesktopCover", "screen stopRecord",
                             "delegate doneRecording"})
      EXPECT_TRUE(calls.contains(step)) << step;
    EXPECT_FALSE(calls.contains("delegate showFinishingRecord"));
    EXPECT_EQ(calls.last(), "delegate doneRecording");
  }
}

TEST_F(RecordingCoordinatorTest, ThePeerDyingAfterTheRealStartStopsAndKeepsTheMovie) {
  record(request);
  advance(6);
  // The same call that removes the movie before the real start acts as an ordinary stop after it.
  // At 6 s it is carried out at once, with the finishing report.
  coordinator->abandonRecording();
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
  EXPECT_TRUE(log.take().contains("delegate showFinishingRecord"));
  EXPECT_TRUE(QFile::exists(moviePath()));
}

// From the real start on the movie is journalled and takes a checkpoint once a second, with the
// recorded events, until it is closed; the finished movie leaves no journal behind.
TEST_F(RecordingCoordinatorTest, KeepsTheMovieReadyForACrashOnceASecond) {
  record(request);
  const QFileInfo movie(moviePath());
  // The journal lies in the movie's own folder under a name derived from the movie's, and is there
  // as soon as the real start is done.
  const QString journal = movie.dir().filePath(MovieWriter::journalNameFor(movie.fileName()));
  ASSERT_TRUE(QFile::exists(journal));
  advance(3.5);
  // Checkpoints fall at 1, 2 and 3 s, so 3.5 s hold three of them.
  EXPECT_EQ(parts->journalled, 3);
  // The records reach the journal once the writer's thread has put the samples on the disk.
  bool written = false;
  // The writer's thread runs in real time, which the fake clock does not move, so the test polls
  // with real sleeps. It gives up after 4000 × 5 ms, 20 s.
  for (int i = 0; i < 4000 && !written; ++i) {
    written = QFileInfo(journal).size() > 0;
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(written);
  advance(3);
  coordinator->stopRecording();
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
  EXPECT_TRUE(QFile::exists(moviePath()));
  EXPECT_FALSE(QFile::exists(journal));
  const int done = parts->journalled;
  // Five more seconds would bring five more checkpoints if the timer still ran. The count has to
  // stay where it was at the end.
  advance(5);
  EXPECT_EQ(parts->journalled, done);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

// A sound device that went away while recording is named to the program before the end, with
// where its track stops.
TEST_F(RecordingCoordinatorTest, ASoundThatEndedEarlyIsNamedBeforeTheEnd) {
  record(request, {"sound USB Mic"});
  ASSERT_TRUE(parts->sound);
  // Set before the stop, as the coordinator asks for it while stopping. The track stops at 12.5 s
  // although the recording goes on to 20.
  parts->sound->endedEarly = {{"USB Mic", 12.5}};
  advance(20);
  coordinator->stopRecording();
  const QStringList calls = log.take();
  const qsizetype note = calls.indexOf("delegate recordingNotes soundEnded USB Mic 12.5");
  ASSERT_GE(note, 0) << calls.join('\n').toStdString();
  // The note comes after the sound has finished, yet still before doneRecording, which stays the
  // last call.
  EXPECT_GT(note, calls.indexOf("sound finish"));
  EXPECT_EQ(calls.last(), "delegate doneRecording");
  EXPECT_EQ(calls.filter("recordingNotes").size(), 1);
}

TEST_F(RecordingCoordinatorTest, AStopFromAnotherThreadRunsOnTheMainThreadOnce) {
  record(request);
  advance(10);
  // Two requests from a thread that is not the main one, as an encoder would make them when a
  // write fails. The 10 s beforehand rule out a deferred stop.
  std::thread encoder([&] {
    coordinator->stopRecording(StopReason::WriteFailed);
    coordinator->stopRecording(StopReason::WriteFailed);
  });
  encoder.join();
  // The thread has ended, but its requests are only queued. Nothing is stopped until the main
  // thread runs its events, and then the two requests together give one end.
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Recording);
  test::drainEvents();
  EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Done);
  EXPECT_EQ(log.take().count("delegate doneRecording"), 1);
}

TEST_F(RecordingCoordinatorTest, RefusesRequestsItCannotRecordAndLeavesNothing) {
  // A file the user already has at the requested path. Its content is read again at the end,
  // because a refusal must not empty or delete it.
  QFile existing(folder.filePath("taken.mov"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();
  const struct {
    const char* name;
    // Spoils one entry of a good request, so the refusal can have just one cause. The error has to
    // begin with the key of that entry.
    std::function<void(QVariantMap&)> change;
    QString named;
  } cases[] = {
      {"missing frameRate", [](QVariantMap& m) { m.remove(K::frameRate); }, "frameRate"},
      {"mistyped recordRect", [](QVariantMap& m) { m.insert(K::recordRect, QStringLiteral("0 0 10 10")); }, "recordRect"},
      {"mistyped hideDesktop", [](QVariantMap& m) { m.insert(K::hideDesktop, QStringLiteral("YES")); }, "hideDesktop"},
      {"no such screen", [](QVariantMap& m) { m.insert(K::recordScreenIndex, qint32(3)); }, "recordScreenIndex"},
      {"outside the folder", [](QVariantMap& m) { m.insert(K::path, QStringLiteral("/tmp/elsewhere.mov")); }, "path"},
      {"an existing file", [&](QVariantMap& m) { m.insert(K::path, existing.fileName()); }, "path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap m = request;
    c.change(m);
    // A new coordinator for each row, so that the Idle state checked below is the result of this
    // refusal and not of an earlier one.
    make();
    QString error;
    EXPECT_FALSE(coordinator->prepareWithInfoDictionary(m, &error));
    EXPECT_TRUE(error.startsWith(c.named)) << qPrintable(error);
    EXPECT_EQ(coordinator->state(), RecordingCoordinator::State::Idle);
    // The request is refused before recorders are made, so there is nothing to take down
    // afterwards and no movie file to remove.
    EXPECT_FALSE(log.take().contains("makeRecorders"));
    EXPECT_FALSE(QFile::exists(moviePath()));
  }
  QFile kept(existing.fileName());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
}

}  // namespace
}  // namespace tvx::recorder
