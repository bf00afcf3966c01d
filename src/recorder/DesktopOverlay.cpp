#include "recorder/DesktopOverlay.h"

#include "platform/display/OverlayWindow.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx::recorder {

DesktopOverlay::DesktopOverlay(const QRectF& frame, const Color& color, bool hideIcons, const QByteArray& displayName)
    : rgb_(pixelForColor(color)) {
  (void)hideIcons;  // the wallpaper window holds the icons too: the cover hides both
  window_ = std::make_unique<OverlayWindow>(
      frame, OverlayWindow::Options{.level = WindowLevel::Desktop, .rgb = rgb_, .title = "Desktop cover"},
      displayName);
}

DesktopOverlay::~DesktopOverlay() = default;

bool DesktopOverlay::isValid() const { return window_->isValid(); }
quint32 DesktopOverlay::windowId() const { return window_->windowId(); }

Color DesktopOverlay::decodeFillColor(const QByteArray& archive) {
  if (archive.isEmpty()) return Color::blackColor();
  registerGraphicsValueCodecs();
  QString error;
  const QVariant v = unarchiveObjectWithData(archive, {}, &error);
  if (v.canConvert<Color>() && v.metaType() == QMetaType::fromType<Color>()) {
    const Color c = v.value<Color>();
    if (c.isValid()) return c;
  }
  logLine(QStringLiteral("desktopFillColor cannot be decoded (%1); the desktop cover is black")
              .arg(error.isEmpty() ? QStringLiteral("not a colour") : error));
  return Color::blackColor();
}

quint32 DesktopOverlay::pixelForColor(const Color& color) {
  const QColor q = color.isValid() ? color.toQColor() : QColor(Qt::black);
  return (quint32(q.red()) << 16) | (quint32(q.green()) << 8) | quint32(q.blue());
}

}  // namespace tvx::recorder
