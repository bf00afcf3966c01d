// Export settings: the size rules, the linked size fields, the custom settings with their
// dialogs and storage, the presets and the video site, the settings container and what our
// encoders are told.

#include "ExportFixtures.h"
#include "export/ExportSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

using test::ExportFixture;

// ---- pure rules --------------------------------------------------------------------------------

struct SizeCase {
  const char* what;
  QSize canvas;
  int preset;  // -1: the video site at `maximum`
  QSizeF maximum;
  QSize expected;
};

// Each row passes through two steps: exportSizeForMaximum fits the canvas into the maximum without
// enlarging it, then sizeForCodec makes the sides fit the codec. For 1366 x 768 under preset 0 the
// width becomes 640 and the height 640 * 768 / 1366 = 359.8, cut to 359 and then to the even 358.
// 1280 x 800 under preset 1 is bound by its height instead: 720 gives a width of 1152.
TEST(ExportSizeTest, PresetsAndVideoSiteScaleDownOnlyAndKeepEvenSides) {
  const SizeCase cases[] = {
      {"preset 0, 4:3", {1024, 768}, 0, {}, {640, 480}},
      {"preset 1, 16:10", {1280, 800}, 1, {}, {1152, 720}},
      {"preset 2 keeps a smaller canvas", {640, 480}, 2, {}, {640, 480}},
      {"video site keeps a smaller canvas", {1280, 720}, -1, {1920, 1080}, {1280, 720}},
      {"preset 0, odd height rounds down to even", {1366, 768}, 0, {}, {640, 358}},
      {"preset 1, odd height rounds down to even", {1366, 768}, 1, {}, {1280, 718}},
      {"any other index is preset 2", {1600, 1200}, 7, {}, {800, 600}},
  };
  for (const auto& c : cases) {
    const QSizeF max = c.preset < 0 ? c.maximum : QSizeF(presetMaximumSize(c.preset));
    // The codec comes from the settings under test because the even-side rule depends on it; a
    // fixed codec here would hide a preset whose codec changed.
    const FourCC codec = c.preset < 0 ? videoSiteVideoSettings().codec : presetVideoSettings(c.preset).codec;
    EXPECT_EQ(sizeForCodec(exportSizeForMaximum(c.canvas, max), codec), c.expected) << c.what;
  }
}

TEST(ExportSizeTest, FieldLinkageAndFrameDurations) {
  // The other side follows the canvas's proportions: 320 * 480 / 640 = 240, and the next line
  // takes the same ratio the other way round.
  EXPECT_EQ(heightForWidth(320, {640, 480}), 240u);
  EXPECT_EQ(widthForHeight(240, {640, 480}), 320u);
  EXPECT_EQ(heightForWidth(1000, {1366, 768}), 562u);  // truncated, not rounded
  EXPECT_EQ(heightForWidth(100, {0, 480}), 0u);          // no canvas: no division by zero
  // Even sides are a demand of certain codecs, not of exports in general: 'rle ' keeps 641 x 481,
  // where the H.264 rows of the size test lose their odd line.
  EXPECT_EQ(sizeForCodec({641, 481}, fourCC("rle ")), QSize(641, 481));
  // Sides are unsigned, so a negative value has to become 0 before the conversion; otherwise it
  // would wrap to a huge size.
  EXPECT_EQ(truncatedSide(-3), 0u);
  // Durations are whole units of 1/600 s. 600 / 29.97 = 20.02 becomes 20, the same as for 30 fps.
  // Rates outside 1 to 120 are brought to the nearer limit first: 1000 fps counts as 120 and gives
  // 600 / 120 = 5, and 0.2 fps counts as 1 and gives 600.
  const std::pair<float, int> durations[] = {{30, 20}, {29.97f, 20}, {25, 24}, {24, 25}, {1000, 5}, {0.2f, 600}};
  for (auto [rate, d] : durations) EXPECT_EQ(frameDurationInTimeScale(rate), d) << rate;
}

