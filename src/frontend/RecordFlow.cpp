#include "frontend/RecordFlow.h"

#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/ScreenCastSupport.h"
#include "frontend/area/view/CaptureOverlays.h"
#include "frontend/area/view/DelayAnimation.h"
#include "platform/display/CaptureBacking.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

using namespace area;

namespace {
const QString kVideoSource = QStringLiteral("videoSource");

// Objects a callback of their own is still inside are freed after it has returned.
// The object is freed when the callback runs (not when the clock drops the callback, which it
// may do while holding its own lock).
template <class T> void releaseLater(std::unique_ptr<T>& owner) {
  if (!owner) return;
  auto retired = std::make_shared<std::unique_ptr<T>>(std::move(owner));
  performLater([retired] { retired->reset(); });
}
}  // namespace

RecordFlow::RecordFlow(AppController* controller, RecordFlowHost* host, UserDefaults* defaults)
    : controller_(controller), host_(host), defaults_(defaults ? defaults : &UserDefaults::standardUserDefaults()) {
  screensSource = [] { return screens(); };
  makePicker = [](SingleWindowPickerDelegate* d) { return std::make_unique<SingleWindowCapturingSheet>(d); };
  hasTray = [controller] { return controller && controller->trayIcon(); };
}

RecordFlow::~RecordFlow() {
  *alive_ = false;
  removeDisplayCallback();
  if (areaSelectionWindow_) areaSelectionWindow_->closeWindow();
}

QList<Screen> RecordFlow::currentScreens() const { return screensSource ? screensSource() : screens(); }

int RecordFlow::storedVideoSource() const { return int(defaults_->integerForKey(kVideoSource)); }

// ---- start actions -----------------------------------------------------------------------------

void RecordFlow::fullScreenAction() {
  if (controller_->tavoluxState() != 0) return;
  controller_->setTavoluxState(2);
  startRecord(storedVideoSource());
}

void RecordFlow::fixedAreaAction() {
  if (controller_->tavoluxState() != 0) return;
  host_->orderMainWindowOut();
  chooseArea(1);
}

void RecordFlow::mouseAreaAction() {
  if (controller_->tavoluxState() != 0) return;
  // A Wayland desktop that draws the pointer into the picture gives no pointer to follow.
  if (!mouseAreaIsOffered()) {
    host_->beep();
    return;
  }
  chooseArea(3);  // the main window stays
}

void RecordFlow::chooseArea(int state) {
  controller_->setTavoluxState(state);
  if (AppHotKeys* keys = controller_->hotKeysController()) {
    keys->enableStartHotKeys(false);
    keys->enableStopPauseHotKeys(false);
  }
  showRecordWindowOnScreenAtIndex(storedVideoSource());
  registerDisplayCallback();
}

void RecordFlow::singleWindowAction() {
  if (controller_->tavoluxState() != 0) return;
  // A Wayland desktop whose screen casting shares monitors only has no window to give.
  if (!singleWindowIsOffered()) {
    host_->beep();
    return;
  }
  hideMainWindowAndAllDocuments();
  controller_->setTavoluxState(4);
  host_->orderMainWindowOut();
  host_->hideProgram();
  if (captureBacking() == CaptureBacking::ScreenCastPortal) {
    // On a Wayland session the desktop's own dialog picks the window (the picker would see the
    // X11 windows only).
    controller_->setCaptureWindowNumber(0);
    startRecord(storedVideoSource());
    return;
  }
  singleWindowView_ = makePicker(this);
  singleWindowView_->beep = [this] { host_->beep(); };
  singleWindowView_->openSheet();
}

// ---- the area-selection window -----------------------------------------------------------------

void RecordFlow::showRecordWindowOnScreenAtIndex(int index) {
  const QList<Screen> all = currentScreens();
  if (all.isEmpty()) {
    logLine(QStringLiteral("showRecordWindowOnScreenAtIndex: no screen"));
    return;
  }
  if (index < 0 || index >= all.size()) index = 0;
  controller_->setLastSelectedScreenIndex(index);
  closeRecordAreaSelectionWindow();
  areaSelectionWindow_ = std::make_unique<AreaSelectionWindow>(all, index, Rect(100, 100, 200, 200), this, defaults_);
  const Rect frame = Rect::fromQt(all[index].frame);
  areaSelectionWindow_->setRecordRect(openingArea(*defaults_, frame));
  areaSelectionWindow_->makeKeyAndOrderFront();
  areaSelectionWindow_->startAnimation();
}

