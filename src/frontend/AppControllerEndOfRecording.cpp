// The application controller's return to idle and what follows a recording: the finishing
// overlay while the recorder writes the movie, then idle again, a waiting quit let go, the
// library rescanned, the composition question, the player and the media library.

#include <QCheckBox>
#include <cerrno>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/MainWindowViews.h"
#include "frontend/ProgressView.h"
#include "frontend/hotkeys/RecordingSummary.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {
const QString kDontAskAgainKey = QStringLiteral("dontAskAgainToCreateComposition");
constexpr int kMediaLibraryRow = 6;
}  // namespace

void AppController::setIdle(bool idle) {
  if (!idle) bringMainWindowFront();
  hideRecordingControls();
  if (hotKeysController_) {
    hotKeysController_->enableStartHotKeys(true);
    hotKeysController_->enableStopPauseHotKeys(false);
  }
  showDockIcon(dockSymbolDefault_);
  tavoluxState_ = 0;
  closeScreenCast();
}

void AppController::showFinishingOverlay() {
  bringMainWindowFront();
  hideRecordingControls();
  if (hotKeysController_) hotKeysController_->enableStopPauseHotKeys(false);
  if (baseMainWindow_ && !progressView_) {
    QWidget* content = baseMainWindow_->centralWidget();
    progressView_ = new ProgressView(Rect(0, 0, float(content->width()), float(content->height())), content);
    progressView_->setObjectName(QStringLiteral("progressView"));
    // A stop in the first seconds waited for the shortest recording.
    if (recordingIsShort()) progressView_->setDetail(localizedString(QStringLiteral("RecordingsLastAtLeast")));
    progressView_->show();
    progressView_->raise();
    progressView_->enableAnimation(true);
  }
  showDockIcon(dockSymbolDefault_);
}

