/*
 * Turns pasteboard values into bytes and back, refusing whatever breaks the shared bounds or the
 * rules of its own type. Most encoders go through encodeChecked, which normalizes the value, runs
 * checkTree and the type's check, then writes a binary property list; the application-wide copy
 * makes its checks itself and becomes a keyed archive. Decoders read, run checkTree and then the
 * same type check, but paths and helper lines first try an in-place reader. Refusals come back as
 * empty bytes or nullopt, with the reason in the optional error string. No changing state is kept
 * between calls.
 */
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <cstring>

#include "platform/foundation/BinaryPropertyListReader.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx::pasteboard {

namespace {

// Returning false lets a check refuse and give its reason in one return statement. A null error is
// allowed, and an earlier reason is overwritten.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

int typeOf(const QVariant& v) { return v.metaType().id(); }
bool isString(const QVariant& v) { return typeOf(v) == QMetaType::QString; }
bool isBool(const QVariant& v) { return typeOf(v) == QMetaType::Bool; }
// A boolean is deliberately not an integer here, so true cannot pass as the index 1 or as an
// "InsertionTime".
bool isInteger(const QVariant& v) {
  const int t = typeOf(v);
  return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::ULongLong;
}
bool isNumber(const QVariant& v) {
  const int t = typeOf(v);
  return isInteger(v) || t == QMetaType::Double || t == QMetaType::Float;
}

// Text of bounded length whose bytes were valid (bytes that were not valid text read as
// replacement characters).
bool checkText(const QString& s, QString* error) {
  // The size counts UTF-16 units, so a character outside the basic plane counts as two. A text of
  // exactly 65536 units still passes.
  if (s.size() > kMaxStringLength) return fail(error, QStringLiteral("a text longer than %1").arg(kMaxStringLength));
  // Catches unpaired surrogates, NULs and U+FFFD. A replacement character that was really in the
  // text is refused too, since it cannot be told from one left by bad bytes.
  if (!QStringView(s).isValidUtf16() || s.contains(QChar(0)) || s.contains(QChar::ReplacementCharacter))
    return fail(error, QStringLiteral("a text that is not valid"));
  return true;
}

// What every payload must satisfy whatever its type: finite numbers, valid text of bounded
// length, bounded nesting and element count, and only plain property-list values.
bool checkTree(const QVariant& v, int depth, qsizetype* elements, QString* error) {
  // One counter runs through the whole recursion and counts containers and map keys as well as
  // values: {"a": 1} costs three.
  if (++*elements > kMaxElements) return fail(error, QStringLiteral("more than %1 values").arg(kMaxElements));
  // The root is at depth 0, so a value at depth 8 passes and one at depth 9 is refused.
  if (depth > kMaxDepth) return fail(error, QStringLiteral("nested deeper than %1").arg(kMaxDepth));
  switch (typeOf(v)) {
    case QMetaType::Double:
    case QMetaType::Float:
      if (!std::isfinite(v.toDouble())) return fail(error, QStringLiteral("a number that is not finite"));
      return true;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
      return true;
    case QMetaType::QString:
      return checkText(v.toString(), error);
    case QMetaType::QVariantList: {
      const QVariantList list = v.toList();
      // A list this long must fail in the end, so it is refused before its elements are walked.
      if (list.size() > kMaxElements) return fail(error, QStringLiteral("more than %1 values").arg(kMaxElements));
      for (const QVariant& e : list) {
        if (!checkTree(e, depth + 1, elements, error)) return false;
      }
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = v.toMap();
      if (map.size() > kMaxElements) return fail(error, QStringLiteral("more than %1 values").arg(kMaxElements));
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A key is checked as a string value of its own, which puts it under the text rules and
        // makes it count as an element.
        if (!checkTree(QVariant(it.key()), depth + 1, elements, error)) return false;
        if (!checkTree(it.value(), depth + 1, elements, error)) return false;
      }
      return true;
    }
    // Anything else ends here, an invalid variant and a QStringList included; lists of strings
    // have to arrive as a QVariantList.
    default:
      return fail(error, QStringLiteral("a value of type %1").arg(QString::fromLatin1(v.typeName())));
  }
}

// Starts a fresh count, so the element bound applies to one payload and not across calls.
bool checkTree(const QVariant& v, QString* error) {
  qsizetype elements = 0;
  return checkTree(v, 0, &elements, error);
}