void RecordFlow::closeRecordAreaSelectionWindow() {
  if (!areaSelectionWindow_) return;
  AreaSelectionWindow* w = areaSelectionWindow_.get();
  storeArea(*defaults_, w->screenRect(),
            Rect(float(w->recordXPosition()), float(w->recordYPosition()), float(w->recordWidth()),
                 float(w->recordHeight())));
  w->closeWindow();
  releaseLater(areaSelectionWindow_);
}

void RecordFlow::reshowAreaSelectionOnDisplayAtIndex(int index, bool) {
  closeRecordAreaSelectionWindow();
  showRecordWindowOnScreenAtIndex(index);
}

void RecordFlow::showRecordWindow() {
  // Only while an area is still being chosen: the display change may have come after the
  // user finished or cancelled.
  if (controller_->tavoluxState() != 1 && controller_->tavoluxState() != 3) return;
  reshowAreaSelectionOnDisplayAtIndex(controller_->lastSelectedScreenIndex(), false);
}

void RecordFlow::fixedAreaRecordStart(AreaSelectionWindow* w) {
  removeDisplayCallback();
  controller_->setCaptureRect(QRectF(w->recordXPosition(), w->recordYPosition(), w->recordWidth(), w->recordHeight()));
  closeRecordAreaSelectionWindow();
  startRecord(controller_->lastSelectedScreenIndex());
}

void RecordFlow::fixedAreaRecordCancelled(AreaSelectionWindow*) {
  removeDisplayCallback();
  closeRecordAreaSelectionWindow();
  host_->showMainWindowFront();
  controller_->setTavoluxState(0);
  if (AppHotKeys* keys = controller_->hotKeysController()) {
    keys->enableStartHotKeys(true);
    keys->enableStopPauseHotKeys(false);
  }
  host_->showMainWindowFront();
}

void RecordFlow::registerDisplayCallback() {
  if (observesDisplayChanges_) return;
  observesDisplayChanges_ = true;
  std::weak_ptr<bool> alive = alive_;
  displayCallback_ = addDisplayReconfigurationCallback([this, alive](quint32, quint32 flags) {
    if (alive.lock() && *alive.lock()) displayReconfigured(flags);
  });
}

void RecordFlow::removeDisplayCallback() {
  observesDisplayChanges_ = false;
  if (!displayCallback_) return;
  removeDisplayReconfigurationCallback(displayCallback_);
  displayCallback_ = 0;
}

void RecordFlow::displayReconfigured(quint32 flags) {
  switch (displayChanges_.change(flags & DisplayChangeBegin)) {
    case DisplayChangeCounter::Action::CloseWindow: closeRecordAreaSelectionWindow(); break;
    case DisplayChangeCounter::Action::ReshowLater: {
      std::weak_ptr<bool> alive = alive_;
      performLater(
          [this, alive] {
            if (alive.lock() && *alive.lock()) showRecordWindow();
          },
          2.0);
      break;
    }
    case DisplayChangeCounter::Action::None: break;
  }
}

// ---- the window picker -------------------------------------------------------------------------

void RecordFlow::selectedSingleWindow(const Rect& rect, qint32 windowNumber, const ProcessSerial& psn,
                                      int screenIndex) {
  controller_->setCaptureRect(rect.toQt());
  controller_->setCaptureWindowNumber(windowNumber);
  processToActivate_ = psn;
  startRecord(screenIndex);
}

// ---- preparing and starting --------------------------------------------------------------------

void RecordFlow::startRecord(int screenIndex) {
  if (!initRecordWithDisplayIndex(screenIndex)) return;
  host_->setCurrentlyIdling(false);
  hideMainWindowAndAllDocuments();
  controller_->setLastSelectedScreenIndex(screenIndex);
  defaults_->setInteger(screenIndex, kVideoSource);
  // On a Wayland session nothing records while the desktop is asked for the screen: the start
  // hint waits for its grant (the controller's flow shows it then).
  if (captureBacking() != CaptureBacking::ScreenCastPortal) showStartHint();
  controller_->startRemoteRecord();
}

void RecordFlow::showStartHint() {
  // With no tray and no countdown nothing on the screen would say how this recording ends:
  // while the recorder gets ready, a message names the stop key.
  if (delayAnimation_ || hasTray()) return;
  const QList<Screen> all = currentScreens();
  HotKey* stop = controller_->hotKeysController() ? controller_->hotKeysController()->stopHotKey() : nullptr;
  if (all.isEmpty() || !stop) return;
  const int screenIndex = controller_->lastSelectedScreenIndex();
  host_->showStartHint(all.value(screenIndex >= 0 && screenIndex < all.size() ? screenIndex : 0),
                       formatString(localizedString(QStringLiteral("StartHint_StopKey")), {stop->keyCodeFullString()}));
  startHintShownAt_ = Clock::current().now();
}

