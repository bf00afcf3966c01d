// The timeline's repaint costs on a 1920 x 1080 viewport over a composition of 500 clips on 40
// lanes (movie clips with thumbnail strips, recorded clicks and zoom phases, sound clips with
// waveforms and mute phases, pictures, texts and shapes, transitions between pictures; 2 to 6
// key frames a clip, with differences and effects):
//   FullRepaint/60, FullRepaint/1: the whole viewport at 60 and at 1 points per second, beside
//       a bare QPainter pass that fills and strokes the same rounded bodies, labels, markers and
//       transition shapes, draws the same names and difference texts, the same thumbnail
//       pictures and the same waveform paths into the same kind of buffer (the floor; its list
//       of shapes is made outside the timing). Goals: ratio <= 3, median <= 8 ms, p99 <= 16 ms.
//   PlayheadUpdate: the redraw of the strip the playhead leaves and enters.
//   AreaRebuild: the pointer areas of the visible clips (trim handles, bands, icon frames,
//       triggered-state handles, description frames). Goal: <= 5 ms.
//   HitTest/0, HitTest/1: the object under a point; the key frame whose description holds it.
//       Goal: <= 50 us each.
// Run with taskset -c 0-7 (the drawing is single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/ThumbnailStrip.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularState.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

// The viewport's size in points. Both buffers, the view and the floor's lane lines take it from
// here, so the two sides draw the same number of pixels.
constexpr int kW = 1920, kH = 1080;
constexpr int kLanes = 40, kClips = 500;

// The first fill covers the whole picture, since a QImage made this way starts with undefined
// pixels. The seed moves only the red part: seed 10 gives 30 + 70 = 100, and seed 39 gives 30 +
// 273 % 200 = 103. The forty seeds used here give forty different reds.
QImage thumbnail(int seed) {
  QImage img(96, 72, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(30 + seed * 7 % 200, 60, 120));
  p.fillRect(QRect(0, 0, 96, 12), QColor(220, 220, 225));
  p.fillRect(QRect(10, 20, 50, 40), QColor(250, 250, 250));
  p.fillRect(QRect(62, 30, 28, 30), QColor(90, 160, 90));
  return img;
}

// The composition and the view on it, built once and shared by all the benchmarks below. They
// change only its zoom and scroll position, so each of them calls setZoom before it reads the
// geometry or the visible rectangle.
struct Scene {
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
  std::unique_ptr<SequencerView> view;
  int clipCount = 0;

