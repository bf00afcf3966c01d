#include "frontend/TavoluxBasePaneController.h"

#include "platform/foundation/Log.h"

namespace tvx {

TavoluxBasePaneController::~TavoluxBasePaneController() { delete view_.data(); }

void TavoluxBasePaneController::loadPane() {
  if (loaded_) return;
  loaded_ = true;
  view_ = loadView();
  nibDidLoad();
  installObservers();
}

void TavoluxBasePaneController::releasePane() {
  if (released_ || !loaded_) return;
  released_ = true;
  removeObservers();
}

QString TavoluxBasePaneController::nibName() const {
  logLine(QStringLiteral("TavoluxBasePane nibName is supposed to be overwritten"));
  return {};
}

bool TavoluxBasePaneController::isValidRequestForSendType(const QString&, const QString&) { return false; }

bool TavoluxBasePaneController::writeSelectionToPasteboard(QMimeData*, const QStringList&) { return false; }

}  // namespace tvx
