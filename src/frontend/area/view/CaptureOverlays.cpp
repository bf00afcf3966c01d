/*
 * Builds the overlay windows, paints their contents and runs their timers. A controller wraps its
 * view in a window that becomes the view's parent, and show() places that window by the view's
 * display rectangle. The question view pulses from its construction until its timer is stopped,
 * which a button click does before the stored action runs. The recording frame starts its fade
 * timer when first drawn, and the end of the fade travels from the view to the controller and on
 * to the stored callback. Both views paint into an offscreen picture and copy it to the widget.
 */
#include "frontend/area/view/CaptureOverlays.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include "frontend/area/view/CaptureStrings.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

using namespace area;

namespace {

// A y-up rectangle of the screen's pixels as the overlay window's frame, in Qt's logical
// coordinates (the pixels divided by the screen's scale).
QRect qtFrame(const Rect& global) {
  return screen::qtRectForServerRect(coordinateSpace().toServer(global.toQt()));
}

// A y-up rectangle of a view of height `h` as a widget rectangle.
QRect widgetRect(const Rect& r, int h) {
  // The y axis is turned over: in a view 200 high, a rectangle at y 20 with height 30 ends at 50
  // and so has its widget top at 150.
  return QRect(int(r.x()), int(h - r.maxY()), int(r.width()), int(r.height()));
}

}  // namespace

// ---- the window --------------------------------------------------------------------------------

CaptureOverlayWindow::CaptureOverlayWindow(OverlayView* view)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      view_(view) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (screen::hasCompositingManager()) setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QStringLiteral("Tavolux Overlay"));
  resize(160, 16);
  // As the window's child, the view is deleted together with it. resizeEvent uses view_ unchecked,
  // so the view must live as long as the window.
  view_->setParent(this);
  view_->move(0, 0);
  view_->resize(size());
}

void CaptureOverlayWindow::setReceivesMouseEvents(bool on) {
  // Changing a window flag makes Qt hide the window, so its visibility is read first and restored
  // afterwards.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowTransparentForInput, !on);
  if (visible) show();
}

void CaptureOverlayWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->resize(event->size());
}

// ---- OverlayController -------------------------------------------------------------------------

OverlayController::OverlayController(OverlayView* view, bool asRecordOverlay)
    : overlayWindow_(new CaptureOverlayWindow(view)), overlayView_(view) {
  if (asRecordOverlay) {
    QPointer<CaptureOverlayWindow> window = overlayWindow_;
    activation_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, overlayWindow_,
                                   [window](Qt::ApplicationState state) {
                                     if (window && state != Qt::ApplicationActive && window->isVisible()) window->raise();
                                   });
  }
}

OverlayController::~OverlayController() {
  // An overlay that is not a record overlay holds an empty connection here, for which disconnect
  // does nothing.
  QObject::disconnect(activation_);
  // This deletes the view as well, as the window's child. Derived destructors run earlier and can
  // still use it.
  delete overlayWindow_;
}

void OverlayController::show() {
  // Read at each show, so a display rectangle changed while the window was hidden takes effect
  // here.
  overlayWindow_->setGeometry(qtFrame(overlayView_->displayRect()));
  overlayWindow_->show();
  overlayWindow_->raise();
  overlayWindow_->update();
}

void OverlayController::hide() { overlayWindow_->hide(); }

// ---- the question overlay ----------------------------------------------------------------------

QueryOverlayView::QueryOverlayView(QueryOverlayController* controller)
    : OverlayView(static_cast<OverlayController*>(controller)), layout_(initialQueryButtons()) {
  setFocusPolicy(Qt::NoFocus);
  okButton_ = new QPushButton(captureText("Yes"), this);
  cancelButton_ = new QPushButton(captureText("No"), this);
  for (QPushButton* b : {okButton_, cancelButton_}) b->setFocusPolicy(Qt::NoFocus);
  // The controller is still being built when this constructor runs, so it is captured for later
  // clicks and not called yet.
  QObject::connect(okButton_, &QPushButton::clicked, this, [controller] { controller->okClicked(); });
  QObject::connect(cancelButton_, &QPushButton::clicked, this, [controller] { controller->cancelClicked(); });
  placeButtons();
  // A timer tick that comes after the view is gone finds a null pointer and does nothing.
  QPointer<QueryOverlayView> self(this);
  animationTimer_ = Timer::scheduled(1.0 / 24, true, [self](Timer&) {
    if (self) self->doAnim();
  });
}

