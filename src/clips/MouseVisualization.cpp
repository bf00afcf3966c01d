#include "clips/MouseVisualization.h"

#include <algorithm>
#include <cmath>

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CoreClasses.h"
#include "composition/Geometry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsCodecs.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using MV = MouseVisualization;

TVX_DEFINE_CLASS(MouseVisualization) {
  b.property("duration", &MV::duration, &MV::setDuration)
      .property("strength", &MV::strength, &MV::setStrength)
      .property("size", &MV::size, &MV::setSize)
      .property("filled", &MV::filled, &MV::setFilled)
      .property("visualizesClicks", &MV::visualizesClicks, &MV::setVisualizesClicks)
      .property("leftClickColor", &MV::leftClickColor, &MV::setLeftClickColor)
      .property("rightClickColor", &MV::rightClickColor, &MV::setRightClickColor)
      .property("clickFont", &MV::clickFont, &MV::setClickFont)
      .property("clickFontColor", &MV::clickFontColor, &MV::setClickFontColor)
      .property("showClickCount", &MV::showClickCount, &MV::setShowClickCount)
      .property("showMouseWheel", &MV::showMouseWheel, &MV::setShowMouseWheel)
      .property("showButtonName", &MV::showButtonName, &MV::setShowButtonName)
      .property("clickBump", &MV::clickBump, &MV::setClickBump)
      .property("clickBumpWidth", &MV::clickBumpWidth, &MV::setClickBumpWidth)
      .property("clickBumpExtent", &MV::clickBumpExtent, &MV::setClickBumpExtent);
}

TVX_DEFINE_CLASS(MouseVisualizationController) {}

namespace {

// More rings than this cannot be told apart; a decoded style asking for more would stall drawing.
constexpr qint32 kMaximumStrength = 100;

Color inRGB(const Color& color) { return color.blendedColorWithFraction(0, Color::whiteColor()); }

QVariant colorValue(const Color& c) { return c.isValid() ? QVariant::fromValue(c) : QVariant(); }

Ref<MouseVisualizationController>& sharedMouseController() {
  // Never destroyed: at exit its destructor would run after statics it still uses.
  static auto* shared = new Ref<MouseVisualizationController>();
  return *shared;
}

}  // namespace

// ---- style ---------------------------------------------------------------------------------------------

void MouseVisualization::init() {
  BaseVisualization::init();
  duration_ = 1.0;
  strength_ = 3;
  size_ = 20.0f;
  filled_ = false;
  visualizesClicks_ = true;
  leftClickColor_ = Color::deviceRGB(0, 0, 1, 1);
  rightClickColor_ = Color::deviceRGB(1, 0, 0, 1);
  clickFont_ = systemFontOfSize(12);
  clickFontColor_ = Color::darkGrayColor();
  showClickCount_ = showMouseWheel_ = showButtonName_ = false;
  clickBump_ = false;
  clickBumpWidth_ = 20.0f;
  clickBumpExtent_ = 40.0f;
}

void MouseVisualization::setDuration(double seconds) {
  if (!std::isfinite(seconds)) return;
  setAndNotify(duration_, seconds, QStringLiteral("duration"));
}

void MouseVisualization::setSize(float points) {
  if (!std::isfinite(points)) return;
  setAndNotify(size_, points, QStringLiteral("size"));
}

void MouseVisualization::setClickBumpWidth(float w) {
  if (!std::isfinite(w)) return;
  setAndNotify(clickBumpWidth_, w, QStringLiteral("clickBumpWidth"));
}

void MouseVisualization::setClickBumpExtent(float e) {
  if (!std::isfinite(e)) return;
  setAndNotify(clickBumpExtent_, e, QStringLiteral("clickBumpExtent"));
}

void MouseVisualization::setLeftClickColor(const Color& color) {
  setAndNotify(leftClickColor_, inRGB(color), QStringLiteral("leftClickColor"));
}

void MouseVisualization::setRightClickColor(const Color& color) {
  setAndNotify(rightClickColor_, inRGB(color), QStringLiteral("rightClickColor"));
}

