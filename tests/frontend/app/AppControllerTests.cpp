// The application controller as the program starts it (offscreen, on a private session bus):
// start-up order, the sidebar and its panes, the main window's visibility, the update check,
// termination, the end of a recording against the scripted fake recorder, and the credits.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QCheckBox>
#include <QAbstractButton>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <vector>

#include "../../library/LibraryFixtures.h"
#include "audio/AudioDevice.h"
#include "PrivateBus.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CoreClasses.h"
#include "editor/controls/view/Buttons.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorServices.h"
#include "frontend/AppHotKeys.h"
#include "frontend/DefaultAppControllerFlow.h"
#include "frontend/FrontendRegistration.h"
#include "frontend/MainWindowViews.h"
#include "frontend/ProgressView.h"
#include "frontend/StandInPanes.h"
#include "frontend/library/MediaLibraryPane.h"
#include "platform/display/CaptureBacking.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {
namespace {

using test::serveUntil;

// The program's flow, with the alerts and the sound devices kept here.
class TestFlow : public DefaultAppControllerFlow {
 public:
  QStringList alerts, cancelled;
  void showAlert(const QString& title, const QString& message) override { alerts << title + " / " + message; }
  void repairAudioModules() override {}
  QList<QVariantMap> recordDevices() override { return devices; }
  QList<QVariantMap> devices;  // the record request's sound devices
  void cancelChoosers() override { cancelled << "choosers"; }
  // Full screen: what the record flow does, as far as the connection needs it.
  void startAction(int state) override {
    controller_->setTavoluxState(state);
    controller_->startRemoteRecord();
  }
};

// A pane that tells what happens to it.
struct PaneLog {
  QStringList events;
};
PaneLog* gPaneLog = nullptr;

class LoggingPane : public TavoluxBasePaneController {
 public:
  explicit LoggingPane(QString name) : name_(std::move(name)) { gPaneLog->events << name_ + " made"; }
  ~LoggingPane() override {
    releasePane();
    gPaneLog->events << name_ + " freed";
  }
  QString nibName() const override { return QStringLiteral("LoggingPane"); }
  void paneWillClose() override { gPaneLog->events << name_ + " paneWillClose"; }

 protected:
  void nibDidLoad() override { gPaneLog->events << name_ + " nibDidLoad"; }
  void removeObservers() override { gPaneLog->events << name_ + " removeObservers"; }

 private:
  QString name_;
};

class AppControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerCoreClasses();
    registerEditorServices();
    registerFrontendClasses();
  }

  void SetUp() override {
    // Offscreen: the start keys are not grabbed on the X server of scripts/test.
    qunsetenv("DISPLAY");
    QString why;
    if (test::privateSessionBus(&why).isEmpty()) GTEST_SKIP() << "no private session bus: " << qPrintable(why);
    ASSERT_TRUE(dir_.isValid());
    qputenv("TAVOLUX_FAKE_RECORDER_LOG", dir_.filePath(QStringLiteral("child.log")).toLocal8Bit());
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "");
    gPaneLog = &paneLog_;
    quits_ = questions_ = 0;
    rowAtQuestion_ = -2;
    opened_.clear();
    compositions_.clear();
    updateChecks_.clear();
    flow_.alerts.clear();
    flow_.cancelled.clear();
    flow_.devices.clear();
    paneLog_.events.clear();
    ui::registerViewBuilder(QStringLiteral("LoggingPane"), [](Object*) {
      ui::NibContents nib;
      nib.topLevel = new QWidget;
      return nib;
    });
    AppController::initialize();
    controller_ = std::make_unique<AppController>(&flow_);
    flow_.setController(controller_.get());
    setApplicationDelegate(controller_.get());
    AppController::Environment& env = env_;
    env = {};
    env.openFile = [this](const QString& path) {
      opened_ << path;
      return true;
    };
    env.askToCreateComposition = [this](bool* suppress) {
      ++questions_;
      rowAtQuestion_ = controller_->outlineView()->selectedRow();
      *suppress = suppressAnswer_;
      return createAnswer_;
    };
    env.checkForUpdate = [this](bool withDialog) { updateChecks_.push_back(withDialog); };
    env.quit = [this] { ++quits_; };
    // The editor's compositions are the editor suites'; here the request is what counts.
    env.createCompositionFromMovie = [this](const QString& path) { compositions_ << path; };
    controller_->setEnvironment(env);
    controller_->setRecorderExecutable(QStringLiteral(TAVOLUX_FAKE_RECORDER));
    controller_->setSandboxed(false);
    controller_->setRecordingsFolder(dir_.path());
    controller_->setDateSource([] { return QDateTime(QDate(2011, 5, 17), QTime(14, 3, 9)); });
    Screen main;
    main.frame = QRectF(0, 0, 1280, 800);
    main.isMain = true;
    controller_->setScreensSource([main] { return QList<Screen>{main}; });
  }

  void TearDown() override {
    // What the test left posted runs as the program's event loop would run it: the session bus
    // connection, made on first use, posts the helper that starts its delivery and then deletes
    // itself, which a test that never returns to the loop would leave behind.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& d : CompositionDocumentController::sharedDocumentController()->documents())
      CompositionDocumentController::sharedDocumentController()->closeDocument(d);
    setApplicationDelegate(nullptr);
    if (controller_ && controller_->recorderProcessId() > 0) ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
    serveUntil([&] { return !controller_ || !controller_->hasRecorderTask(); }, 5);
    controller_.reset();
    gPaneLog = nullptr;
  }

  // The start-up order of the program.
  void launch() {
    LogCapture quiet;  // no X server: the start keys cannot be grabbed
    controller_->awakeFromNib();
    controller_->applicationWillFinishLaunching();
    controller_->applicationDidFinishLaunching();
    controller_->appWindow()->show();
  }

  QString moviePath() const { return dir_.filePath(QStringLiteral("2011-05-17 14.03.09.mov")); }
  // A full-screen recording through the fake recorder up to its start; `movie` writes the movie
  // the recorder would have made.
  void recordUntilStarted(bool movie = true) {
    QFile::remove(dir_.filePath(QStringLiteral("child.log")));
    QFile::remove(moviePath());
    controller_->hotKeysController()->fullScreenItem()->trigger();
    ASSERT_TRUE(serveUntil([&] { return controller_->isRecording(); }, 20));
    ASSERT_EQ(controller_->movieName(), moviePath());
    if (movie) test::colourMovie(moviePath());
  }
  // The user's Stop: the fake recorder finishes at once (showFinishingRecord, recordDone).
  void stopAndWait() {
    controller_->stopAction();
    ASSERT_TRUE(serveUntil([&] { return controller_->tavoluxState() == 0; }, 20));
  }

  QTemporaryDir dir_;
  TestFlow flow_;
  PaneLog paneLog_;
  std::unique_ptr<AppController> controller_;
  AppController::Environment env_;
  QStringList opened_, compositions_;
  // A std::vector: comparing two empty QList<bool> hands memcmp null pointers (Qt 6.4's
  // QPodArrayOps::compare), which the undefined-behaviour sanitizer stops.
  std::vector<bool> updateChecks_;
  int quits_ = 0, questions_ = 0, rowAtQuestion_ = -2;
  bool createAnswer_ = false, suppressAnswer_ = false;
};

