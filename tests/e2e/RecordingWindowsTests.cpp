// A recording's windows as a user meets them under a window manager without a tray (openbox on
// a private X server of its own): the built tavolux started with its settings, driven with XTest
// and with what a task bar sends, tavolux-recorder as its child. A recording started from the
// main window is stopped through that window, found minimised; one is stopped with the key the
// user set for Stop; the composition window a recording was started from comes back, whatever
// the answer to the question, and a second start of the program with its package brings it
// forward; the main window is back on the screen, normal and in front, when the last editor
// closes, whether a task bar, a recording or the user left it minimised before; SIGTERM saves
// the movie and ends the program without a question. Each movie is checked with ffprobe.
// Pictures of the screens go under screenshots/e2e.
//
// Every test runs in a child process of its own (the marker TAVOLUX_WM_CHILD), on the private
// server that runWindowManagerTest starts.

#include <gtest/gtest.h>
#include <signal.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <utility>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include "editor/window/view/CompositionMainWindow.h"
#include "../support/editor/EditorWindowHarness.h"
#include "ProgramRun.h"
#include "PulseTestSupport.h"
#include "XClient.h"
#include "../support/x11/ProgramWindowsTest.h"
#include "composition/CoreClasses.h"

namespace tvx::test {
namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
using Managed = XClient::ManagedWindow;

// The parent half: the child test `name` on a private server that runs openbox.
void runWindowManagerTest(const char* name) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const QByteArray filter = QByteArray("RecordingWindowsChild.") + name;
  const ChildRun run = runUnderWindowManager(filter.constData(), "TAVOLUX_WM_CHILD", QSize(kScreenWidth, kScreenHeight), 240000);
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString() << "\n" << run.output.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// The settings of these runs: the pointer, no camera or sound sources, no countdown, no update
// check; the question after a recording as a test says.
QVariantMap plainDefaults(const QVariant& dontAskAgain) {
  QVariantMap d = {{"captureMousePointer", true},
                   {"enableRecordDelay", false},
                   {"playMovie", false},
                   {"jumpToLibrary", false},
                   {"DontCheckForUpdates", true}};
  if (dontAskAgain.isValid()) d.insert("dontAskAgainToCreateComposition", dontAskAgain);
  return d;
}

// The duration and the picture size of a movie's first video stream, by ffprobe.
struct Probe {
  double duration = 0;
  QSize size;
};
Probe probe(const QString& movie) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration",
                      "-of", "default=nw=1", movie});
  Probe r;
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return r;
  int w = 0, h = 0;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    if (line.startsWith("width=")) w = line.mid(6).toInt();
    if (line.startsWith("height=")) h = line.mid(7).toInt();
    if (line.startsWith("duration=")) r.duration = line.mid(9).toDouble();
  }
  r.size = QSize(w, h);
  return r;
}

class RecordingWindowsChild : public ProgramWindowsTest {
 protected:
  RecordingWindowsChild() : ProgramWindowsTest(QString::fromUtf8(TAVOLUX_SCREENSHOT_DIR)) {}
  void SetUp() override {
    requireChild("TAVOLUX_WM_CHILD");
    if (IsSkipped() || HasFatalFailure()) return;
    TVX_REQUIRE_PRIVATE_PULSE();
  }
  QList<Managed> editorWindows() { return ProgramWindowsTest::editorWindows(false); }

