/*
 * Keeps the lists of record and output devices, and moves the system's sound output into our own
 * sink and back. setupSources reads the current default outputs first and then builds the lists
 * from the hardware layer, because the output scan marks the default it finds. Switching saves the
 * UID of the output in use to a small property list, and restoring picks a device from that file,
 * the last scan or the remaining sinks. Change reports take a separate path: a listener turns its
 * token into a weak reference and calls the delegate on the main thread. An AudioObjectID of 0
 * means "no device" throughout.
 */
#include "audio/AudioDevicesController.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include "audio/SoundFlowerController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioDevicesController) {}

namespace {

// Listener functions get a token as client data, never the controller itself: a report may
// come from the server's thread while the controller goes away on the main thread.
QMutex gLinksMutex;
// Guarded by gLinksMutex. The references are weak, so an entry here does not keep its controller
// alive.
QHash<quint64, WeakRef<AudioDevicesController>> gLinks;
// Starts at 1 because a listenerToken_ of 0 means "not registered". Counting up gives every
// registration a new token, so a late report for an old one does not reach a newer registration.
quint64 gNextToken = 1;

using Hook = void (AudioDevicesControllerDelegate::*)();

void deliver(void* clientData, Hook hook) {
  WeakRef<AudioDevicesController> weak;
  {
    QMutexLocker lock(&gLinksMutex);
    // QHash::value returns a null reference for a token that was removed, so such a report ends
    // without a call. The lock covers only this lookup.
    weak = gLinks.value(quint64(quintptr(clientData)));
  }
  performOnMainThread(
      [weak, hook] {
        // Checked on the main thread, when the call is really made: the controller may have gone
        // since the report. The strong reference keeps it alive until the delegate returns.
        if (auto controller = weak.lock())
          if (auto* delegate = controller->delegate()) (delegate->*hook)();
      },
      false);
}

OSStatus DefaultOutputChangedListener(AudioPropertyID, void* clientData) {
  deliver(clientData, &AudioDevicesControllerDelegate::defaultOutputChanged);
  return 0;
}

OSStatus DefaultSystemOutputChangedListener(AudioPropertyID, void* clientData) {
  deliver(clientData, &AudioDevicesControllerDelegate::defaultSystemOutputChanged);
  return 0;
}

OSStatus DevicesChangedListener(AudioPropertyID, void* clientData) {
  deliver(clientData, &AudioDevicesControllerDelegate::devicesChanged);
  return 0;
}

AudioObjectID readSystemDevice(AudioPropertyID property) {
  // Stays 0 if the query writes nothing, so callers then see "no device".
  AudioObjectID id = 0;
  uint32_t size = sizeof id;
  AudioHardwareSystem::GetSystemPropertyData(property, &size, &id);
  return id;
}

bool isOurSink(AudioObjectID id) {
  return id != 0 && AudioHardwareSystem::GetDeviceUID(id, false) == SoundFlowerController::sinkName();
}

// A sink that exists and is not ours.
bool usableOutput(AudioObjectID id) {
  return id != 0 && !AudioHardwareSystem::GetDeviceUID(id, false).isEmpty() && !isOurSink(id);
}

const QString kSavedSinkKey = QStringLiteral("defaultOutputSink");

}  // namespace

Ref<AudioDevicesController> AudioDevicesController::initWithDelegate(AudioDevicesControllerDelegate* delegate) {
  auto c = alloc<AudioDevicesController>();
  // Held as a plain pointer and not owned: a delegate that goes first must be cleared with
  // setDelegate, or a later report would call into a dead object.
  c->delegate_ = delegate;
  return c;
}

Ref<AudioDevicesController> AudioDevicesController::initWithDelegate(AudioDevicesControllerDelegate* delegate,
                                                                     const AudioDeviceList& devices) {
  auto c = initWithDelegate(delegate);
  // Only setupSources looks at this flag; calling scanAllRecordDevices directly would still
  // replace the given list.
  c->scansRecordDevices_ = false;
  for (const auto& d : devices) c->audioRecordDevices_->addObject(d);
  return c;
}

AudioDevicesController::~AudioDevicesController() {
  if (listenerToken_) removeListeners();
}

QString AudioDevicesController::captureKey(AudioObjectID id, uint32_t monoChannel) {
  // Device 42 with channel 0 gives "Capture_AudioInputDevice_42_0". Channel 0 also stands for a
  // whole mono or stereo device.
  return QStringLiteral("Capture_AudioInputDevice_%1_%2").arg(int(id)).arg(int(monoChannel));
}

QString AudioDevicesController::captureNameKey(const QString& name) {
  return QStringLiteral("Capture_AudioInputDevice_%1").arg(name);
}

void AudioDevicesController::setupSources() {
  scanForCurrentOutputDevices();
  if (scansRecordDevices_) scanAllRecordDevices();
  scanAllOutputDevices();
}

void AudioDevicesController::scanForCurrentOutputDevices() {
  defaultSystemOutputID_ = readSystemDevice(kAudioHardwarePropertyDefaultSystemOutputDevice);
  defaultOutputID_ = readSystemDevice(kAudioHardwarePropertyDefaultOutputDevice);
}