TEST_F(AppControllerTest, StartUpMakesFoldersSidebarAndMenus) {
  UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("lockMouseFollow"));
  launch();
  EXPECT_EQ(AppController::instance(), controller_.get());
  EXPECT_TRUE(QFileInfo(System::recordingsFolder()).isDir());
  EXPECT_TRUE(QFileInfo(QDir(System::applicationSupportFolder()).filePath(QStringLiteral("PhotoAlbums"))).isDir());
  EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("lockMouseFollow")));
  EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("lockMouseFollow")).isValid());

  const QStringList names = {"Video", "Audio", "Camera", "Mouse", "Keyboard", "Timer", "Media Library"};
  const QStringList classes = {"VideoPane", "AudioPane",   "CameraPane",      "MousePane",
                               "KeyboardPane", "TimerPane", "MediaLibraryPane"};
  MenuDataSource* ds = controller_->dataSource();
  ASSERT_EQ(ds->numberOfChildrenOfItem(), 7);
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(ds->child(row)->name(), names[row]);
    EXPECT_EQ(ds->child(row)->ownerClass(), classes[row]);
    EXPECT_EQ(ds->child(row)->icon().size(), Size(24, 24)) << row;
  }
  // Row 0 is shown, its view filling the container.
  EXPECT_EQ(controller_->outlineView()->selectedRow(), 0);
  auto* pane = controller_->currentPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->nibName(), QStringLiteral("Video"));
  EXPECT_EQ(pane->view()->parentWidget(), controller_->mainView());
  EXPECT_EQ(pane->view()->geometry(), controller_->mainView()->rect());

  // Five titled buttons; the Record menu's start items show their stored hot keys.
  QStringList titles;
  for (RolloverButton* b : controller_->recordButtons()) titles << b->title();
  EXPECT_EQ(titles, (QStringList{"Fixed Area", "Fullscreen", "Mouse Area", "Single Window", "New Composition"}));
  QStringList menus;
  for (QAction* a : controller_->appWindow()->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"Tavolux", "Record", "Help"}));
  AppHotKeys* keys = controller_->hotKeysController();
  EXPECT_EQ(keys->fullScreenItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+F")));
  EXPECT_FALSE(keys->fixedAreaItem()->shortcut().isEmpty());
  EXPECT_EQ(controller_->shownDockIcon(), controller_->dockSymbolDefault());
}

// The record buttons' tips say, when they show, whether a recording would have sound.
TEST_F(AppControllerTest, RecordButtonTipsSayWhenNoSoundWillBeRecorded) {
  launch();
  const QString hint = localizedString(QStringLiteral("NoSoundWillBeRecorded"));
  ASSERT_EQ(hint, QStringLiteral("No sound will be recorded"));
  auto tipOf = [&](RolloverButton* b) {
    QHelpEvent event(QEvent::ToolTip, QPoint(4, 4), b->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(b, &event);
    return b->toolTip();
  };
  const QList<RolloverButton*> buttons = controller_->recordButtons();
  ASSERT_EQ(buttons.size(), 5);
  // No source on (the placeholder of system audio without its device does not count).
  auto off = AudioDevice::placeholder(AudioDevice::systemAudioName(), true);
  off->setEnableCapturing(1);
  flow_.devices = {off->propertyList()};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tipOf(buttons[i]), buttons[i]->title() + "\n" + hint) << i;
  EXPECT_EQ(tipOf(buttons[4]), buttons[4]->title());  // New Composition records nothing
  // A microphone on.
  LogCapture quiet;  // no sound server: the device's format cannot be read
  auto mic = AudioDevice::stereo(7, 1, 1, 1, QStringLiteral("Microphone"), true);
  mic->setSGUID(QStringLiteral("mic"));
  mic->setEnableCapturing(1);
  flow_.devices = {off->propertyList(), mic->propertyList()};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tipOf(buttons[i]), buttons[i]->title()) << i;
}