void MouseVisualization::setClickFontColor(const Color& color) {
  setAndNotify(clickFontColor_, inRGB(color), QStringLiteral("clickFontColor"));
}

Ref<BaseVisualization> MouseVisualization::copy() const {
  Ref<BaseVisualization> made = BaseVisualization::copy();
  auto c = std::dynamic_pointer_cast<MouseVisualization>(made);
  if (!c) return made;
  c->setDuration(duration_);
  c->setStrength(strength_);
  c->setSize(size_);
  c->setFilled(filled_);
  c->setLeftClickColor(leftClickColor_);
  c->setRightClickColor(rightClickColor_);
  c->setClickFont(clickFont_);
  c->setShowClickCount(showClickCount_);
  c->setShowMouseWheel(showMouseWheel_);
  c->setShowButtonName(showButtonName_);
  return made;
}

QString MouseVisualization::description() const {
  return QStringLiteral("<%1: %2> name: \"%3\" size %4 strength %5, duration %6")
      .arg(className())
      .arg(quintptr(this), 0, 16)
      .arg(name())
      .arg(double(size_), 0, 'f', 6)
      .arg(strength_)
      .arg(duration_, 0, 'f', 6);
}

QStringList MouseVisualization::archivedKeyPaths() const {
  return BaseVisualization::archivedKeyPaths() +
         QStringList{"duration",        "strength",       "size",           "filled",         "visualizesClicks",
                     "leftClickColor",  "rightClickColor", "clickFont",     "clickFontColor", "showClickCount",
                     "showMouseWheel",  "showButtonName", "clickBump",      "clickBumpWidth", "clickBumpExtent"};
}

void MouseVisualization::encodeWithCoder(KeyedArchiver& coder) const {
  registerGraphicsValueCodecs();
  BaseVisualization::encodeWithCoder(coder);
  coder.encodeDouble(duration_, QStringLiteral("duration"));
  coder.encodeInt32(strength_, QStringLiteral("strength"));
  coder.encodeFloat(size_, QStringLiteral("size"));
  coder.encodeObject(colorValue(leftClickColor_), QStringLiteral("leftClickColor"));
  coder.encodeObject(colorValue(rightClickColor_), QStringLiteral("rightClickColor"));
  coder.encodeObject(QVariant::fromValue(clickFont_), QStringLiteral("clickFont"));
  coder.encodeObject(colorValue(clickFontColor_), QStringLiteral("clickFontColor"));
  coder.encodeBool(filled_, QStringLiteral("filled"));
  coder.encodeBool(clickBump_, QStringLiteral("key_clickBump"));
  coder.encodeFloat(clickBumpWidth_, QStringLiteral("key_clickBumpWidth"));
  coder.encodeFloat(clickBumpExtent_, QStringLiteral("key_clickBumpExtent"));
  coder.encodeObject(QVariant(visualizesClicks_), QStringLiteral("key_visualizesClicks"));
  // The label switches travel with the style (to documents and to the recorder).
  coder.encodeBool(showButtonName_, QStringLiteral("key_showButtonName"));
  coder.encodeBool(showClickCount_, QStringLiteral("key_showClickCount"));
  coder.encodeBool(showMouseWheel_, QStringLiteral("key_showMouseWheel"));
}

