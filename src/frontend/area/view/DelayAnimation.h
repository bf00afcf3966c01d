#pragma once
// The countdown before a recording: a square window centred on the recording's display, above
// every other window and letting clicks through, whose view shows the seconds left in a circle
// swept once a second, how to cancel and which hot key stops the recording. A short sound
// marks each second. The end (YES) or Escape (NO) reaches the target on the main thread, after
// the current event.
//
// Escape is grabbed as a hot key while the countdown runs: a window that lets clicks through
// may never get the keyboard. The ticks and seconds are CountdownModel's (area/core).

#include <QFont>
#include <QPointer>
#include <functional>
#include <memory>

#include "frontend/area/core/CountdownModel.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Object.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class BuiltInAudioPlayer;
class DelayAnimation;
class DelayAnimationWindow;
class Timer;

class DelayAnimationView : public PaintedView {
  Q_OBJECT
 public:
  // `soundNumber` 0: silent; else the resource "CountdownSingleShort<n>.m4a".
  DelayAnimationView(const QRect& frame, const QString& cancelHotKeyFullString, int soundNumber,
                     QWidget* parent = nullptr);
  ~DelayAnimationView() override;

  void setDelayAnimation(DelayAnimation* controller) { controller_ = controller; }
  void setCounter(unsigned seconds);
  unsigned counter() const { return model_.counter(); }
  double animationProgress() const { return model_.progress(); }
  int tickCounter() const { return model_.tickCounter(); }
  bool isRunning() const;
  bool hasSound() const { return bool(playSound_); }
  // Replaces what plays the tick sound (nullptr: silent).
  void setSoundPlayer(std::function<void()> play) { playSound_ = std::move(play); }
  Rect circleRect() const { return circleRect_; }
  // The two hint lines under the circle: how to cancel, and the stop hot key (plain text).
  QStringList hintLines() const;

  void run();
  void stop(bool finished);
  void progressAnimation();
  void escKeyPressed();

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void playSound();

  DelayAnimation* controller_ = nullptr;
  Ref<BuiltInAudioPlayer> audioPlayer_;
  std::function<void()> playSound_;
  area::CountdownModel model_{5};
  QString cancelHotKeyFullString_;
  Rect circleRect_;
  QFont numberFont_;
  QFont labelFont_;
  std::shared_ptr<Timer> animationTimer_;
  quint64 escapeHotKey_ = 0;
};

class DelayAnimation {
 public:
  // The countdown on the display `displayArea` (global coordinates) of `screen`; 0 seconds
  // mean 5. Only the full hot-key text is shown. The sound number is the user default
  // "countdownSoundNumber".
  DelayAnimation(const Rect& displayArea, unsigned seconds, const QString& cancelHotKeyFullString,
                 const QString& cancelHotKeyString, const Screen& screen);
  ~DelayAnimation();
  DelayAnimation(const DelayAnimation&) = delete;
  DelayAnimation& operator=(const DelayAnimation&) = delete;

  void setTarget(std::function<void(bool finished)> target) { target_ = std::move(target); }
  void showAll();
  void runDelayAnimation();
  void hideAll();
  DelayAnimationWindow* window() const;
  DelayAnimationView* view() const { return view_; }
  // Hands the state to the target on the main thread, after the current event.
  void stopDelayAnimationWithState(bool finished);

 private:
  QPointer<DelayAnimationWindow> window_;
  DelayAnimationView* view_ = nullptr;
  std::function<void(bool)> target_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tvx
