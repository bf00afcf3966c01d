/*
 * Pure functions with no shared state, turning server strings into ids, transport types and module
 * arguments. An id depends on kind and name alone unless `taken` reports a clash, so the same
 * device gets the same id in a later run.
 */
#include "platform/audio/AudioServerRules.h"

namespace tvx {

AudioObjectID stableDeviceId(bool isSink, const QString& name, const std::function<bool(AudioObjectID)>& taken) {
  // FNV-1a over the kind and the UTF-8 name.
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 16777619u;
  };
  // The kind goes in first, so a sink and a source of the same name hash differently.
  mix(isSink ? 'k' : 'c');
  mix(':');
  for (char c : name.toUtf8()) mix(uint8_t(c));
  // Clearing the top bit keeps the id within 31 bits: a hash of 0x80000005 becomes 5. 0 means no
  // device, so it becomes 1, and the search for a free id wraps to 1 as well.
  AudioObjectID id = h & 0x7fffffffu;
  if (id == 0) id = 1;
  while (taken && taken(id)) id = id == 0x7fffffffu ? 1 : id + 1;
  return id;
}

uint32_t transportTypeFor(bool isSink, bool isOwnDevice, const QHash<QString, QString>& properties) {
  const QString bus = properties.value(QStringLiteral("device.bus"));
  if (isSink && !isOwnDevice) {
    const QString formFactor = properties.value(QStringLiteral("device.form_factor"));
    // A form factor that is present decides alone: a PCI sink with any other form factor skips the
    // profile test and ends as PCI below.
    if (!formFactor.isEmpty()) {
      if (formFactor == QLatin1String("internal") || formFactor == QLatin1String("speaker") ||
          formFactor == QLatin1String("headphone"))
        return kAudioDeviceTransportTypeBuiltIn;
    } else if (bus == QLatin1String("pci")) {
      const QString profile = properties.value(QStringLiteral("device.profile.name")).toLower();
      if (!profile.contains(QLatin1String("hdmi")) && !profile.contains(QLatin1String("displayport")))
        return kAudioDeviceTransportTypeBuiltIn;
    }
  }
  if (isOwnDevice) return kAudioDeviceTransportTypeVirtual;
  if (bus == QLatin1String("usb")) return kAudioDeviceTransportTypeUSB;
  if (bus == QLatin1String("bluetooth")) return kAudioDeviceTransportTypeBluetooth;
  if (bus == QLatin1String("pci")) return kAudioDeviceTransportTypePCI;
  return kAudioDeviceTransportTypeVirtual;
}

QString quotedModuleValue(const QString& value) {
  if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')) || value.contains(QLatin1Char('\\')))
    return QString();
  return QLatin1Char('"') + value + QLatin1Char('"');
}

QString moduleArgument(const QString& key, const QString& value) {
  QString quoted = quotedModuleValue(value);
  return quoted.isNull() ? QString() : key + QLatin1Char('=') + quoted;
}

}  // namespace tvx