bool MouseVisualization::initWithCoder(KeyedUnarchiver& coder) {
  registerGraphicsValueCodecs();
  if (!BaseVisualization::initWithCoder(coder)) return false;
  bool ok = true;
  auto fail = [&](const QString& key) {
    if (ok) coder.failWithError(QStringLiteral("a mouse-click style has an unusable value under \"%1\"").arg(key));
    ok = false;
  };
  auto color = [&](const QString& key) {
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid()) return Color();
    if (v.metaType() != QMetaType::fromType<Color>()) {
      fail(key);
      return Color();
    }
    return v.value<Color>();
  };
  auto finite = [&](auto v, const QString& key) {
    if (!std::isfinite(v)) {
      fail(key);
      return decltype(v)(0);
    }
    return v;
  };
  duration_ = finite(coder.decodeDoubleForKey(QStringLiteral("duration")), QStringLiteral("duration"));
  strength_ = std::min(coder.decodeInt32ForKey(QStringLiteral("strength")), kMaximumStrength);
  size_ = finite(coder.decodeFloatForKey(QStringLiteral("size")), QStringLiteral("size"));
  leftClickColor_ = color(QStringLiteral("leftClickColor"));
  rightClickColor_ = color(QStringLiteral("rightClickColor"));
  const QVariant font = coder.decodeObjectForKey(QStringLiteral("clickFont"));
  if (!font.isValid()) {
    clickFont_ = systemFontOfSize(12);
  } else if (font.metaType() != QMetaType::fromType<QFont>()) {
    fail(QStringLiteral("clickFont"));
  } else {
    clickFont_ = font.value<QFont>();
  }
  clickFontColor_ = color(QStringLiteral("clickFontColor"));
  filled_ = coder.decodeBoolForKey(QStringLiteral("filled"));
  clickBump_ = coder.decodeBoolForKey(QStringLiteral("key_clickBump"));
  clickBumpWidth_ = finite(coder.decodeFloatForKey(QStringLiteral("key_clickBumpWidth")), QStringLiteral("key_clickBumpWidth"));
  clickBumpExtent_ =
      finite(coder.decodeFloatForKey(QStringLiteral("key_clickBumpExtent")), QStringLiteral("key_clickBumpExtent"));
  visualizesClicks_ = coder.containsValueForKey(QStringLiteral("key_visualizesClicks"))
                          ? coder.decodeBoolForKey(QStringLiteral("key_visualizesClicks"))
                          : true;
  showButtonName_ = coder.decodeBoolForKey(QStringLiteral("key_showButtonName"));
  showClickCount_ = coder.decodeBoolForKey(QStringLiteral("key_showClickCount"));
  showMouseWheel_ = coder.decodeBoolForKey(QStringLiteral("key_showMouseWheel"));
  return ok && !coder.hasError();
}

QByteArray MouseVisualization::archivedData() const {
  QString error;
  QByteArray data = archivedDataWithRootObject(toVariant(std::const_pointer_cast<Object>(shared_from_this())), &error);
  if (data.isEmpty()) logLine(QStringLiteral("MouseVisualization: the style cannot be archived: %1").arg(error));
  return data;
}

Ref<MouseVisualization> MouseVisualization::fromArchivedData(const QByteArray& data, QString* error) {
  QString why;
  registerCoreClasses();
  const QVariant root = unarchiveObjectWithData(data, {&MouseVisualization::staticClass()}, &why);
  auto style = objectFromVariant<MouseVisualization>(root);
  if (!style && why.isEmpty()) why = QStringLiteral("the archive holds no mouse-click style");
  if (error) *error = style ? QString() : why;
  return style;
}

// ---- click preferences ----------------------------------------------------------------------------------

namespace {
QByteArray archiveOf(const QVariant& value) { return archivedDataWithRootObject(value); }
}  // namespace

QVariantMap MouseVisualization::clickPreferenceInitialValues() {
  registerGraphicsValueCodecs();
  return {
      {QStringLiteral("mouseClickDuration"), 1.0},
      {QStringLiteral("mouseClickStrength"), 2},
      {QStringLiteral("mouseClickSize"), 20},
      {QStringLiteral("mouseClickFilled"), false},
      {QStringLiteral("visualizeMouseClicks"), true},
      {QStringLiteral("visualizeButtonLabels"), false},
      {QStringLiteral("showMouseWheel"), false},
      {QStringLiteral("showClickCount"), false},
      {QStringLiteral("mouseFont"), archiveOf(QVariant::fromValue(systemFontOfSize(14)))},
      {QStringLiteral("mouseColorLeft"), archiveOf(QVariant::fromValue(Color::blueColor()))},
      {QStringLiteral("mouseColorRight"), archiveOf(QVariant::fromValue(Color::redColor()))},
      {QStringLiteral("mouseLabelColor"), archiveOf(QVariant::fromValue(Color::blackColor()))},
  };
}

