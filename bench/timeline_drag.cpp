// Timeline drag costs on a composition of 500 clips on 40 lanes, at 60 points per second.
//
// ---- the drop target (clips dragged inside the timeline) ----
//   DropHover: one hover update of a drag of 20 clips: the collision test of every dragged clip
//       against its target lane, snapping against the 480 others, the lane tints and time lines.
//       Goal: <= 2 ms per pointer move. Floor: the same tests over plain arrays of the clips'
//       lanes and edges, made outside the timing.
//   DropAndUndo: the drop of 50 clips moved by 0.25 s (checked again, moved with their new
//       transitions sought, one undo step) and then its undo. Goal: each <= 50 ms and <= 3x the
//       model's own moveObjectsInTimeBy of the same clips and its undo, in the same run.
// Run with taskset -c 0-7 (single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QMimeData>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CoreClasses.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerDropTarget.h"
#include "editor/window/core/CompositionMainWindowController.h"

namespace tvx {
namespace {

// ---- the drop target ----------------------------------------------------------------------------

constexpr int kClips = 500, kLanes = 40;
constexpr double kPps = 60;

class DropBenchHost : public timeline::SequencerDropHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_; }
  std::shared_ptr<CompositionWindowController> windowController() const override { return controller_; }
  timeline::SequencerViewState& state() override { return state_; }
  double pixelsPerSecond() const override { return kPps; }
  Rect documentVisibleRect() const override { return Rect(0, 0, 1920, 1000); }
  UndoManager* undoManager() const override { return undo_; }
  Ref<CompositionDocument> document() const override { return document_; }

  Ref<CompositionObjectsContainer> container_;
  Ref<CompositionMainWindowController> controller_;
  Ref<CompositionDocument> document_;
  timeline::SequencerViewState state_;
  UndoManager* undo_ = nullptr;
};

// Clip i lies on lane i % 40 from 2 (i / 40) s for 1.5 s.
struct DropScene {
  DropBenchHost host;
  std::unique_ptr<timeline::SequencerDropTarget> target;
  QList<Ref<CompositionBaseObject>> all;
  QMimeData mime;

  DropScene() {
    registerCoreClasses();
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    auto controller = alloc<CompositionMainWindowController>();
    controller->setDocument(document);
    for (int i = 0; i < kClips; ++i) {
      auto o = alloc<CompositionShapeObject>();
      o->initWithCompositionObjectsContainer(container);
      const double start = 2.0 * (i / kLanes);
      o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 1.5));
      o->setContainerTrack(container->trackByNumber(i % kLanes));
      container->addObjectAndAssignFreeTrackID(o, false);
      all.append(o);
    }
    container->recacheObjectsAndTransitions();
    // Each drop is one undo step of its own (no event loop runs here to close a pass's group).
    document->undoManager()->setGroupsByEvent(false);
    host.container_ = container;
    host.controller_ = controller;
    host.document_ = document;
    host.undo_ = document->undoManager();
    target = std::make_unique<timeline::SequencerDropTarget>(host);
    pasteboard::setPayload(mime, pasteboard::kClipDragDropType, QByteArray());
    pasteboard::setPayload(mime, pasteboard::kCopyPasteTypeTrack, pasteboard::encodeClipIndexes({0}));
  }

  QList<Ref<CompositionBaseObject>> every(int nth, int offset) const {
    QList<Ref<CompositionBaseObject>> out;
    for (int i = 0; i < kClips; ++i)
      if (i % nth == offset) out.append(all.at(i));
    return out;
  }
  // The drag's start: the clips selected, pressed at the first one's body.
  Point press(const QList<Ref<CompositionBaseObject>>& clips) {
    host.controller_->setSelectedObjects(clips, false);
    const auto& first = clips.first();
    const Point p(float(first->startTime().seconds() * kPps + 10),
                  float(timeline::laneNumberOf(*first) * 106 + 40));
    host.state_ = timeline::SequencerViewState();
    host.state_.mouseDownPoint = p;
    host.state_.isCurrentlyInDrag = true;
    target->draggingEntered(timeline::DragInfo{&mime, p, true});
    return p;
  }
};

