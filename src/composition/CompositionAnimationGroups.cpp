#include "composition/CompositionAnimationGroups.h"

#include <QRectF>
#include <algorithm>
#include <cmath>

#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx {

namespace {

const QString kInsertionTimeKey = QStringLiteral("InsertionTime");
const QString kStepsKey = QStringLiteral("Steps");
const QString kTimeKey = QStringLiteral("Time");
const QString kAlphaKey = QStringLiteral("Alpha");
const QString kRectKey = QStringLiteral("Rect");
const QString kScaleKey = QStringLiteral("Scale");
const QString kRotationKey = QStringLiteral("Rotation");

enum InsertionTime { kAfterStart = 0, kBeforeEnd = 1, kAfterGivenTime = 3, kUnknown = -1 };

// A finite number stored as any numeric type (property lists give qlonglong or double).
bool numberOf(const QVariant& v, double* out) {
  const std::optional<double> n = finiteNumberOf(v, BoolIsNumber::No);
  if (n) *out = *n;
  return n.has_value();
}

int insertionTimeOf(const QVariantMap& preset) {
  double m = 0;
  if (!numberOf(preset.value(kInsertionTimeKey), &m) || m != std::floor(m) || std::abs(m) > 8) return kUnknown;
  const int n = int(m);
  return n == kAfterStart || n == kBeforeEnd || n == kAfterGivenTime ? n : kUnknown;
}

double stepTime(const QVariantMap& step) {
  double s = 0;
  return numberOf(step.value(kTimeKey), &s) ? s : 0.0;
}

QList<QVariantMap> sortedSteps(const QVariantMap& preset) {
  QList<QVariantMap> steps;
  for (const QVariant& v : preset.value(kStepsKey).toList())
    if (v.metaType().id() == QMetaType::QVariantMap) steps.append(v.toMap());
  const bool descending = insertionTimeOf(preset) == kBeforeEnd;
  std::stable_sort(steps.begin(), steps.end(), [descending](const QVariantMap& a, const QVariantMap& b) {
    return descending ? stepTime(a) > stepTime(b) : stepTime(a) < stepTime(b);
  });
  return steps;
}

bool validPreset(const QVariant& v) {
  if (v.metaType().id() != QMetaType::QVariantMap) return false;
  const QVariant steps = v.toMap().value(kStepsKey);
  if (steps.metaType().id() != QMetaType::QVariantList) return false;
  for (const QVariant& s : steps.toList()) {
    double t = 0;
    if (s.metaType().id() != QMetaType::QVariantMap || !numberOf(s.toMap().value(kTimeKey), &t)) return false;
  }
  return true;
}

}  // namespace

CompositionTime timeForAnimationGroupStep(const CompositionRectangularObject& object, const QVariantMap& preset,
                                          const QVariantMap& step, CompositionTime t) {
  const double s = stepTime(step);
  switch (insertionTimeOf(preset)) {
    case kAfterStart: return object.snapStartTime() + s;
    case kBeforeEnd: return object.snapEndTime() - s;
    case kAfterGivenTime: return t + s;
    default:
      logLine(QStringLiteral("Animation Group Time could not be determined"));
      return t;
  }
}

