/*
 * Presents categories of animation presets as a two-level tree that rows can be dragged from, and
 * writes a chosen preset into composition objects. The tree keeps no nodes: an index carries its
 * group in the internal id, and parents, row counts, data and drags are worked out from that id
 * and the category list. Replacing the list therefore has to go through a model reset. Applying
 * works apart from the model, on candidates already picked by time.
 */
#include "editor/inspector/core/AnimationPresets.h"

#include <QMimeData>

#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::inspector {

namespace {
const QString kNamesTable = QStringLiteral("AnimationNames");

QString shownName(const QVariantMap& item) {
  const QString name = item.value(QStringLiteral("Name")).toString();
  return localizedString(name, kNamesTable, name);
}
}  // namespace

QString expandedStateKeyForAnimationGroup(int groupRow) {
  switch (groupRow) {
    case 0: return kExpandedOutAnimationsKey;
    case 1: return kExpandedInAnimationsKey;
    case 2: return kExpandedOtherAnimationsKey;
    default: return {};
  }
}

QList<Ref<CompositionBaseObject>> animationCandidates(const QList<Ref<CompositionBaseObject>>& selected, double t) {
  QList<Ref<CompositionBaseObject>> spanning;
  // Both ends count, so an object snapped from 2 to 5 is taken at t = 2 and at t = 5. Null entries
  // are dropped here.
  for (const auto& o : selected)
    if (o && o->snapStartTime() <= CompositionTime(t) && o->snapEndTime() >= CompositionTime(t)) spanning.append(o);
  return spanning;
}

int applyAnimationPreset(const QVariantMap& preset, const QList<Ref<CompositionBaseObject>>& candidates, double t,
                         UndoManager* undoManager) {
  // Lives until the function returns, so the additions of the whole loop fall inside one group.
  UndoGrouping group(undoManager);
  int changed = 0;
  for (const auto& o : candidates) {
    // The cast gives null for a null entry as well as for an object of another kind; both are
    // skipped and not counted.
    auto visible = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
    if (!visible || !visible->acceptsAnimationGroups()) continue;
    addAnimationGroupFromDictionary(*visible, preset, CompositionTime(t));
    ++changed;
  }
  return changed;
}

AnimationPresetsModel::AnimationPresetsModel(QObject* parent) : QAbstractItemModel(parent) {}

void AnimationPresetsModel::setCategories(const QVariantList& categories) {
  beginResetModel();
  categories_ = categories;
  endResetModel();
}

QVariantList AnimationPresetsModel::presetsOf(int group) const {
  if (group < 0 || group >= categories_.size()) return {};
  // A category without an "Animations" list reads as an empty one, so its group shows with no
  // rows.
  return categories_.at(group).toMap().value(QStringLiteral("Animations")).toList();
}

std::optional<QVariantMap> AnimationPresetsModel::preset(const QModelIndex& index) const {
  if (!index.isValid() || isGroup(index)) return std::nullopt;
  // Undoes the + 1 of index(): id 2 with row 3 is the fourth preset of group 1.
  const QVariantList presets = presetsOf(int(index.internalId()) - 1);
  if (index.row() < 0 || index.row() >= presets.size()) return std::nullopt;
  return presets.at(index.row()).toMap();
}

// A group row's internal id is 0; a preset row's is its group's row + 1.
QModelIndex AnimationPresetsModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row < categories_.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
  // A preset as parent yields nothing, which keeps the tree two levels deep.
  if (!isGroup(parent) || row >= presetsOf(parent.row()).size()) return {};
  return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex AnimationPresetsModel::parent(const QModelIndex& index) const {
  if (!index.isValid() || isGroup(index)) return {};
  return createIndex(int(index.internalId()) - 1, 0, quintptr(0));
}

int AnimationPresetsModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(categories_.size());
  return isGroup(parent) ? int(presetsOf(parent.row()).size()) : 0;
}

int AnimationPresetsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant AnimationPresetsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == IsGroupRole) return isGroup(index);
  const QVariantMap item = isGroup(index) ? categories_.value(index.row()).toMap() : preset(index).value_or(QVariantMap());
  if (role == Qt::DisplayRole) return shownName(item);
  if (role == PresetRole && !isGroup(index)) return item;
  return {};
}

Qt::ItemFlags AnimationPresetsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (isGroup(index)) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList AnimationPresetsModel::mimeTypes() const { return {pasteboard::mimeType(pasteboard::kAnimationGroupType)}; }

QMimeData* AnimationPresetsModel::mimeData(const QModelIndexList& indexes) const {
  std::optional<QVariantMap> first;
  // Starts beyond any real position, so the first preset met is taken. Pairs compare by group id
  // and then by row: (1, 4) comes before (2, 0).
  std::pair<int, int> at{INT_MAX, INT_MAX};
  for (const QModelIndex& i : indexes) {
    // Group rows give no preset and are passed over; they do not stop the drag.
    const auto p = preset(i);
    const std::pair<int, int> here{int(i.internalId()), i.row()};
    if (p && here < at) first = p, at = here;
  }
  if (!first) return nullptr;
  const QByteArray payload = pasteboard::encodeAnimationGroup(*first);
  if (payload.isEmpty()) return nullptr;
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kAnimationGroupType, payload);
  return mime;
}

}  // namespace tvx::inspector
