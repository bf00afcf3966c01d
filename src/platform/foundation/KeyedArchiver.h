#pragma once
// The keyed archiver: object graphs to and from binary property lists in the keyed-archive
// layout, the one archive format of the program (documents, presets, values in the user
// defaults, the recorder's event lists).
//
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID 1, ... },
//     "$objects": [ "$null", <object 1>, <object 2>, ... ] }
//
// Objects are referred to by UID (their index in $objects; UID 0 is nil). An archived object
// is a dictionary of its fields plus "$class", a UID of a class dictionary
// { "$classname": "Track", "$classes": ["Track", ..., "NSObject"] }. Strings, numbers and data
// stand in $objects as they are; other plain values are archived as the platform archives
// them:
//   QVariantList, QStringList   NSMutableArray       { NS.objects: [UID...] }
//   QVariantMap, Dictionary     NSMutableDictionary  { NS.keys: [UID...], NS.objects: [UID...] }
//   a set (encodeSet)           NSMutableSet         { NS.objects: [UID...] }
//   QDateTime                   NSDate               { NS.time: seconds since 2001 }
//   QPointF, QSizeF, QRectF     NSValue              { NS.special: 1/2/3, NS.pointval: "{x, y}" ... }
// Types of higher layers (colours, fonts) are archived by value codecs they register.
//
// Objects are tvx::Object subclasses that override encodeWithCoder / initWithCoder, each
// calling its superclass's version first. The unarchiver makes an object with its plain
// constructor, registers it, and then runs initWithCoder, so a reference back to an object
// under construction answers that object: shared references and cycles keep their identity.
//
// Decoding outside data: only classes that are registered (ClassRegistry) and allowed by the
// caller (the class or a superclass of it is in the allowed list) are made; every value is
// type-checked; sizes and nesting are bounded; any fault ends the decoding with an error text
// that the caller can show, never a crash. A missing key decodes as 0, NO, null or empty.
// Output is deterministic: the same graph gives the same bytes.
//
// Archives are written in the binary form; the unarchiver also reads the XML form.
//
// All of it runs on the calling thread; one archiver or unarchiver serves one thread.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Object.h"

namespace tvx {

class KeyedArchiver;
class KeyedUnarchiver;

// Archives values of one QVariant type as objects of one class name, for types the
// foundation does not know (QColor as "NSColor", QFont as "NSFont"). `encode` writes the
// value's fields with the archiver's encode calls; `decode` reads them back and answers the
// value, or a null QVariant after failWithError on the unarchiver.
struct ValueCodec {
  QMetaType type;
  QString className;
  QStringList superclasses;  // after className, before "NSObject"; usually empty
  std::function<void(KeyedArchiver& coder, const QVariant& value)> encode;
  std::function<QVariant(KeyedUnarchiver& coder)> decode;
};

// Registers (or replaces) the codec of its type and class name; call at start-up, before
// archives are written or read.
void registerValueCodec(const ValueCodec& codec);

struct ArchiveLimits {
  int maxDepth = 256;  // nesting of objects and collections while encoding or decoding
  qsizetype maxBytes = qsizetype(512) * 1024 * 1024;
};

// Text forms of geometry: "{x, y}", "{w, h}" and "{{x, y}, {w, h}}", with the shortest
// decimal form that reads back as the same double.
QString stringFromPoint(QPointF p);
QString stringFromSize(QSizeF s);
QString stringFromRect(const QRectF& r);
bool pointFromString(const QString& text, QPointF* out);
bool sizeFromString(const QString& text, QSizeF* out);
bool rectFromString(const QString& text, QRectF* out);

class KeyedArchiver {
 public:
  explicit KeyedArchiver(const ArchiveLimits& limits = {});
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // Each call writes one field of the object being archived (at the outermost level: one
  // entry of $top). Writing a key twice keeps the last value.
  void encodeObject(const QVariant& value, const QString& key);  // objects and plain values; null is nil
  template <class T> void encodeObject(const Ref<T>& object, const QString& key) {
    encodeObject(toVariant(object), key);
  }
  void encodeBool(bool value, const QString& key);
  void encodeInt32(qint32 value, const QString& key);
  void encodeInt64(qint64 value, const QString& key);
  void encodeFloat(float value, const QString& key);
  void encodeDouble(double value, const QString& key);
  void encodeString(const QString& value, const QString& key);  // a null QString is nil
  void encodeData(const QByteArray& value, const QString& key);  // the bytes inline in the object
  void encodePoint(QPointF value, const QString& key);
  void encodeSize(QSizeF value, const QString& key);
  void encodeRect(const QRectF& value, const QString& key);
  void encodeArray(const QVariantList& values, const QString& key);
  void encodeDictionary(const QVariantMap& values, const QString& key);
  void encodeDictionary(const Dictionary& values, const QString& key);
  // A set: equal plain values and repeated objects once; plain values sorted (numbers, then
  // strings, data, dates), objects after them in the order given.
  void encodeSet(const QVariantList& values, const QString& key);

