// The program never runs without a window a user can reach (openbox on a private X server, no
// tray): the built tavolux started with its settings, driven with XTest and with what a window
// manager and a task bar send. The main window comes back, in front, whenever the last
// composition window closes, whichever way it closed: its close button, Ctrl+W, File ▸ Close, an
// unsaved new composition closed without saving, a package that could not be read; a second
// `tavolux` or `tavolux <package>` always brings a window forward, also for a package that was
// closed earlier; Ctrl+Q in a composition window quits, after asking about its changes. The
// question after a recording holds up no next recording. Pictures of the screens go under
// screenshots/e2e.
//
// Every test runs in a child process of its own (the marker TAVOLUX_LASTWINDOW_CHILD), on the
// private server that runLastWindowTest starts.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "editor/window/view/CompositionMainWindow.h"
#include "../support/editor/EditorWindowHarness.h"
#include "ProgramRun.h"
#include "XClient.h"
#include "../support/x11/ProgramWindowsTest.h"
#include "composition/CoreClasses.h"

namespace tvx::test {
namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
using Managed = XClient::ManagedWindow;

void runLastWindowTest(const char* name) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const QByteArray filter = QByteArray("LastWindowChild.") + name;
  const ChildRun run =
      runUnderWindowManager(filter.constData(), "TAVOLUX_LASTWINDOW_CHILD", QSize(kScreenWidth, kScreenHeight), 240000);
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString() << "\n" << run.output.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

class LastWindowChild : public ProgramWindowsTest {
 protected:
  LastWindowChild() : ProgramWindowsTest(QString::fromUtf8(TAVOLUX_SCREENSHOT_DIR)) {}
  void SetUp() override {
    requireChild("TAVOLUX_LASTWINDOW_CHILD");
    if (IsSkipped() || HasFatalFailure()) return;
    useEditorServices();
    registerCoreClasses();
  }
  // The editor windows on the screen.
  QList<Managed> editorWindows() { return ProgramWindowsTest::editorWindows(true); }
  void startProgram(const QStringList& arguments = {}, bool askAfterRecording = false) {
    QString error;
    QVariantMap defaults = {{"enableRecordDelay", false}, {"playMovie", false}, {"DontCheckForUpdates", true}};
    if (!askAfterRecording) defaults.insert("dontAskAgainToCreateComposition", false);
    ASSERT_TRUE(run.writeDefaults(defaults, &error)) << qPrintable(error);
    ASSERT_TRUE(run.start(&error, arguments)) << qPrintable(error);
    ASSERT_TRUE(waitUntil([&] { return mainWindowShown() || !editorWindows().isEmpty(); }, 40000)) << "no window";
    // Its hot keys are grabbed once the window is up.
    ASSERT_TRUE(hotKeyGrabbed(XKB_KEY_f));
  }
  // The main window's New Composition button (at the right end of the button bar under the
  // menu bar): an editor window opens and the main window goes out of the way.
  void newComposition() {
    ASSERT_TRUE(waitUntil([&] { return mainWindowShown(); }, 20000)) << "no main window to click";
    const Managed main = *mainWindow();
    waitUntil([&] { return activeWindow() == main.window; }, 5000);
    click(QPoint(main.frame.right() - 12 - 60, main.frame.top() + 30 + 50));
    ASSERT_TRUE(waitUntil([&] { return editorWindows().size() == 1 && !mainWindowShown(); }, 20000))
        << "New Composition opens no editor window in place of the main window";
    const xcb_window_t editor = editorWindows().first().window;
    waitUntil([&] { return activeWindow() == editor; }, 5000);
    pumpFor(500);
  }
  // Edits the composition of `editor`: a chapter mark, the first item of the Composition menu.
  void addChapterMark(const Managed& editor) {
    click(editor.frame.topLeft() + QPoint(120, 9));
    ASSERT_TRUE(waitUntil([&] { return drawnPopup().has_value(); }, 20000)) << "the Composition menu does not open";
    x.typeKey(XKB_KEY_Down);
    x.typeKey(XKB_KEY_Return);
    ASSERT_TRUE(waitUntil([&] { return !popupShown(); }, 20000)) << "the Composition menu stays open";
    // The new mark's name editor, a small window of its own, comes up in front; Escape closes
    // it. (Taken for a question, it would take the keys meant for the question.)
    ASSERT_TRUE(waitUntil([&] { return smallWindow() && activeWindow() == smallWindow()->window; }, 20000))
        << "no name editor for the new chapter mark";
    saveScreen(QStringLiteral("last-window-chapter-mark"));
    x.typeKey(XKB_KEY_Escape);
    ASSERT_TRUE(waitUntil([&] { return !smallWindow() && activeWindow() == editor.window; }, 20000))
        << "the chapter mark's name editor stays open";
  }
  // The main window on the screen, in front (the active window).
  ::testing::AssertionResult mainWindowBackInFront(const QString& shot) {
    const bool back = waitUntil([&] {
      const auto m = mainWindow();
      return m && shown(*m) && activeWindow() == m->window;
    }, 20000);
    saveScreen(shot);
    if (back) return ::testing::AssertionSuccess();
    const auto m = mainWindow();
    return ::testing::AssertionFailure() << "no main window in front: "
                                         << (m ? (m->iconic ? "minimised" : m->viewable ? "behind" : "unmapped") : "withdrawn");
  }

};

TEST_F(LastWindowChild, TheMainWindowComesBackHoweverTheLastCompositionWindowCloses) {
  const QString damaged = QDir(run.home()).filePath("Damaged.tavolux");
  ASSERT_TRUE(QDir().mkpath(damaged));
  {
    QFile file(QDir(damaged).filePath("Composition.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><not-a-composition");
  }
  startProgram();
  if (HasFatalFailure()) return;
  enum class Way { CloseButton, CtrlW, FileMenuClose, EditedDontSave, FailedOpen };
  struct Case {
    const char* name;
    Way way;
  } cases[] = {{"the window manager's close button", Way::CloseButton},
               {"Ctrl+W", Way::CtrlW},
               {"File > Close", Way::FileMenuClose},
               {"an edited new composition closed without saving", Way::EditedDontSave},
               {"a package that cannot be read, the composition closed before", Way::FailedOpen}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    ASSERT_NO_FATAL_FAILURE(newComposition());
    const Managed editor = editorWindows().first();
    switch (c.way) {
      case Way::CloseButton:
        sendToWindowManager(editor.window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
        break;
      case Way::CtrlW:
        x.typeKey(XKB_KEY_w, {XKB_KEY_Control_L});
        break;
      case Way::FileMenuClose:
        // The File menu, the first of the window's menu bar; Close is its fifth item.
        click(editor.frame.topLeft() + QPoint(20, 9));
        ASSERT_TRUE(waitUntil([&] { return drawnPopup().has_value(); }, 20000)) << "the File menu does not open";
        for (int i = 0; i < 5; ++i) x.typeKey(XKB_KEY_Down);
        pumpFor(200);
        saveScreen(QStringLiteral("last-window-file-menu"));
        x.typeKey(XKB_KEY_Return);
        break;
      case Way::EditedDontSave:
        ASSERT_NO_FATAL_FAILURE(addChapterMark(editor));
        sendToWindowManager(editor.window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
        if (!waitUntil([&] { return smallWindow() && activeWindow() == smallWindow()->window; }, 20000)) {
          saveScreen(QStringLiteral("last-window-no-save-question"));
          FAIL() << "no question to save, or not in front";
        }
        saveScreen(QStringLiteral("last-window-save-question"));
        // Save is the default; Don't Save is the next button.
        x.typeKey(XKB_KEY_Tab);
        x.typeKey(XKB_KEY_space);
        break;
      case Way::FailedOpen:
        x.typeKey(XKB_KEY_w, {XKB_KEY_Control_L});
        ASSERT_TRUE(waitUntil([&] { return editorWindows().isEmpty(); }, 20000)) << "the editor does not close";
        ASSERT_TRUE(mainWindowBackInFront(QStringLiteral("last-window-before-failed-open")));
        // Minimised by the user, then handed a package it cannot read: the alert says why, and
        // once it is answered the main window is there again.
        sendToWindowManager(mainWindow()->window, "WM_CHANGE_STATE", {3});
        ASSERT_TRUE(waitUntil([&] { return mainWindow() && mainWindow()->iconic; }, 20000));
        ASSERT_EQ(run.startAgain({damaged}), 0);
        ASSERT_TRUE(waitUntil([&] { return smallWindow() && activeWindow() == smallWindow()->window; }, 20000))
            << "no alert about the package, or not in front";
        saveScreen(QStringLiteral("last-window-failed-open"));
        x.typeKey(XKB_KEY_Return);
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return editorWindows().isEmpty(); }, 20000)) << "the editor does not close";
    EXPECT_TRUE(waitUntil([&] { return !smallWindow(); }, 20000));
    EXPECT_TRUE(mainWindowBackInFront(QStringLiteral("last-window-%1").arg(n)));
  }
  EXPECT_EQ(run.terminate(), 0);
}

// A second start always brings a window forward: the main window the user minimised, the
// composition window in front of it, a package closed earlier; Ctrl+Q in a composition window
// quits.
TEST_F(LastWindowChild, ASecondStartAlwaysBringsAWindowAndCtrlQQuits) {
  const QString package = QDir(run.home()).filePath("Talk.tavolux");
  ASSERT_TRUE(writeFixturePackage(package));
  startProgram();
  if (HasFatalFailure()) return;
  const xcb_window_t main = mainWindow()->window;
  waitUntil([&] { return activeWindow() == main; }, 5000);
  pumpFor(300);

  // The main window minimised (no task bar here): `tavolux` brings it back.
  sendToWindowManager(main, "WM_CHANGE_STATE", {3});
  ASSERT_TRUE(waitUntil([&] { return mainWindow() && mainWindow()->iconic; }, 20000));
  EXPECT_EQ(run.startAgain({}), 0);
  EXPECT_TRUE(mainWindowBackInFront(QStringLiteral("second-start-minimised-main")));

  // The package opened, closed, and handed over again: its window opens again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(run.startAgain({package}), 0);
    ASSERT_TRUE(waitUntil([&] { return editorWindows().size() == 1 && !mainWindowShown(); }, 20000))
        << "the package's window does not open";
    const xcb_window_t editor = editorWindows().first().window;
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == editor; }, 20000));
    if (round == 1) {
      pumpFor(500);
      x.typeKey(XKB_KEY_w, {XKB_KEY_Control_L});
      ASSERT_TRUE(waitUntil([&] { return editorWindows().isEmpty(); }, 20000)) << "the editor does not close";
      ASSERT_TRUE(mainWindowBackInFront(QStringLiteral("second-start-package-closed")));
    }
  }
  // With a composition window on the screen, a second `tavolux` brings that one forward after
  // another window took the focus.
  const xcb_window_t editor = editorWindows().first().window;
  const xcb_window_t other = x.createWindow(QRect(100, 100, 700, 500), 0x336699);
  x.focus(other);
  x.raise(other);
  ASSERT_TRUE(waitUntil([&] { return activeWindow() != editor; }, 10000));
  EXPECT_EQ(run.startAgain({}), 0);
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == editor; }, 20000)) << "the composition window stays behind";
  x.destroyWindow(other);
  pumpFor(500);

  // Edited, the composition is asked about before the program quits: Cancel keeps both, Don't
  // Save quits.
  ASSERT_NO_FATAL_FAILURE(addChapterMark(editorWindows().first()));
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Ctrl+Q, then Cancel" : "Ctrl+Q, then Don't Save");
    x.typeKey(XKB_KEY_q, {XKB_KEY_Control_L});
    ASSERT_TRUE(waitUntil([&] { return smallWindow() && activeWindow() == smallWindow()->window; }, 20000))
        << "Ctrl+Q with an edited composition asks nothing, or not in front";
    saveScreen(QStringLiteral("quit-save-question"));
    if (cancel) {
      x.typeKey(XKB_KEY_Escape);
      ASSERT_TRUE(waitUntil([&] { return !smallWindow() && activeWindow() == editor; }, 20000)) << "Cancel closes nothing";
      pumpFor(500);
      EXPECT_TRUE(run.running()) << "the program quit although the question was cancelled";
      EXPECT_EQ(editorWindows().size(), 1);
    } else {
      // Save is the default; Don't Save is the next button.
      x.typeKey(XKB_KEY_Tab);
      x.typeKey(XKB_KEY_space);
    }
  }
  EXPECT_TRUE(waitUntil([&] { return !run.running(); }, 20000)) << "Ctrl+Q in the editor does not quit";
  EXPECT_EQ(run.terminate(), 0);
}

