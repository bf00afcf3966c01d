// The controller's side of the connection to the recorder program: starting it, accepting its
// announcement, the record request, the calls each way, and the ends of a recorder.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/BuiltInAudioPlayer.h"
#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "frontend/hotkeys/RecordingSummary.h"
#include "platform/display/CaptureBacking.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/Remote.h"

namespace tvx {

namespace {
const QString kTokenKey = QString::fromLatin1(kRecorderTokenKey);
}  // namespace

qint64 AppController::recorderProcessId() const {
  return remoteRecorderTask_ ? remoteRecorderTask_->processId() : 0;
}

QString AppController::recorderExecutable() const {
  if (!recorderExecutable_.isEmpty()) return recorderExecutable_;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavolux-recorder"));
}

bool AppController::isSandboxed() const { return sandboxed_ ? *sandboxed_ : System::isSandboxed(); }

bool AppController::vend() {
  if (!connection_) {
    connection_ = std::make_unique<ipc::RemoteObject>(QString::fromLatin1(kTavoluxInterface));
    auto call = [this](void (AppController::*method)()) {
      return [this, method](const ipc::Call&) {
        (this->*method)();
        return ipc::Reply{};
      };
    };
    connection_->addMethod(QStringLiteral("remotePauseStateChanged"), {}, {}, call(&AppController::remotePauseStateChanged));
    connection_->addMethod(QStringLiteral("showFinishingRecord"), {}, {}, call(&AppController::showFinishingRecord));
    connection_->addMethod(QStringLiteral("recordDone"), {}, {}, call(&AppController::recordDone));
    connection_->addMethod(QStringLiteral("recordingNotes"), QStringLiteral("aa{sv}"), {}, [this](const ipc::Call& c) {
      recordingNotes(c.args.value(0).value<QList<QVariantMap>>());
      return ipc::Reply{};
    });
    // Only the recorder this program started and accepted is served.
    connection_->setPeerFilter([this](const QString& sender) { return recorder_ && sender == recorder_->peer(); });
  }
  if (!announcementObserver_)
    announcementObserver_ = std::make_unique<ipc::DistributedNotificationObserver>(
        QString::fromLatin1(kRecorderAvailableNotification),
        [this](const QString& sender, const QVariantMap& info) { remoteRecorderAvailable(sender, info); });
  return connection_->vend(QString::fromLatin1(kTavoluxBundleIdentifier));
}

// ---- starting the recorder -----------------------------------------------------------------------------------

bool AppController::startRemoteRecord() {
  flow_->setCurrentlyIdling(false);
  // On a Wayland session the desktop is asked for the screen first: its answer starts the
  // recorder, or a refusal returns to idle. A grant serves one recorder: once its descriptor went
  // with a request, the next recording asks again.
  if (captureBacking() == CaptureBacking::ScreenCastPortal && (!screenCastGrant_ || screenCastGrant_->pipeWireFd < 0)) {
    closeScreenCast();
    startScreenCast();
    return true;
  }
  if (remoteRecorderTask_) releaseTask();  // a recorder of an earlier recording still running
  if (!retiringTasks_.isEmpty()) {
    // It holds the recorder's bus name and hot keys until it has ended: the new recorder is
    // started then.
    startWaitsForRetiring_ = true;
    return true;
  }
  recordDoneRan_ = false;
  recordingNotes_.clear();
  recorderDiedAt_ = -1;
  waitingForAnnouncement_ = true;
  auto* task = new QProcess(this);
  remoteRecorderTask_ = task;
  task->setProgram(recorderExecutable());
  task->setArguments({});
  // Standard output is the pipe whose end says the recorder has ended; its messages go on
  // to our standard error, the last one kept to say why a recorder ended before it recorded.
  task->setProcessChannelMode(QProcess::SeparateChannels);
  recorderLastLine_.clear();
  recorderErrorTail_.clear();
  connect(task, &QProcess::readyReadStandardOutput, this, [task] { task->readAllStandardOutput(); });
  connect(task, &QProcess::readyReadStandardError, this, [this, task] {
    const QByteArray bytes = task->readAllStandardError();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    recorderErrorTail_ += bytes;
    const QList<QByteArray> lines = recorderErrorTail_.split('\n');
    for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
      if (line.trimmed().isEmpty()) continue;
      recorderLastLine_ = QString::fromLocal8Bit(line.trimmed());
      if (auto summary = RecordingRateSummary::fromLogLine(recorderLastLine_)) showRateAchieved(*summary);
    }
    recorderErrorTail_ = lines.constLast().right(4096);
  });
  connect(task, &QProcess::readChannelFinished, this, [this, task] {
    if (task == remoteRecorderTask_) pipeEnded();
  });
  connect(task, &QProcess::finished, this, [this, task] {
    if (task == remoteRecorderTask_) pipeEnded();
  });
  connect(task, &QProcess::errorOccurred, this, [this, task](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart && task == remoteRecorderTask_) {
      recorderLastLine_ = QStringLiteral("%1: %2").arg(task->program(), task->errorString());
      logLine(QStringLiteral("Starting %1 failed: %2").arg(task->program(), task->errorString()));
      pipeEnded();
    }
  });
  token_.clear();
  if (isSandboxed()) {
    // Inside the sandbox process ids are not comparable; the recorder proves it is our child
    // by returning a token that only its standard input carried.
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    token_ = random.toHex();
  }
  task->start(QIODevice::ReadWrite);
  if (remoteRecorderTask_ == task && !token_.isEmpty()) task->write(token_ + '\n');
  if (remoteRecorderTask_ == task) task->closeWriteChannel();
  return true;
}