Color MouseVisualization::archivedColorForKey(const UserDefaults& defaults, const QString& key, const Color& fallback) {
  registerGraphicsValueCodecs();
  const QVariant v = defaults.archivedObjectForKey(key, {});
  return v.metaType() == QMetaType::fromType<Color>() ? v.value<Color>() : fallback;
}

QFont MouseVisualization::archivedFontForKey(const UserDefaults& defaults, const QString& key, const QFont& fallback) {
  registerGraphicsValueCodecs();
  const QVariant v = defaults.archivedObjectForKey(key, {});
  return v.metaType() == QMetaType::fromType<QFont>() ? v.value<QFont>() : fallback;
}

Ref<MouseVisualization> MouseVisualization::visualizationFromClickPreferences(const UserDefaults& d) {
  auto style = create<MouseVisualization>();
  style->setDuration(d.doubleForKey(QStringLiteral("mouseClickDuration")));
  style->setSize(float(d.integerForKey(QStringLiteral("mouseClickSize"))));
  style->setStrength(qint32(std::clamp<qint64>(d.integerForKey(QStringLiteral("mouseClickStrength")), 0, kMaximumStrength)));
  style->setLeftClickColor(archivedColorForKey(d, QStringLiteral("mouseColorLeft"), Color::blueColor()));
  style->setRightClickColor(archivedColorForKey(d, QStringLiteral("mouseColorRight"), Color::redColor()));
  style->setFilled(d.boolForKey(QStringLiteral("mouseClickFilled")));
  style->setClickFont(archivedFontForKey(d, QStringLiteral("mouseFont"), systemFontOfSize(14)));
  style->setClickFontColor(archivedColorForKey(d, QStringLiteral("mouseLabelColor"), Color::blackColor()));
  style->setShowButtonName(d.boolForKey(QStringLiteral("visualizeButtonLabels")));
  style->setShowClickCount(d.boolForKey(QStringLiteral("showClickCount")));
  style->setShowMouseWheel(d.boolForKey(QStringLiteral("showMouseWheel")));
  style->setVisualizesClicks(d.boolForKey(QStringLiteral("visualizeMouseClicks")));
  return style;
}

// ---- controller ------------------------------------------------------------------------------------------

Ref<MouseVisualizationController> MouseVisualizationController::sharedInstance() {
  Ref<MouseVisualizationController>& shared = sharedMouseController();
  if (!shared) shared = create<MouseVisualizationController>();
  return shared;
}

void MouseVisualizationController::setSharedInstance(const Ref<MouseVisualizationController>& controller) {
  sharedMouseController() = controller;
}

void MouseVisualizationController::generateStandardVisualizations() {
  if (auto one = std::dynamic_pointer_cast<MouseVisualization>(addNewVisualization())) {
    one->setName(QStringLiteral("Tavolux 1"));
    one->setIsTavoluxOwn(true);
    one->setSize(34.0f);
    one->setStrength(2);
    one->setDuration(0.75);
  }
  if (auto two = std::dynamic_pointer_cast<MouseVisualization>(addNewVisualization())) {
    two->setName(QStringLiteral("Tavolux 2"));
    two->setIsTavoluxOwn(true);
    two->setFilled(true);
    two->setDuration(2.0);
    two->setStrength(4);
  }
}

QList<Ref<BaseVisualization>> MouseVisualizationController::visualizationsDocument(
    const Ref<CompositionDocument>& document) const {
  QList<Ref<BaseVisualization>> out;
  auto container = document ? document->compositionObjectContainer() : nullptr;
  if (!container) return out;
  container->recacheVisualizations();
  for (const ObjectRef& o : container->projectMouseVisualizations())
    if (auto s = std::dynamic_pointer_cast<BaseVisualization>(o)) out.append(s);
  return out;
}

// ---- drawing ----------------------------------------------------------------------------------------------

