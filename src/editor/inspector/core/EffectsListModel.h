#pragma once
// The rows of a key frame's effects pop-over apart from its widgets: one row per effect of the
// state, in the order they are applied, with two columns, the effect's name and its delete
// button (column 1, identifier "deleteButton", showing the image "deleteButton").
//
// Rows are dragged to reorder them: a drag carries the name of the first dragged effect under
// "EffectDragDropInternalType" and only that type is accepted. A drop onto a row lands above
// that row, a drop below the last row at the end; the state's moveEffect moves the first effect
// of that name. The model follows the state's "effects", so a change made elsewhere shows at
// once. The state is kept weakly: a state that went leaves an empty list.

#include <QAbstractTableModel>
#include <QStringList>

#include "platform/foundation/Object.h"

namespace tvx {
class CompositionBaseState;
}

namespace tvx::inspector {

class EffectsListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kNameColumn = 0;
  static constexpr int kDeleteColumn = 1;
  static QString columnIdentifier(int column);  // "displayName", "deleteButton"

  explicit EffectsListModel(QObject* parent = nullptr);
  ~EffectsListModel() override;

  void setState(const Ref<CompositionBaseState>& state);
  Ref<CompositionBaseState> state() const { return state_.lock(); }

  // Removes the effect of a row (and its values) from the state; false for a row that is not
  // there.
  bool removeEffectAtRow(int row);
  // Moves the first effect named `name` so that it lands above `row` (the row count: the end).
  bool moveEffect(const QString& name, int row);
  // The row a drop lands above: onto a row (`onRow` ≥ 0) above that row, between rows at
  // `betweenRow`, below the last row (or nowhere) at the end.
  int dropRow(int betweenRow, int onRow) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  void stopObserving();
  void reload();

  WeakRef<CompositionBaseState> state_;
  CompositionBaseState* observed_ = nullptr;  // the state observed for "effects" (alive while observed)
  QVariantList effects_;
};

}  // namespace tvx::inspector
