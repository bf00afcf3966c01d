// The timeline ruler's repaint, 1920 points wide and 24 high, with 200 chapter marks in view (one
// every 0.16 s at 60 points per second, scrolled 30 s in) and the playhead: the scale's ticks and
// doubled labels, each mark's flag, rounded plate with its ramp and name cut to fit, and the
// playhead's triangle with its shadow, ramp and edges, drawn through our y-up drawing context as
// the ruler widget draws itself. Beside it, a bare QPainter pass draws the same ticks, labels,
// flags, plates, names and triangle into the same kind of buffer (its positions and texts are
// worked out outside the timing; its shadow is a plain offset copy, not blurred).
//   FullRepaint/60, FullRepaint/10: at 60 and at 10 points per second. Goal: median <= 2 ms.
// Run with taskset -c 0-7 (the drawing is single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "composition/CompositionChapterMark.h"
#include "editor/timeline/core/TimelineRuler.h"
#include "editor/timeline/view/TimelineRulerView.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

constexpr int kW = 1920, kH = 24, kMarks = 200;

QList<Ref<CompositionChapterMark>>& marks() {
  static QList<Ref<CompositionChapterMark>> list = [] {
    QList<Ref<CompositionChapterMark>> out;
    for (int i = 0; i < kMarks; ++i) {
      auto m = alloc<CompositionChapterMark>();
      m->initWithDocument(nullptr, CompositionTime(30 + 0.16 * i));
      m->setName(QStringLiteral("Chapter %1").arg(i + 1));
      out.append(m);
    }
    return out;
  }();
  return list;
}

TimelineRulerPicture picture(double pps) {
  TimelineRulerPicture p;
  p.pixelsPerSecond = pps;
  p.visibleOriginX = float(30 * pps);
  p.size = Size(kW, kH);
  p.currentTime = 40;
  p.marks.cachedChapterMarks = marks();
  p.marks.pixelsPerSecond = pps;
  p.marks.visibleOriginX = p.visibleOriginX;
  p.marks.rulerHeight = kH;
  p.marks.labelSize = &timeline::rulerLabelSize;
  return p;
}

// The same picture for a bare QPainter: every position and text worked out beforehand.
struct FloorRuler {
  struct Label {
    QRectF light, dark;
    QString text;
  };
  struct Mark {
    QPolygonF flag;
    QRectF plate, label;
    QString name;
  };
  std::vector<QRectF> darkTicks, lightTicks;
  std::vector<Label> labels;
  std::vector<Mark> flags;
  QPolygonF playhead;
  QFont font = timeline::rulerLabelFont();

  explicit FloorRuler(const TimelineRulerPicture& p) {
    for (const auto& m : timeline::rulerMarks(p.pixelsPerSecond, p.visibleOriginX, kW, 0, kW)) {
      const auto tick = [&](int x, float h) {
        darkTicks.emplace_back(x - 0.75, kH - h, 0.75, h);
        lightTicks.emplace_back(x, kH - h, 0.75, h);
      };
      tick(m.majorX, 5);
      for (int x : m.minorX) tick(x, 3);
      const float w = timeline::rulerLabelSize(m.text).width;
      labels.push_back({QRectF(m.x - w / 2, 4, w, 15), QRectF(m.x - w / 2, 3, w, 15), m.text});
    }
    for (const auto& mark : p.marks.cachedChapterMarks) {
      const Rect r = p.marks.rectForMark(*mark);
      if (r.maxX() + 2 < 0 || r.x() - 2 > kW) continue;
      const auto f = timeline::chapterMarkFlag(r, kH);
      flags.push_back({QPolygonF({QPointF(f[0].x, f[0].y), QPointF(f[1].x, f[1].y), QPointF(f[2].x, f[2].y)}),
                       QRectF(r.x() - 2, r.y() - 2, r.width() + 4, r.height() + 4),
                       QRectF(r.x(), r.y(), r.width(), r.height()),
                       timeline::rulerElidedName(mark->name(), r.width())});
    }
    const auto t = timeline::playheadTriangle(p.pixelsPerSecond, p.currentTime, p.visibleOriginX, kH);
    playhead = QPolygonF({QPointF(t[0].x, t[0].y), QPointF(t[1].x, t[1].y), QPointF(t[2].x, t[2].y)});
  }

