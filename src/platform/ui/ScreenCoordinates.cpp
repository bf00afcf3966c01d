/*
 * Maps points and rectangles between X server pixels, Qt's logical coordinates and a y-up plane.
 * Server pixels are scaled about the origin of the screen that holds them, while the y-up
 * conversions mirror y at the bottom of the virtual desktop. That bottom is read afresh on each
 * call, so a converted value is good only until the screen layout changes.
 */
#include "platform/ui/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>
#include <xcb/xcb.h>

namespace tvx::screen {

namespace {
int desktopBottom() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Uses y plus height because QRect's bottom() is one less than the real edge.
  return primary ? primary->virtualGeometry().y() + primary->virtualGeometry().height() : 0;
}
// The screen whose device pixels hold the server point, with its scale; nullptr when none does.
const QScreen* screenAtServerPoint(QPointF p) {
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qreal k = s->devicePixelRatio();
    // Only the size is multiplied, as the origin is already the same in both systems.
    const QRectF native(g.topLeft(), QSizeF(g.size()) * k);
    if (native.contains(p)) return s;
  }
  return nullptr;
}

QPointF toLogical(QPointF p, const QScreen* s) {
  if (!s) return p;
  const QPointF origin = s->geometry().topLeft();
  // With an origin of 1920 and scale 2, server x 2920 becomes 1000 / 2 + 1920 = 2420.
  return (p - origin) / s->devicePixelRatio() + origin;
}
}  // namespace

QPoint qtPointForServerPoint(const QPoint& p) {
  const QPointF q = toLogical(QPointF(p), screenAtServerPoint(QPointF(p)));
  return QPoint(int(std::lround(q.x())), int(std::lround(q.y())));
}

QRect qtRectForServerRect(const QRect& r) {
  // One screen serves both corners, so a rectangle lying across two screens is not scaled by two
  // factors.
  const QScreen* s = screenAtServerPoint(QRectF(r).center());
  const QPointF a = toLogical(QPointF(r.topLeft()), s);
  const QPointF b = toLogical(QPointF(r.topLeft()) + QPointF(r.width(), r.height()), s);
  const QPoint from(int(std::lround(a.x())), int(std::lround(a.y())));
  const QPoint to(int(std::lround(b.x())), int(std::lround(b.y())));
  // The edges are rounded, not the size, so rectangles that touch on one screen still touch: at
  // origin 0 and scale 2, x 1 and width 3 give edges 1 and 2.
  return QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
}

Rect fromQt(const QRect& r) {
  // The y-up origin is the lower edge, so the height comes off too: with the desktop bottom at
  // 1080, y 100 and height 200 give 780.
  return {float(r.x()), float(desktopBottom() - r.y() - r.height()), float(r.width()), float(r.height())};
}

QRect toQt(const Rect& r) {
  return QRect(int(std::lround(r.x())), int(std::lround(desktopBottom() - r.maxY())), int(std::lround(r.width())),
               int(std::lround(r.height())));
}

Point fromQt(const QPoint& p) { return {float(p.x()), float(desktopBottom() - p.y())}; }

QPoint toQt(Point p) { return QPoint(int(std::lround(p.x)), int(std::lround(desktopBottom() - p.y))); }

Rect screenFrameAt(Point p) {
  const QPoint q = toQt(p);
  const QScreen* best = nullptr;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    if (g.contains(q)) return fromQt(g);
    const long long dx = q.x() < g.left() ? g.left() - q.x() : std::max(0, q.x() - g.right());
    const long long dy = q.y() < g.top() ? g.top() - q.y() : std::max(0, q.y() - g.bottom());
    // Squared distances suffice for comparing; on a tie the earlier screen stays.
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = s;
    }
  }
  return best ? fromQt(best->geometry()) : Rect();
}

bool hasCompositingManager() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(0);
  // The 1 asks for an existing atom only, so the query does not create the name; no atom means no
  // owner.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, name.size(), name.constData()), nullptr);
  if (!atom) return false;
  const xcb_atom_t a = atom->atom;
  free(atom);
  if (a == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
  const bool has = owner && owner->owner != XCB_WINDOW_NONE;
  // The caller frees xcb replies; a failed request gives null, which free accepts.
  free(owner);
  return has;
}

}  // namespace tvx::screen