// encoderSettingsFor joins two inputs: the video settings give codec, quality and rates, while the
// session options of the source say whether frames may depend on each other or be reordered. A
// change to either side can alter the key frame interval or the bit rate checked here.
TEST(ExportEncoderSettingsTest, EachSourceBecomesOurEncoderSettings) {
  const QSize size(640, 480);
  const auto custom = encoderSettingsFor(customStartVideoSettings(), sessionOptionsFor(ExportSettingsSource::Custom), size);
  EXPECT_EQ(custom.codec, fourCC("mp4v"));
  EXPECT_DOUBLE_EQ(custom.quality, 0.5);
  EXPECT_EQ(custom.keyFrameInterval, 24);
  EXPECT_TRUE(custom.allowFrameReordering);
  // A bit rate of 0 means that no limit is set and quality alone steers the encoder; the video
  // site below works the same way.
  EXPECT_EQ(custom.bitRate, 0);
  EXPECT_FALSE(custom.lossless);

  const auto preset = encoderSettingsFor(presetVideoSettings(0), sessionOptionsFor(ExportSettingsSource::Preset0), size);
  EXPECT_EQ(preset.codec, fourCC("avc1"));
  EXPECT_DOUBLE_EQ(preset.quality, 0.75);  // crf 14.5
  // The settings hold bytes per second and the encoder takes bits, hence the factor 8: 223232
  // bytes become 1785856 bits.
  EXPECT_EQ(preset.bitRate, 223232 * 8);
  EXPECT_EQ(preset.rateBufferBits, preset.bitRate);  // one second
  EXPECT_EQ(preset.keyFrameInterval, 1);             // no temporal compression: key frames only
  EXPECT_FALSE(preset.allowFrameReordering);
  EXPECT_DOUBLE_EQ(preset.expectedFrameRate, 30);
  // Default session options are enough here, since the data rate comes from the video settings and
  // not from the source.
  EXPECT_EQ(encoderSettingsFor(presetVideoSettings(1), {}, size).bitRate, 563200 * 8);

  const auto site = encoderSettingsFor(videoSiteVideoSettings(), sessionOptionsFor(ExportSettingsSource::VideoSite), size);
  EXPECT_EQ(site.keyFrameInterval, 24);
  EXPECT_TRUE(site.allowFrameReordering);
  EXPECT_EQ(site.bitRate, 0);

  VideoCompressionSettings lossless = customStartVideoSettings();
  // Lossless is not a separate switch in the settings: the flag follows from this one value of
  // spatial quality.
  lossless.spatialQuality = kCodecLosslessQuality;
  EXPECT_TRUE(encoderSettingsFor(lossless, {}, size).lossless);
  VideoCompressionSettings fast = customStartVideoSettings();
  fast.frameRate = 1000;
  // The expected rate obeys the same upper limit of 120 as the frame durations, so the encoder is
  // not told a rate that the frame loop will not deliver.
  EXPECT_DOUBLE_EQ(encoderSettingsFor(fast, {}, size).expectedFrameRate, 120);
}

