/*
 * Archives index sets as runs of consecutive indexes and reads them back. Encoding writes the run
 * count, then two integers for a single run or packed bytes for several; decoding checks the runs
 * before it builds a set. The two archive functions register the codec first, so they also work
 * when called during static initialisation, before this file's own registration has run.
 */
#include "platform/ui/IndexSetCodec.h"

#include <QVariant>
#include <utility>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

namespace {

using Run = std::pair<qint64, qint64>;  // location, length

// The indexes 2, 3, 4, 7, met in that order, become the runs (2, 3) and (7, 1).
std::vector<Run> runsOf(const IndexSet& set) {
  std::vector<Run> runs;
  for (qsizetype i : set) {
    if (!runs.empty() && runs.back().first + runs.back().second == i)
      ++runs.back().second;
    else
      runs.push_back({i, 1});
  }
  return runs;
}

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes the
// bytes AC 02.
void appendNumber(QByteArray& out, quint64 v) {
  do {
    char byte = char(v & 0x7f);
    v >>= 7;
    if (v) byte = char(byte | 0x80);
    out.append(byte);
  } while (v);
}

// Fails when the data ends inside a number or when ten bytes pass without a last one. On success
// pos stands on the next number.
bool readNumber(const QByteArray& data, qsizetype& pos, quint64* out) {
  quint64 v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= data.size()) return false;
    const auto byte = quint8(data[pos++]);
    v |= quint64(byte & 0x7f) << shift;
    if (!(byte & 0x80)) {
      *out = v;
      return true;
    }
  }
  return false;
}

void encodeIndexSet(KeyedArchiver& coder, const QVariant& value) {
  const std::vector<Run> runs = runsOf(value.value<IndexSet>());
  coder.encodeInt64(qint64(runs.size()), QStringLiteral("NSRangeCount"));
  // An empty set writes just its count of 0, which decodes to an empty set again.
  if (runs.size() == 1) {
    coder.encodeInt64(runs[0].first, QStringLiteral("NSLocation"));
    coder.encodeInt64(runs[0].second, QStringLiteral("NSLength"));
  } else if (runs.size() > 1) {
    QByteArray data;
    for (const Run& r : runs) {
      appendNumber(data, quint64(r.first));
      appendNumber(data, quint64(r.second));
    }
    coder.encodeData(data, QStringLiteral("NSRangeData"));
  }
}

QVariant decodeIndexSet(KeyedUnarchiver& coder) {
  const qint64 count = coder.decodeInt64ForKey(QStringLiteral("NSRangeCount"));
  if (count < 0 || count > kMaxArchivedIndexes) {
    coder.failWithError(QStringLiteral("an index set has %1 runs").arg(count));
    return {};
  }
  std::vector<Run> runs;
  if (count == 1) {
    runs.push_back({coder.decodeInt64ForKey(QStringLiteral("NSLocation")),
                    coder.decodeInt64ForKey(QStringLiteral("NSLength"))});
  } else if (count > 1) {
    const QByteArray data = coder.decodeDataForKey(QStringLiteral("NSRangeData"));
    qsizetype pos = 0;
    for (qint64 i = 0; i < count; ++i) {
      // Both numbers are compared while unsigned, so a huge one is refused before the cast could
      // make it negative.
      quint64 location = 0, length = 0;
      if (!readNumber(data, pos, &location) || !readNumber(data, pos, &length) ||
          location > quint64(kMaxArchivedIndexes) || length > quint64(kMaxArchivedIndexes)) {
        coder.failWithError(QStringLiteral("an index set has unreadable range data"));
        return {};
      }
      runs.push_back({qint64(location), qint64(length)});
    }
  }
  IndexSet set;
  // Runs must be in ascending order without overlap: after 2 + 3 the end is 4, so a run at 4 fails
  // and one at 5 passes. The total is limited as well, because a few bytes can describe a very
  // long run and the loop below adds its indexes one by one.
  qint64 total = 0, end = -1;
  for (const Run& r : runs) {
    total += r.second;
    if (r.first < 0 || r.second <= 0 || r.first <= end || total > kMaxArchivedIndexes ||
        r.first > kMaxArchivedIndexes) {
      coder.failWithError(QStringLiteral("an index set has the run %1 + %2").arg(r.first).arg(r.second));
      return {};
    }
    end = r.first + r.second - 1;
  }
  for (const Run& r : runs)
    for (qint64 i = 0; i < r.second; ++i) set.add(qsizetype(r.first + i));
  return QVariant::fromValue(set);
}

}  // namespace

void registerIndexSetValueCodec() {
  // The static's initialiser runs once, so repeated calls register a single codec.
  static const bool registered = [] {
    registerValueCodec(ValueCodec{QMetaType::fromType<IndexSet>(), QStringLiteral("NSMutableIndexSet"),
                                  {QStringLiteral("NSIndexSet")}, encodeIndexSet, decodeIndexSet});
    return true;
  }();
  (void)registered;
}

[[maybe_unused]] static const bool gIndexSetCodecRegistered = (registerIndexSetValueCodec(), true);

QByteArray archivedIndexSet(const IndexSet& set) {
  registerIndexSetValueCodec();
  return archivedDataWithRootObject(QVariant::fromValue(set));
}

bool indexSetFromArchive(const QByteArray& data, IndexSet* out, QString* error) {
  registerIndexSetValueCodec();
  QString why;
  const QVariant v = unarchiveObjectWithData(data, {}, &why);
  // Covers both a failed read, which fills in the reason, and an archive holding some other type,
  // where the reason may be empty. Either way out is left unchanged.
  if (v.metaType() != QMetaType::fromType<IndexSet>()) {
    if (error) *error = why.isEmpty() ? QStringLiteral("the archive holds no index set") : why;
    return false;
  }
  *out = v.value<IndexSet>();
  return true;
}

}  // namespace tvx
