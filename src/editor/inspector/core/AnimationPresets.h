#pragma once
// The animation presets tab apart from its widgets: the browser's rows (three groups, out, in
// and other animations, each listing its presets under their names of the "AnimationNames"
// table), the user defaults that remember which groups are expanded, which selected objects a
// preset applies to, and applying it.
//
// Group rows are neither selectable nor dragged; a drag of preset rows carries the first of
// them (in browser order), exactly as read, under "dragType_AnimationGroup".

#include <QAbstractItemModel>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "platform/foundation/Object.h"

namespace tvx {
class CompositionBaseObject;
class UndoManager;
}  // namespace tvx

namespace tvx::inspector {

// User defaults (BOOL, missing reads as NO): whether group 0, 1 or 2 is expanded.
inline const QString kExpandedOutAnimationsKey = QStringLiteral("expandedStateInspectorOutAnimations");
inline const QString kExpandedInAnimationsKey = QStringLiteral("expandedStateInspectorInAnimations");
inline const QString kExpandedOtherAnimationsKey = QStringLiteral("expandedStateInspectorOtherAnimations");
// The key of a group row; empty for any other row.
QString expandedStateKeyForAnimationGroup(int groupRow);

// The selected objects a preset applies to at composition time t: those whose snap start is at
// or before t and whose snap end at or after it, in selection order.
QList<Ref<CompositionBaseObject>> animationCandidates(const QList<Ref<CompositionBaseObject>>& selected, double t);
// The apply button: a preset row selected and at least one candidate.
constexpr bool applyButtonEnabled(bool presetSelected, qsizetype candidates) { return presetSelected && candidates > 0; }
// Adds the preset's key frames at t to every candidate that accepts animation groups (sound
// clips do not), in order, in one undo group; answers how many objects it changed.
int applyAnimationPreset(const QVariantMap& preset, const QList<Ref<CompositionBaseObject>>& candidates, double t,
                         UndoManager* undoManager);

class AnimationPresetsModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { PresetRole = Qt::UserRole + 1, IsGroupRole };

  explicit AnimationPresetsModel(QObject* parent = nullptr);

  // The categories as animationGroupCategories() reads them (resets the model).
  void setCategories(const QVariantList& categories);
  const QVariantList& categories() const { return categories_; }

  bool isGroup(const QModelIndex& index) const { return index.isValid() && index.internalId() == 0; }
  std::optional<QVariantMap> preset(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  QVariantList presetsOf(int group) const;
  QVariantList categories_;
};

}  // namespace tvx::inspector
