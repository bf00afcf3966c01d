#pragma once
// The settings of the library export without windows: the favourite's start values, the
// video-site preset with its size warning, the settings built for a chosen exporter from the
// source movie, the progress percentage and the file extension text.

#include <QSize>
#include <QString>
#include <optional>

#include "export/library/ExportComponents.h"

namespace tvx {

class MovieFile;

// The user default holding the confirmed favourite settings (the exporter's container bytes).
inline constexpr const char* kFavoriteExportKey = "favorite-export";
// The video site's largest picture.
inline constexpr int kVideoSiteMaxWidth = 1920;
inline constexpr int kVideoSiteMaxHeight = 1080;

// The favourite without stored settings: MPEG-4 video at normal qualities, 24 fps, automatic
// key frames, AAC 44.1 kHz stereo, 480 × 320.
LibraryExportSettings favoriteStartSettings();
// The video-site preset: H.264 at high qualities, 30 fps, automatic key frames, AAC 44.1 kHz
// stereo; the size 0 × 0 (the source's) until the size warning chose one.
LibraryExportSettings videoSitePresetSettings();

// The size warning of the video-site preset for a source of `size`: nothing when it fits in
// 1920 × 1080; otherwise the scaled-down size, f = max(H / 1080, W / 1920) in single precision,
// each side divided by f and truncated, then made even as H.264 needs.
std::optional<QSize> videoSiteScaledSize(QSize size);

// The video settings for a chosen exporter, from the first sample description of the source's
// first track with media: its codec and depth, its spatial quality (else normal), normal
// temporal quality, 24 fps, automatic key frames; 'envi' 1 and 'enso' 1 only when the source
// has a sound track. No size and no sound settings (the exporter keeps its own).
QTAtomContainer chosenComponentSettings(const MovieFile& movie);

// The exporter's progress (16.16 fixed point) as a whole percentage, rounded to the nearest.
int progressPercent(int32_t fixedFraction);

// The extension text of an exporter's extension code: its file-type text ('mp4 ' as "'mp4 '")
// without quotes and spaces.
QString fileExtensionText(FourCC code);

}  // namespace tvx
