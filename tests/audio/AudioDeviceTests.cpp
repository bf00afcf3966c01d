// The device model: sub-devices, formats, system-audio naming and the record request's form.

#include <gtest/gtest.h>

#include "AudioFakeFixture.h"
#include "audio/AudioDevice.h"
#include "audio/AudioRecorder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

using test::AudioFakeTest;
using AudioDeviceTest = AudioFakeTest;

// Builds AudioDevice objects through their factories and checks what the getters, the property
// list form and the stored settings give back. The fixture puts a fresh fake sound server in place
// before a test, so a device's format and its system-audio name depend on what setDevices last
// listed. Values flow from the parent device down to its sub-devices, and from there into the
// record request and back. Settings live in the shared user defaults, so a test that writes them
// must add the key to keys, which TearDown clears.
TEST_F(AudioDeviceTest, SubDevicesAreMonoChannelsThatTakeTheFormatWithOneChannel) {
  auto d = AudioDevice::withSubDevices(77, "Interface", 8, true, true);
  ASSERT_EQ(d->subDevices().size(), 8);
  for (int i = 0; i < 8; ++i) {
    auto sub = d->subDeviceAtIndex(i);
    EXPECT_EQ(sub->deviceName(), QString::number(i + 1));
    // Channels count from zero but names count from one: the sub-device at index 2 is named "3"
    // and records channel 2.
    EXPECT_EQ(sub->inMonoChannel(), uint32_t(i));
    EXPECT_EQ(sub->deviceID(), 77u);
    EXPECT_EQ(sub->inputs(), 1u);
    EXPECT_TRUE(sub->isASubDevice());
  }
  AudioStreamBasicDescription f = AudioDevice::defaultFormat();
  f.mChannelsPerFrame = 8;
  // The parent keeps 8 channels, while its sub-devices take the same format with the channel count
  // forced to 1.
  d->setASBD(f);
  EXPECT_EQ(d->asbd().mChannelsPerFrame, 8u);
  for (const auto& sub : d->subDevices()) {
    EXPECT_EQ(sub->asbd().mChannelsPerFrame, 1u);
    EXPECT_EQ(sub->asbd().mSampleRate, f.mSampleRate);
  }
  d->setSGUID("interface");
  d->subDeviceAtIndex(2)->setEnableCapturing(1);
  d->subDeviceAtIndex(5)->setEnableCapturing(1);
  // The identifier was set on the parent after the sub-devices were built, and still reaches them.
  EXPECT_EQ(d->subDeviceAtIndex(7)->sgUID(), "interface");
  EXPECT_TRUE(d->hasEnabledSubdevices());
  auto enabled = d->enabledSubDevices();
  ASSERT_EQ(enabled.size(), 2);
  // A position in the filtered list is not a channel number: entry 1 here is channel 5.
  EXPECT_EQ(enabled[0]->inMonoChannel(), 2u);
  EXPECT_EQ(enabled[1]->inMonoChannel(), 5u);
}

