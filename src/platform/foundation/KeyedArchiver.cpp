#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/foundation/ArchiveSupport.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNode.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx {

namespace archiving {

namespace {

// ---- value codecs --------------------------------------------------------------------------------

struct CodecRegistry {
  QMutex mutex;
  QHash<int, std::shared_ptr<const ValueCodec>> byType;
  QHash<QString, std::shared_ptr<const ValueCodec>> byName;
};

CodecRegistry& codecRegistry() {
  static CodecRegistry* registry = new CodecRegistry;  // lives until the program ends
  return *registry;
}

}  // namespace

std::shared_ptr<const ValueCodec> codecForType(QMetaType type) {
  CodecRegistry& r = codecRegistry();
  QMutexLocker lock(&r.mutex);
  return r.byType.value(type.id());
}

std::shared_ptr<const ValueCodec> codecForClassName(const QString& name) {
  CodecRegistry& r = codecRegistry();
  QMutexLocker lock(&r.mutex);
  return r.byName.value(name);
}

// ---- plain-value ordering for sets -----------------------------------------------------------------

int setRank(const QVariant& v) {
  if (isNumericVariant(v)) return 0;
  switch (v.metaType().id()) {
    case QMetaType::QString:
      return 1;
    case QMetaType::QByteArray:
      return 2;
    case QMetaType::QDateTime:
      return 3;
    default:
      break;
  }
  if (v.metaType() == QMetaType::fromType<ObjectRef>()) return 5;
  return 4;
}

namespace {

bool setLess(const QVariant& a, const QVariant& b) {
  const int ra = setRank(a);
  const int rb = setRank(b);
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 0: {
      const double da = a.toDouble();
      const double db = b.toDouble();
      if (da != db) return da < db;
      return a.toLongLong() < b.toLongLong();
    }
    case 1:
      return a.toString() < b.toString();
    case 2:
      return a.toByteArray() < b.toByteArray();
    case 3:
      return a.toDateTime() < b.toDateTime();
    default:
      return false;  // stable: kept in the order given
  }
}

}  // namespace

}  // namespace archiving

using namespace archiving;

void registerValueCodec(const ValueCodec& codec) {
  TVX_ASSERT(codec.type.isValid() && !codec.className.isEmpty() && codec.encode && codec.decode,
             QStringLiteral("a value codec has a type, a class name and both functions"));
  CodecRegistry& r = codecRegistry();
  auto shared = std::make_shared<const ValueCodec>(codec);
  QMutexLocker lock(&r.mutex);
  r.byType.insert(codec.type.id(), shared);
  r.byName.insert(codec.className, shared);
}

// ==== KeyedArchiver ================================================================================

struct KeyedArchiver::State {
  using Ref = bplist::Writer::Ref;
  using Entries = std::vector<std::pair<Ref, Ref>>;

  ArchiveLimits limits;
  KeyedArchiver* owner = nullptr;
  bplist::Writer w;
  std::vector<Ref> objects;  // the property-list object of each UID
  // The keys an instance of one class wrote last time, in order: classes write the same keys
  // in the same order every time, so a key is usually found by one comparison.
  using KeySequence = std::vector<std::pair<QString, Ref>>;
  std::unordered_map<uint64_t, KeySequence> keySequences;
  struct Scope {
    Entries entries;
    KeySequence* keys = nullptr;  // nullptr for $top
    size_t next = 0;
  };
  // Dictionaries being written, the innermost last; scopes[0] is $top. Kept for reuse.
  std::vector<Scope> scopes{1};
  size_t open = 1;
  bplist::FlatMap64 objectUids;  // by address
  std::vector<ObjectRef> keepAlive;  // no archived object may die and leave its address to another
  // Arrays and dictionaries already written, by the address of their data: copies of one
  // collection share it (as the values of a decoded archive do), and each is written once and
  // referred to by its UID, so that an archive never grows beyond the values it holds.
  bplist::FlatMap64 collectionUids;
  std::vector<QVariant> keepCollections;  // their data stays alive, so no address is reused
  bplist::FlatMap64 stringUids;  // by the writer's object
  QHash<const ClassInfo*, uint64_t> classUids;
  QHash<QString, uint64_t> namedClassUids;
  QString error;
  bool finished = false;
  int depth = 0;
  Ref classKey = 0;

