// The export's compression settings: the custom video and sound settings kept in the user
// defaults and edited in the two settings dialogs, the three presets and the video-site preset,
// and the export size with its two linked fields.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "composition/CompositionEditorInterface.h"
#include "export/MovieExporter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {

// The stored container of a key: nothing stored answers no container and no complaint; stored
// bytes that do not decode are logged once and answer none.
std::optional<QTAtomContainer> storedContainer(const QString& key, bool* damaged) {
  *damaged = false;
  const QByteArray bytes = UserDefaults::standardUserDefaults().dataForKey(key);
  if (bytes.isEmpty()) return std::nullopt;
  QString why;
  auto container = QTAtomContainer::fromBytes(bytes, &why);
  if (!container) {
    *damaged = true;
    logLine(QStringLiteral("SCSetSettingsFromAtomContainer() failed: stored %1 is damaged (%2)").arg(key, why));
  }
  return container;
}

}  // namespace

// ---- custom video settings ---------------------------------------------------------------------

void MovieExporter::configureVideoSettings(bool fromExporter) {
  const QString key = QString::fromLatin1(kCompositionVideoPresetKey);
  // These start settings stand when nothing is stored, when the bytes do not decode, or when
  // readVideoSettings refuses them, so damaged defaults cost the user their choices but do not
  // stop the configuration.
  VideoCompressionSettings settings = customStartVideoSettings();
  bool damaged = false;
  if (auto stored = storedContainer(key, &damaged)) {
    QString why;
    if (auto read = readVideoSettings(*stored, &why)) {
      settings = sanitized(*read);
    } else {
      logLine(QStringLiteral("SCSetSettingsFromAtomContainer() failed: stored %1 is not usable (%2)").arg(key, why));
    }
  }
  if (!fromExporter) {
    // The dialog works on a copy, so Cancel returns with the exporter's fields and the stored
    // bytes both untouched.
    VideoCompressionSettings edited = settings;
    switch (exportSettingsDialogs().runVideoSettingsDialog(edited, auxView_ ? auxView_->window() : nullptr)) {
      case ExportSettingsDialogs::Result::Cancelled:
        return;
      case ExportSettingsDialogs::Result::Failed:
        logLine(QStringLiteral("SCRequestSequenceSettings() failed"));
        // With the flag down, encoderSettings() hands out default session options. video_,
        // codecType_ and frameRate_ keep their earlier values, because applyVideoSettings is not
        // reached.
        hasOptions_ = false;
        return;
      case ExportSettingsDialogs::Result::Confirmed:
        break;
    }
    // Sanitized before writing, so the defaults hold the same values that are applied below. The
    // path without a dialog skips this block and writes nothing back.
    settings = sanitized(edited);
    QTAtomContainer container;
    writeVideoSettings(container, settings);
    UserDefaults::standardUserDefaults().setData(container.bytes(), key);
  }
  applyVideoSettings(settings, ExportSettingsSource::Custom);
  updateVideoCodecDescription();
}

void MovieExporter::applyVideoSettings(const VideoCompressionSettings& settings, ExportSettingsSource source) {
  // codecType_ and frameRate_ are copies of fields of video_ and must be taken after sanitizing.
  // The description line reads the copies while encoderSettings() reads video_, so changing one
  // without the other would show settings that are not the ones used.
  video_ = sanitized(settings);
  codecType_ = video_.codec;
  frameRate_ = video_.frameRate;
  options_ = sessionOptionsFor(source);
  hasOptions_ = true;
  // A stopped_ left set from an earlier run would make startAudioWithTheVideo() return without
  // starting the sound.
  stopped_ = false;
}

// ---- custom sound settings ---------------------------------------------------------------------

void MovieExporter::configureAudioSettings(bool fromExporter) {
  const QString key = QString::fromLatin1(kCompositionAudioPresetKey);
  SoundCompressionSettings settings = customStartSoundSettings();
  bool damaged = false;
  if (auto stored = storedContainer(key, &damaged)) {
    QString why;
    if (auto read = readSoundSettings(stored->root(), &why)) {
      settings = *read;
    } else {
      logLine(QStringLiteral("SCSetSettingsFromAtomContainer() failed: stored %1 is not usable (%2)").arg(key, why));
    }
  }
  if (!fromExporter) {
    SoundCompressionSettings edited = settings;
    switch (exportSettingsDialogs().runSoundSettingsDialog(edited, auxView_ ? auxView_->window() : nullptr)) {
      case ExportSettingsDialogs::Result::Cancelled:
      case ExportSettingsDialogs::Result::Failed:
        return;  // the sound settings stay as they were
      case ExportSettingsDialogs::Result::Confirmed:
        break;
    }
    // The dialog offers stereo only.
    edited.asbd.mChannelsPerFrame = 2;
    // The tag has to agree with the channel count of 2 set just above. Both are stored, and both
    // later go into the audio render request.
    edited.channelLayoutTag = kStereoChannelLayoutTag;
    settings = edited;
    QTAtomContainer container;
    writeSoundSettings(container.root(), settings);
    UserDefaults::standardUserDefaults().setData(container.bytes(), key);
  }
  asbd_ = settings.asbd;
  channelLayoutTag_ = settings.channelLayoutTag;
  updateAudioCodecDescription();
}

