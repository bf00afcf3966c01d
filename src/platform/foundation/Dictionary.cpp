/*
 * Hashes and compares dictionary keys, and keeps the entries those keys lead to. The entry list
 * holds the order, while index_ maps a key's hash to positions in that list. A lookup goes from
 * keyHash() through indexOf() to keysEqual(), which settles collisions. The hash and the
 * comparison must change together: a key whose equal hashes differently is not found.
 */
#include "platform/foundation/Dictionary.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx {

namespace {

// Collections at levels 0 to 2 have their elements hashed; one at level 3 adds only its type and
// size. Two lists of ten that differ only in the ninth element share a hash, and keysEqual() tells
// them apart.
constexpr int kHashedLevels = 3;    // of nested collections
constexpr int kHashedElements = 8;  // of each collection

size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

size_t doubleHash(double d) {
  if (d == 0) d = 0;  // -0 and 0 are one key
  return qHash(d);
}

size_t boundedHash(const QVariant& v, int level) {
  // Numbers leave before the type is mixed in, so 1 and 1.0 hash alike. Large integers may collide
  // once rounded to double, which costs only a comparison.
  if (isNumericVariant(v)) return doubleHash(v.toDouble());
  const QMetaType type = v.metaType();
  const size_t typeSeed = size_t(type.id()) * 0x100000001b3ull;
  switch (type.id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return 0;
    case QMetaType::QString:
      return mix(typeSeed, qHash(v.toString()));
    case QMetaType::QByteArray:
      return mix(typeSeed, qHash(v.toByteArray()));
    case QMetaType::QDateTime:
      // Dates are equal when they name the same instant, so the hash leaves out the time zone.
      return mix(typeSeed, qHash(v.toDateTime().toMSecsSinceEpoch()));
    case QMetaType::QPointF: {
      const QPointF p = v.toPointF();
      return mix(mix(typeSeed, doubleHash(p.x())), doubleHash(p.y()));
    }
    case QMetaType::QSizeF: {
      const QSizeF s = v.toSizeF();
      return mix(mix(typeSeed, doubleHash(s.width())), doubleHash(s.height()));
    }
    case QMetaType::QRectF: {
      const QRectF r = v.toRectF();
      return mix(mix(mix(mix(typeSeed, doubleHash(r.x())), doubleHash(r.y())), doubleHash(r.width())),
                 doubleHash(r.height()));
    }
    case QMetaType::QVariantList: {
      const QVariantList list = v.toList();
      size_t h = mix(typeSeed, size_t(list.size()));
      if (level < kHashedLevels)
        for (qsizetype i = 0; i < list.size() && i < kHashedElements; ++i) h = mix(h, boundedHash(list[i], level + 1));
      return h;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = v.toMap();
      size_t h = mix(typeSeed, size_t(map.size()));
      int n = 0;
      // A QVariantMap iterates in key order, so equal maps feed the same first entries to the hash
      // however they were built.
      if (level < kHashedLevels)
        for (auto it = map.begin(); it != map.end() && n < kHashedElements; ++it, ++n)
          h = mix(mix(h, qHash(it.key())), boundedHash(it.value(), level + 1));
      return h;
    }
    default:
      break;
  }
  // An object reference is hashed by the object's address, not its content.
  if (type == QMetaType::fromType<ObjectRef>()) return mix(typeSeed, qHash(quintptr(v.value<ObjectRef>().get())));
  if (type == QMetaType::fromType<Dictionary>()) {
    const Dictionary d = v.value<Dictionary>();
    size_t h = mix(typeSeed, size_t(d.size()));
    if (level < kHashedLevels)
      for (qsizetype i = 0; i < d.size() && i < kHashedElements; ++i)
        h = mix(mix(h, boundedHash(d.at(i).first, level + 1)), boundedHash(d.at(i).second, level + 1));
    return h;
  }
  return typeSeed;  // other types: told apart by comparing
}

// Integers of any width and signedness, as the integers they are.
__int128 integerOf(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // 128 bits hold both 64-bit ranges, so the unsigned 18446744073709551615 does not turn into
      // -1.
      return __int128(v.toULongLong());
    default:
      return __int128(v.toLongLong());
  }
}

}  // namespace

size_t keyHash(const QVariant& key) { return boundedHash(key, 0); }

bool keysEqual(const QVariant& a, const QVariant& b) {
  const bool an = isNumericVariant(a), bn = isNumericVariant(b);
  if (an || bn) {
    if (!an || !bn) return false;
    // Integers are compared exactly: as doubles, 9007199254740993 would round to 9007199254740992
    // and the two keys would merge.
    if (isIntegralVariant(a) && isIntegralVariant(b)) return integerOf(a) == integerOf(b);
    return a.toDouble() == b.toDouble();
  }
  if (a.metaType() != b.metaType()) return false;
  switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
      const QVariantList x = a.toList(), y = b.toList();
      if (x.size() != y.size()) return false;
      // Elements are compared as keys again, so nested numbers follow the number rule: [1] and
      // [1.0] are one key.
      for (qsizetype i = 0; i < x.size(); ++i)
        if (!keysEqual(x[i], y[i])) return false;
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap x = a.toMap(), y = b.toMap();
      if (x.size() != y.size()) return false;
      // Both maps iterate in key order, so equal ones match pair by pair; the size check above
      // keeps `j` within `y`.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i.key() != j.key() || !keysEqual(i.value(), j.value())) return false;
      return true;
    }
    default:
      return a == b;
  }
}

bool isCollectionValue(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QStringList:
      return true;
    default:
      return v.metaType() == QMetaType::fromType<Dictionary>();
  }
}

qsizetype Dictionary::indexOf(const QVariant& key, size_t hash) const {
  // Different keys can share a hash, so each candidate is compared before its position is
  // answered.
  for (auto [it, end] = index_.equal_range(hash); it != end; ++it)
    if (keysEqual(entries_[it.value()].first, key)) return it.value();
  return -1;
}

void Dictionary::insert(const QVariant& key, const QVariant& value) {
  const size_t hash = keyHash(key);
  const qsizetype i = indexOf(key, hash);
  if (i >= 0) {
    // The stored key stays as it was first inserted: inserting 1.0 over 1 changes the value and
    // keeps the key 1.
    entries_[i].second = value;
    return;
  }
  // Taken before the append, size() is the position the new entry is about to get.
  index_.insert(hash, entries_.size());
  entries_.append({key, value});
}

bool Dictionary::remove(const QVariant& key) {
  const qsizetype i = indexOf(key);
  if (i < 0) return false;
  entries_.removeAt(i);
  // Every entry after the removed one moves down by one, which makes the stored positions stale:
  // without entry 0, entry 2 becomes 1. Rebuilding the index makes a removal linear in the size.
  index_.clear();
  for (qsizetype j = 0; j < entries_.size(); ++j) index_.insert(keyHash(entries_[j].first), j);
  return true;
}

// Keys come in entry order, as in values(), so the same index in both lists names one entry.
QVariantList Dictionary::keys() const {
  QVariantList out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.append(e.first);
  return out;
}

QVariantList Dictionary::values() const {
  QVariantList out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.append(e.second);
  return out;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  // Order counts: the same entries inserted in another order make an unequal dictionary. Keys
  // follow keysEqual(), values QVariant's own comparison.
  for (qsizetype i = 0; i < a.size(); ++i)
    if (!keysEqual(a.at(i).first, b.at(i).first) || a.at(i).second != b.at(i).second) return false;
  return true;
}

}  // namespace tvx