  Scene() {
    registerCoreClasses();
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    view = std::make_unique<SequencerView>();
    // Scroll bars that are always off take no width or height from the viewport, so its size
    // follows from the resize below alone.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(kW, kH + SequencerView::kTopMargin);
    view->show();
    view->setDocument(document, controller);

    // One list of forty pictures that all movie clips share. The floor later keeps pointers to the
    // pictures in it.
    auto thumbs = std::make_shared<QList<QImage>>();
    for (int i = 0; i < 40; ++i) thumbs->append(thumbnail(i));
    // 1,200 values at 100 a second make 12 s of sound, more than the 8 s of a clip. The product of
    // the two sines, made positive, stays between 0 and 1.
    std::vector<float> wave(100 * 12);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = float(std::abs(std::sin(double(i) * 0.07) * std::sin(double(i) * 0.005)));
    RecordedEventLists events;
    // Clicks 0.9 s apart from 0.3 s on. The list runs past the 8 s a clip lasts.
    for (double t = 0.3; t < 12; t += 0.9) {
      MouseClickEvent click;
      click.time = t;
      events.mouseClicks.push_back(click);
    }

    // Rounded up: (500 + 39) / 40 = 13 clips a lane. Lanes 0 to 37 take 13 each, which makes 494,
    // lane 38 takes the last 6, and lane 39 stays empty.
    const int perLane = (kClips + kLanes - 1) / kLanes;
    for (int lane = 0; lane < kLanes && clipCount < kClips; ++lane) {
      // A lane holds clips of one kind: 0 movies, 1 sounds, 2 pictures, 3 texts, 4 shapes.
      const int kind = lane % 5;
      // Declared per lane, so a transition never joins pictures of two lanes and the first picture
      // of a lane gets none.
      Ref<CompositionRectangularObject> previous;
      for (int j = 0; j < perLane && clipCount < kClips; ++j, ++clipCount) {
        // With a length of 8 s, starts 9 s apart leave a gap of 1 s, and starts 7 s apart overlap
        // by 1 s: the first picture ends at 8 s and the second begins at 7 s.
        const double start = kind == 2 ? j * 7.0 : j * 9.0;  // pictures overlap for transitions
        const double length = 8;
        Ref<CompositionBaseObject> o;
        if (kind == 0) {
          auto m = alloc<CompositionMovieTrackObject>();
          m->initWithCompositionObjectsContainer(container);
          place(m, lane, start, length);
          m->setMovieStartTimeMovieEndTime(0.5, length);
          m->setRecordedEvents(events);
          m->setPreviewThumbnails(thumbs);
          // Two phases in each movie clip, from 2 to 3.5 s and from 5 to 6.5 s.
          for (double t : {2.0, 5.0}) {
            auto z = alloc<CompositionEventTriggeredState>();
            z->initWithStartTimeEndTime(t, t + 1.5);
            m->addTriggeredState(z);
          }
          o = m;
        } else if (kind == 1) {
          auto a = alloc<CompositionAudioTrackObject>();
          a->initWithCompositionObjectsContainer(container);
          place(a, lane, start, length);
          a->setMovieStartTimeMovieEndTime(0, length);
          a->setSamples(wave.data(), uint32_t(wave.size()));
          a->setWaveformExtractionDone(true);
          auto mute = alloc<CompositionAudioTrackMutePhase>();
          mute->initWithStartTimeEndTime(3, 4.5);
          a->addTriggeredState(mute);
          o = a;
        } else {
          Ref<CompositionRectangularObject> r;
          if (kind == 2) r = alloc<CompositionImageObject>();
          else if (kind == 3) r = alloc<CompositionTextObject>();
          else r = alloc<CompositionShapeObject>();
          r->initWithCompositionObjectsContainer(container);
          place(r, lane, start, length);
          o = r;
        }
        o->setName(QStringLiteral("Clip %1 on lane %2").arg(j).arg(lane));
        // The running clip number sets the count, 2 to 6, and also serves as the seed. Clip 7 gets
        // 2 + 7 % 5 = 4 key frames.
        addKeyFrames(*o, 2 + (clipCount % 5), clipCount);
        if (kind == 2) {
          // The static cast holds because every object of kind 2 was made as a
          // CompositionImageObject through a CompositionRectangularObject reference above.
          auto r = std::static_pointer_cast<CompositionRectangularObject>(o);
          // Each picture after the first is joined to the one before it. The eight picture lanes
          // are all full, so this adds 8 x 12 = 96 transitions, which clipCount leaves out: they
          // come on top of the 500 clips.
          if (previous) {
            auto t = alloc<CompositionTransition>();
            t->initWithStartObjectAndEndObject(previous, r, container);
            t->setContainerTrack(r->containerTrack());
            container->addObjectAndAssignFreeTrackID(t, false);
            t->setupTimes();
          }
          previous = r;
        }
      }
    }
    // The view was given the document while it was still empty, so its size is worked out again
    // now that the clips are in.
    container->recacheObjectsAndTransitions();
    view->recalculateSize();
    controller->setCurrentTime(20);
  }