// Reads a binary property list payload and checks it as a whole.
std::optional<QVariant> readPlist(const QByteArray& data, QString* error) {
  QString why;
  PropertyListFormat format = PropertyListFormat::Binary;
  PropertyListLimits limits;
  // checkTree can only judge a tree that has already been built, so the depth bound is handed to
  // the reader as well.
  limits.maxDepth = kMaxDepth;
  const QVariant v = PropertyList::read(data, &why, &format, limits);
  if (!v.isValid()) {
    fail(error, QStringLiteral("not a property list: %1").arg(why));
    return std::nullopt;
  }
  if (!checkTree(v, error)) return std::nullopt;
  return v;
}

// Empty bytes mean failure. That is unambiguous, because even the smallest binary property list
// has a header and a trailer.
QByteArray writePlist(const QVariant& v, QString* error) {
  QString why;
  QByteArray data = PropertyList::write(v, PropertyListFormat::Binary, &why);
  if (data.isEmpty()) fail(error, why);
  return data;
}

// A path from the root of the file system (Qt's resource paths, ":/…", name no file).
bool isAbsolutePath(QStringView path) { return path.startsWith(u'/'); }

// A null `out` means check only, which is how encodePaths uses it. Otherwise `out` is written only
// once every path has passed, so a refusal leaves the caller's list as it was.
bool checkPaths(const QVariant& v, QStringList* out, QString* error) {
  if (typeOf(v) != QMetaType::QVariantList) return fail(error, QStringLiteral("the paths are not an array"));
  const QVariantList list = v.toList();
  if (list.isEmpty()) return fail(error, QStringLiteral("no paths"));
  QStringList paths;
  paths.reserve(list.size());
  for (const QVariant& e : list) {
    if (!isString(e)) return fail(error, QStringLiteral("a path that is not a string"));
    const QString p = e.toString();
    if (!isAbsolutePath(p)) return fail(error, QStringLiteral("a path that is not absolute"));
    paths.append(p);
  }
  if (out) *out = std::move(paths);
  return true;
}

bool checkEffect(const QVariantMap& item, QString* error) {
  // The key's presence is enough to refuse the item, even when its list of children is empty.
  if (item.contains(QStringLiteral("children"))) return fail(error, QStringLiteral("a group of effects"));
  if (!isString(item.value(QStringLiteral("displayName"))))
    return fail(error, QStringLiteral("an effect without a display name"));
  const QVariant audio = item.value(QStringLiteral("audio"));
  if (audio.isValid() && !isBool(audio)) return fail(error, QStringLiteral("\"audio\" is not a boolean"));
  // A missing "audio" reads as false, so an item without the key is judged as a video effect and
  // needs a non-empty "name". An audio effect needs its two integer codes instead, and its "name"
  // is not looked at.
  if (audio.toBool()) {
    if (!isInteger(item.value(QStringLiteral("filter"))) || !isInteger(item.value(QStringLiteral("AudioUnitType"))))
      return fail(error, QStringLiteral("an audio effect without its unit codes"));
  } else {
    const QVariant name = item.value(QStringLiteral("name"));
    if (!isString(name) || name.toString().isEmpty())
      return fail(error, QStringLiteral("a video effect without a filter name"));
  }
  return true;
}

bool checkAnimationGroup(const QVariantMap& preset, QString* error) {
  if (!isString(preset.value(QStringLiteral("Name")))) return fail(error, QStringLiteral("a preset without a name"));
  const QVariant insertion = preset.value(QStringLiteral("InsertionTime"));
  if (!isInteger(insertion)) return fail(error, QStringLiteral("\"InsertionTime\" is not an integer"));
  const qint64 mode = insertion.toLongLong();
  // Only 0, 1 and 3 are accepted; 2 is refused like any other number.
  if (mode != 0 && mode != 1 && mode != 3)
    return fail(error, QStringLiteral("unknown \"InsertionTime\" %1").arg(mode));
  const QVariant steps = preset.value(QStringLiteral("Steps"));
  if (typeOf(steps) != QMetaType::QVariantList || steps.toList().isEmpty())
    return fail(error, QStringLiteral("a preset without steps"));
  for (const QVariant& step : steps.toList()) {
    if (typeOf(step) != QMetaType::QVariantMap) return fail(error, QStringLiteral("a step that is not a dictionary"));
    // Only the presence and the type of "Time" are checked here. That it is finite comes from
    // checkTree, which has to run first; sign and order are left to whoever applies the preset.
    if (!isNumber(step.toMap().value(QStringLiteral("Time"))))
      return fail(error, QStringLiteral("a step without a time"));
  }
  return true;
}

