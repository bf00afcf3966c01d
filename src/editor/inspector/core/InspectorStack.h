#pragma once
// The properties inspector's stack apart from its widgets: the group table that turns an object's
// property names into groups, the registry of group controller class names that saved documents
// use, the per-object collapsed states and their stored form, the hand-made layout of the flipped
// document view (y = 0 at the top), the selection rules that decide when the stack is rebuilt,
// and the combined answers of the two text-field questions.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tvx::inspector {

// The inspector pane's tabs and the user default that chooses between them.
inline const QString kSelectedInspectorTabKey = QStringLiteral("compositionsSelectedInspectorTab");
inline const QString kSelectedLibraryTabKey = QStringLiteral("selectedInspectorLibraryTabViewIndex");
enum InspectorTab : int { kTabObjectsLibrary = 0, kTabProperties = 1, kTabEffectsLibrary = 2, kTabAnimationGroups = 3 };

// One row of the group table: a property name (which is also the group's nib name), the class name
// of its controller and the key of its title in the "PropertyInspectors" table.
struct GroupTableRow {
  QString propertyName;
  QString controllerClass;
  QString titleKey;
};

// The groups built from property names, in table order; a name not in it builds no group.
const QList<GroupTableRow>& groupTable();
std::optional<GroupTableRow> groupForPropertyName(const QString& propertyName);

// The groups that are not named by a property.
struct SpecialGroup {
  QString nibName;
  QString controllerClass;
  QString titleKey;
};
const SpecialGroup& backgroundGroup();  // the canvas background, shown without a single selection
const SpecialGroup& audioUnitGroup();   // one audio unit of a sound clip

// Every group controller class name a saved document may hold, also those of groups built by
// other parts of the editor (style, audio and effect panels), so their stored states survive.
bool isKnownGroupControllerClass(const QString& className);

// The title of a group: its key in "PropertyInspectors", the key itself when missing. The
// background group's key is first looked up in the default table.
QString groupTitle(const QString& titleKey);
QString backgroundGroupTitle();

// Which groups the user collapsed, per object: {object uniqueID -> {controller class -> YES}}.
// A missing entry means expanded; groups of one class share one entry per object.
class CollapsedStates {
 public:
  bool isCollapsed(const QString& uniqueID, const QString& controllerClass) const;
  void record(const QString& uniqueID, const QString& controllerClass, bool collapsed);
  bool isEmpty() const { return states_.isEmpty(); }

  // The stored form. Reading skips, entry by entry, objects whose value is not a dictionary, class
  // names no group controller has and values that are not booleans.
  static CollapsedStates fromVariant(const QVariant& stored);
  QVariantMap toVariant() const;

 private:
  QHash<QString, QHash<QString, bool>> states_;
};

// The flipped document view laid out by hand: groups stacked from y = 0 down without gaps, the
// document view as high as their sum.
struct StackLayout {
  QList<float> origins;  // y of each group's top edge
  float height = 0;
};
StackLayout layoutStack(const QList<float>& groupHeights);

// What a change of the editor's selection does to the stack.
enum class SelectionAction { Nothing, ShowBackground, ShowObject, RebuildObject };
// `selectedCount`: objects now selected; `isSelectedObject`: the selection's shown object (the one
// selected last) is the one the inspector shows; `propertyNamesChanged`: the change is of that
// object's property list. Only an empty selection shows the canvas's background.
SelectionAction selectionAction(int selectedCount, bool isSelectedObject, bool propertyNamesChanged);

// Whether the effect groups are rebuilt after a time or key-frame change: a forced check always
// rebuilds; otherwise only an animated object whose relevant key frame is another one.
constexpr bool rebuildsEffectGroups(bool forced, bool animationOn, bool otherKeyFrame) {
  return forced || (animationOn && otherKeyFrame);
}

// The two text-field questions over all groups, asked in order. `answer(i)` is group i's answer.
// Whether the text editor may be the field editor: YES without groups, else YES only when every
// group says so (stops at the first NO).
bool allGroupsWantTextFieldEditor(int groupCount, const std::function<bool(int)>& answer);
// Whether the field belongs to a property: NO without groups, else YES at the first group that
// says so.
bool anyGroupOwnsTextField(int groupCount, const std::function<bool(int)>& answer);

}  // namespace tvx::inspector
