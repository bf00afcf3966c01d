// Fuzz target: every decoder of the editor's pasteboard payloads on arbitrary bytes. Whatever
// a decoder accepts must encode again and decode to the same value (what we read we can also
// write); anything else must be refused without a crash.

#include <QMimeData>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/pasteboard/core/EditorPasteboardTypes.h"

using namespace tvx::pasteboard;

template <class Decode, class Encode> static void roundTrip(const QByteArray& data, Decode decode, Encode encode) {
  auto value = decode(data, nullptr);
  if (!value) return;
  const QByteArray again = encode(*value, nullptr);
  auto back = decode(again, nullptr);
  if (!back || !(*back == *value)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(size));
  roundTrip(data, decodePaths, encodePaths);
  roundTrip(data, decodeEffect, encodeEffect);
  roundTrip(data, decodeAnimationGroup, encodeAnimationGroup);
  roundTrip(data, decodeHelperLines, encodeHelperLines);
  roundTrip(data, decodeClipIndexes, encodeClipIndexes);
  roundTrip(data, decodeApplicationWideCopy, encodeApplicationWideCopy);
  roundTrip(data, decodeEffectName, encodeEffectName);
  QMimeData mime;
  mime.setData(kFileNamesMimeType, data);
  (void)fileNames(mime, nullptr);
  return 0;
}
