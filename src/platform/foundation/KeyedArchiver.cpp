#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/foundation/PropertyListNode.h"

namespace tvx {

using plistnode::CString;
using plistnode::Owned;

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

QString number(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

class GeometryParser {
 public:
  explicit GeometryParser(const QString& text) : s_(text) {}
  bool pair(double* a, double* b) {
    return symbol('{') && value(a) && symbol(',') && value(b) && symbol('}');
  }
  bool symbol(QChar c) {
    spaces();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool atEnd() {
    spaces();
    return i_ == s_.size();
  }

 private:
  void spaces() {
    while (i_ < s_.size() && s_[i_].isSpace()) ++i_;
  }
  bool value(double* out) {
    spaces();
    const qsizetype start = i_;
    while (i_ < s_.size() && s_[i_] != QLatin1Char(',') && s_[i_] != QLatin1Char('}') && !s_[i_].isSpace()) ++i_;
    bool ok = false;
    *out = QStringView(s_).mid(start, i_ - start).toDouble(&ok);
    return ok;
  }
  const QString& s_;
  qsizetype i_ = 0;
};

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

QString stringFromPoint(QPointF p) {
  return QStringLiteral("{%1, %2}").arg(number(p.x()), number(p.y()));
}
QString stringFromSize(QSizeF s) {
  return QStringLiteral("{%1, %2}").arg(number(s.width()), number(s.height()));
}
QString stringFromRect(const QRectF& r) {
  return QStringLiteral("{%1, %2}").arg(stringFromPoint(r.topLeft()), stringFromSize(r.size()));
}

bool pointFromString(const QString& text, QPointF* out) {
  GeometryParser p(text);
  double x = 0, y = 0;
  if (!p.pair(&x, &y) || !p.atEnd()) return false;
  *out = QPointF(x, y);
  return true;
}

bool sizeFromString(const QString& text, QSizeF* out) {
  GeometryParser p(text);
  double w = 0, h = 0;
  if (!p.pair(&w, &h) || !p.atEnd()) return false;
  *out = QSizeF(w, h);
  return true;
}

bool rectFromString(const QString& text, QRectF* out) {
  GeometryParser p(text);
  double x = 0, y = 0, w = 0, h = 0;
  if (!p.symbol('{') || !p.pair(&x, &y) || !p.symbol(',') || !p.pair(&w, &h) || !p.symbol('}') || !p.atEnd())
    return false;
  *out = QRectF(x, y, w, h);
  return true;
}

// ==== KeyedArchiver ================================================================================

struct KeyedArchiver::State {
  ArchiveLimits limits;
  std::vector<plist_t> objects;  // by UID; owned until the archive is finished
  Owned top{plist_new_dict()};
  std::vector<plist_t> scopes;  // dictionaries being written; the innermost last
  QHash<const Object*, uint64_t> objectUids;
  std::vector<ObjectRef> keepAlive;  // no archived object may die and leave its address to another
  QHash<QString, uint64_t> stringUids;
  QHash<const ClassInfo*, uint64_t> classUids;
  QHash<QString, uint64_t> namedClassUids;
  QString error;
  bool finished = false;
  int depth = 0;

  State() { objects.push_back(plist_new_string(kNull)); }
  ~State() {
    for (plist_t n : objects)
      if (n) plist_free(n);
  }

  bool failed() const { return !error.isEmpty(); }
  void fail(const QString& message) {
    if (error.isEmpty()) error = message;
  }

  plist_t scope() const { return scopes.empty() ? static_cast<plist_t>(top.get()) : scopes.back(); }

  void set(const QString& key, plist_t value) {
    if (failed() || finished) {
      if (finished) fail(QStringLiteral("a value was encoded after the archive was finished"));
      plist_free(value);
      return;
    }
    CString k(key);
    if (k.hasNul()) {
      fail(QStringLiteral("an archive key contains a NUL character"));
      plist_free(value);
      return;
    }
    plist_dict_set_item(scope(), k.c_str(), value);
  }

  uint64_t add(plist_t node) {
    objects.push_back(node);
    return objects.size() - 1;
  }

  bool enter() {
    if (++depth > limits.maxDepth) {
      fail(QStringLiteral("the object graph is nested deeper than %1 levels").arg(limits.maxDepth));
      return false;
    }
    return true;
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

  uint64_t classDictionary(const QString& name, const QStringList& chain) {
    plist_t dict = plist_new_dict();
    plist_t classes = plist_new_array();
    for (const QString& c : chain) plist_array_append_item(classes, plist_new_string(CString(c).c_str()));
    plist_dict_set_item(dict, "$classes", classes);
    plist_dict_set_item(dict, "$classname", plist_new_string(CString(name).c_str()));
    return add(dict);
  }

  // A new instance dictionary with its class, in $objects.
  std::pair<uint64_t, plist_t> instance(uint64_t classUid) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, kClass, plist_new_uid(classUid));
    return {add(dict), dict};
  }

  uint64_t string(const QString& s) {
    auto it = stringUids.constFind(s);
    if (it != stringUids.constEnd()) return it.value();
    CString text(s);
    if (text.hasNul()) {
      fail(QStringLiteral("a string contains a NUL character"));
      return 0;
    }
    const uint64_t uid = add(plist_new_string(text.c_str()));
    stringUids.insert(s, uid);
    return uid;
  }

  plist_t uidArray(const QVariantList& values) {
    plist_t array = plist_new_array();
    for (const QVariant& v : values) {
      const uint64_t uid = ref(v);
      if (failed()) break;
      plist_array_append_item(array, plist_new_uid(uid));
    }
    return array;
  }

  uint64_t list(const QVariantList& values, const char* className, const char* immutableName) {
    if (!enter()) return 0;
    auto [uid, dict] = instance(namedClass(QLatin1String(className), {QLatin1String(immutableName)}));
    plist_dict_set_item(dict, "NS.objects", uidArray(values));
    --depth;
    return uid;
  }

  uint64_t dictionary(const QVariantList& keys, const QVariantList& values) {
    if (!enter()) return 0;
    auto [uid, dict] =
        instance(namedClass(QStringLiteral("NSMutableDictionary"), {QStringLiteral("NSDictionary")}));
    plist_dict_set_item(dict, "NS.keys", uidArray(keys));
    plist_dict_set_item(dict, "NS.objects", uidArray(values));
    --depth;
    return uid;
  }

  uint64_t date(const QDateTime& when) {
    if (!when.isValid()) {
      fail(QStringLiteral("an invalid date cannot be archived"));
      return 0;
    }
    auto [uid, dict] = instance(namedClass(QStringLiteral("NSDate"), {}));
    const double seconds = double(when.toMSecsSinceEpoch() - plistnode::kReferenceDateMSecsSinceEpoch) / 1000.0;
    plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
    return uid;
  }

  uint64_t geometry(int special, const char* key, const QString& text) {
    auto [uid, dict] = instance(namedClass(QStringLiteral("NSValue"), {}));
    plist_dict_set_item(dict, "NS.special", plist_new_uint(uint64_t(special)));
    plist_dict_set_item(dict, key, plist_new_string(CString(text).c_str()));
    return uid;
  }

  uint64_t object(KeyedArchiver& owner, const ObjectRef& obj) {
    if (!obj) return 0;
    auto it = objectUids.constFind(obj.get());
    if (it != objectUids.constEnd()) return it.value();
    if (!enter()) return 0;
    // Registered before its fields, so that references back to it while they are written
    // answer this UID.
    auto [uid, dict] = instance(objectClass(obj->objectClass()));
    objectUids.insert(obj.get(), uid);
    keepAlive.push_back(obj);
    scopes.push_back(dict);
    obj->encodeWithCoder(owner);
    scopes.pop_back();
    --depth;
    return uid;
  }

  uint64_t codecValue(KeyedArchiver& owner, const ValueCodec& codec, const QVariant& value) {
    if (!enter()) return 0;
    auto [uid, dict] = instance(namedClass(codec.className, codec.superclasses));
    scopes.push_back(dict);
    codec.encode(owner, value);
    scopes.pop_back();
    --depth;
    return uid;
  }

  uint64_t set(const QVariantList& values) {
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
    return list(unique, "NSMutableSet", "NSSet");
  }

  // The UID of any value (0 for nil), archiving it on first use.
  uint64_t ref(const QVariant& v);
  KeyedArchiver* owner = nullptr;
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
      return add(plist_new_bool(v.toBool()));
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::UInt:
      return add(plist_new_uint(uint64_t(v.toLongLong())));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      if (u > qulonglong(std::numeric_limits<qint64>::max())) {
        fail(QStringLiteral("the integer %1 is too large to archive").arg(u));
        return 0;
      }
      return add(plist_new_uint(uint64_t(u)));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return add(plist_new_real(v.toDouble()));
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return add(plist_new_data(b.constData(), uint64_t(b.size())));
    }
    case QMetaType::QDateTime:
      return date(v.toDateTime());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      return list(v.toList(), "NSMutableArray", "NSArray");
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
      return geometry(1, "NS.pointval", stringFromPoint(v.toPointF()));
    case QMetaType::QSizeF:
    case QMetaType::QSize:
      return geometry(2, "NS.sizeval", stringFromSize(v.toSizeF()));
    case QMetaType::QRectF:
    case QMetaType::QRect:
      return geometry(3, "NS.rectval", stringFromRect(v.toRectF()));
    default:
      break;
  }
  if (v.metaType() == QMetaType::fromType<ObjectRef>()) return object(*owner, v.value<ObjectRef>());
  if (v.metaType() == QMetaType::fromType<Dictionary>()) {
    const Dictionary d = v.value<Dictionary>();
    return dictionary(d.keys(), d.values());
  }
  if (auto codec = codecForType(v.metaType())) return codecValue(*owner, *codec, v);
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
  d_->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key) { d_->set(key, plist_new_bool(value)); }
