/*
 * Turns property list bytes, binary or XML, into QVariant trees and back, and reads and writes
 * them as files. Input passes a structural check before it is parsed: binary data then becomes
 * values through BinaryTree, XML through libplist nodes and toVariant. Output starts with
 * normalize, which reduces the value to the few types emitBinary and emitNodes accept. Inside the
 * recursive conversions an invalid QVariant is the failure signal and the first reason recorded is
 * kept; the public functions that take an error string empty it on success.
 */
#include "platform/foundation/PropertyList.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/BinaryPropertyListWriter.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyListNode.h"
#include "platform/foundation/System.h"

namespace tvx {

namespace plistnode {

// ---- binary form check -----------------------------------------------------------------------

namespace {

// Accumulates from the most significant byte down: 0x01 0x02 gives 1, then 1 * 256 + 2 = 258.
// Callers keep size within 8, the bytes a quint64 holds, and check beforehand that the bytes are
// there.
quint64 readBigEndian(const unsigned char* p, int size) {
  quint64 v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// Saturating addition of memory estimates.
quint64 addCost(quint64 a, quint64 b) {
  return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

// What libplist allocates per node, roughly; the check compares estimates, not exact bytes.
constexpr quint64 kNodeCost = 128;

}  // namespace

// Reads only the header and the last 32 bytes, and fills out only when the numbers agree with the
// size. checkBinary builds its offset arithmetic on these guarantees, so a check dropped here must
// be replaced there.
bool checkTrailer(const char* bytes, size_t size, BinaryTrailer* out, QString* error) {
  auto fail = [error](const QString& what) {
    if (error) *error = QStringLiteral("the binary property list is damaged (%1)").arg(what);
    return false;
  };
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  if (size < 8 + 1 + 32) return fail(QStringLiteral("too short"));
  if (memcmp(data, "bplist00", 8) != 0) return fail(QStringLiteral("no header"));
  const unsigned char* trailer = data + size - 32;
  const int offsetSize = trailer[6];
  const int refSize = trailer[7];
  const quint64 count = readBigEndian(trailer + 8, 8);
  const quint64 top = readBigEndian(trailer + 16, 8);
  const quint64 tableOffset = readBigEndian(trailer + 24, 8);
  const quint64 trailerStart = size - 32;
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
    return fail(QStringLiteral("bad trailer"));
  if (count == 0 || top >= count) return fail(QStringLiteral("bad object count"));
  if (tableOffset < 9 || tableOffset > trailerStart) return fail(QStringLiteral("bad offset table"));
  // Dividing the room between table and trailer avoids the overflow that count * offsetSize could
  // have. With 100 bytes of room and 2-byte offsets, at most 50 objects pass. This also bounds
  // count by the file size, which the per-object vectors in checkBinary rely on.
  if (count > (trailerStart - tableOffset) / quint64(offsetSize))
    return fail(QStringLiteral("truncated offset table"));
  // The highest index, count - 1, has to fit a reference: with 1-byte references 256 objects pass
  // and 257 fail. Eight bytes are excluded because shifting a 64-bit one by 64 is undefined.
  if (refSize < 8 && count - 1 > (quint64(1) << (8 * refSize)) - 1)
    return fail(QStringLiteral("references too narrow for the object count"));
  *out = BinaryTrailer{offsetSize, refSize, count, top, tableOffset};
  return true;
}

// Walks the object graph from the top object on the raw bytes, before any tree is built. It
// refuses offsets, lengths and references that leave their range, cycles, keys that are not plain
// strings, too much nesting and too much expansion. Objects that the top does not reach are not
// examined.
bool checkBinary(const char* bytes, size_t size, int maxDepth, QString* error) {
  auto fail = [error](const QString& what) {
    if (error) *error = QStringLiteral("the binary property list is damaged (%1)").arg(what);
    return false;
  };
  BinaryTrailer t;
  if (!checkTrailer(bytes, size, &t, error)) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  const int offsetSize = t.offsetSize;
  const int refSize = t.refSize;
  const quint64 count = t.count;
  const quint64 top = t.top;
  const quint64 tableOffset = t.tableOffset;

  // Every object lies between the header and the offset table.
  const quint64 objectsEnd = tableOffset;

  struct Extent {
    int type = 0;
    quint64 refsAt = 0;  // first reference (containers)
    quint64 refs = 0;    // number of references (a dictionary's keys and values)
    quint64 payload = 0; // bytes libplist copies for this node
    quint64 dataAt = 0;  // the bytes of a string or data object
    quint64 length = 0;  // their count (UTF-16 units for a UTF-16 string)
  };

  // Parses the object's marker and length; false when it does not fit the file.
  auto extentOf = [&](quint64 index, Extent& out, QString& why) -> bool {
    const quint64 offset = readBigEndian(data + tableOffset + index * quint64(offsetSize), offsetSize);
    if (offset < 8 || offset >= objectsEnd) {
      why = QStringLiteral("object offset outside the file");
      return false;
    }
    quint64 at = offset;
    const unsigned char marker = data[at++];
    const int type = marker >> 4;
    quint64 length = marker & 0x0f;
    // A low nibble of 15 means the real length follows as an integer object. For a string starting
    // 0x5f 0x10 0x14, the second byte announces 1 << 0 = 1 byte and the third gives length 20; at
    // then points at the text.
    auto readLength = [&]() -> bool {
      if (length != 0x0f) return true;
      if (at >= objectsEnd) return false;
      const unsigned char intMarker = data[at++];
      if ((intMarker >> 4) != 0x1) return false;
      const int bytesOfLength = 1 << (intMarker & 0x0f);
      if (bytesOfLength > 8 || at + quint64(bytesOfLength) > objectsEnd) return false;
      length = readBigEndian(data + at, bytesOfLength);
      at += quint64(bytesOfLength);
      return true;
    };
    // at never passes objectsEnd, so the subtraction cannot wrap, while at + bytes could with a
    // 64-bit length taken from the file.
    auto fits = [&](quint64 bytes) { return bytes <= objectsEnd - at; };
    out = Extent{};
    out.type = type;
    switch (type) {
      case 0x0:  // null, booleans, fill
        if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0f) break;
        return true;
      case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
        // For numbers the low nibble is an exponent: 0x13 stands for 1 << 3 = 8 bytes. Testing
        // length before fits keeps the shift small.
        if (length > 4 || !fits(quint64(1) << length)) break;
        return true;
      case 0x2:  // real of 4 or 8 bytes
        if ((length != 2 && length != 3) || !fits(quint64(1) << length)) break;
        return true;
      case 0x3:  // date
        if (marker != 0x33 || !fits(8)) break;
        return true;
      case 0x4:  // data
      case 0x5:  // ASCII string
        if (!readLength() || !fits(length)) break;
        out.payload = length;
        out.dataAt = at;
        out.length = length;
        return true;
      case 0x6:  // UTF-16 string; libplist makes up to 3 UTF-8 bytes of each unit
        // Length counts 2-byte units here, so the room is halved rather than the length doubled,
        // which could overflow. Passing this bound also keeps length * 3 from wrapping.
        if (!readLength() || length > (objectsEnd - at) / 2) break;
        out.payload = length * 3;
        out.dataAt = at;
        out.length = length;
        return true;
      case 0x8:  // UID of 1 to 8 bytes... libplist reads up to 8
        if (!fits(length + 1) || length + 1 > 8) break;
        return true;
      case 0xa:  // array
      case 0xc:  // set
        if (!readLength() || length > (objectsEnd - at) / quint64(refSize)) break;
        out.refsAt = at;
        out.refs = length;
        return true;
      case 0xd:  // dictionary: keys, then values
        // Each entry takes two references, all keys first and then all values. With 2-byte
        // references and 40 bytes left, at most 40 / 2 / 2 = 10 entries fit, giving refs = 20.
        if (!readLength() || length > (objectsEnd - at) / quint64(refSize) / 2) break;
        out.refsAt = at;
        out.refs = length * 2;
        return true;
      default:
        break;
    }
    why = QStringLiteral("bad object at offset %1").arg(offset);
    return false;
  };

  // Sharing makes a limit necessary, as a few bytes can describe an enormous tree. Up to 16,384
  // bytes of input the floor of 8,192 * 128 applies: if the depth allows, arrays that each name
  // the next one twice pass with 12 arrays above a number (8,191 nodes) and fail with 13 (16,383
  // nodes).
  const quint64 size64 = size;
  // The tree as it is expanded (every shared object counted as often as it is referenced) is
  // what reading it makes at worst, and what writing or normalizing it makes: one value per two
  // bytes of input (half a kNodeCost per byte, the bytes of strings and data counted too), and
  // 8,192 values for small inputs. A file of ordinary values stays far below: each takes a
  // reference, an offset and itself, three bytes at least.
  const quint64 costLimit = std::max<quint64>(kNodeCost << 13, size64 > (std::numeric_limits<quint64>::max() >> 6)
                                                                   ? std::numeric_limits<quint64>::max()
                                                                   : size64 << 6);

  // Depth-first walk from the top object without recursion. Each object is expanded once; its
  // cost (own node and payload plus that of everything it references, as many times as it is
  // referenced) and depth are kept, so shared objects are not walked again.
  enum : unsigned char { Unseen = 0, Open = 1, Done = 2 };
  std::vector<unsigned char> state(count, Unseen);
  std::vector<quint64> cost(count, 0);
  std::vector<quint16> depth(count, 0);
  std::vector<bool> checkedKey(count, false);
  // Dictionary keys must be strings without NUL characters (libplist asserts on them).
  auto keyIsSound = [&](quint64 index) -> bool {
    // Remembers only success, as the first failure ends the whole check. A key shared by many
    // dictionaries is therefore scanned once.
    if (checkedKey[index]) return true;
    Extent e;
    QString ignored;
    if (!extentOf(index, e, ignored)) return false;
    if (e.type == 0x5) {
      if (memchr(data + e.dataAt, 0, size_t(e.length))) return false;
    } else if (e.type == 0x6) {
      for (quint64 i = 0; i < e.length; ++i)
        if (data[e.dataAt + 2 * i] == 0 && data[e.dataAt + 2 * i + 1] == 0) return false;
    } else {
      return false;
    }
    checkedKey[index] = true;
    return true;
  };
  struct Frame {
    quint64 index;
    Extent extent;
    quint64 next;  // next reference to visit
    quint64 cost;
    int depth;
  };
  std::vector<Frame> stack;
  QString why;
  // Starts an object: its cost begins with its own node and payload, its depth at 1, and what it
  // references is added as those objects finish. No Frame reference may be used across this call,
  // since push_back can move the stack's storage.
  auto open = [&](quint64 index) -> bool {
    Extent e;
    if (!extentOf(index, e, why)) return false;
    state[index] = Open;
    stack.push_back(Frame{index, e, 0, addCost(kNodeCost, e.payload), 1});
    if (int(stack.size()) > maxDepth + 1) {
      why = QStringLiteral("nested deeper than %1 levels").arg(maxDepth);
      return false;
    }
    return true;
  };
  if (!open(top)) return fail(why);
  while (!stack.empty()) {
    Frame& f = stack.back();
    // One step either visits the next reference or, when none is left, finishes the object. next
    // is advanced before open runs, because f may dangle afterwards.
    if (f.next < f.extent.refs) {
      const quint64 ref = readBigEndian(data + f.extent.refsAt + f.next * quint64(refSize), refSize);
      ++f.next;
      if (ref >= count) return fail(QStringLiteral("reference beyond the objects"));
      // next has already moved on, so for three entries (refs = 6) the values 1, 2 and 3 mark the
      // keys.
      if (f.extent.type == 0xd && f.next <= f.extent.refs / 2 && !keyIsSound(ref))
        return fail(QStringLiteral("a dictionary key is not a plain string"));
      // Open objects are exactly the ones on the stack, this container and its ancestors, so
      // meeting one means a cycle. Following it would never reach an end.
      if (state[ref] == Open) return fail(QStringLiteral("an object contains itself"));
      if (state[ref] == Done) {
        // A finished object is charged again without being walked: a 1,000-byte ASCII string costs
        // 128 + 1,000 = 1,128, and naming it ten times adds 11,280.
        f.cost = addCost(f.cost, cost[ref]);
        f.depth = std::max(f.depth, 1 + int(depth[ref]));
        if (f.cost > costLimit) return fail(QStringLiteral("it expands to too much data"));
        continue;
      }
      if (!open(ref)) return fail(why);
      continue;
    }
    // Copied because pop_back destroys the frame that f refers to.
    const Frame done = f;
    stack.pop_back();
    state[done.index] = Done;
    cost[done.index] = done.cost;
    depth[done.index] = quint16(std::min(done.depth, 0xffff));
    // Catches nesting that the stack size did not show: an array that names an already finished
    // object of depth 5 gets depth 6, though that object's contents were not walked again.
    if (done.depth > maxDepth) return fail(QStringLiteral("nested deeper than %1 levels").arg(maxDepth));
    if (done.cost > costLimit) return fail(QStringLiteral("it expands to too much data"));
    if (!stack.empty()) {
      Frame& parent = stack.back();
      parent.cost = addCost(parent.cost, done.cost);
      parent.depth = std::max(parent.depth, 1 + done.depth);
    }
  }
  return true;
}

// ---- XML form check ----------------------------------------------------------------------------

namespace {

struct XmlFree {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};

// The first error libxml2 reports, kept instead of being printed.
void keepXmlError(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr) {
  auto* kept = static_cast<QString*>(arg);
  if (kept->isEmpty() && (severity == XML_PARSER_SEVERITY_ERROR || severity == XML_PARSER_SEVERITY_VALIDITY_ERROR))
    *kept = QString::fromUtf8(message).simplified();
}

// Messages libxml2 reports without a parser context (encoding errors) go to this thread's
// generic handler: kept quiet while a check runs, the old handler restored after.
void ignoreXmlMessage(void*, const char*, ...) {}

class QuietXmlErrors {
 public:
  QuietXmlErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, ignoreXmlMessage);
  }
  ~QuietXmlErrors() { xmlSetGenericErrorFunc(context_, handler_); }
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  xmlGenericErrorFunc handler_;
  void* context_;
};

}  // namespace

// Scans the text once with a streaming reader; parse hands the same bytes to libplist afterwards.
// The text must be well-formed to its end, since the loop is left with success only at status 0.
bool checkXml(const char* p, size_t n, int maxDepth, QString* error) {
  auto fail = [error](const QString& what) {
    if (error) *error = what;
    return false;
  };
  if (memchr(p, 0, n)) return fail(QStringLiteral("the property list text contains a NUL character"));
  // xmlReaderForMemory takes the length as an int, so a larger size would not survive the cast
  // below.
  if (n > size_t(std::numeric_limits<int>::max())) return fail(QStringLiteral("the property list text is too large"));
  // The elements as an XML parser sees them, so that markup hidden in comments, CDATA
  // sections, processing instructions or the document type cannot hide a level. Nothing is
  // fetched (no network, no external DTD) and no entity is replaced; the depth bound is ours
  // (XML_PARSE_HUGE lifts libxml2's own, lower one and its limit on long texts such as data).
  xmlInitParser();
  // Declared before the reader and so destroyed after it, which keeps libxml2 quiet also while the
  // reader is freed.
  const QuietXmlErrors quiet;
  std::unique_ptr<xmlTextReader, XmlFree> reader(
      xmlReaderForMemory(p, int(n), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING));
  if (!reader) return fail(QStringLiteral("the property list text cannot be read"));
  QString xmlError;
  xmlTextReaderSetErrorHandler(reader.get(), keepXmlError, &xmlError);
  // The <plist> element and a leaf below the deepest container.
  const int elementLimit = maxDepth + 2;
  for (;;) {
    const int status = xmlTextReaderRead(reader.get());
    if (status == 0) break;
    if (status < 0) {
      return fail(QStringLiteral("the property list is not well-formed XML%1")
                      .arg(xmlError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(xmlError)));
    }
    switch (xmlTextReaderNodeType(reader.get())) {
      case XML_READER_TYPE_ELEMENT:
        // The reader's depth starts at 0 for the root, hence the + 1. With maxDepth 2 the limit is
        // 4: plist, array, array and string pass, while a string inside a third array is at 5 and
        // fails.
        if (xmlTextReaderDepth(reader.get()) + 1 > elementLimit)
          return fail(QStringLiteral("the property list is nested deeper than %1 levels").arg(maxDepth));
        break;
      case XML_READER_TYPE_ENTITY_REFERENCE:
      case XML_READER_TYPE_ENTITY:
        // Property lists use the predefined entities only, which the parser reads as text.
        return fail(QStringLiteral("the property list refers to an entity it declares"));
      case XML_READER_TYPE_DOCUMENT_TYPE: {
        const xmlNodePtr node = xmlTextReaderCurrentNode(reader.get());
        const auto* dtd = node && node->type == XML_DTD_NODE ? reinterpret_cast<const xmlDtd*>(node) : nullptr;
        // A document type with only a name and identifiers passes. What is refused is one that
        // declares general or parameter entities, even when the text never uses them.
        if (dtd && (dtd->entities || dtd->pentities)) return fail(QStringLiteral("the property list declares entities"));
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// ---- parse and serialise -----------------------------------------------------------------------

Owned parse(const QByteArray& data, const PropertyListLimits& limits, QString* error, PropertyListFormat* format) {
  auto fail = [error](const QString& what) {
    if (error) *error = what;
    return Owned();
  };
  if (data.isEmpty()) return fail(QStringLiteral("the property list is empty"));
  // The second bound is there because libplist takes the length as a uint32_t; without it a higher
  // maxBytes would let the casts below cut the size.
  if (data.size() > limits.maxBytes || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
    return fail(QStringLiteral("the property list is too large (%1 bytes)").arg(data.size()));
  const bool binary = data.size() >= 8 && memcmp(data.constData(), "bplist00", 8) == 0;
  // Set before the structural checks, so a caller learns the form even of damaged data; empty or
  // oversized data returns earlier and leaves it untouched.
  if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
  plist_t node = nullptr;
  if (binary) {
    if (!checkBinary(data.constData(), size_t(data.size()), limits.maxDepth, error)) return Owned();
    plist_from_bin(data.constData(), uint32_t(data.size()), &node);
    if (!node) return fail(QStringLiteral("the binary property list is damaged"));
  } else {
    if (!checkXml(data.constData(), size_t(data.size()), limits.maxDepth, error)) return Owned();
    plist_from_xml(data.constData(), uint32_t(data.size()), &node);
    if (!node) return fail(QStringLiteral("the data is not a property list, or it is damaged"));
  }
  return Owned(node);
}

// libplist allocates the text, so it is copied into a QByteArray and given back with
// plist_to_xml_free. An empty result means failure, which write tests for.
QByteArray serializeXml(plist_t node) {
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &out, &length);
  if (!out) {
    logLine(QStringLiteral("plist_to_xml failed"));
    return {};
  }
  QByteArray result(out, qsizetype(length));
  plist_to_xml_free(out);
  return result;
}

// ---- dates -----------------------------------------------------------------------------------------

plist_t newDate(const QDateTime& date) {
  // Answers null for an invalid date or one outside 32-bit seconds from the reference date.
  // normalize uses this function as its range test, so both output forms accept the same dates.
  if (!date.isValid()) return nullptr;
  const qint64 ms = date.toMSecsSinceEpoch() - kReferenceDateMSecsSinceEpoch;
  // Whole seconds rounded down, so that the microseconds are never negative.
  qint64 seconds = ms / 1000;
  // Division truncates toward zero, so negative times need the step below: -1500 ms gives seconds
  // -1 and rest -500, corrected to -2 and 500, and is stored as -2 s plus 500000 microseconds.
  qint64 rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
    return nullptr;
  return plist_new_date(int32_t(seconds), int32_t(rest * 1000));
}

QDateTime dateValue(plist_t node) {
  int32_t seconds = 0;
  int32_t micro = 0;
  plist_get_date_val(node, &seconds, &micro);
  // libplist splits a negative time by truncation and answers the fraction as a positive
  // number (-100.5 s comes back as -100 and 500000); times in (-1, 0) lose their sign.
  qint64 us = qint64(seconds) * 1000000 + (seconds < 0 ? -qint64(micro) : qint64(micro));
  // Rounds microseconds to the nearest millisecond, halves away from zero on both sides. The
  // example above gives us = -100500000 and ms = -100500.
  const qint64 ms = us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
  return QDateTime::fromMSecsSinceEpoch(ms + kReferenceDateMSecsSinceEpoch, Qt::UTC);
}

}  // namespace plistnode

// ---- QVariant trees ------------------------------------------------------------------------------

namespace {

using plistnode::Owned;

// The emitters take normalized trees (see normalize below): bool, qlonglong, double, QString,
// QByteArray, QDateTime (UTC), QVariantList, QVariantMap, PropertyListUid.

bplist::Writer::Ref emitBinary(bplist::Writer& w, const QVariant& v) {
  // Recurses into children first, because a container is written from the Refs of its items.
  // normalize closes the set of types, which is why default can assume a PropertyListUid; a type
  // added there needs its own case here and in emitNodes.
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return w.boolean(v.toBool());
    case QMetaType::LongLong:
      return w.integer(v.toLongLong());
    case QMetaType::Double:
      return w.real(v.toDouble());
    case QMetaType::QString:
      return w.string(v.toString());
    case QMetaType::QByteArray:
      return w.data(v.toByteArray());
    case QMetaType::QDateTime:
      return w.date(double(v.toDateTime().toMSecsSinceEpoch() - plistnode::kReferenceDateMSecsSinceEpoch) / 1000.0);
    case QMetaType::QVariantList: {
      const QVariantList list = v.toList();
      std::vector<bplist::Writer::Ref> items;
      items.reserve(size_t(list.size()));
      for (const QVariant& e : list) items.push_back(emitBinary(w, e));
      return w.array(items);
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = v.toMap();
      std::vector<std::pair<bplist::Writer::Ref, bplist::Writer::Ref>> entries;
      entries.reserve(size_t(map.size()));
      for (auto it = map.begin(); it != map.end(); ++it) {
        // A separate statement fixes the order, key before value. As arguments of one call the two
        // could be written in either order, and the bytes could differ between compilers.
        const auto key = w.string(it.key());
        entries.emplace_back(key, emitBinary(w, it.value()));
      }
      return w.dictionary(entries);
    }
    default:
      return w.uid(v.value<PropertyListUid>().value);
  }
}

// Builds the libplist tree for the XML form. Each node stays in an Owned until release hands it to
// its container, which then frees it with itself. One item that yields no node ends the whole
// conversion with an empty Owned.
Owned emitNodes(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return Owned(plist_new_bool(v.toBool()));
    case QMetaType::LongLong:
      return Owned(plist_new_uint(uint64_t(v.toLongLong())));
    case QMetaType::Double:
      return Owned(plist_new_real(v.toDouble()));
    case QMetaType::QString:
      return Owned(plist_new_string(plistnode::CString(v.toString()).c_str()));
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return Owned(plist_new_data(b.constData(), uint64_t(b.size())));
    }
    case QMetaType::QDateTime:
      return Owned(plistnode::newDate(v.toDateTime()));  // in range after normalize
    case QMetaType::QVariantList: {
      Owned array(plist_new_array());
      for (const QVariant& e : v.toList()) {
        Owned item = emitNodes(e);
        if (!item) return Owned();
        plist_array_append_item(array.get(), item.release());
      }
      return array;
    }
    case QMetaType::QVariantMap: {
      Owned dict(plist_new_dict());
      const QVariantMap map = v.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        Owned item = emitNodes(it.value());
        if (!item) return Owned();
        plist_dict_set_item(dict.get(), plistnode::CString(it.key()).c_str(), item.release());
      }
      return dict;
    }
    default:
      return Owned(plist_new_uid(v.value<PropertyListUid>().value));
  }
}

// Converts a node and everything below it; the root is called with depth 0, so maxDepth levels may
// lie beneath it. One item that cannot be converted makes the whole result invalid, never a tree
// with gaps.
QVariant toVariant(plist_t node, int depth, int maxDepth, QString* error) {
  if (depth > maxDepth) {
    if (error && error->isEmpty()) *error = QStringLiteral("the property list is nested too deeply");
    return {};
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return QVariant(b != 0);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // The 64 bits are reinterpreted as signed, so a stored 0xFFFFFFFFFFFFFFFF reads as -1.
      return QVariant(qlonglong(v));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return QVariant(d);
    }
    case PLIST_STRING:
      return QVariant(plistnode::stringValue(node));
    case PLIST_DATA:
      return QVariant(plistnode::dataValue(node));
    case PLIST_DATE:
      return QVariant(plistnode::dateValue(node));
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      return QVariant::fromValue(PropertyListUid{v});
    }
    case PLIST_ARRAY: {
      QVariantList list;
      list.reserve(plist_array_get_size(node));
      bool ok = true;
      plistnode::forEachItem(node, [&](plist_t item) {
        QVariant v = toVariant(item, depth + 1, maxDepth, error);
        // The assignment also yields the lambda's answer, false. isValid is the fitting test, as
        // an empty string or list is still a valid variant.
        if (!v.isValid()) return ok = false;
        list.append(std::move(v));
        return true;
      });
      return ok ? QVariant(list) : QVariant();
    }
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      while (it) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The key is allocated for the caller, so it is freed on both ways out of the loop as well
        // as after a normal step; a null item marks the end.
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          free(key);
          break;
        }
        QVariant v = toVariant(item, depth + 1, maxDepth, error);
        if (!v.isValid()) ok = false;
        else map.insert(QString::fromUtf8(key), std::move(v));
        free(key);
        if (!ok) break;
      }
      free(it);
      return ok ? QVariant(map) : QVariant();
    }
    default:
      if (error && error->isEmpty()) *error = QStringLiteral("the property list holds a value of unknown type");
      return {};
  }
}

