// Whole recordings as a user makes them: the built tavolux started with its settings, the
// recording started, driven and stopped with the hot keys on the test X server, tavolux-recorder
// started by it and talking to it over the session bus, the sound from the private sound server
// and the synthetic camera through the real camera path. Each movie is checked with ffprobe
// and with our reader.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "ProgramRun.h"
#include "PulseTestSupport.h"
#include "RecordingChecks.h"
#include "SchedulingProbe.h"
#include "TestSupport.h"
#include "XClient.h"
#include "library/MovieLibraryFolder.h"
#include "platform/camera/CameraDevices.h"
#include "platform/movie/MovieFile.h"

namespace tvx::test {
namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;  // the test X server of scripts/test
constexpr quint32 kWindowColour = 0x2a7fd4;
const QRect kKnownWindow(700, 150, 240, 160);  // X server coordinates

// The settings both runs start with: the camera, the mouse layer, typed and modifier keys, the
// sine source and the system audio, no countdown, nothing modal at the end.
QVariantMap recordingDefaults(bool createComposition, const QString& cameraID = kSyntheticCameraID,
                              bool systemAudio = true) {
  return {
      {"captureMousePointer", true},
      {"iSightCapture", true},
      {"captureDeviceUniqueID", cameraID},
      {"recordRegularKeys", true},
      {"recordModifierKeys", true},
      {"Capture_AudioInputDevice_Sine Microphone", 1},
      {"Capture_AudioInputDevice_Tavolux Audio", systemAudio ? 1 : 0},
      {"enableRecordDelay", false},
      {"dontAskAgainToCreateComposition", createComposition},
      {"playMovie", false},
      {"jumpToLibrary", false},
      {"DontCheckForUpdates", true},
  };
}

// The frame rate of those settings (the program's default), and the recorder's checkpoint
// interval (RecordingCoordinator).
constexpr int kFrameRate = 25;
constexpr double kCheckpointInterval = 1.0;

// The sound devices of those settings, as their tracks are named.
const QStringList kSoundDevices = {"Sine Microphone", "Tavolux Audio"};

// A tone fed into the pipe source of scripts/test's sound server (s16le, 2 channels, 44.1 kHz)
// as it plays, in pieces of 10 ms, from a thread of its own until the end of its life.
class PipeTone {
 public:
  PipeTone() {
    const QByteArray fifo = QFile::encodeName(test::pipeSourceFifo());
    // Not blocking: a piece the source has no room for yet is left out rather than holding the
    // thread (and the test's end) up.
    fd_ = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      constexpr int kRate = 44100, kPiece = kRate / 100;
      std::vector<int16_t> piece(2 * kPiece);
      long long frame = 0;
      auto due = std::chrono::steady_clock::now();
      while (!stop_) {
        for (int i = 0; i < kPiece; ++i, ++frame)
          piece[2 * i] = piece[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 523.0 * double(frame) / kRate));
        if (::write(fd_, piece.data(), piece.size() * sizeof(int16_t)) < 0 && errno != EAGAIN) return;
        due += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);  // the tone's own pace, as a microphone's
      }
    });
  }
  ~PipeTone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct WholeRecordingTest : ::testing::Test {
  DisplayLock display;
  XClient x;
  ProgramRun run;
  QElapsedTimer clock;

  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    ASSERT_TRUE(x.ok()) << "no X server";
    ASSERT_TRUE(x.hasXTest()) << "the test X server has no XTest";
    if (!run.failure().isEmpty()) GTEST_SKIP() << qPrintable(run.failure());
    clock.start();
  }
  void TearDown() override {
    if (HasFailure()) {
      saveScreen("failure-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
      std::cerr << "programs' output:\n" << run.output().toStdString() << "\n";
      for (const QString& movie : run.movies())  // kept for a look
        QFile::copy(movie, QDir(TAVOLUX_SCREENSHOT_DIR).filePath(QFileInfo(movie).fileName()));
    }
  }

  void saveScreen(const QString& name) {
    const QImage shot = windowPicture(x, x.root());
    QDir().mkpath(TAVOLUX_SCREENSHOT_DIR);
    if (!shot.isNull()) shot.save(QDir(TAVOLUX_SCREENSHOT_DIR).filePath(name + ".png"));
  }
  std::optional<TopLevel> mainWindow() {
    for (const TopLevel& w : x.windowsOfProcess(run.pid()))
      if (w.viewable && !w.overrideRedirect && w.frame.width() > 400 && w.frame.width() < kScreenWidth) return w;
    return std::nullopt;
  }
  // Control + option (Ctrl + Alt) with a key, as the hot keys are pressed.
  // The program holds its hot key Ctrl + Alt + `keySym` (its grab is in place), within 30 s.
  ::testing::AssertionResult hotKeyGrabbed(quint32 keySym) {
    if (waitUntil([&] { return x.keyGrabbedElsewhere(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L}); }, 30000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program holds no grab of Ctrl + Alt + key 0x" << std::hex << keySym;
  }
  // Ctrl + Alt + `keySym` typed once the program holds the key.
  void hotKey(quint32 keySym) {
    ASSERT_TRUE(hotKeyGrabbed(keySym));
    x.typeKey(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L});
  }
  void typeKey(quint32 keySym) { x.typeKey(keySym); }
  void click(QPoint server) {
    x.fakeMotion(server.x(), server.y());
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  }
  // Until `ms` after the clock's start: the recording's own schedule, not a wait for a result.
  void until(qint64 ms) { pumpFor(int(std::max<qint64>(0, ms - clock.elapsed()))); }

  // tavolux started, its main window shown.
  void startProgram(const QVariantMap& defaults) {
    QString error;
    ASSERT_TRUE(run.writeDefaults(defaults, &error)) << qPrintable(error);
    ASSERT_TRUE(run.start(&error)) << qPrintable(error);
    ASSERT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 40000)) << "no main window";
    // Its hot keys are grabbed once the window is up.
    ASSERT_TRUE(hotKeyGrabbed(XKB_KEY_f));
  }
  // The recorder runs and has prepared (tavolux's windows are hidden, the system audio route
  // took the default output), then really started: its movie grows.
  void waitForRecording() {
    ASSERT_TRUE(waitUntil([&] { return run.recorder().has_value(); }, 30000)) << "tavolux started no recorder";
    ASSERT_TRUE(waitUntil([&] { return !mainWindow().has_value(); }, 20000)) << "the main window stays";
    ASSERT_TRUE(waitUntil([&] { return defaultSink() == "tavolux_audio"; }, 30000))
        << "the system audio route did not start (default sink " << defaultSink().toStdString() << ")";
    prepared = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return run.movies().size() == 1; }, 20000)) << "no movie is being written";
    const qint64 size = QFileInfo(run.movies().first()).size();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(run.movies().first()).size() > size + 300 * 1024; }, 20000))
        << "the recording does not start";
    started = clock.elapsed();
  }
  // tavolux started with every source, its full-screen hot key pressed, the recording running.
  void recordTheFullScreen() {
    startProgram(recordingDefaults(false));
    if (HasFatalFailure()) return;
    hotKey(XKB_KEY_f);
    waitForRecording();
  }
  // The recorded time runs from the real start, which lies between preparing and the first
  // growth of the movie seen here, to the stop, less `paused`.
  ExpectedRecording expectedFullScreen(double paused) const {
    const double stop = stopped / 1000.0, shortest = stop - started / 1000.0 - paused,
                 longest = stop - prepared / 1000.0 - paused;
    ExpectedRecording e;
    e.recordSize = QSize(kScreenWidth, kScreenHeight);
    e.recordMode = 0;
    e.recordedSeconds = (shortest + longest) / 2;
    e.tolerance = (longest - shortest) / 2 + 0.3;
    // The sine source's track has come out up to 1.7 s off the picture's length here (its
    // sound arrives in large blocks); the picture's length is held to the tolerance above.
    e.soundTolerance = e.tolerance + 2.0;
    // 1280 x 800 with the stored size absent: 128 x 96; the positions absent: left and bottom,
    // (5, 800 - 96 - 5) from the top left; opaque.
    e.camera = ExpectedCamera{"Tavolux Test Camera", QSizeF(128, 96), QPointF(5, kScreenHeight - 96 - 5), 1.0, false, false};
    e.soundDevices = kSoundDevices;
    e.modifierKeys = e.typedKeys = true;
    return e;
  }
  // The stop hot key.
  void stopRecording() {
    hotKey(XKB_KEY_c);
    stopped = clock.elapsed();
  }
  qint64 prepared = 0, started = 0, stopped = 0;
  // The recorder has ended and left one movie, named for the time of the request.
  QString finishedMovie() {
    EXPECT_TRUE(waitUntil([&] { return !run.recorder().has_value(); }, 90000)) << "the recorder does not end";
    const QStringList movies = run.movies();
    EXPECT_EQ(movies.size(), 1) << movies.join(", ").toStdString();
    if (movies.size() != 1) return {};
    static const QRegularExpression name(R"(^\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.mov$)");
    EXPECT_TRUE(name.match(QFileInfo(movies.first()).fileName()).hasMatch()) << movies.first().toStdString();
    return movies.first();
  }
};