// The container is what the user defaults store, so its bytes must survive writing and reading
// unchanged, and bytes from elsewhere must be turned down as a whole rather than half read.
TEST(ExportSettingsContainerTest, BytesRoundTripAndDamagedBytesAreRefused) {
  VideoCompressionSettings video = presetVideoSettings(1);
  SoundCompressionSettings sound = customStartSoundSettings();
  const QTAtomContainer built = buildSettingsContainer(video, sound, QSize(1280, 718));
  const QByteArray bytes = built.bytes();
  // The layout starts with 12 zero bytes; the root atom follows, with its size at offset 12 and
  // its type at 16. The damaged copies below rely on these offsets.
  ASSERT_EQ(bytes.left(12), QByteArray(12, '\0'));
  EXPECT_EQ(bytes.mid(16, 4), QByteArray("sean"));
  auto read = QTAtomContainer::fromBytes(bytes);
  ASSERT_TRUE(read);
  // Comparing the bytes again catches what the field readers below would miss, such as a lost atom
  // or a changed order of children.
  EXPECT_EQ(read->bytes(), bytes);
  EXPECT_EQ(readVideoSettings(*read), video);
  EXPECT_EQ(readSoundSettings(read->root()), sound);
  EXPECT_EQ(readContainerSize(*read), QSize(1280, 718));
  // A child that is not there comes back as null, so this must hold before the next lines
  // dereference the result.
  ASSERT_TRUE(read->root().child(fourCC("envi")));
  EXPECT_EQ(read->root().child(fourCC("envi"))->data, QByteArray(1, '\1'));
  EXPECT_EQ(read->root().child(fourCC("enso"))->data, QByteArray(1, '\1'));

  QByteArray wrongRoot = bytes;
  wrongRoot.replace(16, 4, "xxxx");
  QByteArray hugeSize = bytes;
  // This is the high byte of the root's big-endian size, which now claims about two gigabytes; the
  // reader has to compare it with the data at hand before using it.
  hugeSize[12] = char(0x7f);
  QByteArray tooManyChildren = bytes;
  // Offset 15 within the root atom is the low byte of its child count, so the root now announces
  // at least 255 children, more than the data can hold.
  tooManyChildren[12 + 15] = char(0xff);
  const std::pair<const char*, QByteArray> damaged[] = {
      {"empty", QByteArray()},
      {"cut short", bytes.left(bytes.size() - 3)},
      {"trailing bytes", bytes + QByteArray("zz")},
      {"wrong root", wrongRoot},
      {"size past the end", hugeSize},
      {"more children than bytes", tooManyChildren},
  };
  for (const auto& [what, data] : damaged) {
    // A fresh string for each row, so that a reason left from the row before cannot pass for this
    // one's.
    QString why;
    EXPECT_FALSE(QTAtomContainer::fromBytes(data, &why)) << what;
    EXPECT_FALSE(why.isEmpty()) << what;
  }
  QTAtomContainer foreign;
  VideoCompressionSettings unknown = video;
  unknown.codec = fourCC("jpeg");
  writeVideoSettings(foreign, unknown);
  // A well-formed container is not enough: with a codec outside the supported ones the reader
  // returns nothing, and the caller has to fall back to other settings.
  EXPECT_FALSE(readVideoSettings(foreign));
}

TEST(ExportDescriptionTest, VideoAndSoundLines) {
  EXPECT_EQ(videoDescription(fourCC("mp4v"), 24), QStringLiteral("MPEG-4 Video, 24.0 fps"));
  // The rate is shown with one decimal, so 29.97 reads as 30.0.
  EXPECT_EQ(videoDescription(fourCC("avc1"), 29.97f), QStringLiteral("H.264, 30.0 fps"));
  EXPECT_EQ(soundDescription(presetSoundFormat()), QStringLiteral("AAC, 44100 Hz"));
  AudioStreamBasicDescription unknown;
  unknown.mFormatID = fourCC("xxxx");
  EXPECT_EQ(soundDescription(unknown), QStringLiteral("Unknown"));
}

// ---- the exporter's settings -------------------------------------------------------------------

class ExporterSettingsTest : public ExportFixture {};

TEST_F(ExporterSettingsTest, FirstExportEverStartsFromTheStartValuesWithoutDialogOrStorage) {
  add(0, 4, test::audioKind());
  auto e = makeExporter();
  // The argument true means "without a dialog": the stored settings are taken if there are any,
  // else the start values. No call for the sound is made here, yet the sound format below is
  // already filled in.
  e->configureVideoSettings(true);
  EXPECT_EQ(dialogs.videoShown + dialogs.soundShown, 0);
  EXPECT_EQ(e->codecType(), fourCC("mp4v"));
  EXPECT_FLOAT_EQ(e->frameRate(), 24);
  EXPECT_EQ(e->asbd().mFormatID, kAudioFormatMPEG4AAC);
  EXPECT_EQ(e->asbd().mSampleRate, 44100);
  EXPECT_EQ(e->asbd().mChannelsPerFrame, 2u);
  EXPECT_FALSE(e->fillASBD());
  // The start values are used but not saved, so an empty store keeps meaning that the user has not
  // chosen anything yet.
  EXPECT_TRUE(UserDefaults::standardUserDefaults().dataForKey(kCompositionVideoPresetKey).isEmpty());
  EXPECT_TRUE(UserDefaults::standardUserDefaults().dataForKey(kCompositionAudioPresetKey).isEmpty());
  EXPECT_EQ(e->videoDescriptionTextField()->text(), QStringLiteral("MPEG-4 Video, 24.0 fps"));
  EXPECT_EQ(e->audioDescriptionTextField()->text(), QStringLiteral("AAC, 44100 Hz"));
}

