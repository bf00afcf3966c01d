/*
 * Sets up and tears down the front-end's controller, the latest of which instance() returns, and
 * applies the initial user defaults once per program.
 */
#include "frontend/AppController.h"

#include <QMainWindow>

#include "QuorvelMacCore/QVAutoUpdate.h"
#include "QuorvelMacCore/QvrPreferenceWindowController.h"
#include "audio/BuiltInAudioPlayer.h"
#include "editor/window/view/EditorServices.h"
#include "frontend/AppHotKeys.h"
#include "frontend/MainWindowViews.h"
#include "frontend/ProgressView.h"
#include "frontend/TavoluxBasePaneController.h"
#include "frontend/UserDefaultsInitialValues.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ipc/Remote.h"

namespace tvx {

namespace {
AppController* sharedController = nullptr;
}  // namespace

AppController::AppController(AppControllerFlow* flow, QObject* parent) : QObject(parent), flow_(flow) {
  sharedController = this;
}

AppController::~AppController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (currentPane_) currentPane_->releasePane();
  if (remoteRecorderTask_) {
    // Deletion waits for the event loop, so the task's signals are cut off from this object first.
    remoteRecorderTask_->disconnect(this);
    remoteRecorderTask_->deleteLater();
  }
  if (hintTimer_) Clock::current().cancel(hintTimer_);
  // An older controller that dies after a newer one was made leaves the shared pointer and the
  // record menu's hook alone.
  if (sharedController == this) {
    sharedController = nullptr;
    editorRecordHooks().fillRecordMenu = nullptr;
  }
}

AppController* AppController::instance() { return sharedController; }

void AppController::initialize() {
  // The static's initialiser runs once, so further calls do nothing.
  static const bool done = [] {
    applyUserDefaultsInitialValues(*UserDefaultsController::sharedUserDefaultsController());
    return true;
  }();
  (void)done;
}

}  // namespace tvx
