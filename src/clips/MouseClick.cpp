#include "clips/MouseClick.h"

#include <algorithm>

#include "clips/FilterChain.h"
#include "clips/MouseVisualization.h"
#include "composition/Helpers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/imaging/Filter.h"

namespace tvx {

namespace {
int gLastClickedMouseButton = 0;

const Image& resourceImage(const char* file) {
  static QHash<QString, Image> images;
  const QString name = QString::fromLatin1(file);
  auto it = images.find(name);
  if (it == images.end()) it = images.insert(name, Image::fromFile(resourcePath(QStringLiteral("images/") + name)));
  return it.value();
}

Shadow labelShadow() {
  Shadow s;
  s.color = Color::deviceWhite(0.2f, 0.5f);
  s.blurRadius = 2;
  s.offset = Size(2, -2);
  return s;
}
}  // namespace

void MouseClick::resetLastClickedMouseButton() { gLastClickedMouseButton = 0; }

MouseClick::MouseClick(Point point, bool down, int buttonNumber, quint32 clickCount, float wheelX, float wheelY,
                       bool cocoaEvent, UserDefaults* defaults)
    : point_(point), down_(down), buttonNumber_(buttonNumber), cocoaEvent_(cocoaEvent), clickCount_(clickCount),
      wheelX_(wheelX), wheelY_(wheelY) {
  clickDate_ = Clock::current().now();
  UserDefaults& d = defaults ? *defaults : UserDefaults::standardUserDefaults();
  // The click preferences' initial values, for the keys that have none yet.
  QVariantMap missing;
  const QVariantMap initial = MouseVisualization::clickPreferenceInitialValues();
  for (auto it = initial.cbegin(); it != initial.cend(); ++it)
    if (!d.objectForKey(it.key()).isValid()) missing.insert(it.key(), it.value());
  if (!missing.isEmpty()) d.registerDefaults(missing);
  dur_ = float(d.doubleForKey(QStringLiteral("mouseClickDuration")));
  str_ = int(d.integerForKey(QStringLiteral("mouseClickStrength")));
  siz_ = int(d.integerForKey(QStringLiteral("mouseClickSize")));
  filled_ = d.boolForKey(QStringLiteral("mouseClickFilled"));
  visualizeClicks_ = d.boolForKey(QStringLiteral("visualizeMouseClicks"));
  visualizeLabels_ = d.boolForKey(QStringLiteral("visualizeButtonLabels"));
  visualizeWheel_ = d.boolForKey(QStringLiteral("showMouseWheel"));
  visualizeCount_ = d.boolForKey(QStringLiteral("showClickCount"));
  font_ = MouseVisualization::archivedFontForKey(d, QStringLiteral("mouseFont"), systemFontOfSize(14));
  leftMouseColor_ = MouseVisualization::archivedColorForKey(d, QStringLiteral("mouseColorLeft"), Color::blueColor());
  rightMouseColor_ = MouseVisualization::archivedColorForKey(d, QStringLiteral("mouseColorRight"), Color::redColor());
  mouseLabelColor_ = MouseVisualization::archivedColorForKey(d, QStringLiteral("mouseLabelColor"), Color::blackColor());
  if (buttonNumber != gLastClickedMouseButton) {
    clickCount_ = 1;
    gLastClickedMouseButton = buttonNumber;
  }
  if (cocoaEvent) {
    buttonNumber_ = buttonNumber + 1;
  } else {
    leftMouseColor_ = colorBySwappingRedAndBlue(leftMouseColor_);
    rightMouseColor_ = colorBySwappingRedAndBlue(rightMouseColor_);
    mouseLabelColor_ = colorBySwappingRedAndBlue(mouseLabelColor_);
  }
}

void MouseClick::setClickCount(quint32 count) {
  clickCount_ = count;
  clickDate_ = Clock::current().now();
}

double MouseClick::elapsedTime() const { return Clock::current().now() - clickDate_; }

void MouseClick::drawWithGrabRect(const Rect& r, double) {
  const double q = dur_ > 0 ? elapsedTime() / double(dur_) : 1.0;
  if (!(q > 0) || q >= 1) {
    deferred_ = true;
    return;
  }
  const Point p(point_.x - r.x(), point_.y - r.y());
  const float fq = float(q);
  if (buttonNumber_ <= 65534) {
    if (visualizeClicks_) doMouseClickAnimation(fq, p);
    if (visualizeLabels_) showButtonLabels(fq, p);
  }
  if (visualizeCount_ && clickCount_ >= 2) showClickCount(fq, p);
  if (visualizeWheel_) showMouseWheel(fq, p);
}

void MouseClick::doMouseClickAnimation(float q, Point p) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx || buttonNumber_ < 0) return;
  const Color ring = buttonNumber_ == 1 ? leftMouseColor_ : rightMouseColor_;
  GraphicsStateSaver saver(*ctx);
  Shadow s;
  s.color = Color::deviceWhite(0.2f, 0.5f);
  s.blurRadius = 7;
  s.offset = Size(3, -3);
  ctx->setShadow(s);
  const int n = str_;
  for (int k = 0; k < n; ++k) {
    const int i = n - k;
    const float a = 1 - float(i) * q;
    if (!(a > 0)) continue;
    const float rho = float(siz_) * q * float(i);
    Path oval = Path::withOvalInRect(Rect(p.x - rho, p.y - rho, 2 * rho, 2 * rho));
    oval.setLineWidth(float(k));
    if (filled_) {
      ctx->setFillColor(ring.colorWithAlphaComponent(a));
      ctx->fillPath(oval);
    } else {
      ctx->setStrokeColor(ring.colorWithAlphaComponent(a));
      ctx->strokePath(oval);
    }
  }
  ctx->clearShadow();
}