  // tavolux started with its main window shown, or with a package's window (the main window
  // hides while a composition is open).
  void startProgram(const QVariantMap& defaults, const QStringList& arguments = {}) {
    QString error;
    ASSERT_TRUE(run.writeDefaults(defaults, &error)) << qPrintable(error);
    ASSERT_TRUE(run.start(&error, arguments)) << qPrintable(error);
    // Up once the window manager has made it the active window: the activation Qt asks for
    // when it maps the window would otherwise come after what the test does next.
    if (arguments.isEmpty())
      ASSERT_TRUE(waitUntil([&] { return mainWindow() && shown(*mainWindow()) && activeWindow() == mainWindow()->window; }, 40000))
          << "no main window in front";
    else
      ASSERT_TRUE(waitUntil([&] {
        return editorWindows().size() == 1 && shown(editorWindows().first()) && activeWindow() == editorWindows().first().window;
      }, 40000)) << "the package's window does not open in front";
    // Its hot keys are grabbed once the window is up.
    ASSERT_TRUE(hotKeyGrabbed(XKB_KEY_f));
  }

  // The recorder runs and has made its movie (the `count`th); capture starts once the start
  // hint has been read (1.5 s) and the sources deliver. A still screen adds little to the file,
  // so the time is waited for: a stop before the real start would be dropped.
  void waitForRecording(int count = 1) {
    ASSERT_TRUE(waitUntil([&] { return run.recorder().has_value(); }, 30000)) << "tavolux started no recorder";
    ASSERT_TRUE(waitUntil([&] { return run.movies().size() == count; }, 30000)) << "no movie is being written";
    pumpFor(2500);
    started.start();
  }
  // The recorder has ended; its one movie is whole: ffprobe reads a full-screen picture of at
  // least the 5 s a recording lasts.
  QString finishedMovie(int count = 1) {
    EXPECT_TRUE(waitUntil([&] { return !run.recorder().has_value(); }, 90000)) << "the recorder does not end";
    const QStringList movies = run.movies();
    EXPECT_EQ(movies.size(), count) << movies.join(", ").toStdString();
    if (movies.size() != count) return {};
    const Probe p = probe(movies.last());
    EXPECT_EQ(p.size, QSize(kScreenWidth, kScreenHeight)) << movies.last().toStdString();
    EXPECT_GE(p.duration, 4.8) << movies.last().toStdString();
    return movies.last();
  }
  // The centre of the pixels of `picture` that `match` takes, in root coordinates of `at`.
  static std::optional<QPoint> centreOf(const QImage& picture, const QPoint& at, const std::function<bool(QRgb)>& match) {
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if (match(picture.pixel(x, y))) box |= QRect(x, y, 1, 1);
    if (box.width() < 20 || box.height() < 10) return std::nullopt;
    return at + box.center();
  }

  QElapsedTimer started;
};

// ---- stopping without a tray --------------------------------------------------------------------

TEST_F(RecordingWindowsChild, TheMinimisedMainWindowStopsAFullScreenRecording) {
  startProgram(plainDefaults(false));
  const Managed main = *mainWindow();
  // The Fullscreen button: the second of the button bar under the menu bar.
  click(main.frame.topLeft() + QPoint(12 + 104 + 48, 30 + 50));
  ASSERT_NO_FATAL_FAILURE(waitForRecording());
  // With no tray the main window is minimised, not gone: the task bar has it.
  ASSERT_TRUE(waitUntil([&] { return mainWindow() && mainWindow()->iconic; }, 20000)) << "the main window is not minimised";
  EXPECT_TRUE(mainWindow()->title.contains("Ctrl + Alt + C")) << mainWindow()->title.toStdString();
  pumpFor(2500);

  // Brought back as a task bar does, it offers Stop: the red button, clicked with the mouse.
  x.activateAsTaskBar(main.window);
  ASSERT_TRUE(waitUntil([&] { return mainWindow() && shown(*mainWindow()); }, 20000)) << "the main window does not come back";
  auto red = [](QRgb p) { return qRed(p) > 170 && qGreen(p) < 90 && qBlue(p) < 90; };
  QImage picture;
  std::optional<QPoint> stop, before;
  // Once the window manager has put it in place and it has drawn itself again: the red Stop
  // button, at the same place of the screen in two pictures in a row.
  waitUntil([&] {
    const std::optional<Managed> back = mainWindow();
    if (!back || !shown(*back)) return false;
    picture = windowPicture(x, back->window);
    before = std::exchange(stop, centreOf(picture, back->frame.topLeft(), red));
    return stop && before == stop;
  }, 20000);
  QDir().mkpath(TAVOLUX_SCREENSHOT_DIR);
  picture.save(QDir(TAVOLUX_SCREENSHOT_DIR).filePath("minimised-main-window-stop.png"));
  ASSERT_TRUE(stop) << "no Stop button in the main window";
  if (started.elapsed() < 5500) pumpFor(int(5500 - started.elapsed()));
  click(*stop);
  finishedMovie();
  // Idle again with the main window shown.
  EXPECT_TRUE(waitUntil([&] { return mainWindow() && shown(*mainWindow()); }, 20000));
  EXPECT_EQ(run.terminate(), 0);
}