// A checked binary property list read into values with our own reader, without libplist's
// tree (two allocations per value): each object is made once, and an object referenced from
// several places is shared by them (the values are implicitly shared), so memory follows the
// objects of the file, not the tree they expand to.
class BinaryTree {
 public:
  BinaryTree(const bplist::Reader& r, int maxDepth, QString* error)
      : r_(r), maxDepth_(maxDepth), error_(error), made_(size_t(r.objectCount())), done_(size_t(r.objectCount())) {}

  QVariant value(quint64 object, int depth) {
    if (object >= r_.objectCount()) return fail(QStringLiteral("the binary property list is damaged (a reference beyond the objects)"));
    // Comes before the depth test, so a shared object is reused wherever it appears; checkBinary
    // has already counted its depth at each place.
    if (done_[object]) return made_[object];
    // Objects in progress carry no mark here, because checkBinary has refused cycles already; this
    // bound would still end such a recursion.
    if (depth > maxDepth_) return fail(QStringLiteral("the property list is nested too deeply"));
    const bplist::Reader::Node n = r_.node(object);
    QVariant v;
    switch (n.type) {
      case bplist::Reader::Boolean:
        v = QVariant(r_.boolean(n));
        break;
      case bplist::Reader::Integer:
        v = QVariant(qlonglong(r_.integer(n)));
        break;
      case bplist::Reader::Real:
        v = QVariant(r_.real(n));
        break;
      case bplist::Reader::Date: {
        // The range test needs isfinite first: NaN fails both comparisons and would otherwise
        // reach llround, which has no defined answer for it. floor matches the rounding down in
        // newDate, so -2147483648.5 becomes -2147483649 and is refused.
        const double seconds = r_.date(object);
        // The dates a property list can be written with again: whole seconds from 2001 in 32
        // bits (1933 to 2069), so that what is read can always be saved.
        if (!std::isfinite(seconds) || std::floor(seconds) < double(std::numeric_limits<int32_t>::min()) ||
            std::floor(seconds) > double(std::numeric_limits<int32_t>::max()))
          return fail(QStringLiteral("the property list holds a date out of range"));
        v = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + plistnode::kReferenceDateMSecsSinceEpoch,
                                           Qt::UTC);
        break;
      }
      case bplist::Reader::Data:
        v = QVariant(r_.data(n));
        break;
      case bplist::Reader::String:
        v = QVariant(soundText(r_.string(n)));
        break;
      case bplist::Reader::Uid:
        v = QVariant::fromValue(PropertyListUid{r_.uid(n)});
        break;
      case bplist::Reader::Array:
      case bplist::Reader::Set: {
        QVariantList list;
        list.reserve(qsizetype(n.length));
        for (quint64 i = 0; i < n.length; ++i) {
          QVariant item = value(r_.element(n, i), depth + 1);
          if (!item.isValid()) return {};
          list.append(std::move(item));
        }
        v = QVariant(std::move(list));
        break;
      }
      case bplist::Reader::Dictionary: {
        QVariantMap map;
        for (quint64 i = 0; i < n.length; ++i) {
          // Keys are ordinary objects and go through the same cache. An invalid key has already
          // recorded its reason, so only a valid value of the wrong type adds one.
          const QVariant key = value(r_.key(n, i), depth + 1);
          if (key.typeId() != QMetaType::QString)
            return key.isValid() ? fail(QStringLiteral("the binary property list is damaged (a dictionary key is not a string)"))
                                 : QVariant();
          QVariant item = value(r_.value(n, i), depth + 1);
          if (!item.isValid()) return {};
          map.insert(key.toString(), std::move(item));
        }
        v = QVariant(std::move(map));
        break;
      }
      default:
        return fail(QStringLiteral("the property list holds a value of unknown type"));
    }
    // Reached only when the object is complete, so a failure leaves nothing partial behind for
    // later references to pick up.
    made_[object] = v;
    done_[object] = true;
    return v;
  }

 private:
  QVariant fail(const QString& why) {
    if (error_ && error_->isEmpty()) *error_ = why;
    return {};
  }
  // UTF-16 text as stored may hold halves of surrogate pairs alone: they read as U+FFFD, as
  // they do in the XML form.
  static QString soundText(QString s) {
    // A proper pair is skipped as a whole by the extra ++i, and a lone half is replaced: the units
    // 0xD83D 0x0041 become U+FFFD and A.
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s.at(i);
      if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        ++i;
      } else if (c.isSurrogate()) {
        s[i] = QChar::ReplacementCharacter;
      }
    }
    return s;
  }

  const bplist::Reader& r_;
  const int maxDepth_;
  QString* error_;
  std::vector<QVariant> made_;
  std::vector<bool> done_;
};

