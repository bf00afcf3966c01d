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

#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNode.h"

namespace tvx {


namespace {

const char kNull[] = "$null";
const char kClass[] = "$class";
constexpr uint64_t kArchiveVersion = 100000;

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

// ---- geometry text ---------------------------------------------------------------------------------

// Geometry text in a buffer: the shortest decimal forms that read back as the same doubles.
class GeometryText {
 public:
  GeometryText& put(const char* s) {
    while (*s) buffer_[length_++] = *s++;
    return *this;
  }
  GeometryText& put(double v) {
    auto [end, ec] = std::to_chars(buffer_ + length_, buffer_ + sizeof buffer_ - 8, v);
    length_ = ec == std::errc() ? size_t(end - buffer_) : length_;
    return *this;
  }
  GeometryText& pair(double a, double b) { return put("{").put(a).put(", ").put(b).put("}"); }
  const char* data() const { return buffer_; }
  size_t size() const { return length_; }
  QString toString() const { return QString::fromLatin1(buffer_, qsizetype(length_)); }

 private:
  char buffer_[128];
  size_t length_ = 0;
};

GeometryText pointText(QPointF p) { return GeometryText().pair(p.x(), p.y()); }
GeometryText sizeText(QSizeF s) { return GeometryText().pair(s.width(), s.height()); }
GeometryText rectText(const QRectF& r) {
  GeometryText t;
  t.put("{").pair(r.x(), r.y()).put(", ").pair(r.width(), r.height()).put("}");
  return t;
}


// Parses "{a, b}" or "{{a, b}, {c, d}}" from ASCII text.
class AsciiGeometry {
 public:
  AsciiGeometry(const char* p, size_t n) : p_(p), end_(p + n) {}
  bool pair(double* a, double* b) { return symbol('{') && value(a) && symbol(',') && value(b) && symbol('}'); }
  bool symbol(char c) {
    spaces();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool atEnd() {
    spaces();
    return p_ == end_;
  }

 private:
  void spaces() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool value(double* out) {
    spaces();
    const char* start = p_;
    while (p_ != end_ && *p_ != ',' && *p_ != '}' && *p_ != ' ') ++p_;
    if (start == p_) return false;
    auto [rest, ec] = std::from_chars(start, p_, *out);
    return ec == std::errc() && rest == p_;
  }
  const char* p_;
  const char* end_;
};

bool parseGeometry(const char* p, size_t n, double* v, bool rect) {
  AsciiGeometry g(p, n);
  if (!rect) return g.pair(&v[0], &v[1]) && g.atEnd();
  return g.symbol('{') && g.pair(&v[0], &v[1]) && g.symbol(',') && g.pair(&v[2], &v[3]) && g.symbol('}') &&
         g.atEnd();
}

bool parseGeometry(const QString& text, double* v, bool rect) {
  const QByteArray latin1 = text.toLatin1();
  return parseGeometry(latin1.constData(), size_t(latin1.size()), v, rect);
}

// ---- plain-value ordering for sets -----------------------------------------------------------------

int setRank(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
      return 0;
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

QString describe(const QVariant& v) {
  switch (setRank(v)) {
    case 0:
      return v.metaType().id() == QMetaType::Bool ? QStringLiteral("a boolean") : QStringLiteral("a number");
    case 1:
      return QStringLiteral("a string");
    case 2:
      return QStringLiteral("data");
    case 3:
      return QStringLiteral("a date");
    case 5:
      if (ObjectRef o = objectFromVariant(v)) return QStringLiteral("an object of class %1").arg(o->className());
      return QStringLiteral("nil");
    default:
      break;
  }
  const int id = v.metaType().id();
  if (id == QMetaType::QVariantList) return QStringLiteral("an array");
  if (id == QMetaType::QVariantMap || v.metaType() == QMetaType::fromType<Dictionary>())
    return QStringLiteral("a dictionary");
  if (!v.isValid()) return QStringLiteral("nil");
  return QStringLiteral("a value of type %1").arg(QString::fromLatin1(v.typeName()));
}

}  // namespace

void registerValueCodec(const ValueCodec& codec) {
  TVX_ASSERT(codec.type.isValid() && !codec.className.isEmpty() && codec.encode && codec.decode,
             QStringLiteral("a value codec has a type, a class name and both functions"));
  CodecRegistry& r = codecRegistry();
  auto shared = std::make_shared<const ValueCodec>(codec);
  QMutexLocker lock(&r.mutex);
  r.byType.insert(codec.type.id(), shared);
  r.byName.insert(codec.className, shared);
}

QString stringFromPoint(QPointF p) { return pointText(p).toString(); }
QString stringFromSize(QSizeF s) { return sizeText(s).toString(); }
QString stringFromRect(const QRectF& r) { return rectText(r).toString(); }

bool pointFromString(const QString& text, QPointF* out) {
  double v[4];
  if (!parseGeometry(text, v, false)) return false;
  *out = QPointF(v[0], v[1]);
  return true;
}

bool sizeFromString(const QString& text, QSizeF* out) {
  double v[4];
  if (!parseGeometry(text, v, false)) return false;
  *out = QSizeF(v[0], v[1]);
  return true;
}

bool rectFromString(const QString& text, QRectF* out) {
  double v[4];
  if (!parseGeometry(text, v, true)) return false;
  *out = QRectF(v[0], v[1], v[2], v[3]);
  return true;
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
    QVariantList unique;
    unique.reserve(values.size());
    for (const QVariant& v : values) {
      bool seen = false;
      for (const QVariant& u : unique) {
        const bool objects = setRank(v) == 5 && setRank(u) == 5;
        if (objects ? objectFromVariant(u) == objectFromVariant(v) : (setRank(u) == setRank(v) && u == v)) {
          seen = true;
          break;
        }
      }
      if (!seen) unique.append(v);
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
    case QMetaType::QStringList:
      return list(v.toList(), QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"));
    case QMetaType::QVariantMap: {
      const QVariantMap map = v.toMap();
      QVariantList keys;
      keys.reserve(map.size());
      for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) keys.append(*it);
      return dictionary(keys, map.values());
    }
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
  if (v.metaType() == QMetaType::fromType<Dictionary>()) {
    const Dictionary d = v.value<Dictionary>();
    return dictionary(d.keys(), d.values());
  }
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
  const uint64_t uid = d_->list(values, QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"));
  d_->set(key, d_->w.uid(uid));
}

void KeyedArchiver::encodeDictionary(const QVariantMap& values, const QString& key) {
  encodeObject(QVariant(values), key);
}

void KeyedArchiver::encodeDictionary(const Dictionary& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->dictionary(values.keys(), values.values());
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

// ==== KeyedUnarchiver ==============================================================================

namespace {

using bplist::Reader;
constexpr quint64 npos = Reader::npos;

enum class Kind { Array, Set, Dictionary, Date, String, Data, Value, Null, Codec, Object };

struct ResolvedClass {
  Kind kind = Kind::Object;
  QString name;
  const ClassInfo* info = nullptr;
  std::shared_ptr<const ValueCodec> codec;
};

bool isNumber(Reader::Type t) { return t == Reader::Boolean || t == Reader::Integer || t == Reader::Real; }

QString describeType(Reader::Type t) {
  switch (t) {
    case Reader::String:
      return QStringLiteral("a string");
    case Reader::Data:
      return QStringLiteral("data");
    case Reader::Dictionary:
      return QStringLiteral("an object");
    case Reader::Array:
    case Reader::Set:
      return QStringLiteral("an array");
    case Reader::Date:
      return QStringLiteral("a date");
    default:
      return QStringLiteral("a value of another type");
  }
}


}  // namespace

struct KeyedUnarchiver::State {
  KeyedUnarchiver* owner = nullptr;
  ArchiveLimits limits;
  QList<const ClassInfo*> allowed;
  Reader r;
  quint64 top = npos;
  quint64 objectList = npos;
  quint64 objectCount = 0;
  std::vector<QVariant> decoded;
  enum : unsigned char { Fresh = 0, Decoding = 1, Decoded = 2 };
  std::vector<unsigned char> status;
  std::unordered_map<uint64_t, ResolvedClass> classes;
  struct Scope {
    quint64 dict;
    const QString* className;
  };
  std::vector<Scope> scopes;
  QString error;
  int depth = 0;

  bool failed() const { return !error.isEmpty(); }
  void fail(const QString& message) {
    if (error.isEmpty()) error = message;
  }

  quint64 scope() const { return scopes.empty() ? top : scopes.back().dict; }
  QString where() const { return scopes.empty() ? QStringLiteral("the archive") : *scopes.back().className; }

  // Where a key string was last found as an object of the archive: archivers store each key
  // string once, so the next object's fields are found by comparing object numbers.
  mutable QHash<QString, quint64> keyObjects;

  quint64 entry(quint64 dict, const QString& key) const {
    if (dict == npos) return npos;
    auto known = keyObjects.constFind(key);
    if (known != keyObjects.constEnd()) {
      const quint64 v = r.findKeyObject(dict, known.value());
      if (v != npos) return v;
    }
    const qsizetype n = key.size();
    const char16_t* u = reinterpret_cast<const char16_t*>(key.utf16());
    char buffer[96];
    if (n < qsizetype(sizeof buffer)) {
      qsizetype i = 0;
      for (; i < n && u[i] < 0x80; ++i) buffer[i] = char(u[i]);
      if (i == n) {
        quint64 keyObject = npos;
        const quint64 v = r.find(dict, buffer, size_t(n), &keyObject);
        if (v != npos) keyObjects.insert(key, keyObject);
        return v;
      }
    }
    for (quint64 i = 0, count = r.count(dict); i < count; ++i)
      if (r.type(r.key(dict, i)) == Reader::String && r.string(r.key(dict, i)) == key) return r.value(dict, i);
    return npos;
  }
  quint64 field(const QString& key) const { return entry(scope(), key); }

  bool open(const QByteArray& data) {
    if (data.size() > limits.maxBytes) {
      fail(QStringLiteral("the archive is too large (%1 bytes)").arg(data.size()));
      return false;
    }
    auto bad = [this](const char* what) {
      fail(QStringLiteral("the data is not a keyed archive (%1)").arg(QLatin1String(what)));
      return false;
    };
    QString why;
    if (data.size() < 8 || std::memcmp(data.constData(), "bplist00", 8) != 0) {
      // The XML form of an archive: read as a property list, taken on in the binary form.
      const QVariant tree = data.isEmpty() ? QVariant() : uidsOfXml(PropertyList::read(data, &why));
      const QByteArray binary = tree.isValid() ? PropertyList::write(tree, PropertyListFormat::Binary, &why) : QByteArray();
      if (binary.isEmpty()) {
        fail(QStringLiteral("the archive is damaged or truncated%1").arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return false;
      }
      return open(binary);
    }
    // The keyed layout is flat: references stand for everything nested.
    if (!r.open(data, 16, &why)) {
      fail(QStringLiteral("the archive is damaged or truncated: %1").arg(why));
      return false;
    }
    const quint64 root = r.top();
    if (r.type(root) != Reader::Dictionary) return bad("no dictionary at its root");
    const quint64 archiver = r.find(root, "$archiver");
    if (!r.stringEquals(archiver, "NSKeyedArchiver", 15)) return bad("no $archiver");
    const quint64 version = r.find(root, "$version");
    if (r.type(version) != Reader::Integer) return bad("no $version");
    if (quint64(r.integer(version)) != kArchiveVersion) {
      fail(QStringLiteral("the archive has version %1, which is not supported").arg(r.integer(version)));
      return false;
    }
    top = r.find(root, "$top");
    if (r.type(top) != Reader::Dictionary) return bad("no $top");
    objectList = r.find(root, "$objects");
    if (r.type(objectList) != Reader::Array) return bad("no $objects");
    objectCount = r.count(objectList);
    if (objectCount == 0) return bad("empty $objects");
    if (!r.stringEquals(r.element(objectList, 0), kNull, 5)) return bad("no $null");
    decoded.resize(objectCount);
    status.assign(objectCount, Fresh);
    status[0] = Decoded;
    return true;
  }

  // The XML form writes a UID as { "CF$UID": n }.
  static QVariant uidsOfXml(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QVariantList) {
      QVariantList list = v.toList();
      for (QVariant& e : list) e = uidsOfXml(e);
      return list;
    }
    if (v.metaType().id() != QMetaType::QVariantMap) return v;
    QVariantMap map = v.toMap();
    const QVariant uid = map.value(QStringLiteral("CF$UID"));
    if (map.size() == 1 && uid.metaType().id() == QMetaType::LongLong && uid.toLongLong() >= 0)
      return QVariant::fromValue(PropertyListUid{quint64(uid.toLongLong())});
    for (auto it = map.begin(); it != map.end(); ++it) it.value() = uidsOfXml(it.value());
    return map;
  }

  quint64 objectAt(quint64 uid) const { return r.element(objectList, uid); }

  // The UID in a node, or false after an error. `context` makes the text for an error
  // message, only when there is one.
  template <class Context> bool uidOf(quint64 node, uint64_t* uid, Context&& context) {
    return uidOf(r.node(node), uid, context);
  }
  template <class Context> bool uidOf(const Reader::Node& node, uint64_t* uid, Context&& context) {
    if (node.type != Reader::Uid) {
      fail(QStringLiteral("%1 is not a reference").arg(context()));
      return false;
    }
    *uid = r.uid(node);
    if (*uid >= objectCount) {
      fail(QStringLiteral("%1 refers beyond the %2 objects of the archive").arg(context()).arg(objectCount));
      return false;
    }
    return true;
  }

  const ResolvedClass* resolve(quint64 instance, uint64_t uid) {
    uint64_t classUid = 0;
    if (!uidOf(r.find(instance, kClass, 6), &classUid,
               [uid] { return QStringLiteral("the class of object %1").arg(uid); }))
      return nullptr;
    auto found = classes.find(classUid);
    if (found != classes.end()) return &found->second;
    const quint64 cls = objectAt(classUid);
    const quint64 nameNode = r.type(cls) == Reader::Dictionary ? r.find(cls, "$classname") : npos;
    if (r.type(nameNode) != Reader::String) {
      fail(QStringLiteral("object %1 has a damaged class description").arg(uid));
      return nullptr;
    }
    ResolvedClass rc;
    rc.name = r.string(nameNode);
    static const QHash<QString, Kind> plain{
        {QStringLiteral("NSArray"), Kind::Array},
        {QStringLiteral("NSMutableArray"), Kind::Array},
        {QStringLiteral("NSSet"), Kind::Set},
        {QStringLiteral("NSMutableSet"), Kind::Set},
        {QStringLiteral("NSDictionary"), Kind::Dictionary},
        {QStringLiteral("NSMutableDictionary"), Kind::Dictionary},
        {QStringLiteral("NSDate"), Kind::Date},
        {QStringLiteral("NSString"), Kind::String},
        {QStringLiteral("NSMutableString"), Kind::String},
        {QStringLiteral("NSData"), Kind::Data},
        {QStringLiteral("NSMutableData"), Kind::Data},
        {QStringLiteral("NSValue"), Kind::Value},
        {QStringLiteral("NSNull"), Kind::Null},
    };
    auto p = plain.constFind(rc.name);
    if (p != plain.constEnd()) {
      rc.kind = p.value();
    } else if (auto codec = codecForClassName(rc.name)) {
      rc.kind = Kind::Codec;
      rc.codec = std::move(codec);
    } else {
      const ClassInfo* info = rc.name == QLatin1String("NSObject") ? &Object::staticClass()
                                                                   : ClassRegistry::shared().classNamed(rc.name);
      if (!info) {
        fail(QStringLiteral("the archive holds an object of class \"%1\", which is unknown").arg(rc.name));
        return nullptr;
      }
      const bool allowedHere = std::any_of(allowed.begin(), allowed.end(),
                                           [info](const ClassInfo* a) { return a && info->isSubclassOf(*a); });
      if (!allowedHere) {
        fail(QStringLiteral("the archive holds an object of class \"%1\", which is not allowed here").arg(rc.name));
        return nullptr;
      }
      if (!info->canInstantiate()) {
        fail(QStringLiteral("objects of class \"%1\" cannot be made from an archive").arg(rc.name));
        return nullptr;
      }
      rc.kind = Kind::Object;
      rc.info = info;
    }
    return &classes.emplace(classUid, std::move(rc)).first->second;
  }

  QVariantList list(quint64 instance, const char* key, const QString& className) {
    const quint64 array = r.find(instance, key);
    if (r.type(array) != Reader::Array) {
      fail(QStringLiteral("a %1 has no %2 list").arg(className, QLatin1String(key)));
      return {};
    }
    const quint64 n = r.count(array);
    QVariantList out;
    out.reserve(qsizetype(n));
    for (quint64 i = 0; i < n && !failed(); ++i) {
      uint64_t uid = 0;
      if (!uidOf(r.element(array, i), &uid, [&] { return QStringLiteral("an element of a %1").arg(className); }))
        break;
      out.append(value(uid));
    }
    return out;
  }

  QVariant instance(uint64_t uid, quint64 node) {
    const ResolvedClass* cls = resolve(node, uid);
    if (!cls) return {};
    if (++depth > limits.maxDepth) {
      fail(QStringLiteral("the archive is nested deeper than %1 levels").arg(limits.maxDepth));
      return {};
    }
    status[uid] = Decoding;
    QVariant result;
    switch (cls->kind) {
      case Kind::Array:
      case Kind::Set:
        result = list(node, "NS.objects", cls->name);
        break;
      case Kind::Dictionary: {
        const QVariantList keys = list(node, "NS.keys", cls->name);
        const QVariantList values = list(node, "NS.objects", cls->name);
        if (failed()) break;
        if (keys.size() != values.size()) {
          fail(QStringLiteral("a dictionary has %1 keys and %2 values").arg(keys.size()).arg(values.size()));
          break;
        }
        const bool stringKeys = std::all_of(keys.begin(), keys.end(), [](const QVariant& k) {
          return k.metaType().id() == QMetaType::QString;
        });
        if (stringKeys) {
          QVariantMap map;
          for (qsizetype i = 0; i < keys.size(); ++i) map.insert(keys[i].toString(), values[i]);
          result = map;
        } else {
          Dictionary d;
          for (qsizetype i = 0; i < keys.size(); ++i) d.insert(keys[i], values[i]);
          result = QVariant::fromValue(d);
        }
        break;
      }
      case Kind::Date: {
        const quint64 t = r.find(node, "NS.time");
        const double seconds = r.real(t);
        if (!isNumber(r.type(t)) || !std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
          fail(QStringLiteral("a date has no usable time"));
          break;
        }
        result = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround(seconds * 1000.0)) + plistnode::kReferenceDateMSecsSinceEpoch, Qt::UTC);
        break;
      }
      case Kind::String: {
        const quint64 s = r.find(node, "NS.string");
        if (r.type(s) != Reader::String) {
          fail(QStringLiteral("a string object has no text"));
          break;
        }
        result = r.string(s);
        break;
      }
      case Kind::Data: {
        quint64 b = r.find(node, "NS.data");
        if (b == npos) b = r.find(node, "NS.bytes");
        if (r.type(b) != Reader::Data) {
          fail(QStringLiteral("a data object has no bytes"));
          break;
        }
        result = r.data(b);
        break;
      }
      case Kind::Value:
        result = geometryValue(node);
        break;
      case Kind::Null:
        break;
      case Kind::Codec: {
        scopes.push_back(Scope{node, &cls->name});
        result = cls->codec->decode(*owner);
        scopes.pop_back();
        if (!result.isValid()) fail(QStringLiteral("a %1 in the archive could not be decoded").arg(cls->name));
        break;
      }
      case Kind::Object: {
        ObjectRef obj = cls->info->instantiate();
        if (!obj) {
          fail(QStringLiteral("an object of class \"%1\" could not be made").arg(cls->name));
          break;
        }
        // Registered before its fields are read: a reference back to it answers this object.
        decoded[uid] = toVariant(obj);
        scopes.push_back(Scope{node, &cls->name});
        const bool ok = obj->initWithCoder(*owner);
        scopes.pop_back();
        if (!ok) fail(QStringLiteral("the %1 in the archive could not be decoded").arg(cls->name));
        result = decoded[uid];
        break;
      }
    }
    --depth;
    return result;
  }

  QVariant geometryValue(quint64 node) {
    const quint64 special = r.find(node, "NS.special");
    const qint64 kind = r.type(special) == Reader::Integer ? r.integer(special) : 0;
    double v[4] = {0, 0, 0, 0};
    auto text = [&](const char* key, bool rect) {
      size_t n = 0;
      const char* p = r.ascii(r.find(node, key), &n);
      return p && parseGeometry(p, n, v, rect);
    };
    switch (kind) {
      case 1:
        if (text("NS.pointval", false)) return QPointF(v[0], v[1]);
        break;
      case 2:
        if (text("NS.sizeval", false)) return QSizeF(v[0], v[1]);
        break;
      case 3:
        if (text("NS.rectval", true)) return QRectF(v[0], v[1], v[2], v[3]);
        break;
      default:
        break;
    }
    fail(QStringLiteral("a geometry value in the archive is damaged"));
    return {};
  }

  QVariant scalar(const Reader::Node& n) const {
    switch (n.type) {
      case Reader::Boolean:
        return QVariant(r.boolean(n));
      case Reader::Integer:
        return QVariant(qlonglong(r.integer(n)));
      case Reader::Real:
        return QVariant(r.real(n));
      case Reader::String:
        return QVariant(r.string(n));
      case Reader::Data:
        return QVariant(r.data(n));
      default:
        return {};
    }
  }

  // The value of a UID, decoded once.
  QVariant value(uint64_t uid) {
    if (failed() || uid == 0) return {};
    if (status[uid] == Decoded) return decoded[uid];
    if (status[uid] == Decoding) {
      if (decoded[uid].isValid()) return decoded[uid];  // an object under construction
      fail(QStringLiteral("a collection in the archive contains itself"));
      return {};
    }
    const quint64 node = objectAt(uid);
    const Reader::Node n = r.node(node);
    QVariant v;
    if (n.type == Reader::Dictionary) {
      v = instance(uid, node);
    } else {
      v = scalar(n);
      if (!v.isValid()) fail(QStringLiteral("object %1 of the archive has an unexpected type").arg(uid));
    }
    if (failed()) return {};
    decoded[uid] = v;
    status[uid] = Decoded;
    return v;
  }

  // A field as a value: references are followed, inline scalars taken as they are.
  QVariant fieldValue(const QString& key) {
    if (failed()) return {};
    const quint64 index = field(key);
    if (index == npos) return {};
    const Reader::Node n = r.node(index);
    if (n.type == Reader::Uid) {
      uint64_t uid = 0;
      if (!uidOf(n, &uid, [&] { return QStringLiteral("key \"%1\" of %2").arg(key, where()); })) return {};
      return value(uid);
    }
    QVariant v = scalar(n);
    if (!v.isValid()) fail(QStringLiteral("the value for key \"%1\" of %2 has an unexpected type").arg(key, where()));
    return v;
  }

  // A numeric field, inline or referring to a number; false when absent (0) or after an error.
  bool numberField(const QString& key, Reader::Node* out) {
    if (failed()) return false;
    const quint64 index = field(key);
    if (index == npos) return false;
    Reader::Node n = r.node(index);
    if (n.type == Reader::Uid) {
      uint64_t uid = 0;
      if (!uidOf(n, &uid, [&] { return QStringLiteral("key \"%1\" of %2").arg(key, where()); })) return false;
      if (uid == 0) return false;
      n = r.node(objectAt(uid));
    }
    if (!isNumber(n.type)) {
      fail(QStringLiteral("the value for key \"%1\" of %2 is %3, not a number").arg(key, where(), describeType(n.type)));
      return false;
    }
    *out = n;
    return true;
  }

  // A geometry field in its text form; false when absent or after an error.
  bool geometryField(const QString& key, double* v, bool rect, const char* what) {
    if (failed()) return false;
    const quint64 n = field(key);
    if (n == npos) return false;
    size_t length = 0;
    if (const char* p = r.ascii(n, &length)) {
      if (parseGeometry(p, length, v, rect)) return true;
      owner->wrongType(key, QLatin1String(what), QVariant(QStringLiteral("text")));
      return false;
    }
    const QVariant value = fieldValue(key);  // a reference to a string or an NSValue
    if (!value.isValid()) return false;
    bool ok = false;
    if (value.metaType().id() == QMetaType::QString) {
      ok = parseGeometry(value.toString(), v, rect);
    } else if (!rect && value.metaType().id() == QMetaType::QPointF) {
      v[0] = value.toPointF().x(), v[1] = value.toPointF().y(), ok = true;
    } else if (!rect && value.metaType().id() == QMetaType::QSizeF) {
      v[0] = value.toSizeF().width(), v[1] = value.toSizeF().height(), ok = true;
    } else if (rect && value.metaType().id() == QMetaType::QRectF) {
      const QRectF q = value.toRectF();
      v[0] = q.x(), v[1] = q.y(), v[2] = q.width(), v[3] = q.height(), ok = true;
    }
    if (!ok) owner->wrongType(key, QLatin1String(what), value);
    return ok;
  }
};

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                                 const ArchiveLimits& limits)
    : d_(std::make_unique<State>()) {
  d_->owner = this;
  d_->limits = limits;
  d_->allowed = allowedClasses;
  d_->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
  return !d_->failed() && d_->field(key) != npos;
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key) { return d_->fieldValue(key); }

bool KeyedUnarchiver::decodeBoolForKey(const QString& key) {
  Reader::Node n;
  return d_->numberField(key, &n) && d_->r.real(n) != 0;
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key) {
  Reader::Node n;
  if (!d_->numberField(key, &n)) return 0;
  if (n.type == Reader::Integer) return d_->r.integer(n);
  const double v = d_->r.real(n);
  if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) {
    d_->fail(QStringLiteral("the value for key \"%1\" of %2 is out of range").arg(key, d_->where()));
    return 0;
  }
  return qint64(v);
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key) {
  const qint64 v = decodeInt64ForKey(key);
  if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) {
    d_->fail(QStringLiteral("the value %1 for key \"%2\" of %3 does not fit 32 bits").arg(v).arg(key, d_->where()));
    return 0;
  }
  return qint32(v);
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key) {
  Reader::Node n;
  return d_->numberField(key, &n) ? d_->r.real(n) : 0.0;
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key) { return float(decodeDoubleForKey(key)); }

QString KeyedUnarchiver::decodeStringForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  if (v.metaType().id() != QMetaType::QString) {
    wrongType(key, QStringLiteral("a string"), v);
    return {};
  }
  return v.toString();
}