TEST_F(WholeRecordingTest, BothProgramsRecordTheFullScreenWithEverySource) {
  recordTheFullScreen();
  if (HasFatalFailure()) return;
  const qint64 start = started;

  // While recording: a window of a known colour, the pointer moved and clicked, "ab" typed, a
  // chapter mark, a tone into our sink, a 2 s pause, the stop at 8 s.
  x.createWindow(kKnownWindow, kWindowColour);
  const QPoint rest(300, 300);
  click(rest);
  typeKey(XKB_KEY_a);
  typeKey(XKB_KEY_b);
  hotKey(XKB_KEY_k);
  auto tone = playTone(run.home(), 880, 1.5);
  ASSERT_TRUE(tone) << "paplay cannot play";
  until(start + 3000);
  hotKey(XKB_KEY_p);
  until(start + 5000);
  hotKey(XKB_KEY_p);
  until(start + 8000);
  stopRecording();
  const QString movie = finishedMovie();
  tone->waitForFinished(5000);

  // tavolux is idle again with its main window, and the movie is whole.
  EXPECT_TRUE(run.running());
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "the main window is not back";
  ASSERT_FALSE(movie.isEmpty());
  ExpectedRecording expected = expectedFullScreen(2.0);
  expected.chapterMarks = 1;
  expected.typedCharacters = {"a", "b"};
  expected.hotKeyLetters = {"k", "p", "c"};
  expected.pointerAt = {QPointF(rest.x(), kScreenHeight - rest.y())};
  expected.pointerStaysInside = expected.clicked = true;
  expected.window = ExpectedWindow{kKnownWindow, kWindowColour, expected.recordedSeconds - expected.tolerance};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(run.terminate(), 0);
}

