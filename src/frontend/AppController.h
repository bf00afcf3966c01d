#pragma once
// The GUI program's application controller: the application state, the main window with its
// sidebar of set-up panes and its five record buttons, the menus and dock icons, the hot-key
// table, the updater and the preference window, start-up and termination, and the recording's
// connection to the recorder program.
//
// The controller starts the recorder for each recording, accepts its announcement only from
// the process it started, hands it the record request and serves its calls (the protocol
// `Tavolux`: remotePauseStateChanged, showFinishingRecord, recordDone). What the rest of the
// front-end does around a recording (the countdown, the return to idle, the finishing overlay,
// the main window and dock icon) it asks of its `AppControllerFlow`; the program's flow
// (DefaultAppControllerFlow) hands those back to the controller's own steps below.
//
// Start-up: initialize, awakeFromNib, applicationWillFinishLaunching,
// applicationDidFinishLaunching. Every quit request (menu, tray, SIGTERM, the last window)
// goes through terminate(), which asks applicationShouldTerminate: at once when idle, after
// the movie is written while recording.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <memory>

#include "frontend/ApplicationDelegate.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

class QLabel;
class QMainWindow;
class QMenu;
class QMessageBox;
class QPushButton;
class QMimeData;
class QSystemTrayIcon;

namespace qv {
class QVAutoUpdate;
class QvrPreferenceWindowController;
}  // namespace qv

namespace tvx {

class AppHotKeys;
class BuiltInAudioPlayer;
struct RecordingRateSummary;
class MainView;
class MenuDataSource;
class MovieLibraryDataSource;
class MyOutlineView;
class ProgressView;
class RolloverButton;
class TavoluxBasePaneController;
class UserDefaults;
struct Screen;
namespace ipc {
class RemoteObject;
class RemoteProxy;
class PeerWatcher;
class DistributedNotificationObserver;
}  // namespace ipc


// What the recording's connection asks of the rest of the front-end.
class AppControllerFlow {
 public:
  virtual ~AppControllerFlow() = default;
  virtual void setCurrentlyIdling(bool idling) = 0;  // the movie library
  virtual bool hasCountdown() = 0;
  virtual void runCountdown() = 0;                    // ends in delayAnimationFinished
  virtual void delayAnimationFinished(bool finished) = 0;
  virtual void setIdle(bool idle) = 0;
  virtual void showFinishingRecord() = 0;             // the finishing overlay
  virtual void recordDone() = 0;                      // the end of a recording
  virtual void bringMainWindowFront() = 0;
  virtual void setNormalDockIcon() = 0;
  virtual void showAlert(const QString& title, const QString& message) = 0;
  virtual void repairAudioModules() = 0;              // sinks a finished recorder left behind
  virtual QList<QVariantMap> recordDevices() = 0;     // the request's "audioDevices"
  // A quit before any recording runs: the area-selection window, the window picker or the
  // countdown close without a recording.
  virtual void cancelChoosers() {}
  // A start action in the idle state: 1 fixed area, 2 full screen, 3 mouse area, 4 single window.
  virtual void startAction(int state) {}
  virtual void lockMouseFollow() {}
  // The windows the program minimised or hid for the recording come back (the main window is
  // the controller's).
  virtual void restoreWindows() {}
  // The desktop has granted the screen of a recording on a Wayland session; the recorder is
  // started next.
  virtual void screenCastGranted() {}
};

inline const char* const kApplicationInterface = "com.quorvel.Tavolux.Application";
inline const char* const kApplicationObjectPath = "/Application";

class AppController : public QObject, public ApplicationDelegate {
  Q_OBJECT
 public:
  enum class TerminateReply { Now, Later };
  // What the controller asks of the desktop and of the user; tests put their own answers in
  // place. Empty functions use the program's own.
  struct Environment {
    // Opens a file in its default application (help files, "playMovie").
    std::function<bool(const QString& path)> openFile;
    // The composition question: true for Create; `suppress`, when given, is set to the state of
    // the alert's "do not ask again" box.
    std::function<bool(bool* suppress)> askToCreateComposition;
    // The update check: with the dialog (the menu command) or without (the check at launch).
    std::function<void(bool withDialog)> checkForUpdate;
    // The About panel with the credits' HTML.
    std::function<void(const QString& creditsHtml)> showAboutPanel;
    // The composition made from a new recording (createCompositionFromMovieAtPath).
    std::function<void(const QString& moviePath)> createCompositionFromMovie;
    // Ends the program's event loop (after the termination steps ran).
    std::function<void()> quit;
  };

