/*
 * Runs one movie export from start to end. A doExport call opens the source, opens an exporter
 * instance, loads settings into it and, where a dialog applies, lets the user change them. The
 * settings are then read back into gExportSettings_ and startExport launches a detached thread,
 * which opens a second instance of the same component and converts its own copy of the movie.
 * Progress and the result code are posted to the main thread, where deliverEnd turns the code into
 * one delegate call. initWithSourceMovie has to come first, because both paths and the delegate
 * are taken from it.
 */
#include "export/library/AVCompressor.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "export/library/LibraryExportPresets.h"
#include "export/library/MovieCompositor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

TVX_DEFINE_CLASS(AVCompressor) {}

namespace {

// The cast makes this a negative int, -2147450879, so deliverEnd sees a non-zero code and reports
// it through exportError.
constexpr int kBadComponentInstance = int32_t(0x80008001u);
constexpr FourCC kAliasDataRef = fourCC("alis");

// A function-local static is built on first use, so an answer can be installed before this file's
// own statics would have been initialised.
SizeWarningAlert& sizeWarningAlert() {
  static SizeWarningAlert alert;
  return alert;
}

// An installed function replaces the message box entirely. In the box, the button with the reject
// role also serves Escape, so closing it counts as "leave". The clicked button is compared because
// the value exec returns for custom buttons is not a usable answer.
bool runSizeWarning(const QString& title, const QString& message, const QString& scaleDown, const QString& leave,
                    QWidget* parent) {
  if (const auto& alert = sizeWarningAlert()) return alert(title, message, scaleDown, leave, parent);
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setText(title);
  box.setInformativeText(message);
  QPushButton* def = box.addButton(scaleDown, QMessageBox::AcceptRole);
  box.addButton(leave, QMessageBox::RejectRole);
  box.setDefaultButton(def);
  box.exec();
  return box.clickedButton() == static_cast<QAbstractButton*>(def);
}

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

}  // namespace

void setSizeWarningAlert(SizeWarningAlert alert) { sizeWarningAlert() = std::move(alert); }

AVCompressor::AVCompressor() = default;
AVCompressor::~AVCompressor() = default;

// Only stores its arguments; no file is touched until an export is started. The delegate is a
// plain pointer that is not owned, so it must live until the end has been reported.
void AVCompressor::initWithSourceMovie(const QString& sourcePath, const QString& targetFileName,
                                       AVCompressorProtocol* delegate) {
  Object::init();
  inputFile_ = sourcePath;
  tempFile_ = targetFileName;
  delegate_ = delegate;
}

QVariantList AVCompressor::availableComponentsForMovie(const MovieFile& movie) {
  return availableComponentsForComponentSubType(0, movie);
}

QVariantList AVCompressor::availableComponentsForComponentSubType(FourCC subType, const MovieFile& movie) {
  return tvx::availableComponentsForComponentSubType(subType, movie);
}

// ---- settings steps ----------------------------------------------------------------------------

bool AVCompressor::openSource() {
  QString why;
  std::shared_ptr<MovieFile> movie = MovieFile::open(inputFile_, &why);
  if (!movie) {
    logLine(QStringLiteral("library export: cannot open %1: %2").arg(inputFile_, why));
    return false;
  }
  // Reached only after a successful open, so a failed one leaves the earlier movie and data
  // reference in place. The reference names the source for now; startExport points it at the
  // target.
  qtMovie_ = std::move(movie);
  inputDataRef_ = inputFile_;
  inputDataRefType_ = kAliasDataRef;
  return true;
}

// The component is kept beside its instance because the export thread opens a further instance
// from it. Both members change only once an instance exists.
bool AVCompressor::openExporter(const std::shared_ptr<const ExportComponent>& component) {
  if (!component || !component->open) return false;
  auto instance = component->open();
  if (!instance) return false;
  component_ = component;
  exporter_ = std::move(instance);
  return true;
}

