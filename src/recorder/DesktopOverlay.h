#pragma once
// The desktop cover: a plain window of one colour over a screen's frame, below every other
// program's windows, never focused, on every desktop. X11 desktops draw the wallpaper and the
// icons in one window, so the cover hides both, whichever of the two settings asked for it
// (`hideIcons` changes nothing of it).

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <memory>

#include "platform/graphics/Color.h"

namespace tvx {
class OverlayWindow;
}

namespace tvx::recorder {

// The cover's window: borderless, at the desktop's level, never the key or the main window.
using DesktopOverlayWindow = OverlayWindow;

class DesktopOverlay {
 public:
  // Shown at once over `frame` (global coordinates); removed when the cover is destroyed.
  // With the colour and the icon flag of the user defaults ("values.desktopBackgroundColor",
  // "values.hideDesktopIcons" of the shared defaults controller; black without a colour):
  explicit DesktopOverlay(const QRectF& frame, const QByteArray& displayName = {});
  // With both given (the recorder, from its record request):
  DesktopOverlay(const QRectF& frame, const Color& color, bool hideIcons, const QByteArray& displayName = {});
  ~DesktopOverlay();

  bool isValid() const;
  quint32 windowId() const;
  // The cover's pixel colour, 0xRRGGBB.
  quint32 rgb() const { return rgb_; }

  // The colour of an archive of a colour (the request's "desktopFillColor", the defaults'
  // "desktopBackgroundColor"): the non-keyed form the settings keep, or the keyed form earlier
  // versions kept. Empty data is black; data that is no colour archive is black and a log line
  // that names `key`.
  static Color decodeFillColor(const QByteArray& archive, const QString& key = QStringLiteral("desktopFillColor"));
  // The opaque pixel of a colour, 0xRRGGBB.
  static quint32 pixelForColor(const Color& color);

 private:
  std::unique_ptr<DesktopOverlayWindow> window_;
  quint32 rgb_ = 0;
};

}  // namespace tvx::recorder