  explicit AppController(AppControllerFlow* flow, QObject* parent = nullptr);
  ~AppController() override;

  static AppController* instance();
  // Class initialisation, once per program and before any window or bound control reads a
  // setting: the initial values of the user defaults and the update-channel flags.
  static void initialize();

  void setEnvironment(Environment environment) { environment_ = std::move(environment); }
  // The library told of idling and rescanned after a recording (the shared one by default).
  void setLibrary(MovieLibraryDataSource* library) { library_ = library; }

  // ---- start-up ----
  // Folders, the single instance, dock icons, the main window with its sidebar and buttons, the
  // hot keys (the table is made here unless one was set), "lockMouseFollow" NO, the recorder's
  // announcement, the support folders, the list of files to delete at the end.
  void awakeFromNib();
  // The shared document controller and its count notification.
  void applicationWillFinishLaunching();
  // Preference panes, the updater and its check, "videoSource", the vended controller, the
  // library idling.
  void applicationDidFinishLaunching();

  // ---- class methods ----
  static int TavoluxState();
  static void SetIdle();
  static bool runsOnSnowLeopard() { return true; }
  static bool runsOnLion() { return true; }
  static bool RunsOnTiger() { return false; }
  // Set while termination waits for a recording to end.
  static bool deferredTermination() { return deferredTermination_; }

  // ---- the main window ----
  QMainWindow* appWindow() const;
  MainView* mainView() const { return mainView_; }
  MyOutlineView* outlineView() const { return outlineView_; }
  MenuDataSource* dataSource() const { return ds_.get(); }
  TavoluxBasePaneController* currentPane() const { return currentPane_.get(); }
  ProgressView* progressView() const;
  // fixedArea, fullscreen, mouseArea, singleWindow, newComposition, in that order.
  QList<RolloverButton*> recordButtons() const;
  QSystemTrayIcon* trayIcon() const { return trayIcon_; }
  QMenu* dockMenu() const { return dockMenu_; }
  void selectionChanged();
  void showNibWithName(const QString& name, const QString& ownerClass);
  void showTavoluxWindow();
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // A second start of the program: its packages open, or without any the reopen rule.
  void reopen(const QStringList& packagePaths);
  void documentCountChanged();
  // Makes the main window key and front.
  void bringMainWindowFront();
  // A record button, menu item or hot key asks for a recording of kind `state` (1–4). While the
  // question after a recording is open, the request answers it "not now" first.
  void requestStart(int state);
  // While idle, a program with no window on the screen shows one: an open composition's
  // window, or else the main window. `restoreMinimised` also counts a minimised window as
  // missing (a second start asks for a window the user can see).
  void keepAWindowShown(bool restoreMinimised = false);

  // ---- dock icons ----
  void prepareDockIcons();
  const Image& dockSymbolDefault() const { return dockSymbolDefault_; }
  const Image& dockSymbolRecord() const { return dockSymbolRecord_; }
  void showDockIcon(const Image& icon);
  const Image& shownDockIcon() const { return shownDockIcon_; }