// Tries the stored settings first and falls back to the start values when they are absent,
// unreadable or refused. Only a missing exporter makes it return false.
bool AVCompressor::setExportSettingsFavorite() {
  if (!openExporter(findFirstExportComponent(quickTimeMovieExporterKey()))) return false;
  const QByteArray stored = UserDefaults::standardUserDefaults().dataForKey(QString::fromLatin1(kFavoriteExportKey));
  if (!stored.isEmpty()) {
    QString why;
    if (auto container = QTAtomContainer::fromBytes(stored, &why)) {
      exportSettings_ = *container;
      if (exporter_->setSettingsFromAtomContainer(exportSettings_) == kNoErr) return true;
      why = QStringLiteral("the exporter refused them");
    }
    // Damaged stored settings must not stop the export: the start values serve instead.
    logLine(QStringLiteral("the stored favourite export settings are ignored: %1").arg(why));
  }
  exportSettings_ = libraryExportContainer(favoriteStartSettings());
  exporter_->setSettingsFromAtomContainer(exportSettings_);
  return true;
}

// Starts from the preset and asks about the size only when videoSiteScaledSize yields one. Unlike
// the favourite path, settings the exporter refuses end the attempt. It reads qtMovie_, so
// openSource must have succeeded before.
bool AVCompressor::setExportSettingsYouTube() {
  if (!openExporter(findFirstExportComponent(quickTimeMovieExporterKey()))) return false;
  LibraryExportSettings s = videoSitePresetSettings();
  const QSize source = MovieCompositor::movieBoxSize(*qtMovie_);
  if (auto scaled = videoSiteScaledSize(source)) {
    const QString message = formatString(text("_Export_Youtube_SizeWarning_Message"),
                                         {source.width(), source.height(), scaled->width(), scaled->height()});
    const bool scaleDown = runSizeWarning(text("_Export_Youtube_SizeWarning_Title"), message,
                                          text("_Export_Youtube_SizeWarning_ScaleDown"),
                                          text("_Export_Youtube_SizeWarning_LeaveAsIs"), dialogParent_);
    // Both answers write a size, so the preset's own size survives only when no question was
    // asked.
    s.size = scaleDown ? *scaled : source;
  }
  exportSettings_ = libraryExportContainer(s);
  return exporter_->setSettingsFromAtomContainer(exportSettings_) == kNoErr;
}

bool AVCompressor::setExportSettingWithComponent(const ComponentDescription& description) {
  if (!openExporter(findFirstExportComponent(description))) return false;
  exportSettings_ = chosenComponentSettings(*qtMovie_);
  return exporter_->setSettingsFromAtomContainer(exportSettings_) == kNoErr;
}

// ---- starting ----------------------------------------------------------------------------------

bool AVCompressor::doExportForTarget(int target) {
  // A target other than the two known ones leaves ok false and ends like a failed settings step,
  // with the data reference cleared.
  if (!openSource()) return false;
  bool ok = false;
  if (target == kExportTargetFavorite) ok = setExportSettingsFavorite();
  else if (target == kExportTargetVideoSite) ok = setExportSettingsYouTube();
  if (!ok) {
    inputDataRef_.clear();
    return false;
  }
  if (target == kExportTargetFavorite) {
    // Closing the dialog with cancel returns false without a delegate call, so the caller learns
    // of it from the return value alone.
    if (exporter_->requestSettings(*qtMovie_, dialogParent_) != kNoErr) return false;
    // The confirmed settings are stored before the export starts, so they are remembered even if
    // the conversion fails later.
    QTAtomContainer confirmed;
    if (exporter_->getSettingsAsAtomContainer(&confirmed) == kNoErr)
      UserDefaults::standardUserDefaults().setData(confirmed.bytes(), QString::fromLatin1(kFavoriteExportKey));
  }
  exportSettings_ = QTAtomContainer();
  // Reads the settings back from the exporter instead of reusing the container loaded earlier,
  // because the dialog may have changed them. This container is what the export thread loads.
  if (exporter_->getSettingsAsAtomContainer(&gExportSettings_) != kNoErr) return false;
  return startExport();
}