// ---- the announcement -----------------------------------------------------------------------------------------

bool AppController::acceptsPeer(const QString& sender, const QVariantMap& userInfo) const {
  if (!remoteRecorderTask_ || remoteRecorderTask_->state() == QProcess::NotRunning) return false;
  const std::optional<quint32> uid = ipc::peerUserId(sender);
  if (!uid || *uid != quint32(::getuid())) return false;
  if (!token_.isEmpty()) {
    const QVariant token = userInfo.value(kTokenKey);
    return token.typeId() == QMetaType::QString && token.toString().toLatin1() == token_;
  }
  const std::optional<quint32> pid = ipc::peerProcessId(sender);
  return pid && qint64(*pid) == remoteRecorderTask_->processId();
}

void AppController::refuseAnnouncement(const QString& sender) {
  ipc::RemoteProxy(sender, QString::fromLatin1(kRecorderInterface)).send(QStringLiteral("quitWithoutRecording"));
  emit recorderAnnouncementRefused(sender);
}

void AppController::remoteRecorderAvailable(const QString& sender, const QVariantMap& userInfo) {
  const std::optional<qint32> mode = recordModeForState(tavoluxState_);
  if (!mode || !waitingForAnnouncement_) {
    logLine(QStringLiteral("TavoluxRecorder became available without having been started by Tavolux. Ignoring."));
    refuseAnnouncement(sender);
    return;
  }
  if (!acceptsPeer(sender, userInfo)) {
    logLine(QStringLiteral("Refused the announcement of %1: it is not the recorder Tavolux started.").arg(sender));
    refuseAnnouncement(sender);
    return;
  }
  // From here on this program talks to that one connection only.
  waitingForAnnouncement_ = false;
  recorder_ = std::make_unique<ipc::RemoteProxy>(sender, QString::fromLatin1(kRecorderInterface));
  recorderConnection_ = std::make_unique<ipc::PeerWatcher>(sender);
  connect(recorderConnection_.get(), &ipc::PeerWatcher::connectionDied, this, [this] { recorderConnectionLost(); });

  RecordRequestInputs in;
  in.tavoluxState = tavoluxState_;
  in.captureRect = captureRect_;
  in.lastSelectedScreenIndex = lastSelectedScreenIndex_;
  in.windowNumber = captureWindowNumber_;
  in.screens = screens_ ? screens_() : screens();
  if (hotKeysController_) in.hotKeys = hotKeysController_->recorderHotKeys();
  in.audioDevices = flow_->recordDevices();
  in.date = date_ ? date_() : QDateTime::currentDateTime();
  in.recordingsFolder = recordingsFolder_.isEmpty() ? System::recordingsFolder() : recordingsFolder_;
  if (screenCastGrant_ && screenCastGrant_->sourceType == ScreenCastSource::Window) {
    // The desktop's window: its size is the recording's, at the screen's origin.
    in.captureRect = QRectF(QPointF(0, 0), QSizeF(screenCastGrant_->area.size()));
    in.windowNumber = 0;
  }
  RecordRequestBuild build = buildRecordRequest(defaults_ ? *defaults_ : UserDefaults::standardUserDefaults(), in);
  if (screenCastGrant_) {
    build.request.insert(kScreenCastRequestKey, encodeScreenCastGrant(*screenCastGrant_));
    // The recorder has its own descriptor now.
    ::close(screenCastGrant_->pipeWireFd);
    screenCastGrant_->pipeWireFd = -1;
  }
  movieName_ = build.moviePath;

  if (build.wantsHintSound) {
    audioPlayer_ = BuiltInAudioPlayer::initWithPath(
        resourcePath(QStringLiteral("sounds/RecordWillTerminate.caf")));
    if (hintTimer_) Clock::current().cancel(hintTimer_);
    hintTimer_ = Clock::current().schedule(build.timeLimit - 15, [this] {
      hintTimer_ = 0;
      playHintSound();
    });
  }

  // A copy of the proxy makes the call: the recorder may die while it waits, which releases
  // the controller's.
  const ipc::RemoteProxy proxy = *recorder_;
  const QDBusMessage reply = proxy.call(QStringLiteral("prepareMovieWithInfoDictionary"), {build.request});
  if (recordDoneRan_) return;  // the recorder died meanwhile, and that ended the recording
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // The recorder took no recording: it is told to quit, and the program is idle again (the
    // start hint gone) before the one alert says why; the recorder's end ends nothing more.
    stopWatchingRecorderConnection();
    if (recorder_) recorder_->send(QStringLiteral("quitWithoutRecording"));
    recordDoneRan_ = true;
    const QString folder = QFileInfo(movieName_).absolutePath();
    movieName_.clear();
    flow_->setIdle(false);
    const QByteArray folderPath = QFile::encodeName(folder);
    const QString message =
        !folder.isEmpty() && ::access(folderPath.constData(), W_OK) != 0
            ? formatString(localizedString(QStringLiteral("_Recording_FolderNotWritable")),
                           {folder, QString::fromLocal8Bit(std::strerror(errno))})
            : formatString(localizedString(QStringLiteral("_Recording_Failed_msg")),
                           {reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()});
    flow_->showAlert(localizedString(QStringLiteral("_Recording_Failed_title")), message);
    return;
  }
  // The recorder names the hot keys it could not take: the user hears of it before the
  // recording starts, and their menu items show no key.
  if (hotKeysController_) {
    const QStringList taken = hotKeysController_->setRecorderKeysUnavailable(reply.arguments().value(0).toStringList());
    if (!taken.isEmpty())
      flow_->showAlert(localizedString(QStringLiteral("_HotKey_Unavailable_title")),
                       formatString(localizedString(QStringLiteral("_HotKey_Unavailable_msg")),
                                    {taken.join(QStringLiteral(", "))}));
    if (recordDoneRan_ || !recorder_) return;  // the recorder went while the user read it
  }
  if (flow_->hasCountdown())
    flow_->runCountdown();
  else
    flow_->delayAnimationFinished(true);
}