bool checkHelperLines(const QVariant& v, QString* error) {
  if (typeOf(v) != QMetaType::QVariantList || v.toList().isEmpty())
    return fail(error, QStringLiteral("the helper lines are not an array"));
  for (const QVariant& e : v.toList()) {
    if (typeOf(e) != QMetaType::QVariantMap)
      return fail(error, QStringLiteral("a helper line that is not a dictionary"));
    const QVariantMap line = e.toMap();
    if (!isBool(line.value(QStringLiteral("vertical"))))
      return fail(error, QStringLiteral("a helper line without \"vertical\""));
    const QVariant position = line.value(QStringLiteral("position"));
    // A missing key reads as an invalid variant, which is how "position" stays optional while one
    // of the wrong type is still refused. Whole and fractional numbers both pass.
    if (position.isValid() && !isNumber(position))
      return fail(error, QStringLiteral("a helper line's position is not a number"));
  }
  return true;
}

// Unlike the paths, an empty array passes. Order and duplicates are kept as they come.
bool checkIndexes(const QVariant& v, QList<qint64>* out, QString* error) {
  if (typeOf(v) != QMetaType::QVariantList) return fail(error, QStringLiteral("the indexes are not an array"));
  QList<qint64> indexes;
  for (const QVariant& e : v.toList()) {
    // The sign is tested after conversion to qint64, so an unsigned value beyond the signed range
    // turns negative and is refused too.
    if (!isInteger(e) || e.toLongLong() < 0)
      return fail(error, QStringLiteral("an index that is not a whole number of 0 or more"));
    indexes.append(e.toLongLong());
  }
  if (out) *out = std::move(indexes);
  return true;
}

// One non-empty identifier for each of `count` indexes.
bool checkUniqueIDs(const QVariant& v, qsizetype count, QStringList* out, QString* error) {
  // Both list types are taken because encodeApplicationWideCopy passes its QStringList directly,
  // while a decoded archive gives a QVariantList.
  if (typeOf(v) != QMetaType::QVariantList && typeOf(v) != QMetaType::QStringList)
    return fail(error, QStringLiteral("the identifiers are not an array"));
  const QVariantList list = v.toList();
  // Identifiers belong to indexes by position, so three indexes with two identifiers are refused,
  // while none of either passes.
  if (list.size() != count) return fail(error, QStringLiteral("not one identifier for each index"));
  QStringList ids;
  ids.reserve(list.size());
  for (const QVariant& e : list) {
    if (!isString(e) || e.toString().isEmpty()) return fail(error, QStringLiteral("an identifier that is not a text"));
    ids.append(e.toString());
  }
  if (out) *out = std::move(ids);
  return true;
}

QVariantList toVariantList(const QList<qint64>& indexes) {
  QVariantList list;
  list.reserve(indexes.size());
  for (qint64 i : indexes) list.append(QVariant(qlonglong(i)));
  return list;
}

// Encoding runs the decoder's own checks, so what we write we can read.
template <class Check> QByteArray encodeChecked(const QVariant& value, Check check, QString* error) {
  QString why;
  // The checks and the writer all work on this normalized value, so what was checked is exactly
  // what gets written.
  const QVariant normal = PropertyList::normalized(value, &why);
  if (!normal.isValid()) {
    fail(error, why);
    return {};
  }
  // checkTree runs first, so the type's check only sees bounded, plain values. `check` sets the
  // reason itself through the error pointer it captured.
  if (!checkTree(normal, error) || !check(normal)) return {};
  return writePlist(normal, error);
}

// ---- reading in place ------------------------------------------------------------------------
// The large payloads (paths, helper lines) are read straight from the binary property list with
// the checks made while reading, without a generic tree first. A payload these readers do not
// find plainly sound or plainly broken (another type, key or encoding) goes to the generic
// reader, whose checks give the verdict and the reason. Plainly broken is a text holding a NUL:
// the generic reader would cut the text there and take what is left.

enum class InPlace { Accepted, Refused, Undecided };

