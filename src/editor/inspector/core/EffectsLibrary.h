#pragma once
// The effects library's lists apart from its widgets: two groups, the image filters and the audio
// effects, each holding effect items (the dictionaries a key frame's effect list keeps and a drag
// carries), the search that filters both groups, and the outline's data source as an item model.
//
// The model shows the groups as top-level rows and their effects as children, in one column
// ("displayName"). Group rows are enabled but neither selectable nor dragged; a drag of effect
// rows carries the first of them (in outline order) under "dragType_Effect". A search keeps both
// groups, with only the matching effects as children; an empty search shows the full lists.

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "editor/library/core/LibrarySearch.h"

namespace tvx::inspector {

// User defaults (BOOL, missing reads as NO): whether each group is expanded.
inline const QString kExpandedVideoEffectsKey = QStringLiteral("expandedStateInspectorVideoEffects");
inline const QString kExpandedAudioEffectsKey = QStringLiteral("expandedStateInspectorAudioEffects");
// The key that holds the state of the shown group at `groupRow`: the first group's, else the
// second's.
QString expandedStateKeyForGroupRow(int groupRow);

struct EffectsLibraryGroup {
  QString displayName;
  bool audio = false;
  QList<QVariantMap> children;
  // Each child's display name folded for the search, in child order.
  QStringList foldedNames;
};

// The two groups as the library builds them: the image filters under "_Effects_Group_ImageFilters"
// with each filter's localised name, then the audio effects under "_Effects_Group_AudioFilters"
// named from "AudioFilterNames".
QList<EffectsLibraryGroup> buildEffectsLibraryGroups();

class EffectsLibraryModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { EffectItemRole = Qt::UserRole + 1, IsGroupRole };
  static QString columnIdentifier(int column);  // "displayName"

  explicit EffectsLibraryModel(QObject* parent = nullptr);

  const QList<EffectsLibraryGroup>& allGroups() const { return groups_; }
  const QList<EffectsLibraryGroup>& shownGroups() const { return search_.isEmpty() ? groups_ : shown_; }

  // Recomputes the shown groups from the search field's text (resets the model).
  void search(const QString& typed);
  QString searchText() const { return typed_; }

  bool isGroup(const QModelIndex& index) const { return index.isValid() && index.internalId() == 0; }
  // The effect item at an index; nothing for a group row or an invalid index.
  std::optional<QVariantMap> effectItem(const QModelIndex& index) const;
  // The group row that an index is or lies in; -1 for an invalid index.
  static int groupRowOf(const QModelIndex& index);

  // ---- QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  // The first effect item, in outline order, under "dragType_Effect"; nullptr (no drag) when
  // any index is a group or the item cannot be written.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

 private:
  QList<EffectsLibraryGroup> groups_;
  QList<EffectsLibraryGroup> shown_;
  LibrarySearch search_;
  QString typed_;
};

}  // namespace tvx::inspector