// The Mouse Area button is offered as its Record menu item is: on an X11 session, and on a
// Wayland desktop that reports the pointer apart from the picture. Where the desktop does not
// (or shares no screen at all) both are disabled, and the button looks it: its picture faded,
// not lit by the pointer, the reason as its tip. The Single Window button and item likewise
// where the desktop shares no windows (wlroots desktops share monitors only).
TEST_F(AppControllerTest, TheMouseAreaButtonIsOfferedAsItsMenuItemIs) {
  ScreenCastOffer withPointer;
  withPointer.available = true;
  withPointer.sourceTypes = ScreenCastSource::Monitor | ScreenCastSource::Window;
  withPointer.cursorModes = ScreenCastCursor::Hidden | ScreenCastCursor::Embedded | ScreenCastCursor::Metadata;
  ScreenCastOffer pointerInPicture = withPointer;
  pointerInPicture.cursorModes = ScreenCastCursor::Embedded;
  ScreenCastOffer monitorsOnly = pointerInPicture;
  monitorsOnly.sourceTypes = ScreenCastSource::Monitor;
  const struct {
    const char* name;
    bool wayland;
    ScreenCastOffer offer;
    bool offered;
    bool windows;  // Single Window offered
  } cases[] = {
      {"an X11 session", false, monitorsOnly, true, true},
      {"a Wayland desktop that reports the pointer", true, withPointer, true, true},
      {"a Wayland desktop that draws the pointer into the picture", true, pointerInPicture, false, true},
      {"a Wayland desktop that shares monitors only", true, monitorsOnly, false, false},
      {"a Wayland desktop without screen casting", true, ScreenCastOffer{}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.wayland)
      qputenv("WAYLAND_DISPLAY", "wayland-test");
    else
      qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    resetCaptureBackingForTesting();
    setCachedScreenCastOfferForTesting(c.offer);
    launch();
    AppHotKeys* keys = controller_->hotKeysController();
    RolloverButton* button = controller_->recordButtons().value(2);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->title(), QStringLiteral("Mouse Area"));
    EXPECT_EQ(keys->mouseAreaItem()->isEnabled(), c.offered);
    EXPECT_EQ(button->isEnabled(), c.offered);
    EXPECT_TRUE(keys->fullScreenItem()->isEnabled());
    EXPECT_TRUE(controller_->recordButtons().value(1)->isEnabled());
    EXPECT_EQ(button->toolTip() == localizedString(QStringLiteral("MouseArea_NeedsPointer")), !c.offered)
        << qPrintable(button->toolTip());
    RolloverButton* single = controller_->recordButtons().value(3);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->title(), QStringLiteral("Single Window"));
    EXPECT_EQ(keys->singleWindowItem()->isEnabled(), c.windows);
    EXPECT_EQ(single->isEnabled(), c.windows);
    EXPECT_EQ(single->toolTip() == localizedString(QStringLiteral("SingleWindow_NeedsWindows")), !c.windows)
        << qPrintable(single->toolTip());
    // Drawn as an enabled button, or not.
    const QImage shown = button->grab().toImage();
    button->setEnabled(true);
    const QImage enabled = button->grab().toImage();
    button->setEnabled(c.offered);
    EXPECT_EQ(shown == enabled, c.offered) << "a disabled button drawn as an enabled one, or the reverse";
    // The pointer over it lights it only where it can be pressed.
    QEnterEvent enter(QPointF(4, 40), QPointF(4, 40), button->mapToGlobal(QPointF(4, 40)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->isFading(), c.offered);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
  }
  qunsetenv("WAYLAND_DISPLAY");
  resetCaptureBackingForTesting();
  setCachedScreenCastOfferForTesting(std::nullopt);
}

TEST_F(AppControllerTest, RecordDockIconHasTheOverlayInTheLowerRightQuarter) {
  controller_->prepareDockIcons();
  const QImage normal = controller_->dockSymbolDefault().qimage();
  const QImage record = controller_->dockSymbolRecord().qimage();
  ASSERT_EQ(normal.size(), QSize(128, 128));
  ASSERT_EQ(record.size(), normal.size());
  // The overlay's red centre lies at (96, 96) in Qt's rows (lower right); the upper half and
  // the left half are the icon's own pixels.
  const QRgb mark = record.pixel(96, 96);
  EXPECT_GT(qRed(mark), 180);
  EXPECT_LT(qGreen(mark), 80);
  for (QPoint p : {QPoint(30, 30), QPoint(100, 30), QPoint(30, 100)}) EXPECT_EQ(record.pixel(p), normal.pixel(p));
  EXPECT_NE(record.pixel(80, 112), normal.pixel(80, 112));
}

