#include "frontend/AppController.h"

#include "audio/BuiltInAudioPlayer.h"
#include "frontend/UserDefaultsInitialValues.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/ipc/Remote.h"

namespace tvx {

namespace {
AppController* sharedController = nullptr;
}  // namespace

AppController::AppController(AppControllerFlow* flow, QObject* parent) : QObject(parent), flow_(flow) {
  sharedController = this;
}

AppController::~AppController() {
  if (remoteRecorderTask_) {
    remoteRecorderTask_->disconnect(this);
    remoteRecorderTask_->deleteLater();
  }
  if (hintTimer_) Clock::current().cancel(hintTimer_);
  if (sharedController == this) sharedController = nullptr;
}

AppController* AppController::instance() { return sharedController; }

void AppController::initialize() {
  static const bool done = [] {
    applyUserDefaultsInitialValues(*UserDefaultsController::sharedUserDefaultsController());
    return true;
  }();
  (void)done;
}

}  // namespace tvx
