// The document's editing entry points that make objects: a text, a shape, an effect on the
// selection. Each runs on the main thread and is one undo step (the styling of a new shape
// follows as ordinary recorded changes).

#include <cmath>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/Color.h"

namespace tvx {

namespace {

// A new object lasts this long from the playhead on.
constexpr double kNewObjectLength = 4.0;

// The user-defaults value at `key` ("values.<name>" of the shared controller), or `initial`
// where it holds none or something of another kind.
QVariant defaultValue(const QString& name) {
  return UserDefaultsController::sharedUserDefaultsController()->valueForKeyPath(QStringLiteral("values.") + name);
}

bool defaultBool(const QString& name, bool initial) {
  const QVariant v = defaultValue(name);
  return v.isValid() ? v.toBool() : initial;
}

float defaultFloat(const QString& name, float initial) {
  bool ok = false;
  const float f = defaultValue(name).toFloat(&ok);
  return ok && std::isfinite(f) ? f : initial;
}

// Colours are kept in the defaults as archived colour data.
Color defaultColor(const QString& name, const Color& initial) {
  const QVariant decoded =
      UserDefaultsController::sharedUserDefaultsController()->defaults()->archivedObjectForKey(name, {});
  return decoded.metaType() == QMetaType::fromType<Color>() ? decoded.value<Color>() : initial;
}

// Centres an object's rectangle at t on the canvas.
void centreOnCanvas(CompositionRectangularObject& object, const CompositionObjectsContainer& container,
                    CompositionTime t) {
  const QSizeF canvas = container.canvasSize();
  const Rect r = object.rectForTime(t);
  object.setXPositionForTime(float(canvas.width() * 0.5 - r.width() * 0.5), t);
  object.setYPositionForTime(float(canvas.height() * 0.5 - r.height() * 0.5), t);
}

}  // namespace

Ref<CompositionBaseObject> CompositionDocument::addText() {
  auto container = compositionObjectContainer();
  UndoManager* um = undoManager();
  um->beginUndoGrouping();
  auto text = alloc<CompositionTextObject>();
  text->initWithCompositionObjectsContainer(container);
  const CompositionTime t = currentTime();
  text->setStartTimeEndTime(t, t + kNewObjectLength);
  container->addObject(text);
  centreOnCanvas(*text, *container, t);
  text->resizeToRequiredSizeAtTime(t);
  text->setAutoResizeMode(true);
  um->endUndoGrouping();
  return text;
}

Ref<CompositionBaseObject> CompositionDocument::addShapeOfShapeKind(int kind) {
  auto container = compositionObjectContainer();
  const bool highlight = kind == CompositionShapeObject::kRectangle || kind == CompositionShapeObject::kEmpty;
  UndoManager* um = undoManager();
  um->beginUndoGrouping();
  auto shape = alloc<CompositionShapeObject>();
  shape->initWithCompositionObjectsContainerAndShapeKind(
      container, kind == CompositionShapeObject::kEmpty ? int(CompositionShapeObject::kOval) : kind);
  if (highlight) {
    // The highlight look: a red frame, 3 points wide, around nothing.
    const CompositionTime zero(0);
    shape->setDrawsFrameForTime(true, zero);
    shape->setFrameColorForTime(Color::redColor(), zero);
    shape->setFrameThicknessForTime(3.0f, zero);
    shape->setFilledForTime(false, zero);
  }
  const CompositionTime t = currentTime();
  shape->setStartTimeEndTime(t, t + kNewObjectLength);
  centreOnCanvas(*shape, *container, t);
  container->addObject(shape);
  um->endUndoGrouping();
  if (highlight) return shape;

  // The look, recorded as ordinary changes after the group.
  auto last = std::dynamic_pointer_cast<CompositionShapeObject>(lastAddedShape());
  if (!defaultBool(QStringLiteral("defaultsAlwaysUseDefaults"), false) && last && last != shape) {
    shape->takeAttributesFromShape(*last);
  } else {
    const CompositionTime zero(0);
    shape->setFilledForTime(defaultBool(QStringLiteral("defaultFillDraw"), true), zero);
    shape->setDrawsFrameForTime(defaultBool(QStringLiteral("defaultFrameDraw"), false), zero);
    shape->setDrawsShadowForTime(defaultBool(QStringLiteral("defaultShadowDraw"), false), zero);
    shape->setColorForTime(defaultColor(QStringLiteral("defaultFillColor"), Color::calibratedRGB(0.5f, 0.5f, 0.5f, 1)),
                           zero);
    shape->setFrameColorForTime(defaultColor(QStringLiteral("defaultFrameColor"), Color::calibratedRGB(0, 0, 1, 1)),
                                zero);
    shape->setShadowColorForTime(defaultColor(QStringLiteral("defaultShadowColor"), Color::calibratedRGB(0, 0, 0, 1)),
                                 zero);
    shape->setFrameThicknessForTime(defaultFloat(QStringLiteral("defaultFrameThickness"), 2.0f), zero);
    shape->setShadowDistanceForTime(defaultFloat(QStringLiteral("defaultShadowDistance"), 5.0f), zero);
    shape->setShadowRadiusForTime(defaultFloat(QStringLiteral("defaultShadowBlur"), 5.0f), zero);
    shape->setShadowOpacityForTime(defaultFloat(QStringLiteral("defaultShadowOpacity"), 1.0f), zero);
    shape->setShadowAngleForTime(defaultFloat(QStringLiteral("defaultShadowAngle"), 180.0f), zero);
  }
  setLastAddedShape(shape);
  return shape;
}

int CompositionDocument::addEffectsToCurrentSelectionAndTime(const QVariant& effect) {
  const ObjectList selection = windowController_ ? windowController_->selectedObjects() : ObjectList();
  const CompositionTime t = currentTime();
  UndoManager* um = undoManager();
  um->beginUndoGrouping();
  int taken = 0;
  for (const auto& object : selection) {
    if (!object || object->snapStartTime() > t || t > object->snapEndTime()) continue;
    // Sound clips take audio effects, which the other kinds refuse.
    if (auto* clip = dynamic_cast<CompositionAudioTrackObject*>(object.get())) {
      if (!clip->canAddEffect(effect, t)) continue;
      clip->addEffect(effect, t);
      ++taken;
      continue;
    }
    ObjectEffects effects(*object);
    if (!effects.canAddEffect(effect, t)) continue;
    effects.addEffect(effect, t);
    ++taken;
  }
  um->endUndoGrouping();
  if (taken == 0)
    runAlertPanel(localizedString(QStringLiteral("_CompositionDocument_AddEffectByDoubleClicking_NoSelection_Title")),
                  localizedString(QStringLiteral("_CompositionDocument_AddEffectByDoubleClicking_NoSelection_Message")),
                  localizedString(QStringLiteral("OK")));
  return taken;
}

}  // namespace tvx
