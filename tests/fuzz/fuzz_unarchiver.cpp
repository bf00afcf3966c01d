// Fuzz target: the keyed unarchiver on arbitrary bytes, decoding a class that reads every kind
// of field, plus a registered value codec. A decoded graph is archived again, and that archive
// must decode.
//
// Inputs are up to 64 KB long unless -max_len says otherwise, so that work out of proportion to
// the input shows: a decode or a re-archive that takes more CPU time than a generous budget
// for its input's size, or an archive again far larger than its input, is a finding.
// TAVOLUX_FUZZ_WORK_SCALE=<factor> widens the budget on a slow or busy machine.
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seed archives there first
// (the checked-in corpus was made so).

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "FuzzWork.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

class FuzzNode : public Object {
  TVX_OBJECT(FuzzNode, Object)
 public:
  FuzzNode() { live().insert(this); }
  ~FuzzNode() override { live().erase(this); }
  // Every node that exists, so that the harness can break the reference cycles a hostile
  // archive can make among strong references.
  static std::set<FuzzNode*>& live() {
    static std::set<FuzzNode*> nodes;
    return nodes;
  }

  QString name;
  double weight = 0;
  qint32 count = 0;
  qint64 big = 0;
  bool flag = false;
  QPointF origin;
  QSizeF extent;
  QRectF frame;
  QByteArray payload;
  QVariantMap attributes;
  Dictionary byNumber;
  QVariantList marks;
  QVariant any;
  QList<Ref<FuzzNode>> kids;
  WeakRef<FuzzNode> parent;

  void encodeWithCoder(KeyedArchiver& c) const override {
    Object::encodeWithCoder(c);
    c.encodeString(name, QStringLiteral("name"));
    c.encodeDouble(weight, QStringLiteral("weight"));
    c.encodeInt32(count, QStringLiteral("count"));
    c.encodeInt64(big, QStringLiteral("big"));
    c.encodeBool(flag, QStringLiteral("flag"));
    c.encodePoint(origin, QStringLiteral("origin"));
    c.encodeSize(extent, QStringLiteral("extent"));
    c.encodeRect(frame, QStringLiteral("frame"));
    c.encodeData(payload, QStringLiteral("payload"));
    c.encodeDictionary(attributes, QStringLiteral("attributes"));
    c.encodeDictionary(byNumber, QStringLiteral("byNumber"));
    c.encodeSet(marks, QStringLiteral("marks"));
    c.encodeObject(any, QStringLiteral("any"));
    QVariantList list;
    for (const auto& k : kids) list.append(toVariant(k));
    c.encodeArray(list, QStringLiteral("kids"));
    c.encodeObject(parent.lock(), QStringLiteral("parent"));
  }

  bool initWithCoder(KeyedUnarchiver& c) override {
    if (!Object::initWithCoder(c)) return false;
    name = c.decodeStringForKey(QStringLiteral("name"));
    weight = c.decodeDoubleForKey(QStringLiteral("weight"));
    count = c.decodeInt32ForKey(QStringLiteral("count"));
    big = c.decodeInt64ForKey(QStringLiteral("big"));
    flag = c.decodeBoolForKey(QStringLiteral("flag"));
    c.decodeFloatForKey(QStringLiteral("weight"));
    origin = c.decodePointForKey(QStringLiteral("origin"));
    extent = c.decodeSizeForKey(QStringLiteral("extent"));
    frame = c.decodeRectForKey(QStringLiteral("frame"));
    payload = c.decodeDataForKey(QStringLiteral("payload"));
    attributes = c.decodeDictionaryForKey(QStringLiteral("attributes"));
    byNumber = c.decodeKeyValueDictionaryForKey(QStringLiteral("byNumber"));
    marks = c.decodeSetForKey(QStringLiteral("marks"));
    any = c.decodeObjectForKey(QStringLiteral("any"));
    for (const QVariant& v : c.decodeArrayForKey(QStringLiteral("kids"))) {
      auto kid = objectFromVariant<FuzzNode>(v);
      if (!kid) {
        c.failWithError(QStringLiteral("a kid is not a node"));
        return false;
      }
      kids.append(kid);
    }
    parent = c.decodeObjectOfClassForKey<FuzzNode>(QStringLiteral("parent"));
    c.containsValueForKey(QStringLiteral("name"));
    return !c.hasError();
  }
};
TVX_DEFINE_CLASS(FuzzNode) {}

