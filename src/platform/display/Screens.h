#pragma once
// The screens (monitors) of the X display, their geometry and the notices of their changes.
//
// Screens come from RandR (monitors of RandR 1.5, else the active CRTCs of 1.2), or, without
// RandR, the root window as a single screen. The list starts with the main screen: the RandR
// primary monitor, else the one at the root window's origin, else the first. Frames are global
// coordinates (Coordinates.h): the main screen's frame is at the origin.
//
// Change notices, both on the main thread:
//  * reconfiguration: `callback(displayId, flags)`. For every display a change touches, first
//    one call with the begin flag alone, then, once the change is done, one call with what
//    changed (added, removed, moved, mode, main).
//  * refresh: `callback(rects)`, the screen areas that were drawn (global coordinates), from the
//    Damage extension on the root window.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "platform/display/Coordinates.h"

namespace tvx {

class DisplayServer;

struct Screen {
  quint32 displayId = 0;     // the RandR output of the monitor (stable while it is connected)
  QString name;              // the monitor's or output's name ("screen" on Xvfb)
  QString productName;       // the display's product name from its EDID; empty when it has none
  QRect serverFrame;         // X server coordinates
  QRectF frame;              // global coordinates (y up, main screen at the origin)
  int depth = 24;            // bits per pixel of colour
  QSize millimetres;         // physical size, 0 x 0 when unknown
  bool isMain = false;

  QSize pixelSize() const { return serverFrame.size(); }
  bool operator==(const Screen& o) const = default;
};

// Bits of a reconfiguration notice.
enum DisplayChangeFlag : quint32 {
  DisplayChangeBegin = 1u << 0,
  DisplayChangeMoved = 1u << 1,
  DisplayChangeSetMain = 1u << 2,
  DisplayChangeSetMode = 1u << 3,
  DisplayChangeAdded = 1u << 4,
  DisplayChangeRemoved = 1u << 5,
  DisplayChangeEnabled = 1u << 8,
  DisplayChangeDisabled = 1u << 9,
};

using DisplayReconfigurationCallback = std::function<void(quint32 displayId, quint32 flags)>;
using ScreenRefreshCallback = std::function<void(const QList<QRectF>& rects)>;

// The current screens, main first. Empty (logged) without a connection.
QList<Screen> screens(DisplayServer& server);
QList<Screen> screens();
std::optional<Screen> mainScreen(DisplayServer& server);
std::optional<Screen> mainScreen();
std::optional<Screen> screenWithDisplayId(quint32 displayId, DisplayServer& server);
std::optional<Screen> screenWithDisplayId(quint32 displayId);
// The conversion for the current main screen (the root window's when there is no screen).
CoordinateSpace coordinateSpace(DisplayServer& server);
CoordinateSpace coordinateSpace();

// Registrations answer a token (0 and a log line when notices cannot be delivered).
quint64 addDisplayReconfigurationCallback(DisplayReconfigurationCallback callback, DisplayServer& server);
quint64 addDisplayReconfigurationCallback(DisplayReconfigurationCallback callback);
void removeDisplayReconfigurationCallback(quint64 token, DisplayServer& server);
void removeDisplayReconfigurationCallback(quint64 token);
quint64 addScreenRefreshCallback(ScreenRefreshCallback callback, DisplayServer& server);
quint64 addScreenRefreshCallback(ScreenRefreshCallback callback);
void removeScreenRefreshCallback(quint64 token, DisplayServer& server);
void removeScreenRefreshCallback(quint64 token);

// ---- pure helpers (exposed for tests) -----------------------------------------------------------

// Orders raw screens (X frames set, isMain possibly set on one) main first and fills in the
// global frames. With no screen marked main, the one at the root's origin (else the first)
// becomes main.
QList<Screen> arrangeScreens(QList<Screen> raw);
// The per-display flags of the change from `before` to `after` (displays that did not change
// are left out), in the order: displays of `after`, then removed ones.
QList<std::pair<quint32, quint32>> screenChanges(const QList<Screen>& before, const QList<Screen>& after);
// The monitor name of an EDID block (descriptor 0xFC); empty when it has none or is malformed.
QString productNameFromEdid(const QByteArray& edid);

}  // namespace tvx
