#pragma once
// The framework's own resources: its string table "QuorvelMacCore" (keys beginning with "_",
// a missing key reads as empty text), its images under images/ and its list files, all in the
// program's resources folder.

#include <QString>
#include <QUrl>
#include <memory>

#include "platform/foundation/Object.h"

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

// The address of a service of the maker: the defaults value `key` (else `fallback`) with `path`
// appended to its path.
QUrl frameworkServiceUrl(const tvx::UserDefaults& defaults, const QString& key, const QString& fallback,
                         const QString& path);

// A control's action sent to the object that owns it, while that object lives (the target of
// a button in a window the object made).
template <class T> auto frameworkAction(T* target, void (T::*action)()) {
  std::weak_ptr<tvx::Object> weak = target->self();
  return [weak, action] {
    if (auto t = std::dynamic_pointer_cast<T>(weak.lock())) (t.get()->*action)();
  };
}

// The framework's text for a key ("" when the table lacks it).
QString frameworkString(const QString& key);
// The path of a framework resource "<name>.<type>" (type may be empty), or empty when there is
// no such file.
QString frameworkResourcePath(const QString& name, const QString& type = QString());
// An image resource "<name>.<type>" of images/; no image when it is missing.
tvx::Image frameworkImage(const QString& name, const QString& type = QStringLiteral("png"));

}  // namespace qv
