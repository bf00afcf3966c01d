// Keyed archiver throughput: a graph of 100,000 small objects with 10 fields each, archived and
// unarchived. Figures are MB/s of archive bytes. Unarchiving (the bytes to the decoded objects,
// and their release) is measured against libplist parsing the same bytes into its tree in the
// same process (and freeing it); at the end the program prints the ratio of the best times,
// wall and CPU (goal: at most 0.5). Archiving has no peer: libplist 2.2's binary writer takes
// time quadratic in the number of distinct values (a minute for this graph), so it is reported
// in MB/s alone. The archiver writes and reads the binary form with its own code
// (BinaryPropertyListWriter.h, BinaryPropertyListReader.h).

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

constexpr int kObjects = 100000;

class BenchNode : public Object {
  TVX_OBJECT(BenchNode, Object)
 public:
  QString name;
  QString kind;
  qint32 index = 0;
  qint64 serial = 0;
  double weight = 0;
  float opacity = 0;
  bool visible = false;
  QPointF origin;
  QRectF frame;
  Ref<BenchNode> partner;

  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeString(name, QStringLiteral("name"));
    c.encodeString(kind, QStringLiteral("kind"));
    c.encodeInt32(index, QStringLiteral("index"));
    c.encodeInt64(serial, QStringLiteral("serial"));
    c.encodeDouble(weight, QStringLiteral("weight"));
    c.encodeFloat(opacity, QStringLiteral("opacity"));
    c.encodeBool(visible, QStringLiteral("visible"));
    c.encodePoint(origin, QStringLiteral("origin"));
    c.encodeRect(frame, QStringLiteral("frame"));
    c.encodeObject(partner, QStringLiteral("partner"));
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    name = c.decodeStringForKey(QStringLiteral("name"));
    kind = c.decodeStringForKey(QStringLiteral("kind"));
    index = c.decodeInt32ForKey(QStringLiteral("index"));
    serial = c.decodeInt64ForKey(QStringLiteral("serial"));
    weight = c.decodeDoubleForKey(QStringLiteral("weight"));
    opacity = c.decodeFloatForKey(QStringLiteral("opacity"));
    visible = c.decodeBoolForKey(QStringLiteral("visible"));
    origin = c.decodePointForKey(QStringLiteral("origin"));
    frame = c.decodeRectForKey(QStringLiteral("frame"));
    partner = c.decodeObjectOfClassForKey<BenchNode>(QStringLiteral("partner"));
    return !c.hasError();
  }
};
TVX_DEFINE_CLASS(BenchNode) {}

const QList<const ClassInfo*> kAllowed{&BenchNode::staticClass()};

// The root is an array of all nodes; node i's partner is node i / 2 (shared references).
const QVariantList& graph() {
  static const QVariantList list = [] {
    const QString kinds[] = {QStringLiteral("shape"), QStringLiteral("text"), QStringLiteral("image")};
    std::vector<Ref<BenchNode>> nodes;
    nodes.reserve(kObjects);
    QVariantList out;
    out.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
      auto n = create<BenchNode>();
      n->name = QStringLiteral("object %1").arg(i);
      n->kind = kinds[i % 3];
      n->index = i;
      n->serial = qint64(i) * 7919;
      n->weight = i * 0.25;
      n->opacity = float(i % 100) / 100.f;
      n->visible = i % 2;
      n->origin = QPointF(i % 640, i % 480);
      n->frame = QRectF(i % 640, i % 480, 100 + i % 7, 50.5);
      if (i > 0) n->partner = nodes[size_t(i / 2)];
      nodes.push_back(n);
      out.append(toVariant(n));
    }
    return out;
  }();
  return list;
}

const QByteArray& archiveBytes() {
  static const QByteArray bytes = archivedDataWithRootObject(graph());
  return bytes;
}

void BM_ArchiverWrite(benchmark::State& state) {
  const QVariantList& root = graph();
  qsizetype bytes = 0;
  for (auto _ : state) {
    QByteArray data = archivedDataWithRootObject(root);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ArchiverWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiverRead(benchmark::State& state) {
  const QByteArray& data = archiveBytes();
  for (auto _ : state) {
    QString error;
    QVariant root = unarchiveObjectWithData(data, kAllowed, &error);
    if (root.toList().size() != kObjects) state.SkipWithError(qPrintable(error));
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ArchiverRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibplistRead(benchmark::State& state) {
  const QByteArray& data = archiveBytes();
  for (auto _ : state) {
    plist_t tree = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &tree);
    benchmark::DoNotOptimize(tree);
    plist_free(tree);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_LibplistRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's best time per iteration (over repetitions) for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      auto [it, added] = seconds.emplace(r.run_name.function_name, r.GetAdjustedRealTime());
      if (!added) it->second = std::min(it->second, r.GetAdjustedRealTime());
      auto [c, fresh] = cpuSeconds.emplace(r.run_name.function_name, r.GetAdjustedCPUTime());
      if (!fresh) c->second = std::min(c->second, r.GetAdjustedCPUTime());
    }
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> cpuSeconds;
};

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  tvx::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [](const std::map<std::string, double>& times, const char* ours, const char* theirs) {
    auto a = times.find(ours);
    auto b = times.find(theirs);
    return a != times.end() && b != times.end() && b->second > 0 ? a->second / b->second : -1.0;
  };
  std::printf("archive of %d objects: %.1f MB\n", tvx::kObjects, double(tvx::archiveBytes().size()) / 1e6);
  const double wall = ratio(reporter.seconds, "BM_ArchiverRead", "BM_LibplistRead");
  const double cpu = ratio(reporter.cpuSeconds, "BM_ArchiverRead", "BM_LibplistRead");
  if (wall >= 0)
    std::printf("BM_ArchiverRead / BM_LibplistRead (best times): wall %.3f, CPU %.3f (goal: at most 0.5)\n", wall, cpu);
  return 0;
}
