#include "platform/foundation/SandboxHelper.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"

#include <QDir>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tvx {

bool SandboxHelper::isRunningInSandbox() {
  static const bool sandboxed = System::isSandboxed();
  return sandboxed;
}

static QString passwdHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || !found || !found->pw_dir) {
    logCallError("getpwuid_r", rc != 0 ? rc : ENOENT);
    return {};
  }
  return QString::fromLocal8Bit(found->pw_dir);
}

QString SandboxHelper::pathToRealHomeFolder() {
  if (isRunningInSandbox()) {
    const QString home = passwdHome();
    if (!home.isEmpty()) return home;
  }
  return QDir::homePath();
}

}  // namespace tvx
