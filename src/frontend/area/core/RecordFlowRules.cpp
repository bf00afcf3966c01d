/*
 * Remembers one area per screen frame in the user defaults, checks it on reading, and counts
 * overlapping display changes. storeArea() and openingArea() meet only through the shared key.
 */
#include "frontend/area/core/RecordFlowRules.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::area {

QString selectedAreaKey(const Rect& screenFrame) {
  // A screen whose frame changes gets another key, so its old area is not found.
  return stringFromRect(screenFrame.toQt()) + QStringLiteral(".selectedArea");
}

Rect defaultArea(Size s) { return {s.width / 4, s.height / 4, s.width / 2, s.height / 2}; }

Rect openingArea(UserDefaults& defaults, const Rect& screenFrame) {
  const Size size = screenFrame.size;
  const QString key = selectedAreaKey(screenFrame);
  const QVariant stored = defaults.objectForKey(key);
  if (!stored.isValid()) return defaultArea(size);
  QRectF r;
  if (stored.typeId() != QMetaType::QString || !rectFromString(stored.toString(), &r)) {
    logLine(QStringLiteral("%1: not a rectangle, the middle of the screen is used").arg(key));
    return defaultArea(size);
  }
  const Rect a = Rect::fromQt(r);
  // The bounds start at 0 whatever the screen's global origin, so areas must be stored
  // screen-local.
  const bool inside = a.width() > 0 && a.height() > 0 && a.minX() >= 0 && a.minY() >= 0 &&
                      a.maxX() <= size.width && a.maxY() <= size.height;
  return inside ? a : defaultArea(size);
}

void storeArea(UserDefaults& defaults, const Rect& screenFrame, const Rect& area) {
  defaults.setString(stringFromRect(area.toQt()), selectedAreaKey(screenFrame));
}

DisplayChangeCounter::Action DisplayChangeCounter::change(bool begins) {
  if (begins) {
    ++count_;
    return Action::CloseWindow;
  }
  // The guard keeps the unsigned count from wrapping. Begin, begin, end, end gives CloseWindow
  // twice, then None, then ReshowLater.
  if (count_ == 0) return Action::None;
  return --count_ == 0 ? Action::ReshowLater : Action::None;
}

}  // namespace tvx::area
