/*
 * Decides what the inspector column shows and where: it looks up property groups, their titles and
 * their controller classes, chooses how to react to a selection, and stacks the group heights.
 * CollapsedStates remembers per object ID and controller class whether a group is collapsed, and
 * converts to and from a variant. The class names listed here link the two, since fromVariant
 * keeps only those that isKnownGroupControllerClass accepts.
 */
#include "editor/inspector/core/InspectorStack.h"

#include "platform/foundation/Strings.h"

namespace tvx::inspector {

namespace {
const QString kTable = QStringLiteral("PropertyInspectors");
}

// Built on the first call and then shared. Its order decides which row groupForPropertyName finds
// first, and each controller class in it also counts as known when collapsed states are read back.
const QList<GroupTableRow>& groupTable() {
  static const QList<GroupTableRow> rows{
      {"CompositionInspectorReset.nib", "InspectorGroupResetPropertiesViewController", "_Reset"},
      {"TranslationPropertiesView.nib", "TranslationPropertiesViewController", "_Position"},
      {"ObjectFramePropertiesView.nib", "ObjectFramePropertiesViewController", "_Frame"},
      {"ObjectFrameDrawingPropertiesView.nib", "ObjectFrameDrawingPropertiesViewController", "_Frame Drawing"},
      {"ObjectFrameShadowPropertiesView.nib", "ObjectFrameShadowPropertiesViewController", "_Shadow"},
      {"TextPropertiesView.nib", "TextPropertiesViewController", "_Text"},
      {"ImagePropertiesView.nib", "ImagePropertiesViewController", "_Image"},
      {"TransitionProperties.nib", "TransitionPropertiesViewController", "_Transition"},
      {"CopyMachineTransition.nib", "CopyMachineTransitionPropertiesViewController", "_Copy Machine"},
      {"CurlTransition.nib", "CurlTransitionPropertiesViewController", "_Page Curl"},
      {"RippleTransition.nib", "RippleTransitionPropertiesViewController", "_Ripple"},
      {"MouseVisualization.nib", "MouseCursorVisualizationPropertiesViewController", "_Visualization"},
      {"KeyVisualization.nib", "KeyVisualizationPropertiesViewController", "_Key Visualization"},
      {"ShapePropertiesView.nib", "ShapePropertiesViewController", "_Shape"},
      {"PolygonShapePropertiesView.nib", "PolygonShapePropertiesViewController", "_Polygon"},
      {"ObjectScaling.nib", "ObjectScalingPropertiesViewController", "_Scaling"},
      {"ObjectFrameRectProperties.nib", "ObjectFrameRectPropertiesViewController", "_Size"},
      {"ObjectCornerRadiusPropertyView.nib", "ObjectCornerRadiusPropertyViewController", "_Corner Radius"},
      {"AudioTrackMuteProperty.nib", "AudioPropertiesController", "_Mute"},
  };
  return rows;
}

std::optional<GroupTableRow> groupForPropertyName(const QString& propertyName) {
  for (const GroupTableRow& row : groupTable())
    if (row.propertyName == propertyName) return row;
  return std::nullopt;
}

const SpecialGroup& backgroundGroup() {
  static const SpecialGroup group{"CompositionBackgroundPropertiesView", "CompositionBackgroundPropertiesViewController",
                                  "Canvas_Background"};
  return group;
}

const SpecialGroup& audioUnitGroup() {
  static const SpecialGroup group{"AudioUnitProperties", "AudioUnitPropertiesViewController", QString()};
  return group;
}

bool isKnownGroupControllerClass(const QString& className) {
  // Built once, on the first call. The set merges names that stand both here and in the table; a
  // class in neither list loses its stored collapsed state on reading.
  static const QSet<QString> names = [] {
    QSet<QString> set{
        backgroundGroup().controllerClass, audioUnitGroup().controllerClass,
        // Style and sound groups named by property.
        "TextPropertiesViewController", "MouseCursorVisualizationPropertiesViewController",
        "KeyVisualizationPropertiesViewController", "AudioPropertiesController",
        // Effect panels.
        "EffectGroupViewController", "SimpleEffectOneValueViewController", "SimpleEffectTwoValuesViewController",
        "SimpleEffectThreeValuesViewController", "ChromaKeySettingsViewController"};
    for (const GroupTableRow& row : groupTable()) set.insert(row.controllerClass);
    return set;
  }();
  return names.contains(className);
}

QString groupTitle(const QString& titleKey) { return localizedString(titleKey, kTable, titleKey); }

QString backgroundGroupTitle() {
  // Two lookups in a row: the text found in Localizable for the title key is itself the key that
  // groupTitle looks up in the PropertyInspectors table.
  const QString key = localizedString(backgroundGroup().titleKey, QStringLiteral("Localizable"), QStringLiteral(""));
  return groupTitle(key);
}

// An object or controller class that was never recorded counts as expanded.
bool CollapsedStates::isCollapsed(const QString& uniqueID, const QString& controllerClass) const {
  const auto object = states_.constFind(uniqueID);
  return object != states_.constEnd() && object->value(controllerClass, false);
}

// Creates the object's entry if needed; a later call for the same pair replaces the earlier value.
// Names are not checked here, only in fromVariant.
void CollapsedStates::record(const QString& uniqueID, const QString& controllerClass, bool collapsed) {
  states_[uniqueID][controllerClass] = collapsed;
}

// Types are compared exactly rather than converted, so a stored 1 or "true" is not taken for a
// Bool. A bad entry is skipped on its own and the rest are kept; an object left with no valid
// group gets no entry.
CollapsedStates CollapsedStates::fromVariant(const QVariant& stored) {
  CollapsedStates states;
  if (stored.typeId() != QMetaType::QVariantMap) return states;
  const QVariantMap objects = stored.toMap();
  for (auto object = objects.constBegin(); object != objects.constEnd(); ++object) {
    if (object.key().isEmpty() || object.value().typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap groups = object.value().toMap();
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
      if (!isKnownGroupControllerClass(group.key()) || group.value().typeId() != QMetaType::Bool) continue;
      states.record(object.key(), group.key(), group.value().toBool());
    }
  }
  return states;
}

QVariantMap CollapsedStates::toVariant() const {
  QVariantMap objects;
  for (auto object = states_.constBegin(); object != states_.constEnd(); ++object) {
    QVariantMap groups;
    for (auto group = object->constBegin(); group != object->constEnd(); ++group) groups.insert(group.key(), group.value());
    objects.insert(object.key(), groups);
  }
  return objects;
}

StackLayout layoutStack(const QList<float>& groupHeights) {
  StackLayout layout;
  layout.origins.reserve(groupHeights.size());
  for (float height : groupHeights) {
    // The origin is taken before the height is added: heights 20, 120 and 50 give origins 0, 20
    // and 140 and a total of 190.
    layout.origins.append(layout.height);
    layout.height += height;
  }
  return layout;
}

// The tests run in order of precedence: with nothing selected the background shows whatever the
// flags say, and changed property names count only when isSelectedObject is true.
SelectionAction selectionAction(int selectedCount, bool isSelectedObject, bool propertyNamesChanged) {
  if (selectedCount < 1) return SelectionAction::ShowBackground;
  if (!isSelectedObject) return SelectionAction::ShowObject;
  return propertyNamesChanged ? SelectionAction::RebuildObject : SelectionAction::Nothing;
}

// True for no groups at all; the first false answer ends the loop, so later groups are not asked.
bool allGroupsWantTextFieldEditor(int groupCount, const std::function<bool(int)>& answer) {
  for (int i = 0; i < groupCount; ++i)
    if (!answer(i)) return false;
  return true;
}

// False for no groups; asking stops at the first group that answers true.
bool anyGroupOwnsTextField(int groupCount, const std::function<bool(int)>& answer) {
  for (int i = 0; i < groupCount; ++i)
    if (answer(i)) return true;
  return false;
}

}  // namespace tvx::inspector