// ---- calls to the recorder --------------------------------------------------------------------------------

void AppController::startRecording() {
  if (!recorder_) return;
  recordingStarted_ = true;
  recordingStartedAt_ = Clock::current().now();
  // From here on the recording can be stopped and paused from the program too.
  if (hotKeysController_) hotKeysController_->enableStopPauseHotKeys(true);
  showRecordingControls();
  ipc::RemoteProxy(*recorder_).call(QStringLiteral("startRecording"));
}

void AppController::quitWithoutRecording() {
  stopWatchingRecorderConnection();
  if (recorder_) recorder_->send(QStringLiteral("quitWithoutRecording"));
  recorder_.reset();
  if (hintTimer_) Clock::current().cancel(hintTimer_);
  hintTimer_ = 0;
  recordDoneRan_ = true;
}

void AppController::stopAction() {
  if (!recorder_) return;
  if (recordingStarted_) showRecordingStopping();
  recorder_->send(QStringLiteral("stopRecord"));
}

void AppController::pauseResumeRecord() {
  if (recorder_) ipc::RemoteProxy(*recorder_).call(QStringLiteral("pauseRecord"));
}

void AppController::playHintSound() {
  if (audioPlayer_) audioPlayer_->play();
}

// ---- calls from the recorder ------------------------------------------------------------------------------