TEST_F(WholeRecordingTest, TheUsersPathFromTheAreaWindowToTheEditor) {
  // The area opens where it was last: 320, 200, 640 x 400 from the screen's bottom left.
  QVariantMap defaults = recordingDefaults(true);
  defaults.insert("{{0, 0}, {1280, 800}}.selectedArea", "{{320, 200}, {640, 400}}");
  startProgram(defaults);
  const TopLevel main = *mainWindow();
  hotKey(XKB_KEY_r);
  // The area window over the screen (its selection in the middle: 320, 200, 640 x 400 from the
  // bottom left) and its inspector panel beside it.
  std::optional<TopLevel> area, panel;
  ASSERT_TRUE(waitUntil([&] {
    area.reset();
    panel.reset();
    for (const TopLevel& w : x.windowsOfProcess(run.pid())) {
      if (!w.viewable || w.window == main.window) continue;
      if (w.frame.width() == kScreenWidth) area = w;
      else if (w.frame.width() < 600) panel = w;
    }
    return area && panel;
  }, 20000)) << "no area window with its panel";
  pumpFor(500);
  saveScreen("users-path-area-opened");
  // Drag the selection's lower-left corner 40 right and 30 up: 360, 230, 600 x 370.
  const QPoint corner(320, kScreenHeight - 200);
  x.fakeMotion(corner.x(), corner.y());
  x.sync();
  pumpFor(100);
  x.fakeButton(1, true);
  for (int step = 1; step <= 4; ++step) {
    x.fakeMotion(corner.x() + 10 * step, corner.y() - 30 * step / 4);
    x.sync();
    pumpFor(40);
  }
  x.fakeButton(1, false);
  x.sync();
  pumpFor(300);
  saveScreen("users-path-area");
  // Record, the panel's last button at its bottom right.
  click(QPoint(panel->frame.right() - 45, panel->frame.bottom() - 24));
  waitForRecording();
  if (HasFatalFailure()) return;
  const qint64 start = started;
  auto tone = playTone(run.home(), 660, 2.0);
  ASSERT_TRUE(tone) << "paplay cannot play";
  until(start + 1000);
  click(QPoint(600, 400));
  until(start + 6500);
  stopRecording();
  const QString movie = finishedMovie();
  tone->waitForFinished(5000);

  // The editor window opens for the new composition; the main window stays hidden.
  std::optional<TopLevel> editor;
  ASSERT_TRUE(waitUntil([&] {
    for (const TopLevel& w : x.windowsOfProcess(run.pid()))
      if (w.viewable && !w.overrideRedirect && w.window != main.window && w.frame.width() > 600) editor = w;
    return editor.has_value();
  }, 40000)) << "no editor window";
  pumpFor(1500);  // its clips' thumbnails and waveforms are drawn
  const QImage shot = windowPicture(x, editor->window);
  QDir().mkpath(TAVOLUX_SCREENSHOT_DIR);
  shot.save(QDir(TAVOLUX_SCREENSHOT_DIR).filePath("users-path-editor.png"));
  EXPECT_FALSE(mainWindow().has_value() && mainWindow()->window == main.window) << "the main window is shown";

  ASSERT_FALSE(movie.isEmpty());
  ExpectedRecording expected = expectedFullScreen(0);
  expected.recordMode = 2;
  expected.recordSize = QSize(600, 370);
  expected.camera->position = QPointF(5, 370 - 96 - 5);
  // 600 x 370, stored size absent: the box 197.3 x 148 holds the preset 128 x 96.
  expected.clicked = true;
  expected.hotKeyLetters = {"c"};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(run.terminate(), 0);
}

