/*
 * Counts down on a small window and reports how the countdown ended. run() starts a repeating
 * timer whose ticks go through progressAnimation(), which advances the countdown model, plays the
 * sound at each new second and asks for a repaint drawn from the model's counter and progress. The
 * last tick and Escape both end in stop(), which drops the timer and the hot key before it tells
 * the controller. The controller owns the window, places it for the given display area and passes
 * the result to its target in a later turn of the event loop.
 */
#include "frontend/area/view/DelayAnimation.h"

#include <QKeyEvent>
#include <cmath>

#include "audio/BuiltInAudioPlayer.h"
#include "editor/controls/view/SmallViews.h"
#include "frontend/area/view/CaptureStrings.h"
#include "platform/display/HotKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

using namespace area;

namespace {
// The X11 keysym of Escape, which is what the hot-key grab takes; keyPressEvent() compares with
// Qt's own key code instead.
constexpr quint32 kEscapeKeySym = 0xff1b;
}

// ---- the view ----------------------------------------------------------------------------------

DelayAnimationView::DelayAnimationView(const QRect& frame, const QString& cancelHotKeyFullString, int soundNumber,
                                       QWidget* parent)
    : PaintedView(parent), cancelHotKeyFullString_(cancelHotKeyFullString) {
  setGeometry(frame);
  setFocusPolicy(Qt::StrongFocus);
  // With sound number 0, or when no player could be made, playSound_ stays empty and the countdown
  // runs silently.
  if (soundNumber != 0) {
    audioPlayer_ = BuiltInAudioPlayer::initWithPath(
        resourcePath(QStringLiteral("sounds/CountdownSingleShort%1.m4a").arg(soundNumber)));
    if (audioPlayer_) {
      BuiltInAudioPlayer* player = audioPlayer_.get();
      // The raw pointer is good for as long as the view lives, because audioPlayer_ keeps the
      // player and is declared before playSound_, so it is destroyed after it.
      playSound_ = [player] { player->play(); };
    }
  }
  const float w = float(frame.width()), h = float(frame.height());
  // Both fonts scale with the view: at 500 by 500 the hints get size 16 and the digits 350 / 2.1,
  // about 167.
  labelFont_ = fontWithNameAndSize(QStringLiteral("Helvetica"), 0.032 * h);
  labelFont_.setStyleHint(QFont::SansSerif);
  const float c = 0.7f * std::min(w, h);
  numberFont_ = fontWithNameAndSize(QStringLiteral("Monaco"), c / 2.1);
  numberFont_.setStyleHint(QFont::Monospace);
  // Must follow the label font's setup, since the font's ascent goes into the circle's placement.
  circleRect_ = countdownCircleRect({w, h}, float(QFontMetricsF(labelFont_).ascent()));
}

DelayAnimationView::~DelayAnimationView() {
  // Destroying a running view cancels the timer and the grab but, unlike stop(), reports nothing
  // to the controller.
  if (animationTimer_) animationTimer_->invalidate();
  if (escapeHotKey_) unregisterHotKey(escapeHotKey_);
}

// drawRect() reads these two by index, so both must be present and in this order.
QStringList DelayAnimationView::hintLines() const {
  return {captureText("CancelWithESC"), captureText("StopCaptureString") + QLatin1Char(' ') + cancelHotKeyFullString_};
}

void DelayAnimationView::setCounter(unsigned seconds) { model_ = CountdownModel(seconds); }

bool DelayAnimationView::isRunning() const { return animationTimer_ && animationTimer_->isValid(); }

void DelayAnimationView::playSound() {
  if (playSound_) playSound_();
}

void DelayAnimationView::run() {
  // The model's ticks ask for a sound only when a further second begins, so the first one is
  // played here.
  playSound();
  // Both callbacks hold a QPointer, which turns null when the view is destroyed, so a late tick or
  // key press does nothing.
  QPointer<DelayAnimationView> self(this);
  animationTimer_ = Timer::scheduled(1.0 / CountdownModel::kTicksPerSecond, true, [self](Timer&) {
    if (self) self->progressAnimation();
  });
  if (!escapeHotKey_) {
    escapeHotKey_ = registerHotKey(kEscapeKeySym, 0, [self] {
      if (self) self->escKeyPressed();
    });
  }
}

void DelayAnimationView::progressAnimation() {
  // A tick that arrives after stop() must not advance the model or end the countdown a second
  // time.
  if (!isRunning()) return;
  switch (model_.tick()) {
    case CountdownModel::Tick::NextSecond: playSound(); break;
    // The controller only queues the call to its target, so the view still exists for the update()
    // below.
    case CountdownModel::Tick::Finished: stop(true); break;
    case CountdownModel::Tick::Running: break;
  }
  update();
}

void DelayAnimationView::escKeyPressed() {
  // Escape can arrive through the grab and through keyPressEvent(); whichever comes second finds
  // no timer, so the end is reported once.
  if (isRunning()) stop(false);
}

void DelayAnimationView::stop(bool finished) {
  if (animationTimer_) {
    animationTimer_->invalidate();
    animationTimer_.reset();
  }
  // Zeroing the handle lets a later run() grab the key again and keeps the destructor from
  // releasing it twice.
  if (escapeHotKey_) {
    unregisterHotKey(escapeHotKey_);
    escapeHotKey_ = 0;
  }
  if (controller_) controller_->stopDelayAnimationWithState(finished);
}

