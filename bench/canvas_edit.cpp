// The canvas editing costs on a 1920 x 1080 composition of 500 pictures, texts and shapes, all
// visible at the playhead, 5 of them selected:
//   PressSnapshot: the edit records of the selection and the snapping candidates of the other
//       495 objects, the helper lines and the canvas (3 to 7 per axis and object). Goal: <= 5 ms.
//   DragStep: one drag step of the 5 selected objects: the snapping adjustment over the
//       candidates, the new positions through the model's setters, the matched guides.
//       Goal: <= 1 ms.
// Beside each, its floor in the same run: a bare pass that reads the same rectangles from a
// plain array made outside the timing and computes the same edges and centres (snapshot), or
// the same scan of the same candidates for the same 15 values (drag step).
// Run with taskset -c 0-7 (single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CoreClasses.h"
#include "editor/canvas/core/CanvasEditTool.h"
#include "editor/window/core/CompositionMainWindowController.h"

namespace tvx {
namespace {

constexpr int kObjects = 500, kSelected = 5, kTracks = 40;

class BenchHost : public canvas::CanvasEditHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_; }
  std::shared_ptr<CompositionWindowController> windowController() const override { return controller_; }
  QVariantList helperLines() const override { return lines_; }
  UndoManager* undoManager() const override { return undo_; }

  Ref<CompositionObjectsContainer> container_;
  Ref<CompositionMainWindowController> controller_;
  QVariantList lines_;
  UndoManager* undo_ = nullptr;
};

struct Scene {
  Ref<CompositionDocument> document;
  BenchHost host;
  std::unique_ptr<canvas::CanvasEditTool> tool;
  QList<Ref<CompositionBaseObject>> selected;
  std::vector<Rect> rects;  // the floor's copy of every rectangle

  Scene() {
    registerCoreClasses();
    document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(1920, 1080));
    auto controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    for (int i = 0; i < kObjects; ++i) {
      Ref<CompositionRectangularObject> o;
      if (i % 3 == 0) {
        auto image = alloc<CompositionImageObject>();
        image->initWithCompositionObjectsContainer(container);
        image->setOriginalImageSize(Size(64, 48));
        o = image;
      } else if (i % 3 == 1) {
        auto text = alloc<CompositionTextObject>();
        text->initWithCompositionObjectsContainer(container);
        text->setAutoResizeMode(false);
        o = text;
      } else {
        auto shape = alloc<CompositionShapeObject>();
        shape->initWithCompositionObjectsContainer(container);
        o = shape;
      }
      o->setStartTimeEndTime(CompositionTime(0), CompositionTime(20));
      o->setContainerTrack(container->trackByNumber(i % kTracks));
      container->addObjectAndAssignFreeTrackID(o, false);
      const Rect r(float((i * 137) % 1700), float((i * 89) % 950), float(80 + i % 60), float(60 + i % 40));
      o->setRectForTime(r, CompositionTime(0));
      // Every fourth object is rotated, which adds its corners to the candidates.
      if (i % 4 == 0) o->setRotationForTime(float(10 + i % 30), CompositionTime(0));
      rects.push_back(r);
      if (i % (kObjects / kSelected) == 7) selected.append(o);
    }
    container->recacheObjectsAndTransitions();
    controller->setCurrentTime(5.0);
    controller->setSelectedObjects(selected, false);
    for (int i = 0; i < 10; ++i) {
      host.lines_.append(QVariantMap{{"vertical", i % 2 == 0}, {"position", 100.0 + 173 * i}});
    }
    host.container_ = container;
    host.controller_ = controller;
    host.undo_ = document->undoManager();
    tool = std::make_unique<canvas::CanvasEditTool>(host);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void report(benchmark::State& state, const bench::PairedTimes& t, int64_t n) {
  state.counters["ours_ms"] = 1e3 * t.oursWall / double(n);
  state.counters["ours_cpu_ms"] = 1e3 * t.oursCpu / double(n);
  state.counters["floor_ms"] = 1e3 * t.peerWall / double(n);
  state.counters["ratio"] = t.peerWall > 0 ? t.oursWall / t.peerWall : 0;
}

void PressSnapshot(benchmark::State& state) {
  Scene& s = scene();
  bench::PairedTimes t;
  int64_t n = 0;
  float sink = 0;
  for (auto _ : state) {
    t.time(true, [&] { s.tool->collectMouseDownObjectAttributes(); });
    t.time(false, [&] {
      std::vector<float> xs, ys;
      xs.reserve(s.rects.size() * 3);
      ys.reserve(s.rects.size() * 3);
      for (const Rect& r : s.rects) {
        xs.push_back(r.minX()), xs.push_back(r.midX()), xs.push_back(r.maxX());
        ys.push_back(r.minY()), ys.push_back(r.midY()), ys.push_back(r.maxY());
      }
      sink += xs.back() + ys.back();
    });
    ++n;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["candidates_x"] = double(s.tool->horizontalSnappingIndexesAtMouseDown().size());
  state.counters["candidates_y"] = double(s.tool->verticalSnappingIndexesAtMouseDown().size());
  report(state, t, n);
}
BENCHMARK(PressSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void DragStep(benchmark::State& state) {
  Scene& s = scene();
  const auto first = std::dynamic_pointer_cast<CompositionRectangularObject>(s.selected.first());
  const Rect r = first->rectForTime(CompositionTime(5));
  const Point press(r.midX(), r.midY());
  s.tool->mouseDown(canvas::CanvasPointerEvent{press, 1, {}});
  // The floor scans the same candidates for the same 15 values (3 per selected object).
  std::vector<float> candidates;
  for (const auto& g : s.tool->horizontalSnappingIndexesAtMouseDown()) candidates.push_back(g.position);
  std::vector<float> values;
  for (const auto& o : s.selected) {
    const Rect sr = std::dynamic_pointer_cast<CompositionRectangularObject>(o)->rectForTime(CompositionTime(5));
    values.push_back(sr.minX() + 0.37f), values.push_back(sr.midX() + 0.37f), values.push_back(sr.maxX() + 0.37f);
  }
  bench::PairedTimes t;
  int64_t n = 0;
  float sink = 0;
  for (auto _ : state) {
    const float step = float(n % 40) * 0.37f;
    t.time(true, [&] { s.tool->mouseDragged(canvas::CanvasPointerEvent{Point(press.x + step, press.y + step), 1, {}}); });
    t.time(false, [&] {
      for (float h : values)
        for (float g : candidates)
          if (g - 2 <= h + step && h + step <= g + 2) {
            sink += g;
            break;
          }
    });
    ++n;
  }
  s.tool->mouseUp(canvas::CanvasPointerEvent{press, 1, {}});
  benchmark::DoNotOptimize(sink);
  report(state, t, n);
}
BENCHMARK(DragStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