  State() {
    objects.push_back(w.string(QLatin1String(kNull)));
    classKey = w.string(QLatin1String(kClass));
  }

  bool failed() const { return !error.isEmpty(); }
  void fail(const QString& message) {
    if (error.isEmpty()) error = message;
  }

  void put(Entries& entries, Ref key, Ref value) {
    for (auto& e : entries)
      if (e.first == key) {
        e.second = value;
        return;
      }
    entries.emplace_back(key, value);
  }

  void set(const QString& key, Ref value) {
    if (finished) fail(QStringLiteral("a value was encoded after the archive was finished"));
    if (failed()) return;
    Scope& scope = scopes[open - 1];
    KeySequence* seq = scope.keys;
    if (seq && scope.next < seq->size() && (*seq)[scope.next].first == key) {
      put(scope.entries, (*seq)[scope.next++].second, value);
      return;
    }
    if (key.contains(QChar(0))) {
      fail(QStringLiteral("an archive key contains a NUL character"));
      return;
    }
    const Ref k = w.string(key);
    if (seq) {
      if (scope.next < seq->size())
        (*seq)[scope.next] = {key, k};
      else
        seq->emplace_back(key, k);
      ++scope.next;
    }
    put(scope.entries, k, value);
  }
  void set(const char* key, Ref value) { put(scopes[open - 1].entries, w.string(QLatin1String(key)), value); }

  uint64_t reserve() {
    objects.push_back(0);
    return objects.size() - 1;
  }

  // An instance dictionary: opened with its class, filled by set(), closed into $objects.
  void openInstance(uint64_t classUid) {
    if (open == scopes.size()) scopes.emplace_back();
    Scope& scope = scopes[open++];
    scope.entries.clear();
    scope.entries.emplace_back(classKey, w.uid(classUid));
    scope.keys = &keySequences[classUid];
    scope.next = 0;
  }
  void closeInstance(uint64_t uid) {
    objects[uid] = w.dictionary(scopes[open - 1].entries);
    --open;
  }

  bool enter() {
    if (++depth > limits.maxDepth) {
      fail(QStringLiteral("the object graph is nested deeper than %1 levels").arg(limits.maxDepth));
      --depth;
      return false;
    }
    return true;
  }

  uint64_t classDictionary(const QString& name, const QStringList& chain) {
    std::vector<Ref> names;
    for (const QString& c : chain) names.push_back(w.string(c));
    const std::pair<Ref, Ref> entries[] = {{w.string(QStringLiteral("$classes")), w.array(names)},
                                           {w.string(QStringLiteral("$classname")), w.string(name)}};
    const uint64_t uid = reserve();
    objects[uid] = w.dictionary(entries, 2);
    return uid;
  }

  uint64_t namedClass(const QString& name, const QStringList& superclasses) {
    auto it = namedClassUids.constFind(name);
    if (it != namedClassUids.constEnd()) return it.value();
    QStringList chain{name};
    chain += superclasses;
    chain.append(QStringLiteral("NSObject"));
    const uint64_t uid = classDictionary(name, chain);
    namedClassUids.insert(name, uid);
    return uid;
  }

  uint64_t objectClass(const ClassInfo& cls) {
    auto it = classUids.constFind(&cls);
    if (it != classUids.constEnd()) return it.value();
    auto archivedName = [](const ClassInfo* c) {
      return c->superclass() ? c->name() : QStringLiteral("NSObject");  // the root class
    };
    QStringList chain;
    for (const ClassInfo* c = &cls; c; c = c->superclass()) chain.append(archivedName(c));
    const uint64_t uid = classDictionary(archivedName(&cls), chain);
    classUids.insert(&cls, uid);
    return uid;
  }