// ---- presets and the video site ----------------------------------------------------------------

void MovieExporter::configureForPresetWithIndex(int index) {
  const VideoCompressionSettings settings = presetVideoSettings(index);
  asbd_ = presetSoundFormat();
  channelLayoutTag_ = kStereoChannelLayoutTag;
  fillASBD_ = true;
  // The fit starts from the canvas size, not from the current width_ and height_, so trying
  // several presets in a row does not shrink the size step by step.
  const QSize size = exportSizeForMaximum(originalSize(), QSizeF(presetMaximumSize(index)));
  // The codec is taken from the local settings because codecType_ still holds the previous one
  // until applyVideoSettings runs below.
  applyExportSize(sizeForCodec(size, settings.codec));
  applyVideoSettings(settings, presetSource(index));
}

void MovieExporter::configureForYouTubeWithMaxSize(QSizeF maximum) {
  const VideoCompressionSettings settings = videoSiteVideoSettings();
  // The sound keeps the custom settings.
  const QSize size = exportSizeForMaximum(originalSize(), maximum);
  // As with the presets, the size is fitted first and adapted to the codec afterwards. The other
  // order could let the fit undo what the codec asks for.
  applyExportSize(sizeForCodec(size, settings.codec));
  applyVideoSettings(settings, ExportSettingsSource::VideoSite);
}

void MovieExporter::applyExportSize(QSize size) {
  const QStringList keys = {QStringLiteral("exportSizeWidth"), QStringLiteral("exportSizeHeight")};
  // Both keys are announced as one change around both assignments, so an observer is not told of a
  // new width while the height is still the old one. The sides must not be negative: they are cast
  // to unsigned, and -1 would be stored as 4294967295.
  willChangeValuesForKeys(keys);
  width_ = uint32_t(size.width());
  height_ = uint32_t(size.height());
  didChangeValuesForKeys(keys);
  refreshSizeFields();
}

// ---- the size fields ---------------------------------------------------------------------------

// A typed side sets the other one in the canvas's proportions.
void MovieExporter::setExportSizeWidth(uint32_t width) {
  // On a canvas of 1920 by 1080, a width of 1280 brings the height to 720. The typed number is
  // kept as it is and does not pass through sizeForCodec as the preset sizes do.
  applyExportSize(QSize(int(width), int(heightForWidth(width, originalSize()))));
}

void MovieExporter::setExportSizeHeight(uint32_t height) {
  // The width is worked out from the canvas, not from the current export size, so rounding does
  // not add up over repeated edits.
  applyExportSize(QSize(int(widthForHeight(height, originalSize())), int(height)));
}

void MovieExporter::setNilValueForKey(const QString& key) {
  if (key == QLatin1String("exportSizeWidth") || key == QLatin1String("exportSizeHeight")) {
    systemBeep();
    // Writes the unchanged width_ and height_ back over the emptied text. Other keys fall through
    // to the base class with an empty value.
    refreshSizeFields();
    return;
  }
  Object::setValueForUndefinedKey(QVariant(), key);
}

void MovieExporter::setValueForUndefinedKey(const QVariant& value, const QString& key) {
  Object::setValueForUndefinedKey(value, key);
}

void MovieExporter::refreshSizeFields() {
  // The fields are guarded pointers, null before the accessory view exists and again once it is
  // destroyed. The size itself lives in width_ and height_ and is valid without them.
  if (widthField_) widthField_->setText(QString::number(width_));
  if (heightField_) heightField_->setText(QString::number(height_));
}

// ---- description lines -------------------------------------------------------------------------

void MovieExporter::updateVideoCodecDescription() {
  // Reads the copies set by applyVideoSettings, so it has to be called after it.
  if (videoDescription_) videoDescription_->setText(videoDescription(codecType_, frameRate_));
}

void MovieExporter::updateAudioCodecDescription() {
  if (audioDescription_) audioDescription_->setText(soundDescription(asbd_));
}

VideoEncoderSettings MovieExporter::encoderSettings() const {
  // options_ counts only while hasOptions_ is set. The frame size is the export size, not the
  // canvas size.
  return encoderSettingsFor(video_, hasOptions_ ? options_ : CompressionSessionOptions{},
                            QSize(int(width_), int(height_)));
}

}  // namespace tvx
