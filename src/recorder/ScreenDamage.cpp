#include "recorder/ScreenDamage.h"

#include <algorithm>

namespace tvx::recorder {

void DamageHistory::recordRead(uint64_t read, const Damage& since) {
  entries_.push_back({read, since});
  while (entries_.size() > size_t(kDepth)) entries_.pop_front();
  last_ = read;
}

Damage DamageHistory::lackingSince(uint64_t held) const {
  if (held == 0 || held <= forgotten_ || held > last_) return Damage::all();
  if (held == last_) return {};
  if (entries_.empty() || entries_.front().read > held + 1) return Damage::all();
  Damage lacking;
  for (const Entry& e : entries_)
    if (e.read > held) lacking.add(e.since);
  return lacking;
}

void DamageHistory::forget() {
  forgotten_ = last_;
  entries_.clear();
}

namespace {

qint64 areaOf(const QRect& r) { return qint64(r.width()) * r.height(); }

// One rectangle per run of rectangles that share their rows (a region's bands), spanning them.
QList<QRect> byBands(const QList<QRect>& rects) {
  QList<QRect> bands;
  for (const QRect& r : rects) {
    if (!bands.isEmpty() && bands.last().y() == r.y() && bands.last().height() == r.height())
      bands.last() = bands.last().united(r);
    else
      bands << r;
  }
  return bands;
}

}  // namespace

QList<QRect> readPlan(const QRegion& damage, const QRect& area, int maxParts) {
  const QRegion inside = damage.intersected(area);
  if (inside.isEmpty()) return {};
  // Reading most of the area in parts costs more requests than reading it whole.
  const qint64 whole = areaOf(area);
  auto mostly = [whole](qint64 covered) { return covered * 10 >= whole * 6; };
  QList<QRect> parts(inside.begin(), inside.end());
  qint64 covered = 0;
  for (const QRect& r : parts) covered += areaOf(r);
  if (mostly(covered)) return {area};
  if (parts.size() > 64) parts = byBands(parts);
  if (parts.size() > 64) return {inside.boundingRect()};
  // Merge the two parts whose joint rectangle adds the least, until few enough are left.
  maxParts = std::max(1, maxParts);
  while (parts.size() > maxParts) {
    qsizetype bestI = 0, bestJ = 1;
    qint64 bestWaste = -1;
    for (qsizetype i = 0; i < parts.size(); ++i)
      for (qsizetype j = i + 1; j < parts.size(); ++j) {
        const qint64 waste = areaOf(parts[i].united(parts[j])) - areaOf(parts[i]) - areaOf(parts[j]);
        if (bestWaste < 0 || waste < bestWaste) bestWaste = waste, bestI = i, bestJ = j;
      }
    parts[bestI] = parts[bestI].united(parts[bestJ]);
    parts.removeAt(bestJ);
  }
  covered = 0;
  for (const QRect& r : parts) covered += areaOf(r);
  if (mostly(covered)) return {area};
  return parts;
}

LineRange damagedLines(const Damage& damage, const QRect& area) {
  if (damage.everywhere) return LineRange::all(area.height());
  const int top = area.y() + area.height();  // the picture's first row lies just below it (y up)
  LineRange lines;
  for (const QRect& r : damage.region.intersected(area))
    lines = lines.united(LineRange{top - (r.y() + r.height()), top - r.y()});
  return lines.clipped(area.height());
}

}  // namespace tvx::recorder
