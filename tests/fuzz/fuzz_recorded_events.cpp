// Fuzz target: the reader of a screen recording's event lists on arbitrary archives. The input
// is unarchived as the track metadata reader does it and handed to the list preparation under
// each of the six keys; whatever it holds, the prepared lists must be in time order, hold only
// finite times, and each cursor picture must be within the size limit.
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seed archives there first
// (the checked-in corpus, tests/fuzz/corpus/recorded_events, was made so).

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "clips/RecordedEventMetadata.h"
#include "composition/CoreClasses.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

template <class E> void checkOrdered(const std::vector<E>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!std::isfinite(list[i].time)) abort();
    if (i > 0 && list[i].time < list[i - 1].time) abort();
  }
}

// Lists as the recorder writes them, one of each kind, and all kinds in one list.
void writeSeeds(const QString& folder) {
  QImage cursor(16, 16, QImage::Format_ARGB32_Premultiplied);
  cursor.fill(Qt::black);
  QByteArray tiff;
  QBuffer buffer(&tiff);
  buffer.open(QIODevice::WriteOnly);
  cursor.save(&buffer, "TIFF");
  auto at = [](double time, QVariantMap fields) {
    fields.insert(QStringLiteral("time"), time);
    return QVariant(fields);
  };
  const QVariantList locations{at(0.0, {{"point", QPointF(10, 20)}}), at(0.5, {{"point", QPointF(30, 40)}})};
  const QVariantList clicks{at(1.0, {{"point", QPointF(30, 40)}, {"eventType", 1}, {"button", 0}}),
                            at(1.1, {{"point", QPointF(30, 40)}, {"eventType", 2}, {"button", 0}})};
  const QVariantList cursors{at(0.0, {{"mouseTIFFData", tiff}, {"hotspot", QPointF(1, 1)}})};
  const QVariantList rects{at(0.2, {{"focusRect", QRectF(0, 0, 640, 480)}}),
                           at(2.0, {{"focusRect", QRectF(10, 10, 300, 200)}})};
  const QVariantList modifiers{at(0.3, {{"modifiers", 0x100000}}), at(0.6, {{"modifiers", 0}})};
  const QVariantList characters{at(0.4, {{"character", QStringLiteral("a")}, {"eventKind", 10}}),
                                at(0.45, {{"character", QStringLiteral("\r")}, {"eventKind", 10}})};
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QVariantList& list) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(tvx::archivedDataWithRootObject(QVariant(list)));
  };
  write("locations", locations);
  write("clicks", clicks);
  write("cursors", cursors);
  write("rects", rects);
  write("modifiers", modifiers);
  write("characters", characters);
  write("all", locations + clicks + cursors + rects + modifiers + characters);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  tvx::registerCoreClasses();
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) writeSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const QVariant list = tvx::unarchiveObjectWithData(bytes, {});
  QVariantMap lists;
  for (const char* key : {"mouseLocations", "mouseClicks", "mouseCursorImages", "focusRect", "modifiers", "characters"})
    lists.insert(QString::fromLatin1(key), list);
  const tvx::RecordedEventLists r = tvx::recordedEventListsFromPropertyLists(lists);
  checkOrdered(r.mouseLocations);
  checkOrdered(r.mouseClicks);
  checkOrdered(r.mouseCursorImages);
  checkOrdered(r.focusedWindowRects);
  checkOrdered(r.modifiers);
  checkOrdered(r.pressedKeys);
  for (const auto& c : r.mouseCursorImages)
    if (c.image && (c.image.pixelSize().width() > tvx::kMaximumCursorImageSide ||
                    c.image.pixelSize().height() > tvx::kMaximumCursorImageSide))
      abort();
  for (double t : {-1.0, 0.0, 1.0, 1e9}) {
    tvx::indexOfTime(t, r.mouseLocations);
    tvx::pressedKeysString(r.pressedKeys, t);
  }
  return 0;
}