// The recorder killed outright in the middle of a recording (an OOM kill, a crash): tavolux
// returns to idle, its library scan makes the files the recorder left into a movie, with one
// log line, and the library holds the recording as a movie it has loaded. Each of its tracks
// lacks at most the last checkpoint interval and a frame of what was recorded, and they end
// within a frame of each other.
//
// The microphone is the pipe source fed a tone as it plays, in pieces of 10 ms: the sine source
// of the sound server has a fixed latency of 2 s, and hands its sound over in blocks that long,
// which no recorder could have on the disk at a kill; a microphone hands it over in pieces.
TEST_F(WholeRecordingTest, ARecorderKilledOutrightLeavesAMovieTheLibraryHolds) {
  PipeTone microphone;
  ASSERT_TRUE(microphone.ok()) << "the pipe source's FIFO cannot be opened";
  // What the machine held a ready thread back at most while recording: the recorder's
  // checkpoint may come that much late, and its last frame be that much longer on its way.
  SchedulingProbe probe;
  QVariantMap defaults = recordingDefaults(false);
  defaults.insert("Capture_AudioInputDevice_Sine Microphone", 0);
  defaults.insert("Capture_AudioInputDevice_Pipe Input", 1);
  startProgram(defaults);
  if (HasFatalFailure()) return;
  hotKey(XKB_KEY_f);
  waitForRecording();
  if (HasFatalFailure()) return;
  const qint64 start = started;
  x.createWindow(kKnownWindow, kWindowColour);
  typeKey(XKB_KEY_a);
  hotKey(XKB_KEY_k);
  auto tone = playTone(run.home(), 880, 1.5);
  ASSERT_TRUE(tone) << "paplay cannot play";
  until(start + 7000);
  const std::optional<qint64> recorder = run.recorder();
  ASSERT_TRUE(recorder);
  ::kill(pid_t(*recorder), SIGKILL);
  stopped = clock.elapsed();
  probe.stop();
  const QString movie = finishedMovie();
  ASSERT_FALSE(movie.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return run.output().contains("ended without being finished; rebuilt"); }, 30000))
      << run.output().toStdString();
  EXPECT_EQ(run.output().count("ended without being finished"), 1);
  // One alert says what happened: when the recorder died and how much the movie keeps.
  static const QRegularExpression died(
      R"(alert: [^\n]*: The recorder stopped unexpectedly at (\d+):(\d\d); the movie keeps what was recorded until (\d+):(\d\d)\.)");
  QRegularExpressionMatch said;
  EXPECT_TRUE(waitUntil([&] { return (said = died.match(run.output())).hasMatch(); }, 30000)) << run.output().toStdString();
  if (said.hasMatch()) {
    const int diedAt = said.captured(1).toInt() * 60 + said.captured(2).toInt();
    const int kept = said.captured(3).toInt() * 60 + said.captured(4).toInt();
    // The real start lies between preparing and the movie's first growth seen here (as for the
    // movie's length, expectedFullScreen); the alert shows whole seconds.
    const double shortest = (stopped - started) / 1000.0, longest = (stopped - prepared) / 1000.0;
    EXPECT_GE(diedAt, std::floor(shortest) - 1) << "the recording ran " << shortest << " to " << longest << " s";
    EXPECT_LE(diedAt, longest + 1) << "the recording ran " << shortest << " to " << longest << " s";
    EXPECT_LE(kept, diedAt);
    EXPECT_GE(kept, diedAt - 3);
  }
  EXPECT_EQ(run.output().count("alert: "), 1) << run.output().toStdString();
  typeKey(XKB_KEY_Return);
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "the main window is not back";
  EXPECT_TRUE(waitUntil([&] { return defaultSink() != "tavolux_audio"; }, 20000)) << "the system audio route stays";
  // What was recorded began between preparing and the movie's first growth seen here; a kill
  // loses at most the time since the last checkpoint (its interval, the checkpoint late by what
  // the machine held the recorder back) and the frame on its way to the disk.
  const double frame = 1.0 / kFrameRate, late = probe.longestDelay();
  const double fewest = (stopped - started) / 1000.0 - (kCheckpointInterval + frame + 2 * late);
  const double most = (stopped - prepared) / 1000.0;
  QString error;
  if (auto rebuilt = MovieFile::open(movie, &error)) {
    double first = most, last = 0;
    for (size_t i = 0; i < rebuilt->trackCount(); ++i) {
      const MovieTrack* t = rebuilt->track(i);
      const double end = double(t->duration()) / rebuilt->timeScale();
      std::cout << "track \"" << t->name().toStdString() << "\" ends " << end << " s, the kill came " << fewest
                << " to " << most << " s in (a checkpoint, a frame and " << late << " s held back less)\n";
      first = std::min(first, end);
      last = std::max(last, end);
      EXPECT_GE(end, fewest) << "the track \"" << t->name().toStdString() << "\" lacks more than a checkpoint interval and a frame";
      EXPECT_LE(end, most + frame) << t->name().toStdString();
    }
    // The movie's time unit is 1/600 s: a frame's end may round to the next.
    EXPECT_LE(last - first, frame + 1.0 / 600) << "the tracks end " << last - first << " s apart";
  } else {
    ADD_FAILURE() << "our reader does not open the rebuilt movie: " << error.toStdString();
  }
  ExpectedRecording expected = expectedFullScreen(0);
  expected.recordedSeconds = (fewest + most) / 2;
  expected.tolerance = (most - fewest) / 2;
  expected.soundTolerance = expected.tolerance;
  expected.soundDevices = {"Pipe Input", "Tavolux Audio"};
  expected.chapterMarks = 1;
  expected.typedCharacters = {"a"};
  expected.hotKeyLetters = {"k"};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(strictDecodeProblem(movie), QString());
  // The library loaded it (its cache is written when its loader has gone through the folder).
  const QString cache = QDir(run.home()).filePath(".cache/com.quorvel.Tavolux");
  Ref<MovieEntry> entry;
  EXPECT_TRUE(waitUntil([&] {
    for (const Ref<MovieEntry>& e : readMovieEntriesCache(cache, QFileInfo(movie).absolutePath()))
      if (e->path() == movie) entry = e;
    return entry != nullptr;
  }, 30000)) << "the library holds no loaded entry of the movie";
  if (entry) {
    EXPECT_FALSE(entry->isBroken());
    EXPECT_GE(entry->duration(), 2);
  }
  EXPECT_EQ(run.terminate(), 0);
}