  // ---- commands ----
  void showPreferencesWindow();
  // `fromController`: the automatic check at launch (no dialog); otherwise the menu command.
  void checkForUpdate(bool fromController);
  void showHelp();
  void showComposerHelp();
  void showAboutWindow();
  // The credits file for a locale name ("de_CH" → "de_Credits.html") in `folder`, or
  // "en_Credits.html" there when that one does not exist.
  static QString creditsPathForLocale(const QString& localeName, const QString& folder);
  void createEmptyComposition();
  void createCompositionFromMovieAtPath(const QString& path) override;
  bool writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types);
  TavoluxBasePaneController* validRequestorForSendType(const QString& sendType, const QString& returnType);
  void addImagePathToDeletedImages(const QString& path);
  const QStringList& itemsToDeleteOnShutdown() const { return itemsToDeleteOnShutdown_; }
  bool canStartAudioRecording() const { return tavoluxState_ == 0; }
  qv::QVAutoUpdate* autoUpdater() const { return autoUpdater_.get(); }
  qv::QvrPreferenceWindowController* preferenceWindowController() const { return preferenceWindowController_.get(); }

  // ---- termination ----
  TerminateReply applicationShouldTerminate();
  // A quit request: the termination steps and the end of the program, now or once the
  // recording has ended.
  void terminate();
  // Closes the composition windows before a quit; true when one asks whether to save its
  // changes, and the quit waits for the answer (it goes on once that window has closed, and is
  // given up when the answer is Cancel).
  bool closeCompositionWindowsBeforeQuit();
  // A quit request of the session (SIGTERM at a logout): a running recording is stopped and
  // saved, and the program quits without asking about a composition.
  void terminateForLogout();

  // ---- the main window while recording ----
  // Over the main window from the start of capture until the finishing overlay: what stops
  // the recording (its key and a Stop button) and the Pause button. A desktop without a tray
  // finds the main window minimised in its task bar or window list.
  QWidget* recordingControls() const { return recordingPanel_.data(); }
  QPushButton* recordingStopButton() const { return stopButton_; }
  QPushButton* recordingPauseButton() const { return pauseButton_; }
  QLabel* recordingHeading() const { return recordingHeading_; }

  // ---- the return to idle and the end of a recording ----
  // Back to idle; NO also brings the main window forward.
  void setIdle(bool idle);
  // The finishing overlay over the main window, and the normal dock icon.
  void showFinishingOverlay();
  // What follows a recording in the GUI program (the recording's recordDone, once).
  void endRecording();
  // The command that ends a recording in the GUI program without the recorder's word.
  void stopRecord() { finishRecording(); }

  // ---- application state ----
  int tavoluxState() const { return tavoluxState_; }
  void setTavoluxState(int state) { tavoluxState_ = state; }
  QRectF captureRect() const { return captureRect_; }
  void setCaptureRect(const QRectF& rect) { captureRect_ = rect; }
  int lastSelectedScreenIndex() const { return lastSelectedScreenIndex_; }
  void setLastSelectedScreenIndex(int index) { lastSelectedScreenIndex_ = index; }
  qint32 captureWindowNumber() const { return captureWindowNumber_; }
  void setCaptureWindowNumber(qint32 number) { captureWindowNumber_ = number; }
  const QString& movieName() const { return movieName_; }
  AppHotKeys* hotKeysController() const { return hotKeysController_; }
  void setHotKeysController(AppHotKeys* table) { hotKeysController_ = table; }

  // ---- the recorder's connection ----
  // Vends the controller under the GUI program's bus name and observes the recorder's
  // announcement; false (logged) when the bus name is taken or there is no bus.
  bool vend();
  // Starts the recorder process; always YES (a recorder that cannot start ends like one that
  // quit at once).
  bool startRemoteRecord();
  void remoteRecorderAvailable(const QString& sender, const QVariantMap& userInfo);
  void recorderConnectionLost();
  void stopAction();
  void pauseResumeRecord();
  void startRecording();  // sent when the countdown ends
  // Tells a prepared recorder to quit without recording (a cancelled countdown): its
  // connection is no longer watched and its end ends no recording.
  void quitWithoutRecording();
  // The protocol `Tavolux`, called by the recorder.
  void remotePauseStateChanged();
  void showFinishingRecord();
  // What did not go as asked in the recording (RemoteRecorderProtocol.h), told at its end.
  void recordingNotes(const QList<QVariantMap>& notes) { recordingNotes_ = notes; }
  void recordDone();
  void playHintSound();
  // The notes as the user reads them, one line each.
  static QString recordingNotesText(const QList<QVariantMap>& notes);
  // What the user is told of a recorder that died during the recording `diedAt` seconds in,
  // and of the movie rebuilt from what it left (`keptSeconds` long; negative: none).
  static QString recorderDiedText(double diedAt, double keptSeconds);
  // Recordings of earlier runs whose programs died, rebuilt by the library's scan: the user
  // hears of them, then is asked about a composition of each.
  void interruptedRecordingsRebuilt(const QStringList& paths);