  // Gives the clip its times and its lane, then adds it to the container. A start of 9 and a
  // length of 8 give a clip from 9 to 17 s.
  void place(const Ref<CompositionBaseObject>& o, int lane, double start, double length) {
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + length));
    o->setContainerTrack(container->trackByNumber(lane));
    container->addObjectAndAssignFreeTrackID(o, false);
  }

  // Spreads the key frames over the clip in its own time, from 0.5 s in steps of 7 / count
  // seconds. Two frames lie at 0.5 and 4 s; six end at 0.5 + 35 / 6, about 6.3 s, so all of them
  // fall inside the 8 s of a clip.
  static void addKeyFrames(CompositionBaseObject& o, int count, int seed) {
    o.setAnimationEnabled(true);
    for (int i = 0; i < count; ++i) {
      auto k = o.createNewStateForTime(ObjectTime(0.5 + i * 7.0 / count));
      // No state may come back for a time; that key frame is then left out and the clip has fewer
      // than count.
      if (!k) continue;
      o.addNewState(k);
      // Only states with a rectangle get one here. Position, size and opacity change from frame to
      // frame, so that there are differences to describe; the height goes through 80, 90 and 100.
      if (auto r = std::dynamic_pointer_cast<CompositionRectangularState>(k)) {
        r->setRect(Rect(float(10 * i), float(5 * i), float(100 + 20 * i), float(80 + (seed + i) % 3 * 10)));
        r->setOpacity(i % 2 ? 0.5f : 1.0f);
      }
      // Every third key frame carries an effect. The seed shifts which one: with seed 0 it is
      // frames 0 and 3, with seed 1 it is frames 2 and 5.
      if ((seed + i) % 3 == 0) k->setEffects({QVariantMap{{"name", "CIGaussianBlur"}, {"displayName", "Blur"}}});
    }
    // Must come after the last change to the states, because the descriptions drawn and hit later
    // rest on these differences.
    o.recacheStateDifferences();
  }

  // Asks for a scroll to 10 s' worth of points from the left, at the top: 600 points at zoom 60,
  // 10 points at zoom 1. At zoom 60 the width of 1,920 points holds 32 s.
  void setZoom(double pps) {
    view->setPixelsPerSecond(pps);
    view->scrollToPoint({float(pps * 10), 0});
  }
};

// A pointer and not a static object, so that main can destroy the scene, and the widget in it,
// while the QApplication still exists. The first call of scene() builds it; the benchmarks make
// that call ahead of their timed loops.
std::unique_ptr<Scene> theScene;
Scene& scene() {
  if (!theScene) theScene = std::make_unique<Scene>();
  return *theScene;
}

// ---- the floor: the same shapes with a bare QPainter ------------------------------------------------

struct FloorScene {
  struct Body {
    QPainterPath rounded;
    QColor dark, outline;
  };
  struct Text {
    QRectF box;
    QString text;
    bool bold;
  };
  // The picture is not owned. It points at this FloorScene's own marker or icon, or into a movie
  // clip's thumbnail list. A copied or moved FloorScene would therefore draw from the old one's
  // members, and the clips must outlive it.
  struct Picture {
    QRectF box;
    const QImage* image;
  };
  std::vector<Body> bodies;
  // fillsHalfWhite takes both the triggered states and the transitions, as they are filled with
  // the same colour.
  std::vector<QPainterPath> labels, fillsHalfWhite;
  std::vector<Text> texts;
  std::vector<Picture> pictures;
  std::vector<QPainterPath> waveforms;
  std::vector<QLineF> lines;
  QList<QImage> thumbnails;
  QImage marker, icon;
  QFont font, bold;

