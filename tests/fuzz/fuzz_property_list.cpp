// Fuzz target: the property-list reader on arbitrary bytes (both forms). Whatever it reads must
// also write and read back in the binary form. With a small depth limit, the structural
// check before parsing and the tree libplist builds must agree: a tree deeper than the limit
// that the check let through is a finding (libplist frees and writes trees recursively).

#include <QDateTime>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <cstdio>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNode.h"

// The nesting of a libplist tree, walked without recursion.
static int depthOf(plist_t root) {
  struct Level {
    plist_t node;
    int depth;
  };
  std::vector<Level> stack{{root, 1}};
  int deepest = 0;
  while (!stack.empty()) {
    const Level level = stack.back();
    stack.pop_back();
    const plist_type type = plist_get_node_type(level.node);
    if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
    deepest = level.depth > deepest ? level.depth : deepest;
    if (type == PLIST_ARRAY) {
      tvx::plistnode::forEachItem(level.node, [&](plist_t item) {
        stack.push_back({item, level.depth + 1});
        return true;
      });
    } else {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(level.node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(level.node, it, &key, &item);
        free(key);
        if (!item) break;
        stack.push_back({item, level.depth + 1});
      }
      free(it);
    }
  }
  return deepest;
}

// Equal as property-list values; NaN equals NaN, and dates within a second are equal (libplist
// reads times in the second before 2001 without their sign).
static bool same(const QVariant& a, const QVariant& b) {
  if (a.metaType() != b.metaType()) return false;
  switch (a.metaType().id()) {
    case QMetaType::Double:
      return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QDateTime:
      return std::llabs(a.toDateTime().toMSecsSinceEpoch() - b.toDateTime().toMSecsSinceEpoch()) <= 1000;
    case QMetaType::QVariantList: {
      const QVariantList x = a.toList(), y = b.toList();
      if (x.size() != y.size()) return false;
      for (qsizetype i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap x = a.toMap(), y = b.toMap();
      if (x.keys() != y.keys()) return false;
      for (auto it = x.begin(); it != x.end(); ++it)
        if (!same(it.value(), y.value(it.key()))) return false;
      return true;
    }
    default:
      return a == b;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QString error;
  {
    tvx::PropertyListLimits shallow;
    shallow.maxDepth = 6;
    tvx::plistnode::Owned parsed = tvx::plistnode::parse(bytes, shallow, &error);
    if (parsed && depthOf(parsed.get()) > shallow.maxDepth) {
      fprintf(stderr, "the check let through a tree %d levels deep, over its limit of %d\n", depthOf(parsed.get()),
              shallow.maxDepth);
      abort();
    }
  }
  const QVariant tree = tvx::PropertyList::read(bytes, &error);
  if (!tree.isValid()) {
    if (error.isEmpty()) abort();  // every failure explains itself
    return 0;
  }
  const QByteArray binary = tvx::PropertyList::write(tree, tvx::PropertyListFormat::Binary, &error);
  if (!binary.isEmpty() && !same(tvx::PropertyList::read(binary), tree)) abort();
  tvx::PropertyList::write(tree, tvx::PropertyListFormat::Xml);
  return 0;
}