// Copies the value into the closed set of types the emitters know, or answers invalid with a
// reason. error must not be null, since fail reads it; the public callers pass a string of their
// own. A null value counts as failure at every level, so one inside a list refuses the entire
// list.
QVariant normalize(const QVariant& value, int depth, QString* error) {
  auto fail = [error](const QString& what) {
    if (error->isEmpty()) *error = what;
    return QVariant();
  };
  if (depth > PropertyListLimits().maxDepth)
    return fail(QStringLiteral("the value is nested deeper than %1 levels").arg(PropertyListLimits().maxDepth));
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::UInt:
      return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // The emitters take signed 64-bit integers, so 9223372036854775807 is the last value
      // accepted; one more would turn negative.
      if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
        return fail(QStringLiteral("the integer %1 is too large for a property list").arg(value.toULongLong()));
      return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return QVariant(value.toDouble());
    case QMetaType::QString: {
      const QString s = value.toString();
      if (s.contains(QChar(0))) return fail(QStringLiteral("a string contains a NUL character"));
      return s;
    }
    case QMetaType::QByteArray:
      return QVariant(value.toByteArray());
    case QMetaType::QDateTime: {
      const QDateTime d = value.toDateTime();
      // libplist holds dates as 32-bit seconds around 2001: 1933 to 2069.
      plistnode::Owned check(plistnode::newDate(d));
      if (!check)
        return fail(QStringLiteral("the date %1 cannot be stored in a property list").arg(d.toString(Qt::ISODate)));
      // Keeps the instant to the millisecond but drops the zone, so dates equal in time are
      // written alike.
      return QDateTime::fromMSecsSinceEpoch(d.toMSecsSinceEpoch(), Qt::UTC);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      QVariantList out;
      for (const QVariant& e : value.toList()) {
        QVariant n = normalize(e, depth + 1, error);
        if (!n.isValid()) return {};
        out.append(n);
      }
      return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      QVariantMap out;
      // Going through QVariantMap sorts the keys, so a QVariantHash is written in a fixed order.
      const QVariantMap in = value.toMap();
      for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.key().contains(QChar(0))) return fail(QStringLiteral("a dictionary key contains a NUL character"));
        QVariant n = normalize(it.value(), depth + 1, error);
        if (!n.isValid()) return {};
        out.insert(it.key(), n);
      }
      return out;
    }
    default:
      break;
  }
  // Types of our own have no constant id for a case label, so they are compared after the switch.
  if (value.metaType() == QMetaType::fromType<Dictionary>()) {
    QVariantMap out;
    for (const auto& [k, v] : value.value<Dictionary>()) {
      // Dictionary holds its keys as variants, property lists take only strings. The type is
      // tested rather than converted, since 1 and "1" would otherwise fall together.
      if (k.metaType().id() != QMetaType::QString)
        return fail(QStringLiteral("a property list dictionary key must be a string"));
      QVariant n = normalize(v, depth + 1, error);
      if (!n.isValid()) return {};
      out.insert(k.toString(), n);
    }
    return out;
  }
  if (value.metaType() == QMetaType::fromType<PropertyListUid>()) return value;
  if (!value.isValid()) return fail(QStringLiteral("a property list cannot hold a null value"));
  return fail(QStringLiteral("a property list cannot hold a value of type %1")
                  .arg(QString::fromLatin1(value.typeName())));
}

}  // namespace