// Both programs killed outright in the middle of a recording with the system audio: the
// default output goes back to the one before the recording without either program, and the
// next start rebuilds the movie and says so in one alert.
TEST_F(WholeRecordingTest, BothProgramsKilledLeaveTheOutputAsItWasAndTheNextStartSaysWhatWasRebuilt) {
  const QString before = defaultSink();
  recordTheFullScreen();
  if (HasFatalFailure()) return;
  until(started + 4000);
  const std::optional<qint64> recorder = run.recorder();
  ASSERT_TRUE(recorder);
  ::kill(pid_t(*recorder), SIGKILL);
  EXPECT_EQ(run.endWithSignal(SIGKILL), -1);
  EXPECT_TRUE(waitUntil([&] { return defaultSink() == before; }, 20000))
      << "the default output stays on " << defaultSink().toStdString();
  ASSERT_EQ(run.movies().size(), 1);

  QString error;
  ASSERT_TRUE(run.start(&error)) << qPrintable(error);
  static const QRegularExpression rebuilt(
      R"(alert: [^\n]*: A recording that was interrupted was rebuilt: “([^”]+)” keeps what was recorded until (\d+):(\d\d)\.)");
  QRegularExpressionMatch said;
  ASSERT_TRUE(waitUntil([&] { return (said = rebuilt.match(run.output())).hasMatch(); }, 40000))
      << run.output().toStdString();
  EXPECT_EQ(said.captured(1), QFileInfo(run.movies().value(0)).fileName());
  const int kept = said.captured(2).toInt() * 60 + said.captured(3).toInt();
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, 5);
  EXPECT_EQ(run.output().count("alert: "), 1) << run.output().toStdString();
  pumpFor(500);
  typeKey(XKB_KEY_Return);
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "no main window";
  EXPECT_EQ(strictDecodeProblem(run.movies().value(0)), QString());
  EXPECT_EQ(run.terminate(), 0);
}

