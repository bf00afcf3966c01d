/*
 * Implements three widgets that paint themselves from stored state and turn mouse input into a
 * callback and a signal. Setters and event handlers change fields and call update(); the painting
 * code later reads those fields. In RolloverButton a repeating timer advances the fade and each
 * repaint uses its progress as the rollover's opacity. CompositionButton leaves it to its press
 * tracker whether it looks pressed and whether a release fires. PXButtonCell keeps the click and
 * toggle handling of QAbstractButton and replaces only the look.
 */
#include "editor/controls/view/Buttons.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
Image pictureNamed(const QString& file) { return Image::fromFile(resourcePath(QStringLiteral("images/") + file)); }

// How much of a disabled button's picture and title shows.
constexpr float kDisabledAlpha = 0.35f;

// Draws a y-up picture into a y-down QPainter rect.
void drawPicture(QPainter& p, const Image& image, const QRectF& target, qreal opacity = 1) {
  if (!image.isValid()) return;
  // Saving and restoring keeps the opacity from leaking into whatever the caller paints next.
  p.save();
  p.setOpacity(opacity);
  p.drawImage(target, image.qimage());
  p.restore();
}
}  // namespace

// ---- RolloverButton -------------------------------------------------------------------------

RolloverButton::RolloverButton(QWidget* parent) : PaintedView(parent) { setMouseTracking(true); }

// The timer's callback captures this, so it must be stopped before the button goes away.
RolloverButton::~RolloverButton() { removeTimer(); }

Image RolloverButton::makeMouseDownImage(const Image& base, const Image& rollover) {
  if (!base.isValid()) return {};
  QImage pixels = base.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The colour blend of a fixed grey over the picture, inside the picture's shape: the grey's
  // hue and saturation (none) with the picture's luminosity, so the picture turns grey.
  for (int y = 0; y < pixels.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      const QRgb c = row[x];
      // The weights add up to 100, so the grey never exceeds the largest channel and therefore
      // stays within alpha, as premultiplied pixels require. Channels 200, 100 and 50 give 12450 /
      // 100 = 124.
      const int lum = (30 * qRed(c) + 59 * qGreen(c) + 11 * qBlue(c)) / 100;
      row[x] = qRgba(lum, lum, lum, qAlpha(c));
    }
  }
  if (rollover.isValid()) {
    QPainter q(&pixels);
    // The rollover is stretched to the base's pixel size, so the two may differ in size.
    q.drawImage(QRect(QPoint(0, 0), pixels.size()), rollover.qimage());
  }
  return Image::fromQImage(pixels, base.size());
}

void RolloverButton::setBaseImage(const Image& base, const Image& rollover) {
  baseImage_ = base;
  rolloverImage_ = rollover;
  // Built here once, so that painting a pressed button needs no pixel work. It has to be remade
  // whenever either picture changes.
  mouseDownImage_ = makeMouseDownImage(base, rollover);
  update();
}

void RolloverButton::setTitle(const QString& title) {
  title_ = title;
  update();
}

void RolloverButton::removeTimer() {
  // Ownership of the timer is shared, so dropping this pointer alone need not stop it; it is
  // invalidated first.
  if (animationTimer_) animationTimer_->invalidate();
  animationTimer_.reset();
}

void RolloverButton::startFade() {
  // At most one timer may drive the fade. Without this, entering and leaving quickly would leave
  // two of them ticking and the fade would run too fast.
  removeTimer();
  animationTimer_ = Timer::scheduled(controls::RolloverFade::kInterval, true, [this](Timer&) {
    // tick() answers false when no more steps are needed. The update() after it still runs, so the
    // last step gets painted too.
    if (!fade_.tick()) removeTimer();
    update();
  });
}

void RolloverButton::enterEvent(QEnterEvent* event) {
  // A disabled button does not light up (Qt still tells it of the pointer).
  if (isEnabled()) {
    fade_.enter();
    startFade();
  }
  PaintedView::enterEvent(event);
}

void RolloverButton::leaveEvent(QEvent* event) {
  // Unlike entering, leaving does not ask whether the button is enabled, so one that was disabled
  // while lit still fades back.
  fade_.exit();
  startFade();
  PaintedView::leaveEvent(event);
}

void RolloverButton::mousePressEvent(QMouseEvent*) {
  // Any mouse button sets this, and dragging does not change it: the pressed picture stays while
  // the pointer is outside, and only the place of the release decides whether the click counts.
  mouseDownInside_ = true;
  update();
}