void AppController::remotePauseStateChanged() {
  if (!recorder_) return;
  const QDBusMessage reply = ipc::RemoteProxy(*recorder_).call(QStringLiteral("isPaused"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
      reply.arguments()[0].typeId() != QMetaType::Bool)
    return;
  const bool paused = reply.arguments()[0].toBool();
  if (pauseButton_) pauseButton_->setText(localizedString(paused ? QStringLiteral("Resume") : QStringLiteral("Pause")));
  if (recordingHeading_)
    recordingHeading_->setText(localizedString(paused ? QStringLiteral("MainWindow_Paused") : QStringLiteral("MainWindow_Recording")));
  if (!hotKeysController_) return;
  if (paused)
    hotKeysController_->setResumeTitles();
  else
    hotKeysController_->setPauseTitles();
}

void AppController::showFinishingRecord() {
  stopWatchingRecorderConnection();
  flow_->showFinishingRecord();
}

void AppController::recordDone() { finishRecording(); }

void AppController::finishRecording() {
  // Once per recording, whichever of the recorder's call, its connection's death and the end
  // of its output comes first.
  if (recordDoneRan_) return;
  recordDoneRan_ = true;
  recordingStarted_ = false;
  flow_->recordDone();
}

// ---- the ends of a recorder -------------------------------------------------------------------------------

void AppController::stopWatchingRecorderConnection() {
  if (recorderConnection_) recorderConnection_->disconnect(this);
  recorderConnection_.reset();
}

void AppController::recorderConnectionLost() {
  if (!recorderConnection_) return;  // observed only until showFinishingRecord
  // The recorder died while it recorded: the end of the recording says so.
  if (recordingStarted_ && recordingStartedAt_ >= 0) recorderDiedAt_ = Clock::current().now() - recordingStartedAt_;
  flow_->bringMainWindowFront();
  stopWatchingRecorderConnection();
  recorder_.reset();
  releaseTask();
  flow_->setNormalDockIcon();
  logLine(QStringLiteral("NSConnection to record process lost. Should not happen."));
  finishRecording();
}

void AppController::releaseTask() {
  QProcess* task = remoteRecorderTask_;
  if (!task) return;
  remoteRecorderTask_ = nullptr;
  waitingForAnnouncement_ = false;
  task->disconnect(this);
  // The object goes when the process has ended (deleting it earlier would kill the process);
  // then the sinks it may have left behind are repaired, and a start that waited for it goes on.
  auto done = [this, task] {
    retiringTasks_.removeAll(task);
    flow_->repairAudioModules();
    task->deleteLater();
    if (retiringTasks_.isEmpty() && startWaitsForRetiring_) {
      startWaitsForRetiring_ = false;
      startRemoteRecord();
    }
  };
  if (task->state() == QProcess::NotRunning) {
    done();
  } else {
    retiringTasks_.append(task);
    connect(task, &QProcess::finished, this, done);
  }
}

void AppController::pipeEnded() {
  // The recorder's process has ended: a connection still watched died with it.
  if (recorderConnection_) {
    recorderConnectionLost();
    return;
  }
  if (hintTimer_) Clock::current().cancel(hintTimer_);
  hintTimer_ = 0;
  audioPlayer_.reset();
  recorder_.reset();
  releaseTask();
  // A recorder that ended without recordDone (it could not start, quit before announcing
  // itself, or died while finishing) still ends the recording, or the program stayed hidden.
  if (tavoluxState_ != 0) finishRecording();
}

}  // namespace tvx
