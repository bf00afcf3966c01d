#pragma once
// Which facility reads the screen back for a recording: the X server (an X11 session, or the
// X11 windows of XWayland) or the desktop's screen-cast service (the ScreenCast portal and its
// PipeWire stream) on a Wayland session. Chosen here and nowhere else, once per program, and
// logged once. The program's own windows stay on X11 (XWayland) in both cases: the overlays,
// the area window and the desktop cover need global placement, which Wayland does not give.

#include <QString>

namespace tvx {

enum class CaptureBacking { X11, ScreenCastPortal };

// The user default that keeps capture on X11 on a Wayland session (only XWayland windows are
// then recorded).
inline const QString kForceX11CaptureKey = QStringLiteral("captureScreenThroughX11");

struct CaptureBackingChoice {
  CaptureBacking backing = CaptureBacking::X11;
  QString reason;  // one line: why this backing
};

// Pure: WAYLAND_DISPLAY set or XDG_SESSION_TYPE "wayland" gives the portal unless `forceX11`.
CaptureBackingChoice chooseCaptureBacking(const QString& waylandDisplay, const QString& sessionType, bool forceX11);

// The program's choice from its environment and the user default above, made at the first
// call and, on a Wayland session, logged then ("screen capture: ..."); later calls answer the
// same.
CaptureBacking captureBacking();
// Tests: forget the choice, so the next call chooses again.
void resetCaptureBackingForTesting();

}  // namespace tvx
