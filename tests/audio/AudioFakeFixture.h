#pragma once
// The fake sound server installed for a test, and a clean slate of the settings the device
// lists read and write.

#include <gtest/gtest.h>

#include <QFile>

#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/FakeAudioBackend.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

class AudioFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_shared<FakeAudioBackend>();
    AudioHardwareSystem::setBackend(fake);
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  void TearDown() override {
    AudioHardwareSystem::setBackend(nullptr);
    for (const QString& key : keys) UserDefaults::standardUserDefaults().removeObjectForKey(key);
    QFile::remove(AudioDevicesController::savedOutputsPath());
  }
  void setInteger(qint64 value, const QString& key) {
    keys << key;
    UserDefaults::standardUserDefaults().setInteger(value, key);
  }
  // Our system-audio sink as the server would list it.
  static AudioDeviceRecord ourSink(qint64 pid = 1) {
    return FakeAudioBackend::sink(kSystemAudioSinkName, "Tavolux Audio", 2, 48000,
                                  {{"tavolux.owner", "com.quorvel.Tavolux"}, {"tavolux.pid", QString::number(pid)}});
  }
  std::shared_ptr<FakeAudioBackend> fake;
  QStringList keys;
};

}  // namespace tvx::test
