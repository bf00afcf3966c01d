#pragma once
// The texts of the area selection, the countdown and the capture overlays: the "Capture"
// strings table.

#include <QString>

#include "platform/foundation/Strings.h"

namespace tvx {

inline QString captureText(const char* key) {
  return localizedString(QString::fromLatin1(key), QStringLiteral("Capture"));
}

}  // namespace tvx
