// The keyed archiver: object graphs keep their identity and cycles, output is deterministic,
// the layout is the keyed-archive layout, and bad archives give errors.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>
#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>
#include <plist/plist.h>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

// Archives small object graphs and plain values, reads them back and compares values, identity,
// bytes and error texts. Most tests build a graph with node() or sampleGraph() and pass it through
// archive() and unarchive(), with kNodes as the list of classes allowed on reading. For the layout
// and for bad input an archive is opened as a plain property list, where references are indices
// into $objects and the root stands in $top under kRoot. damaged() edits that form and writes it
// back, so a bad archive differs from a good one in one chosen place.
const QString kRoot = QStringLiteral("root");

// Holds a field for each kind of value under test, and three kinds of link: owned children, a weak
// parent and a shared partner. Both coder methods must use the same key for a field, or it comes
// back as zero or null.
class Node : public Object {
  TVX_OBJECT(Node, Object)
 public:
  QString name;
  double weight = 0;
  qint32 count = 0;
  qint64 big = 0;
  float ratio = 0;
  bool flag = false;
  QPointF origin;
  QSizeF extent;
  QRectF frame;
  QByteArray payload;
  QVariantList tags;
  QVariantMap attributes;
  Dictionary byNumber;
  QList<Ref<Node>> children;
  WeakRef<Node> parent;  // back link: the cycle of every child
  Ref<Node> partner;     // shared with other nodes

  void encodeWithCoder(KeyedArchiver& c) const override {
    Object::encodeWithCoder(c);
    c.encodeString(name, QStringLiteral("name"));
    c.encodeDouble(weight, QStringLiteral("weight"));
    c.encodeInt32(count, QStringLiteral("count"));
    c.encodeInt64(big, QStringLiteral("big"));
    c.encodeFloat(ratio, QStringLiteral("ratio"));
    c.encodeBool(flag, QStringLiteral("flag"));
    c.encodePoint(origin, QStringLiteral("origin"));
    c.encodeSize(extent, QStringLiteral("extent"));
    c.encodeRect(frame, QStringLiteral("frame"));
    c.encodeData(payload, QStringLiteral("payload"));
    c.encodeArray(tags, QStringLiteral("tags"));
    c.encodeDictionary(attributes, QStringLiteral("attributes"));
    c.encodeDictionary(byNumber, QStringLiteral("byNumber"));
    QVariantList kids;
    // encodeArray takes variants, so each child is wrapped. Reading unwraps them with
    // objectFromVariant.
    for (const auto& k : children) kids.append(toVariant(k));
    c.encodeArray(kids, QStringLiteral("children"));
    // A parent that is already gone locks to null and is written as a null reference.
    c.encodeObject(parent.lock(), QStringLiteral("parent"));
    c.encodeObject(partner, QStringLiteral("partner"));
  }

  // Returning false refuses the object. The single decode calls are not checked one by one,
  // because a bad value leaves its error in the coder, where the last line looks for it.
  bool initWithCoder(KeyedUnarchiver& c) override {
    if (!Object::initWithCoder(c)) return false;
    name = c.decodeStringForKey(QStringLiteral("name"));
    weight = c.decodeDoubleForKey(QStringLiteral("weight"));
    count = c.decodeInt32ForKey(QStringLiteral("count"));
    big = c.decodeInt64ForKey(QStringLiteral("big"));
    ratio = c.decodeFloatForKey(QStringLiteral("ratio"));
    flag = c.decodeBoolForKey(QStringLiteral("flag"));
    origin = c.decodePointForKey(QStringLiteral("origin"));
    extent = c.decodeSizeForKey(QStringLiteral("extent"));
    frame = c.decodeRectForKey(QStringLiteral("frame"));
    payload = c.decodeDataForKey(QStringLiteral("payload"));
    tags = c.decodeArrayForKey(QStringLiteral("tags"));
    attributes = c.decodeDictionaryForKey(QStringLiteral("attributes"));
    byNumber = c.decodeKeyValueDictionaryForKey(QStringLiteral("byNumber"));
    for (const QVariant& v : c.decodeArrayForKey(QStringLiteral("children"))) {
      auto kid = objectFromVariant<Node>(v);
      if (!kid) {
        // Gives the reason before refusing. Without one the reader can just say that the object
        // could not be decoded, as the Refusing case shows.
        c.failWithError(QStringLiteral("a child is not a node"));
        return false;
      }
      children.append(kid);
    }
    // When a child is decoded its parent is still inside its own initWithCoder, so this must
    // answer the unfinished object rather than start a second one.
    parent = c.decodeObjectOfClassForKey<Node>(QStringLiteral("parent"));
    partner = c.decodeObjectOfClassForKey<Node>(QStringLiteral("partner"));
    return !c.hasError();
  }
};
TVX_DEFINE_CLASS(Node) {}

// Adds no field, so what tells it from a Node after reading is the class recorded in the archive.
class SpecialNode : public Node {
  TVX_OBJECT(SpecialNode, Node)
};
TVX_DEFINE_CLASS(SpecialNode) {}

// Registered, but never in an allowed list.
class Unlisted : public Object {
  TVX_OBJECT(Unlisted, Object)
};
TVX_DEFINE_CLASS(Unlisted) {}