namespace PropertyList {

QVariant read(const QByteArray& data, QString* error, PropertyListFormat* format, const PropertyListLimits& limits) {
  QString why;
  QVariant result;
  const bool binary = data.size() >= 8 && memcmp(data.constData(), "bplist00", 8) == 0;
  if (!binary) {
    Owned root = plistnode::parse(data, limits, &why, format);
    if (root) result = toVariant(root.get(), 0, limits.maxDepth, &why);
  } else {
    if (format) *format = PropertyListFormat::Binary;
    bplist::Reader reader;
    // The size is compared before anything walks the data, and && lets the reader open only what
    // checkBinary accepted.
    if (data.size() > limits.maxBytes)
      why = QStringLiteral("the property list is too large (%1 bytes)").arg(data.size());
    else if (plistnode::checkBinary(data.constData(), size_t(data.size()), limits.maxDepth, &why) && reader.open(data, &why))
      result = BinaryTree(reader, limits.maxDepth, &why).value(reader.top(), 0);
  }
  if (!result.isValid() && why.isEmpty()) why = QStringLiteral("the property list is damaged");
  if (error) *error = result.isValid() ? QString() : why;
  return result;
}

QByteArray write(const QVariant& root, PropertyListFormat format, QString* error) {
  QString why;
  // The whole tree is normalized before the first byte is produced, so a bad value deep inside
  // gives an empty result, not partial output.
  const QVariant tree = normalize(root, 0, &why);
  QByteArray out;
  if (tree.isValid()) {
    if (format == PropertyListFormat::Binary) {
      bplist::Writer w;
      const auto top = emitBinary(w, tree);
      out = w.finish(top);
    } else if (Owned node = emitNodes(tree)) {
      out = plistnode::serializeXml(node.get());
      if (out.isEmpty()) why = QStringLiteral("the property list could not be written");
    }
  }
  if (error) *error = out.isEmpty() ? why : QString();
  return out;
}

QVariant readFile(const QString& path, QString* error, PropertyListFormat* format) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return {};
  }
  const PropertyListLimits limits;
  // Tested before readAll, so a huge file is refused without being loaded; read tests again the
  // bytes actually received.
  if (file.size() > limits.maxBytes) {
    if (error) *error = QStringLiteral("%1 is too large for a property list").arg(path);
    return {};
  }
  QString why;
  QVariant v = read(file.readAll(), &why, format, limits);
  // read leaves why empty on success, so the empty string doubles as the success test, and a real
  // reason gets the path in front.
  if (error) *error = why.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(path, why);
  return v;
}

