// Fuzz target: the export's settings container as the user defaults may hold it (damaged or
// hand-edited). Whatever the reader accepts must write again to bytes that read back the same
// (reserved fields are written as zero), and the video
// and sound settings it gives must be within what the export writes; anything else must be
// refused without a crash.
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seed containers there first
// (the checked-in corpus, tests/fuzz/corpus/export_settings, was made so).

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export/ExportSettings.h"

using namespace tvx;

// The containers the export keeps: the start values, a preset with H.264 and a size, one
// without sound settings.
static void writeSeeds(const QString& folder) {
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QTAtomContainer& container) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(container.bytes());
  };
  write("start", buildSettingsContainer(customStartVideoSettings(), customStartSoundSettings(), std::nullopt));
  VideoCompressionSettings h264 = customStartVideoSettings();
  h264.codec = fourCC("avc1");
  h264.frameRate = 30;
  h264.dataRate = 250000;
  h264.frameDuration = 1000;
  write("h264", buildSettingsContainer(h264, customStartSoundSettings(), QSize(1280, 720)));
  QTAtomContainer videoOnly;
  writeVideoSettings(videoOnly, h264);
  write("video-only", videoOnly);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) writeSeeds(seeds);
  return 0;
}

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
