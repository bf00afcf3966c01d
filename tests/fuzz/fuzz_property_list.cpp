// Fuzz target: the property-list reader on arbitrary bytes (both forms). Whatever it reads must
// also write and read back in the binary form. With a small depth limit, the structural
// check before parsing and the tree libplist builds must agree: a tree deeper than the limit
// that the check let through is a finding (libplist frees and writes trees recursively).
//
// Inputs are up to 64 KB long unless -max_len says otherwise; reading, and writing what was read
// in both forms, must take CPU time in proportion to the input, and the forms written must be
// in proportion to it too (FuzzWork.h).

#include <QDateTime>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <cstdio>
#include <vector>

#include "FuzzWork.h"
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tvx::fuzz::checkWork;
  using tvx::fuzz::threadNanoseconds;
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
  qint64 started = threadNanoseconds();
  const QVariant tree = tvx::PropertyList::read(bytes, &error);
  checkWork("reading", started, size);
  if (!tree.isValid()) {
    if (error.isEmpty()) abort();  // every failure explains itself
    return 0;
  }
  started = threadNanoseconds();
  const QByteArray binary = tvx::PropertyList::write(tree, tvx::PropertyListFormat::Binary, &error);
  checkWork("writing the binary form", started, size);
  // What is read may name shared values many times (one value per two bytes of input at most,
  // and 8,192 in any input); the forms written hold each of them once per reference, the XML
  // form indented by its depth too.
  tvx::fuzz::checkSize("the binary form", size, double(binary.size()), 64, 1 << 20);
  started = threadNanoseconds();
  if (!binary.isEmpty() && !same(tvx::PropertyList::read(binary), tree)) abort();
  checkWork("reading the binary form again", started, size);
  started = threadNanoseconds();
  const QByteArray xml = tvx::PropertyList::write(tree, tvx::PropertyListFormat::Xml);
  checkWork("writing the XML form", started, size);
  tvx::fuzz::checkSize("the XML form", size, double(xml.size()), 512, 4 << 20);
  return 0;
}