TEST_F(AppControllerTest, PaneSwitchingOrderAndNoSelection) {
  registerPaneClass(QStringLiteral("AudioPane"), [] { return std::make_unique<LoggingPane>(QStringLiteral("audio")); });
  registerPaneClass(QStringLiteral("CameraPane"), [] { return std::make_unique<LoggingPane>(QStringLiteral("camera")); });
  launch();
  controller_->outlineView()->selectRow(1);
  EXPECT_EQ(paneLog_.events, (QStringList{"audio made", "audio nibDidLoad"}));
  paneLog_.events.clear();
  controller_->outlineView()->selectRow(2);
  EXPECT_EQ(paneLog_.events, (QStringList{"audio paneWillClose", "audio removeObservers", "audio freed", "camera made",
                                          "camera nibDidLoad"}));
  QWidget* view = controller_->currentPane()->view();
  EXPECT_EQ(view->parentWidget(), controller_->mainView());
  EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), controller_->mainView()->size()));
  // The container resized: the pane's view follows.
  controller_->appWindow()->resize(controller_->appWindow()->width() + 40, controller_->appWindow()->height() + 20);
  EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), controller_->mainView()->size()));

  // No selection changes nothing.
  paneLog_.events.clear();
  TavoluxBasePaneController* shown = controller_->currentPane();
  controller_->outlineView()->selectRow(-1);
  controller_->selectionChanged();
  EXPECT_EQ(controller_->currentPane(), shown);
  EXPECT_TRUE(paneLog_.events.isEmpty());

  // A class that is not registered leaves the container empty and is logged.
  LogCapture log;
  controller_->showNibWithName(QString(), QStringLiteral("NoSuchPane"));
  EXPECT_EQ(controller_->currentPane(), nullptr);
  EXPECT_TRUE(log.contains(QStringLiteral("NoSuchPane")));
  EXPECT_EQ(paneLog_.events, (QStringList{"camera paneWillClose", "camera removeObservers", "camera freed"}));
}

TEST_F(AppControllerTest, UpdateCheckAtLaunchUnlessTurnedOff) {
  const struct {
    QVariant dontCheck;
    std::vector<bool> atLaunch;
  } cases[] = {{QVariant(), {false}}, {QVariant(false), {false}}, {QVariant(true), {}}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.dontCheck.isValid())
      UserDefaults::standardUserDefaults().setBool(c.dontCheck.toBool(), QStringLiteral("DontCheckForUpdates"));
    else
      UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontCheckForUpdates"));
    launch();
    EXPECT_EQ(updateChecks_, c.atLaunch) << c.dontCheck.toString().toStdString();
    // The menu command always checks, with the dialog.
    updateChecks_.clear();
    controller_->checkForUpdate(false);
    EXPECT_EQ(updateChecks_, std::vector<bool>{true});
    updateChecks_.clear();
  }
}

TEST_F(AppControllerTest, MainWindowHidesWhileADocumentIsOpen) {
  launch();
  ASSERT_TRUE(controller_->appWindow()->isVisible());
  auto documents = CompositionDocumentController::sharedDocumentController();
  Ref<CompositionDocument> document = documents->openUntitledDocument();
  ASSERT_TRUE(document);
  EXPECT_FALSE(controller_->appWindow()->isVisible());
  // The editor toolbar's Record menu gets the same four start items as the Record menu.
  CompositionMainWindow* editor = editorWindowForDocument(*document);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editorRecordHooks().fillRecordMenu);
  QMenu editorRecord;
  editorRecordHooks().fillRecordMenu(*editor, editorRecord);
  AppHotKeys* keys = controller_->hotKeysController();
  EXPECT_EQ(editorRecord.actions(), (QList<QAction*>{keys->fixedAreaItem(), keys->fullScreenItem(),
                                                     keys->mouseAreaItem(), keys->singleWindowItem()}));
  // Its Window menu brings the main window back while idle.
  QAction* showMain = editor->action(QStringLiteral("showTavoluxWindow:"));
  ASSERT_NE(showMain, nullptr);
  showMain->trigger();
  EXPECT_TRUE(controller_->appWindow()->isVisible());
  controller_->appWindow()->hide();
  documents->closeDocument(document);
  EXPECT_TRUE(controller_->appWindow()->isVisible());
}

TEST_F(AppControllerTest, WhatEachStateAllows) {
  launch();
  for (int state = 0; state <= 4; ++state) {
    controller_->setTavoluxState(state);
    EXPECT_EQ(controller_->canStartAudioRecording(), state == 0) << state;
    // The dock click with no visible window shows the main window only while idle.
    controller_->appWindow()->hide();
    EXPECT_FALSE(controller_->applicationShouldHandleReopen(false));
    EXPECT_EQ(controller_->appWindow()->isVisible(), state == 0) << state;
    controller_->appWindow()->hide();
    controller_->showTavoluxWindow();
    EXPECT_EQ(controller_->appWindow()->isVisible(), state == 0) << state;
  }
  EXPECT_TRUE(controller_->applicationShouldHandleReopen(true));
}

TEST_F(AppControllerTest, ReopenOverTheBusShowsTheWindow) {
  launch();
  controller_->appWindow()->hide();
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kTavoluxBundleIdentifier),
                                                     QString::fromLatin1(kApplicationObjectPath),
                                                     QString::fromLatin1(kApplicationInterface), QStringLiteral("Reopen"));
  call << QStringList();
  // Asked from another connection, as a second start of the program asks.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second start"));
  QDBusPendingCall pending = other.asyncCall(call);
  ASSERT_TRUE(serveUntil([&] { return pending.isFinished(); }, 10));
  EXPECT_FALSE(pending.isError()) << qPrintable(pending.error().message());
  EXPECT_TRUE(serveUntil([&] { return controller_->appWindow()->isVisible(); }, 10));
  QDBusConnection::disconnectFromBus(QStringLiteral("second start"));
}

