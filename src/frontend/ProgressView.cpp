/*
 * Covers a widget with a dark layer, a white message and an activity indicator, and keeps mouse
 * and wheel events from going further. The constructor sets the view's place, works out the
 * spinner's frame and margin shares, then sets the message. `indicatorFrame_` is the shared state:
 * construction, resizing and the switch to a bar write it, and `placeIndicator` turns it into the
 * child's widget geometry. A height change of the parent arrives through the event filter, resizes
 * the view and so leads back to the same placement.
 */
#include "frontend/ProgressView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {

constexpr float kSpinnerSide = 32;
constexpr float kMessageRaise = 64;
constexpr float kBarInset = 20;
constexpr float kBarHeight = 16;

// An indeterminate spinning indicator: twelve spokes fading round the circle.
class SpinningIndicator : public QWidget {
 public:
  explicit SpinningIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks on it belong to the overlay
    // Twelve steps of 80 ms make a turn in 0.96 s. The timer stays stopped until
    // `setAnimating(true)`.
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      step_ = (step_ + 1) % kSpokes;
      update();
    });
  }
  void setAnimating(bool on) {
    if (on)
      timer_.start();
    else
      timer_.stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    QPen pen(Qt::white);
    pen.setWidthF(side / 12.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
      QColor c(Qt::white);
      // Adding `kSpokes` keeps the remainder from going negative. At step 0 spoke 0 has alpha 0.25
      // and spoke 11 has 1; at step 1 spoke 0 becomes the bright one, so the light travels
      // clockwise.
      c.setAlphaF(0.25 + 0.75 * ((i - step_ + kSpokes) % kSpokes) / double(kSpokes - 1));
      pen.setColor(c);
      p.setPen(pen);
      p.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
      p.rotate(360.0 / kSpokes);
    }
  }

 private:
  static constexpr int kSpokes = 12;
  QTimer timer_;
  int step_ = 0;
};

// With no free space the share falls back to one half, which avoids a division by zero.
float share(float margin, float freeSpace) { return freeSpace > 0 ? margin / freeSpace : 0.5f; }

}  // namespace

ProgressView::ProgressView(const Rect& frame, QWidget* parent) : PaintedView(parent) {
  const float w = frame.width(), h = frame.height();
  if (parent) {
    // The frame is y-up in the parent; Qt places the view from its top edge.
    setGeometry(int(std::lround(frame.x())), int(std::lround(parent->height() - frame.maxY())), int(w), int(h));
    parentHeight_ = parent->height();
    parent->installEventFilter(this);
  } else {
    resize(int(w), int(h));
  }
  setMouseTracking(true);  // mouse moves end here too

  indicatorFrame_ = Rect(w / 2, h / 2, kSpinnerSide, kSpinnerSide);
  // In a view 432 wide the spinner starts at 216 of 400 free points, a share of 0.54.
  marginShareX_ = share(indicatorFrame_.x(), w - kSpinnerSide);
  marginShareY_ = share(indicatorFrame_.y(), h - kSpinnerSide);
  progressIndicator_ = new SpinningIndicator(this);
  placeIndicator();
  setText(localizedString(QStringLiteral("WaitWhileFinish")));
}

ProgressView::~ProgressView() = default;

void ProgressView::enableAnimation(bool on) {
  // `spinner_` guards the downcast: once a bar has replaced the spinner, the call does nothing.
  if (spinner_) static_cast<SpinningIndicator*>(progressIndicator_.data())->setAnimating(on);
}

void ProgressView::setText(const QString& text) {
  text_ = text;
  setNeedsDisplayInRect({});
}

void ProgressView::setDetail(const QString& detail) {
  detail_ = detail;
  setNeedsDisplayInRect({});
}

// The view owns the bar as its child. A further call deletes the earlier bar, so a pointer kept
// from before must be dropped.
QProgressBar* ProgressView::showDeterminateProgressBar() {
  delete progressIndicator_;
  spinner_ = false;
  const Rect inset(kBarInset, kBarInset, float(width()) - 2 * kBarInset, float(height()) - 2 * kBarInset);
  // The bar's lower edge lies on the view's middle: a 400 × 300 view gives (20, 150, 360, 16).
  indicatorFrame_ = Rect(inset.x(), inset.y() + inset.height() / 2, inset.width(), kBarHeight);
  auto* bar = new QProgressBar(this);
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  progressIndicator_ = bar;
  placeIndicator();
  // A child added to a view already on screen stays hidden until it is shown explicitly.
  bar->show();
  return bar;
}

Point ProgressView::messageOrigin(Size bounds, Size textSize) {
  // Bounds 400 × 300 and text 200 × 24 give (100, 202). Text wider than the view gets a negative x
  // and overhangs both sides equally.
  return {(bounds.width - textSize.width) / 2, (bounds.height - textSize.height) / 2 + kMessageRaise};
}

QFont ProgressView::messageFont() {
  QFont font = systemFontOfSize(20);
  font.setBold(true);
  return font;
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  ctx.setFillColor(Color::deviceWhite(0, 0.6f));
  ctx.fillRect(dirty);
  const QFont font = messageFont();
  // Laid out from the full bounds, not from `dirty`, so a partial repaint puts the text in the
  // same place.
  const Point origin = messageOrigin(bounds().size, GraphicsContext::sizeOfText(text_, font));
  ctx.saveGraphicsState();
  ctx.setShadow(Shadow{Size(2, -2), 4, Color::blackColor()});
  ctx.drawText(text_, font, Color::whiteColor(), origin);
  if (!detail_.isEmpty()) {
    QFont small = font;
    small.setBold(false);
    small.setPointSizeF(font.pointSizeF() * 0.7);
    // With the message at y 202 and a detail 16 high, the detail starts at 180 and its top ends 6
    // points below the message.
    const Size size = GraphicsContext::sizeOfText(detail_, small);
    // Centred across, just under the message.
    ctx.drawText(detail_, small, Color::whiteColor(),
                 Point((bounds().size.width - size.width) / 2, origin.y - size.height - 6));
  }
  ctx.clearShadow();
  ctx.restoreGraphicsState();
}

void ProgressView::placeIndicator() {
  // The origin on whole points keeps the indicator's size on the pixel grid.
  const Rect f = indicatorFrame_;
  if (progressIndicator_)
    progressIndicator_->setGeometry(toWidget(Rect(std::round(f.x()), std::round(f.y()), f.width(), f.height())));
}

void ProgressView::resizeEvent(QResizeEvent* event) {
  PaintedView::resizeEvent(event);
  if (spinner_) {
    // Resized to 232 wide, a share of 0.54 puts the spinner at 0.54 × 200 = 108.
    indicatorFrame_ = Rect(marginShareX_ * (float(width()) - kSpinnerSide),
                           marginShareY_ * (float(height()) - kSpinnerSide), kSpinnerSide, kSpinnerSide);
  }
  // A bar keeps its frame from the bottom edge (y-up), as it was made.
  placeIndicator();
}

bool ProgressView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // Top and bottom margins stay: the view takes the parent's change of height, not of width.
    const int h = parentWidget()->height();
    // A parent going from 500 to 450 takes a 300-high view to 250. The height stops at 0 when the
    // parent shrinks by more than the view has.
    if (parentHeight_ >= 0 && h != parentHeight_) resize(width(), std::max(0, height() + h - parentHeight_));
    parentHeight_ = h;
  }
  return PaintedView::eventFilter(watched, event);
}

// Accepting the event stops Qt from passing it on to the parent widget; the handlers below do the
// same.
void ProgressView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ProgressView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ProgressView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ProgressView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ProgressView::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace tvx
