#include "clips/TextVisualization.h"

#include <cmath>

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularState.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {

using TV = TextVisualization;

TVX_DEFINE_CLASS(TextVisualization) {
  b.property("font", &TV::font, &TV::setFont)
      .property("color", &TV::color, &TV::setColor)
      .property("alignment", &TV::alignment, &TV::setAlignment)
      .property("verticalAlignment", &TV::verticalAlignment, &TV::setVerticalAlignment)
      .property("appearMode", &TV::appearMode, &TV::setAppearMode)
      .property("horizontalPadding", &TV::horizontalPadding, &TV::setHorizontalPadding)
      .property("verticalPadding", &TV::verticalPadding, &TV::setVerticalPadding)
      .property("state", &TV::state, &TV::setState);
}

TVX_DEFINE_CLASS(TextVisualizationController) {}

namespace {

Ref<TextVisualizationController>& sharedTextController() {
  // Never destroyed: at exit its destructor would run after statics it still uses.
  static auto* shared = new Ref<TextVisualizationController>();
  return *shared;
}

int qtAlignment(int alignment) {
  switch (alignment) {
    case TextVisualization::kAlignLeft: return Qt::AlignLeft;
    case TextVisualization::kAlignCenter: return Qt::AlignHCenter;
    case TextVisualization::kAlignRight: return Qt::AlignRight;
    case TextVisualization::kAlignJustified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;  // the paragraph default
  }
}

}  // namespace

// ---- style ---------------------------------------------------------------------------------------------

Ref<CompositionRectangularState> TextVisualization::makeInitialState() {
  auto s = alloc<CompositionRectangularState>();
  s->initWithCompositionBaseObject(nullptr);
  s->setBackgroundColor(Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.8f));
  s->setDrawsBackground(true);
  s->setDrawsFrame(false);
  s->setFrameThickness(5.0f);
  s->setFrameColor(Color::darkGrayColor());
  s->setDrawsShadow(false);
  s->setShadowAngle(180.0f);
  s->setShadowColor(Color::deviceRGB(0, 0, 0, 1));
  s->setShadowDistance(5.0f);
  s->setShadowRadius(3.0f);
  s->setShadowOpacity(0.5f);
  return s;
}

void TextVisualization::init() {
  BaseVisualization::init();
  font_ = systemFontOfSize(24);
  fontColor_ = Color::deviceRGB(0.9f, 0.9f, 0.9f, 1);
  alignment_ = kAlignLeft;
  verticalAlignment_ = kAlignTop;
  appearMode_ = kAppearAtOnce;
  horizontalPadding_ = verticalPadding_ = 0;
  state_ = makeInitialState();
  recacheAttributes();
}

void TextVisualization::setFont(const QFont& font) {
  // The attributes are up to date when observers hear of the change.
  willChangeValueForKey(QStringLiteral("font"));
  font_ = font;
  recacheAttributes();
  didChangeValueForKey(QStringLiteral("font"));
}

void TextVisualization::setColor(const Color& color) {
  willChangeValueForKey(QStringLiteral("color"));
  fontColor_ = color.blendedColorWithFraction(0, Color::blackColor());
  recacheAttributes();
  didChangeValueForKey(QStringLiteral("color"));
}

void TextVisualization::setAlignment(int alignment) {
  willChangeValueForKey(QStringLiteral("alignment"));
  alignment_ = alignment;
  recacheAttributes();
  didChangeValueForKey(QStringLiteral("alignment"));
}

void TextVisualization::setHorizontalPadding(float padding) {
  if (!std::isfinite(padding)) return;
  setAndNotify(horizontalPadding_, padding, QStringLiteral("horizontalPadding"));
}

void TextVisualization::setVerticalPadding(float padding) {
  if (!std::isfinite(padding)) return;
  setAndNotify(verticalPadding_, padding, QStringLiteral("verticalPadding"));
}

void TextVisualization::setState(const Ref<CompositionRectangularState>& state) {
  if (!state) {
    logLine(QStringLiteral("%1: a text style needs a state; the new state is none and is ignored").arg(className()));
    return;
  }
  willChangeValueForKey(QStringLiteral("state"));
  state_ = state;
  recacheAttributes();
  didChangeValueForKey(QStringLiteral("state"));
}