// Refuses without calling failWithError, so the message has to come from the unarchiver itself.
class Refusing : public Object {
  TVX_OBJECT(Refusing, Object)
 public:
  bool initWithCoder(KeyedUnarchiver&) override { return false; }
};
TVX_DEFINE_CLASS(Refusing) {}

// Lists Node alone. The SpecialNode in sampleGraph() is let in as its subclass.
const QList<const ClassInfo*> kNodes{&Node::staticClass()};

Ref<Node> node(const QString& name) {
  auto n = create<Node>();
  n->name = name;
  return n;
}

// root with two children that point back at it; the second child is also the first's partner.
Ref<Node> sampleGraph() {
  auto root = node(QStringLiteral("root"));
  root->weight = 2.75;
  root->count = -7;
  // 2^40 does not fit 32 bits, so a value cut short on the way would show.
  root->big = qint64(1) << 40;
  // 0.1 has no exact binary form, so the exact comparison after reading catches a loss of
  // precision.
  root->ratio = 0.1f;
  root->flag = true;
  root->origin = QPointF(1.5, -2);
  root->extent = QSizeF(640, 480);
  root->frame = QRectF(0, 0, 10, 20.25);
  // The length is given because the first byte is zero and would end a C string at once.
  root->payload = QByteArray("\x00\x01\x02", 3);
  // Mixes types in one list. The last element is an invalid variant, which must come back as one.
  root->tags = {QStringLiteral("a"), 3LL, 0.5, true, QVariant()};
  // The 123 ms make sure that fractions of a second survive.
  root->attributes = {{QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC)},
                      {QStringLiteral("list"), QVariantList{QStringLiteral("x"), QStringLiteral("x")}}};
  root->byNumber = {{1LL, QStringLiteral("one")}, {2.5, QStringLiteral("two and a half")}, {QStringLiteral("s"), 3LL}};
  auto a = node(QStringLiteral("a"));
  auto b = create<SpecialNode>();
  b->name = QStringLiteral("b");
  // The links up to the root are weak, so the graph has cycles to archive but none of ownership,
  // and is freed with its root.
  a->parent = root;
  b->parent = root;
  a->partner = b;
  root->children = {a, b};
  return root;
}

QByteArray archive(const Ref<Node>& root) {
  QString error;
  QByteArray data = archivedDataWithRootObject(root, &error);
  // An EXPECT, since the ASSERT macros need a function that returns void.
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  return data;
}

Ref<Node> unarchive(const QByteArray& data, QString* error, const QList<const ClassInfo*>& allowed = kNodes) {
  // A null result stands for a failed read as well as for a root that is no Node. The error text
  // tells them apart.
  return objectFromVariant<Node>(unarchiveObjectWithData(data, allowed, error));
}

TEST(KeyedArchiver, CyclicGraphRoundTripsWithIdentityAndSameBytes) {
  auto original = sampleGraph();
  const QByteArray first = archive(original);
  // Fails if anything that varies between two writes, such as an address or a hash order, gets
  // into the output.
  EXPECT_EQ(archive(original), first) << "a second write gives the same bytes";

  QString error;
  auto root = unarchive(first, &error);
  ASSERT_TRUE(root) << error.toStdString();
  ASSERT_EQ(root->children.size(), 2);
  auto a = root->children[0];
  auto b = root->children[1];
  EXPECT_EQ(a->parent.lock(), root) << "the cycle answers the object under construction";
  EXPECT_EQ(b->parent.lock(), root);
  EXPECT_EQ(a->partner, b) << "a shared reference stays one object";
  // The type comes from the archive, although the child was read through a list and a reference of
  // type Node.
  EXPECT_TRUE(b->isKindOf<SpecialNode>());

  EXPECT_EQ(root->name, original->name);
  EXPECT_EQ(root->weight, 2.75);
  EXPECT_EQ(root->count, -7);
  EXPECT_EQ(root->big, qint64(1) << 40);
  EXPECT_EQ(root->ratio, 0.1f);
  EXPECT_TRUE(root->flag);
  EXPECT_EQ(root->origin, original->origin);
  EXPECT_EQ(root->extent, original->extent);
  EXPECT_EQ(root->frame, original->frame);
  EXPECT_EQ(root->payload, original->payload);
  EXPECT_EQ(root->tags, original->tags);
  EXPECT_EQ(root->attributes, original->attributes);
  EXPECT_EQ(root->byNumber, original->byNumber) << "non-string keys and their order are kept";

  // Also catches what the field checks above leave out, such as a value that is shared in one
  // graph and doubled in the other.
  EXPECT_EQ(archive(root), first) << "the decoded graph archives to the same bytes";
}

