#pragma once
// The recorder benchmarks' sound: the program's record list with nothing captured but the monitor
// of a null sink of the benchmark's own sound server, as property lists for the record request.

#include <QList>
#include <QVariantMap>

#include "audio/AudioRecorder.h"
#include "platform/audio/AudioHardwareSystem.h"

namespace tvx::bench {

inline QList<QVariantMap> monitorRecordDevices(const QString& sink) {
  if (sink.isEmpty()) return {};
  AudioDeviceList devices = alloc<tvx::AudioRecorder>()->recordDevices();
  for (const auto& d : devices) {
    d->setEnableCapturing(0);
    for (const auto& sub : d->subDevices()) sub->setEnableCapturing(0);
  }
  auto monitor = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID(sink, false), 2, 1, 2, sink, true);
  monitor->setSGUID(sink + ".monitor");
  monitor->setEnableCapturing(1);
  devices << monitor;
  QList<QVariantMap> out;
  for (const QVariant& v : tvx::AudioRecorder::propertyList(devices)) out << v.toMap();
  return out;
}

}  // namespace tvx::bench