TEST_F(RecordingWindowsChild, TheStopKeyTheRecordMenuShowsStopsTheRecording) {
  // The user chose Ctrl + Alt + X for Stop: the Record menu shows it (the menu's picture is
  // kept), and it stops the recording; the default key does nothing then.
  QVariantMap defaults = plainDefaults(false);
  defaults.insert("HotKey_StopCapture_Keycode", 7);
  defaults.insert("HotKey_StopCapture_Modifiers", 0x1800);
  startProgram(defaults);
  const Managed main = *mainWindow();
  // The Record menu, the second of the menu bar.
  click(main.frame.topLeft() + QPoint(85, 12));
  ASSERT_TRUE(waitUntil([&] { return drawnPopup().has_value(); }, 20000)) << "the Record menu does not open";
  saveScreen("record-menu-stop-key");
  x.typeKey(XKB_KEY_Escape);
  ASSERT_TRUE(waitUntil([&] { return !popupShown(); }, 20000)) << "Escape does not close the Record menu";

  hotKey(XKB_KEY_f);
  ASSERT_NO_FATAL_FAILURE(waitForRecording());
  pumpFor(5500);
  ASSERT_TRUE(hotKeyGrabbed(XKB_KEY_x));
  x.typeKey(XKB_KEY_c, {XKB_KEY_Control_L, XKB_KEY_Alt_L});
  pumpFor(1500);  // time for the default key to stop it, were it grabbed
  ASSERT_TRUE(run.recorder().has_value()) << "the default key stopped a recording whose stop key is another";
  hotKey(XKB_KEY_x);
  finishedMovie();
  EXPECT_EQ(run.terminate(), 0);
}

// ---- the composition window after a recording ---------------------------------------------------

