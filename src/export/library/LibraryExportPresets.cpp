/*
 * Builds export settings from fixed values or from a source movie, and does the small conversions
 * the export needs for size, progress and extension text. The functions keep no shared state and
 * can be called in any order; chosenComponentSettings() answers a container, the two presets plain
 * structures.
 */
#include "export/library/LibraryExportPresets.h"

#include <QtEndian>

#include "platform/movie/MovieFile.h"

namespace tvx {

LibraryExportSettings favoriteStartSettings() {
  LibraryExportSettings s;
  s.video.codec = fourCC("mp4v");
  s.video.depth = 0;
  s.video.spatialQuality = s.video.temporalQuality = kCodecNormalQuality;
  s.video.frameRate = 24;
  s.video.keyFrameRate = 0;
  s.sound = customStartSoundSettings();
  s.size = QSize(480, 320);
  return s;
}

LibraryExportSettings videoSitePresetSettings() {
  LibraryExportSettings s;
  s.video.codec = fourCC("avc1");
  s.video.depth = 0;
  s.video.spatialQuality = s.video.temporalQuality = kCodecHighQuality;
  s.video.frameRate = 30;
  s.video.keyFrameRate = 0;
  s.sound = customStartSoundSettings();
  s.size = QSize(0, 0);
  return s;
}

std::optional<QSize> videoSiteScaledSize(QSize size) {
  const int w = size.width(), h = size.height();
  if (w <= kVideoSiteMaxWidth && h <= kVideoSiteMaxHeight) return std::nullopt;
  constexpr float kInverseHeight = 1.0f / 1080.0f, kInverseWidth = 1.0f / 1920.0f;
  // The side furthest over its limit sets the divisor, so both fit: 3840 × 1600 gives 1600 / 1080
  // ≈ 1.48 and 3840 / 1920 = 2, hence 1920 × 800.
  const float f = std::max(float(h) * kInverseHeight, float(w) * kInverseWidth);
  const auto w2 = int16_t(float(w) / f), h2 = int16_t(float(h) / f);
  return sizeForCodec(QSize(w2, h2), fourCC("avc1"));
}

QTAtomContainer chosenComponentSettings(const MovieFile& movie) {
  VideoCompressionSettings v;
  v.codec = 0;
  v.depth = 0;
  v.spatialQuality = kCodecNormalQuality;
  v.temporalQuality = kCodecNormalQuality;
  v.frameRate = 24;
  v.keyFrameRate = 0;
  bool sound = false;
  const SampleDescription* first = nullptr;
  for (size_t i = 0; i < movie.trackCount(); ++i) {
    const MovieTrack& t = *movie.track(i);
    if (t.mediaType() == fourCC("soun")) sound = true;
    if (!first && !t.sampleDescriptions().empty()) first = &t.sampleDescriptions().front();
  }
  if (first) {
    v.codec = first->format;
    v.depth = int16_t(first->depth);
    // The image description's spatial quality lies 28 bytes into a video entry.
    if (first->kind == TrackKind::Video && first->entry.size() >= 32) {
      // Reading four bytes at 28 needs the 32 bytes checked above. Zero or a value above lossless
      // keeps the normal quality set at the start.
      const uint32_t q = qFromBigEndian<uint32_t>(first->entry.constData() + 28);
      if (q > 0 && q <= kCodecLosslessQuality) v.spatialQuality = q;
    }
  }
  QTAtomContainer c;
  writeVideoSettings(c, v);
  setContainerFlag(c, fourCC("envi"), true);
  setContainerFlag(c, fourCC("enso"), sound);
  c.root().childOrAdd(fourCC("vide"));
  return c;
}

int progressPercent(int32_t fixedFraction) {
  // 16.16 multiply by 100, then to the nearest integer.
  const int64_t product = int64_t(fixedFraction) * 100;
  // 0x8000 is one half in 16.16, so the shift rounds: 0xAAAB (about 2/3) gives 4369100 + 32768 =
  // 4401868, which shifts down to 67.
  return int((product + 0x8000) >> 16);
}

QString fileExtensionText(FourCC code) {
  // Removing quotes and spaces also drops those inside the code itself; code 0 ends as empty text.
  QString text = QLatin1Char('\'') + OSTypeToNSString(code) + QLatin1Char('\'');
  text.remove(QLatin1Char('\''));
  text.remove(QLatin1Char(' '));
  return text;
}

}  // namespace tvx