void KeyedArchiver::encodeInt32(qint32 value, const QString& key) {
  d_->set(key, plist_new_uint(uint64_t(qint64(value))));
}
void KeyedArchiver::encodeInt64(qint64 value, const QString& key) { d_->set(key, plist_new_uint(uint64_t(value))); }
void KeyedArchiver::encodeFloat(float value, const QString& key) { d_->set(key, plist_new_real(double(value))); }
void KeyedArchiver::encodeDouble(double value, const QString& key) { d_->set(key, plist_new_real(value)); }

void KeyedArchiver::encodeString(const QString& value, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = value.isNull() ? 0 : d_->string(value);
  d_->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeData(const QByteArray& value, const QString& key) {
  d_->set(key, plist_new_data(value.constData(), uint64_t(value.size())));
}

void KeyedArchiver::encodePoint(QPointF value, const QString& key) {
  d_->set(key, plist_new_string(CString(stringFromPoint(value)).c_str()));
}
void KeyedArchiver::encodeSize(QSizeF value, const QString& key) {
  d_->set(key, plist_new_string(CString(stringFromSize(value)).c_str()));
}
void KeyedArchiver::encodeRect(const QRectF& value, const QString& key) {
  d_->set(key, plist_new_string(CString(stringFromRect(value)).c_str()));
}

void KeyedArchiver::encodeArray(const QVariantList& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->list(values, "NSMutableArray", "NSArray");
  d_->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeDictionary(const QVariantMap& values, const QString& key) {
  encodeObject(QVariant(values), key);
}

void KeyedArchiver::encodeDictionary(const Dictionary& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->dictionary(values.keys(), values.values());
  d_->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeSet(const QVariantList& values, const QString& key) {
  if (d_->failed()) return;
  const uint64_t uid = d_->set(values);
  d_->set(key, plist_new_uid(uid));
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
  Owned root(plist_new_dict());
  plist_dict_set_item(root.get(), "$version", plist_new_uint(kArchiveVersion));
  plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_dict_set_item(root.get(), "$top", d_->top.release());
  plist_t objects = plist_new_array();
  for (plist_t n : d_->objects) plist_array_append_item(objects, n);
  d_->objects.clear();
  plist_dict_set_item(root.get(), "$objects", objects);
  QByteArray bytes = plistnode::serialize(root.get(), PropertyListFormat::Binary);
  if (bytes.isEmpty()) d_->fail(QStringLiteral("the archive could not be written"));
  return bytes;
}

// ==== KeyedUnarchiver ==============================================================================

namespace {

enum class Kind { Array, Set, Dictionary, Date, String, Data, Value, Null, Codec, Object };

struct ResolvedClass {
  Kind kind = Kind::Object;
  QString name;
  const ClassInfo* info = nullptr;
  std::shared_ptr<const ValueCodec> codec;
};

bool isNumberNode(plist_t n) {
  const plist_type t = plist_get_node_type(n);
  return t == PLIST_BOOLEAN || t == PLIST_UINT || t == PLIST_REAL;
}

QString describeNode(plist_t n) {
  switch (plist_get_node_type(n)) {
    case PLIST_STRING:
      return QStringLiteral("a string");
    case PLIST_DATA:
      return QStringLiteral("data");
    case PLIST_DICT:
      return QStringLiteral("an object");
    case PLIST_ARRAY:
      return QStringLiteral("an array");
    case PLIST_DATE:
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
  Owned root;
  plist_t top = nullptr;
  std::vector<plist_t> objects;
  std::vector<QVariant> decoded;
  enum : unsigned char { Fresh = 0, Decoding = 1, Decoded = 2 };
  std::vector<unsigned char> status;
  std::unordered_map<uint64_t, ResolvedClass> classes;
  struct Scope {
    plist_t dict;
    QString className;
  };
  std::vector<Scope> scopes;
  QString error;
  int depth = 0;

  bool failed() const { return !error.isEmpty(); }
  void fail(const QString& message) {
    if (error.isEmpty()) error = message;
  }

  plist_t scope() const { return scopes.empty() ? top : scopes.back().dict; }
  QString where() const {
    return scopes.empty() ? QStringLiteral("the archive") : scopes.back().className;
  }

  plist_t field(const QString& key) const {
    plist_t dict = scope();
    if (!dict) return nullptr;
    CString k(key);
    return plist_dict_get_item(dict, k.c_str());
  }

  bool open(const QByteArray& data) {
    PropertyListLimits pl;
    pl.maxBytes = limits.maxBytes;
    pl.maxDepth = 16;  // the keyed layout is flat: references stand for everything nested
    QString why;
    root = plistnode::parse(data, pl, &why);
    if (!root) {
      fail(QStringLiteral("the archive is damaged or truncated: %1").arg(why));
      return false;
    }
    plist_t r = root.get();
    auto bad = [this](const char* what) {
      fail(QStringLiteral("the data is not a keyed archive (%1)").arg(QLatin1String(what)));
      return false;
    };
    if (plist_get_node_type(r) != PLIST_DICT) return bad("no dictionary at its root");
    plist_t archiver = plist_dict_get_item(r, "$archiver");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING ||
        plist_string_val_compare(archiver, "NSKeyedArchiver") != 0)
      return bad("no $archiver");
    plist_t version = plist_dict_get_item(r, "$version");
    uint64_t v = 0;
    if (!version || plist_get_node_type(version) != PLIST_UINT) return bad("no $version");
    plist_get_uint_val(version, &v);
    if (v != kArchiveVersion) {
      fail(QStringLiteral("the archive has version %1, which is not supported").arg(qlonglong(v)));
      return false;
    }
    top = plist_dict_get_item(r, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT) return bad("no $top");
    plist_t list = plist_dict_get_item(r, "$objects");
    if (!list || plist_get_node_type(list) != PLIST_ARRAY) return bad("no $objects");
    const uint32_t n = plist_array_get_size(list);
    if (n == 0) return bad("empty $objects");
    objects.resize(n);
    for (uint32_t i = 0; i < n; ++i) objects[i] = plist_array_get_item(list, i);
    plist_t first = objects[0];
    if (plist_get_node_type(first) != PLIST_STRING || plist_string_val_compare(first, kNull) != 0)
      return bad("no $null");
    decoded.resize(n);
    status.assign(n, Fresh);
    status[0] = Decoded;
    return true;
  }

  // The UID in a node, or false after an error.
  bool uidOf(plist_t node, uint64_t* uid, const QString& context) {
    if (!node || plist_get_node_type(node) != PLIST_UID) {
      fail(QStringLiteral("%1 is not a reference").arg(context));
      return false;
    }
    plist_get_uid_val(node, uid);
    if (*uid >= objects.size()) {
      fail(QStringLiteral("%1 refers beyond the %2 objects of the archive").arg(context).arg(objects.size()));
      return false;
    }
    return true;
  }

  const ResolvedClass* resolve(plist_t instance, uint64_t uid) {
    uint64_t classUid = 0;
    if (!uidOf(plist_dict_get_item(instance, kClass), &classUid,
               QStringLiteral("the class of object %1").arg(uid)))
      return nullptr;
    auto found = classes.find(classUid);
    if (found != classes.end()) return &found->second;
    plist_t cls = objects[classUid];
    plist_t nameNode = plist_get_node_type(cls) == PLIST_DICT ? plist_dict_get_item(cls, "$classname") : nullptr;
    if (!nameNode || plist_get_node_type(nameNode) != PLIST_STRING) {
      fail(QStringLiteral("object %1 has a damaged class description").arg(uid));
      return nullptr;
    }
    ResolvedClass r;
    r.name = plistnode::stringValue(nameNode);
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
    auto p = plain.constFind(r.name);
    if (p != plain.constEnd()) {
      r.kind = p.value();
    } else if (auto codec = codecForClassName(r.name)) {
      r.kind = Kind::Codec;
      r.codec = std::move(codec);
    } else {
      const ClassInfo* info = r.name == QLatin1String("NSObject") ? &Object::staticClass()
                                                                  : ClassRegistry::shared().classNamed(r.name);
      if (!info) {
        fail(QStringLiteral("the archive holds an object of class \"%1\", which is unknown").arg(r.name));
        return nullptr;
      }
      const bool allowedHere = std::any_of(allowed.begin(), allowed.end(),
                                           [info](const ClassInfo* a) { return a && info->isSubclassOf(*a); });
      if (!allowedHere) {
        fail(QStringLiteral("the archive holds an object of class \"%1\", which is not allowed here").arg(r.name));
        return nullptr;
      }
      if (!info->canInstantiate()) {
        fail(QStringLiteral("objects of class \"%1\" cannot be made from an archive").arg(r.name));
        return nullptr;
      }
      r.kind = Kind::Object;
      r.info = info;
    }
    return &classes.emplace(classUid, std::move(r)).first->second;
  }

  QVariantList list(plist_t instance, const char* key, const QString& className) {
    plist_t array = plist_dict_get_item(instance, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
      fail(QStringLiteral("a %1 has no %2 list").arg(className, QLatin1String(key)));
      return {};
    }
    QVariantList out;
    const uint32_t n = plist_array_get_size(array);
    out.reserve(n);
    for (uint32_t i = 0; i < n && !failed(); ++i) {
      uint64_t uid = 0;
      if (!uidOf(plist_array_get_item(array, i), &uid, QStringLiteral("an element of a %1").arg(className))) break;
      out.append(value(uid));
    }
    return out;
  }

  QVariant instance(uint64_t uid, plist_t node) {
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
        plist_t t = plist_dict_get_item(node, "NS.time");
        double seconds = 0;
        if (!t || !number(t, &seconds) || !std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
          fail(QStringLiteral("a date has no usable time"));
          break;
        }
        result = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround(seconds * 1000.0)) + plistnode::kReferenceDateMSecsSinceEpoch, Qt::UTC);
        break;
      }
      case Kind::String: {
        plist_t s = plist_dict_get_item(node, "NS.string");
        if (!s || plist_get_node_type(s) != PLIST_STRING) {
          fail(QStringLiteral("a string object has no text"));
          break;
        }
        result = plistnode::stringValue(s);
        break;
      }
      case Kind::Data: {
        plist_t b = plist_dict_get_item(node, "NS.data");
        if (!b) b = plist_dict_get_item(node, "NS.bytes");
        if (!b || plist_get_node_type(b) != PLIST_DATA) {
          fail(QStringLiteral("a data object has no bytes"));
          break;
        }
        result = plistnode::dataValue(b);
        break;
      }
      case Kind::Value:
        result = geometryValue(node);
        break;
      case Kind::Null:
        break;
      case Kind::Codec: {
        scopes.push_back(Scope{node, cls->name});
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
        scopes.push_back(Scope{node, cls->name});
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

  QVariant geometryValue(plist_t node) {
    plist_t special = plist_dict_get_item(node, "NS.special");
    uint64_t kind = 0;
    if (special && plist_get_node_type(special) == PLIST_UINT) plist_get_uint_val(special, &kind);
    auto text = [&](const char* key) -> QString {
      plist_t s = plist_dict_get_item(node, key);
      return s && plist_get_node_type(s) == PLIST_STRING ? plistnode::stringValue(s) : QString();
    };
    switch (kind) {
      case 1: {
        QPointF p;
        if (pointFromString(text("NS.pointval"), &p)) return p;
        break;
      }
      case 2: {
        QSizeF s;
        if (sizeFromString(text("NS.sizeval"), &s)) return s;
        break;
      }
      case 3: {
        QRectF r;
        if (rectFromString(text("NS.rectval"), &r)) return r;
        break;
      }
      default:
        break;
    }
    fail(QStringLiteral("a geometry value in the archive is damaged"));
    return {};
  }

  static bool number(plist_t n, double* out) {
    switch (plist_get_node_type(n)) {
      case PLIST_REAL:
        plist_get_real_val(n, out);
        return true;
      case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(n, &v);
        *out = double(qint64(v));
        return true;
      }
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(n, &b);
        *out = b ? 1 : 0;
        return true;
      }
      default:
        return false;
    }
  }

  static QVariant scalar(plist_t n) {
    switch (plist_get_node_type(n)) {
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(n, &b);
        return QVariant(b != 0);
      }
      case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(n, &v);
        return QVariant(qlonglong(v));
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(n, &d);
        return QVariant(d);
      }
      case PLIST_STRING:
        return QVariant(plistnode::stringValue(n));
      case PLIST_DATA:
        return QVariant(plistnode::dataValue(n));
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
    plist_t node = objects[uid];
    QVariant v;
    if (plist_get_node_type(node) == PLIST_DICT) {
      v = instance(uid, node);
    } else {
      v = scalar(node);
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
    plist_t n = field(key);
    if (!n) return {};
    if (plist_get_node_type(n) == PLIST_UID) {
      uint64_t uid = 0;
      if (!uidOf(n, &uid, QStringLiteral("key \"%1\" of %2").arg(key, where()))) return {};
      return value(uid);
    }
    QVariant v = scalar(n);
    if (!v.isValid()) fail(QStringLiteral("the value for key \"%1\" of %2 has an unexpected type").arg(key, where()));
    return v;
  }

  // A numeric field, inline or referring to a number; false when absent (0) or after an error.
  bool numberField(const QString& key, plist_t* out) {
    if (failed()) return false;
    plist_t n = field(key);
    if (!n) return false;
    if (plist_get_node_type(n) == PLIST_UID) {
      uint64_t uid = 0;
      if (!uidOf(n, &uid, QStringLiteral("key \"%1\" of %2").arg(key, where()))) return false;
      if (uid == 0) return false;
      n = objects[uid];
    }
    if (!isNumberNode(n)) {
      fail(QStringLiteral("the value for key \"%1\" of %2 is %3, not a number").arg(key, where(), describeNode(n)));
      return false;
    }
    *out = n;
    return true;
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

bool KeyedUnarchiver::containsValueForKey(const QString& key) const { return !d_->failed() && d_->field(key); }

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key) { return d_->fieldValue(key); }

bool KeyedUnarchiver::decodeBoolForKey(const QString& key) {
  plist_t n = nullptr;
  double v = 0;
  return d_->numberField(key, &n) && State::number(n, &v) && v != 0;
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key) {
  plist_t n = nullptr;
  if (!d_->numberField(key, &n)) return 0;
  if (plist_get_node_type(n) == PLIST_UINT) {
    uint64_t v = 0;
    plist_get_uint_val(n, &v);
    return qint64(v);
  }
  double v = 0;
  State::number(n, &v);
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
  plist_t n = nullptr;
  double v = 0;
  if (!d_->numberField(key, &n)) return 0;
  State::number(n, &v);
  return v;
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
  const QVariant v = decodeObjectForKey(key);
  QPointF p;
  if (!v.isValid()) return p;
  if (v.metaType().id() == QMetaType::QPointF) return v.toPointF();
  if (v.metaType().id() != QMetaType::QString || !pointFromString(v.toString(), &p)) {
    wrongType(key, QStringLiteral("a point"), v);
    return {};
  }
  return p;
}

QSizeF KeyedUnarchiver::decodeSizeForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  QSizeF s;
  if (!v.isValid()) return s;
  if (v.metaType().id() == QMetaType::QSizeF) return v.toSizeF();
  if (v.metaType().id() != QMetaType::QString || !sizeFromString(v.toString(), &s)) {
    wrongType(key, QStringLiteral("a size"), v);
    return {};
  }
  return s;
}

QRectF KeyedUnarchiver::decodeRectForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  QRectF r;
  if (!v.isValid()) return r;
  if (v.metaType().id() == QMetaType::QRectF) return v.toRectF();
  if (v.metaType().id() != QMetaType::QString || !rectFromString(v.toString(), &r)) {
    wrongType(key, QStringLiteral("a rectangle"), v);
    return {};
  }
  return r;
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
  return d_->scopes.empty() ? QString() : d_->scopes.back().className;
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