TEST_F(RecordingWindowsChild, TheCompositionWindowComesBackWhateverTheAnswer) {
  useEditorServices();
  registerCoreClasses();
  const QString package = QDir(run.home()).filePath("Talk.tavolux");
  ASSERT_TRUE(writeFixturePackage(package));
  startProgram(plainDefaults(QVariant()), {package});
  if (HasFatalFailure()) return;
  const xcb_window_t editor = editorWindows().first().window;
  auto editorShown = [&] {
    for (const Managed& w : editorWindows())
      if (w.window == editor) return shown(w);
    return false;
  };

  struct Answer {
    const char* name;
    quint32 key;  // Return: Create (the default button); Escape: Don't Create
    int editors;
  } answers[] = {{"Don't Create", XKB_KEY_Escape, 1}, {"Create", XKB_KEY_Return, 2}};
  int recordings = 0;
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    hotKey(XKB_KEY_f);
    ASSERT_NO_FATAL_FAILURE(waitForRecording(recordings + 1));
    ++recordings;
    ASSERT_TRUE(waitUntil([&] { return !editorShown(); }, 20000)) << "the composition window stays on the screen";
    pumpFor(5500);
    hotKey(XKB_KEY_c);
    // The question comes with the finished movie: a small window of the program in front.
    ASSERT_TRUE(waitUntil([&] {
      for (const Managed& w : windows())
        if (shown(w) && w.frame.width() < 600 && w.frame.height() < 400) return true;
      return false;
    }, 90000)) << "no question after the recording";
    // The answer goes to the question once it has the keyboard.
    ASSERT_TRUE(waitUntil([&] { return smallWindow() && activeWindow() == smallWindow()->window; }, 20000))
        << "the question is not the active window";
    saveScreen(QStringLiteral("question-%1").arg(recordings));
    x.typeKey(a.key);
    finishedMovie(recordings);
    ASSERT_TRUE(waitUntil([&] { return editorShown(); }, 20000)) << "the composition window does not come back";
    EXPECT_TRUE(waitUntil([&] { return editorWindows().size() == a.editors; }, 20000));
    pumpFor(1500);
    saveScreen(QStringLiteral("editor-back-after-%1").arg(recordings));
  }

  // Minimised by the user, the window comes forward when the program is handed its package
  // again.
  for (const Managed& w : editorWindows())
    if (w.window == editor) {
      xcb_client_message_event_t e = {};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = editor;
      e.type = x.atom("WM_CHANGE_STATE");
      e.data.data32[0] = 3;  // IconicState
      xcb_send_event(x.connection(), 0, x.root(),
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&e));
      x.sync();
    }
  ASSERT_TRUE(waitUntil([&] { return !editorShown(); }, 20000)) << "the window manager did not minimise it";
  EXPECT_EQ(run.startAgain({package}), 0);
  EXPECT_TRUE(waitUntil([&] { return editorShown(); }, 20000)) << "a second start does not bring the window back";
  // The new composition is not saved: the program is ended, not asked to quit.
  run.endWithSignal(SIGKILL, 10000);
}

// ---- the main window after the last editor ------------------------------------------------------

TEST_F(RecordingWindowsChild, TheMainWindowComesBackNormalWhenTheLastEditorCloses) {
  useEditorServices();
  registerCoreClasses();
  const QString package = QDir(run.home()).filePath("Talk.tavolux");
  ASSERT_TRUE(writeFixturePackage(package));
  startProgram(plainDefaults(false));
  if (HasFatalFailure()) return;
  const xcb_window_t main = mainWindow()->window;
  // How the main window was left before the package was handed over: brought back by a task
  // bar during a recording (stopped with its key), minimised through the whole recording, or
  // minimised by the user.
  enum class Before { RestoredByTaskBarWhileRecording, MinimisedWhileRecording, MinimisedByTheUser };
  struct Case {
    const char* name;
    Before before;
  } cases[] = {{"restored by a task bar during a recording", Before::RestoredByTaskBarWhileRecording},
               {"minimised through a recording", Before::MinimisedWhileRecording},
               {"minimised by the user", Before::MinimisedByTheUser}};
  int recordings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before == Before::MinimisedByTheUser) {
      // Once the program has had its window made active: an activation it asked for while the
      // window was still being mapped (Qt sends it at the map) would bring the window back.
      waitUntil([&] { return activeWindow() == main; }, 5000);
      pumpFor(300);
      sendToWindowManager(main, "WM_CHANGE_STATE", {3});  // IconicState
      ASSERT_TRUE(waitUntil([&] { return mainWindow() && mainWindow()->iconic; }, 20000)) << "the window manager did not minimise it";
    } else {
      hotKey(XKB_KEY_f);
      ASSERT_NO_FATAL_FAILURE(waitForRecording(recordings + 1));
      ++recordings;
      ASSERT_TRUE(waitUntil([&] { return mainWindow() && mainWindow()->iconic; }, 20000)) << "the main window is not minimised";
      if (c.before == Before::RestoredByTaskBarWhileRecording) {
        x.activateAsTaskBar(main);
        ASSERT_TRUE(waitUntil([&] { return mainWindow() && shown(*mainWindow()); }, 20000)) << "the task bar does not bring it back";
      }
      if (started.elapsed() < 5500) pumpFor(int(5500 - started.elapsed()));
      hotKey(XKB_KEY_c);
      finishedMovie(recordings);
      ASSERT_TRUE(waitUntil([&] { return mainWindow() && shown(*mainWindow()); }, 20000)) << "no main window after the recording";
    }
    pumpFor(500);

    // The package handed to the running program: its window, the main window out of the way.
    ASSERT_EQ(run.startAgain({package}), 0);
    ASSERT_TRUE(waitUntil([&] { return editorWindows().size() == 1 && shown(editorWindows().first()); }, 20000))
        << "the package's window does not open";
    EXPECT_TRUE(waitUntil([&] { return !mainWindow() || !shown(*mainWindow()); }, 20000)) << "the main window stays";
    pumpFor(500);
    // Closed as the window manager's close button does: the main window is on the screen, not
    // minimised, and in front.
    sendToWindowManager(editorWindows().first().window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
    ASSERT_TRUE(waitUntil([&] { return editorWindows().isEmpty(); }, 20000)) << "the editor does not close";
    const bool back = waitUntil([&] { return mainWindow() && shown(*mainWindow()) && topmost() == main; }, 20000);
    if (!back) saveScreen(QStringLiteral("main-window-after-editor-%1").arg(int(c.before)));
    ASSERT_TRUE(back) << "no main window in front after the editor closed: "
                      << (mainWindow() ? (mainWindow()->iconic ? "minimised" : mainWindow()->viewable ? "behind" : "unmapped")
                                       : "withdrawn");
  }
  EXPECT_EQ(run.terminate(), 0);
}

