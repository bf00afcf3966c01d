/*
 * Reads a keyed archive, a flat property list whose entries refer to one another by number, and
 * rebuilds the values and objects it describes. The constructor opens the data and checks its
 * layout; decoding then happens on demand: a decode call finds a field, follows its reference,
 * resolves the class of the instance it meets and caches the result by object number. Codecs and
 * objects read their own fields by calling back into the same unarchiver, so a stack of scopes
 * decides which dictionary a key is looked up in. The first error sticks in the shared state and
 * later decode calls give empty results, so a caller may read several fields and check for an
 * error once at the end.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/ArchiveSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNode.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx {

using namespace archiving;

namespace {

// Words a decoded value for wrongType(). Ranks without a case here go on to the metatype checks
// after the switch.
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

using bplist::Reader;
constexpr quint64 npos = Reader::npos;

// How instance() rebuilds an instance. The kinds up to Null are read here directly, Codec hands
// over to a ValueCodec and Object to the new object's initWithCoder().
enum class Kind { Array, Set, Dictionary, Date, String, Data, Value, Null, Codec, Object };

// What resolve() found out about one class description. info is set only for Kind::Object and
// codec only for Kind::Codec, so check kind before using either.
struct ResolvedClass {
  Kind kind = Kind::Object;
  QString name;
  const ClassInfo* info = nullptr;
  std::shared_ptr<const ValueCodec> codec;
  // The keys instances of the class read, in the order of the reads, and the archive's object
  // of each key string: instances read the same keys in the same order, so a key is matched by
  // the identity of its text, without hashing it.
  mutable std::vector<std::pair<QString, quint64>> reads;
};

bool isNumber(Reader::Type t) { return t == Reader::Boolean || t == Reader::Integer || t == Reader::Real; }

// Words the type of a raw node. A dictionary is called an object because the keyed layout writes
// instances as dictionaries.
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

// The state shared by nested decodes. status, decoded and weights are parallel and indexed by UID,
// a position in $objects, while keyIds is indexed by the reader's own object number. Mixing the
// two numberings would read the wrong entry.
struct KeyedUnarchiver::State {
  KeyedUnarchiver* owner = nullptr;
  ArchiveLimits limits;
  QList<const ClassInfo*> allowed;
  Reader r;
  quint64 top = npos;
  quint64 objectList = npos;
  quint64 objectCount = 0;
  std::vector<QVariant> decoded;
  std::vector<quint64> weights;  // see weightOf(); 0 until known
  quint64 maxWeight = 0;
  // An entry goes from Fresh to Decoding in instance() and to Decoded in value(). Scalars skip the
  // middle step, as nothing inside them can refer back.
  enum : unsigned char { Fresh = 0, Decoding = 1, Decoded = 2 };
  std::vector<unsigned char> status;
  // Keyed by the UID of the class description. Scopes and running instance() calls keep pointers
  // to these entries while nested decoding adds more, which works because std::unordered_map
  // leaves its elements in place on insertion.
  std::unordered_map<uint64_t, ResolvedClass> classes;
  // An instance whose fields are being read. The innermost is at the back of scopes; with none,
  // keys are looked up in $top. Each push needs its pop once the instance is read, or later reads
  // would search the wrong dictionary.
  struct Scope {
    quint64 dict;
    Reader::Node node;  // of dict, read once
    const QString* className;
    std::vector<std::pair<QString, quint64>>* reads = nullptr;  // of the class
    quint64 next = 0;     // the entry after the last field found
    size_t ordinal = 0;   // of the next read
  };
  quint64 topNext = 0;
  Reader::Node topNode;
  Reader::Node objectsNode;
  std::vector<Scope> scopes;
  QString error;
  int depth = 0;

  // The error text doubles as the flag, so a message given to fail() must not be empty, or the
  // failure would go unnoticed.
  bool failed() const { return !error.isEmpty(); }
  // Keeps the first message, since later ones are often its consequences: when a field fails, the
  // object holding it may then report that it could not be decoded.
  void fail(const QString& message) {
    if (error.isEmpty()) error = message;
  }

  QString where() const { return scopes.empty() ? QStringLiteral("the archive") : *scopes.back().className; }

  // Key texts and where they were last found as objects of the archive: archivers store each
  // key string once, so the next object's fields are found by comparing object numbers. Each
  // key object found is marked with its text's number, so that looking for a key an object
  // does not have compares no text twice.
  struct KnownKey {
    quint64 object = npos;
    quint32 id = 0;
  };
  mutable QHash<QString, KnownKey> keyObjects;
  mutable std::vector<quint32> keyIds;  // per object of the archive: its key text's number, 0 unknown
  // Starts at 1 because 0 in keyIds stands for an unmarked object.
  mutable quint32 nextKeyId = 1;

  // Finds the value stored under key in dict, or npos. It first tries the key object remembered
  // for this text, with next as the position hint, and only then walks the entries.
  quint64 entry(quint64 dict, const Reader::Node& node, const QString& key, quint64* next,
                quint64* keyObjectOut = nullptr) const {
    if (dict == npos) return npos;
    auto known = keyObjects.find(key);
    if (known == keyObjects.end()) known = keyObjects.insert(key, KnownKey{npos, nextKeyId++});
    KnownKey& k = known.value();
    if (k.object != npos) {
      const quint64 v = r.findKeyObject(node, k.object, next);
      if (v != npos) {
        if (keyObjectOut) *keyObjectOut = k.object;
        return v;
      }
    }
    // Another object with the same text (a writer need not store a string once), or absent.
    const qsizetype n = key.size();
    // Keys of up to 95 ASCII characters are narrowed once into the buffer for asciiEquals(); for
    // longer or non-ASCII keys a QString is made from each unmarked string it is compared with.
    const char16_t* u = reinterpret_cast<const char16_t*>(key.utf16());
    char buffer[96];
    bool ascii = n < qsizetype(sizeof buffer);
    for (qsizetype i = 0; ascii && i < n; ++i) {
      if (u[i] >= 0x80) ascii = false;
      else buffer[i] = char(u[i]);
    }
    const quint64 count = r.count(node);
    for (quint64 i = 0; i < count; ++i) {
      const quint64 object = r.key(node, i);
      // A marked object is judged by number alone. If this key has id 3 and the object carries 5,
      // it is skipped; if it carries 3, it matches without a look at the text.
      const bool marked = object < keyIds.size() && keyIds[object] != 0;
      if (marked ? keyIds[object] != k.id
                 : !(ascii ? r.asciiEquals(object, buffer, size_t(n))
                           : r.type(object) == Reader::String && r.string(object) == key))
        continue;
      if (object < keyIds.size()) keyIds[object] = k.id;
      k.object = object;
      *next = i + 1;
      if (keyObjectOut) *keyObjectOut = object;
      return r.value(node, i);
    }
    return npos;
  }
  // Keys the unarchiver itself looks for ("$class", "NS.objects", ...): where the text was last
  // found as an object of the archive, so that the next dictionary is searched by object
  // number, and by text only where that object is not among its keys.
  struct Literal {
    const char* text;
    size_t length;
    quint64 object = npos;
  };
  // The numbers are the lengths of the texts, 7 for "NS.keys", and must change with them.
  Literal classKey{kClass, 6}, keysKey{"NS.keys", 7}, objectsKey{"NS.objects", 10}, specialKey{"NS.special", 10},
      pointKey{"NS.pointval", 11}, sizeKey{"NS.sizeval", 10}, rectKey{"NS.rectval", 10};
  // On a miss key.object keeps its old value, so one dictionary without the key does not lose the
  // shortcut for the next.
  quint64 find(const Reader::Node& dict, Literal& key) {
    if (key.object != npos) {
      const quint64 v = r.findKeyObject(dict, key.object);
      if (v != npos) return v;
    }
    quint64 object = npos;
    const quint64 v = r.find(dict, key.text, key.length, &object);
    if (v != npos) key.object = object;
    return v;
  }

  // Looks a key up in the innermost scope, or in $top outside any instance. Where the class has a
  // read history, the nth call is matched with the nth recorded read, so every such call advances
  // ordinal whether or not the key is found.
  quint64 field(const QString& key) {
    if (scopes.empty()) return entry(top, topNode, key, &topNext);
    Scope& s = scopes.back();
    if (!s.reads) return entry(s.dict, s.node, key, &s.next);
    auto& reads = *s.reads;
    const size_t i = s.ordinal++;
    // Comparing pointer and size is enough for a repeated literal. The recorded QString shares the
    // text it was copied from and keeps an owned buffer alive, so other text cannot turn up at
    // that address. A key that does not match just takes the slower path.
    if (i < reads.size() && reads[i].first.constData() == key.constData() && reads[i].first.size() == key.size()) {
      const quint64 v = r.findKeyObject(s.node, reads[i].second, &s.next);
      if (v != npos) return v;
    }
    quint64 keyObject = npos;
    const quint64 v = entry(s.dict, s.node, key, &s.next, &keyObject);
    // The history grows without gaps. If read 0 finds nothing in the first instance, reads stays
    // empty and read 1 is not recorded, because 1 > 0; a later instance that has the first key
    // starts the list.
    if (keyObject != npos && i <= reads.size()) {
      if (i == reads.size())
        reads.emplace_back(key, keyObject);
      else
        reads[i] = {key, keyObject};
    }
    return v;
  }

  // Checks the layout and fills the tables that decoding relies on. After a failure the tables may
  // be unset, which is why the decode calls test failed() before they touch them.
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
      // Empty input, unreadable XML and a failed conversion all end in an empty array here and
      // share one error, with the reason added where there is one.
      const QByteArray binary = tree.isValid() ? PropertyList::write(tree, PropertyListFormat::Binary, &why) : QByteArray();
      if (binary.isEmpty()) {
        fail(QStringLiteral("the archive is damaged or truncated%1").arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        return false;
      }
      // The converted data goes through the size check as well, so an XML archive can be within
      // the limit and its binary form still be refused.
      return open(binary);
    }
    // The keyed layout is flat: references stand for everything nested.
    if (!r.open(data, &why)) {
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
    topNode = r.node(top);
    objectsNode = r.node(objectList);
    if (objectCount == 0) return bad("empty $objects");
    // Entry 0 has to be the null marker, because value() and numberField() take UID 0 as nil
    // without looking at the entry.
    if (!r.stringEquals(r.element(objectList, 0), kNull, 5)) return bad("no $null");
    decoded.resize(objectCount);
    weights.assign(objectCount, 0);
    keyIds.assign(r.objectCount(), 0);
    // Allows 256 units per input byte, but at least 1048576: 1000 bytes would give 256000 and get
    // the minimum, while 10000 bytes give 2560000.
    maxWeight = std::max<quint64>(quint64(1) << 20, quint64(data.size()) * 256);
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
    // Only a map with this single entry is a reference. One with further keys, a negative number
    // or a value of another type stays a dictionary, and its values are converted in turn.
    if (map.size() == 1 && uid.metaType().id() == QMetaType::LongLong && uid.toLongLong() >= 0)
      return QVariant::fromValue(PropertyListUid{quint64(uid.toLongLong())});
    for (auto it = map.begin(); it != map.end(); ++it) it.value() = uidsOfXml(it.value());
    return map;
  }

  // uid must have passed uidOf(), which compares it with objectCount.
  quint64 objectAt(quint64 uid) const { return r.element(objectsNode, uid); }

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
    // This check is what lets value(), instance() and resolve() index by UID without testing the
    // range again.
    if (*uid >= objectCount) {
      fail(QStringLiteral("%1 refers beyond the %2 objects of the archive").arg(context()).arg(objectCount));
      return false;
    }
    return true;
  }

  // Reads the class reference of an instance and answers the description for it, or null with the
  // error set. The checks below run once per class description; later instances find the cached
  // entry.
  const ResolvedClass* resolve(const Reader::Node& instance, uint64_t uid) {
    uint64_t classUid = 0;
    if (!uidOf(find(instance, classKey), &classUid,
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
    // These names are tried before codecs and registered classes. They and the codec classes are
    // accepted whatever allowed holds; that list is consulted only for classes that become
    // objects.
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
      // An empty list admits no object class, and null entries are passed over.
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

  // The elements of the array under `key`, appended to `out`, their weights added to `weight`.
  template <class List>
  void list(const Reader::Node& instance, Literal& key, const QString& className, quint64& weight, List& out) {
    const Reader::Node array = r.node(find(instance, key));
    // An empty list is valid and appends nothing; a missing one is an error.
    if (array.type != Reader::Array) {
      fail(QStringLiteral("a %1 has no %2 list").arg(className, QLatin1String(key.text)));
      return;
    }
    const quint64 n = r.count(array);
    out.reserve(qsizetype(n));
    for (quint64 i = 0; i < n && !failed(); ++i) {
      uint64_t uid = 0;
      if (!uidOf(r.element(array, i), &uid, [&] { return QStringLiteral("an element of a %1").arg(className); }))
        break;
      // value() has to run before weightOf(): the weight of a nested collection is recorded when
      // its decoding ends, and until then the answer would be 1.
      out.append(value(uid));
      if (!grow(weight, weightOf(uid))) break;
    }
  }

  // The expanded size of a decoded value: 1 for each value, counting every element of a
  // collection as many times as it is referred to (objects count once: they are shared by
  // identity). Bounded against the input so that no consumer that walks the values meets
  // work out of proportion to the archive.
  quint64 weightOf(uint64_t uid) const { return uid < weights.size() && weights[uid] ? weights[uid] : 1; }
  // Compares with the room left instead of adding first, so the sum cannot overflow; this needs
  // total <= maxWeight on entry, and callers stop once it returns false. An array of 10 numbers
  // weighs 1 + 10 = 11, an array referring to it 10 times weighs 1 + 110 = 111, and one more such
  // level 1111, though each array is stored once.
  bool grow(quint64& total, quint64 add) {
    total = add > maxWeight - total ? maxWeight + 1 : total + add;
    if (total <= maxWeight) return true;
    fail(QStringLiteral("the archive expands to too much data"));
    return false;
  }

  // Decodes one dictionary of $objects. Nested references lead back here through list() or through
  // the decode calls made by codecs and objects, so this recursion uses the native stack and depth
  // bounds it.
  QVariant instance(uint64_t uid, quint64 node, const Reader::Node& header) {
    const ResolvedClass* cls = resolve(header, uid);
    if (!cls) return {};
    if (++depth > limits.maxDepth) {
      fail(QStringLiteral("the archive is nested deeper than %1 levels").arg(limits.maxDepth));
      return {};
    }
    // Set before any field is read, so that value() recognises a reference back to this entry.
    status[uid] = Decoding;
    QVariant result;
    quint64 weight = 1;
    switch (cls->kind) {
      // Both come out as a QVariantList in stored order; the elements of a set are not checked for
      // duplicates.
      case Kind::Array:
      case Kind::Set: {
        QVariantList elements;
        list(header, objectsKey, cls->name, weight, elements);
        result = std::move(elements);
        break;
      }
      case Kind::Dictionary: {
        QVarLengthArray<QVariant, 8> keys, values;
        list(header, keysKey, cls->name, weight, keys);
        list(header, objectsKey, cls->name, weight, values);
        // After an error the lists may have stopped short, so their sizes mean nothing.
        if (failed()) break;
        if (keys.size() != values.size()) {
          fail(QStringLiteral("a dictionary has %1 keys and %2 values").arg(keys.size()).arg(values.size()));
          break;
        }
        if (std::any_of(keys.begin(), keys.end(), isCollectionValue)) {
          fail(QStringLiteral("a dictionary in the archive has an array or a dictionary as a key"));
          break;
        }
        // An empty dictionary passes this test and becomes a QVariantMap. Where a string key is
        // repeated, the last value wins. A nil key is an invalid QVariant, not a string, and leads
        // to the Dictionary form.
        const bool stringKeys = std::all_of(keys.begin(), keys.end(), [](const QVariant& k) {
          return k.metaType().id() == QMetaType::QString;
        });
        if (stringKeys) {
          QVariantMap map;
          for (qsizetype i = 0; i < keys.size(); ++i) map.insert(keys[i].toString(), values[i]);
          result = std::move(map);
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
        // The bound keeps the arithmetic below in range: 1e14 seconds become 1e17 milliseconds,
        // well inside the 9.2e18 or so of qint64. A time of 1.5 adds 1500 ms to the reference
        // date, and a negative one lies before it.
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
        // The second key is tried only when the first is absent; NS.data of another type is an
        // error.
        if (b == npos) b = r.find(node, "NS.bytes");
        if (r.type(b) != Reader::Data) {
          fail(QStringLiteral("a data object has no bytes"));
          break;
        }
        result = r.data(b);
        break;
      }
      case Kind::Value:
        result = geometryValue(header);
        break;
      // The result stays an invalid QVariant without an error, the same as a reference to UID 0.
      case Kind::Null:
        break;
      case Kind::Codec: {
        // decode() reads through owner, and this scope directs its keys to this dictionary.
        // decoded[uid] stays invalid meanwhile, so a codec value that refers back to itself ends
        // in the error in value().
        scopes.push_back(Scope{node, header, &cls->name, &cls->reads});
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
        // initWithCoder() may decode further instances, which push and pop scopes of their own
        // above this one.
        scopes.push_back(Scope{node, header, &cls->name, &cls->reads});
        const bool ok = obj->initWithCoder(*owner);
        scopes.pop_back();
        if (!ok) fail(QStringLiteral("the %1 in the archive could not be decoded").arg(cls->name));
        result = decoded[uid];
        break;
      }
    }
    // A collection records the sum built up by list(). The other kinds keep the initial 1, so the
    // contents of an object do not add to the collections that refer to it.
    weights[uid] = weight;
    --depth;
    return result;
  }

  // NS.special selects the shape and with it the key of the text: 1 is a point, 2 a size and 3 a
  // rectangle. If it is absent or not an integer, kind is 0 and the value is reported as damaged.
  QVariant geometryValue(const Reader::Node& node) {
    const Reader::Node special = r.node(find(node, specialKey));
    const qint64 kind = special.type == Reader::Integer ? r.integer(special) : 0;
    double v[4] = {0, 0, 0, 0};
    auto text = [&](Literal& key, bool rect) {
      size_t n = 0;
      const char* p = r.ascii(find(node, key), &n);
      return p && parseGeometry(p, n, v, rect);
    };
    switch (kind) {
      case 1:
        if (text(pointKey, false)) return QPointF(v[0], v[1]);
        break;
      case 2:
        if (text(sizeKey, false)) return QSizeF(v[0], v[1]);
        break;
      case 3:
        if (text(rectKey, true)) return QRectF(v[0], v[1], v[2], v[3]);
        break;
      default:
        break;
    }
    fail(QStringLiteral("a geometry value in the archive is damaged"));
    return {};
  }

  // Gives an invalid QVariant for a node that is not a scalar, which the callers turn into an
  // error naming the entry or the key.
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
    // uid must be below objectCount. An invalid result means nil or an error, and failed() tells
    // them apart.
    if (failed() || uid == 0) return {};
    if (status[uid] == Decoded) return decoded[uid];
    if (status[uid] == Decoding) {
      if (decoded[uid].isValid()) return decoded[uid];  // an object under construction
      // Collections and codec values enter decoded only when finished, so an invalid entry here
      // means a cycle through one of them. An array holding an object that refers back to that
      // array fails here too.
      fail(QStringLiteral("a collection in the archive contains itself"));
      return {};
    }
    const quint64 node = objectAt(uid);
    const Reader::Node n = r.node(node);
    QVariant v;
    if (n.type == Reader::Dictionary) {
      v = instance(uid, node, n);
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
    // An absent key gives an invalid QVariant and no error, just as nil does;
    // containsValueForKey() tells the two apart.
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
      // Nil counts as an absent number: the caller falls back to its default and no error is set.
      if (uid == 0) return false;
      // One reference is followed. If the entry is not a number itself, the type check below
      // rejects it.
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
    // Text that ascii() offers is parsed directly. Anything else goes through fieldValue(), which
    // looks the key up again and so takes a second place in the read history of the class.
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
      // With rect false, a point is accepted where a size is asked for and the other way round, as
      // both fill v[0] and v[1].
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

// A failed open is kept as the error, so ask hasError() after construction. owner and limits have
// to be set first, because open() reads the limits and decoding calls back through owner.
KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                                 const ArchiveLimits& limits)
    : d_(std::make_unique<State>()) {
  d_->owner = this;
  d_->limits = limits;
  d_->allowed = allowedClasses;
  d_->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// A key that refers to nil counts as present. Although the method is const, the lookup advances
// the read history like any other read.
bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
  return !d_->failed() && d_->field(key) != npos;
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key) { return d_->fieldValue(key); }

// Any non-zero number is true; an absent or nil field is false.
bool KeyedUnarchiver::decodeBoolForKey(const QString& key) {
  Reader::Node n;
  return d_->numberField(key, &n) && d_->r.real(n) != 0;
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key) {
  Reader::Node n;
  if (!d_->numberField(key, &n)) return 0;
  // Integers are taken directly because a double holds only 53 bits exactly: 9007199254740993
  // would come back as 9007199254740992.
  if (n.type == Reader::Integer) return d_->r.integer(n);
  const double v = d_->r.real(n);
  // The bounds lie just inside the range of qint64, about 9.22e18, because converting a double
  // beyond it is undefined. Fractions are cut off toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) {
    d_->fail(QStringLiteral("the value for key \"%1\" of %2 is out of range").arg(key, d_->where()));
    return 0;
  }
  return qint64(v);
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key) {
  const qint64 v = decodeInt64ForKey(key);
  // A value outside the range is an error, not a wrapped number; 2147483648 is already one too
  // large. After an error in decodeInt64ForKey() v is 0 and passes.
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

// Absent and nil give a null QString without an error, while a value of another type sets the
// error. The data, array and dictionary methods below follow the same pattern.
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

// Sets and arrays decode to the same list type, so an archived array is accepted here and a set in
// decodeArrayForKey().
QVariantList KeyedUnarchiver::decodeSetForKey(const QString& key) { return decodeArrayForKey(key); }

QVariantMap KeyedUnarchiver::decodeDictionaryForKey(const QString& key) {
  const QVariant v = decodeObjectForKey(key);
  if (!v.isValid()) return {};
  // A dictionary with at least one key that is not a string was decoded as Dictionary and is
  // refused here; decodeKeyValueDictionaryForKey() takes both forms.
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
  // Dictionaries whose keys are all strings arrive as a QVariantMap, the empty one included, and
  // are copied over entry by entry.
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
// Empty while no instance is being read; otherwise the name as the archive gives it.
QString KeyedUnarchiver::currentClassName() const {
  return d_->scopes.empty() ? QString() : *d_->scopes.back().className;
}

void KeyedUnarchiver::wrongType(const QString& key, const QString& expected, const QVariant& got) {
  d_->fail(QStringLiteral("the value for key \"%1\" of %2 is %3, not %4").arg(key, d_->where(), describe(got), expected));
}

// Decodes the "root" entry of $top. A nil root gives an invalid QVariant and an empty error text,
// so a caller that must tell it from a failure has to pass error.
QVariant unarchiveObjectWithData(const QByteArray& data, const QList<const ClassInfo*>& allowedClasses,
                                 QString* error) {
  KeyedUnarchiver unarchiver(data, allowedClasses);
  if (!unarchiver.hasError() && !unarchiver.containsValueForKey(QStringLiteral("root")))
    unarchiver.failWithError(QStringLiteral("the archive has no root object"));
  QVariant root = unarchiver.decodeObjectForKey(QStringLiteral("root"));
  if (error) *error = unarchiver.error();
  // An error anywhere below the root drops the whole result, even where the root object itself was
  // made.
  return unarchiver.hasError() ? QVariant() : root;
}

}  // namespace tvx