bool writeFile(const QString& path, const QVariant& root, PropertyListFormat format, QString* error) {
  QString why;
  // Serialises before touching the disk: a value that cannot be stored creates no folder and
  // leaves an existing file as it was.
  const QByteArray bytes = write(root, format, &why);
  if (bytes.isEmpty()) {
    if (error) *error = why;
    return false;
  }
  if (!System::ensureFolder(QFileInfo(path).absolutePath())) {
    if (error) *error = QStringLiteral("cannot create the folder of %1").arg(path);
    return false;
  }
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and puts it in place in commit, so a short write leaves
  // the old file as it was. The order of the || terms lets commit run only after all bytes were
  // accepted.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    logCallError("QSaveFile::commit", file.error());
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  if (error) error->clear();
  return true;
}

// Does the full conversion and drops the result; code that needs the value as well can call
// normalized once instead.
bool isPropertyList(const QVariant& value) { return normalized(value).isValid(); }

// Shows a caller beforehand what write would store: integers widened to qlonglong, dates in UTC,
// hashes as maps.
QVariant normalized(const QVariant& value, QString* error) {
  QString why;
  QVariant out = normalize(value, 0, &why);
  if (error) *error = out.isValid() ? QString() : why;
  return out;
}

}  // namespace PropertyList

}  // namespace tvx
