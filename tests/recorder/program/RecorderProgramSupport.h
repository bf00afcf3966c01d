#pragma once
// What the suites of tavolux-recorder run as a program share: the sound device they record and
// a recorded area that never rests.

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>
#include <QRect>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "TestSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

// The record devices as the GUI program lists them, with only the monitor of the test speakers
// captured: the recording's sound is what the system plays into them.
inline QList<QVariantMap> testSpeakersAsTheOnlySound() {
  AudioHardwareSystem::setBackend(nullptr);
  AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
  for (const auto& dev : devices) dev->setEnableCapturing(0);
  auto speakers = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("test_speakers", false), 2, 1, 2,
                                      "Test Speakers", true);
  speakers->setSGUID("test_speakers.monitor");
  speakers->setEnableCapturing(1);
  devices << speakers;
  QList<QVariantMap> list;
  for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) list << v.toMap();
  return list;
}

// The settings of the GUI program a request is built from, in a defaults domain of the test's own
// started afresh: the click layer's defaults, at most 20 frames a second.
inline std::unique_ptr<UserDefaults> freshRecordingDefaults(const QString& domain) {
  QDir(System::defaultsFolder(domain)).removeRecursively();
  auto defaults = std::make_unique<UserDefaults>(domain);
  defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
  defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 20.0}});
  return defaults;
}

// Noise over the window `w` of `size` (every frame differs everywhere, the movie grows fast)
// until `done` holds; false after `timeoutMs` without it.
inline bool noiseUntil(XClient& x, xcb_window_t w, QSize size, const std::function<bool()>& done, int timeoutMs) {
  auto* random = QRandomGenerator::global();
  return waitUntil(
      [&] {
        for (int cy = 0; cy < size.height(); cy += 4)
          for (int cx = 0; cx < size.width(); cx += 4) x.fill(w, QRect(cx, cy, 4, 4), random->generate() & 0xFFFFFF);
        x.sync();
        return done();
      },
      timeoutMs);
}

}  // namespace tvx::test