DropScene& dropScene() {
  static DropScene s;
  return s;
}

void DropHover(benchmark::State& state) {
  DropScene& s = dropScene();
  const auto clips = s.every(25, 3);  // 20 clips
  const Point p = s.press(clips);
  // The floor's plain copy of every clip: lane, start, end.
  struct Span {
    int lane;
    double start, end;
  };
  std::vector<Span> spans;
  for (const auto& o : s.all) spans.push_back({timeline::laneNumberOf(*o), o->startTime().seconds(), o->endTime().seconds()});
  std::vector<Span> dragged;
  for (const auto& o : clips) dragged.push_back({timeline::laneNumberOf(*o), o->startTime().seconds(), o->endTime().seconds()});
  bench::PairedTimes t;
  int64_t n = 0, refused = 0;
  double sink = 0;
  for (auto _ : state) {
    // Up to 24 points right: the clips stay in their lanes' gaps, so every hover is allowed.
    const float step = float(n % 25);
    t.time(true, [&] {
      if (s.target->draggingUpdated(timeline::DragInfo{&s.mime, Point(p.x + step, p.y), true}) ==
          timeline::DragOperation::None)
        ++refused;
    });
    t.time(false, [&] {
      const double d = step / kPps, r = 2 / kPps;
      for (const Span& c : dragged) {
        const double a = c.start + d, b = c.end + d;
        for (const Span& o : spans) {
          if (o.lane == c.lane && ((o.start >= a && o.end <= b) || (o.start <= a && o.end >= b))) sink += 1;
          if (o.start - r < a && a < o.start + r) sink += o.start;
          if (o.end - r < b && b < o.end + r) sink += o.end;
        }
      }
    });
    ++n;
  }
  s.target->draggingExited();
  benchmark::DoNotOptimize(sink);
  state.counters["refused"] = double(refused);
  state.counters["dragged"] = double(clips.size());
  t.report(state, "floor", double(n));
}
BENCHMARK(DropHover)->Unit(benchmark::kMicrosecond)->UseRealTime();

void DropAndUndo(benchmark::State& state) {
  DropScene& s = dropScene();
  const auto clips = s.every(10, 3);  // 50 clips
  UndoManager* undo = s.host.undo_;
  bench::PairedTimes drop, back;
  int64_t n = 0, failed = 0;
  for (auto _ : state) {
    const Point p = s.press(clips);
    const Point to(p.x + float(0.25 * kPps), p.y);
    s.target->draggingUpdated(timeline::DragInfo{&s.mime, to, true});
    drop.time(true, [&] {
      if (!s.target->performDragOperation(timeline::DragInfo{&s.mime, to, true})) ++failed;
    });
    back.time(true, [&] { undo->undo(); });
    drop.time(false, [&] { s.host.container_->moveObjectsInTimeBy(clips, 0.25); });
    back.time(false, [&] { undo->undo(); });
    ++n;
  }
  state.counters["failed"] = double(failed);
  state.counters["drop_ms"] = drop.oursWall / double(n) * 1e3;
  state.counters["drop_floor_ms"] = drop.peerWall / double(n) * 1e3;
  state.counters["drop_ratio"] = drop.oursWall / drop.peerWall;
  state.counters["drop_cpu_ms"] = drop.oursCpu / double(n) * 1e3;
  state.counters["undo_ms"] = back.oursWall / double(n) * 1e3;
  state.counters["undo_floor_ms"] = back.peerWall / double(n) * 1e3;
  state.counters["undo_ratio"] = back.oursWall / back.peerWall;
  state.counters["undo_cpu_ms"] = back.oursCpu / double(n) * 1e3;
}
BENCHMARK(DropAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
