/*
 * Describes audio devices for recording, together with the encoder settings stored for each. The
 * factories allocate a device, setBasics resets it, and for a non-zero id reinitialize() asks the
 * hardware for offsets and format. A device can hold one mono sub-device per input, and setters on
 * the parent pass format and sgUID down to them. Encoder settings go to the user defaults and back
 * as a property list; whole devices travel as nested property lists for the record request, and
 * one bad field refuses the whole entry.
 */
#include "audio/AudioDevice.h"

#include <QtEndian>

#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioOutputSettings) {}
TVX_DEFINE_CLASS(AudioDevice) {}

// ---- AudioOutputSettings -------------------------------------------------------------------------

namespace {

QString codecName(FourCC codec) { return fourCCString(codec); }

// A stored list that lacks one of these keys is refused by fromPropertyList.
const char* const kSettingsKeys[] = {"codec", "sampleRate", "channels", "bitRate", "bitsPerChannel", "floatSamples"};

}  // namespace

// The mono channel is part of the key, so sub-devices sharing one device id keep separate
// settings: device 73, channel 1 gives "PresetData_AudioRecordDevice_73_1".
QString AudioOutputSettings::defaultsKey(AudioObjectID deviceID, uint32_t monoChannel) {
  return QStringLiteral("PresetData_AudioRecordDevice_%1_%2").arg(int(deviceID)).arg(int(monoChannel));
}