void registerUrlCodec() {
  ValueCodec url;
  url.type = QMetaType::fromType<QUrl>();
  url.className = QStringLiteral("NSURL");
  url.encode = [](KeyedArchiver& c, const QVariant& v) {
    c.encodeString(v.toUrl().toString(), QStringLiteral("NS.relative"));
  };
  url.decode = [](KeyedUnarchiver& c) -> QVariant {
    const QUrl url(c.decodeStringForKey(QStringLiteral("NS.relative")));
    if (!url.isValid() || url.toString().isEmpty()) {
      c.failWithError(QStringLiteral("a URL without usable text"));
      return {};
    }
    return url;
  };
  registerValueCodec(url);
}

void writeSeeds(const QString& folder) {
  auto root = create<FuzzNode>();
  root->name = QStringLiteral("root");
  root->weight = 1.5;
  root->count = -3;
  root->big = qint64(1) << 40;
  root->flag = true;
  root->origin = QPointF(1, 2);
  root->extent = QSizeF(3, 4);
  root->frame = QRectF(5, 6, 7, 8);
  root->payload = QByteArray("bytes");
  root->attributes = {{QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC)},
                      {QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.0}}};
  root->byNumber = {{1, QStringLiteral("one")}, {2.5, QPointF(1, 1)}};
  root->marks = {3, 1, QStringLiteral("m")};
  root->any = QUrl(QStringLiteral("https://example.com/"));
  auto kid = create<FuzzNode>();
  kid->parent = root;
  kid->any = QVariantList{QSizeF(1, 2), QRectF(1, 2, 3, 4)};
  root->kids = {kid, kid};
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QByteArray& data) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(data);
  };
  write("graph", archivedDataWithRootObject(root));
  write("plain", archivedDataWithRootObject(QVariantMap{{QStringLiteral("a"), QVariantList{1, true, QByteArray("x")}}}));
  write("nil", archivedDataWithRootObject(QVariant()));
  QVariant shared = QStringLiteral("leaf");
  for (int i = 0; i < 10; ++i) shared = QVariantList{shared, shared};
  write("shared", archivedDataWithRootObject(shared));
  Dictionary wide;
  for (qlonglong i = 0; i < 1800; ++i) wide.insert(i, QStringLiteral("v%1").arg(i % 7));
  auto holder = create<FuzzNode>();
  holder->byNumber = wide;
  holder->marks = wide.keys();
  write("wide", archivedDataWithRootObject(holder));
  kid->parent.reset();
  root->kids.clear();
}

}  // namespace
}  // namespace tvx

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  tvx::registerUrlCodec();
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) tvx::writeSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvx;
  using fuzz::checkWork;
  using fuzz::threadNanoseconds;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  {
    QString error;
    qint64 started = threadNanoseconds();
    const QVariant root = unarchiveObjectWithData(bytes, {&FuzzNode::staticClass()}, &error);
    checkWork("decoding", started, size);
    if (!root.isValid() && error.isEmpty()) {
      // A nil root is the one valid archive without a value; anything else must explain itself.
      KeyedUnarchiver check(bytes, {&FuzzNode::staticClass()});
      if (check.hasError()) abort();
    }
    if (root.isValid()) {
      // What the archiver writes, the unarchiver reads.
      started = threadNanoseconds();
      const QByteArray again = archivedDataWithRootObject(root);
      checkWork("archiving again", started, size);
      fuzz::checkSize("archiving again", size, double(again.size()), 64);
      if (!again.isEmpty() && !unarchiveObjectWithData(again, {&FuzzNode::staticClass()}, &error).isValid()) {
        fprintf(stderr, "the archive of a decoded graph does not decode: %s\n", qPrintable(error));
        abort();
      }
    }
  }
  // Break the cycles strong references may form, so that every node is freed.
  const std::set<FuzzNode*> nodes = FuzzNode::live();
  std::vector<ObjectRef> keep;
  for (FuzzNode* n : nodes) keep.push_back(n->self());
  for (FuzzNode* n : nodes) {
    n->kids.clear();
    n->any = QVariant();
    n->attributes.clear();
    n->byNumber = Dictionary();
    n->marks.clear();
  }
  return 0;
}