// The question after a recording ("Create a composition from the new recording?") holds up no
// recording: a start hot key, or a click on a record button, while it is open answers it "not
// now" and starts the next recording. Each recording is stopped with its key and its movie
// checked.
TEST_F(LastWindowChild, ARecordRequestAnswersTheQuestionAfterARecordingAndStarts) {
  startProgram({}, true);
  if (HasFatalFailure()) return;
  const Managed main = *mainWindow();
  int movies = 0;
  // A recording started: a recorder, its movie being written; stopped with Ctrl+Alt+C after the
  // 5 s a recording lasts, then the question.
  auto recordAndStop = [&](int shot) {
    ASSERT_TRUE(waitUntil([&] { return run.recorder().has_value() && run.movies().size() == movies + 1; }, 40000))
        << "no recording started";
    ++movies;
    pumpFor(7000);
    hotKey(XKB_KEY_c);
    // (The question comes while the recorder waits for the end of its recordDone call.)
    ASSERT_TRUE(waitUntil([&] { return smallWindow().has_value(); }, 90000)) << "no question after the recording";
    pumpFor(500);
    saveScreen(QStringLiteral("question-open-%1").arg(shot));
  };
  hotKey(XKB_KEY_f);
  ASSERT_NO_FATAL_FAILURE(recordAndStop(1));
  // The start key with the question open.
  hotKey(XKB_KEY_f);
  ASSERT_NO_FATAL_FAILURE(recordAndStop(2));
  // The Fullscreen button (the second of the button bar) with the question open.
  ASSERT_TRUE(waitUntil([&] { return mainWindowShown(); }, 20000));
  click(main.frame.topLeft() + QPoint(12 + 104 + 48, 30 + 50));
  ASSERT_NO_FATAL_FAILURE(recordAndStop(3));
  // Answered "Don't Create" at last: no composition window, the main window.
  x.typeKey(XKB_KEY_Escape);
  EXPECT_TRUE(waitUntil([&] { return !smallWindow(); }, 20000));
  EXPECT_TRUE(waitUntil([&] { return !run.recorder().has_value(); }, 60000)) << "the recorder does not end";
  EXPECT_TRUE(editorWindows().isEmpty());
  EXPECT_EQ(run.movies().size(), 3);
  for (const QString& movie : run.movies()) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", movie});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_GE(p.readAllStandardOutput().trimmed().toDouble(), 4.8) << movie.toStdString();
  }
  EXPECT_EQ(run.terminate(), 0);
}

}  // namespace

TEST(LastWindow, TheMainWindowComesBackHoweverTheLastCompositionWindowCloses) {
  runLastWindowTest("TheMainWindowComesBackHoweverTheLastCompositionWindowCloses");
}
TEST(LastWindow, ASecondStartAlwaysBringsAWindowAndCtrlQQuits) {
  runLastWindowTest("ASecondStartAlwaysBringsAWindowAndCtrlQQuits");
}
TEST(LastWindow, ARecordRequestAnswersTheQuestionAfterARecordingAndStarts) {
  runLastWindowTest("ARecordRequestAnswersTheQuestionAfterARecordingAndStarts");
}

}  // namespace tvx::test