// The flags inside the caller's data, not those of the component found, decide whether a dialog is
// shown. The Wave entry, for example, carries no user interface flag and goes straight to
// startExport.
bool AVCompressor::doExportWithComponentDescriptionData(const QByteArray& data) {
  if (!openSource()) return false;
  const ComponentDescription description = ComponentDescription::fromData(data);
  if (!setExportSettingWithComponent(description)) {
    inputDataRef_.clear();
    return false;
  }
  if (description.componentFlags & kHasMovieExportUserInterface) {
    const int rc = exporter_->requestSettings(*qtMovie_, dialogParent_);
    // Cancelling is silent, while another failure also reaches the delegate. A false result can
    // therefore come with an exportError call already made.
    if (rc == kUserCanceledErr) return false;
    if (rc != kNoErr) {
      exportError(rc);
      return false;
    }
  }
  exportSettings_ = QTAtomContainer();
  if (exporter_->getSettingsAsAtomContainer(&gExportSettings_) != kNoErr) return false;
  return startExport();
}

bool AVCompressor::startExport() {
  inputDataRef_.clear();
  const QByteArray path = QFile::encodeName(tempFile_);
  if (!QFile::exists(tempFile_)) {
    // O_EXCL makes the call fail if something appeared at this path after the exists check,
    // instead of opening it. Mode 0600 keeps the file to its owner. The descriptor is closed at
    // once because the exporter is given the path.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      logCallError("open", errno);
      return false;
    }
    ::close(fd);
  }
  inputDataRef_ = tempFile_;
  inputDataRefType_ = kAliasDataRef;
  // The export thread reads its own copy of the movie.
  QString why;
  std::shared_ptr<MovieFile> own = MovieFile::open(inputFile_, &why);
  if (!own) {
    logLine(QStringLiteral("library export: cannot read %1 again: %2").arg(inputFile_, why));
    if (!QFile::remove(tempFile_)) logLine(QStringLiteral("Couldn't remove temporary movie file."));
    return false;
  }
  movieHandle_ = std::move(own);
  // Both are reset before the thread exists, since it reads finished_ from its first progress
  // call. cancelled_ is left alone, so a cancel made before this point still ends the export as
  // cancelled.
  finished_ = false;
  percent_ = 0;
  auto self = selfAs<AVCompressor>();
  // The lambda is mutable so that its body can move self out of the closure. The thread is
  // detached, so its end is known only through the posted deliverEnd.
  std::thread([self]() mutable {
    const int code = exportTheMovie(self.get());
    // The compressor goes back to the main thread with the result, so its last owner lets it
    // go there.
    performOnMainThread([self = std::move(self), code] { self->deliverEnd(code); }, false);
  }).detach();
  return true;
}

// ---- the export thread -------------------------------------------------------------------------

int exportTheMovie(AVCompressor* c) {
  // Works on an instance of its own, so exporter_ is never used from this thread. Each later step
  // runs only while rc is kNoErr, and a movie the component declines becomes kNotValidForExporter.
  if (!c || !c->movieHandle_) return kParamErr;
  const MovieFile& movie = *c->movieHandle_;
  auto instance = c->component_ && c->component_->open ? c->component_->open() : nullptr;
  if (!instance) return kBadComponentInstance;
  bool valid = true;
  int rc = instance->validate(movie, &valid);
  if (rc == kNoErr && !valid) rc = kNotValidForExporter;
  if (rc == kNoErr) rc = instance->setSettingsFromAtomContainer(c->gExportSettings_);
  if (rc == kNoErr) {
    // The raw pointer in the callback is good for the whole conversion because the thread's
    // closure holds the compressor until this function has returned.
    instance->setProgressProc([c](int32_t fraction) { return progressBarCallback(fraction, c); });
    rc = instance->exportToFile(movie, c->tempFile_);
  }
  if (rc == kNoErr) c->setFinished(true);
  return rc;
}