// ASCII bytes, eight at a time: whether any has its high bit set, and whether any is NUL.
struct AsciiFaults {
  bool high = false;
  bool nul = false;
};
// Findings from all bytes are gathered with OR and judged once at the end, so the loop has no
// early exit.
AsciiFaults asciiFaults(const unsigned char* bytes, size_t length) {
  constexpr quint64 kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  quint64 high = 0, zero = 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    quint64 w;
    // The bytes may start at any offset in the payload; memcpy reads a word without needing
    // alignment.
    std::memcpy(&w, bytes + i, 8);
    high |= w & kHigh;
    // For a byte 0x00 the subtraction gives 0xFF and the complement 0xFF, so its top bit stays
    // set; for 0x41 they give 0x40 and 0xBE, which leave nothing. A borrow can also mark a 0x01
    // just above a zero byte, which does no harm, as the question is only whether any zero exists.
    zero |= (w - kLow) & ~w & kHigh;  // set for a zero byte (exact when no high bit is set)
  }
  // Takes the up to seven bytes left over: with 19 bytes, two words cover 16 and this loop the
  // last 3.
  for (; i < length; ++i) {
    high |= bytes[i] & 0x80u;
    zero |= bytes[i] == 0;
  }
  AsciiFaults f;
  f.high = high != 0;
  // With a high bit about, the zero test may err; look at the bytes themselves then.
  f.nul = f.high ? std::memchr(bytes, 0, length) != nullptr : zero != 0;
  return f;
}

// A string object's text when it passes checkText. `data` is what the reader opened: a node's
// bytes lie at its offset there (the reader has checked that they fit).
InPlace plainText(const bplist::Reader& r, const QByteArray& data, quint64 object, QString* out) {
  const bplist::Reader::Node n = r.node(object);
  // The length is bounded before anything is read or copied. An overlong text is left undecided so
  // that the generic reader supplies the reason.
  if (n.type != bplist::Reader::String || n.length > quint64(kMaxStringLength)) return InPlace::Undecided;
  // In a binary property list the high nibble 0x5 marks an ASCII string of one byte a character,
  // so its raw bytes can be checked without decoding them first.
  if ((n.marker >> 4) == 0x5) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + n.at;
    const AsciiFaults faults = asciiFaults(bytes, size_t(n.length));
    if (faults.nul) return InPlace::Refused;
    // A byte above 0x7F does not belong in an ASCII string; what to make of it is left to the
    // generic reader.
    if (faults.high) return InPlace::Undecided;
    *out = QString::fromLatin1(reinterpret_cast<const char*>(bytes), qsizetype(n.length));
    return InPlace::Accepted;
  }
  QString s = r.string(n);
  // Has to come before checkText, which also fails on a NUL: the result would then be Undecided,
  // and the generic reader would accept the shortened text.
  if (s.contains(QChar(0))) return InPlace::Refused;
  if (!checkText(s, nullptr)) return InPlace::Undecided;
  *out = std::move(s);
  return InPlace::Accepted;
}

InPlace readPathsInPlace(const QByteArray& data, QStringList* out) {
  bplist::Reader r;
  if (!r.open(data, nullptr)) return InPlace::Undecided;
  const bplist::Reader::Node top = r.node(r.top());
  const quint64 n = r.count(top);
  // The extra one is the array itself, counted as checkTree counts it: 99999 paths make 100000
  // values and pass, one more is left to the generic reader to refuse.
  if (top.type != bplist::Reader::Array || n == 0 || n + 1 > quint64(kMaxElements)) return InPlace::Undecided;
  QStringList paths;
  paths.reserve(qsizetype(n));
  for (quint64 i = 0; i < n; ++i) {
    QString path;
    const InPlace text = plainText(r, data, r.element(top, i), &path);
    // The first text that is not accepted ends the reading, and the paths gathered so far are
    // dropped. Refused is final for decodePaths, while Undecided makes it start again with the
    // generic reader.
    if (text != InPlace::Accepted) return text;
    if (!isAbsolutePath(path)) return InPlace::Undecided;
    paths.append(std::move(path));
  }
  *out = std::move(paths);
  return InPlace::Accepted;
}

