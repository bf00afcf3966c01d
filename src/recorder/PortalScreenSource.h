#pragma once
// The screen and the pointer of a Wayland session: the picture of the desktop's screen-cast
// stream (a monitor, or one window) and the pointer from its cursor metadata. The program's own
// windows and the screens' list stay on X11 (XWayland), whose coordinates are the desktop's
// logical layout, so a monitor's stream lies at its place there.

#include <memory>

#include "platform/display/ScreenCastPortal.h"
#include "platform/display/ScreenCastStream.h"
#include "platform/display/StreamPixels.h"
#include "recorder/MouseRecorder.h"
#include "recorder/ScreenSource.h"

namespace tvx::recorder {

// The stream of `grant`, opened (the grant's descriptor goes to it); none (logged) when PipeWire
// cannot be reached.
std::shared_ptr<ScreenCastStream> openScreenCastStream(ScreenCastGrant& grant, int frameRate);

// Reads from `stream`. A monitor's stream maps global rectangles through the monitor's area in
// `grant`; a window's stream is the window alone, scaled into `windowSize` whatever the window's
// size is now (as after a resolution change). `displayId` is the X screen the area lies on.
std::unique_ptr<ScreenSource> createScreenCastSource(std::shared_ptr<ScreenCastStream> stream, const ScreenCastGrant& grant,
                                                     const QSize& windowSize);

// The pointer of `stream`'s cursor metadata: moves (global coordinates) and the cursor image;
// clicks come from the X11 input monitor, so only those on XWayland windows are seen.
std::shared_ptr<PointerSource> createScreenCastPointerSource(std::shared_ptr<ScreenCastStream> stream,
                                                             const ScreenCastGrant& grant);
// A pointer source that reports nothing (the cursor is in the picture, or hidden).
std::shared_ptr<PointerSource> createSilentPointerSource();

}  // namespace tvx::recorder
