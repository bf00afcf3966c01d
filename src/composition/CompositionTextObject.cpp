#include "composition/CompositionTextObject.h"

#include <cmath>

#include "clips/FilterChain.h"
#include "clips/TextRendering.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using T = CompositionTextObject;

TVX_DEFINE_CLASS(CompositionTextObject) {
  b.property("text", &T::text, &T::setText)
      .property("textVisualization", &T::textVisualization, &T::setTextVisualization)
      .property("autoResizeMode", &T::autoResizeMode, &T::setAutoResizeMode);
}

namespace {
// Marks the observation of the style (kept apart from the undo observation).
int gStyleContext = 0;
}  // namespace

CompositionTextObject::CompositionTextObject() = default;

CompositionTextObject::~CompositionTextObject() { removeObservers(); }

void CompositionTextObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionRectangularObject::initWithCompositionObjectsContainer(container);
  // The starting content is part of the new object, not an edit of it.
  UndoManager* um = undoManager();
  if (um) um->disableUndoRegistration();
  setText(QStringLiteral("Text Object"));
  setRectForTime(Rect(0, 0, 256, 64), CompositionTime(0));
  setPropertyNames({QStringLiteral("TranslationPropertiesView.nib"), QStringLiteral("ObjectFrameRectProperties.nib"),
                    QStringLiteral("ObjectFramePropertiesView.nib"), QStringLiteral("TextPropertiesView.nib")});
  setName(localizedString(QStringLiteral("New Text")));
  const auto builtIn = TextVisualizationController::sharedInstance()->visualizationsTavoluxOwn();
  if (!builtIn.isEmpty()) setTextVisualization(std::dynamic_pointer_cast<TextVisualization>(builtIn.first()));
  setAutoResizeField(true);
  if (um) um->enableUndoRegistration();
}

Ref<CompositionBaseObject> CompositionTextObject::copy() const {
  Ref<CompositionBaseObject> made = CompositionRectangularObject::copy();
  auto c = std::dynamic_pointer_cast<CompositionTextObject>(made);
  if (!c) return made;
  c->setText(text_);
  c->setTextVisualization(textVisualization_);
  return made;
}

// ---- values ----------------------------------------------------------------------------------------

void CompositionTextObject::setText(const QString& text) {
  setAndNotify(text_, text, QStringLiteral("text"));
  if (!text.isEmpty()) setName(text.section(QLatin1Char('\n'), 0, 0));
  if (autoResizeMode_) resizeToRequiredSizeAtTime(resizeTime());
  invalidate();
}

void CompositionTextObject::setTextVisualization(const Ref<TextVisualization>& style) {
  if (!style) return;
  removeObservers();
  setAndNotify(textVisualization_, style, QStringLiteral("textVisualization"));
  if (auto container = objectsContainer()) container->projectTextVisualizationForVisualization(style);
  addObservers();
  if (autoResizeMode_) resizeToRequiredSizeAtTime(resizeTime());
  invalidate();
}

void CompositionTextObject::setAutoResizeMode(bool on) {
  setAutoResizeField(on);
  if (!on) return;
  resizeToRequiredSizeAtTime(resizeTime());
  invalidate();
}

const TextAttributes& CompositionTextObject::attributes() const {
  static const TextAttributes none;
  return textVisualization_ ? textVisualization_->attributes() : none;
}

QFont CompositionTextObject::font() const { return attributes().font; }

Size CompositionTextObject::originalSize() const {
  const Size text = GraphicsContext::sizeOfText(text_, attributes().font);
  const float hp = textVisualization_ ? textVisualization_->horizontalPadding() : 0;
  const float vp = textVisualization_ ? textVisualization_->verticalPadding() : 0;
  return Size(float(std::ceil(double(text.width)) + 2.0 * double(hp)),
              float(std::ceil(double(text.height)) + 2.0 * double(vp)));
}

CompositionTime CompositionTextObject::resizeTime() const { return compositionTimeFor(currentMovieTime()); }