// ---- termination ----

TEST_F(AppControllerTest, QuitWhileIdleDeletesTheRegisteredPaths) {
  registerPaneClass(QStringLiteral("VideoPane"), [] { return std::make_unique<LoggingPane>(QStringLiteral("video")); });
  launch();
  const QString file = dir_.filePath(QStringLiteral("picture.tiff"));
  const QString folder = dir_.filePath(QStringLiteral("album"));
  test::writeBytes(file, "x");
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
  controller_->addImagePathToDeletedImages(file);
  controller_->addImagePathToDeletedImages(folder);
  controller_->addImagePathToDeletedImages(dir_.filePath(QStringLiteral("never there")));
  controller_->terminate();
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(paneLog_.events.contains(QStringLiteral("video paneWillClose")));
}

TEST_F(AppControllerTest, QuitWhileRecordingWaitsForTheMovie) {
  registerPaneClass(QStringLiteral("VideoPane"), [] { return std::make_unique<LoggingPane>(QStringLiteral("video")); });
  launch();
  const QString file = dir_.filePath(QStringLiteral("picture.tiff"));
  test::writeBytes(file, "x");
  controller_->addImagePathToDeletedImages(file);
  createAnswer_ = true;
  recordUntilStarted();
  controller_->terminate();
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(AppController::deferredTermination());
  EXPECT_TRUE(QFileInfo::exists(file));
  controller_->terminate();  // a second request while waiting changes nothing
  ASSERT_TRUE(serveUntil([&] { return quits_ > 0; }, 20));
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(questions_, 1) << "the question was asked before the program ended";
  EXPECT_EQ(compositions_, QStringList{moviePath()});
  EXPECT_FALSE(QFileInfo::exists(file)) << "the deferred quit ran the termination steps";
  EXPECT_TRUE(paneLog_.events.contains(QStringLiteral("video paneWillClose")));
}

// A quit of the session (SIGTERM at a logout) during a recording: the movie is finished, no
// question is asked, no composition made, nothing opened, and the program ends.
TEST_F(AppControllerTest, QuitOfTheSessionWhileRecordingSavesAndAsksNothing) {
  UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("dontAskAgainToCreateComposition"));
  UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("playMovie"));
  launch();
  createAnswer_ = true;
  recordUntilStarted();
  controller_->terminateForLogout();
  EXPECT_EQ(quits_, 0);
  ASSERT_TRUE(serveUntil([&] { return quits_ > 0; }, 20));
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(compositions_.isEmpty());
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_FALSE(AppController::deferredTermination());
  EXPECT_EQ(controller_->tavoluxState(), 0);
}

TEST_F(AppControllerTest, QuitBeforeARecorderRunsQuitsAtOnce) {
  launch();
  // A chooser is open (state 1, no recorder yet).
  controller_->setTavoluxState(1);
  controller_->terminate();
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(flow_.cancelled, QStringList{"choosers"});
  EXPECT_FALSE(AppController::deferredTermination());

  // A recorder that was launched but never announces itself is ended.
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "silent");
  controller_->setTavoluxState(2);
  controller_->startRemoteRecord();
  ASSERT_TRUE(serveUntil([&] { return controller_->recorderProcessId() > 0; }, 10));
  controller_->terminate();
  EXPECT_EQ(quits_, 2);
  EXPECT_TRUE(serveUntil([&] { return !controller_->hasRecorderTask(); }, 10)) << "the recorder was ended";
}

// ---- the end of a recording ----

TEST_F(AppControllerTest, OverlayCoversTheWindowUntilRecordDone) {
  launch();
  recordUntilStarted();
  controller_->showFinishingRecord();
  ProgressView* overlay = controller_->progressView();
  ASSERT_NE(overlay, nullptr);
  QWidget* content = controller_->appWindow()->centralWidget();
  EXPECT_EQ(overlay->geometry(), content->rect());
  RolloverButton* button = controller_->recordButtons().constLast();
  EXPECT_EQ(content->childAt(button->mapTo(content, button->rect().center())), overlay)
      << "clicks on the buttons reach the overlay";
  EXPECT_FALSE(controller_->isWatchingRecorderConnection());
  controller_->recordDone();
  EXPECT_EQ(controller_->progressView(), nullptr);
  EXPECT_EQ(controller_->tavoluxState(), 0);
}

TEST_F(AppControllerTest, CompositionQuestionRemembersTheAnswer) {
  const struct {
    const char* what;
    bool create, suppress;
    int questions, compositions;
    QVariant stored;
  } cases[] = {
      {"box on, Create: later ones are made without asking", true, true, 1, 2, QVariant(true)},
      {"box on, Don't Create: none ever", false, true, 1, 0, QVariant(false)},
      {"box off, Create: asked each time", true, false, 2, 2, QVariant()},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("dontAskAgainToCreateComposition"));
    launch();
    createAnswer_ = c.create;
    suppressAnswer_ = c.suppress;
    for (int i = 0; i < 2; ++i) {
      recordUntilStarted();
      stopAndWait();
    }
    EXPECT_EQ(questions_, c.questions) << c.what;
    EXPECT_EQ(compositions_.size(), c.compositions) << c.what;
    if (!compositions_.isEmpty()) { EXPECT_EQ(compositions_[0], moviePath()); }
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("dontAskAgainToCreateComposition")),
              c.stored)
        << c.what;
    EXPECT_TRUE(flow_.alerts.isEmpty()) << c.what << qPrintable(flow_.alerts.join(QLatin1Char('\n')));
  }
}

