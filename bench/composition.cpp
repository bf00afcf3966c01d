// Composition model costs: finding a value at a time on an object with n key frames (the
// lookup should grow as log n), and rebuilding the container's cached object lists for 10,000
// objects (goal: under 5 ms). Figures are the time per call.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "BenchMain.h"

namespace tvx {
namespace {

// Objects of the kinds the container sorts, told apart by class name as the real kinds are.
class KindObject : public CompositionBaseObject {
 public:
  const ClassInfo* kind = nullptr;
  const ClassInfo& objectClass() const override { return *kind; }
};
const ClassInfo& rectangularKind() {
  static ClassInfo c(QStringLiteral("CompositionRectangularObject"), &CompositionBaseObject::staticClass(), {});
  return c;
}
const ClassInfo& transitionKind() {
  static ClassInfo c(QStringLiteral("CompositionTransition"), &rectangularKind(), {});
  return c;
}
const ClassInfo& audioKind() {
  static ClassInfo c(QStringLiteral("CompositionAudioTrackObject"), &rectangularKind(), {});
  return c;
}

// An object from time 0 to `frames` with key frames at the whole times 1 to frames - 1 besides its
// first state; `dress` gives key frame i its values.
template <class Dress>
Ref<CompositionBaseObject> keyFramedObject(int frames, Dress&& dress) {
  auto o = create<CompositionBaseObject>();
  o->setStartTimeEndTime(CompositionTime(0), CompositionTime(frames));
  o->enableAnimations();
  QList<Ref<CompositionBaseState>> list{o->noneAnimationState()};
  for (int i = 1; i < frames; ++i) {
    auto s = alloc<CompositionBaseState>();
    s->initWithCompositionBaseObject(o);
    s->setTime(ObjectTime(i));
    dress(*s, i);
    list.append(s);
  }
  o->setStates(list);
  return o;
}

void BM_ValueAtTime(benchmark::State& state) {
  const int frames = int(state.range(0));
  auto o = keyFramedObject(frames, [](CompositionBaseState& s, int i) {
    s.setEffectValue(float(i), QStringLiteral("CIBloom"), QStringLiteral("inputRadius"));
    if (i % 7 == 0) s.setDisabled(true);
  });
  double t = 0.37;
  const double step = 0.618 * frames;  // visits times all over the object
  float sum = 0;
  for (auto _ : state) {
    sum += o->floatForEffectNamed(QStringLiteral("CIBloom"), QStringLiteral("inputRadius"), CompositionTime(t));
    t += step;
    if (t >= frames) t -= frames;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ValueAtTime)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// The states to interpolate alone, without reading the effect parameter.
void BM_StatesToInterpolate(benchmark::State& state) {
  const int frames = int(state.range(0));
  auto o = keyFramedObject(frames, [](CompositionBaseState&, int) {});
  double t = 0.37;
  const double step = 0.618 * frames;
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->statesToInterpolate(ObjectTime(t)));
    t += step;
    if (t >= frames) t -= frames;
  }
}
BENCHMARK(BM_StatesToInterpolate)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RecacheObjectsAndTransitions(benchmark::State& state) {
  const int count = int(state.range(0));
  auto container = create<CompositionObjectsContainer>();
  const int tracks = 100;
  container->increaseNumberOfTracksTo(tracks);
  for (int i = 0; i < tracks; i += 10) container->tracks().at(i)->setDisabled(true);
  QList<Ref<CompositionBaseObject>> objects;
  objects.reserve(count);
  for (int i = 0; i < count; ++i) {
    auto o = alloc<KindObject>();
    o->kind = i % 10 == 0 ? &transitionKind() : i % 10 == 1 ? &audioKind() : &rectangularKind();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(i / tracks), CompositionTime(i / tracks + 0.5));
    o->setContainerTrack(container->tracks().at((i * 37) % tracks));  // tracks in no order
    objects.append(o);
  }
  container->setObjects(objects);
  for (auto _ : state) {
    container->recacheObjectsAndTransitions();
    benchmark::DoNotOptimize(container->cachedOnlyObjects().size());
  }
  state.counters["objects"] = count;
}
BENCHMARK(BM_RecacheObjectsAndTransitions)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
