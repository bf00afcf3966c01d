// The key frames of a composition object: the list operations (kept sorted by object time), the
// lookup of the states to interpolate at a time, filling new states with the values at their time,
// the spacing rules between neighbours, and the differences each key frame shows to the next.

#include <algorithm>
#include <cmath>
#include <optional>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/Helpers.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
const QString kStatesKey = QStringLiteral("states");

// Where the key frame stands in the list (the last place, should it stand twice), or -1.
qsizetype lastIndexOf(const QList<Ref<CompositionBaseState>>& states, const CompositionBaseState* state) {
  for (qsizetype k = states.size() - 1; k >= 0; --k)
    if (states.at(k).get() == state) return k;
  return -1;
}
}  // namespace

// ---- key frames -------------------------------------------------------------------------------------------

Ref<CompositionBaseState> CompositionBaseObject::objectInStatesAtIndex(qsizetype index) const {
  return index >= 0 && index < states_.size() ? states_.at(index) : nullptr;
}

// Insertions and removals refresh the differences between neighbours before they are announced:
// observers of "states" and of "objectChanged" read the new list's differences.
void CompositionBaseObject::insertObjectInStatesAtIndex(const Ref<CompositionBaseState>& state, qsizetype index) {
  if (!state) return;
  if (index < 0 || index > states_.size()) {
    logLine(QStringLiteral("%1: insert index %2 beyond %3 key frames").arg(className()).arg(index).arg(states_.size()));
    return;
  }
  const IndexSet at(index);
  willChange(KeyValueChangeKind::Insertion, at, kStatesKey);
  states_.insert(index, state);
  lookupValid_ = false;
  stateAdded(*state);
  recacheStateDifferences();
  didChange(KeyValueChangeKind::Insertion, at, kStatesKey);
  postObjectChanged();
}

void CompositionBaseObject::removeObjectFromStatesAtIndex(qsizetype index) {
  if (index < 0 || index >= states_.size()) {
    logLine(QStringLiteral("%1: remove index %2 beyond %3 key frames").arg(className()).arg(index).arg(states_.size()));
    return;
  }
  const IndexSet at(index);
  willChange(KeyValueChangeKind::Removal, at, kStatesKey);
  states_.removeAt(index);
  lookupValid_ = false;
  recacheStateDifferences();
  didChange(KeyValueChangeKind::Removal, at, kStatesKey);
  postObjectChanged();
}

void CompositionBaseObject::setStates(const QList<Ref<CompositionBaseState>>& states) {
  states_ = states;
  states_.removeAll(nullptr);
  lookupValid_ = false;
}

void CompositionBaseObject::setStatesTriggeredStates(const QList<Ref<CompositionBaseState>>& states,
                                                     const QList<ObjectRef>& triggered) {
  setStates(states);
  triggeredStates_ = triggered;
}

void CompositionBaseObject::rebuildLookup() const {
  const qsizetype n = states_.size();
  allTimes_.resize(size_t(n));
  enabledIndexes_.clear();
  enabledTimes_.clear();
  for (qsizetype i = 0; i < n; ++i) {
    const CompositionBaseState& s = *states_.at(i);
    allTimes_[size_t(i)] = s.time().seconds();
    if (!s.isDisabled()) {
      enabledIndexes_.push_back(int(i));
      enabledTimes_.push_back(s.time().seconds());
    }
  }
  lookupSorted_ = std::is_sorted(allTimes_.begin(), allTimes_.end());
  lookupValid_ = true;
}

qsizetype CompositionBaseObject::indexForState(const CompositionBaseState& state) const {
  if (states_.isEmpty()) return 0;
  if (!lookupValid_) rebuildLookup();
  double t = state.time().seconds();
  if (lookupSorted_) return std::upper_bound(allTimes_.begin(), allTimes_.end(), t) - allTimes_.begin();
  for (qsizetype i = 0; i < states_.size(); ++i)
    if (states_.at(i)->time().seconds() > t) return i;
  return states_.size();
}

void CompositionBaseObject::addNewState(const Ref<CompositionBaseState>& state) {
  if (!state) return;
  insertObjectInStatesAtIndex(state, indexForState(*state));
}