QString AppController::recordingNotesText(const QList<QVariantMap>& notes) {
  namespace n = recording_note;
  const auto at = [](const QVariantMap& note) {
    const int s = int(std::max(0.0, note.value(QString::fromLatin1(n::kTime)).toDouble()));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  };
  QStringList lines;
  for (const QVariantMap& note : notes) {
    const QString kind = note.value(QString::fromLatin1(n::kKind)).toString();
    if (kind == QLatin1String(n::kSoundEnded)) {
      lines << formatString(localizedString(QStringLiteral("_Recording_SoundEnded")),
                            {note.value(QString::fromLatin1(n::kTrack)).toString(), at(note)});
    } else if (kind == QLatin1String(n::kScreenUnread)) {
      lines << localizedString(QStringLiteral("_Recording_ScreenUnread"));
    } else if (kind == QLatin1String(n::kPointerUnsent)) {
      lines << (note.contains(QString::fromLatin1(n::kTime))
                    ? formatString(localizedString(QStringLiteral("_Recording_PointerLate")), {at(note)})
                    : localizedString(QStringLiteral("_Recording_PointerUnsent")));
    } else if (kind == QLatin1String(n::kWriteFailed)) {
      const int err = note.value(QString::fromLatin1(n::kErrno)).toInt();
      QString line = err == ENOSPC || err == EDQUOT
                         ? formatString(localizedString(QStringLiteral("_Recording_DiskFull")), {at(note)})
                         : formatString(localizedString(QStringLiteral("_Recording_WriteFailed")),
                                        {at(note), note.value(QString::fromLatin1(n::kError)).toString()});
      line += QLatin1Char(' ') + localizedString(note.value(QString::fromLatin1(n::kKept)).toBool()
                                                     ? QStringLiteral("_Recording_KeptUntilThen")
                                                     : QStringLiteral("_Recording_RebuiltAtNextStart"));
      lines << line;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

namespace {
QString clockText(double seconds) {
  const int s = int(std::max(0.0, seconds));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The length of a movie our reader opens; negative for one it does not.
double movieSeconds(const QString& path) {
  auto movie = MovieFile::open(path, nullptr);
  return movie && movie->timeScale() > 0 ? double(movie->duration()) / movie->timeScale() : -1;
}
}  // namespace

QString AppController::recorderDiedText(double diedAt, double keptSeconds) {
  return keptSeconds >= 0 ? formatString(localizedString(QStringLiteral("_Recording_RecorderDied_Kept")),
                                         {clockText(diedAt), clockText(keptSeconds)})
                          : formatString(localizedString(QStringLiteral("_Recording_RecorderDied_NothingKept")),
                                         {clockText(diedAt)});
}

void AppController::interruptedRecordingsRebuilt(const QStringList& paths) {
  // The recording that ends now is told of by endRecording.
  QStringList earlier = paths;
  earlier.removeAll(movieName_);
  if (earlier.isEmpty()) return;
  // After the scan that found them has run to its end (at start-up: once the program is up).
  QTimer::singleShot(0, this, [this, earlier] {
    QStringList lines;
    QStringList movies;
    for (const QString& path : earlier) {
      const double seconds = movieSeconds(path);
      if (seconds < 0) continue;
      movies << path;
      lines << formatString(localizedString(QStringLiteral("_Recording_InterruptedRebuilt")),
                            {QFileInfo(path).fileName(), clockText(seconds)});
    }
    if (movies.isEmpty()) return;
    flow_->showAlert(localizedString(QStringLiteral("_Recording_InterruptedRebuilt_title")), lines.join(QLatin1Char('\n')));
    for (const QString& movie : movies) {
      if (tavoluxState_ != 0 || !askToCreateComposition()) break;
      if (environment_.createCompositionFromMovie)
        environment_.createCompositionFromMovie(movie);
      else
        createCompositionFromMovieAtPath(movie);
    }
  });
}

void AppController::showRateAchieved(const RecordingRateSummary& summary) {
  if (!progressView_) return;
  auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
  QString detail = formatString(text("FinishingRecord_FramesRecorded"),
                                {summary.written, summary.offered, summary.rate, summary.achieved});
  // The missing frames by cause, those of a cause that missed none left out.
  QStringList causes;
  if (summary.notAsked > 0 || summary.rateLowered()) {
    const unsigned why = summary.slowdown;
    const bool capture = why & RecordingRateSummary::SlowCapture, disk = why & RecordingRateSummary::SlowDisk;
    const bool pipeline = why & RecordingRateSummary::SlowPipeline;
    const char* who = capture && disk  ? "FinishingRecord_Slow_CaptureAndDisk"
                      : disk           ? "FinishingRecord_Slow_Disk"
                      : capture && pipeline ? "FinishingRecord_Slow_Both"
                      : pipeline       ? "FinishingRecord_Slow_Pipeline"
                                       : "FinishingRecord_Slow_Capture";
    if (summary.notAsked > 0)
      causes << formatString(text("FinishingRecord_Missing_RateLowered"),
                             {summary.notAsked, summary.rate, summary.lowest, text(who)});
  }
  if (summary.captureBusy > 0) causes << formatString(text("FinishingRecord_Missing_CaptureBusy"), {summary.captureBusy});
  if (summary.backlog > 0) causes << formatString(text("FinishingRecord_Missing_Backlog"), {summary.backlog});
  if (summary.failed > 0) causes << formatString(text("FinishingRecord_Missing_Failure"), {summary.failed});
  if (!causes.isEmpty())
    detail += QLatin1Char(' ') +
              formatString(text("FinishingRecord_FramesMissing"), {summary.missing(), causes.join(QStringLiteral(", "))});
  if (recordingIsShort()) detail = localizedString(QStringLiteral("RecordingsLastAtLeast")) + '\n' + detail;
  progressView_->setDetail(detail);
}

bool AppController::movieIsReadable(QString* reason) const {
  if (movieName_.isEmpty() || !QFileInfo::exists(movieName_)) {
    *reason = movieName_.isEmpty() ? localizedString(QStringLiteral("Tavolux")) : movieName_;
    return false;
  }
  QString error;
  if (!MovieFile::open(movieName_, &error)) {
    *reason = error.isEmpty() ? movieName_ : error;
    return false;
  }
  return true;
}

bool AppController::askToCreateComposition() {
  const QVariant stored = defaults().objectForKey(kDontAskAgainKey);
  if (stored.isValid()) return stored.toBool();
  bool suppress = false;
  bool answer = false;
  if (environment_.askToCreateComposition) {
    answer = environment_.askToCreateComposition(&suppress);
  } else {
    QMessageBox box(appWindow());
    box.setObjectName(QStringLiteral("createCompositionAlert"));
    box.setIcon(QMessageBox::Question);
    box.setText(localizedString(QStringLiteral("_Create_Composition_title")));
    box.setInformativeText(localizedString(QStringLiteral("_Create_Composition_msg")));
    QPushButton* create = box.addButton(localizedString(QStringLiteral("_Create_Composition_create")), QMessageBox::AcceptRole);
    box.addButton(localizedString(QStringLiteral("_Create_Composition_dontCreate")), QMessageBox::RejectRole);
    box.setDefaultButton(create);
    box.setCheckBox(new QCheckBox(localizedString(QStringLiteral("_Create_Composition_dontAskAgain"))));
    // Not modal: the record buttons, menus and keys stay live, and a record request answers the
    // question "not now" (requestStart).
    box.setWindowModality(Qt::NonModal);
    createCompositionQuestion_ = &box;
    QEventLoop wait;
    connect(&box, &QDialog::finished, &wait, &QEventLoop::quit);
    box.show();
    box.raise();
    box.activateWindow();
    wait.exec();
    answer = box.clickedButton() == create;
    suppress = box.checkBox()->isChecked();
  }
  if (suppress) defaults().setBool(answer, kDontAskAgainKey);
  return answer;
}

void AppController::endRecording() {
  // A quit that waited for this recording goes ahead once the steps below have run; a quit of
  // the session asks nothing.
  const bool terminateAfter = deferredTermination();
  const bool ask = !(terminateAfter && quitWithoutQuestion_);
  if (hotKeysController_) {
    hotKeysController_->enableStartHotKeys(true);
    hotKeysController_->enableStopPauseHotKeys(false);
  }
  tavoluxState_ = 0;
  setIdle(true);
  if (progressView_) {
    progressView_->enableAnimation(false);
    delete progressView_.data();
  }
  recordingStartedAt_ = -1;
  library().setCurrentlyIdling(true);
  library().doScan();
  // The windows minimised or hidden for the recording come back, whatever the answer below:
  // the editor windows, and the main window in front of them for the question (also when the
  // recording ended without the recorder's word, and no finishing overlay brought it back).
  flow_->restoreWindows();
  if (ask) bringMainWindowFront();
  // A recorder that died: what became of the recording, before anything else.
  const bool died = recorderDiedAt_ >= 0;
  // Its movie is rebuilt from its journal by the scan above, off this thread: what it keeps is
  // known once that is done (the rebuild is then told of here, not again on its own).
  if (died) library().waitForRecovery();
  if (died && ask)
    flow_->showAlert(localizedString(QStringLiteral("_Recording_RecorderDied_title")),
                     recorderDiedText(recorderDiedAt_, movieName_.isEmpty() ? -1 : movieSeconds(movieName_)));
  recorderDiedAt_ = -1;
  // A recording that could not start (the recorder removed its empty movie): the failure's one
  // alert says why.
  QString startFailure;
  for (const QVariantMap& note : recordingNotes_)
    if (note.value(QString::fromLatin1(recording_note::kKind)).toString() == QLatin1String(recording_note::kStartFailed))
      startFailure = note.value(QString::fromLatin1(recording_note::kError)).toString();
  // What did not go as asked, before the question (a quit of the session is not held up by it).
  if (const QString notes = recordingNotesText(recordingNotes_); ask && !notes.isEmpty())
    flow_->showAlert(localizedString(QStringLiteral("_Recording_Notes_title")), notes);
  recordingNotes_.clear();

  // The question and the player only for a movie that is there and that our reader opens (a
  // recorder that died may have left none, or half of one).
  QString reason;
  if (!startFailure.isEmpty()) {
    flow_->showAlert(localizedString(QStringLiteral("_Recording_Failed_title")),
                     formatString(localizedString(QStringLiteral("_Recording_StartFailed")), {startFailure}));
  } else if (movieName_.isEmpty()) {
    // The recorder ended before it took the recording: what it said last tells why.
    flow_->showAlert(localizedString(QStringLiteral("_Recording_Failed_title")),
                     formatString(localizedString(QStringLiteral("_Recording_RecorderEnded")),
                                  {recorderLastLine_.isEmpty() ? localizedString(QStringLiteral("_Recording_NoReason"))
                                                               : recorderLastLine_}));
  } else if (movieIsReadable(&reason)) {
    if (ask && askToCreateComposition()) {
      if (environment_.createCompositionFromMovie)
        environment_.createCompositionFromMovie(movieName_);
      else
        createCompositionFromMovieAtPath(movieName_);
    }
    if (ask && defaults().boolForKey(QStringLiteral("playMovie"))) openFile(movieName_);
  } else if (!died) {  // (a death said already that nothing was kept)
    flow_->showAlert(localizedString(QStringLiteral("_Recording_Failed_title")),
                     formatString(localizedString(QStringLiteral("_Recording_Failed_NoMovie")), {reason}));
  }
  movieName_.clear();
  const QVariant jump =
      UserDefaultsController::sharedUserDefaultsController()->valueForKeyPath(QStringLiteral("values.jumpToLibrary"));
  if (jump.toBool() && outlineView_) outlineView_->selectRow(kMediaLibraryRow);

  if (terminateAfter) {
    deferredTermination_ = false;
    quitWithoutQuestion_ = false;
    performTerminationSteps();
    quitOnceTheRecorderHasEnded();
  }
}

void AppController::quitOnceTheRecorderHasEnded() {
  auto quit = [this] {
    if (environment_.quit)
      environment_.quit();
    else
      QCoreApplication::exit(0);
  };
  // The recorder ends right after its recordDone (it does not wait for this program's answer).
  // Leaving before would kill it while it lets go of its sound routes.
  QProcess* task = remoteRecorderTask_ ? remoteRecorderTask_ : retiringTasks_.value(retiringTasks_.size() - 1);
  if (!task || task->state() == QProcess::NotRunning) {
    quit();
    return;
  }
  auto done = std::make_shared<bool>(false);
  auto once = [done, quit] {
    if (*done) return;
    *done = true;
    quit();
  };
  // (The task's own context: its end releases the task from the controller's connections.)
  connect(task, &QProcess::finished, task, once);
  QTimer::singleShot(10000, this, once);
}

}  // namespace tvx
