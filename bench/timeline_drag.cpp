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
//
// ---- the pointer tools ----
//   TrimStep: one drag step of a trim of a clip's end edge (the snap search over all 500 clips,
//       the edge's move, the transition candidates, the playhead), beside the model's own
//       setEndTime of the same clip to the same times (the floor). Goal: <= 1 ms a step.
//   PointerHover: one pointer move across the visible clips with no button held (the tracking
//       areas entered and left, the records they set, the band's would-fit test), beside the
//       area lookup of the same moves alone (the floor). Same scene on pictures, texts, shapes
//       and sound clips with mute phases, 2 to 5 key frames each.
// Run with taskset -c 0-7 (single-threaded); wall and CPU time are reported.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QMimeData>
#include <vector>

#include "BenchMain.h"
#include "CpuTime.h"
#include "ShapeGrid.h"
#include "clips/CompositionAudioTrackObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CoreClasses.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerDropTarget.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/UndoManager.h"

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
    all = bench::addShapeGrid(container, kClips, kLanes);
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

// ---- the pointer tools (trims and hovering inside the timeline) ---------------------------------

// The timeline view as the tools see it, without a display.
class ToolBenchHost : public timeline::SequencerToolHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_; }
  std::shared_ptr<CompositionWindowController> windowController() const override { return window_; }
  timeline::SequencerViewState& state() override { return state_; }
  double pixelsPerSecond() const override { return 60; }
  Rect documentVisibleRect() const override { return Rect(0, 0, 1920, 1080); }
  UndoManager* undoManager() const override { return undo_; }
  void beep() override {}

  Ref<CompositionObjectsContainer> container_;
  Ref<CompositionMainWindowController> window_;
  UndoManager* undo_ = nullptr;
  timeline::SequencerViewState state_;
};

struct ToolScene {
  Ref<CompositionDocument> document;
  ToolBenchHost host;
  std::unique_ptr<timeline::SequencerEditingTools> tools;
  Ref<CompositionBaseObject> trimmed;

  ToolScene() {
    registerCoreClasses();
    document = create<CompositionDocument>();
    host.container_ = document->compositionObjectContainer();
    host.window_ = alloc<CompositionMainWindowController>();
    host.window_->setDocument(document);
    host.undo_ = document->undoManager();
    const auto& c = host.container_;
    const int perLane = (kClips + kLanes - 1) / kLanes;
    int count = 0;
    for (int lane = 0; lane < kLanes && count < kClips; ++lane) {
      for (int j = 0; j < perLane && count < kClips; ++j, ++count) {
        // 8-second clips 9 s apart, each lane shifted by 0.37 s so that edges do not line up.
        const double start = j * 9.0 + lane * 0.37;
        Ref<CompositionBaseObject> o;
        switch (lane % 4) {
          case 0: {
            auto a = alloc<CompositionAudioTrackObject>();
            a->initWithCompositionObjectsContainer(c);
            a->setMovieStartTimeMovieEndTime(0, 8);
            o = a;
            break;
          }
          case 1: o = alloc<CompositionImageObject>(); break;
          case 2: o = alloc<CompositionTextObject>(); break;
          default: o = alloc<CompositionShapeObject>(); break;
        }
        if (lane % 4 != 0) o->initWithCompositionObjectsContainer(c);
        o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 8));
        o->setContainerTrack(c->trackByNumber(lane));
        o->setName(QStringLiteral("Clip %1 on lane %2").arg(j).arg(lane));
        c->addObjectAndAssignFreeTrackID(o, false);
        if (lane % 4 == 0) o->addNewTriggeredStateAtGlobalStartTime(start + 3, start + 4.5);
        o->setAnimationEnabled(true);
        for (int k = 0; k < 2 + count % 4; ++k)
          if (auto state = o->createNewStateForTime(ObjectTime(0.5 + k * 1.7))) o->addNewState(state);
        o->recacheStateDifferences();
        if (lane == 5 && j == 1) trimmed = o;  // a picture in the middle of the visible part
      }
    }
    c->recacheObjectsAndTransitions();
    tools = std::make_unique<timeline::SequencerEditingTools>(host);
    tools->setDocument(document);
    tools->resetCursorRects();
  }

  static timeline::SequencerPointerEvent at(float x, float y) {
    timeline::SequencerPointerEvent e;
    e.location = Point(x, y);
    return e;
  }
};

ToolScene& toolScene() {
  static ToolScene s;
  return s;
}

void TrimStep(benchmark::State& state) {
  ToolScene& s = toolScene();
  const auto& clip = s.trimmed;
  const timeline::SequencerGeometry g(60);
  const Rect body = g.rectForObject(*clip, true);
  const Point handle(g.xForTime(clip->snapEndTime().seconds()) - 1, body.midY());
  s.tools->mouseMoved(ToolScene::at(handle.x, handle.y));
  s.tools->mouseDown(ToolScene::at(handle.x, handle.y));
  if (!s.tools->currentDraggingHandle() || !s.host.state_.isCurrentlyInTimeCropDrag) {
    state.SkipWithError("the trim did not start");
    return;
  }
  bench::PairedTimes t;
  int64_t steps = 0;
  const double end0 = clip->snapEndTime().seconds();
  for (auto _ : state) {
    // The edge swings over 3 s in 0.05 s steps, through places that snap and places that do not.
    const double e = end0 - 3.0 + 0.05 * double(steps % 60);
    t.time(true, [&] { s.tools->mouseDragged(ToolScene::at(g.xForTime(e), handle.y)); });
    t.time(false, [&] { clip->setEndTime(CompositionTime(e + 0.01)); });
    ++steps;
  }
  s.tools->mouseUp(ToolScene::at(handle.x, handle.y));
  s.document->undoManager()->removeAllActions();
  // The next run starts from the same clip and areas.
  clip->setEndTime(CompositionTime(end0));
  s.tools->resetCursorRects();
  t.report(state, "setEndTime", double(steps));
}
BENCHMARK(TrimStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PointerHover(benchmark::State& state) {
  ToolScene& s = toolScene();
  // A path over the visible lanes: bodies, bands, handles, key-frame rows and the gaps between.
  std::vector<Point> path;
  for (float y = 3; y < 1080; y += 13)
    for (float x = 5; x < 1920; x += 37) path.push_back(Point(x, y));
  timeline::PointerTracker floor;
  bench::PairedTimes t;
  size_t i = 0;
  for (auto _ : state) {
    const Point p = path[i++ % path.size()];
    t.time(true, [&] { s.tools->mouseMoved(ToolScene::at(p.x, p.y)); });
    t.time(false, [&] { benchmark::DoNotOptimize(floor.move(s.tools->areas(), p)); });
  }
  state.counters["areas"] = double(s.tools->areas().size());
  t.report(state, "lookup", double(i));
}
BENCHMARK(PointerHover)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Gui); }