  uint64_t scalar(Ref r) {
    const uint64_t uid = reserve();
    objects[uid] = r;
    return uid;
  }

  uint64_t string(const QString& s) {
    if (s.contains(QChar(0))) {
      fail(QStringLiteral("a string contains a NUL character"));
      return 0;
    }
    // Equal strings are one object of the writer, and one UID.
    const Ref r = w.string(s);
    const quint32 known = stringUids.find(r);
    if (known != bplist::FlatMap64::npos) return known;
    const uint64_t uid = scalar(r);
    stringUids.insert(r, quint32(uid));
    return uid;
  }

  Ref uidArray(const QVariantList& values) {
    std::vector<Ref> items;
    items.reserve(size_t(values.size()));
    for (const QVariant& v : values) {
      const uint64_t uid = ref(v);
      if (failed()) break;
      items.push_back(w.uid(uid));
    }
    return w.array(items);
  }

  // The UID of a collection whose data starts at `data` (nullptr: not shared), written by
  // `write` the first time. `holder` holds the collection.
  template <class Write> uint64_t shared(const void* data, const QVariant& holder, Write&& write) {
    if (!data) return write();
    const quint64 key = quint64(quintptr(data));
    const quint32 known = collectionUids.find(key);
    if (known != bplist::FlatMap64::npos) return known;
    const uint64_t uid = write();
    if (uid != 0 && !failed()) {
      collectionUids.insert(key, quint32(uid));
      keepCollections.push_back(holder);
    }
    return uid;
  }
  uint64_t array(const QVariantList& values) {
    return shared(values.isEmpty() ? nullptr : values.constData(), QVariant(values),
                  [&] { return list(values, QStringLiteral("NSMutableArray"), QStringLiteral("NSArray")); });
  }
  uint64_t map(const QVariantMap& values) {
    return shared(values.isEmpty() ? nullptr : &*values.constBegin(), QVariant(values), [&] {
      QVariantList keys;
      keys.reserve(values.size());
      for (auto it = values.keyBegin(); it != values.keyEnd(); ++it) keys.append(*it);
      return dictionary(keys, values.values());
    });
  }
  uint64_t keyValueDictionary(const Dictionary& values) {
    return shared(values.isEmpty() ? nullptr : values.entries().constData(), QVariant::fromValue(values), [&] {
      const QVariantList keys = values.keys();
      if (std::any_of(keys.begin(), keys.end(), isCollectionValue)) {
        fail(QStringLiteral("a dictionary key is an array or a dictionary, which cannot be archived"));
        return uint64_t(0);
      }
      return dictionary(keys, values.values());
    });
  }

  uint64_t list(const QVariantList& values, const QString& className, const QString& immutableName) {
    if (!enter()) return 0;
    const uint64_t cls = namedClass(className, {immutableName});
    const uint64_t uid = reserve();
    openInstance(cls);
    const Ref items = uidArray(values);
    set("NS.objects", items);
    closeInstance(uid);
    --depth;
    return uid;
  }

  uint64_t dictionary(const QVariantList& keys, const QVariantList& values) {
    if (!enter()) return 0;
    const uint64_t cls = namedClass(QStringLiteral("NSMutableDictionary"), {QStringLiteral("NSDictionary")});
    const uint64_t uid = reserve();
    openInstance(cls);
    const Ref k = uidArray(keys);
    const Ref v = uidArray(values);
    set("NS.keys", k);
    set("NS.objects", v);
    closeInstance(uid);
    --depth;
    return uid;
  }