void drawMouseClick(float progress, int strength, const Color& color, bool filled, Point centre, float size) {
  if (strength <= 0) return;
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const int n = std::min(strength, int(kMaximumStrength));
  const float step = progress * size;
  const float alpha = 1.0f - progress;
  for (int i = 0; i < n; ++i) {
    color.colorWithAlphaComponent(alpha).set();
    Path ring = Path::withOvalInRect(rectFromPoint(centre, float(i) * step, float(i) * step));
    ring.setLineWidth(float(n - i));
    if (filled)
      ring.fill();
    else
      ring.stroke();
  }
}

void drawGradientMouseClickInContext(GraphicsContext& ctx, float progress, int strength, const Color& color,
                                     Point centre, float size) {
  if (strength <= 0) return;
  const int n = std::min(strength, int(kMaximumStrength));
  const Color rim = color.colorWithAlphaComponent(1.0f - progress);
  const Color middle = color.colorWithAlphaComponent(0);
  for (int i = 0; i < n; ++i) drawRoundGradientInCircle(centre, float(i) * progress * size, ctx, rim, middle);
}

float textAlphaForProgress(float progress) {
  if (progress <= 0.5f) return 1.0f;
  return float((double(progress) - 0.5) * -2.0 + 1.0);
}

// ---- preview -------------------------------------------------------------------------------------------------

MouseVisualizationPreview::~MouseVisualizationPreview() { stopPreviewing(); }

void MouseVisualizationPreview::startPreviewing() {
  if (timer_ && timer_->isValid()) return;
  startTime_ = Clock::current().now();
  timer_ = Timer::scheduled(0.04, true, [this](Timer&) { advanceAnimation(); });
}

void MouseVisualizationPreview::stopPreviewing() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

bool MouseVisualizationPreview::isPreviewing() const { return timer_ && timer_->isValid(); }

void MouseVisualizationPreview::advanceAnimation() {
  const double now = Clock::current().now();
  double e = now - startTime_;
  if (e > 1.0 + duration_) {
    startTime_ = now;
    e = 0;
  }
  fraction_ = float(e / duration_);
  // Past the end, and for a duration of 0 or less, nothing is shown.
  if (!(fraction_ >= 0.0f && fraction_ <= 1.0f)) fraction_ = 0;
  if (needsDisplay) needsDisplay();
}

void MouseVisualizationPreview::draw(GraphicsContext& ctx, const Rect& b) const {
  GraphicsContextScope scope(ctx);
  {
    GraphicsStateSaver saver(ctx);
    appendPathWithRoundedCornersLeftRightInRect(b, 18, true, true, ctx, true);
    drawGradientInRect(b, ctx, Color::deviceRGB(0.4f, 0.4f, 0.4f, 1), Color::deviceRGB(0.6f, 0.6f, 0.6f, 1));
  }
  if (fraction_ == 0) return;
  const Point c(b.x() + 0.5f * b.width(), b.y() + 0.5f * b.height());
  drawMouseClick(fraction_, strength_, color_, filled_, c, size_);
  if (!showButtonNames_) return;
  const float a = textAlphaForProgress(fraction_);
  QString text = localizedString(QStringLiteral("Left"));
  if (showClickCount_) text += QStringLiteral(" (2)");
  const Size s = GraphicsContext::sizeOfText(text, font_);
  const float w = s.width, h = s.height;
  const Rect label(c.x + h, c.y - h / 2, w, h);
  const Path bubble = bezierpathWithRoundedCornersInRect(label.insetBy(-h / 4, -h / 4), h / 2);
  ctx.setFillColor(Color::deviceWhite(0.25f, float(0.6 * double(a))));
  ctx.fillPath(bubble);
  ctx.drawText(text, font_, Color::deviceWhite(1.0f, a), label.origin);
}

// ---- font text ------------------------------------------------------------------------------------------------

QVariant FontNameValueTransformer::transformedValue(const QVariant& value) {
  if (!value.isValid() || value.metaType() != QMetaType::fromType<QFont>()) return QVariant();
  const QFont font = value.value<QFont>();
  return formatString(QStringLiteral("%@ %d pt."), {font.family(), int(font.pointSizeF())});
}

}  // namespace tvx
