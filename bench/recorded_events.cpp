// Reading and preparing the recorded events of a one-hour screen recording: 216,000 positions,
// 10,000 clicks, 2,000 cursor pictures, 3,600 focus rectangles and 20,000 key events, each list
// archived as the recorder writes it. Figures: the whole read (decoding the archives and
// preparing the lists, goal < 0.5 s), the decoding share against libplist's plist_from_bin on
// the same bytes in the same run (paired, CPU beside wall; goal: ratio <= 1.0), and one lookup
// of each kind (goal < 1 µs).

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <random>

#include "BenchMain.h"
#include "CpuTime.h"
#include "clips/RecordedEventMetadata.h"
#include "composition/CoreClasses.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

QVariantMap at(double t, QVariantMap m) {
  m.insert(QStringLiteral("time"), t);
  return m;
}

// The six archives of one hour, made once.
const QMap<QString, QByteArray>& hourArchives() {
  static const QMap<QString, QByteArray> archives = [] {
    registerCoreClasses();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 1920), y(0, 1080);
    QVariantList locations, clicks, cursors, focus, characters;
    for (int i = 0; i < 216000; ++i) locations << at(i / 60.0, {{"point", QPointF(x(random), y(random))}});
    for (int i = 0; i < 10000; ++i)
      clicks << at(i * 0.36, {{"point", QPointF(x(random), y(random))}, {"eventType", i % 2 ? 2 : 1}, {"button", 1}});
    QImage cursor(16, 24, QImage::Format_ARGB32);
    cursor.fill(qRgba(0, 0, 0, 255));
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    cursor.save(&buffer, "TIFF");
    for (int i = 0; i < 2000; ++i) cursors << at(i * 1.8, {{"mouseTIFFData", tiff}, {"hotspot", QPointF(1, 1)}});
    for (int i = 0; i < 3600; ++i) focus << at(i, {{"focusRect", QRectF(x(random), y(random), 400, 300)}});
    for (int i = 0; i < 20000; ++i)
      characters << at(i * 0.18, {{"character", QString(QChar('a' + i % 26))}, {"eventKind", i % 2 ? 2 : 1}});
    QVariantList modifiers;
    for (int i = 0; i < 2000; ++i) modifiers << at(i * 1.8, {{"modifiers", (i % 2) * 0x200}});
    QMap<QString, QByteArray> out;
    out["mouseLocations"] = archivedDataWithRootObject(QVariant(locations));
    out["mouseClicks"] = archivedDataWithRootObject(QVariant(clicks));
    out["mouseCursorImages"] = archivedDataWithRootObject(QVariant(cursors));
    out["focusRect"] = archivedDataWithRootObject(QVariant(focus));
    out["modifiers"] = archivedDataWithRootObject(QVariant(modifiers));
    out["characters"] = archivedDataWithRootObject(QVariant(characters));
    return out;
  }();
  return archives;
}

QVariantMap decodeAll() {
  QVariantMap lists;
  const auto& a = hourArchives();
  for (auto it = a.cbegin(); it != a.cend(); ++it) lists.insert(it.key(), unarchiveObjectWithData(it.value(), {}));
  return lists;
}

void BM_ReadOneHour(benchmark::State& state) {
  hourArchives();
  for (auto _ : state) {
    RecordedEventLists lists = recordedEventListsFromPropertyLists(decodeAll());
    if (lists.mouseLocations.size() != 216000) state.SkipWithError("positions lost");
    benchmark::DoNotOptimize(lists);
  }
}
BENCHMARK(BM_ReadOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The preparation alone (the lists already decoded).
void BM_PrepareOneHour(benchmark::State& state) {
  const QVariantMap decoded = decodeAll();
  for (auto _ : state) benchmark::DoNotOptimize(recordedEventListsFromPropertyLists(decoded));
}
BENCHMARK(BM_PrepareOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The decoding share against libplist on the same bytes, paired in the same run.
void BM_DecodeVersusLibplist(benchmark::State& state) {
  const auto& a = hourArchives();
  bench::PairedTimes times;
  for (auto _ : state) {
    times.time(true, [&] { benchmark::DoNotOptimize(decodeAll()); });
    times.time(false, [&] {
      for (const QByteArray& data : a) {
        plist_t tree = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &tree);
        benchmark::DoNotOptimize(tree);
        plist_free(tree);
      }
    });
  }
  times.report(state, "libplist", double(state.iterations()));
}
BENCHMARK(BM_DecodeVersusLibplist)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Lookups(benchmark::State& state) {
  static const RecordedEventLists lists = recordedEventListsFromPropertyLists(decodeAll());
  std::mt19937 random(3);
  std::uniform_real_distribution<double> t(0, 3600);
  double sink = 0;
  for (auto _ : state) {
    const double c = t(random);
    sink += double(indexOfTime(c, lists.mouseLocations));
    sink += double(indexOfTime(c, lists.mouseClicks));
    sink += double(indexOfTime(c, lists.focusedWindowRects));
    sink += double(indexOfTime(c, lists.mouseCursorImages));
    sink += double(indexOfTime(c, lists.modifiers));
    sink += double(pressedKeysString(lists.pressedKeys, c).size());
  }
  benchmark::DoNotOptimize(sink);
  state.counters["per_lookup_ns"] =
      benchmark::Counter(double(state.iterations()) * 6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lookups);

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