TEST_F(AppControllerTest, TheQuestionIsAnAlertWithADontAskAgainBox) {
  env_.askToCreateComposition = nullptr;
  controller_->setEnvironment(env_);
  UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("dontAskAgainToCreateComposition"));
  launch();
  recordUntilStarted();
  QStringList seen;
  // The alert waits inside the recorder's recordDone call: answer it from the event loop. It is
  // not modal: the record buttons and keys stay live while it is open.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("createCompositionAlert") && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
    if (!box) return;
    answer.stop();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    seen << box->text() << box->informativeText();
    for (QAbstractButton* b : box->buttons()) seen << b->text();
    box->checkBox()->setChecked(true);
    box->buttons().constFirst()->click();
  });
  answer.start(20);
  stopAndWait();
  EXPECT_EQ(seen, (QStringList{localizedString(QStringLiteral("_Create_Composition_title")),
                               localizedString(QStringLiteral("_Create_Composition_msg")), QStringLiteral("Create"),
                               QStringLiteral("Don't Create")}));
  EXPECT_EQ(compositions_, QStringList{moviePath()});
  EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("dontAskAgainToCreateComposition")),
            QVariant(true));
}

TEST_F(AppControllerTest, AfterTheQuestionThePlayerAndTheLibrary) {
  // The library pane over the test's recordings folder.
  Ref<MovieLibraryDataSource> library = MovieLibraryDataSource::createWithLocations(
      {dir_.path(), dir_.filePath(QStringLiteral("cache"))});
  library->setCurrentlyIdling(false);
  controller_->setLibrary(library.get());
  registerPaneClass(QStringLiteral("MediaLibraryPane"), [library] { return std::make_unique<MediaLibraryPane>(*library); });
  UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("playMovie"));
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(true, QStringLiteral("values.jumpToLibrary"));
  launch();
  recordUntilStarted();
  stopAndWait();
  EXPECT_EQ(opened_, QStringList{moviePath()}) << "playMovie opens the new movie";
  EXPECT_EQ(rowAtQuestion_, 0) << "the library is shown after the question";
  EXPECT_EQ(controller_->outlineView()->selectedRow(), 6);
  auto* pane = dynamic_cast<MediaLibraryPane*>(controller_->currentPane());
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(serveUntil([&] { return pane->model()->rowCount() == 1; }, 20)) << "the rescan found the new movie";
  EXPECT_TRUE(controller_->movieName().isEmpty());
  // The library goes with the test, not with the program's registry.
  controller_->showNibWithName(QString(), QStringLiteral("VideoPane"));
  registerFrontendClasses();
}

TEST_F(AppControllerTest, AMissingOrDamagedMovieIsReportedNotOffered) {
  launch();
  UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("playMovie"));
  for (bool damaged : {false, true}) {
    recordUntilStarted(false);
    if (damaged) test::writeBytes(moviePath(), QByteArray(64, 'x'));
    stopAndWait();
  }
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(opened_.isEmpty());
  ASSERT_EQ(flow_.alerts.size(), 2);
  EXPECT_TRUE(flow_.alerts[0].startsWith(QStringLiteral("The recording failed / ")));
  EXPECT_TRUE(flow_.alerts[0].contains(moviePath()));
}

// What did not go as asked is told in one alert at the end of the recording, before the
// composition question; a later recording without notes shows none.
TEST_F(AppControllerTest, TheRecordersNotesAreToldAtTheEnd) {
  const struct {
    const char* script;
    QString alert;
  } cases[] = {
      {"note-sound=USB Mic@72.4",
       "Part of the recording was not kept / The sound from “USB Mic” stops at 1:12 of the recording: the device went "
       "away."},
      {"note-write=28@45.9@1",
       "Part of the recording was not kept / The recording stopped at 0:45 because the disk is full. The movie keeps "
       "what was recorded until then."},
      {"note-write=5@3@0,note-sound=Mic@2",
       "Part of the recording was not kept / The sound from “Mic” stops at 0:02 of the recording: the device went away.\n"
       "The recording stopped at 0:03 because the movie could not be written (Input/output error). What was recorded "
       "until then becomes a movie the next time Tavolux starts with the recordings folder writable."},
  };
  launch();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    flow_.alerts.clear();
    questions_ = 0;
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", c.script);
    recordUntilStarted();
    stopAndWait();
    EXPECT_EQ(flow_.alerts, QStringList{c.alert});
    EXPECT_EQ(questions_, 1);  // asked after the alert, for the movie that is there
  }
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "");
  flow_.alerts.clear();
  recordUntilStarted();
  stopAndWait();
  EXPECT_TRUE(flow_.alerts.isEmpty()) << qPrintable(flow_.alerts.join('\n'));
}

