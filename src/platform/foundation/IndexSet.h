#pragma once
// A sorted set of non-negative indexes, as change notices and to-many edits carry them.

#include <QList>
#include <QMetaType>
#include <initializer_list>

namespace tvx {

class IndexSet {
 public:
  IndexSet() = default;
  explicit IndexSet(qsizetype index) { indexes_.append(index); }
  IndexSet(std::initializer_list<qsizetype> list);
  static IndexSet range(qsizetype first, qsizetype count);

  void add(qsizetype index);
  void remove(qsizetype index);
  bool contains(qsizetype index) const;
  qsizetype count() const { return indexes_.size(); }
  bool isEmpty() const { return indexes_.isEmpty(); }
  qsizetype first() const { return indexes_.isEmpty() ? -1 : indexes_.first(); }
  qsizetype last() const { return indexes_.isEmpty() ? -1 : indexes_.last(); }
  const QList<qsizetype>& values() const { return indexes_; }
  auto begin() const { return indexes_.begin(); }
  auto end() const { return indexes_.end(); }
  // Empty sets are equal without a look at their storage (Qt compares empty lists' buffers with
  // memcmp, a null one included).
  bool operator==(const IndexSet& o) const {
    return indexes_.size() == o.indexes_.size() && (indexes_.isEmpty() || indexes_ == o.indexes_);
  }
  bool operator!=(const IndexSet& o) const { return !(*this == o); }

 private:
  QList<qsizetype> indexes_;
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::IndexSet)
