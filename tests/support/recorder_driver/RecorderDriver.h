#pragma once
// Plays the GUI program against the real tavolux-recorder, for what the real tavolux cannot
// provoke: it owns com.quorvel.Tavolux on a bus connection of its own, serves the Tavolux
// interface, launches the recorder as its child in a private home, answers the announcement
// with a request from the front-end's request builder, and drives the recording with the
// recorder's interface.
//
//   RecorderDriver driver;               // private session bus, private HOME for the child
//   driver.vend();                       // owns com.quorvel.Tavolux
//   driver.launch();                     // starts tavolux-recorder, waits for nothing
//   driver.waitForAnnouncement();
//   driver.prepare(driver.buildRequest(defaults, inputs));
//   driver.call("startRecording"); ... driver.send("stopRecord");
//   driver.waitForCall("recordDone"); driver.waitForExit();
//
// The recorder program is $TAVOLUX_RECORDER_PROGRAM when set (an installed tree), else the one
// of this build. The child gets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR under the driver's temporary folder; the bus, the X display and the sound
// server are passed by address (inherited). Its standard error is kept (`output`).
//
// Calls from the recorder are served only from the child's connection (the announcement's
// sender, checked against the child's pid, or by its token when sandboxed); each is recorded in
// `receivedCalls`, and on remotePauseStateChanged the driver asks isPaused back while the
// recorder waits, as the GUI program does, recording the answer in `pauseStates`.
//
// `die` plays the GUI program's death: its bus connection closes (the process stays).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "frontend/hotkeys/RecordRequest.h"

namespace tvx {
class UserDefaults;
namespace ipc {
class RemoteObject;
class DistributedNotificationObserver;
}  // namespace ipc
}  // namespace tvx

namespace tvx::test {

class RecorderDriver : public QObject {
  Q_OBJECT
 public:
  static QString recorderProgram();

  // Starts (or reuses) the test process's private session bus, or uses the bus at
  // `busAddress` (anotherSessionBus, for recorders that run at the same time); `ok` says
  // whether it could.
  explicit RecorderDriver(QObject* parent = nullptr, const QString& busAddress = {});
  ~RecorderDriver() override;  // a child still running is killed
  bool ok() const { return bool(bus_); }

  // The child's home, and its recordings folder (made by `launch`, as the GUI program makes it).
  QString home() const;
  QString recordingsFolder() const;
  // The child's environment, to change before `launch`.
  QProcessEnvironment& environment() { return environment_; }
  // Starts the child as a sandboxed program (FLATPAK_ID set) with `token` on its standard input;
  // its announcement is then taken by the token, not by its process id.
  void setSandboxToken(const QByteArray& token) { token_ = token; }
  // Starts the recorder through `launcher` (a command the recorder program and its arguments are
  // appended to), so that its parent is another process.
  void setLauncher(const QStringList& launcher) { launcher_ = launcher; }
  // Runs in the child between fork and exec (resource limits, signal dispositions).
  void setChildSetup(std::function<void()> setup) { childSetup_ = std::move(setup); }

  // Owns com.quorvel.Tavolux and serves the Tavolux interface; false when the name is taken.
  bool vend();
  // Starts the recorder program with `arguments`; false when it cannot be started.
  bool launch(const QStringList& arguments = {});
  bool waitForAnnouncement(int timeoutMs = 20000);
  // The announcing child's unique name and its announcement's user info.
  const QString& recorderPeer() const { return recorderPeer_; }
  const QVariantMap& announcementInfo() const { return announcementInfo_; }

  // The request the GUI program builds for `in` with `defaults`; an empty recordings folder or
  // date in `in` become the child's folder and now, and no hot keys the GUI program's default
  // ones (control + option with P pause, C stop, L lock mouse follow, K chapter mark).
  QVariantMap buildRequest(const UserDefaults& defaults, RecordRequestInputs in) const;

  // Waiting calls of the recorder's interface (incoming calls are served meanwhile), and
  // one-way sends; both go to the announcing child.
  QDBusMessage call(const QString& method, const QVariantList& args = {});
  bool send(const QString& method);
  QDBusMessage prepare(const QVariantMap& request) { return call(QStringLiteral("prepareMovieWithInfoDictionary"), {request}); }

  const QStringList& receivedCalls() const { return calls_; }
  // The notes of recordingNotes, as received.
  const QList<QVariantMap>& notes() const { return notes_; }
  const QList<bool>& pauseStates() const { return pauseStates_; }
  bool waitForCall(const QString& method, int timeoutMs = 30000);
  // Runs inside the handler of recordDone, before it answers: the GUI program asks its user
  // about the new movie there.
  std::function<void()> whileAnsweringRecordDone;
  // Runs inside the handler of showFinishingRecord, before it answers: a GUI program that is
  // busy (or hangs) when the recording ends.
  std::function<void()> whileAnsweringShowFinishingRecord;

  // The GUI program's death: the driver's bus connection closes.
  void die();

  qint64 pid() const;
  bool isRunning() const;
  bool waitForExit(int timeoutMs = 30000);
  int exitCode() const { return process_.exitCode(); }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
  // Sends `signal` to the child.
  void signal(int signal);
  // What the child wrote to standard error so far.
  QString output();

 private:
  QTemporaryDir dir_;
  QProcessEnvironment environment_;
  QByteArray token_;
  QStringList launcher_;
  std::function<void()> childSetup_;
  QProcess process_;
  QByteArray errors_;
  std::optional<QDBusConnection> bus_;
  QString busName_;
  std::unique_ptr<ipc::RemoteObject> gui_;
  std::unique_ptr<ipc::DistributedNotificationObserver> observer_;
  QString recorderPeer_;
  QVariantMap announcementInfo_;
  QStringList calls_;
  QList<bool> pauseStates_;
  QList<QVariantMap> notes_;
};

}  // namespace tvx::test