  // Takes the shapes from the view's geometry at its present zoom and scroll position, so setZoom
  // has to come first and a later change of zoom needs a new FloorScene. Everything is stored in
  // viewport coordinates, with the origin of the visible rectangle subtracted.
  explicit FloorScene(Scene& s) {
    marker = QImage(19, 10, QImage::Format_ARGB32_Premultiplied);
    marker.fill(QColor(90, 90, 100));
    icon = QImage(17, 17, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(60, 110, 210));
    font = timeline::stateDifferenceFont();
    bold = timeline::clipNameFont();
    const timeline::SequencerGeometry g = s.view->geometry();
    const Rect v = s.view->documentVisibleRect();
    const QTransform toViewport = QTransform::fromTranslate(-v.x(), -v.y());
    for (const auto& o : s.container->objectsIgnoringVisibility()) {
      const Rect b = g.rectForObject(*o, true);
      // A clip whose body misses the viewport is dropped with all that belongs to it: label,
      // pictures, waveform, phases and key frames.
      if (!b.intersects(v)) continue;
      Color light, dark;
      o->sequencerLightColor(&light, &dark);
      QPainterPath p;
      p.addRoundedRect(toViewport.mapRect(b.toQt()), 6, 6);
      bodies.push_back({p, dark.toQColor(), QColor(191, 191, 191)});
      const Rect n = g.nameRectForObject(*o);
      QPainterPath label;
      // The label starts at the body's left edge, or at the viewport's when the body begins
      // further left. It is 8 points wider than the name but never wider than the body.
      label.addRoundedRect(toViewport.mapRect(QRectF(std::max(b.x(), v.x()), b.y(), std::min(n.width() + 8, b.width()), 18)), 6, 6);
      labels.push_back(label);
      texts.push_back({toViewport.mapRect(n.toQt()), o->name(), true});
      // The part of the body that is in view. Thumbnails and waveform are laid out over this part
      // only, so a long clip costs no more than what shows of it.
      const float x0 = std::max(b.minX(), v.minX()), x1 = std::min(b.maxX(), v.maxX());
      if (auto* m = dynamic_cast<CompositionMovieTrackObject*>(o.get())) {
        ThumbnailStripLayout layout;
        layout.laneSize = Size(x1 - x0, b.height());
        layout.pixelsPerSecond = g.pixelsPerSecond();
        layout.laneOrigin = Point(x0, b.y());
        layout.clipStartTime = m->startTime().seconds();
        layout.scrubTime = -1;
        layout.thumbnailSize = Size(96, 72);
        layout.thumbnailCount = int(m->previewThumbnails()->size());
        for (const auto& slot : thumbnailStripSlots(layout))
          pictures.push_back({toViewport.mapRect(slot.rect.toQt()), &m->previewThumbnails()->at(slot.index)});
        // A box of 11 x 11 points centred on the click's time, its lower edge 3 points above the
        // body. Click times count from the clip's start: 0.3 s in a clip that starts at 9 s lies
        // at 9.3 s.
        for (const auto& c : m->mouseClicks())
          pictures.push_back({toViewport.mapRect(QRectF(g.xForTime(m->startTime().seconds() + c.time) - 5.5, b.y() - 14, 11, 11)), &marker});
      }
      if (auto* a = dynamic_cast<CompositionAudioTrackObject*>(o.get())) {
        const auto& values = a->waveformExtents();
        QPolygonF top, bottom;
        const double mid = b.midY();
        // One column per point of width. The upper edge is collected from left to right and the
        // lower one from right to left, so that top + bottom runs once round the outline.
        for (float x = x0; x < x1; x += 1) {
          const double t = g.timeForPointX(x) - a->startTime().seconds();
          // 100 values a second: 2.5 s into the clip reads value 250. Times before the clip read
          // the first value and times past the end the last one; the list must hold at least one
          // value.
          const size_t i = std::min(values.size() - 1, size_t(std::max(0.0, t * 100)));
          // Half the height of the column, since it is drawn both up and down from the middle. The
          // added 0.5 keeps silence visible as a thin line, and the sum is capped at the body's
          // height. A body 60 high with value 0.5 gives (30 + 0.5) / 2 = 15.25.
          const double h = std::min(double(b.height()), b.height() * values[i] + 0.5) / 2;
          top << QPointF(x - v.x(), mid - h - v.y());
          bottom.prepend(QPointF(x - v.x(), mid + h - v.y()));
        }
        QPainterPath w;
        w.addPolygon(top + bottom);
        w.closeSubpath();
        waveforms.push_back(w);
      }
      for (const auto& state : o->triggeredStates()) {
        const Rect r = g.rectForTriggeredState(static_cast<const CompositionBaseTriggeredState&>(*state)).insetBy(3, 3);
        QPainterPath p;
        p.addRoundedRect(toViewport.mapRect(r.toQt()), r.height() * 0.4, r.height() * 0.4);
        fillsHalfWhite.push_back(p);
      }
      for (const auto& k : timeline::shownKeyFrames(*o)) {
        const Rect m = g.rectForState(*k);
        // A key frame whose marker lies left or right of the viewport adds nothing, neither text
        // nor lines.
        if (m.maxX() < v.minX() || m.minX() > v.maxX()) continue;
        pictures.push_back({toViewport.mapRect(m.toQt()), &marker});
        // Without differences the marker is all there is to draw; the same goes for a description
        // frame with no width left, below.
        if (!k->hasAnyDifferencesToDescribe()) continue;
        const double end = g.endTimeForDifferenceDisplayOfState(*k);
        const Rect f = g.stateDescriptionFrameForState(*k, end, v);
        if (f.width() <= 0) continue;
        texts.push_back({toViewport.mapRect(f.toQt()), timeline::differenceDescriptionText(*k), false});
        // The icon's box of 17 points starts 22 points left of the text, which leaves a gap of 5.
        if (timeline::stateHasEffects(*k)) pictures.push_back({toViewport.mapRect(QRectF(f.x() - 22, f.y(), 17, 17)), &icon});
        // Three lines per description: from the marker down to the middle of the text, from there
        // across to the text, and one upright where the description's time ends.
        const float my = f.y() + f.height() / 2 - v.y();
        lines.push_back(QLineF(m.midX() - v.x(), m.maxY() - v.y(), m.midX() - v.x(), my));
        lines.push_back(QLineF(m.midX() - v.x(), my, f.x() - v.x(), my));
        lines.push_back(QLineF(g.xForTime(end) - v.x(), m.maxY() - v.y(), g.xForTime(end) - v.x(), my));
      }
    }
    for (const auto& t : s.container->transitionsIgnoringVisibility()) {
      const Rect b = g.rectForObject(*t, true);
      if (!b.intersects(v)) continue;
      const auto& tr = static_cast<const CompositionTransition&>(*t);
      const Point a = g.startPointForTransition(tr), e = g.endPointForTransition(tr);
      QPainterPath p;
      // The corners go top left, top right, bottom left, bottom right, so the two slanting sides
      // cross in the middle and the shape is two triangles, one standing on the other's tip.
      p.moveTo(a.x - v.x(), b.minY() - v.y());
      p.lineTo(e.x - v.x(), b.minY() - v.y());
      p.lineTo(a.x - v.x(), b.maxY() - v.y());
      p.lineTo(e.x - v.x(), b.maxY() - v.y());
      p.closeSubpath();
      fillsHalfWhite.push_back(p);
    }
    // Lanes are 106 points high, so the lines lie at 105.5, 211.5, 317.5 and so on. The half point
    // puts a line one point wide on a single row of pixels.
    for (float y = 105.5f; y < v.maxY(); y += 106) lines.push_back(QLineF(0, y - v.y(), kW, y - v.y()));
  }