void addAnimationGroupFromDictionary(CompositionRectangularObject& object, const QVariantMap& preset,
                                     CompositionTime t) {
  if (!object.acceptsAnimationGroups()) {
    logLine(QStringLiteral("%1 does not accept animation groups").arg(object.className()));
    return;
  }
  const QList<QVariantMap> steps = sortedSteps(preset);
  UndoGrouping group(object.undoManager());
  object.enableAnimations();

  // First pass: one key frame per step, made in step order so that each copies the values the
  // earlier ones leave at its time.
  QList<Ref<CompositionRectangularState>> keys;
  keys.reserve(steps.size());
  for (const QVariantMap& step : steps) {
    const CompositionTime global = timeForAnimationGroupStep(object, preset, step, t);
    const ObjectTime local = object.objectTimeFor(global);
    Ref<CompositionBaseState> key = object.stateForTime(local, true);
    if (!key) {
      const auto sources = object.findStatesToInterpolateForTime(local);
      const Ref<CompositionBaseState> source = sources.isEmpty() ? object.noneAnimationState() : sources.last();
      key = source ? source->copy() : nullptr;
      if (key) {
        key->setTime(local);
        // A time the key frame refuses (outside the object) would leave it at the copied time,
        // a second key frame there that changes the animation after it: the step is left out.
        if (key->time() != local) {
          logLine(QStringLiteral("Animation group step at %1 s lies outside %2 and is left out")
                      .arg(global.seconds())
                      .arg(object.className()));
          key = nullptr;
        } else {
          object.addNewState(key);
        }
      }
    }
    keys.append(std::dynamic_pointer_cast<CompositionRectangularState>(key));
  }

  // Second pass: each step's values change its key frame.
  auto container = object.objectsContainer();
  for (qsizetype i = 0; i < steps.size(); ++i) {
    const QVariantMap& step = steps.at(i);
    const CompositionTime global = timeForAnimationGroupStep(object, preset, step, t);
    const Ref<CompositionRectangularState>& key = keys.at(i);
    if (!key) continue;
    double value = 0;
    if (numberOf(step.value(kAlphaKey), &value)) key->setOpacity(float(value * double(object.opacityForTime(global))));
    if (step.contains(kRectKey)) {
      QRectF r;
      if (container && rectFromString(step.value(kRectKey).toString(), &r)) {
        const QSizeF canvas = container->canvasSize();
        key->moveByPoint(Point(float(canvas.width() * r.x()), float(canvas.height() * r.y())));
      }
    }
    if (numberOf(step.value(kScaleKey), &value)) {
      if (object.wantsRectSetInsteadOfScaling()) {
        const Rect r = object.rectForTime(global);
        const double w = r.width(), h = r.height();
        const double w2 = w * value, h2 = h * value;
        object.setRectForTime(
            Rect(float(r.x() + (w - w2) * 0.5), float(r.y() + (h - h2) * 0.5), float(w2), float(h2)), global);
      } else {
        object.setScalingFactorForTime(object.scalingFactorForTime(global) * value, global);
      }
    }
    if (numberOf(step.value(kRotationKey), &value)) key->setRotation(float(double(key->rotation()) + value));
  }
  object.invalidate();
}

QVariantList animationGroupCategoriesFromFile(const QString& path, QString* error) {
  QString readError;
  const QVariant root = PropertyList::readFile(path, &readError);
  if (root.metaType().id() != QMetaType::QVariantList) {
    if (error)
      *error = readError.isEmpty() ? QStringLiteral("%1 is not an array of animation categories").arg(path)
                                   : QStringLiteral("%1: %2").arg(path, readError);
    return {};
  }
  QVariantList categories;
  for (const QVariant& c : root.toList()) {
    if (c.metaType().id() != QMetaType::QVariantMap) {
      if (error) *error = QStringLiteral("%1 holds a category that is not a dictionary").arg(path);
      return {};
    }
    QVariantMap category = c.toMap();
    QVariantList presets;
    for (const QVariant& p : category.value(QStringLiteral("Animations")).toList()) {
      if (validPreset(p))
        presets.append(p);
      else
        logLine(QStringLiteral("%1: an animation group of \"%2\" has unusable steps and is left out")
                    .arg(path, category.value(QStringLiteral("Name")).toString()));
    }
    category.insert(QStringLiteral("Animations"), presets);
    categories.append(category);
  }
  return categories;
}

QVariantList animationGroupCategories(QString* error) {
  return animationGroupCategoriesFromFile(resourcePath(QStringLiteral("Animations.plist")), error);
}

}  // namespace tvx
