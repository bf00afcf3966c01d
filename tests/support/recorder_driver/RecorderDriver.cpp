/*
 * Plays the GUI program's side of the D-Bus conversation with a recorder program run as a child
 * process, which gets a home and a runtime folder of its own. The constructor connects to the bus
 * and prepares the child's environment. vend() comes before launch(), because it sets up the
 * observer that hears the recorder announce itself. The first announcement that matches the child
 * fixes recorderPeer_, and call(), send() and the peer filter depend on that. The waits run this
 * thread's event loop, so the vended methods and the observer can run inside them.
 */
#include "RecorderDriver.h"

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

#include "PrivateBus.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/foundation/System.h"
#include "platform/ipc/Remote.h"

#ifndef TAVOLUX_BUILT_RECORDER
#error "TAVOLUX_BUILT_RECORDER names the recorder program of this build"
#endif

namespace tvx::test {

namespace {

// The condition is tested before the clock, so one that already holds succeeds even with a
// time-out of 0. The clock is read only between rounds, so a slow handler can overrun the limit.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

}  // namespace

QString RecorderDriver::recorderProgram() {
  const QString installed = qEnvironmentVariable("TAVOLUX_RECORDER_PROGRAM");
  return installed.isEmpty() ? QStringLiteral(TAVOLUX_BUILT_RECORDER) : installed;
}

RecorderDriver::RecorderDriver(QObject* parent, const QString& busAddress) : QObject(parent) {
  ipc::registerTypes();
  const QString address = busAddress.isEmpty() ? privateSessionBus() : busAddress;
  // Leaving early keeps bus_ empty, and that is how failure shows: vend(), launch() and send()
  // then return false and call() returns an error message.
  if (address.isEmpty() || !dir_.isValid()) return;
  static int serial = 0;
  // Qt hands back the existing connection when a name is used twice, so the serial number gives
  // each driver its own.
  busName_ = QStringLiteral("tavolux-recorder-driver-%1").arg(++serial);
  QDBusConnection bus = QDBusConnection::connectToBus(address, busName_);
  if (!bus.isConnected()) return;
  bus_ = bus;

  environment_ = QProcessEnvironment::systemEnvironment();
  const QString h = home();
  environment_.insert(QStringLiteral("HOME"), h);
  environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/.config"));
  environment_.insert(QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("/.local/share"));
  environment_.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/.cache"));
  const QString runtime = dir_.filePath(QStringLiteral("runtime"));
  environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  // launch() sets this again when there is a token; without one the child must not inherit it from
  // the tests' environment.
  environment_.remove(QStringLiteral("FLATPAK_ID"));
  environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  QDir().mkpath(h + QStringLiteral("/.config"));
  // mkpath leaves the mode to the umask, but a runtime folder is to be open to its owner alone,
  // hence the chmod after it.
  QDir().mkpath(runtime);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);

  connect(&process_, &QProcess::readyReadStandardError, this, [this] { errors_ += process_.readAllStandardError(); });
}

RecorderDriver::~RecorderDriver() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
  observer_.reset();
  if (gui_) gui_->unvend();
  gui_.reset();
  // Qt closes a named connection once its own entry and the handles to it are gone, so the handle
  // is dropped before the disconnect by name.
  bus_.reset();
  if (!busName_.isEmpty()) QDBusConnection::disconnectFromBus(busName_);
}

QString RecorderDriver::home() const { return dir_.filePath(QStringLiteral("home")); }

// As the recorder computes it from HOME when no user-dirs file names another videos folder.
QString RecorderDriver::recordingsFolder() const { return home() + QStringLiteral("/Videos/Tavolux"); }

bool RecorderDriver::vend() {
  if (!bus_) return false;
  gui_ = std::make_unique<ipc::RemoteObject>(QString::fromLatin1(kTavoluxInterface));
  gui_->addMethod(QStringLiteral("remotePauseStateChanged"), {}, {}, [this](const ipc::Call&) {
    calls_ << QStringLiteral("remotePauseStateChanged");
    // Asked back while the recorder waits for this call, as the GUI program does.
    const QDBusMessage reply = call(QStringLiteral("isPaused"));
    // An error or empty answer adds nothing, so pauseStates_ can be shorter than the number of
    // these calls.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      pauseStates_ << reply.arguments().constFirst().toBool();
    return ipc::Reply{};
  });
  gui_->addMethod(QStringLiteral("showFinishingRecord"), {}, {}, [this](const ipc::Call&) {
    calls_ << QStringLiteral("showFinishingRecord");
    // The hook runs after the call is recorded and before the reply is returned, so a test can act
    // in between.
    if (whileAnsweringShowFinishingRecord) whileAnsweringShowFinishingRecord();
    return ipc::Reply{};
  });
  gui_->addMethod(QStringLiteral("recordDone"), {}, {}, [this](const ipc::Call&) {
    calls_ << QStringLiteral("recordDone");
    if (whileAnsweringRecordDone) whileAnsweringRecordDone();
    return ipc::Reply{};
  });
  gui_->addMethod(QStringLiteral("recordingNotes"), QStringLiteral("aa{sv}"), {}, [this](const ipc::Call& c) {
    calls_ << QStringLiteral("recordingNotes");
    notes_ += c.args.value(0).value<QList<QVariantMap>>();
    return ipc::Reply{};
  });
  // Until an announcement has been accepted, the filter turns down every sender.
  gui_->setPeerFilter([this](const QString& sender) { return !recorderPeer_.isEmpty() && sender == recorderPeer_; });
  observer_ = std::make_unique<ipc::DistributedNotificationObserver>(
      QString::fromLatin1(kRecorderAvailableNotification),
      [this](const QString& sender, const QVariantMap& info) {
        if (!recorderPeer_.isEmpty() || process_.state() == QProcess::NotRunning) return;
        if (!token_.isEmpty()) {
          if (info.value(QString::fromLatin1(kRecorderTokenKey)).toString().toLatin1() != token_) return;
        } else {
          // Without a token the sender must be the very process that launch() started, so a
          // launcher has to replace itself with the recorder to match.
          const std::optional<quint32> pid = ipc::peerProcessId(sender, *bus_);
          if (!pid || qint64(*pid) != process_.processId()) return;
        }
        recorderPeer_ = sender;
        announcementInfo_ = info;
      },
      *bus_);
  return gui_->vend(QString::fromLatin1(kTavoluxBundleIdentifier), *bus_);
}

