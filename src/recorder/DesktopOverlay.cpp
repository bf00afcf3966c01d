/*
 * Covers a desktop with one window in a single colour. The colour is given by the caller or
 * decoded from the user defaults; both ways meet in the second constructor, which packs it into a
 * pixel and creates the window with it. Whatever cannot be used as a colour ends as black, so
 * there is a pixel to show in any case.
 */
#include "recorder/DesktopOverlay.h"

#include "platform/display/OverlayWindow.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx::recorder {

namespace {
QVariant defaultsValue(const char* key) {
  return UserDefaultsController::sharedUserDefaultsController()->valueForKeyPath(QStringLiteral("values.") +
                                                                                  QLatin1String(key));
}
}  // namespace

// The key is passed along so that a log line about bad data names this setting and not
// decodeFillColor's default key.
DesktopOverlay::DesktopOverlay(const QRectF& frame, const QByteArray& displayName)
    : DesktopOverlay(frame, decodeFillColor(defaultsValue("desktopBackgroundColor").toByteArray(),
                                            QStringLiteral("desktopBackgroundColor")),
                     defaultsValue("hideDesktopIcons").toBool(), displayName) {}

DesktopOverlay::DesktopOverlay(const QRectF& frame, const Color& color, bool hideIcons, const QByteArray& displayName)
    : rgb_(pixelForColor(color)) {
  (void)hideIcons;  // the wallpaper window holds the icons too: the cover hides both
  // Created in the body because window_ is declared before rgb_: in the initializer list it would
  // be built first and read the pixel before it is set.
  window_ = std::make_unique<DesktopOverlayWindow>(
      frame, OverlayWindow::Options{.level = WindowLevel::Desktop, .rgb = rgb_, .title = "Desktop cover"},
      displayName);
}

// Defined here because the header only forward-declares OverlayWindow, and unique_ptr needs the
// complete type to delete it.
DesktopOverlay::~DesktopOverlay() = default;

bool DesktopOverlay::isValid() const { return window_->isValid(); }
quint32 DesktopOverlay::windowId() const { return window_->windowId(); }

Color DesktopOverlay::decodeFillColor(const QByteArray& archive, const QString& key) {
  if (archive.isEmpty()) return Color::blackColor();
  QString error;
  const Color c = unarchivedColor(archive, &error);
  if (c.isValid()) return c;
  logLine(QStringLiteral("%1 cannot be decoded (%2); the desktop cover is black").arg(key, error));
  return Color::blackColor();
}

quint32 DesktopOverlay::pixelForColor(const Color& color) {
  const QColor q = color.isValid() ? color.toQColor() : QColor(Qt::black);
  // Red 255, green 128, blue 0 gives 0xFF8000; alpha is left out.
  return (quint32(q.red()) << 16) | (quint32(q.green()) << 8) | quint32(q.blue());
}

}  // namespace tvx::recorder