  // ---- screen casting (Wayland sessions) ----
  // The user default that keeps the last restore token of each source type ("monitor",
  // "window"): the next recording starts without the desktop's dialog where it keeps tokens.
  static inline const QString kScreenCastRestoreTokensKey = QStringLiteral("screenCastRestoreTokens");
  // The screen-cast service to ask (the session bus unless a test gives its own).
  void setScreenCastBus(std::optional<QDBusConnection> bus) { screenCastBus_ = std::move(bus); }
  bool hasScreenCastSession() const { return screenCast_ && screenCast_->isOpen(); }
  const std::optional<ScreenCastGrant>& screenCastGrant() const { return screenCastGrant_; }
  // Ends the session of the last recording (its stream stops).
  void closeScreenCast();

  bool hasRecorder() const { return bool(recorder_); }
  bool isRecording() const { return recordingStarted_; }
  bool hasRecorderTask() const { return remoteRecorderTask_ != nullptr || !retiringTasks_.isEmpty(); }
  bool isWatchingRecorderConnection() const { return bool(recorderConnection_); }
  bool hasHintTimer() const { return hintTimer_ != 0; }
  qint64 recorderProcessId() const;

  // Where the recorder's executable is (beside this program's, as "tavolux-recorder").
  void setRecorderExecutable(const QString& path) { recorderExecutable_ = path; }
  QString recorderExecutable() const;
  // Inputs of the request that tests fix: defaults, screens, the date and the folder.
  void setDefaults(UserDefaults* defaults) { defaults_ = defaults; }
  void setScreensSource(std::function<QList<Screen>()> screens) { screens_ = std::move(screens); }
  void setDateSource(std::function<QDateTime()> date) { date_ = std::move(date); }
  void setRecordingsFolder(const QString& folder) { recordingsFolder_ = folder; }
  // Forces the sandbox's peer check (a token over standard input) on or off.
  void setSandboxed(std::optional<bool> sandboxed) { sandboxed_ = sandboxed; }

 signals:
  void recorderAnnouncementRefused(const QString& sender);

 private:
  bool isSandboxed() const;
  bool acceptsPeer(const QString& sender, const QVariantMap& userInfo) const;
  void refuseAnnouncement(const QString& sender);
  void pipeEnded();
  void releaseTask();
  void finishRecording();
  void stopWatchingRecorderConnection();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A record button's tip: its title, and that no sound will be recorded when no source is on.
  static QString recordButtonToolTip(const QString& title, bool recordsSound);
  void buildMainWindow();
  void showRecordingControls();
  void hideRecordingControls();
  void showRecordingStopping();
  // The stop key's text, or empty when another program holds it.
  QString stopKeyText() const;
  bool recordingIsShort() const;
  // The finishing view tells the rate the recording achieved and the frames it missed.
  void showRateAchieved(const RecordingRateSummary& summary);
  void buildMenus();
  void performTerminationSteps();
  // The end of the program once the recorder that just finished has ended (10 s at most).
  void quitOnceTheRecorderHasEnded();
  bool movieIsReadable(QString* reason) const;
  bool askToCreateComposition();
  MovieLibraryDataSource& library() const;
  UserDefaults& defaults() const;
  bool openFile(const QString& path) const;

  AppControllerFlow* flow_;
  Environment environment_;
  MovieLibraryDataSource* library_ = nullptr;

