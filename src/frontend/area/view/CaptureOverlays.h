#pragma once
// The capture overlays: borderless windows above everything, each showing one view and owned
// by an overlay controller.
//
//  * CaptureOverlayWindow: the overlay's window at the shielding level; clicks pass through it
//    unless its controller lets it take the mouse. (The display layer's plain X window is
//    `OverlayWindow`; this one shows a Qt view.)
//  * QueryOverlayController / QueryOverlayView: the pulsing dark box with a question and the
//    No and Yes buttons that the window picker centres on a window, or, in the no-window
//    state, a message and a Cancel button.
//  * RecordAreaOverlayController / RecordAreaOverlayView: a click-through frame around a
//    capture rectangle, faded in and, on request, out.
//
// The pulse, the fade and the button places are CaptureOverlayModels' (area/core).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/controls/view/SmallViews.h"
#include "frontend/area/core/CaptureOverlayModels.h"

class QPushButton;

namespace tvx {

class Timer;

class CaptureOverlayWindow : public QWidget {
  Q_OBJECT
 public:
  // The window takes over `view` as its content.
  explicit CaptureOverlayWindow(OverlayView* view);
  // Lets the window take mouse clicks (the question overlay's buttons).
  void setReceivesMouseEvents(bool on);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  OverlayView* view_;
};

class OverlayController {
 public:
  // Keeps `view` in a new window. A record overlay comes back to the front each time the
  // program stops being the active one.
  OverlayController(OverlayView* view, bool asRecordOverlay);
  virtual ~OverlayController();
  OverlayController(const OverlayController&) = delete;
  OverlayController& operator=(const OverlayController&) = delete;

  // Puts the window at the view's display rectangle and in front.
  void show();
  void hide();
  CaptureOverlayWindow* overlayWindow() const { return overlayWindow_; }
  OverlayView* overlayView() const { return overlayView_; }

 private:
  QPointer<CaptureOverlayWindow> overlayWindow_;
  OverlayView* overlayView_;
  QMetaObject::Connection activation_;
};

class QueryOverlayController;

class QueryOverlayView : public OverlayView {
  Q_OBJECT
 public:
  explicit QueryOverlayView(QueryOverlayController* controller);
  ~QueryOverlayView() override;

  void showNoWindowInfo(bool noWindow);
  bool showsNoWindowInfo() const { return showNoWindowInfo_; }
  void doAnim();
  void stopTimer();
  bool isPulsing() const;
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  // The picture as drawn (for tests and screenshots).
  QImage renderPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButtons();

  QPushButton* okButton_;
  QPushButton* cancelButton_;
  std::shared_ptr<Timer> animationTimer_;
  area::QueryPulse pulse_;
  area::QueryButtonLayout layout_;
  bool showNoWindowInfo_ = false;
};

class QueryOverlayController : public OverlayController {
 public:
  QueryOverlayController();
  void setOkAction(std::function<void()> action) { ok_ = std::move(action); }
  void setCancelAction(std::function<void()> action) { cancel_ = std::move(action); }
  void okClicked();
  void cancelClicked();
  QueryOverlayView* queryView() const;

 private:
  std::function<void()> ok_;
  std::function<void()> cancel_;
};

class RecordAreaOverlayController;

class RecordAreaOverlayView : public OverlayView {
  Q_OBJECT
 public:
  explicit RecordAreaOverlayView(RecordAreaOverlayController* controller);
  ~RecordAreaOverlayView() override;

  void useThinStyle(bool thin) { thinStyle_ = thin; }
  void setCaptureRect(const Rect& r) { captureRect_ = r; update(); }
  void setInsetAmount(float inset) { insetAmount_ = inset; update(); }
  void startFadeOut() { fade_.startFadeOut(); }
  void fadeInTimer();
  void stopTimer();
  bool hasFadeTimer() const { return bool(fadeInTimer_); }
  float fadeAmount() const { return fade_.dimAmount(); }
  QImage renderPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void draw(QImage& target);

  RecordAreaOverlayController* controller_;
  Rect captureRect_;
  bool thinStyle_ = false;
  std::shared_ptr<Timer> fadeInTimer_;
  area::RecordAreaFade fade_;
  float insetAmount_ = -48;
};

class RecordAreaOverlayController : public OverlayController {
 public:
  RecordAreaOverlayController();
  ~RecordAreaOverlayController() override;
  void setCaptureRect(const Rect& r);
  void setInsetAmount(float inset);
  // Moves the window's origin (global y-up).
  void setDisplayRectOrigin(Point origin);
  void startFadeOutWithTarget(std::function<void()> finished);
  void fadeOutFinished();
  void stopRecordAreaOverlayTimer();
  RecordAreaOverlayView* recordView() const;

 private:
  std::function<void()> finished_;
};

}  // namespace tvx
