#include "platform/display/CaptureBacking.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
std::mutex gMutex;
std::optional<CaptureBacking> gChoice;
}  // namespace

CaptureBackingChoice chooseCaptureBacking(const QString& waylandDisplay, const QString& sessionType, bool forceX11) {
  const bool wayland = !waylandDisplay.isEmpty() || sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
  if (!wayland) return {CaptureBacking::X11, QStringLiteral("screen capture: X11 (an X11 session)")};
  if (forceX11)
    return {CaptureBacking::X11,
            QStringLiteral("screen capture: X11 on a Wayland session (the setting %1): only XWayland windows are recorded")
                .arg(kForceX11CaptureKey)};
  return {CaptureBacking::ScreenCastPortal,
          QStringLiteral("screen capture: the desktop's ScreenCast portal and PipeWire (a Wayland session)")};
}

CaptureBacking captureBacking() {
  std::lock_guard lock(gMutex);
  if (!gChoice) {
    const CaptureBackingChoice choice =
        chooseCaptureBacking(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"),
                             UserDefaults::standardUserDefaults().boolForKey(kForceX11CaptureKey));
    // An X11 session has nothing to choose: only a Wayland session's choice is told.
    if (choice.backing == CaptureBacking::ScreenCastPortal || choice.reason.contains(kForceX11CaptureKey))
      logLine(choice.reason);
    gChoice = choice.backing;
  }
  return *gChoice;
}

void resetCaptureBackingForTesting() {
  std::lock_guard lock(gMutex);
  gChoice.reset();
}

}  // namespace tvx
