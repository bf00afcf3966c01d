// The two compression settings dialogs: video (codec, quality, frame rate 1 to 120, key-frame
// interval, data rate) and sound (format, sample rate; stereo only).

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QCheckBox>

#include "export/MovieExporter.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {

// Shows two modal Qt dialogs that edit compression settings in place. Each call builds its widgets
// anew, fills them from the struct passed in, and blocks in runWithButtons until the user decides.
// The struct is written only after OK, so Cancel leaves it exactly as it was. Combo boxes carry
// the real setting value as item data, which selectData uses to find the current entry and which
// is read back on confirmation. Callers reach the dialogs through exportSettingsDialogs(), which
// prefers an installed replacement over the built-in Qt one.
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Pairs a localization key, turned into the visible label by text(), with the value stored as the
// combo item's data.
struct Choice {
  const char* key;
  uint32_t value;
};

// OK and Cancel at the foot of a settings dialog; answers whether the user confirmed it.
bool runWithButtons(QDialog& dialog, QFormLayout* form) {
  // The buttons become the form's last row, so callers must add all their own rows before calling
  // this.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return dialog.exec() == QDialog::Accepted;
}

// A value missing from the list selects the first entry, so confirming then replaces the stored
// value. A quality of 0x180, for example, shows as Low and comes back as 0x100.
void selectData(QComboBox* box, uint32_t value) {
  const int i = box->findData(value);
  box->setCurrentIndex(i >= 0 ? i : 0);
}

