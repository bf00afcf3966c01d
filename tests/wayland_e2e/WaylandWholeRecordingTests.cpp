// A whole recording on the headless Wayland session as a user makes it: the built tavolux on
// XWayland (its hot keys pressed there with XTest), tavolux-recorder started by it, the screen
// shared by the real xdg-desktop-portal in front of the tests' own screen-cast backend (its
// stream carries the test picture, damage and cursor metadata), the sound from the private
// sound server. The movie is checked with ffprobe and our reader: the screen shows the
// backend's pictures, the sound tracks are not silent, the mouse layer is there.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "ProgramRun.h"
#include "PulseTestSupport.h"
#include "RecordingChecks.h"
#include "WaylandSupport.h"
#include "XClient.h"

namespace tvx::test {
namespace {

constexpr QSize kOutput(1920, 1080);  // the compositor's output (tests/data/wayland/sway.conf)

struct WaylandWholeRecordingTest : ::testing::Test {
  std::optional<WaylandSession> session;
  std::unique_ptr<XClient> x;  // on XWayland
  ProgramRun run;              // its private bus becomes this process's session bus
  TestPortal portal;
  QElapsedTimer clock;
  QByteArray savedDisplay, savedAuthority;

  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    QString why;
    session = WaylandSession::fromEnvironment(&why);
    if (!session) GTEST_SKIP() << qPrintable(why);
    if (!run.failure().isEmpty()) GTEST_SKIP() << qPrintable(run.failure());
    if (!QFile::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal"))) GTEST_SKIP() << "no xdg-desktop-portal";
    // The portal answers on the run's bus before tavolux first asks it anything (else the bus
    // would start the desktop's own portal).
    why = portal.start({kOutput, 1, 10, false});
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    // tavolux and this test's X client on XWayland, in a Wayland session.
    savedDisplay = qgetenv("DISPLAY");
    savedAuthority = qgetenv("XAUTHORITY");
    qputenv("DISPLAY", session->xDisplay.toLocal8Bit());
    if (!session->xAuthority.isEmpty()) qputenv("XAUTHORITY", session->xAuthority.toLocal8Bit());
    // As a desktop's session has them: Qt would pick its Wayland platform.
    qputenv("WAYLAND_DISPLAY", session->waylandDisplay.toLocal8Bit());
    qputenv("XDG_SESSION_TYPE", "wayland");
    x = std::make_unique<XClient>();
    ASSERT_TRUE(x->ok()) << "no connection to XWayland";
    ASSERT_TRUE(x->hasXTest()) << "XWayland has no XTest";
    clock.start();
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "programs' output:\n" << run.output().toStdString() << "\nbackend: " << portal.backendOutput().toStdString()
                << "\n";
      for (const QString& movie : run.movies())  // kept for a look
        QFile::copy(movie, QDir(TAVOLUX_SCREENSHOT_DIR).filePath(QFileInfo(movie).fileName()));
    }
    if (run.running()) run.terminate();
    portal.stop();
    x.reset();
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    qputenv("DISPLAY", savedDisplay);
    if (savedAuthority.isEmpty()) qunsetenv("XAUTHORITY");
    else qputenv("XAUTHORITY", savedAuthority);
  }