// A recordings folder that cannot be written (a read-only mount, in the mount namespace of a
// child of this test: the tests run as root, whom permissions do not stop): one alert names the
// folder and the reason, no start hint stays on the screen, and the program is idle again.
TEST_F(WholeRecordingTest, AReadOnlyRecordingsFolderIsToldInOneAlert) {
  if (qgetenv("TAVOLUX_READ_ONLY_CHILD") != "1") GTEST_SKIP() << "runs in the child process of ReadOnlyFolder.*";
  const QString folder = run.recordingsFolder();
  ASSERT_TRUE(QDir().mkpath(folder));
  int status = -1;
  runTool({"mount", "--bind", folder, folder}, &status);
  ASSERT_EQ(status, 0);
  struct Unmount {  // before the run's home is removed
    QString folder;
    ~Unmount() { runTool({"umount", folder}); }
  } unmount{folder};
  runTool({"mount", "-o", "remount,bind,ro", folder}, &status);
  ASSERT_EQ(status, 0);
  startProgram(recordingDefaults(false, kSyntheticCameraID, false));
  if (HasFatalFailure()) return;
  hotKey(XKB_KEY_f);
  const QString told = QStringLiteral("alert: The recording failed: Nothing was recorded: the recordings folder “%1” "
                                      "cannot be written (Read-only file system).")
                           .arg(QFileInfo(folder).absoluteFilePath());
  ASSERT_TRUE(waitUntil([&] { return run.output().contains(told); }, 40000)) << run.output().toStdString();
  pumpFor(1500);  // time for a second alert, or for the recorder's end to end a recording
  EXPECT_EQ(run.output().count("alert: "), 1) << run.output().toStdString();
  for (const TopLevel& w : x.windowsOfProcess(run.pid()))
    EXPECT_FALSE(w.viewable && w.overrideRedirect && w.frame.width() > 200) << "the start hint stays on the screen";
  typeKey(XKB_KEY_Return);
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "the main window is not back";
  EXPECT_FALSE(run.recorder().has_value());
  EXPECT_EQ(run.terminate(), 0);
}