// The Record menu shows the keys that stop, pause and lock the following as the user set
// them; the recorder's report of a key it could not take is told and the item shows none.
TEST_F(AppControllerTest, TheRecordMenuShowsTheRecordersKeysAndTheOnesTaken) {
  UserDefaults& d = UserDefaults::standardUserDefaults();
  d.setInteger(7, QStringLiteral("HotKey_StopCapture_Keycode"));  // X
  d.setInteger(0x1800, QStringLiteral("HotKey_StopCapture_Modifiers"));
  launch();
  AppHotKeys* keys = controller_->hotKeysController();
  QMenu* record = controller_->appWindow()->menuBar()->findChild<QMenu*>(QStringLiteral("recordMenu"));
  ASSERT_TRUE(record);
  QMap<QString, QKeySequence> shown;
  for (QAction* a : record->actions())
    if (!a->isSeparator()) shown.insert(a->text(), a->shortcut());
  EXPECT_EQ(shown.value("Stop"), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
  EXPECT_EQ(shown.value("Pause"), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
  EXPECT_EQ(shown.value("Lock Mouse Follow"), QKeySequence(QStringLiteral("Ctrl+Alt+L")));
  // Stop and Pause work only while a recording runs.
  EXPECT_FALSE(keys->stopDockItem()->isEnabled());

  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "keys-taken=stop+chapterMark");
  recordUntilStarted();
  ASSERT_EQ(flow_.alerts.size(), 1);
  EXPECT_TRUE(flow_.alerts[0].startsWith(localizedString(QStringLiteral("_HotKey_Unavailable_title"))));
  EXPECT_TRUE(flow_.alerts[0].contains(QStringLiteral("Ctrl + Alt + X (Stop)"))) << flow_.alerts[0].toStdString();
  EXPECT_TRUE(flow_.alerts[0].contains(QStringLiteral("Ctrl + Alt + K (Add Chapter Mark)")));
  EXPECT_TRUE(keys->stopDockItem()->shortcut().isEmpty());
  EXPECT_TRUE(keys->stopDockItem()->isEnabled());
  EXPECT_TRUE(keys->pauseDockItem()->isEnabled());
  EXPECT_EQ(keys->pauseDockItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+P")));
  // The main window says the button is the way then.
  EXPECT_FALSE(controller_->appWindow()->windowTitle().contains(QStringLiteral("Ctrl + Alt + X")));
  stopAndWait();
  EXPECT_FALSE(keys->stopDockItem()->isEnabled());

  // The next recorder takes it: the item shows it again, nobody is told anything.
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "");
  recordUntilStarted();
  EXPECT_EQ(keys->stopDockItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+X")));
  EXPECT_EQ(flow_.alerts.size(), 1);
  stopAndWait();
  d.removeObjectForKey(QStringLiteral("HotKey_StopCapture_Keycode"));
  d.removeObjectForKey(QStringLiteral("HotKey_StopCapture_Modifiers"));
}

// Calls back with the finishing overlay at the moment it is shown.
class OverlayShownFilter : public QObject {
 public:
  explicit OverlayShownFilter(std::function<void(ProgressView*)> shown) : shown_(std::move(shown)) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* view = dynamic_cast<ProgressView*>(object)) shown_(view);
    return false;
  }

 private:
  std::function<void(ProgressView*)> shown_;
};

// While recording the main window (minimised where there is no tray) offers Stop and Pause and
// names the stop key, also in its title; its heading says when the recording is paused; a stop
// in the first seconds says why it waits.
TEST_F(AppControllerTest, TheMainWindowOffersStopAndPauseWhileRecording) {
  launch();
  const QString idleTitle = controller_->appWindow()->windowTitle();
  recordUntilStarted();
  QWidget* controls = controller_->recordingControls();
  ASSERT_TRUE(controls);
  EXPECT_TRUE(controls->isVisible());
  QWidget* content = controller_->appWindow()->centralWidget();
  EXPECT_EQ(controls->geometry(), content->rect());
  RolloverButton* button = controller_->recordButtons().constFirst();
  EXPECT_NE(content->childAt(button->mapTo(content, button->rect().center())), button) << "the record buttons are covered";
  const QString key = controller_->hotKeysController()->stopHotKey()->keyCodeFullString();
  EXPECT_TRUE(controller_->appWindow()->windowTitle().contains(key)) << controller_->appWindow()->windowTitle().toStdString();

  EXPECT_EQ(controller_->recordingHeading()->text(), localizedString("MainWindow_Recording"));
  controller_->recordingPauseButton()->click();
  ASSERT_TRUE(serveUntil([&] { return controller_->recordingPauseButton()->text() == localizedString("Resume"); }, 10));
  EXPECT_EQ(controller_->hotKeysController()->pauseDockItem()->text(), localizedString("Resume"));
  EXPECT_EQ(controller_->recordingHeading()->text(), localizedString("MainWindow_Paused"));
  controller_->recordingPauseButton()->click();
  ASSERT_TRUE(serveUntil([&] { return controller_->recordingPauseButton()->text() == localizedString("Pause"); }, 10));
  EXPECT_EQ(controller_->recordingHeading()->text(), localizedString("MainWindow_Recording"));

  // The fake recorder finishes at once (a real one waits for 5 s of recording), so the finishing
  // overlay may come and go within one pass of the event loop: it is read as it is shown.
  bool sawShortNote = false;
  OverlayShownFilter watch([&](ProgressView* view) {
    if (view->detail() == localizedString(QStringLiteral("RecordingsLastAtLeast"))) sawShortNote = true;
  });
  qApp->installEventFilter(&watch);
  controller_->recordingStopButton()->click();
  EXPECT_FALSE(controller_->recordingStopButton()->isEnabled());
  ASSERT_TRUE(serveUntil([&] { return controller_->tavoluxState() == 0; }, 20));
  qApp->removeEventFilter(&watch);
  EXPECT_TRUE(sawShortNote) << "the finishing overlay says recordings last at least 5 seconds";
  EXPECT_FALSE(controls->isVisible());
  EXPECT_EQ(controller_->appWindow()->windowTitle(), idleTitle);
}