  uint64_t date(const QDateTime& when) {
    if (!when.isValid()) {
      fail(QStringLiteral("an invalid date cannot be archived"));
      return 0;
    }
    const uint64_t cls = namedClass(QStringLiteral("NSDate"), {});
    const uint64_t uid = reserve();
    openInstance(cls);
    set("NS.time",
        w.real(double(when.toMSecsSinceEpoch() - plistnode::kReferenceDateMSecsSinceEpoch) / 1000.0));
    closeInstance(uid);
    return uid;
  }

  uint64_t geometry(int special, const char* key, const GeometryText& text) {
    const uint64_t cls = namedClass(QStringLiteral("NSValue"), {});
    const uint64_t uid = reserve();
    openInstance(cls);
    set("NS.special", w.integer(special));
    set(key, w.ascii(text.data(), text.size()));
    closeInstance(uid);
    return uid;
  }

  uint64_t object(const ObjectRef& obj) {
    if (!obj) return 0;
    const quint32 known = objectUids.find(quint64(quintptr(obj.get())));
    if (known != bplist::FlatMap64::npos) return known;
    if (!enter()) return 0;
    const uint64_t cls = objectClass(obj->objectClass());
    // Registered before its fields, so that references back to it while they are written
    // answer this UID.
    const uint64_t uid = reserve();
    objectUids.insert(quint64(quintptr(obj.get())), quint32(uid));
    keepAlive.push_back(obj);
    openInstance(cls);
    obj->encodeWithCoder(*owner);
    closeInstance(uid);
    --depth;
    return uid;
  }

  uint64_t codecValue(const ValueCodec& codec, const QVariant& value) {
    if (!enter()) return 0;
    const uint64_t cls = namedClass(codec.className, codec.superclasses);
    const uint64_t uid = reserve();
    openInstance(cls);
    codec.encode(*owner, value);
    closeInstance(uid);
    --depth;
    return uid;
  }

  uint64_t setOf(const QVariantList& values) {
    // Equal values once, as equal dictionary keys are one key.
    QVariantList unique;
    unique.reserve(values.size());
    Dictionary seen;
    for (const QVariant& v : values) {
      if (seen.contains(v)) continue;
      seen.insert(v, QVariant());
      unique.append(v);
    }
    std::stable_sort(unique.begin(), unique.end(), setLess);
    return list(unique, QStringLiteral("NSMutableSet"), QStringLiteral("NSSet"));
  }

  // The UID of any value (0 for nil), archiving it on first use.
  uint64_t ref(const QVariant& v);
};

uint64_t KeyedArchiver::State::ref(const QVariant& v) {
  if (failed()) return 0;
  switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return 0;
    case QMetaType::QString:
      return string(v.toString());
    case QMetaType::Bool:
      return scalar(w.boolean(v.toBool()));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::UInt:
      return scalar(w.integer(v.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      if (u > qulonglong(std::numeric_limits<qint64>::max())) {
        fail(QStringLiteral("the integer %1 is too large to archive").arg(u));
        return 0;
      }
      return scalar(w.integer(qint64(u)));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return scalar(w.real(v.toDouble()));
    case QMetaType::QByteArray:
      return scalar(w.data(v.toByteArray()));
    case QMetaType::QDateTime:
      return date(v.toDateTime());
    case QMetaType::QVariantList:
      return array(v.toList());
    case QMetaType::QStringList:
      return list(v.toList(), QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"));
    case QMetaType::QVariantMap:
      return map(v.toMap());
    case QMetaType::QVariantHash: {
      const QVariantHash hash = v.toHash();
      QStringList sorted = hash.keys();
      sorted.sort();
      QVariantList keys, values;
      for (const QString& k : sorted) {
        keys.append(k);
        values.append(hash.value(k));
      }
      return dictionary(keys, values);
    }
    case QMetaType::QPointF:
    case QMetaType::QPoint:
      return geometry(1, "NS.pointval", pointText(v.toPointF()));
    case QMetaType::QSizeF:
    case QMetaType::QSize:
      return geometry(2, "NS.sizeval", sizeText(v.toSizeF()));
    case QMetaType::QRectF:
    case QMetaType::QRect:
      return geometry(3, "NS.rectval", rectText(v.toRectF()));
    default:
      break;
  }
  if (v.metaType() == QMetaType::fromType<ObjectRef>()) return object(v.value<ObjectRef>());
  if (v.metaType() == QMetaType::fromType<Dictionary>()) return keyValueDictionary(v.value<Dictionary>());
  if (auto codec = codecForType(v.metaType())) return codecValue(*codec, v);
  fail(QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(v.typeName())));
  return 0;
}

KeyedArchiver::KeyedArchiver(const ArchiveLimits& limits) : d_(std::make_unique<State>()) {
  d_->limits = limits;
  d_->owner = this;
}

KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->ref(value);
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key) { d_->set(key, d_->w.boolean(value)); }
void KeyedArchiver::encodeInt32(qint32 value, const QString& key) { d_->set(key, d_->w.integer(value)); }
void KeyedArchiver::encodeInt64(qint64 value, const QString& key) { d_->set(key, d_->w.integer(value)); }
void KeyedArchiver::encodeFloat(float value, const QString& key) { d_->set(key, d_->w.real(double(value))); }
void KeyedArchiver::encodeDouble(double value, const QString& key) { d_->set(key, d_->w.real(value)); }