void TextVisualization::recacheAttributes() {
  TextAttributes a;
  a.font = font_;
  a.foregroundColor = fontColor_;
  a.alignment = qtAlignment(alignment_);
  a.wrapsWords = true;
  attributes_ = a;
}

Ref<BaseVisualization> TextVisualization::copy() const {
  Ref<BaseVisualization> made = BaseVisualization::copy();
  auto c = std::dynamic_pointer_cast<TextVisualization>(made);
  if (!c) return made;
  c->setFont(font_);
  c->setColor(fontColor_);
  c->setAlignment(alignment_);
  c->setVerticalAlignment(verticalAlignment_);
  c->setHorizontalPadding(horizontalPadding_);
  c->setVerticalPadding(verticalPadding_);
  c->setAppearMode(appearMode_);
  if (state_) c->setState(std::dynamic_pointer_cast<CompositionRectangularState>(state_->copy()));
  return made;
}

QStringList TextVisualization::observableKeyPaths() {
  static const QStringList paths{"name",
                                 "font",
                                 "color",
                                 "alignment",
                                 "verticalAlignment",
                                 "appearMode",
                                 "state.frameThickness",
                                 "state.frameColor",
                                 "state.shadowColor",
                                 "state.shadowOpacity",
                                 "state.shadowRadius",
                                 "state.shadowAngle",
                                 "state.shadowDistance",
                                 "state.cornerRadius",
                                 "state.drawsFrame",
                                 "state.drawsShadow",
                                 "horizontalPadding",
                                 "verticalPadding",
                                 "state.drawsBackground",
                                 "state.backgroundColor"};
  return paths;
}

QStringList TextVisualization::archivedKeyPaths() const {
  QStringList paths = BaseVisualization::archivedKeyPaths();
  for (const QString& p : observableKeyPaths())
    if (!paths.contains(p)) paths.append(p);
  return paths;
}

void TextVisualization::encodeWithCoder(KeyedArchiver& coder) const {
  registerGraphicsValueCodecs();
  BaseVisualization::encodeWithCoder(coder);
  coder.encodeObject(QVariant::fromValue(font_), QStringLiteral("key_font"));
  coder.encodeObject(fontColor_.isValid() ? QVariant::fromValue(fontColor_) : QVariant(), QStringLiteral("fontColor"));
  coder.encodeObject(state_, QStringLiteral("state"));
  coder.encodeInt32(alignment_, QStringLiteral("key_textAlignment"));
  coder.encodeInt32(verticalAlignment_, QStringLiteral("key_verticalTextAlignment"));
  coder.encodeInt32(appearMode_, QStringLiteral("key_textAppearMode"));
  coder.encodeFloat(horizontalPadding_, QStringLiteral("key_horizontalTextPadding"));
  coder.encodeFloat(verticalPadding_, QStringLiteral("key_verticalTextPadding"));
}

bool TextVisualization::initWithCoder(KeyedUnarchiver& coder) {
  registerGraphicsValueCodecs();
  if (!BaseVisualization::initWithCoder(coder)) return false;
  bool ok = true;
  auto fail = [&](const QString& key) {
    if (ok) coder.failWithError(QStringLiteral("a text style has an unusable value under \"%1\"").arg(key));
    ok = false;
  };
  // A style without a font or colour draws with the initial ones.
  const QVariant font = coder.decodeObjectForKey(QStringLiteral("key_font"));
  if (!font.isValid())
    font_ = systemFontOfSize(24);
  else if (font.metaType() == QMetaType::fromType<QFont>())
    font_ = font.value<QFont>();
  else
    fail(QStringLiteral("key_font"));
  const QVariant color = coder.decodeObjectForKey(QStringLiteral("fontColor"));
  if (!color.isValid())
    fontColor_ = Color::deviceRGB(0.9f, 0.9f, 0.9f, 1);
  else if (color.metaType() == QMetaType::fromType<Color>())
    fontColor_ = color.value<Color>();
  else
    fail(QStringLiteral("fontColor"));
  const QVariant state = coder.decodeObjectForKey(QStringLiteral("state"));
  if (!state.isValid()) {
    state_ = makeInitialState();
  } else {
    state_ = objectFromVariant<CompositionRectangularState>(state);
    if (!state_) {
      fail(QStringLiteral("state"));
      state_ = makeInitialState();
    }
  }
  alignment_ = coder.decodeInt32ForKey(QStringLiteral("key_textAlignment"));
  verticalAlignment_ = coder.decodeInt32ForKey(QStringLiteral("key_verticalTextAlignment"));
  appearMode_ = coder.decodeInt32ForKey(QStringLiteral("key_textAppearMode"));
  auto padding = [&](const QString& key) {
    const float v = coder.decodeFloatForKey(key);
    if (!std::isfinite(v)) {
      fail(key);
      return 0.0f;
    }
    return v;
  };
  horizontalPadding_ = padding(QStringLiteral("key_horizontalTextPadding"));
  verticalPadding_ = padding(QStringLiteral("key_verticalTextPadding"));
  recacheAttributes();
  return ok && !coder.hasError();
}

