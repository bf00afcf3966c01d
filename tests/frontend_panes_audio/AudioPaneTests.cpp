// The Audio pane on the private sound server (tests/data/pulse/fixture.pa): routing into our
// sink and back, the "Record" check box and the selection change of the same click, a source
// without a grabber identifier, and the system-audio row while our sink is missing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "../platform/movie/MovieTestSupport.h"
#include "PulseTestSupport.h"
#include "audio/AudioDevicesController.h"
#include "audio/AudioGrabber.h"
#include "audio/AudioMeter.h"
#include "audio/MovieCreator.h"
#include "audio/SoundFlowerController.h"
#include "frontend/panes/AudioPane.h"
#include "frontend/panes/SetUpPanes.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/FakeAudioBackend.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

const QString kMicrophone = QStringLiteral("Sine Microphone");

QString defaultSink() { return test::pactl({"get-default-sink"}).trimmed(); }

TEST(AudioFormatSummary, OwnWordsForTheStreamFormat) {
  AudioStreamBasicDescription f;
  EXPECT_EQ(audioFormatSummary(f), QString());
  f.mSampleRate = 48000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mChannelsPerFrame = 2;
  f.mBitsPerChannel = 32;
  f.mFormatFlags = kAudioFormatFlagIsFloat;
  EXPECT_EQ(audioFormatSummary(f), QStringLiteral("48000 Hz, 2 channels, 32-bit float"));
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 16;
  f.mFormatFlags = kAudioFormatFlagIsSignedInteger;
  EXPECT_EQ(audioFormatSummary(f), QStringLiteral("48000 Hz, 1 channel, 16-bit integer"));
  // The words are those of what a recording holds: sound of any other sample size is recorded
  // as 32-bit float.
  f.mBitsPerChannel = 24;
  EXPECT_EQ(audioFormatSummary(f), QStringLiteral("48000 Hz, 1 channel, 32-bit float"));
}

// Without a sound server the list holds only the system-audio placeholder and the pane says why.
TEST(AudioPaneNoServer, AnEmptySourceListAndALineInThePane) {
  auto fake = std::make_shared<FakeAudioBackend>();
  fake->setConnected(false);
  AudioHardwareSystem::setBackend(fake);
  registerSetUpPanes();
  {
    AudioPane pane;
    pane.init();
    ASSERT_TRUE(pane.configInfoField());
    EXPECT_EQ(pane.configInfoField()->text(), localizedString(QStringLiteral("AudioPane_NoSoundServer")));
    EXPECT_LE(pane.model()->rowCount(), 1);
    EXPECT_FALSE(pane.isRouting());
    pane.paneWillClose();
  }
  AudioHardwareSystem::setBackend(nullptr);
}

class AudioPaneServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVX_REQUIRE_PRIVATE_PULSE();
    AudioHardwareSystem::setBackend(nullptr);
    QFile::remove(AudioDevicesController::savedOutputsPath());
    registerSetUpPanes();
    setAudioPaneInstallPrompt([this](const QString& title, const QString&, const QString&, const QString&) {
      prompts << title;
      return false;
    });
    previousDefault_ = defaultSink();
  }
  void TearDown() override {
    if (!test::privatePulseServerSkipReason().isNull()) return;
    pane.reset();
    setAudioPaneInstallPrompt(nullptr);
    SoundFlowerController::removeTavoluxAudioDevice();
    test::pactl({"set-default-sink", previousDefault_});
    for (const QString& key : keys) UserDefaults::standardUserDefaults().removeObjectForKey(key);
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  void open() {
    pane = std::make_unique<AudioPane>();
    pane->init();
    pane->view()->resize(560, 420);
    pane->view()->show();
  }
  void select(const QModelIndex& index) {
    pane->sourcesTableControl()->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void pressRecordBox(const QModelIndex& index) {
    QTreeView* list = pane->sourcesTableControl();
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
  }

  std::unique_ptr<AudioPane> pane;
  QStringList prompts, keys;
  QString previousDefault_;
};

TEST_F(AudioPaneServerTest, SystemAudioRoutesThroughOurSinkUntilAMicrophoneIsChosen) {
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
  open();
  // Row 0 is our sink, selected at set-up: the outputs go into it with the router on.
  ASSERT_TRUE(pane->currentDevice());
  EXPECT_TRUE(pane->currentDevice()->is2ChannelSoundFlower());
  EXPECT_TRUE(pane->isRouting());
  EXPECT_EQ(defaultSink(), SoundFlowerController::sinkName());
  EXPECT_FALSE(pane->configInfoField()->text().isEmpty());

  // A microphone: the old default is back before the microphone is metered.
  const QModelIndex mic = pane->rowNamed(kMicrophone);
  ASSERT_TRUE(mic.isValid());
  select(mic);
  EXPECT_FALSE(pane->isRouting());
  EXPECT_EQ(defaultSink(), previousDefault_);
  EXPECT_EQ(pane->audioMeterView()->meter()->currentAudioDevice(), pane->currentDevice());
  EXPECT_EQ(pane->currentDevice()->displayName(), kMicrophone);

  // Selecting system audio again and closing the pane restores the outputs too.
  select(pane->rowNamed(AudioDevice::systemAudioName()));
  EXPECT_EQ(defaultSink(), SoundFlowerController::sinkName());
  pane->paneWillClose();
  EXPECT_EQ(defaultSink(), previousDefault_);
}

TEST_F(AudioPaneServerTest, TickingStoresTheFlagAndItsClickChangesNothingElse) {
  open();
  const QModelIndex micName = pane->rowNamed(kMicrophone);
  ASSERT_TRUE(micName.isValid());
  const QModelIndex micBox = micName.siblingAtColumn(1);
  AudioDevice* mic = pane->model()->deviceAt(micName);
  const QString key = AudioDevicesController::captureKey(mic->deviceID(), mic->inMonoChannel());
  keys << key;
  const Ref<AudioDevice> before = pane->currentDevice();

  pressRecordBox(micBox);
  EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(key), QVariant(qint64(1)));
  // The click selected the row, but the selection was not applied.
  EXPECT_EQ(pane->currentDevice(), before);
  pressRecordBox(micBox);
  EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(key), 0);

  // A source without a grabber identifier cannot be metered: it stays off.
  mic = pane->model()->deviceAt(pane->rowNamed(kMicrophone));
  mic->setSGUID(QString());
  pane->audioMeterView()->setAudioDevice(nullptr);  // the meter no longer holds it from the clicks above
  pressRecordBox(pane->rowNamed(kMicrophone, 1));
  EXPECT_EQ(mic->enableCapturing(), 0);
  EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(key), QVariant(qint64(0)));
}

