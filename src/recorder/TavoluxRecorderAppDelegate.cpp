#include "recorder/TavoluxRecorderAppDelegate.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTimer>

#include "frontend/hotkeys/RecordRequest.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "recorder/HotKeysController.h"

namespace tvx::recorder {

namespace {
const QString kPrepareFailed = QStringLiteral("com.quorvel.TavoluxRecorder.Error.PrepareFailed");

// A note as a log line.
QString noteText(const QVariantMap& note) {
  QStringList parts;
  for (auto it = note.begin(); it != note.end(); ++it) parts << QStringLiteral("%1 %2").arg(it.key(), it.value().toString());
  return parts.join(QStringLiteral(", "));
}
}  // namespace

TavoluxRecorderAppDelegate::Identity TavoluxRecorderAppDelegate::currentIdentity() {
  Identity id;
  id.sandboxed = System::isSandboxed();
  id.parentPid = ::getppid();
  id.userId = ::getuid();
  return id;
}

TavoluxRecorderAppDelegate::TavoluxRecorderAppDelegate(const Identity& identity, QObject* parent)
    : QObject(parent), identity_(identity) {}

TavoluxRecorderAppDelegate::~TavoluxRecorderAppDelegate() {
  // The coordinator undoes a recording that never ended (its overlays, sound route and movie)
  // before the hot keys and the connection go.
  coordinator_.reset();
  hotKeysController_.reset();
  if (connection_) connection_->unvend();
}

// ---- launch -------------------------------------------------------------------------------------------------

bool TavoluxRecorderAppDelegate::awakeFromNib() {
  connection_ = std::make_unique<ipc::RemoteObject>(QString::fromLatin1(kRecorderInterface));
  auto plain = [this](void (TavoluxRecorderAppDelegate::*method)()) {
    return [this, method](const ipc::Call&) {
      (this->*method)();
      return ipc::Reply{};
    };
  };
  // One-way calls run on the next pass of the loop, after the bus has taken the message.
  auto later = [this](void (TavoluxRecorderAppDelegate::*method)()) {
    return [this, method](const ipc::Call&) {
      QTimer::singleShot(0, this, method);
      return ipc::Reply{};
    };
  };
  // The answer lists the hot keys that could not be registered (another program holds them).
  connection_->addMethod(QStringLiteral("prepareMovieWithInfoDictionary"), QStringLiteral("a{sv}"), QStringLiteral("as"),
                         [this](const ipc::Call& call) { return prepareMovieWithInfoDictionary(call.args.value(0).toMap()); });
  connection_->addMethod(QStringLiteral("startRecording"), {}, {}, plain(&TavoluxRecorderAppDelegate::startRecording));
  connection_->addMethod(QStringLiteral("pauseRecord"), {}, {}, plain(&TavoluxRecorderAppDelegate::pauseRecord));
  connection_->addMethod(QStringLiteral("stopRecord"), {}, {}, later(&TavoluxRecorderAppDelegate::stopRecord));
  connection_->addMethod(QStringLiteral("isPaused"), {}, QStringLiteral("b"), [this](const ipc::Call&) {
    ipc::Reply reply;
    reply.values = {isPaused()};
    return reply;
  });
  connection_->addMethod(QStringLiteral("quitWithoutRecording"), {}, {},
                         later(&TavoluxRecorderAppDelegate::quitWithoutRecording));
  // Served: the GUI program's connection found at the launch check, nobody before it.
  connection_->setPeerFilter([this](const QString& sender) { return !guiOwner_.isEmpty() && sender == guiOwner_; });
  if (!connection_->vend(QString::fromLatin1(kRecorderBundleIdentifier))) {
    logLine(QStringLiteral("The recorder's bus name %1 is not available. Quitting.")
                .arg(QString::fromLatin1(kRecorderBundleIdentifier)));
    connection_.reset();
    return false;
  }
  QVariantMap info;
  if (identity_.sandboxed && !identity_.token.isEmpty()) info.insert(QString::fromLatin1(kRecorderTokenKey), identity_.token);
  ipc::postDistributedNotification(QString::fromLatin1(kRecorderAvailableNotification), info);
  return true;
}

bool TavoluxRecorderAppDelegate::applicationDidFinishLaunching() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString guiName = QString::fromLatin1(kTavoluxBundleIdentifier);
  const QDBusReply<QString> owner = bus.interface()->serviceOwner(guiName);
  if (!owner.isValid() || owner.value().isEmpty()) {
    logLine(QString::fromLatin1(kGuiNotRunningLog));
    return false;
  }
  const QString peer = owner.value();
  // A GUI program that leaves the bus while it is being checked died before the start.
  const auto diedMeanwhile = [&] {
    if (bus.interface()->isServiceRegistered(peer).value()) return false;
    logLine(QString::fromLatin1(kGuiDiedBeforeStartLog));
    return true;
  };
  const std::optional<quint32> uid = ipc::peerUserId(peer, bus);
  if (!uid && diedMeanwhile()) return false;
  if (!uid || *uid != identity_.userId) {
    logLine(QStringLiteral("Tavolux (%1) runs as another user. Quitting.").arg(peer));
    return false;
  }
  if (!identity_.sandboxed) {
    const std::optional<quint32> pid = ipc::peerProcessId(peer, bus);
    if (!pid && diedMeanwhile()) return false;
    if (!pid || qint64(*pid) != identity_.parentPid) {
      logLine(QStringLiteral("Tavolux (%1, process %2) did not start this recorder. Quitting.")
                  .arg(peer)
                  .arg(pid ? qint64(*pid) : -1));
      return false;
    }
  }
  guiOwner_ = peer;
  guiWatcher_ = std::make_unique<ipc::PeerWatcher>(guiOwner_, bus);
  connect(guiWatcher_.get(), &ipc::PeerWatcher::connectionDied, this, [this] { guiConnectionLost(); });
  return true;
}