// Translates the encoder settings into a stream format. The two compressed codecs set only their
// frames per packet, since their packets vary in size; whatever is neither "mp4a" nor "alac" is
// described as linear PCM with exact byte counts.
AudioStreamBasicDescription AudioOutputSettings::outputFormat() const {
  AudioStreamBasicDescription f;
  f.mSampleRate = settings_.sampleRate;
  f.mChannelsPerFrame = uint32_t(settings_.channels);
  if (settings_.codec == fourCC("mp4a")) {
    f.mFormatID = kAudioFormatMPEG4AAC;
    f.mFramesPerPacket = 1024;
  } else if (settings_.codec == fourCC("alac")) {
    f.mFormatID = kAudioFormatAppleLossless;
    f.mFramesPerPacket = 4096;
    f.mFormatFlags = settings_.bitsPerChannel == 24 ? 3 : 1;  // the source bit depth
  } else {
    f.mFormatID = kAudioFormatLinearPCM;
    f.mBitsPerChannel = uint32_t(settings_.bitsPerChannel);
    f.mFormatFlags = kAudioFormatFlagIsPacked |
                     (settings_.floatSamples ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
    // Only "twos" is big-endian; "sowt" and "lpcm" keep the little-endian default.
    if (settings_.codec == fourCC("twos")) f.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    f.mFramesPerPacket = 1;
    // Interleaved samples: 2 channels of 16 bits make 2 * 16 / 8 = 4 bytes per frame, and the same
    // per packet, as a packet is one frame.
    f.mBytesPerFrame = f.mBytesPerPacket = f.mChannelsPerFrame * f.mBitsPerChannel / 8;
  }
  return f;
}

// The numbers are written as qlonglong because fromPropertyList accepts only integer types for
// them.
QVariantMap AudioOutputSettings::propertyList(const AudioEncoderSettings& s) {
  return {{QStringLiteral("codec"), codecName(s.codec)},
          {QStringLiteral("sampleRate"), qlonglong(s.sampleRate)},
          {QStringLiteral("channels"), qlonglong(s.channels)},
          {QStringLiteral("bitRate"), qlonglong(s.bitRate)},
          {QStringLiteral("bitsPerChannel"), qlonglong(s.bitsPerChannel)},
          {QStringLiteral("floatSamples"), s.floatSamples}};
}

// `out` is set to the defaults before anything is checked and gets the stored values only when all
// of them pass. A caller may therefore go on with `out` after false, as
// loadDialogSettingsForDevice does.
bool AudioOutputSettings::fromPropertyList(const QVariant& value, AudioEncoderSettings* out) {
  *out = AudioEncoderSettings();
  if (value.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap m = value.toMap();
  for (const char* key : kSettingsKeys)
    if (!m.contains(QLatin1String(key))) return false;
  // The stored type must be an integer: the text "44100" is refused although it would convert.
  // Both bounds are inclusive.
  auto integer = [&m](const char* key, qint64 lo, qint64 hi, qint64* v) {
    const QVariant x = m.value(QLatin1String(key));
    if (x.typeId() != QMetaType::LongLong && x.typeId() != QMetaType::Int) return false;
    *v = x.toLongLong();
    return *v >= lo && *v <= hi;
  };
  const QString codec = m.value(QStringLiteral("codec")).toString();
  // Accepting only these names also guarantees four Latin-1 characters, which the packing into a
  // FourCC below relies on.
  const QStringList known = {QStringLiteral("mp4a"), QStringLiteral("alac"), QStringLiteral("lpcm"),
                             QStringLiteral("sowt"), QStringLiteral("twos")};
  qint64 rate, channels, bitRate, bits;
  if (m.value(QStringLiteral("codec")).typeId() != QMetaType::QString || !known.contains(codec) ||
      !integer("sampleRate", 8000, 192000, &rate) || !integer("channels", 1, 8, &channels) ||
      !integer("bitRate", 0, 1536000, &bitRate) || !integer("bitsPerChannel", 8, 32, &bits) ||
      m.value(QStringLiteral("floatSamples")).typeId() != QMetaType::Bool)
    return false;
  AudioEncoderSettings s;
  const QByteArray c = codec.toLatin1();
  // The first character goes into the highest byte: "alac" becomes 0x616C6163.
  s.codec = (FourCC(uint8_t(c[0])) << 24) | (FourCC(uint8_t(c[1])) << 16) | (FourCC(uint8_t(c[2])) << 8) | FourCC(uint8_t(c[3]));
  s.sampleRate = int(rate);
  s.channels = int(channels);
  s.bitRate = bitRate;
  s.bitsPerChannel = int(bits);
  s.floatSamples = m.value(QStringLiteral("floatSamples")).toBool();
  *out = s;
  return true;
}

// With nothing stored, both the settings and the device's format stay as they are. A stored list
// that fails the checks is logged, and the default settings then replace the current ones and set
// the device's format too.
void AudioOutputSettings::loadDialogSettingsForDevice(AudioDevice& device) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const QString key = defaultsKey(device.deviceID(), device.inMonoChannel());
  const QVariant stored = defaults.objectForKey(key);
  if (!stored.isValid()) return;
  AudioEncoderSettings s;
  if (!fromPropertyList(stored, &s))
    logLine(QStringLiteral("Can't load dialog settings for device '%1', using default.").arg(device.deviceName()));
  settings_ = s;
  // Goes through setASBD so that sub-devices get the mono form of the new format.
  device.setASBD(outputFormat());
}

void AudioOutputSettings::storeDialogSettingsForDevice(const AudioDevice& device) const {
  UserDefaults::standardUserDefaults().setDictionary(propertyList(settings_),
                                                     defaultsKey(device.deviceID(), device.inMonoChannel()));
}

// ---- AudioDevice ---------------------------------------------------------------------------------

QString AudioDevice::systemAudioName() { return QStringLiteral("System Audio (Tavolux)"); }

// The starting format of a device with an id; it stays in place when the hardware does not answer
// the stream format query.
AudioStreamBasicDescription AudioDevice::defaultFormat() {
  AudioStreamBasicDescription f;
  f.mSampleRate = 44100.0;
  f.mFormatID = kAudioFormatAppleLossless;
  f.mFormatFlags = 9;
  f.mChannelsPerFrame = 2;
  return f;
}

// Resets what all initialisers share. The channel numbers, sgUID_ and the sub-device list are not
// touched, so the initialisers expect a newly allocated device.
void AudioDevice::setBasics(AudioDeviceID id, uint32_t inputs, const QString& name, bool isInput) {
  deviceID_ = id;
  inputs_ = inputs;
  deviceName_ = name;
  isInputDevice_ = isInput;
  enableCapturing_ = 0;
  safetyOffset_ = 0;
  bufferSizeFrames_ = 0;
  asbd_ = AudioStreamBasicDescription();
  // Each device gets a settings object of its own, so loading settings for one channel leaves the
  // others alone.
  audioSettings_ = create<AudioOutputSettings>();
  isASubDevice_ = false;
}

// Id 0 stands for a device without hardware: nothing is queried and the format stays empty.
void AudioDevice::initWithDeviceName(const QString& name, bool isInput) { setBasics(0, 0, name, isInput); }

void AudioDevice::initWithDeviceID(AudioDeviceID id, uint32_t inputs, uint32_t left, uint32_t right,
                                   const QString& name, bool isInput) {
  setBasics(id, inputs, name, isInput);
  inLeft_ = left;
  inRight_ = right;
  if (id != 0) reinitialize();
}

void AudioDevice::initWithDeviceIDMono(AudioDeviceID id, uint32_t inputs, uint32_t monoChannel, const QString& name,
                                       bool isInput) {
  setBasics(id, inputs, name, isInput);
  inMonoChannel_ = monoChannel;
  if (id != 0) reinitialize();
}

// Builds the device and, on request, one mono device per input. The parent is initialised first
// because its format is handed down at the end, replacing the one each sub-device has fetched for
// itself in reinitialize().
void AudioDevice::initWithDeviceIDSubDevices(AudioDeviceID id, const QString& name, uint32_t inputs,
                                             bool generateSubDevices, bool isInput) {
  setBasics(id, inputs, name, isInput);
  if (id != 0) reinitialize();
  if (!generateSubDevices) return;
  for (uint32_t i = 0; i < inputs; ++i) {
    // Channels count from 0 and names from 1: three inputs give channels 0, 1, 2 named "1", "2",
    // "3".
    auto sub = mono(id, 1, i, QString::number(i + 1), isInput);
    // The mark is needed later: fromPropertyList refuses a sub-device entry without it.
    sub->setIsASubDevice(true);
    subDevices_.append(sub);
  }
  // A sub-device is one channel of the device's stream: its format is the device's, mono.
  setASBD(asbd_);
}

Ref<AudioDevice> AudioDevice::placeholder(const QString& name, bool isInput) {
  auto d = alloc<AudioDevice>();
  d->initWithDeviceName(name, isInput);
  return d;
}

Ref<AudioDevice> AudioDevice::stereo(AudioDeviceID id, uint32_t inputs, uint32_t left, uint32_t right,
                                     const QString& name, bool isInput) {
  auto d = alloc<AudioDevice>();
  d->initWithDeviceID(id, inputs, left, right, name, isInput);
  return d;
}

Ref<AudioDevice> AudioDevice::mono(AudioDeviceID id, uint32_t inputs, uint32_t monoChannel, const QString& name,
                                   bool isInput) {
  auto d = alloc<AudioDevice>();
  d->initWithDeviceIDMono(id, inputs, monoChannel, name, isInput);
  return d;
}

Ref<AudioDevice> AudioDevice::withSubDevices(AudioDeviceID id, const QString& name, uint32_t inputs, bool generate,
                                             bool isInput) {
  auto d = alloc<AudioDevice>();
  d->initWithDeviceIDSubDevices(id, name, inputs, generate, isInput);
  return d;
}

void AudioDevice::setSGUID(const QString& uid) {
  sgUID_ = uid;
  for (const auto& sub : subDevices_) sub->setSGUID(uid);
}

// Sets the format here and its one-channel form on the sub-devices. Stereo 16-bit PCM with 4 bytes
// per frame and packet reaches them as 2 bytes per frame and packet.
void AudioDevice::setASBD(const AudioStreamBasicDescription& format) {
  asbd_ = format;
  AudioStreamBasicDescription mono = format;
  mono.mChannelsPerFrame = 1;
  // Formats without a fixed frame size, such as compressed ones, have 0 here and change only their
  // channel count. The test for more than one channel also rules out a division by zero.
  if (format.mChannelsPerFrame > 1 && format.mBytesPerFrame) {
    mono.mBytesPerFrame = format.mBytesPerFrame / format.mChannelsPerFrame;
    // With several frames in a packet the packet size is left as it is.
    if (format.mFramesPerPacket == 1) mono.mBytesPerPacket = mono.mBytesPerFrame;
  }
  for (const auto& sub : subDevices_) sub->setASBD(mono);
}

Ref<AudioDevice> AudioDevice::subDeviceAtIndex(qsizetype index) const {
  return index >= 0 && index < subDevices_.size() ? subDevices_.at(index) : nullptr;
}

// Looks at the sub-devices only; the device's own capture flag does not count.
bool AudioDevice::hasEnabledSubdevices() const {
  for (const auto& sub : subDevices_)
    if (sub->enableCapturing()) return true;
  return false;
}

QList<Ref<AudioDevice>> AudioDevice::enabledSubDevices() const {
  QList<Ref<AudioDevice>> out;
  for (const auto& sub : subDevices_)
    if (sub->enableCapturing()) out.append(sub);
  return out;
}

// Starts from the default format and then takes over each property the hardware answers with the
// expected size. A failed query leaves the earlier value, which is 0 for the offset and the buffer
// size when an initialiser calls this.
void AudioDevice::reinitialize() {
  setASBD(defaultFormat());
  uint32_t value = 0, size = 4;
  if (AudioHardwareSystem::GetDevicePropertyData(deviceID_, 0, isInputDevice_, kAudioDevicePropertySafetyOffset,
                                                 &size, &value) == kAudioNoError && size == 4)
    safetyOffset_ = value;
  // The query writes the answered size back into `size`, so it has to be set again before each
  // call.
  size = 4;
  if (AudioHardwareSystem::GetDevicePropertyData(deviceID_, 0, isInputDevice_, kAudioDevicePropertyBufferFrameSize,
                                                 &size, &value) == kAudioNoError && size == 4)
    bufferSizeFrames_ = value;
  // The query fills a copy, so a failed or short answer cannot leave asbd_ partly overwritten.
  AudioStreamBasicDescription format = asbd_;
  size = sizeof format;
  if (AudioHardwareSystem::GetDevicePropertyData(deviceID_, 0, isInputDevice_, kAudioDevicePropertyStreamFormat,
                                                 &size, &format) == kAudioNoError && size == sizeof format)
    asbd_ = format;  // the device's own format only; sub-devices keep theirs
}

// Recognised by name, not by id; a device with another name does not match whatever its driver.
bool AudioDevice::isASoundflowerDevice() const {
  return SoundFlowerController::soundFlowerDeviceNames().contains(deviceName_);
}

// The channel count is that of the current format, which load() can replace with stored settings,
// so the answer and displayName() may change with it.
bool AudioDevice::is2ChannelSoundFlower() const { return asbd_.mChannelsPerFrame == 2 && isASoundflowerDevice(); }

bool AudioDevice::isOtherSoundFlower() const { return asbd_.mChannelsPerFrame != 2 && isASoundflowerDevice(); }

// Only the shown name differs; deviceName_ keeps the real one, which the name lookup above needs.
QString AudioDevice::displayName() const { return is2ChannelSoundFlower() ? systemAudioName() : deviceName_; }

QString AudioDevice::description() const {
  return QStringLiteral("<AudioDevice 0x%1 Name:%2 record:%3>")
      .arg(quintptr(this), 0, 16)
      .arg(deviceName_, enableCapturing_ ? QStringLiteral("YES") : QStringLiteral("NO"));
}

void AudioDevice::load() { audioSettings_->loadDialogSettingsForDevice(*this); }

// ---- the record request's form -------------------------------------------------------------------

namespace {

// The sample rate stays a double and the other fields become qlonglong, the types that Reader's
// real() and u32() accept.
QVariantMap formatList(const AudioStreamBasicDescription& f) {
  return {{QStringLiteral("sampleRate"), f.mSampleRate},
          {QStringLiteral("formatID"), qlonglong(f.mFormatID)},
          {QStringLiteral("formatFlags"), qlonglong(f.mFormatFlags)},
          {QStringLiteral("bytesPerPacket"), qlonglong(f.mBytesPerPacket)},
          {QStringLiteral("framesPerPacket"), qlonglong(f.mFramesPerPacket)},
          {QStringLiteral("bytesPerFrame"), qlonglong(f.mBytesPerFrame)},
          {QStringLiteral("channelsPerFrame"), qlonglong(f.mChannelsPerFrame)},
          {QStringLiteral("bitsPerChannel"), qlonglong(f.mBitsPerChannel)}};
}

// Reads typed values from one dictionary, remembering the first problem.
struct Reader {
  // Held by reference: the map must outlive the Reader, which is why fromPropertyList keeps `m`
  // and `fm` as named variables.
  const QVariantMap& map;
  QString error;
  bool has(const char* key) const { return map.contains(QLatin1String(key)); }
  // A missing key gives an invalid value, which fails the type test just as a wrong type does.
  // After a failure the returned number means nothing, so callers read on and look at `error` at
  // the end. 4294967295 is the largest value accepted.
  uint32_t u32(const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    bool ok = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt ||
              v.typeId() == QMetaType::ULongLong;
    const qlonglong x = v.toLongLong();
    if (!ok || x < 0 || x > 0xffffffffLL) fail(key);
    return ok ? uint32_t(x) : 0;
  }
  double real(const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    // Integers are accepted as well, so a rate given as 44100 rather than 44100.0 passes. NaN,
    // infinity and negative numbers fail below.
    bool ok = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    if (!ok || !std::isfinite(v.toDouble()) || v.toDouble() < 0) fail(key);
    return ok ? v.toDouble() : 0;
  }
  bool flag(const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Bool) fail(key);
    return v.toBool();
  }
  QString string(const char* key, bool optional = false) {
    const QVariant v = map.value(QLatin1String(key));
    // Optional covers a missing key only; a value of another type is still an error.
    if (!v.isValid() && optional) return QString();
    if (v.typeId() != QMetaType::QString) fail(key);
    return v.toString();
  }
  void fail(const char* key) {
    // Only the first problem is kept, so later ones do not hide it.
    if (error.isEmpty()) error = QStringLiteral("audio device entry: bad or missing \"%1\"").arg(QLatin1String(key));
  }
};

}  // namespace