void DelayAnimationView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) escKeyPressed();
}

void DelayAnimationView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  // Wipes the previous frame first: the panel is half transparent and has round corners, so old
  // pixels would show through and around it.
  ctx.fillRect(b, CompositingOperation::Clear);
  ctx.setFillColor(Color::calibratedWhite(0.5f, 0.5f));
  ctx.fillPath(Path::withRoundedRect(b, 10, 10));

  const CountdownTones tones = countdownTones(model_.counter(), model_.progress());
  const Color white = Color::whiteColor();

  // The two hint lines, as plain text.
  const float y0 = 0.05f * b.height();
  const QStringList lines = hintLines();
  const QString& line1 = lines[0];
  const QString& line2 = lines[1];
  const Size s1 = GraphicsContext::sizeOfText(line1, labelFont_);
  const Size s2 = GraphicsContext::sizeOfText(line2, labelFont_);
  ctx.drawText(line1, labelFont_, white, Point((b.width() - s1.width) / 2, y0));
  ctx.drawText(line2, labelFont_, white, Point((b.width() - s2.width) / 2, y0 + s1.height + 0.025f * b.width()));

  ctx.saveGraphicsState();
  // The background, sweep, number and cross are all cut off at the circle's edge until the
  // graphics state is restored.
  ctx.clipToPath(Path::withOvalInRect(circleRect_));
  ctx.setFillColor(tones.background);
  ctx.fillRect(circleRect_);

  const Point c(circleRect_.midX(), circleRect_.midY());
  const float r = circleRect_.width() / 2;
  const double p = model_.progress();
  // At progress 0 the arc would begin and end at the same angle, so only the plain background is
  // shown.
  if (p > 0) {
    Path sweep;
    sweep.moveTo(c.x, c.y + r);
    sweep.lineTo(c);
    sweep.lineTo(sweepPoint(c, r, p));
    // The arc ends at 90 degrees, the direction of the first point (c.x, c.y + r), and begins at
    // 90 - 360 * p: 0 degrees at p = 0.25, -180 at p = 0.75.
    sweep.appendArc(c, r, float(90 - 360 * p), 90, true);
    sweep.closePath();
    ctx.setFillColor(tones.sweep);
    ctx.fillPath(sweep);
  }

  const QString number = QString::number(model_.counter());
  const Size ns = GraphicsContext::sizeOfText(number, numberFont_);
  ctx.drawText(number, numberFont_, white, Point(c.x - ns.width / 2, c.y - ns.height / 2));

  // Stroked after the number, so the cross lies over the digits; its lines start at the view's
  // edge and rely on the clip to trim them.
  Path cross;
  cross.moveTo(0, c.y);
  cross.lineTo(circleRect_.maxX(), c.y);
  cross.moveTo(c.x, 0);
  cross.lineTo(c.x, circleRect_.maxY());
  cross.setLineWidth(4);
  ctx.setStrokeColor(Color::calibratedWhite(0.2f, 1));
  ctx.strokePath(cross);
  ctx.restoreGraphicsState();
}

// ---- the controller ----------------------------------------------------------------------------

DelayAnimation::DelayAnimation(const Rect& displayArea, unsigned seconds, const QString& cancelHotKeyFullString,
                               const QString&, const Screen&) {
  const Rect frame = countdownWindowFrame(displayArea);
  const int n = int(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("countdownSoundNumber")));
  window_ = new DelayAnimationWindow;
  window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  // Without a compositing manager an X11 window can't blend with what lies beneath it, so
  // translucency is asked for only when there is one.
  if (screen::hasCompositingManager()) window_->setAttribute(Qt::WA_TranslucentBackground);
  window_->setWindowTitle(QStringLiteral("Tavolux Countdown"));
  // The frame goes from global to server to Qt coordinates, which can change its size, so the view
  // below is measured from the window and not from the frame.
  window_->setGeometry(screen::qtRectForServerRect(coordinateSpace().toServer(frame.toQt())));
  view_ = new DelayAnimationView(QRect(0, 0, window_->width(), window_->height()), cancelHotKeyFullString, n,
                                 window_);
  view_->setDelayAnimation(this);
  view_->setCounter(seconds);
}

DelayAnimationWindow* DelayAnimation::window() const { return window_; }

DelayAnimation::~DelayAnimation() {
  *alive_ = false;
  // The view is the window's child and goes with it, which also ends its timer and grab; the
  // QPointer makes this a no-op if the window is already gone.
  delete window_;
}

void DelayAnimation::showAll() {
  window_->show();
  window_->raise();
}

void DelayAnimation::runDelayAnimation() { view_->run(); }

void DelayAnimation::hideAll() {
  window_->hide();
  view_->update();
}

void DelayAnimation::stopDelayAnimationWithState(bool finished) {
  // The queued call may outlive this object: the weak pointer then finds nothing and the target
  // isn't called. The target is copied so that it may delete this controller while it runs.
  std::weak_ptr<bool> alive = alive_;
  auto target = target_;
  performLater([alive, target, finished] {
    if (alive.lock() && *alive.lock() && target) target(finished);
  });
}

}  // namespace tvx