void CompositionBaseObject::removeState(const CompositionBaseState* state) {
  qsizetype i = -1;
  for (qsizetype k = 0; k < states_.size(); ++k)
    if (states_.at(k).get() == state) {
      i = k;
      break;
    }
  if (i <= 0) return;  // not in the list, or the first key frame
  removeObjectFromStatesAtIndex(i);
}

void CompositionBaseObject::removeAndReinsertState(const Ref<CompositionBaseState>& state) {
  if (!state) return;
  qsizetype i = states_.indexOf(state);
  if (i >= 0) removeObjectFromStatesAtIndex(i);
  addNewState(state);
}

bool CompositionBaseObject::canMoveState(const CompositionBaseState* state) const {
  return !(states_.size() > 0 && states_.first().get() == state);
}

void CompositionBaseObject::setNoneAnimationState(const Ref<CompositionBaseState>& state) {
  noneAnimationState_ = state;
}

Ref<CompositionBaseState> CompositionBaseObject::noneAnimationStateOrFirstAnimationState() const {
  if (animationEnabled_ && !states_.isEmpty()) return states_.first();
  return noneAnimationState_;
}

Ref<CompositionBaseState> CompositionBaseObject::firstNoneAnimationStateState() const {
  if (states_.isEmpty()) return nullptr;
  if (states_.first() != noneAnimationState_) return states_.first();
  return states_.size() > 1 ? states_.at(1) : nullptr;
}

Ref<CompositionBaseState> CompositionBaseObject::createNewStateForTime(ObjectTime t) {
  if (!(t >= ObjectTime(0)) || t.seconds() > length()) return nullptr;
  auto state = std::dynamic_pointer_cast<CompositionBaseState>(stateClass().instantiate());
  if (!state) {
    logLine(QStringLiteral("%1: state class %2 cannot be made").arg(className(), stateClass().name()));
    return nullptr;
  }
  state->initWithCompositionBaseObject(selfAs<CompositionBaseObject>());
  fillStateWithInterpolatedValuesForTime(*state, compositionTimeFor(t));
  return state;
}

bool CompositionBaseObject::canCreateStateAtTime(ObjectTime t) const { return !stateForTime(t, false); }

Ref<CompositionBaseState> CompositionBaseObject::stateForTime(ObjectTime t, bool useExactTime) const {
  if (states_.isEmpty()) return nullptr;
  if (!lookupValid_) rebuildLookup();
  const double x = t.seconds();
  auto matches = [&](double time) { return useExactTime ? time == x : std::abs(time - x) < kMinimumStateSpacing; };
  if (lookupSorted_) {
    // Candidates lie in a window around t; the first match in it is the first in list order.
    double from = useExactTime ? x : x - 2 * kMinimumStateSpacing;
    double to = useExactTime ? x : x + 2 * kMinimumStateSpacing;
    auto it = std::lower_bound(allTimes_.begin(), allTimes_.end(), from);
    for (; it != allTimes_.end() && *it <= to; ++it)
      if (matches(*it)) return states_.at(it - allTimes_.begin());
    return nullptr;
  }
  for (const auto& s : states_)
    if (matches(s->time().seconds())) return s;
  return nullptr;
}