  // The compositor tiles the main window: it may fill the output.
  std::optional<TopLevel> mainWindow() {
    for (const TopLevel& w : x->windowsOfProcess(run.pid()))
      if (w.viewable && !w.overrideRedirect && w.frame.width() > 400) return w;
    return std::nullopt;
  }
  // The program's top-level windows, for a failure's message.
  std::string windows() {
    std::string text;
    for (const TopLevel& w : x->windowsOfProcess(run.pid()))
      text += QStringLiteral("\n  window %1 at %2,%3 %4 x %5%6%7")
                  .arg(w.window).arg(w.frame.x()).arg(w.frame.y()).arg(w.frame.width()).arg(w.frame.height())
                  .arg(w.viewable ? " viewable" : "").arg(w.overrideRedirect ? " override-redirect" : "")
                  .toStdString();
    return text;
  }
  // The program holds its hot key Ctrl + Alt + `keySym` (its grab is in place), within 30 s.
  ::testing::AssertionResult hotKeyGrabbed(quint32 keySym) {
    if (waitUntil([&] { return x->keyGrabbedElsewhere(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L}); }, 30000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program holds no grab of Ctrl + Alt + key 0x" << std::hex << keySym;
  }
  // Ctrl + Alt + `keySym` typed once the program holds the key.
  void hotKey(quint32 keySym) {
    ASSERT_TRUE(hotKeyGrabbed(keySym));
    x->typeKey(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L});
  }
  void until(qint64 ms) { pumpFor(int(std::max<qint64>(0, ms - clock.elapsed()))); }
};

TEST_F(WaylandWholeRecordingTest, TheFullScreenWithSoundAndTheMouseLayerThroughThePortal) {
  QString error;
  ASSERT_TRUE(run.writeDefaults({{"captureMousePointer", true},
                                 {"iSightCapture", false},
                                 {"Capture_AudioInputDevice_Sine Microphone", 1},
                                 {"Capture_AudioInputDevice_Tavolux Audio", 1},
                                 {"enableRecordDelay", false},
                                 {"dontAskAgainToCreateComposition", false},
                                 {"playMovie", false},
                                 {"jumpToLibrary", false},
                                 {"DontCheckForUpdates", true}},
                                &error))
      << qPrintable(error);
  ASSERT_TRUE(run.start(&error)) << qPrintable(error);
  ASSERT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 40000)) << "no main window on XWayland";
  // Its hot keys are grabbed once the window is up.
  ASSERT_TRUE(hotKeyGrabbed(XKB_KEY_f));

  // The full-screen hot key: the desktop is asked (the backend shares its monitor at once), then
  // the recorder starts with the stream and the recording runs.
  hotKey(XKB_KEY_f);
  ASSERT_TRUE(portal.backendSaid("started", 30000)) << "the desktop was not asked";
  ASSERT_TRUE(waitUntil([&] { return run.recorder().has_value(); }, 30000)) << "tavolux started no recorder";
  // (The main window asks to be minimised; sway minimises nothing, so it stays: the README says so.)
  ASSERT_TRUE(waitUntil([&] { return defaultSink() == "tavolux_audio"; }, 30000))
      << "the system audio route did not start (default sink " << defaultSink().toStdString() << ")";
  const qint64 prepared = clock.elapsed();
  ASSERT_TRUE(waitUntil([&] { return run.movies().size() == 1; }, 20000)) << "no movie is being written";
  const qint64 size = QFileInfo(run.movies().first()).size();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(run.movies().first()).size() > size + 300 * 1024; }, 20000))
      << "the recording does not start";
  const qint64 started = clock.elapsed();
  auto tone = playTone(run.home(), 880, 1.5);
  ASSERT_TRUE(tone) << "paplay cannot play";
  until(started + 5000);
  hotKey(XKB_KEY_c);
  const qint64 stopped = clock.elapsed();
  ASSERT_TRUE(waitUntil([&] { return !run.recorder().has_value(); }, 90000)) << "the recorder does not end";
  tone->waitForFinished(5000);
  ASSERT_EQ(run.movies().size(), 1);
  const QString movie = run.movies().first();
  EXPECT_TRUE(waitUntil([&] { return mainWindow().has_value(); }, 20000)) << "the main window is not back:" << windows();

  ExpectedRecording expected;
  expected.recordSize = kOutput;
  expected.recordMode = 0;
  const double shortest = (stopped - started) / 1000.0, longest = (stopped - prepared) / 1000.0;
  expected.recordedSeconds = (shortest + longest) / 2;
  expected.tolerance = (longest - shortest) / 2 + 0.3;
  expected.soundTolerance = expected.tolerance + 2.0;
  expected.mouseLayer = true;  // the stream's cursor metadata
  expected.soundDevices = {"Sine Microphone", "Tavolux Audio"};
  expected.hotKeyLetters = {"c"};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

  // The screen track shows the backend's pictures, in order.
  const MoviePictures pictures = picturesOfMovie(movie, QRect(QPoint(0, 0), kOutput));
  EXPECT_GT(pictures.frames, 0);
  EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
  EXPECT_GE(pictures.distinct, 20) << "the screen did not follow the stream (10 pictures a second)";
  EXPECT_EQ(run.terminate(), 0);
}

}  // namespace
}  // namespace tvx::test