// Nullopt here means undecided, not refused, which is why there is no error parameter:
// decodeHelperLines then runs the generic reader for the verdict and the reason.
std::optional<QVariantList> readHelperLinesInPlace(const QByteArray& data) {
  static const QString vertical = QStringLiteral("vertical");
  static const QString position = QStringLiteral("position");
  bplist::Reader r;
  if (!r.open(data, nullptr)) return std::nullopt;
  const bplist::Reader::Node top = r.node(r.top());
  const quint64 n = r.count(top);
  if (top.type != bplist::Reader::Array || n == 0) return std::nullopt;
  QVariantList lines;
  lines.reserve(qsizetype(n));
  // Starts at one for the outer array, to match checkTree's count.
  quint64 elements = 1;
  for (quint64 i = 0; i < n; ++i) {
    const bplist::Reader::Node line = r.node(r.element(top, i));
    const quint64 entries = r.count(line);
    if (line.type != bplist::Reader::Dictionary || entries > 2) return std::nullopt;
    // A record costs one for itself and two for each entry, its key and its value. With both keys
    // that is 5, so two such lines bring the total to 11.
    elements += 1 + 2 * entries;
    if (elements > quint64(kMaxElements)) return std::nullopt;
    std::optional<bool> isVertical;
    std::optional<QVariant> at;
    for (quint64 e = 0; e < entries; ++e) {
      const quint64 key = r.key(line, e);
      const bplist::Reader::Node value = r.node(r.value(line, e));
      // An optional that is already filled marks its key as seen, so a repeated key matches
      // neither branch and falls through to the last one.
      if (!isVertical && r.asciiEquals(key, "vertical", 8)) {
        if (value.type != bplist::Reader::Boolean) return std::nullopt;
        isVertical = r.boolean(value);
      } else if (!at && r.asciiEquals(key, "position", 8)) {
        if (value.type == bplist::Reader::Integer && value.length <= 3) {
          at = QVariant(qlonglong(r.integer(value)));
        } else if (value.type == bplist::Reader::Real) {
          const double d = r.real(value);
          // Left undecided so that checkTree refuses it with its own reason.
          if (!std::isfinite(d)) return std::nullopt;
          at = QVariant(d);
        } else {
          return std::nullopt;
        }
      } else {
        return std::nullopt;  // another key, or one of the two again
      }
    }
    // Also catches an empty dictionary, for which the loop above never ran.
    if (!isVertical) return std::nullopt;
    QVariantMap record;
    record.insert(vertical, *isVertical);
    // A missing position is left out of the record instead of being given a default, so the
    // receiver can tell it was not set.
    if (at) record.insert(position, *at);
    lines.append(QVariant(std::move(record)));
  }
  return lines;
}

// `what` only fills in the message, as in "the effect is not a dictionary". The entries are left
// for the caller to check.
std::optional<QVariantMap> readDictionary(const QByteArray& data, const QString& what, QString* error) {
  auto v = readPlist(data, error);
  if (!v) return std::nullopt;
  if (typeOf(*v) != QMetaType::QVariantMap) {
    fail(error, QStringLiteral("the %1 is not a dictionary").arg(what));
    return std::nullopt;
  }
  return v->toMap();
}

}  // namespace

QString mimeType(const QString& type) { return QStringLiteral("application/x-tavolux.") + type; }

// ---- encoders ----------------------------------------------------------------------------------

QByteArray encodePaths(const QStringList& paths, QString* error) {
  // The strings are repacked because checkPaths accepts only a QVariantList. The same error
  // pointer goes to the lambda and to encodeChecked, so whichever refuses can give the reason.
  return encodeChecked(
      QVariant(QVariantList(paths.cbegin(), paths.cend())),
      [error](const QVariant& v) { return checkPaths(v, nullptr, error); }, error);
}

QByteArray encodeEffect(const QVariantMap& item, QString* error) {
  // Working on a copy leaves the caller's item with its preview. The entry goes before the checks,
  // so neither its type nor its size can get the effect refused.
  QVariantMap copy = item;
  copy.remove(QStringLiteral("preview"));
  return encodeChecked(
      QVariant(copy), [error](const QVariant& v) { return checkEffect(v.toMap(), error); }, error);
}

QByteArray encodeAnimationGroup(const QVariantMap& preset, QString* error) {
  return encodeChecked(
      QVariant(preset), [error](const QVariant& v) { return checkAnimationGroup(v.toMap(), error); }, error);
}

QByteArray encodeHelperLines(const QVariantList& lines, QString* error) {
  return encodeChecked(
      QVariant(lines), [error](const QVariant& v) { return checkHelperLines(v, error); }, error);
}