void AudioDevicesController::scanAllRecordDevices() {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  auto& list = *audioRecordDevices_;
  // One change for the list's views: the old devices go at its start, the new list is whole at its end.
  const AudioDeviceTableDataSource::Changes change(list);
  list.removeAllObjects();
  // Holds index 0 for system audio, so devices found below are appended from index 1 on, whether
  // or not our sink turns up.
  list.insertObject(AudioDevice::placeholder(AudioDevice::systemAudioName(), true), 0);
  for (uint32_t i = 0; i < AudioHardwareSystem::GetNumberDevices(); ++i) {
    const AudioDeviceID d = AudioHardwareSystem::GetDeviceAtIndex(i);
    const uint32_t n = AudioHardwareSystem::GetTotalNumberChannels(d, true);
    if (n == 0) continue;
    const QString name = AudioHardwareSystem::GetDeviceName(d, false);
    // One or two channels make a single entry. From three on, the device gets sub-devices, each
    // with its own capture setting.
    if (n < 3) {
      uint32_t left = 0, right = 0;
      AudioHardwareSystem::GetPreferredStereoChannels(d, false, &left, &right);
      auto device = AudioDevice::stereo(d, n, left, right, name, true);
      if (device->is2ChannelSoundFlower()) list.replaceObjectAtIndex(0, device);
      else list.addObject(device);
      const QString key = captureKey(d, 0);
      // Testing that the key exists, not its value, lets a stored 0 win over the setting kept
      // under the device's name.
      if (defaults.objectForKey(key).isValid()) device->setEnableCapturing(int(defaults.integerForKey(key)));
      else device->setEnableCapturing(int(defaults.integerForKey(captureNameKey(name))));
    } else {
      auto device = AudioDevice::withSubDevices(d, name, n, true, true);
      // Skipped before it is added, so this device appears neither as an entry nor at index 0.
      if (device->isOtherSoundFlower()) continue;
      for (const auto& sub : device->subDevices())
        sub->setEnableCapturing(int(defaults.integerForKey(captureKey(d, sub->inMonoChannel()))));
      list.addObject(device);
    }
  }
}

void AudioDevicesController::scanAllOutputDevices() {
  audioOutputDevices_.clear();
  for (uint32_t i = 0; i < AudioHardwareSystem::GetNumberDevices(); ++i) {
    const AudioDeviceID d = AudioHardwareSystem::GetDeviceAtIndex(i);
    const uint32_t n = AudioHardwareSystem::GetTotalNumberChannels(d, false);
    if (n == 0) continue;
    const QString name = AudioHardwareSystem::GetDeviceName(d, false);
    uint32_t left = 0, right = 0;
    AudioHardwareSystem::GetPreferredStereoChannels(d, false, &left, &right);
    auto device = AudioDevice::stereo(d, n, left, right, name, false);
    if (name == SoundFlowerController::deviceDescription()) continue;
    audioOutputDevices_.append(device);
    // The index counts the filtered list, not the hardware's. If hardware device 0 has no output
    // channels, 1 is our sink and 2 is the default, the index becomes 0. This needs
    // defaultOutputID_ to be read beforehand.
    if (d == defaultOutputID_) defaultOutputIndex_ = int(audioOutputDevices_.size() - 1);
  }
}

void AudioDevicesController::mapDeviceDicts() {
  for (const auto& entry : audioRecordDevices_->allObjects()) {
    // AudioGrabber::initDevice opens its stream by this identifier and gives up when it is empty,
    // so the mapping belongs after the record scan and before capturing starts.
    const QString uid = AudioHardwareSystem::GetDeviceUID(entry->deviceID(), true);
    if (!uid.isEmpty()) entry->setSGUID(uid);
  }
}

void AudioDevicesController::setOutputs(AudioObjectID systemOutput, AudioObjectID output) {
  AudioHardwareSystem::SetSystemPropertyData(kAudioHardwarePropertyDefaultSystemOutputDevice, sizeof systemOutput,
                                             &systemOutput);
  AudioHardwareSystem::SetSystemPropertyData(kAudioHardwarePropertyDefaultOutputDevice, sizeof output, &output);
}

void AudioDevicesController::switchToTavoluxAudioOutput() {
  const Ref<AudioDevice> entry = audioRecordDevices_->objectAtIndex(0);
  const AudioObjectID target = entry ? entry->deviceID() : 0;
  // Asked afresh instead of using the scanned ID, as the user may have changed the output since
  // the scan.
  const AudioObjectID current = AudioHardwareSystem::GetDefaultOutputDevice();
  // Must come before setOutputs, after which the default is our sink. A second switch finds
  // current equal to target and leaves the saved output alone. The UID is stored because
  // outputToRestore looks the device up by it.
  if (current != target && usableOutput(current)) saveDefaultOutput(AudioHardwareSystem::GetDeviceUID(current, false));
  setOutputs(target, target);
}