void MouseClick::showButtonLabels(float q, Point p) {
  GraphicsContext* ctx = GraphicsContext::current();
  const char* key = buttonNumber_ == 1 ? "Left" : buttonNumber_ == 2 ? "Right" : buttonNumber_ == 3 ? "Middle" : nullptr;
  if (!ctx || !key) return;
  const float f = dA_;
  if (q >= 0.5f) dA_ = std::min(1.0f, dA_ + 0.1f);
  const QString text = localizedString(QString::fromLatin1(key));
  const Size s = GraphicsContext::sizeOfText(text, font_);
  GraphicsStateSaver saver(*ctx);
  ctx->setShadow(labelShadow());
  ctx->drawText(text, font_, mouseLabelColor_.colorWithAlphaComponent(1 - f), Point(p.x + 15, p.y - s.height / 2));
}

void MouseClick::showClickCount(float, Point p) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const QString text = QStringLiteral("%1x").arg(clickCount_);
  const Size s = GraphicsContext::sizeOfText(text, font_);
  GraphicsStateSaver saver(*ctx);
  ctx->setShadow(labelShadow());
  ctx->drawText(text, font_, mouseLabelColor_.colorWithAlphaComponent(1 - dA_),
                Point(p.x - float(siz_) - s.width, p.y - s.height / 2));
}

void MouseClick::showMouseWheel(float q, Point p) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx || !(q < 0.1f)) return;
  const char* file = nullptr;
  Point at;
  if (wheelY_ > 0) {
    file = "arrow-up.png";
    at = Point(p.x - 16, p.y + 12);
  } else if (wheelY_ < 0) {
    file = "arrow-down.png";
    at = Point(p.x - 16, p.y - 48);
  } else if (wheelX_ > 0) {
    file = "arrow-left.png";
    at = Point(p.x - 40, p.y - 16);
  } else if (wheelX_ < 0) {
    file = "arrow-right.png";
    at = Point(p.x + 16, p.y - 16);
  }
  if (!file) return;
  const Image& arrow = resourceImage(file);
  if (!arrow) return;
  GraphicsStateSaver saver(*ctx);
  Shadow s;
  s.color = Color::blackColor();
  s.blurRadius = 4;
  s.offset = Size(2, -2);
  ctx->setShadow(s);
  ctx->drawImageAtPoint(arrow, at, Rect(), CompositingOperation::SourceOver, 1.0f);
}

Image clickBumpedImage(const Image& bitmap, Point c, float w, float h, float t) {
  if (!bitmap) return {};
  const float time = t == 0 ? 0.05f : t;
  const float factor = t == 0 ? 1.05f : t + 1;
  FilterRef ripple = Filter::filterWithName(QStringLiteral("CIRippleTransition"));
  if (!ripple) {
    logLine(QStringLiteral("clickBumpedImage: the ripple filter is not registered"));
    return {};
  }
  ripple->setDefaults();
  const FilterImage image = filterImageFromImage(bitmap);
  const Image shine = Image::fromFile(resourcePath(QStringLiteral("images/restrictedshine.tiff")));
  if (shine) ripple->setValue(QVariant::fromValue(filterImageFromImage(shine)), QStringLiteral("inputShadingImage"));
  ripple->setValue(QVariant::fromValue(image), QStringLiteral("inputImage"));
  ripple->setValue(QVariant::fromValue(image), QStringLiteral("inputTargetImage"));
  ripple->setValue(QPointF(c.x, c.y), QStringLiteral("inputCenter"));
  ripple->setValue(QRectF(c.x - h / 2, c.y - h / 2, w, w), QStringLiteral("inputExtent"));
  ripple->setValue(double(w * factor), QStringLiteral("inputWidth"));
  ripple->setValue(double(time), QStringLiteral("inputTime"));
  const FilterImage output = ripple->outputImage();
  const QImage pixels = output.toImage();
  const Size size(float(pixels.width()), float(pixels.height()));
  if (pixels.isNull() || !(size.width > 0 && size.height > 0)) return {};
  Image made(size);
  {
    ImageFocus focus(made);
    bitmap.drawAtPoint(Point(0, 0), Rect(), CompositingOperation::Copy, 1.0f);
    if (time > 0.01f) {
      const float opacity = time < 0.8f ? 1.0f : 1 - 5 * (time - 0.8f);
      Image::fromQImage(pixels).drawAtPoint(Point(0, 0), Rect(), CompositingOperation::SourceOver, opacity);
    }
  }
  return made;
}

}  // namespace tvx
