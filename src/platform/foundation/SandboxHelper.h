#pragma once
// Whether the program runs sandboxed (inside Flatpak, see System::isSandboxed) and where the
// user's real home folder is. Both programs use it; the answer is computed once per process.

#include <QString>

namespace tvx {

class SandboxHelper {
 public:
  // Computed on the first call and kept for the life of the process.
  static bool isRunningInSandbox();
  // In the sandbox the home folder of the real user id's entry in the user database (the
  // sandbox may point $HOME into its own container); otherwise the normal home folder.
  static QString pathToRealHomeFolder();
};

}  // namespace tvx