  // The main window and what it shows.
  std::unique_ptr<QMainWindow> baseMainWindow_;
  std::unique_ptr<MenuDataSource> ds_;
  MyOutlineView* outlineView_ = nullptr;
  MainView* mainView_ = nullptr;
  QPointer<ProgressView> progressView_;
  std::unique_ptr<TavoluxBasePaneController> currentPane_;
  RolloverButton* fixedAreaButton_ = nullptr;
  RolloverButton* fullscreenButton_ = nullptr;
  RolloverButton* mouseAreaButton_ = nullptr;
  RolloverButton* singleWindowButton_ = nullptr;
  RolloverButton* newCompositionButton_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QMenu* dockMenu_ = nullptr;
  Image dockSymbolDefault_, dockSymbolRecord_, shownDockIcon_;
  std::unique_ptr<AppHotKeys> ownHotKeys_;
  Ref<qv::QvrPreferenceWindowController> preferenceWindowController_;
  Ref<qv::QVAutoUpdate> autoUpdater_;
  std::unique_ptr<ipc::RemoteObject> application_;  // Reopen for a second start of the program
  QStringList itemsToDeleteOnShutdown_;
  bool observingDocuments_ = false;
  bool windowCheckQueued_ = false;
  QPointer<QMessageBox> createCompositionQuestion_;  // while the question after a recording is open  // a hidden window's check for a shown one is on its way
  bool launched_ = false;  // applicationDidFinishLaunching has run
  bool recordingStarted_ = false;
  static inline bool deferredTermination_ = false;
  AppHotKeys* hotKeysController_ = nullptr;
  int tavoluxState_ = 0;
  QRectF captureRect_;
  QString movieName_;
  int lastSelectedScreenIndex_ = 0;
  qint32 captureWindowNumber_ = 0;

  // The recording's connection (empty between recordings).
  QProcess* remoteRecorderTask_ = nullptr;
  // Recorders of earlier recordings that are still ending; a new one starts after them.
  QList<QProcess*> retiringTasks_;
  bool startWaitsForRetiring_ = false;
  std::unique_ptr<ipc::PeerWatcher> recorderConnection_;
  // Asks the desktop for the screen before the recorder starts; the answer continues the start
  // or returns to idle.
  void startScreenCast();
  void screenCastAnswered(const ScreenCastResult& result);
  std::optional<QDBusConnection> screenCastBus_;
  std::unique_ptr<ScreenCastSession> screenCast_;
  std::optional<ScreenCastGrant> screenCastGrant_;

  std::unique_ptr<ipc::RemoteProxy> recorder_;
  std::unique_ptr<ipc::RemoteObject> connection_;  // the vended controller, for the program's life
  std::unique_ptr<ipc::DistributedNotificationObserver> announcementObserver_;
  bool waitingForAnnouncement_ = false;
  bool recordDoneRan_ = true;
  QList<QVariantMap> recordingNotes_;
  QByteArray token_;
  Clock::TimerId hintTimer_ = 0;
  Ref<BuiltInAudioPlayer> audioPlayer_;

  // The recording in the main window.
  QPointer<QWidget> recordingPanel_;
  QLabel* recordingHeading_ = nullptr;
  QLabel* recordingInfo_ = nullptr;
  QLabel* recordingDetail_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  double recordingStartedAt_ = -1;  // Clock time of startRecording
  double recorderDiedAt_ = -1;      // seconds into the recording its recorder died; -1: it did not
  bool quitWithoutQuestion_ = false;
  // A quit waits for the edited compositions' windows to close, one question at a time.
  bool quitAfterEditedDocumentsClose_ = false;
  // The recorder's standard error, passed on; its last line says why a recorder ended early.
  QString recorderLastLine_;
  QByteArray recorderErrorTail_;

  QString recorderExecutable_;
  UserDefaults* defaults_ = nullptr;
  std::function<QList<Screen>()> screens_;
  std::function<QDateTime()> date_;
  QString recordingsFolder_;
  std::optional<bool> sandboxed_;
};

}  // namespace tvx
