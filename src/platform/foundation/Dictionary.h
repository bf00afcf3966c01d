#pragma once
// A dictionary whose keys may be any value, not only strings: a few archives key their
// dictionaries by numbers. It keeps its entries in insertion order, and the archiver writes
// them in that order with the keys intact. Dictionaries with string keys use QVariantMap.

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace tvx {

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

  // Keys compare as QVariants do (1 and 1.0 are the same key).
  qsizetype indexOf(const QVariant& key) const {
    for (qsizetype i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return -1;
  }
  bool contains(const QVariant& key) const { return indexOf(key) >= 0; }
  QVariant value(const QVariant& key, const QVariant& defaultValue = {}) const {
    qsizetype i = indexOf(key);
    return i < 0 ? defaultValue : entries_[i].second;
  }
  // Replaces the value of an existing key in place, else appends the entry.
  void insert(const QVariant& key, const QVariant& value) {
    qsizetype i = indexOf(key);
    if (i < 0)
      entries_.append({key, value});
    else
      entries_[i].second = value;
  }
  bool remove(const QVariant& key) {
    qsizetype i = indexOf(key);
    if (i < 0) return false;
    entries_.removeAt(i);
    return true;
  }
  QVariantList keys() const {
    QVariantList out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.append(e.first);
    return out;
  }
  QVariantList values() const {
    QVariantList out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.append(e.second);
    return out;
  }

  friend bool operator==(const Dictionary& a, const Dictionary& b) { return a.entries_ == b.entries_; }
  friend bool operator!=(const Dictionary& a, const Dictionary& b) { return !(a == b); }

 private:
  QList<Entry> entries_;
};

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Dictionary)
