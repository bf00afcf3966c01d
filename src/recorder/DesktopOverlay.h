#pragma once
// The desktop cover: a plain window of one colour over a screen's frame, below every other
// program's windows, never focused, on every desktop. X11 desktops draw the wallpaper and the
// icons in one window, so the cover hides both, whichever of the two settings asked for it
// (`hideIcons` changes nothing of it).

#include <QByteArray>
#include <QRectF>
#include <memory>

#include "platform/graphics/Color.h"

namespace tvx {
class OverlayWindow;
}

namespace tvx::recorder {

class DesktopOverlay {
 public:
  // Shown at once over `frame` (global coordinates); removed when the cover is destroyed.
  DesktopOverlay(const QRectF& frame, const Color& color, bool hideIcons, const QByteArray& displayName = {});
  ~DesktopOverlay();

  bool isValid() const;
  quint32 windowId() const;
  // The cover's pixel colour, 0xRRGGBB.
  quint32 rgb() const { return rgb_; }

  // The colour of a keyed archive of a colour (the request's "desktopFillColor"). Empty data is
  // black; data that is no colour archive is black and a log line.
  static Color decodeFillColor(const QByteArray& archive);
  // The opaque pixel of a colour, 0xRRGGBB.
  static quint32 pixelForColor(const Color& color);

 private:
  std::unique_ptr<OverlayWindow> window_;
  quint32 rgb_ = 0;
};

}  // namespace tvx::recorder