bool RecorderDriver::launch(const QStringList& arguments) {
  if (!bus_) return false;
  QDir().mkpath(recordingsFolder());
  QProcessEnvironment env = environment_;
  // Set on the copy, so environment_ itself stays without it.
  if (!token_.isEmpty()) env.insert(QStringLiteral("FLATPAK_ID"), QStringLiteral("com.quorvel.Tavolux"));
  process_.setProcessEnvironment(env);
  if (launcher_.isEmpty()) {
    process_.setProgram(recorderProgram());
    process_.setArguments(arguments);
  } else {
    process_.setProgram(launcher_.first());
    // A launcher of {wrap, -x} runs wrap with -x, then the recorder's path, then the arguments.
    process_.setArguments(launcher_.mid(1) + QStringList{recorderProgram()} + arguments);
  }
  if (childSetup_) process_.setChildProcessModifier(childSetup_);
  process_.start(QIODevice::ReadWrite);
  if (!process_.waitForStarted(10000)) return false;
  if (!token_.isEmpty()) process_.write(token_ + '\n');
  // The child reads end of input after the token line, or at once when there is no token.
  process_.closeWriteChannel();
  return true;
}

bool RecorderDriver::waitForAnnouncement(int timeoutMs) {
  // The end of the process also ends the wait, so a recorder that dies early does not use up the
  // time-out; the second test tells the two outcomes apart.
  return pumpUntil([this] { return !recorderPeer_.isEmpty() || process_.state() == QProcess::NotRunning; }, timeoutMs) &&
         !recorderPeer_.isEmpty();
}

QVariantMap RecorderDriver::buildRequest(const UserDefaults& defaults, RecordRequestInputs in) const {
  if (in.recordingsFolder.isEmpty()) in.recordingsFolder = recordingsFolder();
  if (!in.date.isValid()) in.date = QDateTime::currentDateTime();
  // The GUI program's default hot keys: control + option with P, C, L and K.
  const RecorderHotKeys none;
  // The defaults go in only if all four keys are untouched. A test that sets just the pause key
  // keeps the other three as they are.
  if (in.hotKeys.pause == none.pause && in.hotKeys.stop == none.stop && in.hotKeys.lockMouse == none.lockMouse &&
      in.hotKeys.chapterMark == none.chapterMark)
    in.hotKeys = {{35, 0x1800}, {8, 0x1800}, {37, 0x1800}, {40, 0x1800}};
  return buildRecordRequest(defaults, in).request;
}

QDBusMessage RecorderDriver::call(const QString& method, const QVariantList& args) {
  if (!bus_ || recorderPeer_.isEmpty()) return QDBusMessage::createError(QStringLiteral("driver.NotConnected"), method);
  return ipc::RemoteProxy(recorderPeer_, QString::fromLatin1(kRecorderInterface), *bus_).call(method, args);
}

bool RecorderDriver::send(const QString& method) {
  if (!bus_ || recorderPeer_.isEmpty()) return false;
  return ipc::RemoteProxy(recorderPeer_, QString::fromLatin1(kRecorderInterface), *bus_).send(method);
}

bool RecorderDriver::waitForCall(const QString& method, int timeoutMs) {
  // calls_ is not cleared here, so a call recorded earlier satisfies the wait at once.
  return pumpUntil([&] { return calls_.contains(method); }, timeoutMs);
}

// Drops the GUI's side of the bus while the child runs on; pid(), waitForExit() and output() still
// work afterwards, but call() gives an error.
void RecorderDriver::die() {
  observer_.reset();
  if (gui_) gui_->unvend();
  gui_.reset();
  bus_.reset();
  QDBusConnection::disconnectFromBus(busName_);
}

qint64 RecorderDriver::pid() const { return process_.processId(); }

bool RecorderDriver::isRunning() const { return process_.state() != QProcess::NotRunning; }

bool RecorderDriver::waitForExit(int timeoutMs) {
  return pumpUntil([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
}

void RecorderDriver::signal(int signal) {
  // The process id is 0 when nothing runs, and kill with 0 would signal the tests' whole process
  // group.
  if (process_.state() != QProcess::NotRunning) ::kill(pid_t(process_.processId()), signal);
}

QString RecorderDriver::output() {
  // Picks up what the readyRead handler has not yet taken, so the text is complete without another
  // turn of the event loop.
  errors_ += process_.readAllStandardError();
  return QString::fromLocal8Bit(errors_);
}

}  // namespace tvx::test