// What the pane says of a source the user ticks is what a recording of it holds: its format
// line against the sample rate, channels and sample format (ffprobe) of the track the sound
// capture writes. "No sound will be recorded" shows exactly while no source is ticked.
TEST_F(AudioPaneServerTest, ATickedSourceShowsTheFormatItsTrackGetsAndTheHintOnlyWhileNoneIsTicked) {
  open();
  ASSERT_TRUE(pane->noSoundHint());
  EXPECT_EQ(pane->noSoundHint()->text(), QStringLiteral("No sound will be recorded"));
  EXPECT_FALSE(pane->noSoundHint()->isHidden());
  const struct {
    const char* source;
    int subDevice;    // a row of the source's sub-devices, or -1: the source itself
    QString summary;  // as the pane words it, and as ffprobe's values are turned to words
  } cases[] = {
      {"Sine Microphone", -1, QStringLiteral("44100 Hz, 1 channel, 32-bit float")},
      {"Four Channel Interface", 2, QStringLiteral("44100 Hz, 1 channel, 16-bit integer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    QModelIndex row = pane->rowNamed(QString::fromLatin1(c.source));
    ASSERT_TRUE(row.isValid());
    if (c.subDevice >= 0) {
      pane->sourcesTableControl()->expand(row);
      row = pane->model()->index(c.subDevice, 0, row);
      ASSERT_TRUE(row.isValid());
    }
    Ref<AudioDevice> device = std::static_pointer_cast<AudioDevice>(pane->model()->deviceAt(row)->self());
    keys << AudioDevicesController::captureKey(device->deviceID(), device->inMonoChannel());
    pressRecordBox(row.siblingAtColumn(1));
    ASSERT_EQ(device->enableCapturing(), 1);
    EXPECT_TRUE(pane->noSoundHint()->isHidden());
    EXPECT_EQ(pane->configInfoField()->text(), c.summary);

    // The program's sound capture of the source, into a movie of its own.
    QTemporaryDir folder;
    const QString movie = folder.filePath("sound.mov");
    SGGrabberManager::ProcessState(4);
    SGGrabberManager::ProcessState(2);
    ASSERT_TRUE(MovieCreator::CreateMovieWithName(movie));
    SGGrabberManager::ProcessState(1);
    auto grabber = AudioGrabber::initWithRecordDevice(device, device->asbd());
    SGGrabberManager::ProcessState(3);
    SGGrabberManager::DoPrepare();
    SGGrabberManager::ProcessState(6);
    ASSERT_TRUE(grabber->waitForReceived(4410 * device->asbd().mBytesPerFrame, 10));
    SGGrabberManager::IdleProc();
    SGGrabberManager::ProcessState(7);
    SGGrabberManager::ProcessState(4);
    SGGrabberManager::ProcessState(2);
    MovieCreator::DoneMovie();
    const QJsonObject s = test::stream(test::ffprobe(movie), 0);
    const QString format = s["sample_fmt"].toString();
    const int channels = s["channels"].toInt();
    const QString recorded = QStringLiteral("%1 Hz, %2 %3, %4")
                                 .arg(s["sample_rate"].toString())
                                 .arg(channels)
                                 .arg(channels == 1 ? "channel" : "channels")
                                 .arg(format == "flt" ? "32-bit float" : format == "s16" ? "16-bit integer" : format);
    EXPECT_EQ(recorded, pane->configInfoField()->text());

    pressRecordBox(row.siblingAtColumn(1));
    EXPECT_EQ(device->enableCapturing(), 0);
    EXPECT_FALSE(pane->noSoundHint()->isHidden());
  }
}

TEST_F(AudioPaneServerTest, WithOurSinkMissingTheSystemAudioRowOffersTheInstallOnlyInItsSecondColumn) {
  // A program another suite killed leaves its sink on the shared sound server, as a crash would:
  // cleared as the program clears it at start-up.
  SoundFlowerController::repairLeftovers();
  SoundFlowerController::removeTavoluxAudioDevice();
  ASSERT_FALSE(SoundFlowerController::canUseSoundFlower());
  open();
  const QModelIndex row = pane->rowNamed(AudioDevice::systemAudioName());
  ASSERT_TRUE(row.isValid());
  EXPECT_EQ(row.row(), 0);
  select(pane->rowNamed(kMicrophone));
  select(row);
  EXPECT_TRUE(pane->configInfoField()->text().isEmpty());
  EXPECT_FALSE(pane->audioMeterView()->meter()->currentAudioDevice());
  EXPECT_FALSE(pane->isRouting());

  pane->tableClicked(row);
  EXPECT_TRUE(prompts.isEmpty());
  pane->tableClicked(row.siblingAtColumn(1));
  EXPECT_EQ(prompts.size(), 1);

  // After the install finished the list shows our sink and nothing is selected.
  ASSERT_TRUE(SoundFlowerController::loadSoundflowerKext());
  pane->soundflowerInstallationDone(nullptr);
  EXPECT_TRUE(pane->sourcesTableControl()->selectionModel()->selectedRows().isEmpty());
  EXPECT_TRUE(pane->model()->deviceAt(pane->model()->index(0, 0))->is2ChannelSoundFlower());
}

}  // namespace
}  // namespace tvx