TEST(ReadOnlyFolder, OneAlertNamesTheFolderAndTheReason) {
  int status = -1;
  runTool({"unshare", "--mount", "--propagation", "private", "true"}, &status);
  if (status != 0) GTEST_SKIP() << "no mount namespace may be made here (unshare --mount needs CAP_SYS_ADMIN)";
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVOLUX_READ_ONLY_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                          "--gtest_filter=WholeRecordingTest.AReadOnlyRecordingsFolderIsToldInOneAlert"});
  ASSERT_TRUE(child.waitForFinished(240000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The recorder can make no encoding thread (the system has none to give): the recording does not
// start, and one alert names the reason; the start hint and the recording banner go, the
// program is idle again, and neither a movie nor a journal stays.
TEST_F(WholeRecordingTest, ARecordingThatCannotStartIsToldInOneAlertWithTheReason) {
  run.setEnvironment("TAVOLUX_FAIL_ENCODING_THREADS", "1");
  startProgram(recordingDefaults(false, kSyntheticCameraID, false));
  if (HasFatalFailure()) return;
  hotKey(XKB_KEY_f);
  static const QRegularExpression told(
      R"(alert: The recording failed: The recording could not start: screen recorder: The encoding thread of the track )"
      R"(“Desktop Video” could not be started \(([^)]+)\); nothing of it would be recorded\.\n)");
  QRegularExpressionMatch said;
  ASSERT_TRUE(waitUntil([&] { return (said = told.match(run.output())).hasMatch(); }, 40000)) << run.output().toStdString();
  EXPECT_EQ(said.captured(1), QString::fromLocal8Bit(std::strerror(EAGAIN)));
  EXPECT_TRUE(waitUntil([&] { return !run.recorder().has_value(); }, 20000)) << "the recorder does not end";
  pumpFor(1500);  // time for a second alert
  EXPECT_EQ(run.output().count("alert: "), 1) << run.output().toStdString();
  for (const TopLevel& w : x.windowsOfProcess(run.pid()))
    EXPECT_FALSE(w.viewable && w.overrideRedirect && w.frame.width() > 200) << "a start hint or banner stays on the screen";
  EXPECT_EQ(QDir(run.recordingsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  typeKey(XKB_KEY_Return);
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "the main window is not back";
  EXPECT_EQ(run.terminate(), 0);
}

// Where an open file descriptor leads ("pipe:[1234]" for a pipe).
QString fdTarget(const QString& link) {
  char target[256];
  const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
  return n > 0 ? QString::fromLocal8Bit(target, n) : QString();
}

// tavolux killed while its output goes to a reader that dies with it (tavolux 2>&1 | tee log):
// the recorder, whose output is that pipe too, notices, says so into the broken pipe, and still
// finishes the movie itself (no journal left for a rebuild).
TEST_F(WholeRecordingTest, TavoluxKilledWithItsLogReaderLeavesAFinishedMovie) {
  recordTheFullScreen();
  if (HasFatalFailure()) return;
  const std::optional<qint64> recorder = run.recorder();
  ASSERT_TRUE(recorder);
  const QString recorderOutput = fdTarget(QStringLiteral("/proc/%1/fd/2").arg(*recorder));
  ASSERT_TRUE(recorderOutput.startsWith("pipe:")) << recorderOutput.toStdString();
  until(started + 2000);
  EXPECT_EQ(run.endWithSignal(SIGKILL), -1);
  stopped = clock.elapsed();
  // The reader of the pipe (this process) has let go of it with tavolux.
  for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
    EXPECT_NE(fdTarget(fd.filePath()), recorderOutput) << "the pipe is still read";
  EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(*recorder), 0) != 0; }, 60000)) << "the recorder does not end";
  const QStringList left = QDir(run.recordingsFolder()).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
  const QString movie = QDir(run.recordingsFolder()).filePath(left.first());
  EXPECT_EQ(strictDecodeProblem(movie), QString());
  QString error;
  auto file = MovieFile::open(movie, &error);
  ASSERT_TRUE(file) << error.toStdString();
  EXPECT_GE(double(file->duration()) / file->timeScale(), 4.5);  // the stop waits for the 5 s mark
}

TEST_F(WholeRecordingTest, ARealCameraWhenThereIsOne) {
  QString id, name;
  for (const CameraDevice& d : cameraDevices())
    if (d.uniqueID != kSyntheticCameraID) {
      id = d.uniqueID;
      name = d.localizedDisplayName;
      break;
    }
  if (id.isEmpty()) GTEST_SKIP() << "no V4L2 camera in /dev/video*";
  startProgram(recordingDefaults(false, id, false));
  hotKey(XKB_KEY_f);
  waitForRecording();
  if (HasFatalFailure()) return;
  const qint64 start = started;
  until(start + 6000);
  stopRecording();
  const QString movie = finishedMovie();
  ASSERT_FALSE(movie.isEmpty());
  ExpectedRecording expected = expectedFullScreen(0);
  expected.camera->name = name;
  expected.soundDevices = {"Sine Microphone"};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  EXPECT_EQ(run.terminate(), 0);
}

}  // namespace
}  // namespace tvx::test