// ---- controller -------------------------------------------------------------------------------------------

Ref<TextVisualizationController> TextVisualizationController::sharedInstance() {
  Ref<TextVisualizationController>& shared = sharedTextController();
  if (!shared) shared = create<TextVisualizationController>();
  return shared;
}

void TextVisualizationController::setSharedInstance(const Ref<TextVisualizationController>& controller) {
  sharedTextController() = controller;
}

void TextVisualizationController::generateStandardVisualizations() {
  if (auto one = std::dynamic_pointer_cast<TextVisualization>(addNewVisualization())) {
    one->setName(QStringLiteral("Tavolux 1"));
    one->setIsTavoluxOwn(true);
    one->setFont(systemFontOfSize(48));
    one->setColor(Color::deviceRGB(1, 1, 1, 1));
    one->setAlignment(TextVisualization::kAlignCenter);
    one->setVerticalAlignment(TextVisualization::kAlignMiddle);
    one->setHorizontalPadding(0);
    one->setVerticalPadding(0);
    CompositionRectangularState& s = *one->state();
    s.setDrawsBackground(false);
    s.setDrawsFrame(false);
    s.setDrawsShadow(true);
    s.setShadowAngle(180.0f);
    s.setShadowColor(Color::deviceRGB(0, 0, 0, 0.3f));
    s.setShadowDistance(5.0f);
    s.setShadowRadius(3.0f);
    s.setShadowOpacity(0.5f);
  }
  if (auto two = std::dynamic_pointer_cast<TextVisualization>(addNewVisualization())) {
    two->setName(QStringLiteral("Tavolux 2"));
    two->setIsTavoluxOwn(true);
    two->setFont(fontWithNameAndSize(QStringLiteral("Helvetica"), 36));
    two->setColor(Color::deviceRGB(1, 1, 1, 1));
    two->setAlignment(TextVisualization::kAlignCenter);
    two->setVerticalAlignment(TextVisualization::kAlignMiddle);
    two->setHorizontalPadding(20);
    two->setVerticalPadding(10);
    CompositionRectangularState& s = *two->state();
    s.setDrawsBackground(true);
    s.setBackgroundColor(Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.5f));
    s.setDrawsFrame(false);
    s.setFrameThickness(5.0f);
    s.setFrameColor(Color::darkGrayColor());
    s.setCornerRadius(10.0f);
    s.setDrawsShadow(true);
    s.setShadowAngle(180.0f);
    s.setShadowColor(Color::deviceRGB(0, 0, 0, 0.3f));
    s.setShadowDistance(3.0f);
    s.setShadowRadius(3.0f);
    s.setShadowOpacity(0.5f);
  }
}

QList<Ref<BaseVisualization>> TextVisualizationController::visualizationsDocument(
    const Ref<CompositionDocument>& document) const {
  QList<Ref<BaseVisualization>> out;
  auto container = document ? document->compositionObjectContainer() : nullptr;
  if (!container) return out;
  container->recacheVisualizations();
  for (const ObjectRef& o : container->projectTextVisualizations())
    if (auto s = std::dynamic_pointer_cast<TextVisualization>(o)) out.append(s);
  return out;
}

}  // namespace tvx
