/*
 * Builds the library of image filters and audio units, and offers it as a searchable two-level
 * tree whose effects can be dragged. The full groups are built once with the model; a search fills
 * a second, filtered list from them, inside a model reset. Indexes hold positions in the list
 * being shown, with the group in the internal id, so an index does not keep its meaning across a
 * search.
 */
#include "editor/inspector/core/EffectsLibrary.h"

#include <QMimeData>
#include <algorithm>

#include "clips/Effects.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/imaging/Filter.h"

namespace tvx::inspector {

// Any row but 0 gets the audio key, -1 included.
QString expandedStateKeyForGroupRow(int groupRow) {
  return groupRow == 0 ? kExpandedVideoEffectsKey : kExpandedAudioEffectsKey;
}

namespace {
EffectsLibraryGroup makeGroup(const QString& titleKey, bool audio, QList<QVariantMap> children) {
  EffectsLibraryGroup group;
  group.displayName = localizedString(titleKey, QStringLiteral("Localizable"), titleKey);
  group.audio = audio;
  group.children = std::move(children);
  // Folded once here so that a search need not fold the names again. foldedNames[i] belongs to
  // children[i]; code that adds or drops a child must do the same with its name.
  for (const QVariantMap& child : group.children)
    group.foldedNames.append(foldedForLibrarySearch(child.value(kEffectDisplayNameKey).toString()));
  return group;
}
}  // namespace

QList<EffectsLibraryGroup> buildEffectsLibraryGroups() {
  QList<QVariantMap> filters;
  for (const QString& name : effectsLibraryFilterNames()) {
    QVariantMap item = imageEffectDescription(name);
    // insert() overwrites, so the localized name replaces any display name already in the
    // description.
    item.insert(kEffectDisplayNameKey, Filter::localizedNameForFilterName(name));
    filters.append(item);
  }
  QList<QVariantMap> audio;
  for (const AudioEffectUnit& unit : audioEffectUnits()) audio.append(audioEffectDescription(unit));
  // The order fixes the row numbers: image filters are row 0 and audio is row 1, as
  // expandedStateKeyForGroupRow() expects.
  return {makeGroup(QStringLiteral("_Effects_Group_ImageFilters"), false, std::move(filters)),
          makeGroup(QStringLiteral("_Effects_Group_AudioFilters"), true, std::move(audio))};
}

QString EffectsLibraryModel::columnIdentifier(int column) {
  return column == 0 ? kEffectDisplayNameKey : QString();
}

EffectsLibraryModel::EffectsLibraryModel(QObject* parent) : QAbstractItemModel(parent), groups_(buildEffectsLibraryGroups()) {}

void EffectsLibraryModel::search(const QString& typed) {
  beginResetModel();
  typed_ = typed;
  search_ = LibrarySearch(typed);
  shown_.clear();
  if (!search_.isEmpty()) {
    shown_.reserve(groups_.size());
    for (const EffectsLibraryGroup& group : groups_) {
      // A group is copied even when none of its children match, so group rows keep their numbers,
      // and with them their expanded-state keys, during a search.
      EffectsLibraryGroup copy;
      copy.displayName = group.displayName;
      copy.audio = group.audio;
      for (qsizetype i = 0; i < group.children.size(); ++i) {
        if (!search_.matchesFolded(group.foldedNames[i])) continue;
        copy.children.append(group.children[i]);
        copy.foldedNames.append(group.foldedNames[i]);
      }
      shown_.append(std::move(copy));
    }
  }
  endResetModel();
}

std::optional<QVariantMap> EffectsLibraryModel::effectItem(const QModelIndex& index) const {
  // An internal id means something only to the model that made it, so an index of another model,
  // such as a proxy, is turned away.
  if (!index.isValid() || isGroup(index) || index.model() != this) return std::nullopt;
  const auto& groups = shownGroups();
  const qsizetype group = qsizetype(index.internalId()) - 1;
  // An index kept from before a search may point past the end of a shorter list; it then gives no
  // item.
  if (group < 0 || group >= groups.size() || index.row() >= groups[group].children.size()) return std::nullopt;
  return groups[group].children[index.row()];
}

// Reads the index alone, not the groups: a group answers its own row, an effect its id less 1, so
// id 2 gives row 1.
int EffectsLibraryModel::groupRowOf(const QModelIndex& index) {
  if (!index.isValid()) return -1;
  return index.internalId() == 0 ? index.row() : int(index.internalId()) - 1;
}

QModelIndex EffectsLibraryModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const auto& groups = shownGroups();
  if (!parent.isValid()) return row < groups.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
  if (!isGroup(parent) || parent.row() >= groups.size() || row >= groups[parent.row()].children.size()) return {};
  return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex EffectsLibraryModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || isGroup(child)) return {};
  return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
}

int EffectsLibraryModel::rowCount(const QModelIndex& parent) const {
  const auto& groups = shownGroups();
  if (!parent.isValid()) return int(groups.size());
  if (!isGroup(parent) || parent.row() >= groups.size()) return 0;  // an effect item has no children
  return int(groups[parent.row()].children.size());
}

int EffectsLibraryModel::columnCount(const QModelIndex&) const { return 1; }

// Goes by the rows shown, so a group emptied by a search has nothing to expand.
bool EffectsLibraryModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant EffectsLibraryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == IsGroupRole) return isGroup(index);
  if (isGroup(index)) {
    const auto& groups = shownGroups();
    if (index.row() >= groups.size()) return {};
    if (role == Qt::DisplayRole && columnIdentifier(index.column()) == kEffectDisplayNameKey)
      return groups[index.row()].displayName;
    return {};
  }
  const std::optional<QVariantMap> item = effectItem(index);
  if (!item) return {};
  if (role == EffectItemRole) return *item;
  if (role == Qt::DisplayRole) return item->value(columnIdentifier(index.column()));
  return {};
}

Qt::ItemFlags EffectsLibraryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (isGroup(index)) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList EffectsLibraryModel::mimeTypes() const { return {pasteboard::mimeType(pasteboard::kEffectType)}; }

QMimeData* EffectsLibraryModel::mimeData(const QModelIndexList& indexes) const {
  // min_element() below would return end() for an empty list, which must not be dereferenced.
  if (indexes.isEmpty()) return nullptr;
  // One group row or invalid index refuses the whole drag.
  for (const QModelIndex& index : indexes)
    if (!index.isValid() || isGroup(index)) return nullptr;
  // Qt hands the indexes in selection order; the drag carries the topmost row.
  const QModelIndex first = *std::min_element(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) {
    // Group first, then row: row 7 of group 0 comes before row 0 of group 1.
    return std::pair(groupRowOf(a), a.row()) < std::pair(groupRowOf(b), b.row());
  });
  const std::optional<QVariantMap> item = effectItem(first);
  if (!item) return nullptr;
  QString error;
  const QByteArray payload = pasteboard::encodeEffect(*item, &error);
  if (payload.isEmpty()) {
    logLine(QStringLiteral("The effect %1 cannot be dragged: %2").arg(item->value(kEffectDisplayNameKey).toString(), error));
    return nullptr;
  }
  // Made only once the payload exists, so the early returns leave nothing to free; the caller
  // takes ownership.
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kEffectType, payload);
  return mime;
}

}  // namespace tvx::inspector