class QtExportSettingsDialogs : public ExportSettingsDialogs {
 public:
  Result runVideoSettingsDialog(VideoCompressionSettings& settings, QWidget* parent) override {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("videoSettingsDialog"));
    dialog.setWindowTitle(text("Movie_Export_Video_Dialog_Title"));
    auto* form = new QFormLayout(&dialog);
    auto* codec = new QComboBox;
    codec->setObjectName(QStringLiteral("codec"));
    // The order matters: 'avc1' comes first and is therefore what selectData shows for a codec not
    // listed here.
    for (FourCC c : {fourCC("avc1"), fourCC("mp4v"), fourCC("rle ")}) codec->addItem(videoCodecName(c), c);
    selectData(codec, settings.codec);
    auto* quality = new QComboBox;
    quality->setObjectName(QStringLiteral("quality"));
    for (Choice c : {Choice{"Movie_Export_Quality_Low", kCodecLowQuality},
                     Choice{"Movie_Export_Quality_Normal", kCodecNormalQuality},
                     Choice{"Movie_Export_Quality_High", kCodecHighQuality},
                     Choice{"Movie_Export_Quality_Lossless", kCodecLosslessQuality}})
      quality->addItem(text(c.key), c.value);
    selectData(quality, settings.spatialQuality);
    auto* rate = new QDoubleSpinBox;
    rate->setObjectName(QStringLiteral("frameRate"));
    rate->setDecimals(2);
    rate->setRange(kMinimumExportFrameRate, kMaximumExportFrameRate);
    // The spin box clamps to its range and rounds to two decimals, so 23.976 is shown, and
    // confirmed, as 23.98.
    rate->setValue(settings.frameRate);
    auto* keyFrames = new QSpinBox;
    keyFrames->setObjectName(QStringLiteral("keyFrameRate"));
    keyFrames->setRange(0, 9999);
    // Qt shows this text in place of the number at the range's minimum, here 0, which the settings
    // define as automatic.
    keyFrames->setSpecialValueText(text("Movie_Export_KeyFrames_Automatic"));
    keyFrames->setValue(settings.keyFrameRate);
    auto* dataRate = new QSpinBox;
    dataRate->setObjectName(QStringLiteral("dataRate"));
    dataRate->setRange(0, 1000000);
    dataRate->setSuffix(QStringLiteral(" KB/s"));
    dataRate->setSpecialValueText(text("Movie_Export_DataRate_Automatic"));
    // Integer division drops the remainder: 1500 bytes per second shows as 1 KB/s and is confirmed
    // as 1024, while anything below 1024 shows as automatic.
    dataRate->setValue(settings.dataRate / 1024);
    form->addRow(text("Movie_Export_Codec_Label"), codec);
    form->addRow(text("Movie_Export_Quality_Label"), quality);
    form->addRow(text("Movie_Export_FrameRate_Label"), rate);
    form->addRow(text("Movie_Export_KeyFrames_Label"), keyFrames);
    form->addRow(text("Movie_Export_DataRate_Label"), dataRate);
    if (!runWithButtons(dialog, form)) return Result::Cancelled;
    // Fields without a control, such as the depth and the minimum qualities, keep their values.
    settings.codec = codec->currentData().toUInt();
    // One box sets both qualities. The start values, normal spatial and high temporal, thus become
    // normal for both once confirmed.
    settings.spatialQuality = settings.temporalQuality = quality->currentData().toUInt();
    settings.frameRate = float(rate->value());
    settings.keyFrameRate = keyFrames->value();
    // The upper limit of 1,000,000 KB/s gives 1,024,000,000, which still fits in int32_t.
    settings.dataRate = dataRate->value() * 1024;
    // Uses the rate and data rate just assigned, so it must come after them. At 24 fps, 1000 / 24
    // = 41.67 is truncated to 41 ms; the range's minimum of 1 rules out a division by zero.
    settings.frameDuration = settings.dataRate > 0 ? int32_t(1000.0f / settings.frameRate) : 0;
    return Result::Confirmed;
  }

  Result runSoundSettingsDialog(SoundCompressionSettings& settings, QWidget* parent) override {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("soundSettingsDialog"));
    dialog.setWindowTitle(text("Movie_Export_Audio_Dialog_Title"));
    auto* form = new QFormLayout(&dialog);
    auto* format = new QComboBox;
    format->setObjectName(QStringLiteral("format"));
    for (Choice c : {Choice{"Movie_Export_Format_AAC", kAudioFormatMPEG4AAC},
                     Choice{"Movie_Export_Format_ALAC", kAudioFormatAppleLossless},
                     Choice{"Movie_Export_Format_PCM", kAudioFormatLinearPCM}})
      format->addItem(text(c.key), c.value);
    selectData(format, settings.asbd.mFormatID);
    auto* rate = new QComboBox;
    rate->setObjectName(QStringLiteral("sampleRate"));
    for (uint32_t r : {22050u, 32000u, 44100u, 48000u}) rate->addItem(QStringLiteral("%1 Hz").arg(r), r);
    // The rate is cut to a whole number to match the item data; one that is not offered, such as
    // 96000, selects 22050 Hz.
    selectData(rate, uint32_t(settings.asbd.mSampleRate));
    form->addRow(text("Movie_Export_Format_Label"), format);
    form->addRow(text("Movie_Export_SampleRate_Label"), rate);
    if (!runWithButtons(dialog, form)) return Result::Cancelled;
    // The description is rebuilt from scratch, so nothing of the previous format's packet or flag
    // fields carries over into the new one.
    settings.asbd = soundFormat(format->currentData().toUInt(), rate->currentData().toDouble());
    settings.channelLayoutTag = kStereoChannelLayoutTag;
    return Result::Confirmed;
  }

  static AudioStreamBasicDescription soundFormat(uint32_t format, double rate) {
    AudioStreamBasicDescription d;
    d.mSampleRate = rate;
    d.mFormatID = format;
    d.mChannelsPerFrame = 2;
    if (format == kAudioFormatMPEG4AAC) {
      d.mFramesPerPacket = 1024;
    } else if (format == kAudioFormatAppleLossless) {
      d.mFramesPerPacket = 4096;
      d.mFormatFlags = 1;  // from 16-bit samples
    } else {
      d.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      d.mBitsPerChannel = 16;
      // Two interleaved channels of 16 bits make 4 bytes a frame, and PCM has one frame per
      // packet, so both sizes are equal.
      d.mBytesPerFrame = d.mBytesPerPacket = 4;
      d.mFramesPerPacket = 1;
    }
    return d;
  }
};

// Not owned: an installed object must outlive its use here. Null means the built-in Qt dialogs.
ExportSettingsDialogs* installed = nullptr;

}  // namespace

ExportSettingsDialogs& exportSettingsDialogs() {
  static QtExportSettingsDialogs qtDialogs;
  return installed ? *installed : qtDialogs;
}

void setExportSettingsDialogs(ExportSettingsDialogs* dialogs) { installed = dialogs; }

}  // namespace tvx
