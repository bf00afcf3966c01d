#pragma once
// Rules that turn what the sound server tells into the device layer's values: stable device
// ids, the transport type, and module arguments built safely from strings.

#include <QHash>
#include <QString>
#include <functional>

#include "platform/audio/AudioTypes.h"

namespace tvx {

// The id of a sink or source by its server name: a hash of kind and name into 1 ... 2^31-1,
// so that ids stored in the settings survive restarts and re-plugging. `taken` answers whether
// an id already belongs to another device; the next free id is used then.
AudioObjectID stableDeviceId(bool isSink, const QString& name, const std::function<bool(AudioObjectID)>& taken);

// 'tran' of a device: built-in for a sink whose form factor is "internal", "speaker" or
// "headphone", or, without a form factor, that sits on the PCI bus on a profile that is not
// HDMI or DisplayPort. Our own system-audio sink is never built-in.
uint32_t transportTypeFor(bool isSink, bool isOwnDevice, const QHash<QString, QString>& properties);

// `key=value` for a module argument line. Values are quoted by the module-argument rules; a
// value holding a quote or a backslash is refused (answers a null string), since it could end
// the quotation and add arguments of its own.
QString moduleArgument(const QString& key, const QString& value);
// The quoted form of one value, null when refused. Also used for values inside a quoted
// property list, which the server unquotes a second time.
QString quotedModuleValue(const QString& value);

}  // namespace tvx
