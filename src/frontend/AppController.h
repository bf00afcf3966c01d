#pragma once
// The GUI program's application controller: the application state, the hot-key table and the
// recording's connection to the recorder program.
//
// The controller starts the recorder for each recording, accepts its announcement only from
// the process it started, hands it the record request and serves its calls (the protocol
// `Tavolux`: remotePauseStateChanged, showFinishingRecord, recordDone). What the rest of the
// front-end does around a recording (the countdown, the return to idle, the finishing overlay,
// the main window and dock icon) it asks of its `AppControllerFlow`.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRectF>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AppHotKeys;
class BuiltInAudioPlayer;
class UserDefaults;
struct Screen;
namespace ipc {
class RemoteObject;
class RemoteProxy;
class PeerWatcher;
class DistributedNotificationObserver;
}  // namespace ipc

inline const char* const kRecorderAvailableNotification = "TavoluxRemoteRecorderAvailableNotification";
inline const char* const kTavoluxInterface = "com.quorvel.Tavolux.Tavolux";
inline const char* const kRecorderInterface = "com.quorvel.TavoluxRecorder.RemoteRecorderProtocol";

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
};

class AppController : public QObject {
  Q_OBJECT
 public:
  explicit AppController(AppControllerFlow* flow, QObject* parent = nullptr);
  ~AppController() override;

  static AppController* instance();
  // Class initialisation, once per program and before any window or bound control reads a
  // setting: the initial values of the user defaults and the update-channel flags.
  static void initialize();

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
  // The protocol `Tavolux`, called by the recorder.
  void remotePauseStateChanged();
  void showFinishingRecord();
  void recordDone();
  void playHintSound();

  bool hasRecorder() const { return bool(recorder_); }
  bool hasRecorderTask() const { return remoteRecorderTask_ != nullptr; }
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

  AppControllerFlow* flow_;
  AppHotKeys* hotKeysController_ = nullptr;
  int tavoluxState_ = 0;
  QRectF captureRect_;
  QString movieName_;
  int lastSelectedScreenIndex_ = 0;
  qint32 captureWindowNumber_ = 0;

  // The recording's connection (empty between recordings).
  QProcess* remoteRecorderTask_ = nullptr;
  std::unique_ptr<ipc::PeerWatcher> recorderConnection_;
  std::unique_ptr<ipc::RemoteProxy> recorder_;
  std::unique_ptr<ipc::RemoteObject> connection_;  // the vended controller, for the program's life
  std::unique_ptr<ipc::DistributedNotificationObserver> announcementObserver_;
  bool waitingForAnnouncement_ = false;
  bool recordDoneRan_ = true;
  QByteArray token_;
  Clock::TimerId hintTimer_ = 0;
  Ref<BuiltInAudioPlayer> audioPlayer_;

  QString recorderExecutable_;
  UserDefaults* defaults_ = nullptr;
  std::function<QList<Screen>()> screens_;
  std::function<QDateTime()> date_;
  QString recordingsFolder_;
  std::optional<bool> sandboxed_;
};

}  // namespace tvx
