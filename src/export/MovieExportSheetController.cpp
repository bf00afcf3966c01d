/*
 * Turns an export's advance into a bar position and a remaining-time text. Both initWithExporter()
 * overloads run start(), take their controls and end with awakeFromNib(); after that the exporter
 * sets the length and reports each frame it has handed over. Changes to length, position or mode
 * end in updateBar(), which redraws the bar from the stored state. Controls are checked before
 * use, so a missing one is skipped. Cancel runs the other way, from the button to the exporter.
 */
#include "export/MovieExportSheetController.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

#include "export/MovieExporter.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

TVX_DEFINE_CLASS(MovieExportSheetController) {}

namespace {
double wallClockSeconds() { return std::floor(Clock::current().now()); }
}  // namespace

MovieExportSheetController::MovieExportSheetController() = default;

MovieExportSheetController::~MovieExportSheetController() {
  // Later: the controller may go from inside a signal of its own sheet (Cancel).
  if (exportSheet_) {
    exportSheet_->hide();
    exportSheet_->deleteLater();
  }
}

void MovieExportSheetController::start(MovieExporter* exporter) {
  Object::init();
  exporter_ = exporter;
  estimate_.reset(wallClockSeconds());
}

Ref<MovieExportSheetController> MovieExportSheetController::initWithExporter(MovieExporter* exporter) {
  auto c = alloc<MovieExportSheetController>();
  c->start(exporter);
  if (auto nib = ui::loadNibNamed(QStringLiteral("CompositionExportSheet"), c.get())) {
    c->exportSheet_ = qobject_cast<QDialog*>(nib->topLevel);
    if (!c->exportSheet_) delete nib->topLevel;
    c->progressIndicator_ = nib->outlet<QProgressBar>(QStringLiteral("progressIndicator"));
    c->remainingTimeTextField_ = nib->outlet<QLabel>(QStringLiteral("remainingTimeTextField"));
    c->timeRemainingStaticLabel_ = nib->outlet<QLabel>(QStringLiteral("timeRemainingStaticLabel"));
    c->activityTextField_ = nib->outlet<QLabel>(QStringLiteral("activityTextField"));
    c->cancelButton_ = nib->outlet<QAbstractButton>(QStringLiteral("cancelButton"));
    if (c->cancelButton_) {
      // Weak, because the connection lives as long as the button: a strong reference would keep
      // the controller alive, and its destructor is what disposes of the sheet.
      WeakRef<MovieExportSheetController> weak = c;
      QObject::connect(c->cancelButton_, &QAbstractButton::clicked, c->cancelButton_, [weak] {
        if (auto self = weak.lock()) self->cancelExport();
      });
    }
  }
  c->awakeFromNib();
  return c;
}

// The button's click is not connected here; cancelling takes a call to cancelExport() from
// elsewhere.
Ref<MovieExportSheetController> MovieExportSheetController::initWithExporter(
    MovieExporter* exporter, QProgressBar* progressIndicator, QLabel* remainingTimeTextField,
    QLabel* timeRemainingStaticLabel, QLabel* activityTextField, QAbstractButton* cancelButton) {
  auto c = alloc<MovieExportSheetController>();
  c->start(exporter);
  c->progressIndicator_ = progressIndicator;
  c->remainingTimeTextField_ = remainingTimeTextField;
  c->timeRemainingStaticLabel_ = timeRemainingStaticLabel;
  c->activityTextField_ = activityTextField;
  c->cancelButton_ = cancelButton;
  c->awakeFromNib();
  return c;
}

void MovieExportSheetController::awakeFromNib() {
  barValue_ = 0;
  indeterminate_ = false;
  updateBar();
}

void MovieExportSheetController::updateBar() {
  if (!progressIndicator_) return;
  if (indeterminate_) {
    progressIndicator_->setRange(0, 0);
    return;
  }
  // At least 1, since a range of 0 to 0 is Qt's busy indicator. A length of 12.5 s gives 1250
  // steps.
  const int maximum = std::max(1, int(std::lround(estimate_.movieLength() * kBarStepsPerSecond)));
  progressIndicator_->setRange(0, maximum);
  progressIndicator_->setValue(std::clamp(int(std::lround(barValue_ * kBarStepsPerSecond)), 0, maximum));
}

void MovieExportSheetController::setMovieLength(double seconds) {
  estimate_.setMovieLength(seconds);
  updateBar();
}

void MovieExportSheetController::showSheetInWindow(QWidget* window) {
  if (!exportSheet_ || !window) return;
  // The flags are passed along because setParent() without them would embed the dialog in the
  // window as a plain child.
  exportSheet_->setParent(window, exportSheet_->windowFlags() | Qt::Sheet);
  exportSheet_->setWindowModality(Qt::WindowModal);
  // open() returns at once, so the export can carry on under the sheet.
  exportSheet_->open();
}

void MovieExportSheetController::closeSheet() {
  if (!exportSheet_) return;
  exportSheet_->done(QDialog::Accepted);
  exportSheet_->hide();
}

void MovieExportSheetController::setActivityTo(const QString& activity, bool showTimeRemaining,
                                               bool indeterminateProgress) {
  if (activityTextField_) activityTextField_->setText(activity);
  if (remainingTimeTextField_) remainingTimeTextField_->setVisible(showTimeRemaining);
  if (timeRemainingStaticLabel_) timeRemainingStaticLabel_->setVisible(showTimeRemaining);
  indeterminate_ = indeterminateProgress;
  updateBar();
}

void MovieExportSheetController::advanceProgressBy(double seconds) {
  // Without a new text the label keeps its last one.
  if (auto text = estimate_.advanceProgressBy(seconds, wallClockSeconds()))
    if (remainingTimeTextField_) remainingTimeTextField_->setText(*text);
  // Summed in seconds and rounded only for display: at 30 frames per second, adding a rounded 3
  // steps per frame would reach 90 instead of 100 after one second.
  barValue_ += seconds;
  updateBar();
}

void MovieExportSheetController::resetProgress() {
  estimate_.reset(wallClockSeconds());
  barValue_ = 0;
  if (remainingTimeTextField_) remainingTimeTextField_->clear();
  updateBar();
}

void MovieExportSheetController::cancelExport() {
  // The exporter drops its reference to this controller while cancelling, which could otherwise
  // destroy it in mid-call.
  auto keep = shared();
  if (cancelButton_) cancelButton_->setEnabled(false);
  // The exporter may first wait for an audio render to stop, so the bar shows busy until the sheet
  // closes.
  indeterminate_ = true;
  updateBar();
  if (remainingTimeTextField_) remainingTimeTextField_->clear();
  if (exporter_) exporter_->cancelExport();
}

}  // namespace tvx