QueryOverlayView::~QueryOverlayView() { stopTimer(); }

bool QueryOverlayView::isPulsing() const { return animationTimer_ && animationTimer_->isValid(); }

void QueryOverlayView::doAnim() { setDimAmount(pulse_.step()); }

void QueryOverlayView::stopTimer() {
  // A click and the destructor both come here, so a second call must find nothing left to do.
  if (!animationTimer_) return;
  animationTimer_->invalidate();
  animationTimer_.reset();
}

void QueryOverlayView::showNoWindowInfo(bool noWindow) {
  showNoWindowInfo_ = noWindow;
  // Replaced first, because the label, the Yes button's visibility and the placement below all
  // read the new layout.
  layout_ = queryButtons(noWindow);
  cancelButton_->setText(captureText(layout_.noIsCancel ? "Cancel" : "No"));
  okButton_->setEnabled(layout_.yesVisible);
  okButton_->setVisible(layout_.yesVisible);
  placeButtons();
  update();
}

void QueryOverlayView::placeButtons() {
  okButton_->setGeometry(widgetRect(layout_.yes, height()));
  cancelButton_->setGeometry(widgetRect(layout_.no, height()));
}

void QueryOverlayView::resizeEvent(QResizeEvent* event) {
  OverlayView::resizeEvent(event);
  placeButtons();
}

QImage QueryOverlayView::renderPicture() {
  Image image(Size(float(width()), float(height())), 1);
  if (!image.isValid()) return {};
  {
    GraphicsContext ctx(image);
    GraphicsContextScope scope(ctx);
    const Rect b(0, 0, float(width()), float(height()));
    ctx.fillRect(b, CompositingOperation::Clear);
    // The no-window message has a steady half-opaque box; the question follows the pulse, where an
    // amount of 1.2 would be drawn as 1.
    ctx.setFillColor(Color::calibratedWhite(0, showNoWindowInfo_ ? 0.5f : std::min(dimAmount(), 1.0f)));
    ctx.fillPath(Path::withRoundedRect(b, 4, 4));
    const QString text = captureText(showNoWindowInfo_ ? "NoWindowsThere" : "RecordThisWindow");
    QFont font = systemFontOfSize(16);
    font.setBold(true);
    const Rect box = GraphicsContext::boundingRectOfText(text, font, b.size, Qt::AlignCenter);
    Shadow shadow;
    shadow.color = Color::blackColor();
    shadow.blurRadius = 4;
    shadow.offset = {1, -1};
    ctx.setShadow(shadow);
    // Centred, then moved by 20 vertically: in a view of 200 by 100, a text box of 120 by 20 lands
    // at x 40, y 60.
    const float x = (b.width() - box.width()) / 2, y = (b.height() - box.height()) / 2 + 20;
    ctx.drawText(text, font, Color::whiteColor(), Rect(x, y, box.width() + 1, box.height()), Qt::AlignCenter);
    ctx.clearShadow();
  }
  return image.qimage();
}

void QueryOverlayView::paintEvent(QPaintEvent*) {
  const QImage picture = renderPicture();
  QPainter painter(this);
  // Source mode replaces pixels together with their alpha; blending would lay the translucent
  // picture over what is already there.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, picture);
}

QueryOverlayController::QueryOverlayController() : OverlayController(new QueryOverlayView(this), false) {
  overlayWindow()->setReceivesMouseEvents(true);
}

QueryOverlayView* QueryOverlayController::queryView() const { return static_cast<QueryOverlayView*>(overlayView()); }

void QueryOverlayController::okClicked() {
  // Stopped before the action runs. Only the view's constructor starts this timer, so the pulse
  // does not come back when the overlay is shown again.
  queryView()->stopTimer();
  if (ok_) ok_();
}

