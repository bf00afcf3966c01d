#pragma once
// Property lists in their XML and binary forms, read into and written from QVariant trees:
//   dictionary  QVariantMap (a tvx::Dictionary whose keys are all strings is written as one too)
//   array       QVariantList (QStringList is written as one)
//   string      QString
//   integer     qlonglong (every integer type is written; reading gives qlonglong)
//   real        double (float is written as a real)
//   boolean     bool
//   date        QDateTime (UTC on reading; binary keeps milliseconds, XML whole seconds)
//   data        QByteArray
//   UID         tvx::PropertyListUid (the object references of keyed archives)
// A null QVariant and every other type cannot be written and give an error.
//
// Reading accepts outside data: it checks the structure before building anything, so that a
// damaged, truncated or hostile file gives an error text, never a crash, an endless loop or
// an allocation out of proportion to the input.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace tvx {

enum class PropertyListFormat { Xml, Binary };

struct PropertyListUid {
  quint64 value = 0;
  friend bool operator==(PropertyListUid a, PropertyListUid b) { return a.value == b.value; }
  friend bool operator!=(PropertyListUid a, PropertyListUid b) { return a.value != b.value; }
};

// Bounds for reading outside data. Within them reading takes time and memory in proportion to
// the input: about 10 times its size for either form (bench/reader_bounds), at most one value
// per two bytes of a binary input however much of it is shared.
struct PropertyListLimits {
  qsizetype maxBytes = qsizetype(256) * 1024 * 1024;  // input size
  int maxDepth = 512;                                  // nesting of arrays and dictionaries
};

namespace PropertyList {

// Reads either form (told apart by its first bytes). On failure answers a null QVariant and,
// when `error` is given, a text that says what is wrong.
QVariant read(const QByteArray& data, QString* error = nullptr, PropertyListFormat* format = nullptr,
              const PropertyListLimits& limits = {});
QByteArray write(const QVariant& root, PropertyListFormat format, QString* error = nullptr);

// Whole files; writing is atomic (a temporary file renamed over the old one).
QVariant readFile(const QString& path, QString* error = nullptr, PropertyListFormat* format = nullptr);
bool writeFile(const QString& path, const QVariant& root, PropertyListFormat format,
               QString* error = nullptr);

// True when `value` can be written as a property list (the types above, nested).
bool isPropertyList(const QVariant& value);
// The value as a property list read back would give it (integers as qlonglong, reals as
// double, string lists as QVariantList, string-keyed dictionaries as QVariantMap, dates in UTC
// to the millisecond); null with `error` set when it is not a property list.
QVariant normalized(const QVariant& value, QString* error = nullptr);

}  // namespace PropertyList

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::PropertyListUid)
