#pragma once
// The rules of an export's compression settings, without windows: the settings container kept
// in the user defaults, the start values, the three presets and the video-site preset, the
// session options that follow from each, the export size, the description lines, and the
// translation into our encoders' settings.
//
// Settings container: a QuickTime atom container (10 zero bytes, a lock count, then the root
// atom 'sean'; every atom has a 20-byte header: size, type, id, reserved, child count,
// reserved). The video compression settings are the children 'sptl' (codec, component, depth,
// spatial quality), 'tprl' (temporal quality, frame rate in 16.16, key-frame rate) and 'drat'
// (data rate, frame duration, minimum spatial and temporal quality); the sound settings are a
// 'soun' atom holding 'asbd' (the 40-byte stream description) and 'clay' (channel layout tag,
// bitmap, description count). The containers built for the start values and the presets add
// the one-byte atoms 'envi' and 'enso' (1), the sound atom, and 'vide' with 'wdth' and 'hegt'
// (16.16). Every number is big-endian.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/foundation/FourCC.h"
#include "platform/movie/Codecs.h"

namespace tvx {

// ---- QuickTime atom containers -----------------------------------------------------------------

struct QTAtom {
  FourCC type = 0;
  uint32_t id = 1;
  QByteArray data;              // leaf atoms only
  std::vector<QTAtom> children;  // an atom with children holds no data

  const QTAtom* child(FourCC t) const;
  QTAtom* child(FourCC t);
  // The child of that type, added (empty) when missing.
  QTAtom& childOrAdd(FourCC t);
  void removeChildren(FourCC t);
};

class QTAtomContainer {
 public:
  QTAtomContainer();
  QTAtom& root() { return root_; }
  const QTAtom& root() const { return root_; }
  QByteArray bytes() const;
  // Every size and count is checked against the bytes that hold it; damaged data answers
  // nothing with the reason.
  static std::optional<QTAtomContainer> fromBytes(const QByteArray& bytes, QString* error = nullptr);

