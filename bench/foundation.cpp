// Delivery cost of key-value observation and notifications: one change to 10 observers, one
// notification to 100 observers. The figure is nanoseconds per delivery (per observer).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "BenchMain.h"

namespace tvx {
namespace {

// Smallest object that can be observed: one double whose setter announces the change under the key
// "value".
class Sample : public Object {
  TVX_OBJECT(Sample, Object)
 public:
  double value() const { return value_; }
  // The key must stay the same here, in the property registration below and in the benchmark's
  // addObserver call, since these are separate string literals that the compiler cannot check
  // against each other.
  void setValue(double v) { setAndNotify(value_, v, QStringLiteral("value")); }

 private:
  double value_ = 0;
};
TVX_DEFINE_CLASS(Sample) { b.property("value", &Sample::value, &Sample::setValue); }

void BM_KeyValueNoticeTo10Observers(benchmark::State& state) {
  auto s = create<Sample>();
  const int observers = 10;
  long long received = 0;
  // Only the addresses matter: each element gives one registration its own observer identity, and
  // the ints are never assigned.
  int tags[observers];
  for (int i = 0; i < observers; ++i)
    s->addObserver(&tags[i], QStringLiteral("value"), ObservingOld | ObservingNew, nullptr,
                   [&](const QString&, Object*, const KeyValueChange& c, void*) {
                     received += c.newValue.toDouble() > 0;
                   });
  // Starting at 1 and rising by one makes every set a real change (0 to 1, then 1 to 2), and keeps
  // each new value above zero so that the callback's test counts it.
  double v = 1;
  for (auto _ : state) s->setValue(v++);
  state.SetItemsProcessed(state.iterations() * observers);  // items = deliveries
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_KeyValueNoticeTo10Observers);


void BM_NotificationTo100Observers(benchmark::State& state) {
  NotificationCenter center;
  auto sender = create<Object>();
  const int observers = 100;
  long long received = 0;
  int tags[observers];
  for (int i = 0; i < observers; ++i)
    center.addObserver(&tags[i], QStringLiteral("objectChanged"), nullptr,
                       [&](const Notification& n) { received += n.object != nullptr; });
  // Registrations for other names that the post must pass over.
  int other[20];
  for (int& o : other) center.addObserver(&o, QStringLiteral("didStartPlay"), nullptr, [](const Notification&) {});
  // Built once before the loop, so wrapping the sender and filling the map stay out of the timing.
  QVariantMap info{{QStringLiteral("changedObject"), toVariant(sender)}};
  for (auto _ : state) center.post(QStringLiteral("objectChanged"), sender.get(), info);
  // Only the 100 matching observers count as items, so 1,000 posts make 100,000; any time spent on
  // the 20 other registrations is spread over those deliveries.
  state.SetItemsProcessed(state.iterations() * observers);
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_NotificationTo100Observers);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
