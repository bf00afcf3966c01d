/*
 * Builds a list of a composition's objects, ordered by start, that can be filtered by name and
 * keeps track of which rows are selected. The constructor copies what it shows into rows, so later
 * changes to the container do not appear. Rows and selection flags share one index; arrange
 * derives the displayed order as a list of such indexes, and the selection methods translate
 * between positions in that order and rows.
 */
#include "editor/popovers/core/ObjectsOverview.h"

#include <QSet>
#include <algorithm>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Helpers.h"
#include "platform/foundation/Strings.h"

namespace tvx {

QVariantMap ObjectsOverviewRow::dictionary() const {
  return {{QStringLiteral("representedObject"), toVariant(representedObject)},
          {QStringLiteral("name"), name},
          {QStringLiteral("startTime"), startTime},
          {QStringLiteral("kind"), kind}};
}

// "É" splits into "E" and an accent and ends as "e", so a filter "e" finds it. Names and filter
// must both pass through here to be comparable.
QString ObjectsOverviewList::folded(const QString& text) {
  // Decomposed, the diacritics are marks of their own, which are dropped; then case folding.
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar ch : decomposed) {
    const QChar::Category c = ch.category();
    if (c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing) continue;
    out.append(ch);
  }
  return out.toCaseFolded();
}

ObjectsOverviewList::ObjectsOverviewList(const CompositionObjectsContainer& container,
                                         const QList<Ref<CompositionBaseObject>>& selection) {
  QSet<const CompositionBaseObject*> chosen;
  for (const auto& o : selection)
    if (o) chosen.insert(o.get());
  const auto& objects = container.objects();
  rows_.reserve(objects.size());
  selected_.reserve(objects.size());
  for (const auto& object : objects) {
    // Skipped objects leave no gap, so a row's index can differ from the object's place in the
    // container.
    if (!object) continue;
    ObjectsOverviewRow row;
    row.representedObject = object;
    row.name = object->name();
    row.startTime = hoursMinutesSecondsFramesFromTime(object->snapStartTime().seconds());
    row.kind = localizedString(QStringLiteral("Class_") + object->className());
    row.foldedName = folded(row.name);
    rows_.append(std::move(row));
    selected_.append(chosen.contains(object.get()));
  }
  arrange();
}

void ObjectsOverviewList::arrange() {
  // The order by start is fixed for the overview's life; the filter only thins it out.
  if (sorted_.size() != rows_.size()) {
    sorted_.resize(rows_.size());
    for (qsizetype i = 0; i < rows_.size(); ++i) sorted_[i] = i;
    // Being stable, the sort keeps objects with equal startTime values in container order.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [this](qsizetype a, qsizetype b) { return rows_[a].startTime < rows_[b].startTime; });
  }
  arranged_.clear();
  arranged_.reserve(rows_.size());
  for (qsizetype i : sorted_)
    if (foldedFilter_.isEmpty() || rows_[i].foldedName.contains(foldedFilter_)) arranged_.append(i);
}

void ObjectsOverviewList::setFilter(const QString& value) {
  filter_ = value;
  foldedFilter_ = folded(value);
  arrange();
  // Hidden rows lose their selection, and clearing the filter later does not bring it back.
  QList<bool> shown(rows_.size(), false);
  for (qsizetype i : arranged_) shown[i] = true;
  for (qsizetype i = 0; i < rows_.size(); ++i)
    if (!shown[i]) selected_[i] = false;
}

QList<qsizetype> ObjectsOverviewList::selectedArranged() const {
  QList<qsizetype> out;
  for (qsizetype i = 0; i < arranged_.size(); ++i)
    if (selected_[arranged_[i]]) out.append(i);
  return out;
}

QList<Ref<CompositionBaseObject>> ObjectsOverviewList::choose(const QList<qsizetype>& arrangedRows) {
  // With arranged_ {4, 0, 2}, a choice of {2, 0, 2, 7} becomes 0, 2, 7: rows 4 and 2 are selected
  // and returned in displayed order, and 7 is ignored. An empty choice clears the selection.
  QList<qsizetype> sorted = arrangedRows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::fill(selected_.begin(), selected_.end(), false);
  QList<Ref<CompositionBaseObject>> objects;
  for (qsizetype a : sorted) {
    if (a < 0 || a >= arranged_.size()) continue;
    selected_[arranged_[a]] = true;
    objects.append(rows_[arranged_[a]].representedObject);
  }
  return objects;
}

}  // namespace tvx