TEST_F(AudioDeviceTest, ReinitializeReadsTheDeviceAndKeepsDefaultsForWhatIsUnreadable) {
  auto usb = FakeAudioBackend::source("usb_mic", "USB Mic", 1, 48000);
  fake->setDevices({usb});
  auto d = AudioDevice::stereo(usb.id, 1, 0, 0, "USB Mic", true);
  EXPECT_EQ(d->asbd().mSampleRate, 48000);
  EXPECT_EQ(d->asbd().mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(d->bufferSizeFrames(), 512u);
  // The device object outlives its entry on the server, so the next read finds nothing under its
  // id.
  fake->setDevices({});
  LogCapture log;
  d->reinitialize();  // gone: the default format stays
  EXPECT_EQ(d->asbd(), AudioDevice::defaultFormat());
  EXPECT_EQ(d->bufferSizeFrames(), 512u);
}

TEST_F(AudioDeviceTest, SystemAudioNamingFollowsOurSink) {
  auto placeholder = AudioDevice::placeholder(AudioDevice::systemAudioName(), true);
  EXPECT_EQ(placeholder->deviceID(), 0u);
  EXPECT_EQ(placeholder->asbd(), AudioStreamBasicDescription());
  EXPECT_EQ(placeholder->displayName(), "System Audio (Tavolux)");
  EXPECT_FALSE(placeholder->isASoundflowerDevice());

  auto ours = ourSink();
  fake->setDevices({ours});
  // The shown name depends on the width: two channels on our sink read as system audio, sixteen
  // keep the raw device name.
  auto two = AudioDevice::stereo(ours.id, 2, 1, 2, "Tavolux Audio", true);
  EXPECT_TRUE(two->is2ChannelSoundFlower());
  EXPECT_EQ(two->displayName(), "System Audio (Tavolux)");
  auto sixteen = AudioDevice::withSubDevices(ours.id, "Tavolux Audio", 16, false, true);
  AudioStreamBasicDescription f = sixteen->asbd();
  // The sink is listed with two channels, so the width is put into the format by hand.
  f.mChannelsPerFrame = 16;
  sixteen->setASBD(f);
  EXPECT_TRUE(sixteen->isOtherSoundFlower());
  EXPECT_EQ(sixteen->displayName(), "Tavolux Audio");
  fake->setDevices({});  // without our sink the name means nothing
  // The same object now answers differently, so the check asks the server's current list and not a
  // result kept from construction.
  EXPECT_FALSE(two->isASoundflowerDevice());
  two->setEnableCapturing(1);
  EXPECT_TRUE(two->description().endsWith("record:YES>")) << two->description().toStdString();
}

TEST_F(AudioDeviceTest, RecordRequestFormRoundTrips) {
  auto iface = FakeAudioBackend::source("iface", "Interface", 4, 96000);
  fake->setDevices({iface});
  auto d = AudioDevice::withSubDevices(iface.id, "Interface", 4, true, true);
  d->setSGUID("iface");
  d->subDeviceAtIndex(1)->setEnableCapturing(1);
  // Through a real property list, as the request travels.
  QString error;
  const QByteArray bytes = PropertyList::write(AudioRecorder::propertyList({d}), PropertyListFormat::Binary, &error);
  ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
  AudioDeviceList back = AudioRecorder::devicesFromPropertyList(PropertyList::read(bytes), &error);
  ASSERT_EQ(back.size(), 1) << error.toStdString();
  const auto& r = back[0];
  // Compared against the original and not against literals, since the fake server hands out the
  // id.
  EXPECT_EQ(r->deviceID(), d->deviceID());
  EXPECT_EQ(r->deviceName(), "Interface");
  EXPECT_EQ(r->sgUID(), "iface");
  EXPECT_TRUE(r->isInputDevice());
  EXPECT_EQ(r->asbd(), d->asbd());
  ASSERT_EQ(r->subDevices().size(), 4);
  EXPECT_EQ(r->subDeviceAtIndex(1)->enableCapturing(), 1);
  EXPECT_EQ(r->subDeviceAtIndex(1)->inMonoChannel(), 1u);
  EXPECT_EQ(r->subDeviceAtIndex(1)->asbd(), d->subDeviceAtIndex(1)->asbd());
  EXPECT_EQ(r->enabledSubDevices().size(), 1);
}

TEST_F(AudioDeviceTest, DamagedRecordRequestEntriesAreRefused) {
  const QVariantMap good = AudioDevice::stereo(0, 2, 1, 2, "Mic", true)->propertyList();
  // Makes a copy of the valid dictionary with one entry changed. An invalid QVariant removes the
  // key, so the first deviceID case is a missing id and the second a negative one.
  auto with = [&good](const QString& key, const QVariant& value) {
    QVariantMap m = good;
    if (value.isValid()) m.insert(key, value);
    else m.remove(key);
    return QVariant(m);
  };
  // A whole device record that says it is no sub-device, placed where a sub-device is expected.
  QVariantMap badSub = good;
  badSub.insert("isASubDevice", false);
  const QVariant cases[] = {
      QVariant("not a dictionary"),
      with("deviceID", QVariant()),
      with("deviceID", -1),
      with("deviceName", 5),
      with("enableCapturing", 7),
      with("asbd", "x"),
      with("subDevices", QVariantList{badSub}),
      with("isInputDevice", "YES"),
  };
  for (const QVariant& c : cases) {
    // Declared inside the loop, so text left by an earlier case cannot satisfy the check.
    QString error;
    EXPECT_EQ(AudioDevice::fromPropertyList(c, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
  }
  // The unaltered dictionary parses, so the refusals above come from the single change in each
  // case. The error pointer may be left out.
  EXPECT_NE(AudioDevice::fromPropertyList(good), nullptr);
}

TEST_F(AudioDeviceTest, OutputSettingsAreStoredPerDeviceAndBadOnesFallBack) {
  auto d = AudioDevice::stereo(0, 2, 1, 2, "Mic", true);
  d->setDeviceID(4242);
  const QString key = AudioOutputSettings::defaultsKey(4242, 0);
  EXPECT_EQ(key, "PresetData_AudioRecordDevice_4242_0");
  // The settings are stored without setInteger, so the key has to be registered for removal by
  // hand.
  keys << key;
  AudioEncoderSettings s;
  s.codec = fourCC("alac");
  s.sampleRate = 48000;
  s.channels = 1;
  s.bitsPerChannel = 24;
  d->audioSettings()->setSettings(s);
  d->audioSettings()->storeDialogSettingsForDevice(*d);
  // A second object with the same id shares nothing with the first but the stored settings.
  auto again = AudioDevice::stereo(0, 2, 1, 2, "Mic", true);
  again->setDeviceID(4242);
  again->load();
  EXPECT_EQ(again->audioSettings()->settings().codec, fourCC("alac"));
  // Loading also carries the codec and rate over into the stream format.
  EXPECT_EQ(again->asbd().mFormatID, kAudioFormatAppleLossless);
  EXPECT_EQ(again->asbd().mSampleRate, 48000);
  UserDefaults::standardUserDefaults().setObject(QVariantMap{{"codec", "mp3!"}}, key);
  LogCapture log;
  again->load();
  EXPECT_TRUE(log.contains("Can't load dialog settings for device 'Mic', using default."));
  // The codec was "alac" from the earlier load, so a refused entry resets it to the default and
  // does not leave the old value standing.
  EXPECT_EQ(again->audioSettings()->settings().codec, AudioEncoderSettings().codec);
}

}  // namespace
}  // namespace tvx