  // Draws back to front: bodies, pictures, waveforms, pale shapes, label grounds, lines, texts and
  // last the playhead. The opaque first fill covers the whole target, so an image can be drawn
  // into again without clearing it.
  void draw(QImage& target) const {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(target.rect(), QColor(242, 242, 242));
    const QPen outline(QColor(191, 191, 191), 2);
    for (const auto& b : bodies) {
      // The ramp runs down the height of each body, from the dark colour at the top to one half as
      // bright again at the bottom.
      QLinearGradient ramp(b.rounded.boundingRect().topLeft(), b.rounded.boundingRect().bottomLeft());
      ramp.setColorAt(0, b.dark);
      ramp.setColorAt(1, b.dark.lighter(150));
      p.fillPath(b.rounded, b.dark);
      p.fillPath(b.rounded, ramp);
      p.strokePath(b.rounded, outline);
    }
    for (const auto& pic : pictures) p.drawImage(pic.box, *pic.image);
    p.setPen(QPen(Qt::white, 1));
    for (const auto& w : waveforms) {
      p.fillPath(w, QColor(255, 255, 255, 128));
      p.drawPath(w);
    }
    for (const auto& f : fillsHalfWhite) p.fillPath(f, QColor(255, 255, 255, 180));
    for (const auto& l : labels) p.fillPath(l, QColor(77, 77, 77, 153));
    p.setPen(QPen(QColor(128, 128, 128), 1));
    for (const auto& l : lines) p.drawLine(l);
    // Font and pen are set for each text, since clip names and descriptions come mixed in the
    // list, in the order of the clips.
    for (const auto& t : texts) {
      p.setFont(t.bold ? bold : font);
      p.setPen(t.bold ? Qt::white : Qt::black);
      p.drawText(t.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t.text);
    }
    p.setPen(QPen(QColor(255, 0, 0, 191), 1));
    // The line stands at a fixed place, the middle of pixel column 960, whatever the document's
    // time.
    p.drawLine(QLineF(960.5, 0, 960.5, kH));
  }
};