// Writes the device with its sub-devices, recursively. The encoder settings are not included, so a
// device read back has new ones.
QVariantMap AudioDevice::propertyList() const {
  QVariantMap m{{QStringLiteral("deviceID"), qlonglong(deviceID_)},
                {QStringLiteral("deviceName"), deviceName_},
                {QStringLiteral("inputs"), qlonglong(inputs_)},
                {QStringLiteral("leftChannel"), qlonglong(inLeft_)},
                {QStringLiteral("rightChannel"), qlonglong(inRight_)},
                {QStringLiteral("inMonoChannel"), qlonglong(inMonoChannel_)},
                {QStringLiteral("isInputDevice"), isInputDevice_},
                {QStringLiteral("enableCapturing"), qlonglong(enableCapturing_)},
                {QStringLiteral("safetyOffset"), qlonglong(safetyOffset_)},
                {QStringLiteral("bufferSizeFrames"), qlonglong(bufferSizeFrames_)},
                {QStringLiteral("isASubDevice"), isASubDevice_},
                {QStringLiteral("asbd"), formatList(asbd_)}};
  // A null sgUID is left out, and the reader treats the missing key as null again.
  if (!sgUID_.isNull()) m.insert(QStringLiteral("sgUID"), sgUID_);
  QVariantList subs;
  for (const auto& sub : subDevices_) subs.append(sub->propertyList());
  // Written even when empty, since the reader refuses an entry without the list.
  m.insert(QStringLiteral("subDevices"), subs);
  return m;
}