// An empty list is a valid value and encodes as an empty array.
QByteArray encodeClipIndexes(const QList<qint64>& indexes, QString* error) {
  return encodeChecked(
      QVariant(toVariantList(indexes)), [error](const QVariant& v) { return checkIndexes(v, nullptr, error); }, error);
}

QByteArray encodeApplicationWideCopy(const ApplicationWideCopy& copy, QString* error) {
  QString why;
  // checkTree's own reason goes into `why` and is dropped; the caller gets one message for an
  // empty, overlong or invalid identifier.
  if (copy.document.isEmpty() || !checkTree(QVariant(copy.document), &why)) {
    fail(error, QStringLiteral("no usable document identifier"));
    return {};
  }
  if (!checkIndexes(QVariant(toVariantList(copy.indexes)), nullptr, error)) return {};
  // Compared against the indexes, so Paste can rely on finding an identifier beside each one.
  if (!checkUniqueIDs(QVariant(copy.uniqueIDs), copy.indexes.size(), nullptr, error)) return {};
  const QVariantMap root{{QStringLiteral("indexes"), toVariantList(copy.indexes)},
                         {QStringLiteral("document"), copy.document},
                         {QStringLiteral("uniqueIDs"), QVariant(QVariantList(copy.uniqueIDs.cbegin(), copy.uniqueIDs.cend()))}};
  return archivedDataWithRootObject(QVariant(root), error);
}

QByteArray encodeEffectName(const QString& name, QString* error) {
  // fail returns false and is reached only for an empty name, so this one expression both decides
  // and reports.
  return encodeChecked(
      QVariant(name),
      [error](const QVariant& v) { return !v.toString().isEmpty() || fail(error, QStringLiteral("no effect name")); },
      error);
}

// ---- decoders ----------------------------------------------------------------------------------

std::optional<QStringList> decodePaths(const QByteArray& data, QString* error) {
  QStringList inPlace;
  switch (readPathsInPlace(data, &inPlace)) {
    case InPlace::Accepted:
      return inPlace;
    case InPlace::Refused:
      // The same wording as checkText, so the reason does not depend on which reader found the
      // fault.
      fail(error, QStringLiteral("a text that is not valid"));
      return std::nullopt;
    case InPlace::Undecided:
      break;
  }
  // Reached only when undecided; the payload is read again from its start. If reading fails, `v`
  // is empty and checkPaths is not called, which keeps the reader's reason.
  auto v = readPlist(data, error);
  QStringList paths;
  if (!v || !checkPaths(*v, &paths, error)) return std::nullopt;
  return paths;
}

std::optional<QVariantMap> decodeEffect(const QByteArray& data, QString* error) {
  auto item = readDictionary(data, QStringLiteral("effect"), error);
  // The preview is still in the item while readDictionary checks the tree, so a malformed one
  // refuses the whole payload before it could be dropped.
  if (!item || !checkEffect(*item, error)) return std::nullopt;
  // The library's preview picture never travels; a foreign payload's is dropped as well.
  item->remove(QStringLiteral("preview"));
  return item;
}

std::optional<QVariantMap> decodeAnimationGroup(const QByteArray& data, QString* error) {
  auto preset = readDictionary(data, QStringLiteral("preset"), error);
  if (!preset || !checkAnimationGroup(*preset, error)) return std::nullopt;
  return preset;
}

std::optional<QVariantList> decodeHelperLines(const QByteArray& data, QString* error) {
  // Success leaves `error` untouched. An empty array also falls through, and checkHelperLines then
  // refuses it. Records with further keys pass only on the generic way, which hands those keys on
  // to the caller.
  if (auto lines = readHelperLinesInPlace(data)) return lines;
  auto v = readPlist(data, error);
  if (!v || !checkHelperLines(*v, error)) return std::nullopt;
  return v->toList();
}

// Indexes are known to be 0 or more, but not to exist: the length of the object list is unknown
// here, so the caller has to check the upper end.
std::optional<QList<qint64>> decodeClipIndexes(const QByteArray& data, QString* error) {
  auto v = readPlist(data, error);
  QList<qint64> indexes;
  if (!v || !checkIndexes(*v, &indexes, error)) return std::nullopt;
  return indexes;
}