TEST(KeyedArchiver, ReadsArchivesOfAnotherWriter) {
  // libplist's own writer lays the same tree out differently (object order, sharing, widths).
  auto original = sampleGraph();
  // More than 256 objects make a binary property list use references of two bytes instead of one,
  // and the check mark takes the strings out of ASCII.
  for (int i = 0; i < 300; ++i) original->tags.append(QStringLiteral("tag %1 ✓").arg(i));
  const QByteArray ours = archive(original);
  plist_t tree = nullptr;
  plist_from_bin(ours.constData(), uint32_t(ours.size()), &tree);
  ASSERT_TRUE(tree);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(tree, &bytes, &length);
  plist_free(tree);
  ASSERT_TRUE(bytes);
  // Copies the bytes, so libplist's buffer can be freed on the next line.
  const QByteArray theirs(bytes, qsizetype(length));
  plist_to_bin_free(bytes);
  // Makes sure that the read below really meets a different layout and not the archiver's own
  // bytes again.
  EXPECT_NE(theirs, ours);
  QString error;
  auto root = unarchive(theirs, &error);
  ASSERT_TRUE(root) << error.toStdString();
  EXPECT_EQ(root->tags, original->tags);
  EXPECT_EQ(root->children[0]->partner, root->children[1]);
  // The layout that was read leaves no trace: writing the graph again gives the archiver's own
  // bytes.
  EXPECT_EQ(archive(root), ours);

  // The XML form of the same archive.
  const QByteArray xml = PropertyList::write(PropertyList::read(ours), PropertyListFormat::Xml);
  ASSERT_TRUE(xml.startsWith("<?xml"));
  root = unarchive(xml, &error);
  ASSERT_TRUE(root) << error.toStdString();
  EXPECT_EQ(archive(root), ours);
}

// The archive as a plain property list, for looking at the layout and for damaging it.
QVariantMap layout(const QByteArray& data) { return PropertyList::read(data).toMap(); }
QVariantList objectsOf(const QVariantMap& m) { return m.value(QStringLiteral("$objects")).toList(); }
quint64 uid(const QVariant& v) { return v.value<PropertyListUid>().value; }

