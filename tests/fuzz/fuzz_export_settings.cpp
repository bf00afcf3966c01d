// Fuzz target: the export's settings container as the user defaults may hold it (damaged or
// hand-edited). Whatever the reader accepts must write again to bytes that read back the same
// (reserved fields are written as zero), and the video
// and sound settings it gives must be within what the export writes; anything else must be
// refused without a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export/ExportSettings.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(size));
  auto container = QTAtomContainer::fromBytes(data);
  if (!container) return 0;
  const QByteArray written = container->bytes();
  auto again = QTAtomContainer::fromBytes(written);
  if (!again || again->bytes() != written) abort();
  if (auto video = readVideoSettings(*container)) {
    const VideoCompressionSettings s = sanitized(*video);
    if (!isExportVideoCodec(s.codec) || !(s.frameRate >= kMinimumExportFrameRate) ||
        !(s.frameRate <= kMaximumExportFrameRate))
      abort();
    (void)encoderSettingsFor(s, {}, QSize(640, 480));
  }
  if (auto sound = readSoundSettings(container->root())) {
    if (sound->asbd.mChannelsPerFrame != 2 || !audioEncoderSettingsFor(sound->asbd)) abort();
  }
  (void)readContainerSize(*container);
  return 0;
}