// Draws the view and the floor in turn within each iteration, so that both meet the same state of
// the machine. The peer is made after setZoom, because it copies the geometry of that moment. Only
// the view's own wall time goes to SetIterationTime; the floor's goes into the paired report.
void BM_FullRepaint(benchmark::State& state) {
  Scene& s = scene();
  s.setZoom(double(state.range(0)));
  const Rect visible = s.view->documentVisibleRect();
  Image ours(Size(kW, kH), 1);
  QImage floor(kW, kH, QImage::Format_ARGB32_Premultiplied);
  const FloorScene peer(s);
  bench::PairedTimes times;
  std::vector<double> samples;
  for (auto _ : state) {
    const double wall = times.time(true, [&] {
      // The context is made and destroyed inside the timed part, so its setup and whatever it does
      // at its end count as drawing.
      GraphicsContext ctx(ours);
      s.view->drawDocumentRect(ctx, visible);
    });
    samples.push_back(wall);
    state.SetIterationTime(wall);
    times.time(false, [&] { peer.draw(floor); });
  }
  times.report(state, "qpainter", double(state.iterations()));
  bench::reportSpread(state, samples);
  // Bodies hold clips only; transitions in view are not counted here.
  state.counters["clips_in_view"] = double(peer.bodies.size());
}
// The argument is the zoom in points per second. A fixed count of 200 gives the p99 figure two
// samples above it.
BENCHMARK(BM_FullRepaint)->Arg(60)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void BM_PlayheadUpdate(benchmark::State& state) {
  Scene& s = scene();
  s.setZoom(60);
  const Rect v = s.view->documentVisibleRect();
  Image buffer(Size(kW, kH), 1);
  std::vector<double> samples;
  double t = 20;
  for (auto _ : state) {
    const float from = s.view->geometry().base().edgeX(t);
    // A step of 0.04 s is 2.4 points at zoom 60. Over the 500 iterations t goes from 20 to 40 s,
    // so each iteration draws a new place and the strip stays inside the 32 s in view.
    t += 0.04;
    const float to = s.view->geometry().base().edgeX(t);
    // The strip reaches 1 point left of the smaller edge and 2 points right of the larger one, to
    // hold the line's width at both places: a move of 2.4 points gives a strip 5.4 wide.
    const Rect strip(std::min(from, to) - 1, v.y(), std::abs(to - from) + 3, v.height());
    const auto start = std::chrono::steady_clock::now();
    {
      // The inner block ends the context before the clock is read, so its teardown is part of the
      // time.
      GraphicsContext ctx(buffer);
      // Moves the strip to where it lies in the whole viewport's buffer. The vertical part comes
      // to 0 here, as the strip is as high as the viewport.
      ctx.concatTransform(AffineTransform::translation(strip.x() - v.x(), v.maxY() - strip.maxY()));
      s.view->drawDocumentRect(ctx, strip);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    samples.push_back(wall);
    state.SetIterationTime(wall);
  }
  bench::reportSpread(state, samples);
}
BENCHMARK(BM_PlayheadUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(500);

// The rectangles the pointer areas are made of, for the clips in view.
size_t buildAreas(Scene& s, std::vector<Rect>& out) {
  // Clearing keeps the vector's memory, so after the first iterations the figure is that of the
  // geometry and not of allocations.
  out.clear();
  const timeline::SequencerGeometry g = s.view->geometry();
  const Rect v = s.view->documentVisibleRect();
  // Walks the whole list, transitions included. Edges, body and band are collected for each object
  // wherever it lies; only the description frame below asks whether the clip meets the viewport.
  for (const auto& o : s.container->transitionsAndObjects()) {
    const Rect clip = g.rectForObject(*o, false);
    const Rect b = g.rectForObject(*o, true);
    // Both trim handles are 4 points wide and lie inwards of the snap times: one starts at the
    // start time, the other ends at the end time.
    out.push_back(Rect(g.xForTime(o->snapStartTime().seconds()), b.y(), 4, b.height()));
    out.push_back(Rect(g.xForTime(o->snapEndTime().seconds()) - 4, b.y(), 4, b.height()));
    out.push_back(b);
    out.push_back(Rect(clip.x(), clip.y(), clip.width(), 16));
    for (const auto& k : timeline::shownKeyFrames(*o)) {
      const double end = g.endTimeForDifferenceDisplayOfState(*k);
      if (timeline::stateHasEffects(*k)) {
        const auto icon = g.effectsIconFrameForState(*k, end, v);
        if (icon.valid) out.push_back(icon.frame);
      }
      if (clip.intersects(v) && k->hasAnyDifferencesToDescribe())
        out.push_back(g.stateDescriptionFrameForState(*k, end, v));
    }
    for (const auto& st : o->triggeredStates()) {
      const auto h = g.triggeredStateHandles(static_cast<const CompositionBaseTriggeredState&>(*st));
      out.push_back(h[0]);
      out.push_back(h[1]);
    }
  }
  return out.size();
}

void BM_AreaRebuild(benchmark::State& state) {
  Scene& s = scene();
  s.setZoom(60);
  std::vector<Rect> areas;
  bench::PairedTimes times;
  for (auto _ : state) {
    // The returned count goes through DoNotOptimize so that the compiler cannot drop the work.
    // Only this one side is timed, hence the CPU figure is taken from the pair by hand below.
    const double wall = times.time(true, [&] { benchmark::DoNotOptimize(buildAreas(s, areas)); });
    state.SetIterationTime(wall);
  }
  state.counters["areas"] = double(areas.size());
  state.counters["cpu_ms"] = times.oursCpu / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_AreaRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

// 0: the clip under a point (the first of the container's drawing list whose body holds it);
// 1: the key frame whose difference text holds it. The point lies in the description band of
// the lowest visible lane, past every body, so both walks go through the whole list.
void BM_HitTest(benchmark::State& state) {
  Scene& s = scene();
  s.setZoom(60);
  const timeline::SequencerGeometry g = s.view->geometry();
  const Rect v = s.view->documentVisibleRect();
  // Lane 9 starts at 9 x 106 = 954, so the point lies at 1046, 92 points below the lane's top.
  const Point p(v.midX(), 106 * 9 + 92);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      Ref<CompositionBaseObject> hit;
      for (const auto& o : s.container->transitionsAndObjects())
        if (g.rectForObject(*o, true).contains(p)) {
          hit = o;
          break;
        }
      benchmark::DoNotOptimize(hit);
    } else {
      benchmark::DoNotOptimize(g.stateDifferenceDescriptionAtPoint(*s.container, p, v));
    }
  }
}
// No fixed count and no manual time here: one lookup is short, so the library chooses how many to
// run and averages them.
BENCHMARK(BM_HitTest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  // The widgets go before the application.
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::Offscreen, {}, [] { tvx::theScene.reset(); });
}