TEST(KeyedArchiver, WritesTheKeyedArchiveLayout) {
  const QVariantMap m = layout(archive(sampleGraph()));
  EXPECT_EQ(m.value(QStringLiteral("$archiver")), QStringLiteral("NSKeyedArchiver"));
  EXPECT_EQ(m.value(QStringLiteral("$version")), 100000LL);
  const QVariantList objects = objectsOf(m);
  EXPECT_EQ(objects.value(0), QStringLiteral("$null"));
  // $top holds a reference, and its number is the index in $objects. QList::value answers an
  // invalid variant for an index out of range, so a wrong reference fails a check instead of
  // crashing.
  const QVariantMap root = objects.value(uid(m.value(QStringLiteral("$top")).toMap().value(kRoot))).toMap();
  // Geometry stands as text in the instance itself, and numbers stand there too, while the name
  // further down is a reference to a string object.
  EXPECT_EQ(root.value(QStringLiteral("origin")), QStringLiteral("{1.5, -2}"));
  EXPECT_EQ(root.value(QStringLiteral("extent")), QStringLiteral("{640, 480}"));
  EXPECT_EQ(root.value(QStringLiteral("frame")), QStringLiteral("{{0, 0}, {10, 20.25}}"));
  EXPECT_EQ(root.value(QStringLiteral("count")), -7LL);
  EXPECT_EQ(objects.value(uid(root.value(QStringLiteral("name")))), QStringLiteral("root"));

  // Follows an instance's $class reference to its class description.
  auto classOf = [&](const QVariantMap& instance) {
    return objects.value(uid(instance.value(QStringLiteral("$class")))).toMap();
  };
  EXPECT_EQ(classOf(root).value(QStringLiteral("$classname")), QStringLiteral("Node"));
  // The chain runs from the class itself up to the base class, which is archived under the name
  // NSObject.
  EXPECT_EQ(classOf(root).value(QStringLiteral("$classes")),
            QVariant(QVariantList{QStringLiteral("Node"), QStringLiteral("NSObject")}));

  // A list is an object of its own, and its NS.objects holds the references to its elements.
  const QVariantMap kids = objects.value(uid(root.value(QStringLiteral("children")))).toMap();
  EXPECT_EQ(classOf(kids).value(QStringLiteral("$classes")),
            QVariant(QVariantList{QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"), QStringLiteral("NSObject")}));
  const QVariantMap b = objects.value(uid(kids.value(QStringLiteral("NS.objects")).toList().value(1))).toMap();
  EXPECT_EQ(classOf(b).value(QStringLiteral("$classes")),
            QVariant(QVariantList{QStringLiteral("SpecialNode"), QStringLiteral("Node"), QStringLiteral("NSObject")}));

  const QVariantMap attributes = objects.value(uid(root.value(QStringLiteral("attributes")))).toMap();
  EXPECT_EQ(classOf(attributes).value(QStringLiteral("$classname")), QStringLiteral("NSMutableDictionary"));
  EXPECT_EQ(attributes.value(QStringLiteral("NS.keys")).toList().size(), 2);
  // QVariantMap sorts its keys, so "list" comes first and the date under "when" is at index 1.
  const QVariantMap date = objects.value(uid(attributes.value(QStringLiteral("NS.objects")).toList().value(1))).toMap();
  EXPECT_EQ(classOf(date).value(QStringLiteral("$classname")), QStringLiteral("NSDate"));
  // NSDate counts seconds from the start of 2001 in UTC, which is 978307200 in Unix time:
  // 1600000000.123 becomes 621692800.123.
  EXPECT_DOUBLE_EQ(date.value(QStringLiteral("NS.time")).toDouble(), 1600000000.123 - 978307200.0);
}

// A collection that several values share is written once: each level below holds the next
// twice, 2^40 elements once expanded. Reading bounds the expanded size against the input.
TEST(KeyedArchiver, SharedCollectionsAreWrittenOnceAndReadingBoundsTheirExpansion) {
  // Wraps the value so far twice in each round, in turn as a list, a map and a Dictionary. Copies
  // of a Qt container share their data, so 40 levels take 40 containers in memory, not 2^40
  // leaves.
  auto nest = [](int levels) {
    QVariant level = QStringLiteral("leaf");
    for (int i = 0; i < levels; ++i) {
      if (i % 3 == 0) level = QVariantList{level, level};
      else if (i % 3 == 1) level = QVariantMap{{QStringLiteral("a"), level}, {QStringLiteral("b"), level}};
      else level = QVariant::fromValue(Dictionary{{1LL, level}, {2LL, level}});
    }
    return level;
  };
  QString error;
  const QByteArray huge = archivedDataWithRootObject(nest(40), &error);
  ASSERT_FALSE(huge.isEmpty()) << error.toStdString();
  // Each level is written once, so the archive stays small although it stands for about 1.1
  // million million leaves.
  EXPECT_LT(huge.size(), 4096);
  EXPECT_FALSE(unarchiveObjectWithData(huge, {}, &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("expands to too much data"))) << error.toStdString();

  // Within the bound the archive opens, and the decoded values save again as they came.
  const QVariant small = nest(12);
  // 12 levels expand to 2^12 = 4096 leaves, which the reader accepts.
  const QByteArray data = archivedDataWithRootObject(small, &error);
  const QVariant decoded = unarchiveObjectWithData(data, {}, &error);
  ASSERT_TRUE(decoded.isValid()) << error.toStdString();
  EXPECT_EQ(decoded, small);
  // The same bytes come out just when the decoded collections share their data as the originals
  // did. Expanded copies would be written as separate objects.
  EXPECT_EQ(archivedDataWithRootObject(decoded), data);

  // Equal content in two collections of their own is two objects: sharing is of the data.
  const QVariantList one{QStringLiteral("x"), 2LL};
  // Equal to the list above but built separately, so the two share no data.
  const QVariantList other{QStringLiteral("x"), 2LL};
  const auto objectCount = [](const QVariant& v) {
    return objectsOf(layout(archivedDataWithRootObject(v))).size();
  };
  // The left side writes one inner list and refers to it twice, the right side writes two inner
  // lists.
  EXPECT_LT(objectCount(QVariantList{one, one}), objectCount(QVariantList{one, other}));
}

TEST(KeyedArchiver, KeyValueDictionariesDecodeInLinearTimeAndRefuseCollectionKeys) {
  Dictionary many;
  // Keys run 0, 7, 14 up to 699993. A reader that searched the earlier keys for each new one would
  // need about 5 thousand million comparisons.
  for (qlonglong i = 0; i < 100000; ++i) many.insert(i * 7, i);
  QString error;
  const Dictionary back = unarchiveObjectWithData(archivedDataWithRootObject(QVariant::fromValue(many)), {}, &error)
                              .value<Dictionary>();
  ASSERT_EQ(back.size(), 100000) << error.toStdString();
  EXPECT_EQ(back.value(99999LL * 7), QVariant(99999LL));
  // Entry 500 was inserted with the key 500 * 7 = 3500.
  EXPECT_EQ(back.at(500).first, QVariant(3500LL)) << "keys keep their order";

  // Numbers equal as numbers are one key; a string and a number are two.
  Dictionary mixed{{1LL, QStringLiteral("number")}, {QStringLiteral("1"), QStringLiteral("text")}};
  // 1.0 equals the key 1, so this replaces the value "number" and the size stays 2. The string "1"
  // is a key of its own.
  mixed.insert(1.0, QStringLiteral("real"));
  EXPECT_EQ(mixed.size(), 2);
  // true compares as the number 1 and finds the same entry.
  EXPECT_EQ(mixed.value(true), QStringLiteral("real"));
  const Dictionary mixedBack =
      unarchiveObjectWithData(archivedDataWithRootObject(QVariant::fromValue(mixed)), {}, &error).value<Dictionary>();
  EXPECT_EQ(mixedBack, mixed) << error.toStdString();
  EXPECT_TRUE(mixed.remove(1LL));
  EXPECT_EQ(mixed.value(QStringLiteral("1")), QStringLiteral("text"));
  EXPECT_FALSE(mixed.contains(1LL));

  // Arrays and dictionaries as keys: refused when writing, and when an archive holds them.
  EXPECT_TRUE(archivedDataWithRootObject(QVariant::fromValue(Dictionary{{QVariantList{1}, 2}}), &error).isEmpty());
  // The archiver refuses such a dictionary, so the reader's own check has to be tested on an
  // archive edited by hand.
  EXPECT_TRUE(error.contains(QStringLiteral("key"))) << error.toStdString();
  const QByteArray good = archivedDataWithRootObject(
      QVariant::fromValue(Dictionary{{1LL, QVariantList{QStringLiteral("deep")}}, {2LL, QVariantList{QStringLiteral("deep")}}}));
  QVariantMap m = layout(good);
  QVariantList objects = objectsOf(m);
  const quint64 top = uid(m.value(QStringLiteral("$top")).toMap().value(kRoot));
  QVariantMap dict = objects[top].toMap();
  // NS.keys now holds the references to the two lists, so the archive is well formed but has
  // arrays as keys.
  dict.insert(QStringLiteral("NS.keys"), dict.value(QStringLiteral("NS.objects")));  // each value its own key
  objects[top] = dict;
  m.insert(QStringLiteral("$objects"), objects);
  EXPECT_FALSE(unarchiveObjectWithData(PropertyList::write(m, PropertyListFormat::Binary), {}, &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("as a key"))) << error.toStdString();
}

// The XML form of an archive is checked as any XML property list is: markup hidden in a
// processing instruction hides no level.
TEST(KeyedArchiver, XmlArchivesAreCheckedOnTheirRealNesting) {
  QByteArray xml = "<plist><dict><key>$top</key>";
  // Each round opens an array and adds a processing instruction with a closing tag in its text. A
  // check that ended the instruction at its first ">" would count that tag and see a depth that
  // hardly grows, while 2000 arrays are really open.
  for (int i = 0; i < 2000; ++i) xml += "<array><?p > </array> ?>";
  for (int i = 0; i < 2000; ++i) xml += "</array>";
  xml += "</dict></plist>";
  QString error;
  EXPECT_FALSE(unarchiveObjectWithData(xml, {}, &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("deeper than"))) << error.toStdString();
}

// An object that writes nothing and reads every kind of field.
class Sparse : public Object {
  TVX_OBJECT(Sparse, Object)
 public:
  // Tells the test that initWithCoder ran and that reading absent keys left no error in the coder.
  bool checked = false;
  // One key is written after all, so that containsValueForKey has something to find.
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeBool(true, QStringLiteral("present")); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    Object::initWithCoder(c);
    const QString k = QStringLiteral("absent");
    EXPECT_TRUE(c.containsValueForKey(QStringLiteral("present")));
    EXPECT_FALSE(c.containsValueForKey(k));
    EXPECT_FALSE(c.decodeObjectForKey(k).isValid());
    EXPECT_FALSE(c.decodeBoolForKey(k));
    EXPECT_EQ(c.decodeInt32ForKey(k), 0);
    EXPECT_EQ(c.decodeInt64ForKey(k), 0);
    EXPECT_EQ(c.decodeFloatForKey(k), 0.f);
    EXPECT_EQ(c.decodeDoubleForKey(k), 0.0);
    // Null and not just empty, so a missing string can be told from an empty one.
    EXPECT_TRUE(c.decodeStringForKey(k).isNull());
    EXPECT_TRUE(c.decodeDataForKey(k).isNull());
    EXPECT_EQ(c.decodePointForKey(k), QPointF());
    EXPECT_EQ(c.decodeRectForKey(k), QRectF());
    EXPECT_TRUE(c.decodeArrayForKey(k).isEmpty());
    EXPECT_TRUE(c.decodeDictionaryForKey(k).isEmpty());
    EXPECT_FALSE(c.decodeObjectOfClassForKey<Node>(k));
    EXPECT_EQ(c.currentClassName(), QStringLiteral("Sparse"));
    checked = !c.hasError();
    return true;
  }
};
TVX_DEFINE_CLASS(Sparse) {}

TEST(KeyedArchiver, MissingKeysDecodeAsZeroNoAndNull) {
  QString error;
  auto s = objectFromVariant<Sparse>(
      unarchiveObjectWithData(archivedDataWithRootObject(create<Sparse>()), {&Sparse::staticClass()}, &error));
  ASSERT_TRUE(s) << error.toStdString();
  EXPECT_TRUE(s->checked);
}

// Applies `edit` to the archive's property list and writes it back.
QByteArray damaged(const QByteArray& data, const std::function<void(QVariantMap& top, QVariantList& objects)>& edit) {
  // The map and the list are copies, so the edited ones must be put back before writing. The
  // result is binary whatever form the data came in.
  QVariantMap m = layout(data);
  QVariantMap top = m.value(QStringLiteral("$top")).toMap();
  QVariantList objects = objectsOf(m);
  edit(top, objects);
  m.insert(QStringLiteral("$top"), top);
  m.insert(QStringLiteral("$objects"), objects);
  return PropertyList::write(m, PropertyListFormat::Binary);
}

// Index of the first class dictionary named `name`.
qsizetype classIndex(const QVariantList& objects, const QString& name) {
  // Objects that are no dictionaries, such as strings, convert to an empty map and are passed
  // over. A name that is not found gives -1, which setField cannot take, so callers ask for
  // classes the archive holds.
  for (qsizetype i = 0; i < objects.size(); ++i)
    if (objects[i].toMap().value(QStringLiteral("$classname")) == name) return i;
  return -1;
}

qsizetype rootIndex(const QVariantMap& top) { return qsizetype(uid(top.value(kRoot))); }

void setField(QVariantList& objects, qsizetype index, const QString& key, const QVariant& value) {
  // The map taken from the variant is a copy, hence the store back into the list.
  QVariantMap o = objects[index].toMap();
  o.insert(key, value);
  objects[index] = o;
}

TEST(KeyedArchiver, BadArchivesGiveAnError) {
  const QByteArray good = archive(sampleGraph());
  const auto ref = [](quint64 v) { return QVariant::fromValue(PropertyListUid{v}); };
  // The allowed list comes last and has a default, so just the cases about other classes have to
  // name one.
  struct Case {
    const char* what;
    QByteArray data;
    const char* expected;  // a fragment of the message
    QList<const ClassInfo*> allowed = kNodes;
  };
  // With SpecialNode alone allowed, the good archive is refused at its root: an allowed class
  // admits its subclasses, not the class it derives from.
  const Case cases[] = {
      {"truncated", good.left(good.size() / 2), "damaged or truncated"},
      {"empty", QByteArray(), "damaged or truncated"},
      {"plain property list", PropertyList::write(QVariantMap{{QStringLiteral("a"), 1}}, PropertyListFormat::Binary),
       "not a keyed archive"},
      {"foreign class",
       damaged(good, [](QVariantMap&, QVariantList& o) {
         // The plain nodes share one class description, so a single edit renames the class for
         // them.
         setField(o, classIndex(o, QStringLiteral("Node")), QStringLiteral("$classname"), QStringLiteral("Evil"));
       }),
       "\"Evil\", which is unknown"},
      {"class not allowed", good, "not allowed", {&SpecialNode::staticClass()}},
      {"registered class not allowed", archivedDataWithRootObject(create<Unlisted>()), "not allowed"},
      {"wrong value type",
       damaged(good, [](QVariantMap& t, QVariantList& o) {
         setField(o, rootIndex(t), QStringLiteral("weight"), QStringLiteral("heavy"));
       }),
       "\"weight\" of Node is a string, not a number"},
      {"number where a string belongs",
       damaged(good, [](QVariantMap& t, QVariantList& o) { setField(o, rootIndex(t), QStringLiteral("name"), 5LL); }),
       "is a number, not a string"},
      {"object where an array belongs",
       damaged(good, [&](QVariantMap& t, QVariantList& o) {
         // The reference is valid but leads to the root node, so the kind of the object is what
         // must be refused.
         setField(o, rootIndex(t), QStringLiteral("tags"), t.value(kRoot));
       }),
       "is an object of class Node, not an array"},
      {"too large for 32 bits",
       damaged(good, [](QVariantMap& t, QVariantList& o) {
         // 2^40 is a proper integer in the archive. decodeInt32ForKey must refuse it rather than
         // cut it down to 0.
         setField(o, rootIndex(t), QStringLiteral("count"), qlonglong(1) << 40);
       }),
       "does not fit 32 bits"},
      {"reference beyond the objects", damaged(good, [&](QVariantMap& t, QVariantList&) { t.insert(kRoot, ref(99999)); }),
       "refers beyond"},
      {"collection containing itself",
       damaged(good, [&](QVariantMap& t, QVariantList& o) {
         const QVariant tags = o[rootIndex(t)].toMap().value(QStringLiteral("tags"));
         // The tags array gets itself as its one element. Objects may form cycles, but a
         // collection built by value could not be finished.
         setField(o, qsizetype(uid(tags)), QStringLiteral("NS.objects"), QVariantList{tags});
       }),
       "contains itself"},
      {"no $null", damaged(good, [](QVariantMap&, QVariantList& o) { o[0] = QStringLiteral("nothing"); }),
       "not a keyed archive"},
      {"damaged point",
       damaged(good, [](QVariantMap& t, QVariantList& o) {
         setField(o, rootIndex(t), QStringLiteral("origin"), QStringLiteral("{1, }"));
       }),
       "not a point"},
      {"class without name",
       damaged(good, [](QVariantMap&, QVariantList& o) {
         const qsizetype i = classIndex(o, QStringLiteral("Node"));
         QVariantMap c = o[i].toMap();
         c.remove(QStringLiteral("$classname"));
         // The class description stays where it is, so the instances' references still lead to it
         // and the missing name is what fails.
         o[i] = c;
       }),
       "damaged class description"},
      {"refusing object", archivedDataWithRootObject(create<Refusing>()), "could not be decoded",
       {&Refusing::staticClass()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh string for each case, so a message from the case before cannot satisfy the check.
    QString error;
    EXPECT_FALSE(unarchiveObjectWithData(c.data, c.allowed, &error).isValid());
    EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << error.toStdString();
  }
}

TEST(KeyedArchiver, NestingIsBoundedBothWays) {
  // A chain of 300 nodes, each the single child of the one before, passes the default limit of 256
  // levels.
  auto top = node(QStringLiteral("0"));
  Ref<Node> last = top;
  for (int i = 1; i < 300; ++i) {
    auto n = node(QString::number(i));
    last->children = {n};
    last = n;
  }
  QString error;
  EXPECT_TRUE(archivedDataWithRootObject(top, &error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("deeper than 256"))) << error.toStdString();

  ArchiveLimits deep;
  // The default limits refuse to write this chain, so the archive for the reading half is made
  // with wider ones. 300 nodes with a list each come to about 600 levels at most, below 1000.
  deep.maxDepth = 1000;
  KeyedArchiver archiver(deep);
  // The key must be the one under which unarchiveObjectWithData looks for the root.
  archiver.encodeObject(top, kRoot);
  const QByteArray data = archiver.encodedData();
  ASSERT_FALSE(data.isEmpty()) << archiver.error().toStdString();
  EXPECT_FALSE(unarchiveObjectWithData(data, kNodes, &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("deeper than 256"))) << error.toStdString();
  // The same bytes open once the reader has the wider limits too, so the depth alone was refused
  // above.
  KeyedUnarchiver unarchiver(data, kNodes, deep);
  EXPECT_TRUE(unarchiver.decodeObjectOfClassForKey<Node>(kRoot));
}

TEST(KeyedArchiver, AllowedClassesAdmitTheirSubclasses) {
  auto special = create<SpecialNode>();
  QString error;
  EXPECT_TRUE(unarchive(archivedDataWithRootObject(special), &error)) << error.toStdString();
  // Allowing the base class admits the classes derived from it at any distance.
  EXPECT_TRUE(objectFromVariant(unarchiveObjectWithData(archivedDataWithRootObject(special), {&Object::staticClass()})));
}

TEST(KeyedArchiver, PlainValuesRoundTrip) {
  // Covers edges of the formats: 300 bytes need a length of more than one byte in a binary
  // property list, one date lies before 1970, another has 5 ms, and the Dictionary has key 3
  // before key 1 to show that order is kept.
  const QVariantMap root{
      {QStringLiteral("string"), QStringLiteral("ünïcode ✓")},
      {QStringLiteral("number"), 42LL},
      {QStringLiteral("real"), -0.25},
      {QStringLiteral("bool"), false},
      {QStringLiteral("data"), QByteArray(300, 'z')},
      {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(-123456789, Qt::UTC)},
      {QStringLiteral("far date"), QDateTime(QDate(2200, 1, 1), QTime(12, 0, 0, 5), Qt::UTC)},
      {QStringLiteral("list"), QVariantList{1LL, QVariantList{QStringLiteral("nested")}, QVariantMap()}},
      {QStringLiteral("events"), QVariantList{QVariantMap{{QStringLiteral("time"), 0.5}, {QStringLiteral("x"), 3LL}}}},
      {QStringLiteral("byNumber"), QVariant::fromValue(Dictionary{{3LL, QStringLiteral("c")}, {1LL, QStringLiteral("a")}})},
      {QStringLiteral("point"), QPointF(0.1, 1e300)},
      {QStringLiteral("size"), QSizeF(3, 4)},
      {QStringLiteral("rect"), QRectF(-1, -2, 3.5, 4)},
  };
  QString error;
  const QByteArray data = archivedDataWithRootObject(root, &error);
  ASSERT_FALSE(data.isEmpty()) << error.toStdString();
  // No class needs to be allowed for plain values. Points, sizes and rectangles must come back as
  // their Qt types and not as text, or the maps would differ.
  EXPECT_EQ(unarchiveObjectWithData(data, {}, &error), QVariant(root)) << error.toStdString();

  // A type without a codec is refused by name. QUrl gets its codec in a test further down.
  EXPECT_TRUE(archivedDataWithRootObject(QVariant::fromValue(QUrl()), &error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("QUrl"))) << error.toStdString();
}

TEST(KeyedArchiver, SetsAreUniqueAndInOneOrder) {
  auto a = create<Node>();
  auto encode = [&](const QVariantList& elements) {
    KeyedArchiver archiver;
    archiver.encodeSet(elements, QStringLiteral("set"));
    // A second reference to the same node, to check below that the set holds that object and not a
    // copy.
    archiver.encodeObject(a, QStringLiteral("keep"));
    return archiver.encodedData();
  };
  // Seven elements of which five differ: 2 and the node occur twice. The second list has the same
  // five in another order.
  const QVariantList one{QStringLiteral("b"), 2LL, toVariant(a), QStringLiteral("a"), 1LL, 2LL, toVariant(a)};
  const QVariantList other{1LL, toVariant(a), QStringLiteral("a"), 2LL, QStringLiteral("b")};
  const QByteArray data = encode(one);
  EXPECT_EQ(encode(other), data);
  KeyedUnarchiver unarchiver(data, kNodes);
  const QVariantList set = unarchiver.decodeSetForKey(QStringLiteral("set"));
  ASSERT_EQ(set.size(), 5);
  // Numbers come first, then strings, each in ascending order, and the object last.
  EXPECT_EQ(set.mid(0, 4), (QVariantList{1LL, 2LL, QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(objectFromVariant(set[4]), objectFromVariant(unarchiver.decodeObjectForKey(QStringLiteral("keep"))));
}

TEST(KeyedArchiver, RegisteredCodecsArchiveOtherTypes) {
  ValueCodec url;
  url.type = QMetaType::fromType<QUrl>();
  url.className = QStringLiteral("NSURL");
  url.encode = [](KeyedArchiver& c, const QVariant& v) {
    // The null base and the relative text are the two fields of an archived NSURL.
    c.encodeObject(QVariant(), QStringLiteral("NS.base"));
    c.encodeString(v.toUrl().toString(), QStringLiteral("NS.relative"));
  };
  url.decode = [](KeyedUnarchiver& c) -> QVariant {
    const QString text = c.decodeStringForKey(QStringLiteral("NS.relative"));
    // A null reference decodes as an empty string. The codec reports it here, as a QUrl built from
    // empty text would pass for a value.
    if (text.isEmpty()) {
      c.failWithError(QStringLiteral("a URL without text"));
      return {};
    }
    return QUrl(text);
  };
  registerValueCodec(url);

  const QVariantList links{QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("file:///tmp/b"))};
  QString error;
  const QByteArray data = archivedDataWithRootObject(links, &error);
  ASSERT_FALSE(data.isEmpty()) << error.toStdString();
  EXPECT_EQ(unarchiveObjectWithData(data, {}, &error), QVariant(links)) << error.toStdString();
  const QVariantList objects = objectsOf(layout(data));
  // The codec gives just its class name, and the archiver adds NSObject to complete the chain.
  EXPECT_EQ(objects.value(classIndex(objects, QStringLiteral("NSURL"))).toMap().value(QStringLiteral("$classes")),
            QVariant(QVariantList{QStringLiteral("NSURL"), QStringLiteral("NSObject")}));

  const QByteArray empty = archivedDataWithRootObject(QUrl(QStringLiteral("x")), &error);
  // Starts from a good archive of the URL "x". Reference 0 is the "$null" entry, so the text field
  // becomes null while its type stays valid.
  const QByteArray bad = damaged(empty, [](QVariantMap& t, QVariantList& o) {
    setField(o, rootIndex(t), QStringLiteral("NS.relative"), QVariant::fromValue(PropertyListUid{0}));
  });
  EXPECT_FALSE(unarchiveObjectWithData(bad, {}, &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("a URL without text"))) << error.toStdString();
}

TEST(KeyedArchiver, GeometryTextForms) {
  EXPECT_EQ(stringFromPoint(QPointF(10, 20.5)), QStringLiteral("{10, 20.5}"));
  // Numbers take their shortest form that reads back the same, with at least two digits in the
  // exponent.
  EXPECT_EQ(stringFromSize(QSizeF(0.1, 1e-7)), QStringLiteral("{0.1, 1e-07}"));
  EXPECT_EQ(stringFromRect(QRectF(-1, 2, 3, 4)), QStringLiteral("{{-1, 2}, {3, 4}}"));
  QPointF p;
  // Spaces around the braces, the comma and the numbers are accepted.
  EXPECT_TRUE(pointFromString(QStringLiteral(" { 1 ,2.5 } "), &p));
  EXPECT_EQ(p, QPointF(1, 2.5));
  QRectF r;
  EXPECT_TRUE(rectFromString(QStringLiteral("{{1, 2}, {3, 4}}"), &r));
  EXPECT_EQ(r, QRectF(1, 2, 3, 4));
  for (const char* bad : {"", "{1}", "{1, 2", "1, 2", "{1, 2}x", "{a, 2}", "{{1, 2}, {3}}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(pointFromString(QString::fromLatin1(bad), &p) && rectFromString(QString::fromLatin1(bad), &r));
    EXPECT_FALSE(rectFromString(QString::fromLatin1(bad), &r));
  }
  // Every number reads as the double the standard parser gives, short decimals (read on a
  // quicker path) and long ones alike.
  std::mt19937_64 random(7);
  // Lies on both sides of what a quick path can take: 15 and 16 digits, exponents, and
  // 9007199254740993, which is 2^53 + 1 and has to be rounded to a double.
  std::vector<std::string> texts = {"0", "-0", "5.", ".5", "0.1", "-2.675", "123456789012345", "1234567890123456",
                                    "0.000000000000001", "9007199254740993", "1e5", "-1.5e-300", "inf"};
  for (int i = 0; i < 20000; ++i) {
    char buffer[32];
    // Odd rounds give short decimals below 2000 in steps of 0.001, and those with i % 4 == 1 are
    // negated below. Even rounds scale a 53-bit integer by 2^-60 to 2^19, which mostly gives long
    // digit strings.
    const double d = i % 2 ? double(random() % 2000000) / 1000.0 : std::ldexp(double(random() >> 11), int(random() % 80) - 60);
    // to_chars writes the shortest text that reads back as the same double and adds no terminator,
    // so its end pointer closes the string. 32 characters are enough for that form.
    texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, i % 4 == 1 ? -d : d).ptr);
  }
  for (const std::string& t : texts) {
    double expected = 0;
    std::from_chars(t.data(), t.data() + t.size(), expected);
    ASSERT_TRUE(pointFromString(QString::fromStdString("{" + t + ", 1}"), &p)) << t;
    // Compares bits, since == would take -0 for 0 and the sign must survive as well.
    EXPECT_EQ(std::bit_cast<quint64>(p.x()), std::bit_cast<quint64>(expected)) << t;
  }
}

}  // namespace
}  // namespace tvx
