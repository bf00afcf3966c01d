#pragma once
// A keyed archive as a property list, with helpers to find and edit the dictionaries of one
// class (tests that hand the reader damaged or hostile archives).

#include <gtest/gtest.h>

#include <QVariantMap>
#include <functional>

#include "platform/foundation/PropertyList.h"

namespace tvx::test {

// The archive as a property list, with helpers to find and edit the dictionaries of one class.
struct ArchiveTree {
  explicit ArchiveTree(const QByteArray& data) {
    QString error;
    root = PropertyList::read(data, &error).toMap();
    EXPECT_FALSE(root.isEmpty()) << error.toStdString();
  }
  QVariantList objects() const { return root.value(QStringLiteral("$objects")).toList(); }
  QString classOf(const QVariantMap& dict) const {
    const QVariant uid = dict.value(QStringLiteral("$class"));
    if (!uid.canConvert<PropertyListUid>()) return {};
    return objects().value(qsizetype(uid.value<PropertyListUid>().value)).toMap().value(QStringLiteral("$classname")).toString();
  }
  // Every dictionary of the class, with its index in $objects.
  QList<std::pair<qsizetype, QVariantMap>> ofClass(const QString& name) const {
    QList<std::pair<qsizetype, QVariantMap>> out;
    const QVariantList list = objects();
    for (qsizetype i = 0; i < list.size(); ++i) {
      const QVariantMap dict = list.at(i).toMap();
      if (classOf(dict) == name) out.append({i, dict});
    }
    return out;
  }
  void edit(const QString& className, const std::function<void(QVariantMap&)>& change) {
    QVariantList list = objects();
    for (auto& [i, dict] : ofClass(className)) {
      change(dict);
      list[i] = dict;
    }
    root.insert(QStringLiteral("$objects"), list);
  }
  QByteArray data() const { return PropertyList::write(root, PropertyListFormat::Binary); }
  QVariantMap root;
  void editAt(qsizetype index, const std::function<void(QVariantMap&)>& change) {
    QVariantList list = objects();
    QVariantMap dict = list.value(index).toMap();
    change(dict);
    list[index] = dict;
    root.insert(QStringLiteral("$objects"), list);
  }
  // The index of the dictionary of the class whose string under `key` reads `value`.
  qsizetype indexWhere(const QString& className, const QString& key, const QString& value) const {
    const QVariantList list = objects();
    for (const auto& [i, dict] : ofClass(className))
      if (list.value(qsizetype(dict.value(key).value<PropertyListUid>().value)).toString() == value) return i;
    return -1;
  }
  // The object at `index` gets under `key` a new array of the values (an NSArray in $objects).
  void setArray(qsizetype index, const QString& key, const QVariantList& values) {
    setCollection(index, key, QStringLiteral("NSArray"), {{QStringLiteral("NS.objects"), values}});
  }
  // The same with a dictionary of one key (a string) and value (an NSDictionary).
  void setDictionary(qsizetype index, const QString& key, const QString& entryKey, const QVariant& value) {
    QVariantList list = objects();
    list.append(entryKey);
    root.insert(QStringLiteral("$objects"), list);
    setCollection(index, key, QStringLiteral("NSDictionary"),
                  {{QStringLiteral("NS.keys"), QVariantList{uid(list.size() - 1)}},
                   {QStringLiteral("NS.objects"), QVariantList{value}}});
  }
  void setCollection(qsizetype index, const QString& key, const QString& className, QVariantMap contents) {
    QVariantList list = objects();
    qsizetype classIndex = -1;
    for (qsizetype i = 0; i < list.size() && classIndex < 0; ++i)
      if (list.at(i).toMap().value(QStringLiteral("$classname")).toString() == className) classIndex = i;
    if (classIndex < 0) {
      list.append(QVariantMap{{QStringLiteral("$classname"), className},
                              {QStringLiteral("$classes"), QVariantList{className, QStringLiteral("NSObject")}}});
      classIndex = list.size() - 1;
    }
    contents.insert(QStringLiteral("$class"), uid(classIndex));
    list.append(contents);
    QVariantMap dict = list.value(index).toMap();
    dict[key] = uid(list.size() - 1);
    list[index] = dict;
    root.insert(QStringLiteral("$objects"), list);
  }
  // A reference to the object at an index of $objects.
  static QVariant uid(qsizetype index) { return QVariant::fromValue(PropertyListUid{quint64(index)}); }
  // The index of the only dictionary of the class (-1 when there is not exactly one).
  qsizetype indexOf(const QString& className) const {
    const auto found = ofClass(className);
    return found.size() == 1 ? found.first().first : -1;
  }
};

}  // namespace tvx::test