// The recorder's last lines tell what the screen track holds against the chosen rate and why
// the rest is missing: the finishing view shows it, causes that missed nothing left out.
TEST_F(AppControllerTest, TheFinishingViewShowsTheRateAchievedAndTheFramesMissed) {
  const struct {
    const char* script;
    const char* shown;
  } cases[] = {
      {"rate=822:1200:60:31:1:375:3:0:0:41.04",
       "The recording has 822 of the 1200 frames the screen offered at 60 frames a second (41.0 a second). "
       "378 missing: 375 not read because the rate was lowered from 60 to 31 frames a second, as capture could "
       "not keep up, 3 while capture was busy."},
      {"rate=140:160:25:20:2:12:0:7:1:23.7",
       "The recording has 140 of the 160 frames the screen offered at 25 frames a second (23.7 a second). "
       "20 missing: 12 not read because the rate was lowered from 25 to 20 frames a second, as encoding and "
       "writing the movie could not keep up, 7 because encoding and writing the movie fell behind, 1 after a "
       "failure."},
      {"rate=500:600:60:45:4:100:0:0:0:50",
       "The recording has 500 of the 600 frames the screen offered at 60 frames a second (50.0 a second). "
       "100 missing: 100 not read because the rate was lowered from 60 to 45 frames a second, as the disk could "
       "not keep up."},
      {"rate=300:300:30:30:0:0:0:0:0:29.9",
       "The recording has 300 of the 300 frames the screen offered at 30 frames a second (29.9 a second)."},
  };
  launch();
  for (const auto& c : cases) {
    qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", c.script);
    recordUntilStarted();
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (controller_->progressView() && !controller_->progressView()->detail().isEmpty())
        shown = controller_->progressView()->detail();
    });
    watch.start(1);
    controller_->recordingStopButton()->click();
    ASSERT_TRUE(serveUntil([&] { return controller_->tavoluxState() == 0; }, 20));
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.shown))) << shown.toStdString();
  }
}

// A recorder that ends before it announces itself ends the recording: idle again, the main
// window back, and the user told why with the recorder's last line.
TEST_F(AppControllerTest, ARecorderEndingBeforeItAnnouncesItselfIsReportedWithItsLastLine) {
  launch();
  qputenv("TAVOLUX_FAKE_RECORDER_SCRIPT", "say=tavolux-recorder: no X server answers at :99,exit-at-once");
  controller_->appWindow()->hide();
  controller_->hotKeysController()->fullScreenItem()->trigger();
  ASSERT_TRUE(serveUntil([&] { return controller_->tavoluxState() == 0 && !controller_->hasRecorderTask(); }, 20));
  ASSERT_EQ(flow_.alerts.size(), 1);
  EXPECT_TRUE(flow_.alerts[0].contains(QStringLiteral("no X server answers at :99"))) << flow_.alerts[0].toStdString();
  EXPECT_TRUE(controller_->appWindow()->isVisible());
  EXPECT_EQ(questions_, 0);
}

TEST_F(AppControllerTest, SetIdleReturnsToStateZero) {
  launch();
  controller_->setTavoluxState(3);
  controller_->appWindow()->hide();
  controller_->setIdle(true);
  EXPECT_EQ(controller_->tavoluxState(), 0);
  EXPECT_FALSE(controller_->appWindow()->isVisible()) << "YES does not bring the window forward";
  controller_->setTavoluxState(3);
  AppController::SetIdle();
  EXPECT_EQ(AppController::TavoluxState(), 0);
  EXPECT_TRUE(controller_->appWindow()->isVisible());
}

TEST(CreditsTest, LanguageFileOrEnglish) {
  QTemporaryDir dir;
  test::writeBytes(dir.filePath(QStringLiteral("en_Credits.html")), "en");
  test::writeBytes(dir.filePath(QStringLiteral("de_Credits.html")), "de");
  const struct {
    const char* locale;
    const char* file;
  } cases[] = {{"de_CH", "de_Credits.html"}, {"de", "de_Credits.html"}, {"fr_FR", "en_Credits.html"},
               {"DE_AT", "de_Credits.html"}, {"", "en_Credits.html"}};
  for (const auto& c : cases)
    EXPECT_EQ(AppController::creditsPathForLocale(QString::fromLatin1(c.locale), dir.path()),
              dir.filePath(QString::fromLatin1(c.file)))
        << c.locale;
  EXPECT_TRUE(QFileInfo::exists(resourcePath(QStringLiteral("Credits/en_Credits.html"))));
  for (const char* key : {"Help", "Help_Composer"})
    EXPECT_TRUE(QFileInfo::exists(resourcePath(localizedString(QString::fromLatin1(key))))) << key;
}

}  // namespace
}  // namespace tvx