 private:
  QTAtom root_;
};

// ---- the settings ------------------------------------------------------------------------------

// Codec qualities.
constexpr uint32_t kCodecLowQuality = 0x100;
constexpr uint32_t kCodecNormalQuality = 0x200;
constexpr uint32_t kCodecHighQuality = 0x300;
constexpr uint32_t kCodecLosslessQuality = 0x400;
// Frame rates an export accepts (below 1 the frame duration is not defined, above 600 it is 0).
constexpr float kMinimumExportFrameRate = 1;
constexpr float kMaximumExportFrameRate = 120;
// The only channel layout the sound settings offer: stereo.
constexpr uint32_t kStereoChannelLayoutTag = (101u << 16) | 2;

struct VideoCompressionSettings {
  FourCC codec = fourCC("mp4v");
  int16_t depth = 0;
  uint32_t spatialQuality = kCodecNormalQuality;
  uint32_t temporalQuality = kCodecHighQuality;
  float frameRate = 24;
  int32_t keyFrameRate = 24;  // frames between key frames at most; 0 automatic
  int32_t dataRate = 0;       // bytes per second; 0 none
  int32_t frameDuration = 0;  // of the data-rate settings, milliseconds
  uint32_t minSpatialQuality = 0;
  uint32_t minTemporalQuality = 0;
  friend bool operator==(const VideoCompressionSettings&, const VideoCompressionSettings&) = default;
};

struct SoundCompressionSettings {
  AudioStreamBasicDescription asbd;
  uint32_t channelLayoutTag = kStereoChannelLayoutTag;
  friend bool operator==(const SoundCompressionSettings&, const SoundCompressionSettings&) = default;
};

// What the compression session is told besides the video settings.
struct CompressionSessionOptions {
  bool allowTemporalCompression = true;
  bool allowFrameReordering = true;
  bool allowFrameTimeChanges = true;
  bool multiPass = false;
  bool durationsNeeded = false;
  bool allowAsyncCompletion = false;
  friend bool operator==(const CompressionSessionOptions&, const CompressionSessionOptions&) = default;
};

enum class ExportSettingsSource { Custom, Preset0, Preset1, Preset2, VideoSite };

// The codecs the export writes.
bool isExportVideoCodec(FourCC codec);
// Codecs whose pictures need even sides (4:2:0).
bool codecNeedsEvenSize(FourCC codec);

// The custom start values (nothing stored yet): 'mp4v', normal spatial and high temporal
// quality, 24 fps, a key frame every 24 frames; sound AAC 44.1 kHz stereo.
VideoCompressionSettings customStartVideoSettings();
SoundCompressionSettings customStartSoundSettings();
// Preset 0, 1 or 2 (any other index as 2).
int normalizedPresetIndex(int index);
ExportSettingsSource presetSource(int index);
VideoCompressionSettings presetVideoSettings(int index);
QSize presetMaximumSize(int index);
// The presets' sound: AAC, 44,100 Hz, 2 channels, 1024 frames a packet, the rest left to the
// renderer to complete.
AudioStreamBasicDescription presetSoundFormat();
VideoCompressionSettings videoSiteVideoSettings();
AudioStreamBasicDescription videoSiteSoundFormat();
CompressionSessionOptions sessionOptionsFor(ExportSettingsSource source);

// Stored settings as they may be used: a codec the export writes, qualities within 0..0x400, the
// frame rate within 1..120, no negative rates.
VideoCompressionSettings sanitized(const VideoCompressionSettings& settings);

// Containers. readVideoSettings and readSoundSettings answer nothing (with the reason) when the
// container does not hold them in a usable form.
void writeVideoSettings(QTAtomContainer& container, const VideoCompressionSettings& settings);
std::optional<VideoCompressionSettings> readVideoSettings(const QTAtomContainer& container, QString* error = nullptr);
void writeSoundSettings(QTAtom& parent, const SoundCompressionSettings& settings);
std::optional<SoundCompressionSettings> readSoundSettings(const QTAtom& parent, QString* error = nullptr);
// The container of the start values, the presets and the video site: video settings, 'envi',
// 'enso', the sound settings and 'vide' (with the size when one is given).
QTAtomContainer buildSettingsContainer(const VideoCompressionSettings& video, const SoundCompressionSettings& sound,
                                       std::optional<QSize> size);
// The size in a container's 'vide' atom, when it has one.
std::optional<QSize> readContainerSize(const QTAtomContainer& container);

// ---- sizes -------------------------------------------------------------------------------------

// A side as the export keeps it: truncated to an unsigned integer, negative (and not a number)
// as 0.
uint32_t truncatedSide(float value);
// The canvas scaled down to fit the maximum (aspect kept, single precision); a smaller canvas
// keeps its size.
QSize exportSizeForMaximum(QSize canvas, QSizeF maximum);
// Odd sides lose their last row or column for codecs that need even sizes.
QSize sizeForCodec(QSize size, FourCC codec);
// The linked size fields: a typed width gives the height, a typed height the width.
uint32_t heightForWidth(uint32_t width, QSize canvas);
uint32_t widthForHeight(uint32_t height, QSize canvas);
// The frame duration in 1/600 s: the integer part of 600 / rate, in single precision.
int32_t frameDurationInTimeScale(float frameRate);

// ---- descriptions ------------------------------------------------------------------------------

QString videoCodecName(FourCC codec);
// "<codec>, <rate with one decimal> fps".
QString videoDescription(FourCC codec, float frameRate);
// The format name of a sound format ("AAC, 44100 Hz"); empty when the format is unknown.
QString soundFormatName(const AudioStreamBasicDescription& asbd);
// The description line: the format name, or "Unknown" from the "General" table.
QString soundDescription(const AudioStreamBasicDescription& asbd);

// ---- our encoders ------------------------------------------------------------------------------

// Quality q of the settings becomes q / 0x400 (0x400 and above: lossless); the data rate
// becomes bits per second with a one-second buffer; no temporal compression makes every frame
// a key frame, no reordering turns off B-frames, and the key-frame rate bounds the distance
// between key frames.
VideoEncoderSettings encoderSettingsFor(const VideoCompressionSettings& settings,
                                        const CompressionSessionOptions& options, QSize size);
// The sound encoder of an output format (stereo); nothing for a format we do not write.
std::optional<AudioEncoderSettings> audioEncoderSettingsFor(const AudioStreamBasicDescription& asbd);

}  // namespace tvx