  // Ends archiving with an error (an object that cannot be archived); the archive is then
  // empty and error() says why.
  void failWithError(const QString& message);
  bool hasError() const;
  QString error() const;

  // Finishes the archive: the binary property list, or empty after an error. Encoding after
  // this is an error.
  QByteArray encodedData();

 private:
  struct State;
  std::unique_ptr<State> d_;
};

class KeyedUnarchiver {
 public:
  // `allowedClasses`: the object classes that may be made (each admits its subclasses).
  // Plain values and the classes of registered value codecs are always allowed.
  KeyedUnarchiver(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                  const ArchiveLimits& limits = {});
  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // Each call reads one field of the object being decoded (at the outermost level: $top).
  bool containsValueForKey(const QString& key) const;
  QVariant decodeObjectForKey(const QString& key);  // objects as ObjectRef; plain values as written
  template <class T> Ref<T> decodeObjectOfClassForKey(const QString& key) {
    QVariant v = decodeObjectForKey(key);
    if (!v.isValid()) return nullptr;
    auto object = std::dynamic_pointer_cast<T>(objectFromVariant(v));
    if (!object) wrongType(key, T::staticClass().name(), v);
    return object;
  }
  bool decodeBoolForKey(const QString& key);
  qint32 decodeInt32ForKey(const QString& key);
  qint64 decodeInt64ForKey(const QString& key);
  float decodeFloatForKey(const QString& key);
  double decodeDoubleForKey(const QString& key);
  QString decodeStringForKey(const QString& key);
  QByteArray decodeDataForKey(const QString& key);
  QPointF decodePointForKey(const QString& key);
  QSizeF decodeSizeForKey(const QString& key);
  QRectF decodeRectForKey(const QString& key);
  QVariantList decodeArrayForKey(const QString& key);
  // String keys only (an error otherwise).
  QVariantMap decodeDictionaryForKey(const QString& key);
  // Keys of any type, in archived order.
  Dictionary decodeKeyValueDictionaryForKey(const QString& key);
  QVariantList decodeSetForKey(const QString& key);

  // Ends decoding with an error (initWithCoder of an unusable archive); every later decode
  // answers 0 / null.
  void failWithError(const QString& message);
  bool hasError() const;
  QString error() const;
  // The class name of the object being decoded (empty at the outermost level).
  QString currentClassName() const;

 private:
  void wrongType(const QString& key, const QString& expected, const QVariant& got);
  struct State;
  std::unique_ptr<State> d_;
};

// The archive of one root object (entry "root" of $top); empty with `error` set when the
// value cannot be archived.
QByteArray archivedDataWithRootObject(const QVariant& root, QString* error = nullptr);
template <class T> QByteArray archivedDataWithRootObject(const Ref<T>& root, QString* error = nullptr) {
  return archivedDataWithRootObject(toVariant(root), error);
}
// The root object of an archive; null with `error` set when the data is not a usable archive.
QVariant unarchiveObjectWithData(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                                 QString* error = nullptr);

}  // namespace tvx
