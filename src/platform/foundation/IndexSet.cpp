#include "platform/foundation/IndexSet.h"

#include <algorithm>

namespace tvx {

IndexSet::IndexSet(std::initializer_list<qsizetype> list) {
  for (qsizetype i : list) add(i);
}

IndexSet IndexSet::range(qsizetype first, qsizetype count) {
  IndexSet set;
  set.indexes_.reserve(count);
  for (qsizetype i = 0; i < count; ++i) set.indexes_.append(first + i);
  return set;
}

void IndexSet::add(qsizetype index) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  if (it == indexes_.end() || *it != index) indexes_.insert(it, index);
}

void IndexSet::remove(qsizetype index) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  if (it != indexes_.end() && *it == index) indexes_.erase(it);
}

bool IndexSet::contains(qsizetype index) const {
  return std::binary_search(indexes_.begin(), indexes_.end(), index);
}

}  // namespace tvx