QByteArray KeyedUnarchiver::decodeDataForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  if (v.metaType().id() != QMetaType::QByteArray) {
    wrongType(key, QStringLiteral("data"), v);
    return {};
  }
  return v.toByteArray();
}

QPointF KeyedUnarchiver::decodePointForKey(const QString& key) {
  double v[4] = {0, 0, 0, 0};
  return d_->geometryField(key, v, false, "a point") ? QPointF(v[0], v[1]) : QPointF();
}

QSizeF KeyedUnarchiver::decodeSizeForKey(const QString& key) {
  double v[4] = {0, 0, 0, 0};
  return d_->geometryField(key, v, false, "a size") ? QSizeF(v[0], v[1]) : QSizeF();
}

QRectF KeyedUnarchiver::decodeRectForKey(const QString& key) {
  double v[4] = {0, 0, 0, 0};
  return d_->geometryField(key, v, true, "a rectangle") ? QRectF(v[0], v[1], v[2], v[3]) : QRectF();
}

QVariantList KeyedUnarchiver::decodeArrayForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  if (v.metaType().id() != QMetaType::QVariantList) {
    wrongType(key, QStringLiteral("an array"), v);
    return {};
  }
  return v.toList();
}

QVariantList KeyedUnarchiver::decodeSetForKey(const QString& key) { return decodeArrayForKey(key); }

