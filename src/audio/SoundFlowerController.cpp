/*
 * Loads a null sink into the sound server and marks it with the program's identifier and process
 * id, so that a later run can tell a dead process's sink from a live one's. Start-up repairs first
 * and loads second, because the load accepts an existing sink of the same name. The id of a module
 * loaded here is kept under a mutex until removal takes it, normally when the application quits.
 */
#include "audio/SoundFlowerController.h"

#include <QCoreApplication>
#include <QMutex>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/AudioServerRules.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/System.h"

namespace tvx {

TVX_DEFINE_CLASS(SoundFlowerController) {}

namespace {

const QString kOwnerKey = QStringLiteral("tavolux.owner");
const QString kPidKey = QStringLiteral("tavolux.pid");

// The module this process loaded, UINT32_MAX while none.
QMutex gModuleMutex;
uint32_t gOwnModule = UINT32_MAX;

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists under
// another user. The range check comes first because kill treats 0 and negative ids as process
// groups, and a larger value would be cut: 4294967297 would become 1.
bool processAlive(qint64 pid) {
  if (pid <= 0 || pid > 0x7fffffff) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool isOurs(const AudioDeviceRecord& d) {
  return d.isSink && d.properties.value(kOwnerKey) == QLatin1String(kTavoluxBundleIdentifier);
}

// Moves the default output off our sink (to the saved default, else the first other sink).
AudioObjectID yieldDefaultOutput(bool defaultWasOurs) {
  if (!defaultWasOurs) return 0;
  const AudioObjectID target = AudioDevicesController::outputToRestore(0);
  if (!target) return 0;
  AudioHardwareSystem::SetSystemPropertyData(kAudioHardwarePropertyDefaultOutputDevice, sizeof target, &target);
  return target;
}

// Wider than isOurs: the name alone is enough here, while unloading in the repair demands the
// owner property.
bool defaultIsOurs(const AudioServerSnapshot& snap) {
  const AudioDeviceRecord* d = snap.device(snap.defaultOutput);
  return d && (isOurs(*d) || d->name == QLatin1String(kSystemAudioSinkName));
}

}  // namespace

QString SoundFlowerController::deviceDescription() { return QStringLiteral("Tavolux Audio"); }
QString SoundFlowerController::sinkName() { return QString::fromLatin1(kSystemAudioSinkName); }

bool SoundFlowerController::soundFlowerInstalled() {
  auto backend = AudioHardwareSystem::backend();
  return backend && backend->snapshot()->connected;
}

// Goes by name only, so a sink loaded by another process counts too. loadSoundflowerKext then
// loads nothing and records no module, and this process leaves that sink alone at exit.
bool SoundFlowerController::canUseSoundFlower() {
  auto backend = AudioHardwareSystem::backend();
  return backend && backend->snapshot()->sinkNamed(sinkName()) != nullptr;
}

QStringList SoundFlowerController::soundFlowerDeviceNames() {
  return canUseSoundFlower() ? QStringList{deviceDescription()} : QStringList();
}

QString SoundFlowerController::sinkModuleArguments(int sampleRate, qint64 pid) {
  // Every part is a fixed string or a number; the description is quoted for the property list
  // and the property list as a whole for the module arguments.
  const QString properties = QStringLiteral("device.description=%1 %2=%3 %4=%5")
                                 .arg(quotedModuleValue(deviceDescription()), kOwnerKey,
                                      QLatin1String(kTavoluxBundleIdentifier), kPidKey)
                                 .arg(pid);
  return QStringLiteral("sink_name=%1 rate=%2 channels=2 sink_properties='%3'")
      .arg(sinkName())
      .arg(sampleRate)
      .arg(properties);
}

bool SoundFlowerController::loadSoundflowerKext() {
  auto backend = AudioHardwareSystem::backend();
  if (!backend || !backend->snapshot()->connected) return false;
  if (canUseSoundFlower()) return true;
  auto snap = backend->snapshot();
  const AudioDeviceRecord* output = snap->device(snap->defaultOutput);
  // The sink takes the default output's rate, or the server's default rate when that device isn't
  // in the snapshot; a result of 0 or less becomes 44100 below.
  const int rate = output ? int(output->format.mSampleRate) : int(snap->defaultSampleRate);
  OSStatus status = 0;
  const uint32_t module = backend->loadModule(QStringLiteral("module-null-sink"),
                                              sinkModuleArguments(rate > 0 ? rate : 44100, qint64(::getpid())), &status);
  if (module == UINT32_MAX) {
    logCallError("pa_context_load_module", status);
    return false;
  }
  {
    QMutexLocker lock(&gModuleMutex);
    gOwnModule = module;
  }
  // A loaded module alone isn't success: the sink must also be found by name. The id is already
  // stored, so removal still unloads the module when this gives false.
  return canUseSoundFlower();
}

SoundFlowerController::RepairReport SoundFlowerController::repairLeftovers() {
  RepairReport report;
  auto backend = AudioHardwareSystem::backend();
  if (!backend) return report;
  auto snap = backend->snapshot();
  if (!snap->connected) return report;
  // Judged before the loop, since unloading the sink can make the server choose another default.
  const bool defaultWasOurs = defaultIsOurs(*snap);
  for (const AudioDeviceRecord& d : snap->devices) {
    if (!isOurs(d) || d.ownerModule == UINT32_MAX) continue;
    bool ok = false;
    // A missing or non-numeric process id leaves `ok` false, and the sink is then treated as a
    // leftover. This process's own sink passes the alive test, so a repair during the run keeps
    // it.
    const qint64 pid = d.properties.value(kPidKey).toLongLong(&ok);
    if (ok && processAlive(pid)) continue;
    const OSStatus status = backend->unloadModule(d.ownerModule);
    if (status != kAudioNoError) {
      logCallError("pa_context_unload_module", status);
      continue;
    }
    logLine(QStringLiteral("Removed the system-audio device '%1' left behind by process %2").arg(d.name).arg(pid));
    report.unloadedModules.append(d.ownerModule);
  }
  report.newDefaultOutput = yieldDefaultOutput(defaultWasOurs);
  return report;
}

bool SoundFlowerController::prepareAtStartUp() {
  repairLeftovers();
  const bool usable = loadSoundflowerKext();
  // The handler is connected even when the load failed, since startInstallation may load the sink
  // later. The flag is set only once an application object exists, so an earlier call without one
  // doesn't block the connection.
  if (auto* app = QCoreApplication::instance()) {
    static bool connected = false;
    if (!connected) {
      connected = true;
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { removeTavoluxAudioDevice(); });
    }
  }
  return usable;
}

void SoundFlowerController::removeTavoluxAudioDevice() {
  uint32_t module;
  {
    QMutexLocker lock(&gModuleMutex);
    // Taking the id and clearing it under one lock lets only one caller unload the module; a
    // repeated call finds UINT32_MAX and returns.
    module = gOwnModule;
    gOwnModule = UINT32_MAX;
  }
  if (module == UINT32_MAX) return;
  auto backend = AudioHardwareSystem::backend();
  if (!backend) return;
  // The default moves while the sink still exists, so playing programs have another output before
  // it goes.
  yieldDefaultOutput(defaultIsOurs(*backend->snapshot()));
  const OSStatus status = backend->unloadModule(module);
  if (status != kAudioNoError) logCallError("pa_context_unload_module", status);
}

void SoundFlowerController::startInstallation() {
  if (loadSoundflowerKext() && delegate_) delegate_->soundflowerInstallationDone(this);
}

}  // namespace tvx