bool RecordFlow::initRecordWithDisplayIndex(std::optional<int> screenIndex) {
  host_->selectSidebarRow(0);
  delayAnimation_.reset();
  if (!defaults_->boolForKey(QStringLiteral("enableRecordDelay"))) return true;
  const QList<Screen> all = currentScreens();
  if (all.isEmpty()) return true;
  int index = screenIndex.value_or(controller_->lastSelectedScreenIndex());
  if (index < 0 || index >= all.size()) index = 0;
  const qint64 seconds = std::max<qint64>(0, defaults_->integerForKey(QStringLiteral("recordDelaySeconds")));
  QString full, shortText;
  if (AppHotKeys* keys = controller_->hotKeysController()) {
    if (HotKey* stop = keys->stopHotKey()) {
      full = stop->keyCodeFullString();
      shortText = stop->keyCodeString();
    }
  }
  delayAnimation_ = std::make_unique<DelayAnimation>(Rect::fromQt(all[index].frame), unsigned(seconds), full,
                                                      shortText, all[index]);
  std::weak_ptr<bool> alive = alive_;
  delayAnimation_->setTarget([this, alive](bool finished) {
    if (alive.lock() && *alive.lock()) delayAnimationFinished(finished);
  });
  return true;
}

void RecordFlow::hideMainWindowAndAllDocuments() {
  host_->minimiseDocumentWindows();
  // The tray stands in for the dock's menu; without one the task bar does, where the main
  // window waits minimised.
  if (hasTray())
    host_->orderMainWindowOut();
  else
    host_->minimiseMainWindow();
}

void RecordFlow::runCountdown() {
  if (!delayAnimation_) {
    delayAnimationFinished(true);
    return;
  }
  delayAnimation_->showAll();
  delayAnimation_->runDelayAnimation();
}

void RecordFlow::delayAnimationFinished(bool finished) {
  if (delayAnimation_) {
    delayAnimation_->hideAll();
    releaseLater(delayAnimation_);
  }
  if (!finished) {
    // The prepared recorder is told to quit, so that it lets go of its hot keys and a new
    // recording does not meet it still holding its bus name.
    controller_->quitWithoutRecording();
    setIdle(false);
    return;
  }
  // The start hint is read before capture starts.
  const double shown = startHintShownAt_ >= 0 ? Clock::current().now() - startHintShownAt_ : kStartHintSeconds;
  if (shown < kStartHintSeconds) {
    std::weak_ptr<bool> alive = alive_;
    performLater(
        [this, alive] {
          if (alive.lock() && *alive.lock() && controller_->hasRecorder()) startCapture();
        },
        kStartHintSeconds - shown);
    return;
  }
  startCapture();
}

void RecordFlow::startCapture() {
  hideStartHint();
  host_->hideProgram();
  if (controller_->tavoluxState() == 4 && !processToActivate_.isNull()) host_->activateProgram(processToActivate_);
  host_->setRecordDockIcon(true);
  controller_->startRecording();
}

void RecordFlow::hideStartHint() {
  if (startHintShownAt_ < 0) return;
  startHintShownAt_ = -1;
  host_->hideStartHint();
}

void RecordFlow::restoreHiddenWindows() { host_->restoreHiddenWindows(); }

void RecordFlow::setIdle(bool idle) {
  hideStartHint();
  if (!idle) host_->activateOwnProgram();
  // The start keys, the normal dock icon, state 0 and (for NO) the main window in front.
  controller_->setIdle(idle);
  host_->restoreHiddenWindows();
  releaseLater(singleWindowView_);
}

void RecordFlow::cancelChoosers() {
  hideStartHint();
  removeDisplayCallback();
  if (areaSelectionWindow_) {
    areaSelectionWindow_->closeWindow();
    releaseLater(areaSelectionWindow_);
  }
  if (singleWindowView_) {
    if (singleWindowView_->queryOverlay()) singleWindowView_->queryOverlay()->hide();
    releaseLater(singleWindowView_);
  }
  if (delayAnimation_) {
    delayAnimation_->hideAll();
    releaseLater(delayAnimation_);
  }
}

}  // namespace tvx
