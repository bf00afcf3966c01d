#pragma once
// The rows of the objects overview: one per object of the composition with its name, its start
// as "%02d:%02d:%02d.%02d" and its kind (the text for "Class_<class name>"), arranged by the
// start text (which sorts like the time below 100 hours; equal starts keep the composition's
// order) and filtered by the editor window's search field: a name passes when it contains the
// search text ignoring case and diacritics. Choosing rows hands their objects, in the arranged
// order, to the editor's selection.
//
// The rows are a snapshot of the composition when the overview opens and keep their objects
// while it is open.

#include <QList>
#include <QString>
#include <QVariantMap>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;

struct ObjectsOverviewRow {
  Ref<CompositionBaseObject> representedObject;
  QString name;
  QString startTime;
  QString kind;
  QString foldedName;  // the name as the filter compares it

  // The row as its dictionary ("representedObject", "name", "startTime", "kind").
  QVariantMap dictionary() const;
};

class ObjectsOverviewList {
 public:
  ObjectsOverviewList() = default;
  // Rows for the container's objects in their order; those whose object is in `selection` are
  // selected.
  ObjectsOverviewList(const CompositionObjectsContainer& container,
                      const QList<Ref<CompositionBaseObject>>& selection);

  const QList<ObjectsOverviewRow>& rows() const { return rows_; }
  // Indexes into rows(): those passing the filter, sorted by start.
  const QList<qsizetype>& arranged() const { return arranged_; }
  const ObjectsOverviewRow& arrangedRow(qsizetype i) const { return rows_[arranged_[i]]; }

  // The search text; empty lists every row. Selected rows the filter hides are deselected.
  void setFilter(const QString& value);
  const QString& filter() const { return filter_; }

  // Selection by arranged position.
  QList<qsizetype> selectedArranged() const;
  // The user chose these arranged rows: they become the selection; answers their objects in
  // arranged order (empty: the editor's selection stays as it is).
  QList<Ref<CompositionBaseObject>> choose(const QList<qsizetype>& arrangedRows);

  // Case- and diacritic-insensitive form of a text, for "contains[cd]".
  static QString folded(const QString& text);

 private:
  void arrange();

  QList<ObjectsOverviewRow> rows_;
  QList<qsizetype> sorted_;  // every row, by start
  QList<qsizetype> arranged_;
  QList<bool> selected_;
  QString filter_;
  QString foldedFilter_;
};

}  // namespace tvx
