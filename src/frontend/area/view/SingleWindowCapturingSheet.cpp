/*
 * Lets the user choose one window of another program by following the windows on screen. After
 * openSheet() a timer calls updateWindowList(), which notes the program in front, has the picker
 * rules choose a candidate and moves the question overlay to it. The candidate's id and a copy of
 * its details carry the choice from the last successful poll to okClicked(). Both answers hide the
 * overlay and stop the polling before the delegate hears of them.
 */
#include "frontend/area/view/SingleWindowCapturingSheet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <unistd.h>

#include "frontend/area/core/WindowPickerRules.h"
#include "frontend/area/view/CaptureOverlays.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx {

using namespace area;

SingleWindowCapturingSheet::SingleWindowCapturingSheet(SingleWindowPickerDelegate* delegate)
    : ownPid(qint64(::getpid())), delegate_(delegate) {
  windowListSource = [] { return windowList(WindowListScope::OnScreenOnly); };
  frontWindowSource = [] { return frontWindow(); };
  screensSource = [] { return screens(); };
  hasKeyWindowSource = [] { return QGuiApplication::focusWindow() != nullptr; };
  beep = [] { QApplication::beep(); };
}

SingleWindowCapturingSheet::~SingleWindowCapturingSheet() {
  std::lock_guard<std::mutex> lock(windowlistLock_);
  if (myTimer_) myTimer_->invalidate();
  myTimer_.reset();
  windowList_.clear();
}

void SingleWindowCapturingSheet::openSheet() {
  // Our own process: our windows are already hidden, so the front window now may be another
  // program's, and taking that one as ours would keep a switch back to it from counting.
  ownSerial_ = {ownPid, 0};
  // -1 means that nothing has been chosen yet. The overlay isn't shown here: the first poll that
  // gets past its checks does that.
  selectedWindowID_ = -1;
  queryOverlay_ = std::make_unique<QueryOverlayController>();
  queryOverlay_->setOkAction([this] { okClicked(); });
  queryOverlay_->setCancelAction([this] { cancelClicked(); });
  myTimer_ = Timer::scheduled(0.1, true, [this](Timer&) { updateWindowList(); });
}

bool SingleWindowCapturingSheet::isPolling() const { return myTimer_ && myTimer_->isValid(); }

void SingleWindowCapturingSheet::updateWindowList() {
  std::lock_guard<std::mutex> lock(windowlistLock_);
  if (!queryOverlay_) return;
  if (const auto front = frontWindowSource()) {
    // Noted before the early returns below, so it stays current even when the overlay isn't moved.
    // Our own windows are skipped, so the last other program is kept while one of ours is in
    // front.
    if (front->pid != ownSerial_.pid) serialToActivate_ = {front->pid, front->windowId};
  }
  windowList_ = windowListSource();
  if (windowList_.isEmpty()) return;
  // While a window of this program has the focus, the overlay and the choice stay as they were.
  if (hasKeyWindowSource()) return;

  QList<PickerWindow> candidates;
  candidates.reserve(windowList_.size());
  // The source's front-to-back order is carried over, since the rules look for the frontmost
  // window.
  for (const WindowInfo& w : windowList_)
    candidates.append({qint64(w.windowId), w.level, w.pid == ownPid, Rect::fromQt(w.windowServerFrame)});
  const qint64 overlayId = qint64(queryOverlay_->overlayWindow()->winId());
  const PickerResult result = pickCandidate(candidates, overlayId);
  // One of our own windows in front leaves the overlay and the earlier choice untouched.
  if (result.kind == PickerResult::OwnWindowInFront) return;

  const QList<Screen> all = screensSource();
  // The first screen is taken as the main one; with no screens the size is zero.
  const Size main = all.isEmpty() ? Size() : Size(float(all.first().frame.width()), float(all.first().frame.height()));
  QueryOverlayView* view = queryOverlay_->queryView();
  // The boxes' sizes are in points: on a scaled screen they take that many more pixels.
  const QScreen* primary = QGuiApplication::primaryScreen();
  const float scale = primary ? float(primary->devicePixelRatio()) : 1.0f;
  if (result.kind == PickerResult::Candidate) {
    selectedWindowID_ = result.window.windowId;
    // The whole entry is copied because okClicked() needs the window's frame, which the picker's
    // result lacks, and the next poll replaces the list.
    for (const WindowInfo& w : windowList_)
      if (qint64(w.windowId) == selectedWindowID_) selectedWindow_ = w;
    view->showNoWindowInfo(false);
    QList<Rect> frames;
    for (const Screen& s : all) frames.append(Rect::fromQt(s.frame));
    // The box is worked out from the server rectangle and the main screen's height, then held on a
    // screen using the window's global frame.
    view->setDisplayRect(keepQueryBoxOnScreen(queryBoxForWindow(result.window.serverRect, main.height, scale),
                                              Rect::fromQt(selectedWindow_.frame), frames));
  } else {
    view->showNoWindowInfo(true);
    view->setDisplayRect(noWindowBox(main, scale));
  }
  queryOverlay_->show();
}

void SingleWindowCapturingSheet::stopPolling() {
  // The mutex isn't recursive, so this must not be called by code that already holds it, such as
  // updateWindowList().
  std::lock_guard<std::mutex> lock(windowlistLock_);
  if (myTimer_) myTimer_->invalidate();
  myTimer_.reset();
}

void SingleWindowCapturingSheet::okClicked() {
  if (queryOverlay_) queryOverlay_->hide();
  stopPolling();
  if (selectedWindowID_ == -1) return;
  const qint64 windowNumber = selectedWindowID_;
  // Cleared before the delegate is called, so a second click returns above and the window isn't
  // reported twice.
  selectedWindowID_ = -1;

  // The window's rectangle in global y-up coordinates picks its screen and is handed on
  // relative to that screen.
  const Rect rect = Rect::fromQt(selectedWindow_.frame);
  const QList<Screen> all = screensSource();
  QList<Rect> frames;
  for (const Screen& s : all) frames.append(Rect::fromQt(s.frame));
  const auto index = screenIndexForWindow(rect, frames);
  if (!index) {
    logLine(QStringLiteral("Screen not found"));
    if (beep) beep();
    if (delegate_) delegate_->pickerSetIdle();
    return;
  }
  const Rect& s = frames[*index];
  // Only the origin changes: a window at (2020, 300) on a screen that starts at (1920, 0) becomes
  // (100, 300).
  const Rect local(rect.x() - s.x(), rect.y() - s.y(), rect.width(), rect.height());
  if (delegate_) delegate_->selectedSingleWindow(local, qint32(windowNumber), serialToActivate_, *index);
}

void SingleWindowCapturingSheet::cancelClicked() {
  if (queryOverlay_) queryOverlay_->hide();
  stopPolling();
  if (delegate_) delegate_->pickerSetIdle();
}

}  // namespace tvx
