#pragma once
// The running program's information table (what a bundle's Info.plist holds): "AppIdentifier",
// "CFBundleIdentifier", "CFBundleName", "CFBundleVersion" (the build number),
// "CFBundleShortVersionString". Each program's main() sets the table CMake generates for it
// (ProgramInfo.h of the build's generated folder); tests set their own.

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tvx {

void setMainInfoDictionary(const QVariantMap& info);
QVariantMap mainInfoDictionary();
// The value for a key of the table; null when it has none.
QVariant objectForInfoDictionaryKey(const QString& key);

}  // namespace tvx