void QueryOverlayController::cancelClicked() {
  queryView()->stopTimer();
  if (cancel_) cancel_();
}

// ---- the record-area overlay -------------------------------------------------------------------

RecordAreaOverlayView::RecordAreaOverlayView(RecordAreaOverlayController* controller)
    : OverlayView(static_cast<OverlayController*>(controller)), controller_(controller) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

RecordAreaOverlayView::~RecordAreaOverlayView() { stopTimer(); }

// Runs on each tick, 30 times a second. Reaching the end of the fade does not stop the timer; that
// takes stopTimer.
void RecordAreaOverlayView::fadeInTimer() {
  const bool finished = fade_.tick();
  // The fade's amount changes; the frame does not depend on it, so nothing is redrawn.
  if (finished && controller_) controller_->fadeOutFinished();
}

void RecordAreaOverlayView::stopTimer() {
  if (!fadeInTimer_) return;
  fadeInTimer_->invalidate();
  fadeInTimer_.reset();
}

void RecordAreaOverlayView::draw(QImage& target) {
  // The fade begins with the first drawing, not with construction. Since stopTimer empties the
  // pointer, a later paint starts a timer again.
  if (!fadeInTimer_) {
    QPointer<RecordAreaOverlayView> self(this);
    fadeInTimer_ = Timer::scheduled(1.0 / 30, true, [self](Timer&) {
      if (self) self->fadeInTimer();
    });
  }
  Image image = Image::fromQImage(target);
  {
    GraphicsContext ctx(image);
    GraphicsContextScope scope(ctx);
    Path path;
    if (!thinStyle_) {
      // A negative inset grows the rectangle: with the default of -48, a side from 200 to 300
      // becomes 152 to 348.
      path = Path::withRect(captureRect_.insetBy(insetAmount_, insetAmount_));
      path.setLineWidth(2);
      ctx.setStrokeColor(Color::calibratedRGB(1, 0, 0, 0.75f));
    } else {
      path = Path::withRect(captureRect_.insetBy(-2, -2));
      path.setLineWidth(0);
      path.setLineDash({5, 40}, 0);
      ctx.setStrokeColor(Color::blackColor());
    }
    ctx.strokePath(path);
  }
  target = image.qimage();
}

QImage RecordAreaOverlayView::renderPicture() {
  QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so without the fill the area around the frame would show
  // leftovers from memory.
  picture.fill(Qt::transparent);
  draw(picture);
  return picture;
}

void RecordAreaOverlayView::paintEvent(QPaintEvent*) {
  const QImage picture = renderPicture();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, picture);
}

RecordAreaOverlayController::RecordAreaOverlayController() : OverlayController(new RecordAreaOverlayView(this), true) {}

// The timer is stopped while the view still exists; the base destructor then deletes the window
// and the view.
RecordAreaOverlayController::~RecordAreaOverlayController() { recordView()->stopTimer(); }

RecordAreaOverlayView* RecordAreaOverlayController::recordView() const {
  return static_cast<RecordAreaOverlayView*>(overlayView());
}

void RecordAreaOverlayController::setCaptureRect(const Rect& r) { recordView()->setCaptureRect(r); }
void RecordAreaOverlayController::setInsetAmount(float inset) { recordView()->setInsetAmount(inset); }

void RecordAreaOverlayController::setDisplayRectOrigin(Point origin) {
  Rect r = recordView()->displayRect();
  r.origin = origin;
  recordView()->setDisplayRect(r);
  // The origin is the lower-left corner but move() wants the top-left one, so the whole rectangle
  // is converted, height included. The view keeps the new rectangle, so a later show() uses the
  // same place.
  overlayWindow()->move(qtFrame(r).topLeft());
}

void RecordAreaOverlayController::startFadeOutWithTarget(std::function<void()> finished) {
  finished_ = std::move(finished);
  recordView()->startFadeOut();
}

void RecordAreaOverlayController::fadeOutFinished() {
  if (finished_) finished_();
}

void RecordAreaOverlayController::stopRecordAreaOverlayTimer() { recordView()->stopTimer(); }

}  // namespace tvx
