#pragma once
// The recorder program's one object: vended on the session bus as the recorder's root object
// (interface RemoteRecorderProtocol), the owner of the recording coordinator and of the
// recorder's hot keys, and the recorder's path back to the GUI program (interface Tavolux).
//
// Launch: it takes the recorder's bus name (a refused name ends the program), announces itself,
// then finds the GUI program as the owner of its bus name. Only that one connection is served,
// and only when its process is this process's parent and runs as the same user (inside a
// sandbox, where process ids are not comparable, the owner and the user are checked, and the
// announcement returns the token the GUI program gave on standard input). Everyone else gets
// AccessDenied.
//
// The GUI program is watched from the launch check on: when it goes before the recording has
// really started the recorder ends without a movie (nobody could stop it any more); after the
// real start the recording is stopped and the movie saved.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/ipc/Remote.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {

class HotKeysController;

inline const char* const kGuiNotRunningLog = "Tavolux not running. Quitting.";
inline const char* const kGuiDiedLog =
    "Tavolux died while recording. Recording will be stopped, the movie will be closed and saved. Tada.";
inline const char* const kGuiDiedBeforeStartLog =
    "Tavolux died before the recording started. Quitting without a movie.";

class TavoluxRecorderAppDelegate : public QObject, public RecordingCoordinatorDelegate {
  Q_OBJECT
 public:
  struct Identity {
    bool sandboxed = false;
    QString token;          // the GUI program's token (sandboxed only), returned in the announcement
    qint64 parentPid = 0;   // the process that must own the GUI program's bus name
    quint32 userId = 0;
  };
  // This process's identity: System::isSandboxed, the parent's pid and the user id; the token
  // is read by the program from its standard input.
  static Identity currentIdentity();

  explicit TavoluxRecorderAppDelegate(const Identity& identity, QObject* parent = nullptr);
  ~TavoluxRecorderAppDelegate() override;

  // Vends the root object under the recorder's bus name and posts the announcement. NO (logged)
  // when the name is refused: the program ends.
  bool awakeFromNib();
  // The launch check: YES when the GUI program runs and may drive this recorder; NO (logged)
  // when the program should end now.
  bool applicationDidFinishLaunching();

  // ---- RemoteRecorderProtocol (calls of the GUI program)
  ipc::Reply prepareMovieWithInfoDictionary(const QVariantMap& request);
  void startRecording();
  // Toggles the pause of a recording that has really started; ignored before (the coordinator
  // could not pause yet, and the GUI program must not be told it is paused).
  void pauseRecord();
  // From the GUI program, the stop hot key, the time limit and the GUI's death.
  void stopRecord() override;
  bool isPaused() const;
  // Before the real start: the recording is undone and the process ends 0.1 s later. After it
  // the call is a stop, so that a recorded movie is never cut off.
  void quitWithoutRecording();
  void lockMouseFollow();
  static bool runsOnLion();

  // ---- what the coordinator reports
  void remotePauseStateChanged() override;
  void showFinishingRecord() override;
  void recordingNotes(const QList<QVariantMap>& notes) override;
  void doneRecording() override;

  // SIGTERM, SIGHUP or SIGINT: before the real start the recording is undone and the process
  // ends; after it the recording stops and the movie is saved.
  void terminationRequested();
  void guiConnectionLost();

  RecordingCoordinator* coordinator() const { return coordinator_.get(); }
  const QString& guiPeer() const { return guiOwner_; }

 signals:
  // The process should end with `status` (queued: the caller's stack unwinds first).
  void terminate(int status);

 private:
  bool recordingReallyStarted() const;
  void callGui(const char* method, const QVariantList& args = {});
  void endProcess(int status, int delayMs = 0);

  Identity identity_;
  std::unique_ptr<RecordingCoordinator> coordinator_;
  std::unique_ptr<HotKeysController> hotKeysController_;
  std::unique_ptr<ipc::RemoteObject> connection_;
  std::optional<ipc::RemoteProxy> guiApp_;
  std::unique_ptr<ipc::PeerWatcher> guiWatcher_;
  QString guiOwner_;
  bool prepareCalled_ = false;
  bool ending_ = false;
};

}  // namespace tvx::recorder