void KeyedArchiver::encodeString(const QString& value, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = value.isNull() ? 0 : d_->string(value);
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::encodeData(const QByteArray& value, const QString& key) { d_->set(key, d_->w.data(value)); }

void KeyedArchiver::encodePoint(QPointF value, const QString& key) {
  const GeometryText t = pointText(value);
  d_->set(key, d_->w.ascii(t.data(), t.size()));
}
void KeyedArchiver::encodeSize(QSizeF value, const QString& key) {
  const GeometryText t = sizeText(value);
  d_->set(key, d_->w.ascii(t.data(), t.size()));
}
void KeyedArchiver::encodeRect(const QRectF& value, const QString& key) {
  const GeometryText t = rectText(value);
  d_->set(key, d_->w.ascii(t.data(), t.size()));
}

void KeyedArchiver::encodeArray(const QVariantList& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->array(values);
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::encodeDictionary(const QVariantMap& values, const QString& key) {
  encodeObject(QVariant(values), key);
}

void KeyedArchiver::encodeDictionary(const Dictionary& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->keyValueDictionary(values);
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::encodeSet(const QVariantList& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->setOf(values);
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::failWithError(const QString& message) { d_->fail(message); }
bool KeyedArchiver::hasError() const { return d_->failed(); }
QString KeyedArchiver::error() const { return d_->error; }

QByteArray KeyedArchiver::encodedData() {
  if (d_->finished) {
    d_->fail(QStringLiteral("the archive was finished twice"));
    return {};
  }
  d_->finished = true;
  if (d_->failed()) return {};
  bplist::Writer& w = d_->w;
  const auto top = w.dictionary(d_->scopes[0].entries);
  const auto objects = w.array(d_->objects);
  const std::pair<bplist::Writer::Ref, bplist::Writer::Ref> root[] = {
      {w.string(QStringLiteral("$version")), w.integer(qint64(kArchiveVersion))},
      {w.string(QStringLiteral("$archiver")), w.string(QStringLiteral("NSKeyedArchiver"))},
      {w.string(QStringLiteral("$top")), top},
      {w.string(QStringLiteral("$objects")), objects},
  };
  return w.finish(w.dictionary(root, 4));
}

// ==== convenience ==================================================================================

QByteArray archivedDataWithRootObject(const QVariant& root, QString* error) {
  KeyedArchiver archiver;
  archiver.encodeObject(root, QStringLiteral("root"));
  QByteArray data = archiver.encodedData();
  if (error) *error = archiver.error();
  return data;
}

}  // namespace tvx
