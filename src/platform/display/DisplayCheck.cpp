#include "platform/display/DisplayCheck.h"

#include <xcb/xcb.h>

#include <QByteArray>

namespace tvx {

QString displayUnavailableReason() {
  // The first platform of QT_QPA_PLATFORM ("xcb", "offscreen", "wayland;xcb", "xcb:option").
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (const char separator : {';', ':'}) {
    const qsizetype at = platform.indexOf(separator);
    if (at >= 0) platform.truncate(at);
  }
  platform = platform.trimmed();
  if (!platform.isEmpty() && platform != "xcb") return {};  // Qt reports on platforms we do not use

  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty())
    return QStringLiteral("no X display: DISPLAY is not set (an X11 session or XWayland is needed)");
  xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
  const int error = xcb_connection_has_error(c);
  xcb_disconnect(c);
  if (error)
    return QStringLiteral("cannot connect to the X display \"%1\" (xcb_connect error %2)")
        .arg(QString::fromLocal8Bit(display))
        .arg(error);
  return {};
}

}  // namespace tvx