void AudioDevicesController::restoreOutputDevices() {
  // One sink is both the system and the default output here; the saved default wins over the
  // scanned one, which may be our own sink when a scan ran after the switch.
  const AudioObjectID systemOutput = outputToRestore(defaultSystemOutputID_);
  const AudioObjectID output = outputToRestore(defaultOutputID_);
  // A 0 means no other sink was found; the scanned device is then set again, even if it is our
  // own.
  setOutputs(systemOutput ? systemOutput : defaultSystemOutputID_, output ? output : defaultOutputID_);
}

void AudioDevicesController::registerListeners() {
  if (listenerToken_) return;
  {
    QMutexLocker lock(&gLinksMutex);
    listenerToken_ = gNextToken++;
    // The link goes in before the listeners are added, so a report that comes at once already
    // finds its controller.
    gLinks.insert(listenerToken_, WeakRef<AudioDevicesController>(selfAs<AudioDevicesController>()));
  }
  // The number travels as a pointer value and is never dereferenced; deliver casts it back.
  void* token = reinterpret_cast<void*>(quintptr(listenerToken_));
  AudioHardwareSystem::AddPropertyListener(kAudioHardwarePropertyDefaultSystemOutputDevice,
                                           DefaultSystemOutputChangedListener, token);
  AudioHardwareSystem::AddPropertyListener(kAudioHardwarePropertyDefaultOutputDevice, DefaultOutputChangedListener,
                                           token);
  AudioHardwareSystem::AddPropertyListener(kAudioHardwarePropertyDevices, DevicesChangedListener, token);
}

void AudioDevicesController::removeListeners() {
  if (!listenerToken_) return;
  AudioHardwareSystem::RemovePropertyListener(kAudioHardwarePropertyDefaultSystemOutputDevice,
                                              DefaultSystemOutputChangedListener);
  AudioHardwareSystem::RemovePropertyListener(kAudioHardwarePropertyDefaultOutputDevice, DefaultOutputChangedListener);
  AudioHardwareSystem::RemovePropertyListener(kAudioHardwarePropertyDevices, DevicesChangedListener);
  // Taken only after the listeners are removed: deliver needs the same mutex, so holding it across
  // those calls could block a report that is under way.
  QMutexLocker lock(&gLinksMutex);
  gLinks.remove(listenerToken_);
  listenerToken_ = 0;
}

// ---- the saved default output --------------------------------------------------------------------

QString AudioDevicesController::savedOutputsPath() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime + QLatin1Char('/') + QString::fromLatin1(kTavoluxBundleIdentifier) +
         QStringLiteral("/SavedOutputDevices.plist");
}

void AudioDevicesController::saveDefaultOutput(const QString& sinkName) {
  const QString path = savedOutputsPath();
  QString error;
  // The file is written only once its folder exists. A failure is just logged, and the switch goes
  // ahead without a new saved output.
  if (!System::ensureFolder(QFileInfo(path).absolutePath()) ||
      !PropertyList::writeFile(path, QVariantMap{{kSavedSinkKey, sinkName}}, PropertyListFormat::Xml, &error))
    logLine(QStringLiteral("Can't save the default output '%1' in %2: %3").arg(sinkName, path, error));
}

QString AudioDevicesController::savedDefaultOutput() {
  const QString path = savedOutputsPath();
  // Nothing saved is an ordinary case and is not logged, unlike a file that can't be used.
  if (!QFileInfo::exists(path)) return QString();
  QString error;
  const QVariant v = PropertyList::readFile(path, &error);
  const QVariant name = v.toMap().value(kSavedSinkKey);
  // A file that can't be read, a root that is not a map and a name that is not a string all end
  // here. toMap gives an empty map for a wrong root, so the lookup above copes with it.
  if (v.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString) {
    logLine(QStringLiteral("Ignoring the saved default output in %1: %2")
                .arg(path, error.isEmpty() ? QStringLiteral("not a saved output") : error));
    return QString();
  }
  return name.toString();
}

AudioObjectID AudioDevicesController::outputOutsideRouting() {
  const AudioObjectID current = AudioHardwareSystem::GetDefaultOutputDevice();
  // Passing 0 skips the scanned candidate, leaving the saved output and then the first other sink.
  return usableOutput(current) ? current : outputToRestore(0);
}

AudioObjectID AudioDevicesController::outputToRestore(AudioObjectID scanned) {
  const AudioObjectID saved = AudioHardwareSystem::DeviceWithUID(savedDefaultOutput(), false);
  if (usableOutput(saved)) return saved;
  if (usableOutput(scanned)) return scanned;
  for (uint32_t i = 0; i < AudioHardwareSystem::GetNumberDevices(); ++i) {
    const AudioDeviceID d = AudioHardwareSystem::GetDeviceAtIndex(i);
    // The channel count rules out devices that only record. With 10 a microphone, 11 our sink and
    // 12 the speakers, in that order, the result is 12.
    if (AudioHardwareSystem::GetTotalNumberChannels(d, false) > 0 && usableOutput(d)) return d;
  }
  return 0;
}

}  // namespace tvx
