#pragma once
// The archive form of an index set (drag data of the image browser, selections in archives):
// class "NSMutableIndexSet" (superclass "NSIndexSet") with "NSRangeCount", the number of runs
// of consecutive indexes; one run as "NSLocation" and "NSLength", several as "NSRangeData":
// for each run its location and length as unsigned base-128 numbers (seven bits a byte, low
// bits first, the high bit set on every byte but the last).
//
// Decoding checks every field: negative or overlapping runs, truncated range data and sets of
// more than kMaxArchivedIndexes indexes are archive errors. Registered when the library loads.

#include <QByteArray>

#include "platform/foundation/IndexSet.h"

namespace tvx {

inline constexpr qsizetype kMaxArchivedIndexes = qsizetype(1) << 24;

void registerIndexSetValueCodec();

// The keyed archive whose root is the set / the set of such an archive (false, with `error`,
// when the data is no archive of an index set).
QByteArray archivedIndexSet(const IndexSet& set);
bool indexSetFromArchive(const QByteArray& data, IndexSet* out, QString* error = nullptr);

}  // namespace tvx