// The fraction is fixed point with 65536 as the whole, so 32768 means half. The non-zero answer is
// how a cancel reaches the running conversion.
int progressBarCallback(int32_t fraction, AVCompressor* c) {
  if (!c) return 0;
  c->setPercent(progressPercent(fraction));
  return c->finished() || c->cancelled() ? kUserCanceledErr : 0;
}

// The cancel flag is tested before the code, so it wins over success and over errors. kParamErr
// shares the cancelled branch: settings refused by the thread's instance reach the delegate as
// exportCanceled, not as exportError.
void AVCompressor::deliverEnd(int code) {
  if (cancelled_) {
    exportCanceled();
  } else if (code == kParamErr || code == kUserCanceledErr) {
    exportCanceled();
  } else if (code != 0) {
    exportError(code);
  } else {
    if (!finished_) logLine(QStringLiteral("we ended up with no error but not finished, either. should not have gotten here!"));
    exportFinished();
  }
}

// ---- progress and the end ----------------------------------------------------------------------

void AVCompressor::setProgressBar(QProgressBar* bar, QAbstractButton* cancelButton) {
  // Both are held as QPointer and turn null when the widget is destroyed, so a window closed
  // during the export leaves nothing dangling.
  barRef_ = bar;
  cancelButton_ = cancelButton;
}

// Interrupts nothing itself; the export thread notices at its next progress call. Because
// finished_ is set here too, that flag alone does not prove success.
void AVCompressor::cancel() {
  cancelled_ = true;
  finished_ = true;
}

// Off the main thread the value is only posted, so percent_ and the bar are written on the main
// thread. Reports of 41, 41, 42 post two calls, and the initial -1 lets a first 0 through.
void AVCompressor::setPercent(int percent) {
  if (!isMainThread()) {
    // One hand-over per new value.
    if (percent == pendingPercent_.exchange(percent)) return;
    performOnMainThread([self = selfAs<AVCompressor>(), percent] { self->setPercent(percent); }, false);
    return;
  }
  percent_ = percent;
  if (barRef_) {
    barRef_->setValue(percent);
    if (isExportingOnMainThread_) barRef_->repaint();
  }
}

void AVCompressor::disableExportCancelButton() {
  if (cancelButton_) cancelButton_->setEnabled(false);
}

// The three end methods share ended_, so the first one called wins and the others do nothing. The
// flag is set before the delegate runs, which also covers a delegate that calls back into the
// compressor. It is not reset, hence one compressor per export.
void AVCompressor::exportFinished() {
  if (ended_) return;
  ended_ = true;
  if (delegate_) delegate_->exportFinished(this);
}

void AVCompressor::exportCanceled() {
  if (ended_) return;
  ended_ = true;
  if (delegate_) delegate_->exportCanceled(this);
}

void AVCompressor::exportError(int32_t code) {
  if (ended_) return;
  ended_ = true;
  if (delegate_) delegate_->exportError(this, code);
}

// Opens a throwaway instance just to ask for the extension, so it needs neither a movie nor a
// compressor.
QString AVCompressor::fileExtensionForComponentDescriptionData(const QByteArray& description) {
  const std::shared_ptr<const ExportComponent> component =
      findFirstExportComponent(ComponentDescription::fromData(description));
  auto instance = component && component->open ? component->open() : nullptr;
  FourCC code = 0;
  if (!instance || instance->getFileNameExtension(&code) != kNoErr) return QStringLiteral("mov");
  return fileExtensionText(code);
}

// Gives the real extension only after a settings step has opened the exporter; before that the
// answer is "mov".
QString AVCompressor::fileExtension() {
  FourCC code = 0;
  if (!exporter_ || exporter_->getFileNameExtension(&code) != kNoErr) return QStringLiteral("mov");
  return fileExtensionText(code);
}

}  // namespace tvx