// Rebuilds a device from the list alone: the hardware is not asked, so offsets and format are
// those of the sender. Reading continues past a bad field, and the collected error decides at the
// end.
Ref<AudioDevice> AudioDevice::fromPropertyList(const QVariant& value, QString* error) {
  auto refuse = [error](const QString& why) -> Ref<AudioDevice> {
    if (error) *error = why;
    return nullptr;
  };
  if (value.typeId() != QMetaType::QVariantMap) return refuse(QStringLiteral("audio device entry: not a dictionary"));
  const QVariantMap m = value.toMap();
  Reader r{m, {}};
  auto d = alloc<AudioDevice>();
  // Has to come first, because setBasics resets the capture flag, the offsets and the format that
  // the following lines fill in.
  d->setBasics(r.u32("deviceID"), r.u32("inputs"), r.string("deviceName"), r.flag("isInputDevice"));
  d->inLeft_ = r.u32("leftChannel");
  d->inRight_ = r.u32("rightChannel");
  d->inMonoChannel_ = r.u32("inMonoChannel");
  const uint32_t capture = r.u32("enableCapturing");
  // The flag travels as a number, but only 0 and 1 are valid.
  if (capture > 1) r.fail("enableCapturing");
  d->enableCapturing_ = int(capture);
  d->safetyOffset_ = r.u32("safetyOffset");
  d->bufferSizeFrames_ = r.u32("bufferSizeFrames");
  d->isASubDevice_ = r.flag("isASubDevice");
  d->sgUID_ = r.string("sgUID", true);
  const QVariant format = m.value(QStringLiteral("asbd"));
  if (format.typeId() != QMetaType::QVariantMap) {
    r.fail("asbd");
  } else {
    const QVariantMap fm = format.toMap();
    Reader f{fm, {}};
    AudioStreamBasicDescription a;
    a.mSampleRate = f.real("sampleRate");
    a.mFormatID = f.u32("formatID");
    a.mFormatFlags = f.u32("formatFlags");
    a.mBytesPerPacket = f.u32("bytesPerPacket");
    a.mFramesPerPacket = f.u32("framesPerPacket");
    a.mBytesPerFrame = f.u32("bytesPerFrame");
    a.mChannelsPerFrame = f.u32("channelsPerFrame");
    a.mBitsPerChannel = f.u32("bitsPerChannel");
    // The format has its own Reader; its error is passed on only if the outer entry had none
    // before.
    if (!f.error.isEmpty() && r.error.isEmpty()) r.error = f.error;
    // Assigned directly: no sub-devices exist yet, and each brings its own format in its entry.
    d->asbd_ = a;
  }
  const QVariant subs = m.value(QStringLiteral("subDevices"));
  if (subs.typeId() != QMetaType::QVariantList) {
    r.fail("subDevices");
  } else {
    for (const QVariant& s : subs.toList()) {
      QString subError;
      auto sub = fromPropertyList(s, &subError);
      // A sub-device is one mono channel of its parent and has none of its own.
      if (!sub || sub->hasSubDevices() || !sub->isASubDevice() || sub->deviceID() != d->deviceID()) {
        // subError is empty when the entry itself was readable but does not fit as a sub-device,
        // for instance because its device id differs from the parent's; then the general message
        // is used.
        if (r.error.isEmpty()) r.error = subError.isEmpty() ? QStringLiteral("audio device entry: bad sub-device") : subError;
        break;
      }
      d->subDevices_.append(sub);
    }
  }
  if (!r.error.isEmpty()) return refuse(r.error);
  return d;
}

}  // namespace tvx
