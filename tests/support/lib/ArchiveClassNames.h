#pragma once
// The class names a keyed archive's objects carry ("$classname" of its class records), read from
// the property list itself, without decoding anything.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>

#include "platform/foundation/PropertyList.h"

namespace tvx::test {

inline QSet<QString> archiveClassNames(const QByteArray& archive) {
  QSet<QString> names;
  const QVariantList objects = PropertyList::read(archive).toMap().value(QStringLiteral("$objects")).toList();
  for (const QVariant& o : objects) {
    const QVariantMap record = o.toMap();
    if (record.contains(QStringLiteral("$classname"))) names.insert(record.value(QStringLiteral("$classname")).toString());
  }
  return names;
}

}  // namespace tvx::test