// ---- the GUI program's calls ----------------------------------------------------------------------------

ipc::Reply TavoluxRecorderAppDelegate::prepareMovieWithInfoDictionary(const QVariantMap& request) {
  if (prepareCalled_)
    return ipc::Reply::error(QString::fromLatin1(ipc::kErrorFailed),
                             QStringLiteral("this recorder has already been given its recording"));
  prepareCalled_ = true;
  QString error;
  const std::optional<RecordRequest> decoded = decodeRecordRequest(request, &error);
  if (!decoded) {
    logLine(QStringLiteral("The record request cannot be read: %1").arg(error));
    return ipc::Reply::error(QString::fromLatin1(ipc::kErrorInvalidArgs), error);
  }
  auto coordinator = std::make_unique<RecordingCoordinator>(this);
  // The recorder's own hot keys are kept out of the recorded key strokes.
  coordinator->setHotKeyFilter([this](quint32 keyCode, quint32 modifiers) {
    return hotKeysController_ && hotKeysController_->isRegisteredCombination(keyCode, modifiers);
  });
  if (!coordinator->prepareWithInfoDictionary(request, &error)) return ipc::Reply::error(kPrepareFailed, error);
  coordinator_ = std::move(coordinator);

  hotKeysController_ = std::make_unique<HotKeysController>(
      HotKeysController::presetsOf(*decoded), [this](HotKeyTable&) { pauseRecord(); },
      [this](HotKeyTable&) { lockMouseFollow(); }, [this](HotKeyTable&) { stopRecord(); });
  hotKeysController_->registerHotkeys();
  hotKeysController_->registerChapterMarkHotkey([this](HotKeyTable&) {
    if (coordinator_) coordinator_->addChapterMark();
  });
  // The way back goes to the connection that was checked, never to a later owner of the name.
  guiApp_.emplace(guiOwner_, QString::fromLatin1(kTavoluxInterface));
  ipc::Reply reply;
  reply.values = {hotKeysController_->unregisteredEntries()};
  return reply;
}

void TavoluxRecorderAppDelegate::startRecording() {
  if (coordinator_) coordinator_->startRecording();
}

void TavoluxRecorderAppDelegate::pauseRecord() {
  if (!coordinator_ || coordinator_->state() != RecordingCoordinator::State::Recording) return;
  coordinator_->promotePaused(!coordinator_->isPaused());
}

void TavoluxRecorderAppDelegate::stopRecord() {
  if (coordinator_) coordinator_->stopRecording();
}

bool TavoluxRecorderAppDelegate::isPaused() const { return coordinator_ && coordinator_->isPaused(); }