// ---- the session's end ----------------------------------------------------------------------------

TEST_F(RecordingWindowsChild, SigtermSavesTheRecordingAndQuitsWithoutAQuestion) {
  // The question would be asked (nothing remembered) and wait for an answer that never comes.
  startProgram(plainDefaults(QVariant()));
  hotKey(XKB_KEY_f);
  ASSERT_NO_FATAL_FAILURE(waitForRecording());
  const qint64 recorder = *run.recorder();
  pumpFor(5500);
  EXPECT_EQ(run.endWithSignal(SIGTERM), 0) << "tavolux did not end on SIGTERM";
  // The recorder finished the movie and ended by itself before tavolux did.
  EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(recorder), 0) != 0; }, 30000));
  EXPECT_FALSE(run.output().contains("Destroyed while process")) << run.output().toStdString();
  const QStringList movies = run.movies();
  ASSERT_EQ(movies.size(), 1);
  const Probe p = probe(movies.first());
  EXPECT_EQ(p.size, QSize(kScreenWidth, kScreenHeight));
  EXPECT_GE(p.duration, 4.8);
}

// ---- the parent halves --------------------------------------------------------------------------

TEST(RecordingWindows, TheMinimisedMainWindowStopsAFullScreenRecording) {
  runWindowManagerTest("TheMinimisedMainWindowStopsAFullScreenRecording");
}
TEST(RecordingWindows, TheStopKeyTheRecordMenuShowsStopsTheRecording) {
  runWindowManagerTest("TheStopKeyTheRecordMenuShowsStopsTheRecording");
}
TEST(RecordingWindows, TheCompositionWindowComesBackWhateverTheAnswer) {
  runWindowManagerTest("TheCompositionWindowComesBackWhateverTheAnswer");
}
TEST(RecordingWindows, TheMainWindowComesBackNormalWhenTheLastEditorCloses) {
  runWindowManagerTest("TheMainWindowComesBackNormalWhenTheLastEditorCloses");
}
TEST(RecordingWindows, SigtermSavesTheRecordingAndQuitsWithoutAQuestion) {
  runWindowManagerTest("SigtermSavesTheRecordingAndQuitsWithoutAQuestion");
}

}  // namespace
}  // namespace tvx::test