QVariantMap KeyedUnarchiver::decodeDictionaryForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  if (v.metaType().id() != QMetaType::QVariantMap) {
    wrongType(key, QStringLiteral("a dictionary with string keys"), v);
    return {};
  }
  return v.toMap();
}

Dictionary KeyedUnarchiver::decodeKeyValueDictionaryForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  if (v.metaType() == QMetaType::fromType<Dictionary>()) return v.value<Dictionary>();
  if (v.metaType().id() == QMetaType::QVariantMap) {
    Dictionary d;
    const QVariantMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) d.insert(it.key(), it.value());
    return d;
  }
  wrongType(key, QStringLiteral("a dictionary"), v);
  return {};
}

void KeyedUnarchiver::failWithError(const QString& message) { d_->fail(message); }
bool KeyedUnarchiver::hasError() const { return d_->failed(); }
QString KeyedUnarchiver::error() const { return d_->error; }
QString KeyedUnarchiver::currentClassName() const {
  return d_->scopes.empty() ? QString() : *d_->scopes.back().className;
}

void KeyedUnarchiver::wrongType(const QString& key, const QString& expected, const QVariant& got) {
  d_->fail(QStringLiteral("the value for key \"%1\" of %2 is %3, not %4").arg(key, d_->where(), describe(got), expected));
}

// ==== convenience ==================================================================================

QByteArray archivedDataWithRootObject(const QVariant& root, QString* error) {
  KeyedArchiver archiver;
  archiver.encodeObject(root, QStringLiteral("root"));
  QByteArray data = archiver.encodedData();
  if (error) *error = archiver.error();
  return data;
}

QVariant unarchiveObjectWithData(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                                 QString* error) {
  KeyedUnarchiver unarchiver(data, allowedClasses);
  if (!unarchiver.hasError() && !unarchiver.containsValueForKey(QStringLiteral("root")))
    unarchiver.failWithError(QStringLiteral("the archive has no root object"));
  QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
  if (error) *error = unarchiver.error();
  return unarchiver.hasError() ? QVariant() : root;
}

}  // namespace tvx