void TavoluxRecorderAppDelegate::quitWithoutRecording() {
  if (ending_) return;
  if (recordingReallyStarted()) {
    stopRecord();
    return;
  }
  // The GUI program asked for the end: it is not told about it.
  guiApp_.reset();
  endProcess(0, 100);
  if (coordinator_) coordinator_->abandonRecording();
}

void TavoluxRecorderAppDelegate::lockMouseFollow() {
  if (coordinator_) coordinator_->toggleMouseFollowLock();
}

bool TavoluxRecorderAppDelegate::runsOnLion() { return System::isAtLeast(10, 7); }

namespace {
// How long a last one-way message has to leave before the process ends.
constexpr int kLastMessageMs = 200;
// How long a report waits for the GUI program's answer. The recording goes on (or ends, and
// its movie is written) whether or not the answer came: a GUI program that hangs, or takes its
// time, holds the stop no longer than this.
constexpr int kGuiAnswerMs = 5000;
}  // namespace

// ---- the coordinator's reports --------------------------------------------------------------------------

void TavoluxRecorderAppDelegate::callGui(const char* method, const QVariantList& args) {
  if (!guiApp_) return;
  // A copy makes the call: the GUI program's death while it waits clears guiApp_.
  const ipc::RemoteProxy proxy = *guiApp_;
  proxy.callWithin(kGuiAnswerMs, QString::fromLatin1(method), args);
}

void TavoluxRecorderAppDelegate::remotePauseStateChanged() { callGui("remotePauseStateChanged"); }

void TavoluxRecorderAppDelegate::showFinishingRecord() { callGui("showFinishingRecord"); }

void TavoluxRecorderAppDelegate::recordingNotes(const QList<QVariantMap>& notes) {
  for (const QVariantMap& note : notes) logLine(QStringLiteral("Recording note: %1").arg(noteText(note)));
  callGui("recordingNotes", {QVariant::fromValue(notes)});
}

void TavoluxRecorderAppDelegate::doneRecording() {
  if (hotKeysController_) {
    hotKeysController_->unregisterHotkeys();
    hotKeysController_->unregisterChapterMarkHotkey();
    hotKeysController_.reset();
  }
  // One-way: the GUI program may ask its user about the new movie before it would answer, and
  // this program ends with its recording, not with that question. (Should the message not
  // reach it, the end of this process ends the recording there all the same.)
  if (guiApp_) guiApp_->send(QStringLiteral("recordDone"));
  if (!ending_) endProcess(0, kLastMessageMs);
}

// ---- the ends ---------------------------------------------------------------------------------------------------

bool TavoluxRecorderAppDelegate::recordingReallyStarted() const {
  return coordinator_ && coordinator_->state() == RecordingCoordinator::State::Recording;
}

void TavoluxRecorderAppDelegate::terminationRequested() {
  if (ending_) return;
  using State = RecordingCoordinator::State;
  const State state = coordinator_ ? coordinator_->state() : State::Idle;
  switch (state) {
    case State::Idle: endProcess(0); return;
    case State::Prepared:
    case State::WaitingForData: coordinator_->abandonRecording(); return;
    case State::Recording: stopRecord(); return;
    case State::Stopping:
    case State::Done: return;  // finishing already; it ends the process
  }
}

void TavoluxRecorderAppDelegate::guiConnectionLost() {
  if (guiWatcher_) guiWatcher_->disconnect(this);
  guiApp_.reset();
  if (ending_) return;
  using State = RecordingCoordinator::State;
  const State state = coordinator_ ? coordinator_->state() : State::Idle;
  switch (state) {
    case State::Idle:
      logLine(QString::fromLatin1(kGuiDiedBeforeStartLog));
      endProcess(0);
      return;
    case State::Prepared:
    case State::WaitingForData:
      logLine(QString::fromLatin1(kGuiDiedBeforeStartLog));
      coordinator_->abandonRecording();
      return;
    case State::Recording:
      logLine(QString::fromLatin1(kGuiDiedLog));
      stopRecord();
      return;
    case State::Stopping:
    case State::Done: return;
  }
}

void TavoluxRecorderAppDelegate::endProcess(int status, int delayMs) {
  ending_ = true;
  QTimer::singleShot(delayMs, this, [this, status] { emit terminate(status); });
}

}  // namespace tvx::recorder
