#pragma once
// An export's progress: an activity line, a bar over the composition's length, the remaining
// time and Cancel. It either owns a sheet of its own ("CompositionExportSheet") or drives the
// controls of another window (the upload panel); then it has no sheet, and showing or closing
// one does nothing.

#include <QPointer>
#include <QString>

#include "export/ExportProgressEstimate.h"
#include "platform/foundation/Object.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

namespace tvx {

class MovieExporter;

class MovieExportSheetController : public Object {
  TVX_OBJECT(MovieExportSheetController, Object)
 public:
  // Steps of the bar per second of composition.
  static constexpr int kBarStepsPerSecond = 100;

  MovieExportSheetController();
  ~MovieExportSheetController() override;

  // With the sheet of its own window description.
  static Ref<MovieExportSheetController> initWithExporter(MovieExporter* exporter);
  // On another window's controls (not owned).
  static Ref<MovieExportSheetController> initWithExporter(MovieExporter* exporter, QProgressBar* progressIndicator,
                                                          QLabel* remainingTimeTextField,
                                                          QLabel* timeRemainingStaticLabel,
                                                          QLabel* activityTextField, QAbstractButton* cancelButton);
  Ref<MovieExportSheetController> shared() { return selfAs<MovieExportSheetController>(); }

  void setMovieLength(double seconds);
  void showSheetInWindow(QWidget* window);
  void closeSheet();
  void setActivityTo(const QString& activity, bool showTimeRemaining, bool indeterminateProgress);
  void advanceProgressBy(double seconds);
  void resetProgress();
  // The Cancel button's action.
  void cancelExport();

  QDialog* exportSheet() const { return exportSheet_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  QLabel* remainingTimeTextField() const { return remainingTimeTextField_; }
  QLabel* timeRemainingStaticLabel() const { return timeRemainingStaticLabel_; }
  QLabel* activityTextField() const { return activityTextField_; }
  QAbstractButton* cancelButton() const { return cancelButton_; }
  const ExportProgressEstimate& estimate() const { return estimate_; }
  // The bar's value in seconds of composition.
  double progressValue() const { return barValue_; }

 private:
  void start(MovieExporter* exporter);
  void awakeFromNib();
  void updateBar();

  MovieExporter* exporter_ = nullptr;  // not retained
  QPointer<QDialog> exportSheet_;
  QPointer<QProgressBar> progressIndicator_;
  QPointer<QLabel> remainingTimeTextField_;
  QPointer<QLabel> timeRemainingStaticLabel_;
  QPointer<QLabel> activityTextField_;
  QPointer<QAbstractButton> cancelButton_;
  ExportProgressEstimate estimate_;
  double barValue_ = 0;
  bool indeterminate_ = false;
};

}  // namespace tvx