  void draw(QImage& target) const {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, kH);
    back.setColorAt(0, QColor(218, 218, 218));
    back.setColorAt(1, QColor(243, 243, 243));
    p.fillRect(QRectF(0, 0, kW, kH), back);
    for (const QRectF& r : darkTicks) p.fillRect(r, QColor(0, 0, 0, 178));
    for (const QRectF& r : lightTicks) p.fillRect(r, QColor(255, 255, 255, 178));
    p.setFont(font);
    for (const Label& l : labels) {
      p.setPen(Qt::white);
      p.drawText(l.light, Qt::AlignHCenter | Qt::AlignTop, l.text);
      p.setPen(Qt::black);
      p.drawText(l.dark, Qt::AlignHCenter | Qt::AlignTop, l.text);
    }
    for (const Mark& m : flags) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(128, 128, 128));
      p.drawPolygon(m.flag);
      QPainterPath plate;
      plate.addRoundedRect(m.plate, 2, 2);
      QLinearGradient ramp(m.plate.topLeft(), m.plate.bottomLeft());
      ramp.setColorAt(0, QColor(128, 128, 128));
      ramp.setColorAt(1, QColor(204, 204, 204));
      p.save();
      p.setClipPath(plate);
      p.fillRect(m.plate, ramp);
      p.restore();
      p.setPen(Qt::white);
      p.drawText(m.label, Qt::AlignHCenter | Qt::AlignTop, m.name);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 96));
    p.drawPolygon(playhead.translated(0, 2));
    QLinearGradient red(0, playhead[1].y(), 0, playhead[0].y());
    red.setColorAt(0, QColor(255, 102, 102));
    red.setColorAt(1, QColor(178, 0, 0));
    p.setBrush(red);
    p.drawPolygon(playhead);
    p.setPen(QPen(QColor(255, 255, 255, 51), 1));
    p.drawLine(playhead[0], playhead[1]);
    p.setPen(QPen(QColor(255, 255, 255, 102), 1));
    p.drawLine(playhead[1], playhead[2]);
    p.setPen(QPen(QColor(0, 0, 0, 102), 1));
    p.drawLine(playhead[0], playhead[2]);
    p.fillRect(QRectF(0, kH - 1, kW, 1), QColor(178, 178, 178));
  }
};

void BM_FullRepaint(benchmark::State& state) {
  const TimelineRulerPicture p = picture(double(state.range(0)));
  const FloorRuler peer(p);
  Image ours(Size(kW, kH), 1);
  QImage floor(kW, kH, QImage::Format_ARGB32_Premultiplied);
  bench::PairedTimes times;
  std::vector<double> samples;
  for (auto _ : state) {
    const double wall = times.time(true, [&] {
      GraphicsContext ctx(ours);
      GraphicsContextScope scope(ctx);
      // Flipped, as the ruler widget draws.
      ctx.concatTransform(AffineTransform(1, 0, 0, -1, 0, kH));
      drawTimelineRuler(ctx, Rect(0, 0, kW, kH), p);
    });
    samples.push_back(wall);
    state.SetIterationTime(wall);
    times.time(false, [&] { peer.draw(floor); });
  }
  times.report(state, "qpainter", double(state.iterations()));
  bench::reportSpread(state, samples);
  state.counters["marks_in_view"] = double(peer.flags.size());
  state.counters["labels_in_view"] = double(peer.labels.size());
}
BENCHMARK(BM_FullRepaint)->Arg(60)->Arg(10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::Offscreen, {}, [] { tvx::marks().clear(); });
}