TEST_F(ExporterSettingsTest, WithoutSoundTheAudioButtonIsOffAndSaysSo) {
  add(0, 4);
  auto e = makeExporter();
  // No configure call comes first: the button and its text are already right when the exporter has
  // been made.
  EXPECT_FALSE(e->configureAudioSettingsButton()->isEnabled());
  EXPECT_EQ(e->audioDescriptionTextField()->text(), localizedString(QStringLiteral("Movie_Export_No_Audio")));
}

TEST_F(ExporterSettingsTest, CancelledDialogsChangeNothingAndConfirmedOnesAreStored) {
  auto e = makeExporter();
  e->configureVideoSettings(true);
  e->configureAudioSettings(true);
  // These are copies, not references, so the comparisons after the dialogs really set old values
  // against new ones.
  const auto before = e->videoSettings();
  const auto soundBefore = e->asbd();
  e->configureVideoSettings(false);
  e->configureAudioSettings(false);
  EXPECT_EQ(dialogs.videoShown, 1);
  EXPECT_EQ(dialogs.soundShown, 1);
  EXPECT_EQ(e->videoSettings(), before);
  EXPECT_EQ(e->asbd(), soundBefore);
  EXPECT_TRUE(UserDefaults::standardUserDefaults().dataForKey(kCompositionVideoPresetKey).isEmpty());

  dialogs.videoAnswer = dialogs.soundAnswer = test::ScriptedDialogs::Result::Confirmed;
  dialogs.videoChoice = presetVideoSettings(0);
  dialogs.videoChoice.codec = fourCC("rle ");
  dialogs.videoChoice.frameRate = 15;
  dialogs.soundChoice.asbd.mFormatID = kAudioFormatAppleLossless;
  dialogs.soundChoice.asbd.mSampleRate = 48000;
  dialogs.soundChoice.asbd.mChannelsPerFrame = 6;  // the dialog offers stereo only
  e->configureVideoSettings(false);
  e->configureAudioSettings(false);
  EXPECT_EQ(e->codecType(), fourCC("rle "));
  EXPECT_FLOAT_EQ(e->frameRate(), 15);
  EXPECT_EQ(e->asbd().mFormatID, kAudioFormatAppleLossless);
  // Six channels were confirmed above, but the exporter brings the count back to two and keeps the
  // rest of the choice.
  EXPECT_EQ(e->asbd().mChannelsPerFrame, 2u);

  // A later export starts from what was stored, and its dialog shows it.
  auto next = makeExporter();
  next->configureVideoSettings(true);
  next->configureAudioSettings(true);
  EXPECT_EQ(next->codecType(), fourCC("rle "));
  EXPECT_FLOAT_EQ(next->frameRate(), 15);
  EXPECT_EQ(next->asbd().mSampleRate, 48000);
  dialogs.videoAnswer = test::ScriptedDialogs::Result::Cancelled;
  next->configureVideoSettings(false);
  // Cancelling makes the dialog harmless; what counts is the settings it was opened with, which
  // are the stored ones and not the start values.
  EXPECT_EQ(dialogs.shownVideo.codec, fourCC("rle "));
}

TEST_F(ExporterSettingsTest, StoredSettingsThatDoNotDecodeGiveTheStartValuesAndOneLogLine) {
  UserDefaults::standardUserDefaults().setData(QByteArray("not a container"), kCompositionVideoPresetKey);
  auto e = makeExporter();
  // The capture starts after the exporter is made, so the single line counted comes from loading
  // the settings.
  LogCapture log;
  e->configureVideoSettings(true);
  EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.contains(kCompositionVideoPresetKey));
  EXPECT_EQ(e->videoSettings(), customStartVideoSettings());
}