void CompositionTextObject::resizeToRequiredSizeAtTime(CompositionTime t) {
  const Size required = requiredSize();
  const Rect r = rectForTime(t);
  if (r.size == required) return;
  Rect n(r.midX() - required.width * 0.5f, r.midY() - required.height * 0.5f, required.width, required.height);
  if (auto container = objectsContainer()) {
    // Each axis on its own: a box narrower than the canvas is moved wholly inside it; one as
    // wide as the canvas or wider keeps its centre on that axis.
    auto fit = [](float& origin, float length, double extent) {
      if (!(extent > double(length))) return;
      if (origin < 0)
        origin = 0;
      else if (double(origin) + double(length) > extent)
        origin = float(extent - double(length));
    };
    const QSizeF canvas = container->canvasSize();
    fit(n.origin.x, n.width(), canvas.width());
    fit(n.origin.y, n.height(), canvas.height());
  }
  setRectForTime(n, t);
}

void CompositionTextObject::setRectForTime(const Rect& rect, CompositionTime t) {
  if (autoResizeMode_ && rect.size != requiredSize()) setAutoResizeField(false);
  CompositionRectangularObject::setRectForTime(rect, t);
}

void CompositionTextObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedWhite(0.5f, 1.0f);
  if (dark) *dark = Color::calibratedWhite(0.2f, 1.0f);
}

// ---- style observation ---------------------------------------------------------------------------------

void CompositionTextObject::addObservers() {
  if (observing_ || !textVisualization_) return;
  for (const QString& keyPath : TextVisualization::observableKeyPaths())
    textVisualization_->addObserver(this, keyPath, ObservingNew, &gStyleContext);
  observing_ = true;
}

void CompositionTextObject::removeObservers() {
  if (!observing_ || !textVisualization_) return;
  for (const QString& keyPath : TextVisualization::observableKeyPaths())
    textVisualization_->removeObserver(this, keyPath, &gStyleContext);
  observing_ = false;
}

void CompositionTextObject::observeValueForKeyPath(const QString& keyPath, Object* object,
                                                   const KeyValueChange& change, void* context) {
  if (context != &gStyleContext) {
    CompositionRectangularObject::observeValueForKeyPath(keyPath, object, change, context);
    return;
  }
  if (change.isPrior) return;
  // A style change redraws the text; a new font or padding also changes the size it needs.
  if (autoResizeMode_) resizeToRequiredSizeAtTime(resizeTime());
  invalidate();
}

// ---- drawing ---------------------------------------------------------------------------------------------

bool CompositionTextObject::renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport,
                                                             int mode, bool) {
  setCurrentMovieTime(objectTimeFor(t));
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx || !textVisualization_) return true;
  Rect drawn = rect;
  const Image picture =
      renderedText(this, text_, drawn, forExport, *textVisualization_, currentMovieTime().seconds(), false);
  if (!picture.isValid()) return true;
  GraphicsStateSaver saver(*ctx);
  ctx->concatTransform(rotateAndScaleAtTime(t, drawn));
  const Rect destination(0, 0, drawn.width(), drawn.height());
  const float opacity = opacityForTime(t);
  auto container = objectsContainer();
  const bool filtered = mode == kFullQualityMode || forExport || (container && container->isInExport());
  if (filtered && drawPictureWithEffects(*this, picture, picture.size(), destination, t, opacity,
                                         CompositingOperation::SourceOver))
    return true;
  picture.drawInRect(destination, Rect(), CompositingOperation::SourceOver, opacity);
  return true;
}

// ---- archiving ----------------------------------------------------------------------------------------------

void CompositionTextObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionRectangularObject::encodeWithCoder(coder);
  coder.encodeString(text_, QStringLiteral("text"));
  coder.encodeObject(textVisualization_, QStringLiteral("key_textVisualization"));
  coder.encodeBool(autoResizeMode_, QStringLiteral("key_textAutoResizeMode"));
}

bool CompositionTextObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionRectangularObject::initWithCoder(coder)) return false;
  text_ = coder.decodeStringForKey(QStringLiteral("text"));
  auto style = coder.decodeObjectOfClassForKey<TextVisualization>(QStringLiteral("key_textVisualization"));
  if (coder.hasError()) return false;
  if (!style) {
    // A text without a style draws with the first built-in one.
    const auto builtIn = TextVisualizationController::sharedInstance()->visualizationsTavoluxOwn();
    if (!builtIn.isEmpty()) style = std::dynamic_pointer_cast<TextVisualization>(builtIn.first());
  }
  autoResizeMode_ = false;
  setTextVisualization(style);
  autoResizeMode_ = coder.decodeBoolForKey(QStringLiteral("key_textAutoResizeMode"));
  return !coder.hasError();
}

}  // namespace tvx
