#include "clips/EventTriggeredZoom.h"

#include <algorithm>
#include <atomic>

#include "composition/CompositionTriggeredStates.h"
#include "composition/Geometry.h"
#include "platform/foundation/Log.h"

namespace tvx {

ZoomPhase ZoomPhase::of(const CompositionEventTriggeredState& state) {
  ZoomPhase p;
  p.startTime = state.startTime();
  p.endTime = state.endTime();
  p.kind = state.kind();
  p.suspensionBehaviour = state.suspensionBehaviour();
  p.followBehaviour = state.followBehaviour();
  p.clicks = &state.relevantMouseEvents();
  p.focus = &state.relevantFocusEvents();
  p.enterLeave = &state.mouseEnterLeaveFocusRectsEvents();
  return p;
}

namespace {

// 0 or 1; anything else (a damaged document) is logged once per kind of value and read as 0.
int behaviour(int value, const char* what) {
  if (value == 0 || value == 1) return value;
  static std::atomic<bool> suspensionLogged{false}, followLogged{false};
  std::atomic<bool>& logged = what[0] == 's' ? suspensionLogged : followLogged;
  if (!logged.exchange(true))
    logLine(QStringLiteral("unknown %1 behaviour %2 of a zoom phase; read as 0").arg(QString::fromLatin1(what)).arg(value));
  return 0;
}

Point scaledAndLimited(Point p, const Rect& R, Size originalSize) {
  const float sx = originalSize.width > 0 ? R.width() / originalSize.width : 1.0f;
  const float sy = originalSize.height > 0 ? R.height() / originalSize.height : 1.0f;
  return Point(std::clamp(p.x * sx, 0.0f, std::max(R.width(), 0.0f)), std::clamp(p.y * sy, 0.0f, std::max(R.height(), 0.0f)));
}

}  // namespace

std::optional<AffineTransform> eventZoomTransform(double t, const ZoomPhase& phase, const Rect& R, Size originalSize,
                                                  const MouseLocationAt& mouseAt, Point* point, float* factor) {
  if (phase.kind == 2) return focusZoomTransform(t, phase, R, originalSize);
  const double e = t - phase.endTime;
  if (e > 0.5) return std::nullopt;
  static const std::vector<MouseClickEvent> none;
  const std::vector<MouseClickEvent>& clicks = phase.clicks ? *phase.clicks : none;
  if (clicks.empty()) return std::nullopt;
  const int suspension = behaviour(phase.suspensionBehaviour, "suspension");
  const int follow = behaviour(phase.followBehaviour, "follow");
  const qsizetype i = indexOfTime(t, clicks);
  const size_t split = size_t(t > clicks[size_t(i)].time ? i + 1 : i);
  auto mouse = [&] { return mouseAt ? mouseAt(t) : Point(); };

  double f = 0;
  int n = 0, m = 0;
  Point sum(0, 0), centre(0, 0);
  bool held = false;
  if (split > 0) {
    const MouseClickEvent& last = clicks[split - 1];
    const double d = t - last.time;
    const Point p = follow == 1 || phase.kind == 1 ? mouse() : suspension == 1 ? clicks.front().point : last.point;
    if (d <= 2.0 || suspension == 1) {
      f = e > 0 ? 1 - 2 * e : 1;
      centre = p;
      held = true;
    } else if (d < 2.5) {
      f = 1 - 2 * (d - 2.0);
      sum = p;
      n = m = 1;
    }
  }
  if (!held) {
    if (split < clicks.size()) {
      const double a = clicks[split].time - t;
      // A click exactly at t counts as fully ramped in, so the zoom does not drop out there.
      if (a >= 0 && a < 0.5) {
        f += 1 - 2 * a;
        ++n;
        const Point p = mouse();
        sum = Point(sum.x + p.x, sum.y + p.y);
        ++m;
      }
    }
    if (n == 0) return std::nullopt;
    f /= n;
    if (m > 0) centre = Point(sum.x / float(m), sum.y / float(m));
  }
  f = std::clamp(f, 0.0, 1.0);
  const Point c = scaledAndLimited(centre, R, originalSize);
  if (point) *point = c;
  if (factor) *factor = float(f);
  const double z = 1 + f;
  return scaleAndRotateAtPointTransform(c, z, z, 0);
}

void pointZoomFactorInFocusRect(Point* origin, float* zoom, const Rect& F, const Rect& R) {
  if (!(F.width() > 0 && F.height() > 0) || !(R.width() > 0 && R.height() > 0)) {
    if (origin) *origin = Point(0, 0);
    if (zoom) *zoom = 1;
    return;
  }
  const float z = std::max(1.0f, std::min(R.width() / F.width(), R.height() / F.height()));
  const float w = R.width() / z, h = R.height() / z;
  float x = F.x() - (w - F.width()) / 2, y = F.y() - (h - F.height()) / 2;
  x = std::min(std::max(x, 0.0f), R.width() - w);
  y = std::min(std::max(y, 0.0f), R.height() - h);
  if (origin) *origin = Point(x, y);
  if (zoom) *zoom = z;
}

std::optional<AffineTransform> focusZoomTransform(double t, const ZoomPhase& phase, const Rect& R, Size S) {
  const double e = t - phase.endTime;
  if (e > 0.5) return std::nullopt;
  const int suspension = behaviour(phase.suspensionBehaviour, "suspension");
  static const std::vector<FocusRectEvent> noFocus;
  const std::vector<FocusRectEvent>& focus = phase.focus ? *phase.focus : noFocus;
  std::vector<EnterLeaveEvent> Q;
  if (suspension == 0) {
    if (phase.enterLeave) Q = *phase.enterLeave;
  } else {
    Q.reserve(focus.size());
    for (const FocusRectEvent& fe : focus) Q.push_back({fe.time, true, fe.focusRect});
  }
  if (Q.empty()) return std::nullopt;

  const qsizetype last = qsizetype(Q.size()) - 1;
  const qsizetype i = indexOfTime(t, Q);
  std::optional<EnterLeaveEvent> A, B;
  if (i == 0 && t < Q[0].time) {
    B = Q[0];  // before the first entry: glide from the whole picture towards it
  } else {
    A = Q[size_t(i)];
    if (i < last) {
      B = Q[size_t(i) + 1];
    } else {
      std::vector<FocusRectEvent> before;
      splitEventsAtTime<FocusRectEvent>(focus, t, &before, nullptr);
      if (!before.empty()) B = EnterLeaveEvent{before.back().time, true, before.back().focusRect};
    }
  }
  const double g = phase.startTime - t;
  if (e > 0) {
    B.reset();
  } else if (g > 0) {
    A.reset();
    B = Q[0];
  }

  const Rect whole(0, 0, S.width, S.height);
  const float k = S.width > 0 && S.height > 0 ? std::min(R.width() / S.width, R.height() / S.height) : 1.0f;
  auto rectOf = [&](const std::optional<EnterLeaveEvent>& entry) {
    Rect r = whole;
    if (entry && (suspension == 1 || entry->inside)) {
      const Rect cut = Rect::fromQt(entry->focusRect.toQt().intersected(whole.toQt()));
      if (cut.width() > 0 && cut.height() > 0) r = cut;
    }
    return Rect(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
  };
  Point p1, p2;
  float z1 = 1, z2 = 1;
  pointZoomFactorInFocusRect(&p1, &z1, rectOf(A), R);
  pointZoomFactorInFocusRect(&p2, &z2, rectOf(B), R);

  double tB = B ? B->time : phase.endTime;
  if (i == last && !(i == 0 && t < Q[0].time)) tB = phase.endTime + 0.5;
  double w;
  if (g > 0) w = std::min(2 * g, 1.0);
  else if (e > 0) w = 1 - 2 * e;
  else if (tB - t >= 0.5) w = 1;
  else w = (tB - t) / 0.5;
  w = std::clamp(w, 0.0, 1.0);

  const Point origin(float(w * p1.x + (1 - w) * p2.x), float(w * p1.y + (1 - w) * p2.y));
  const double zoom = w * z1 + (1 - w) * z2;
  AffineTransform m = AffineTransform::translation(-origin.x, -origin.y);
  m.append(AffineTransform::scaling(zoom, zoom));
  return m;
}

}  // namespace tvx