InterpolationStates CompositionBaseObject::statesToInterpolate(ObjectTime t) const {
  if (!animationEnabled_) return {noneAnimationState_.get(), nullptr};
  if (states_.isEmpty()) return {};
  if (!lookupValid_) rebuildLookup();
  const double x = t.seconds();
  if (lookupSorted_) {
    auto exact = std::lower_bound(allTimes_.begin(), allTimes_.end(), x);
    if (exact != allTimes_.end() && *exact == x) return {states_.at(exact - allTimes_.begin()).get(), nullptr};
    size_t k = size_t(std::upper_bound(enabledTimes_.begin(), enabledTimes_.end(), x) - enabledTimes_.begin());
    if (k < enabledTimes_.size()) {
      CompositionBaseState* after = states_.at(enabledIndexes_[k]).get();
      if (k > 0) return {states_.at(enabledIndexes_[k - 1]).get(), after};
      return {after, nullptr};
    }
    if (!enabledIndexes_.empty()) return {states_.at(enabledIndexes_.back()).get(), nullptr};
    return {noneAnimationState_.get(), nullptr};
  }
  // The list is out of order (a move not yet re-sorted), so walk it: a key frame exactly at t;
  // else the last enabled key frame at or before t with the first enabled one after it; before
  // every enabled one, the first of them alone; past them all, the last; none enabled, the
  // none-animation state.
  for (const auto& s : states_)
    if (s->time().seconds() == x) return {s.get(), nullptr};
  CompositionBaseState* before = nullptr;
  for (const auto& s : states_) {
    if (s->isDisabled()) continue;
    if (s->time().seconds() <= x) {
      before = s.get();
    } else {
      return before ? InterpolationStates{before, s.get()} : InterpolationStates{s.get(), nullptr};
    }
  }
  for (auto it = states_.crbegin(); it != states_.crend(); ++it)
    if (!(*it)->isDisabled()) return {it->get(), nullptr};
  return {noneAnimationState_.get(), nullptr};
}

QList<Ref<CompositionBaseState>> CompositionBaseObject::findStatesToInterpolateForTime(ObjectTime t) const {
  InterpolationStates s = statesToInterpolate(t);
  QList<Ref<CompositionBaseState>> out;
  auto ref = [this](CompositionBaseState* p) -> Ref<CompositionBaseState> {
    if (p == noneAnimationState_.get()) return noneAnimationState_;
    for (const auto& st : states_)
      if (st.get() == p) return st;
    return nullptr;
  };
  if (s.first) out.append(ref(s.first));
  if (s.second) out.append(ref(s.second));
  return out;
}

QVariantMap CompositionBaseObject::attributeDescriptionForAttribute(const QString& attributeName,
                                                                    const QString& filterName) const {
  const auto& describe = compositionServices().attributeDescription;
  return describe ? describe(attributeName, filterName) : QVariantMap();
}

template <class Default>
float CompositionBaseObject::floatForEffectNamedOr(const QString& effectName, const QString& attributeName,
                                                   CompositionTime t, Default defaultValue) const {
  auto get = [&](const CompositionBaseState& s) {
    QVariant v = s.effectValue(effectName, attributeName);
    return v.isValid() ? v.toFloat() : defaultValue();
  };
  return valueForTimeOr<CompositionBaseState, float>(
      t, get, [](float a, float b, double f) { return interpolateFloat(a, b, f); }, defaultValue);
}

float CompositionBaseObject::floatForEffectNamed(const QString& effectName, const QString& attributeName,
                                                 CompositionTime t) const {
  // The filter's default is looked up only where no state holds the value.
  std::optional<float> fallback;
  return floatForEffectNamedOr(effectName, attributeName, t, [&] {
    if (!fallback)
      fallback = attributeDescriptionForAttribute(attributeName, effectName)
                     .value(QStringLiteral("CIAttributeDefault"))
                     .toFloat();
    return *fallback;
  });
}

float CompositionBaseObject::floatForEffectNamed(const QString& effectName, const QString& attributeName,
                                                 CompositionTime t, float filterDefault) const {
  return floatForEffectNamedOr(effectName, attributeName, t, [filterDefault] { return filterDefault; });
}

Color CompositionBaseObject::colorForEffectNamed(const QString& effectName, const QString& attributeName,
                                                  CompositionTime t) const {
  auto get = [&](const CompositionBaseState& s) { return s.colorForEffectName(effectName, attributeName); };
  Color fallback = attributeDescriptionForAttribute(attributeName, effectName)
                        .value(QStringLiteral("CIAttributeDefault"))
                        .value<Color>();
  return valueForTime<CompositionBaseState, Color>(
      t, get, [](const Color& a, const Color& b, double f) { return blendColor(a, b, f); }, fallback);
}

