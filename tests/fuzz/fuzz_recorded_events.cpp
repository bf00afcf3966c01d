// Fuzz target: the reader of a screen recording's event lists on arbitrary archives. The input
// is unarchived as the track metadata reader does it and handed to the list preparation under
// each of the six keys; whatever it holds, the prepared lists must be in time order, hold only
// finite times, and each cursor picture must be within the size limit.

#include <QCoreApplication>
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  tvx::registerCoreClasses();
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