std::optional<ApplicationWideCopy> decodeApplicationWideCopy(const QByteArray& data, QString* error) {
  QString why;
  // Nothing of ours is made from a clipboard: plain dictionaries, arrays, strings and numbers.
  const QVariant root = unarchiveObjectWithData(data, {}, &why);
  if (!root.isValid()) {
    fail(error, QStringLiteral("not a usable archive: %1").arg(why));
    return std::nullopt;
  }
  // The archive does not come through readPlist, so the shared bounds have to be applied here
  // before any field is used.
  if (!checkTree(root, error)) return std::nullopt;
  if (typeOf(root) != QMetaType::QVariantMap) {
    fail(error, QStringLiteral("the copied clips are not a dictionary"));
    return std::nullopt;
  }
  const QVariantMap map = root.toMap();
  ApplicationWideCopy copy;
  const QVariant document = map.value(QStringLiteral("document"));
  if (!isString(document) || document.toString().isEmpty()) {
    fail(error, QStringLiteral("the copied clips name no document"));
    return std::nullopt;
  }
  copy.document = document.toString();
  // A missing key gives an invalid variant, which is refused as not being an array. The indexes
  // must be read before the identifiers, whose number is measured against them.
  if (!checkIndexes(map.value(QStringLiteral("indexes")), &copy.indexes, error)) return std::nullopt;
  if (!checkUniqueIDs(map.value(QStringLiteral("uniqueIDs")), copy.indexes.size(), &copy.uniqueIDs, error))
    return std::nullopt;
  return copy;
}

std::optional<QString> decodeEffectName(const QByteArray& data, QString* error) {
  auto v = readPlist(data, error);
  if (!v) return std::nullopt;
  if (!isString(*v) || v->toString().isEmpty()) {
    fail(error, QStringLiteral("the effect name is not a text"));
    return std::nullopt;
  }
  return v->toString();
}

// ---- QMimeData ---------------------------------------------------------------------------------

void setPayload(QMimeData& mime, const QString& type, const QByteArray& payload) {
  mime.setData(mimeType(type), payload);
}

bool hasType(const QMimeData& mime, const QString& type) { return mime.hasFormat(mimeType(type)); }

// A missing type and an empty marker payload both give empty bytes; hasType tells them apart.
QByteArray payload(const QMimeData& mime, const QString& type) { return mime.data(mimeType(type)); }

void setFileNames(QMimeData& mime, const QStringList& paths) {
  QList<QUrl> urls;
  urls.reserve(paths.size());
  // fromLocalFile treats the text as a path, so a "#" or "%" in a file name is escaped instead of
  // being read as part of an address.
  for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
  mime.setUrls(urls);
}

// Entries that are merely not usable local files are skipped, but badly encoded text or too many
// paths refuse the whole list.
std::optional<QStringList> fileNames(const QMimeData& mime, QString* error) {
  if (!mime.hasFormat(kFileNamesMimeType)) {
    fail(error, QStringLiteral("no file names"));
    return std::nullopt;
  }
  const QByteArray text = mime.data(kFileNamesMimeType);
  // Invalid bytes decode as replacement characters, so the text does not encode back the same.
  const QString decoded = QString::fromUtf8(text);
  // A lone byte 0xFF, for example, decodes to U+FFFD, which encodes back as the three bytes EF BF
  // BD, so the comparison fails.
  if (decoded.toUtf8() != text) {
    fail(error, QStringLiteral("the file names are not valid UTF-8"));
    return std::nullopt;
  }
  QStringList paths;
  // text/uri-list: one address a line; lines starting with "#" are comments.
  for (QStringView line : QStringView(decoded).split(QLatin1Char('\n'))) {
    // Lines of this format end in CR LF; splitting at LF leaves the CR, which trimming removes.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QUrl url(line.toString(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // Escaped bytes that are not UTF-8 come back as replacement characters: no file has that name.
    if (path.contains(QChar::ReplacementCharacter)) {
      fail(error, QStringLiteral("the file names are not valid UTF-8"));
      return std::nullopt;
    }
    // An escaped %00 becomes a real NUL in the path, which system calls would take as its end.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) continue;
    // Tested before appending, so exactly kMaxElements paths pass and one more refuses the list
    // instead of cutting it short. Skipped lines do not count.
    if (paths.size() == kMaxElements) {
      fail(error, QStringLiteral("more than %1 file names").arg(kMaxElements));
      return std::nullopt;
    }
    paths.append(path);
  }
  if (paths.isEmpty()) {
    fail(error, QStringLiteral("no local file among the file names"));
    return std::nullopt;
  }
  return paths;
}

}  // namespace tvx::pasteboard