TEST_F(ExporterSettingsTest, StoredFrameRatesAreKeptWithinOneTo120) {
  for (auto [stored, used] : {std::pair{1000.0f, 120.0f}, {0.25f, 1.0f}, {60.0f, 60.0f}}) {
    QTAtomContainer c;
    VideoCompressionSettings s = customStartVideoSettings();
    s.frameRate = stored;
    // Writing the container directly goes round the dialog, which lets rates into the store that
    // the loading step must bring into range: 1000 becomes 120 and 0.25 becomes 1.
    writeVideoSettings(c, s);
    UserDefaults::standardUserDefaults().setData(c.bytes(), kCompositionVideoPresetKey);
    auto e = makeExporter();
    e->configureVideoSettings(true);
    EXPECT_FLOAT_EQ(e->frameRate(), used) << stored;
  }
}

TEST_F(ExporterSettingsTest, PresetsAndVideoSiteSetCodecRateSizeAndSound) {
  setCanvas(1366, 768);
  add(0, 4, test::audioKind());
  auto e = makeExporter();
  e->configureVideoSettings(true);
  const auto custom = e->asbd();
  e->configureForYouTubeWithMaxSize(QSizeF(640, 480));
  EXPECT_EQ(e->codecType(), fourCC("avc1"));
  EXPECT_FLOAT_EQ(e->frameRate(), 24);
  EXPECT_EQ(QSize(int(e->exportSizeWidth()), int(e->exportSizeHeight())), QSize(640, 358));
  EXPECT_EQ(e->asbd(), custom);  // the upload keeps the custom sound
  EXPECT_FALSE(e->fillASBD());
  EXPECT_TRUE(e->sessionOptions().allowFrameReordering);

  e->configureForPresetWithIndex(1);
  EXPECT_FLOAT_EQ(e->frameRate(), 25);
  // The size is worked out from the canvas again, not from the 640 x 358 of the source before; as
  // sizes are not enlarged, starting from that one would have left it small.
  EXPECT_EQ(QSize(int(e->exportSizeWidth()), int(e->exportSizeHeight())), QSize(1280, 718));
  EXPECT_EQ(e->exportSizeWidthField()->text(), QStringLiteral("1280"));
  EXPECT_EQ(e->asbd(), presetSoundFormat());
  EXPECT_TRUE(e->fillASBD());
  EXPECT_FALSE(e->sessionOptions().allowTemporalCompression);
  // Without temporal compression a frame may not lean on another, which the encoder settings
  // express as a key frame interval of 1.
  EXPECT_EQ(e->encoderSettings().keyFrameInterval, 1);
}

TEST_F(ExporterSettingsTest, SizeFieldsAreLinkedAndAnEmptiedFieldBeepsAndKeepsTheValue) {
  auto e = makeExporter();  // 640 x 480 canvas
  int notices = 0;
  e->addObserver(this, QStringLiteral("exportSizeHeight"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) { ++notices; });
  QLineEdit* width = e->exportSizeWidthField();
  ASSERT_TRUE(width);
  width->setText(QStringLiteral("320"));
  // Setting the text from code does not emit editingFinished in Qt, so the test sends the signal a
  // user's Enter would cause.
  emit width->editingFinished();
  EXPECT_EQ(e->exportSizeHeight(), 240u);
  EXPECT_EQ(e->exportSizeHeightField()->text(), QStringLiteral("240"));
  // One edit gives one notice for the other side; a second would mean that the linked fields set
  // each other in turn.
  EXPECT_EQ(notices, 1);

  e->setValueForKey(QVariant(480), QStringLiteral("exportSizeHeight"));
  EXPECT_EQ(e->exportSizeWidth(), 640u);

  for (const QString& typed : {QString(), QStringLiteral("abc")}) {
    width->setText(typed);
    emit width->editingFinished();
  }
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(e->exportSizeWidth(), 640u);
  EXPECT_EQ(width->text(), QStringLiteral("640"));
  // The observer's closure refers to the local counter, so it has to be removed before the counter
  // goes out of scope.
  e->removeObserver(this, QStringLiteral("exportSizeHeight"));
}

}  // namespace
}  // namespace tvx
