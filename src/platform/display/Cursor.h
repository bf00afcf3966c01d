#pragma once
// The mouse pointer: its current image (XFixes), its position and the notices of its changes.
//
// The serial tells cursor images apart: it changes whenever the pointer's image changes, so a
// caller that samples the pointer fetches the image only when the serial moved. Once the layer
// watches the cursor (after the first change callback is added) `cursorSerial()` answers from
// the latest notice without asking the server.

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

namespace tvx {

class DisplayServer;

struct CursorImage {
  QImage image;      // Format_ARGB32_Premultiplied, as the server keeps cursors
  QPoint hotSpot;    // in image pixels from the top-left corner
  quint32 serial = 0;
  QString name;      // the cursor's name where it has one ("left_ptr", ...), else empty
  QPoint serverPosition;  // where the pointer was when the image was read (X coordinates)
};

// The current cursor image; nothing (logged) without a connection or XFixes.
std::optional<CursorImage> currentCursorImage(DisplayServer& server);
std::optional<CursorImage> currentCursorImage();

// The pointer's position in global coordinates (y up), or in X server coordinates.
std::optional<QPointF> cursorPosition(DisplayServer& server);
std::optional<QPointF> cursorPosition();
std::optional<QPoint> cursorServerPosition(DisplayServer& server);

// The serial of the current cursor image (0 when it cannot be had).
quint32 cursorSerial(DisplayServer& server);
quint32 cursorSerial();

// Called on the main thread with the new serial whenever the cursor image changes. Answers a
// token, or 0 (logged) when notices cannot be delivered.
quint64 addCursorChangeCallback(std::function<void(quint32 serial)> callback, DisplayServer& server);
quint64 addCursorChangeCallback(std::function<void(quint32 serial)> callback);
void removeCursorChangeCallback(quint64 token, DisplayServer& server);
void removeCursorChangeCallback(quint64 token);

}  // namespace tvx