void CompositionBaseObject::fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) {
  state.setTime(objectTimeFor(t));
  Ref<CompositionBaseState> reference = noneAnimationState_;
  if (animationEnabled_) {
    InterpolationStates s = statesToInterpolate(objectTimeFor(t));
    if (s.first) {
      for (const auto& st : states_)
        if (st.get() == s.first) reference = st;
    }
  }
  if (!reference) return;
  // The effect list and values are plain values, so copies of them are deep copies.
  state.setEffects(reference->effects());
  const QVariantMap values = reference->effectValues();
  for (auto effect = values.begin(); effect != values.end(); ++effect) {
    const QVariantMap attributes = effect.value().toMap();
    for (auto attr = attributes.begin(); attr != attributes.end(); ++attr) {
      QString cls = attributeDescriptionForAttribute(attr.key(), effect.key())
                        .value(QStringLiteral("CIAttributeClass"))
                        .toString();
      if (cls == QLatin1String("NSNumber"))
        state.setEffectValue(floatForEffectNamed(effect.key(), attr.key(), t), effect.key(), attr.key());
      else if (cls == QLatin1String("CIColor"))
        state.setColor(colorForEffectNamed(effect.key(), attr.key(), t), effect.key(), attr.key());
    }
  }
}

ObjectTime CompositionBaseObject::timeForStateBeforeState(const CompositionBaseState& n) const {
  qsizetype j = lastIndexOf(states_, &n);
  if (j < 0) return n.time();
  double result;
  for (;;) {
    if (j == 0) {
      auto first = firstNoneAnimationStateState();
      result = (first ? first->time().seconds() : 0.0) - kMinimumStateSpacing;
      break;
    }
    double kt = states_.at(j)->time().seconds();
    double qt = states_.at(j - 1)->time().seconds();
    if (kt - qt > 2 * kMinimumStateSpacing) {
      result = kt - kMinimumStateSpacing;
      break;
    }
    --j;
  }
  double lower = snapStartTime() - startTime_;
  return ObjectTime(std::max(result, lower));
}

ObjectTime CompositionBaseObject::timeForStateAfterState(const CompositionBaseState& p) const {
  qsizetype j = lastIndexOf(states_, &p);
  if (j < 0) return p.time();
  const qsizetype last = states_.size() - 1;
  double result;
  for (;;) {
    double kt = states_.at(j)->time().seconds();
    if (j == last) {
      result = kt + kMinimumStateSpacing;
      break;
    }
    double rt = states_.at(j + 1)->time().seconds();
    if (rt - kt > 2 * kMinimumStateSpacing) {
      result = kt + kMinimumStateSpacing;
      break;
    }
    ++j;
  }
  double upper = snapEndTime() - startTime_;
  return ObjectTime(std::min(result, upper));
}

void CompositionBaseObject::validateTimeForState(const Ref<CompositionBaseState>& s) {
  if (!s || s == noneAnimationState_ || states_.isEmpty()) return;
  qsizetype i = states_.indexOf(s);
  if (i < 0) return;
  const double t = s->time().seconds();
  double c1 = t, d1 = 0, c2 = t, d2 = 0;
  if (i + 1 < states_.size()) {
    const auto& n = *states_.at(i + 1);
    if (n.time().seconds() - t < kMinimumStateSpacing) {
      c1 = timeForStateBeforeState(n).seconds();
      d1 = c1 - t;
    }
  }
  if (i > 0) {
    const auto& p = *states_.at(i - 1);
    if (t - p.time().seconds() < kMinimumStateSpacing) {
      c2 = timeForStateAfterState(p).seconds();
      d2 = t - c2;
    }
  }
  if (d1 != 0) {
    if (d2 != 0 && float(std::abs(d1)) >= float(std::abs(d2)))
      s->setTime(ObjectTime(c2));
    else
      s->setTime(ObjectTime(c1));
  } else if (d2 != 0) {
    s->setTime(ObjectTime(c2));
  }
}

void CompositionBaseObject::recacheStateDifferences() {
  const qsizetype n = states_.size();
  bool noneInList = false;
  for (qsizetype i = 0; i < n; ++i) {
    const auto& s = states_.at(i);
    if (s == noneAnimationState_) noneInList = true;
    s->recacheDifferences(i + 1 < n ? states_.at(i + 1).get() : nullptr);
  }
  if (noneAnimationState_ && !noneInList) noneAnimationState_->recacheDifferences(nullptr);
}

}  // namespace tvx