void RolloverButton::mouseReleaseEvent(QMouseEvent* event) {
  if (mouseDownInside_ && rect().contains(event->position().toPoint())) {
    // The callback runs before the signal, and members are still written after both, so neither
    // may delete the button on the spot; deleteLater() is the way to do that.
    if (action_) action_(this);
    emit clicked();
  }
  mouseDownInside_ = false;
  update();
}

void RolloverButton::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  if (!title_.isEmpty()) {
    QFont font;
    font.setPixelSize(11);
    // The shadow is confined to the title by this save and the restore below; otherwise the
    // picture would be drawn with it as well.
    ctx.saveGraphicsState();
    ctx.setShadow(Shadow{Size(0, -1), 0, Color::calibratedWhite(1, 0.5f)});
    ctx.drawText(title_, font, isEnabled() ? Color::blackColor() : Color::calibratedWhite(0, kDisabledAlpha),
                 Rect(b.x(), b.y(), b.width(), 16), Qt::AlignHCenter);
    ctx.restoreGraphicsState();
  }
  if (!baseImage_.isValid()) return;
  const Rect picture = controls::rolloverPictureRect(b, baseImage_.size());
  ctx.setImageInterpolation(ImageInterpolation::High);
  if (!isEnabled()) {
    // Disabled: the picture faded, without the rollover.
    ctx.drawImage(baseImage_, picture, Rect(), CompositingOperation::SourceOver, kDisabledAlpha);
  } else if (mouseDownInside_) {
    // The rollover is already part of this picture, so no fade is laid over it.
    ctx.drawImage(mouseDownImage_, picture, Rect(), CompositingOperation::SourceOver, 1);
  } else {
    // The base stays fully opaque and the rollover is blended over it: at progress 0.5 the
    // rollover shows at half strength.
    ctx.drawImage(baseImage_, picture, Rect(), CompositingOperation::SourceOver, 1);
    if (rolloverImage_.isValid() && fade_.progress() > 0)
      ctx.drawImage(rolloverImage_, picture, Rect(), CompositingOperation::SourceOver, float(fade_.progress()));
  }
}

// ---- CompositionButton ----------------------------------------------------------------------

CompositionButton::CompositionButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

// Both pictures of a pair load on the first call and are then shared by every button for the rest
// of the run, so the returned references stay valid and paintEvent() can keep their addresses. A
// failed load is kept as well and not tried again.
#define TVX_CLASS_IMAGE(fn, normal, pressed)                               \
  const Image& CompositionButton::fn(bool isPressed) {                     \
    static const Image a = pictureNamed(QStringLiteral(normal));           \
    static const Image b = pictureNamed(QStringLiteral(pressed));          \
    return isPressed ? b : a;                                              \
  }
TVX_CLASS_IMAGE(leftImage, "left.png", "leftpressed.png")
TVX_CLASS_IMAGE(middleImage, "center.png", "centerpressed.png")
TVX_CLASS_IMAGE(rightImage, "right.png", "rightpressed.png")
TVX_CLASS_IMAGE(separatorImage, "separator.png", "separatorpressed.png")
TVX_CLASS_IMAGE(singleImage, "single.png", "singlepressed.png")
#undef TVX_CLASS_IMAGE

void CompositionButton::setButtonType(int type) {
  buttonType_ = type;
  update();
}

void CompositionButton::setImage(const Image& icon) {
  buttonImage_ = icon;
  // Cleared first, so that an invalid icon does not leave the previous icon's blue version behind.
  buttonImageOn_ = {};
  if (icon.isValid()) {
    // The icon's shape in solid blue.
    QImage on = icon.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&on);
    // SourceIn takes the colour from the fill and scales it by the alpha already there, so soft
    // edges stay soft and transparent parts stay transparent.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(on.rect(), QColor(0, 0, 255));
    p.end();
    buttonImageOn_ = Image::fromQImage(on, icon.size());
  }
  update();
}

void CompositionButton::setState(int state) {
  state_ = state;
  update();
}

void CompositionButton::setButtonEnabled(bool enabled) {
  press_.setEnabled(enabled);
  setEnabled(enabled);
  update();
}

void CompositionButton::changeEvent(QEvent* event) {
  // Also reached when setEnabled() is called directly or a parent is enabled or disabled, which
  // keeps the tracker in step with the widget.
  if (event->type() == QEvent::EnabledChange) press_.setEnabled(isEnabled());
  QAbstractButton::changeEvent(event);
}

void CompositionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool pressed = press_.showsPressed();
  const controls::SegmentType type = controls::segmentType(buttonType_);
  // Stays null for a segment type other than the three below; then only the icon and the
  // separators are drawn.
  const Image* background = nullptr;
  if (type == controls::SegmentType::Left) background = &leftImage(pressed);
  if (type == controls::SegmentType::Middle) background = &middleImage(pressed);
  if (type == controls::SegmentType::Right) background = &rightImage(pressed);
  if (background) drawPicture(p, *background, rect());
  // Only state 1 selects the blue icon; other values show the normal one.
  const Image& icon = state_ == 1 ? buttonImageOn_ : buttonImage_;
  if (icon.isValid()) {
    const Size s = icon.size();
    // With a height of 24, an icon 16 high and an origin y of 3, the top lands at 24 - 3 - 16 = 5.
    const Point o = controls::iconOrigin(Size(float(width()), float(height())), s);
    // y-up origin to y-down: the icon's top is height − (y + icon height).
    drawPicture(p, icon, QRectF(o.x, height() - o.y - s.height, s.width, s.height), isEnabled() ? 1.0 : 0.5);
  }
  const Image& separator = separatorImage(pressed);
  if (separator.isValid()) {
    const qreal sw = separator.size().width;
    if (controls::separatorAtLeft(type)) drawPicture(p, separator, QRectF(0, 0, sw, height()));
    if (controls::separatorAtRight(type)) drawPicture(p, separator, QRectF(width() - sw, 0, sw, height()));
  }
}

// The mouse handlers do not call the base class, so a mouse click does not emit QAbstractButton's
// clicked(). Listeners need fired() or the callback from setTarget().
void CompositionButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  press_.press();
  update();
}

void CompositionButton::mouseMoveEvent(QMouseEvent* event) {
  if (press_.drag(rect().contains(event->position().toPoint()))) update();
}

void CompositionButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool fires = press_.release(rect().contains(event->position().toPoint()));
  update();
  // The tracker has been told of the release and the repaint requested before the action runs. The
  // signal follows the action, so the action must not destroy the button.
  if (fires) {
    if (action_) action_(this);
    emit fired();
  }
}

// ---- PXButtonCell ---------------------------------------------------------------------------

PXButtonCell::PXButtonCell(QWidget* parent) : QAbstractButton(parent) { setCheckable(true); }

void PXButtonCell::setTitle(const QString& title) {
  setText(title);
  // The alternate title: the same characters, bold, white with a soft black shadow.
  alternateTitle_ = title;
  if (!title.isEmpty()) {
    QFont bold = font();
    bold.setBold(true);
    // The bold font is set on the widget itself, so both states use it and sizeHint() measures
    // bold text. A later empty title does not undo it.
    setFont(bold);
  }
  update();
}

QSize PXButtonCell::sizeHint() const {
  const QFontMetrics m(font());
  // The margin is 8 at each side and 4 above and below: a text 40 by 14 asks for 56 by 22.
  return QSize(m.horizontalAdvance(text()) + 16, m.height() + 8);
}

void PXButtonCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const bool on = isChecked();
  if (on) {
    p.fillRect(r, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    // Inner shadow: the soft edge of a black band around the frame falls inside it.
    QImage band(r.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it has to be cleared before anything translucent is
    // drawn on it.
    band.fill(Qt::transparent);
    for (int i = 0; i < 5; ++i) {
      QPainter b(&band);
      // Five nested one-pixel outlines fade inwards with alpha 0.4, 0.32, 0.24, 0.16 and 0.08. The
      // half-pixel inset centres the pen on whole pixels.
      b.setPen(QColor::fromRgbF(0, 0, 0, 0.8 * (5 - i) / 5.0 * 0.5));
      b.drawRect(QRectF(r).adjusted(i + 0.5, i + 0.5, -i - 0.5, -i - 0.5));
    }
    p.drawImage(0, 0, band);
  } else {
    // Lighter at the top (the frame's maximum y on the y-up plane).
    QLinearGradient g(0, 0, 0, r.height());
    g.setColorAt(0, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    g.setColorAt(1, QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    p.fillRect(r, g);
  }
  // A button at its parent's left edge gets no dividing line; one further right draws it on its
  // own first pixel column.
  if (x() > 0) {
    p.setPen(Qt::black);
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, r.height()));
  }
  if (on && !alternateTitle_.isEmpty()) {
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.7));
    // The shadow is the same text one pixel to the right, drawn first so that the white text
    // covers it.
    p.drawText(r.translated(1, 0), Qt::AlignCenter, alternateTitle_);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, alternateTitle_);
  } else {
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter, text());
  }
}

}  // namespace tvx
