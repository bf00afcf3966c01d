#pragma once
// The framework's own resources: its string table "QuorvelMacCore" (keys beginning with "_",
// a missing key reads as empty text), its images under images/ and its list files, all in the
// program's resources folder.

#include <QString>

#include "platform/graphics/Image.h"

namespace tvx {
class UserDefaults;
}

namespace qv {

inline const char* const kFrameworkStringTable = "QuorvelMacCore";
// The machine-wide preference domains the maker's programs share.
inline const char* const kGlobalPreferencesDomain = "com.quorvel.GlobalPreferences";
inline const char* const kWorkingComponentsDomain = "com.quorvel.workingquicktimecomponents";

// The one defaults instance of each shared domain in this process (lives until it ends).
tvx::UserDefaults& globalPreferencesDefaults();
tvx::UserDefaults& workingComponentsDefaults();

// The framework's text for a key ("" when the table lacks it).
QString frameworkString(const QString& key);
// The path of a framework resource "<name>.<type>" (type may be empty), or empty when there is
// no such file.
QString frameworkResourcePath(const QString& name, const QString& type = QString());
// An image resource "<name>.<type>" of images/; no image when it is missing.
tvx::Image frameworkImage(const QString& name, const QString& type = QStringLiteral("png"));

}  // namespace qv
