#pragma once
// A dictionary whose keys may be any value, not only strings: a few archives key their
// dictionaries by numbers. It keeps its entries in insertion order, and the archiver writes
// them in that order with the keys intact. Dictionaries with string keys use QVariantMap.
//
// Keys are found through a hash, so building a dictionary of n entries takes time linear in n
// whatever the keys' type. Numbers are one key when they are equal as numbers (1, 1.0 and
// true); values of other types are one key only when they have the same type and are equal
// ("1" and 1 are two keys).

#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace tvx {

// The hash and equality of dictionary keys (and of the members of archived sets). The hash
// looks at no more than a few levels and elements of a collection, so it costs little for any
// key; equal keys have equal hashes.
size_t keyHash(const QVariant& key);
bool keysEqual(const QVariant& a, const QVariant& b);
// Arrays, dictionaries and sets are collections: archives refuse them as keys.
bool isCollectionValue(const QVariant& v);

class Dictionary {
 public:
  using Entry = std::pair<QVariant, QVariant>;
  using const_iterator = QList<Entry>::const_iterator;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert(e.first, e.second);
  }

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const Entry& at(qsizetype i) const { return entries_.at(i); }
  const QList<Entry>& entries() const { return entries_; }
  const_iterator begin() const { return entries_.cbegin(); }
  const_iterator end() const { return entries_.cend(); }

  qsizetype indexOf(const QVariant& key) const { return indexOf(key, keyHash(key)); }
  bool contains(const QVariant& key) const { return indexOf(key) >= 0; }
  QVariant value(const QVariant& key, const QVariant& defaultValue = {}) const {
    qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : entries_[i].second;
  }
  // Replaces the value of an existing key in place, else appends the entry.
  void insert(const QVariant& key, const QVariant& value);
  bool remove(const QVariant& key);
  QVariantList keys() const;
  QVariantList values() const;

  friend bool operator==(const Dictionary& a, const Dictionary& b);
  friend bool operator!=(const Dictionary& a, const Dictionary& b) { return !(a == b); }

 private:
  qsizetype indexOf(const QVariant& key, size_t hash) const;
  QList<Entry> entries_;
  QMultiHash<size_t, qsizetype> index_;  // key hash -> entry
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Dictionary)
