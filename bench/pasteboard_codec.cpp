// The editor's pasteboard payloads: decoding 10,000 paths ("dragType_Movie") and 10,000 helper
// lines ("dragType_HelperLine") with all their checks, beside libplist parsing the same bytes
// into its tree in the same process (and freeing it). Goal: our time at most 1.2 times
// libplist's. Encoding is reported alone: libplist 2.2's binary writer is quadratic.

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <QCoreApplication>

#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "BenchMain.h"

namespace tvx::pasteboard {
namespace {

// Times the decoding and encoding of two pasteboard payloads, and libplist's parse of the same
// bytes. Each payload comes from a chain of function-local statics, the item list and then its
// encoded bytes, made on first use and unchanged afterwards. The decoders therefore read what this
// program's own encoders wrote, and libplistRead gets the identical buffer. Decoders and libplist
// both report bytes per second, so each pair compares directly.
constexpr int kItems = 10000;

const QStringList& paths() {
  static const QStringList list = [] {
    QStringList l;
    for (int i = 0; i < kItems; ++i) l.append(QStringLiteral("/home/user/Videos/Tavolux/Recording %1.mov").arg(i));
    return l;
  }();
  return list;
}

const QVariantList& lines() {
  static const QVariantList list = [] {
    QVariantList l;
    // Even indexes are vertical, odd ones not, and positions step by 0.5: i = 3 gives vertical
    // false at 1.5.
    for (int i = 0; i < kItems; ++i)
      l.append(QVariantMap{{QStringLiteral("vertical"), i % 2 == 0}, {QStringLiteral("position"), 0.5 * i}});
    return l;
  }();
  return list;
}

const QByteArray& pathBytes() {
  static const QByteArray data = encodePaths(paths());
  return data;
}
const QByteArray& lineBytes() {
  static const QByteArray data = encodeHelperLines(lines());
  return data;
}

void libplistRead(benchmark::State& state, const QByteArray& data) {
  for (auto _ : state) {
    plist_t tree = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &tree);
    // tree starts as null on each pass, so a parse that yields nothing shows here.
    if (!tree) state.SkipWithError("libplist read nothing");
    benchmark::DoNotOptimize(tree);
    // Freed inside the loop, because the decoders' results are destroyed within their timed passes
    // as well.
    plist_free(tree);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_DecodePaths(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = decodePaths(pathBytes());
    // Checking the count as well catches a decoder that accepts the data but loses items.
    if (!decoded || decoded->size() != kItems) state.SkipWithError("paths refused");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * pathBytes().size());
}
void BM_LibplistPaths(benchmark::State& state) { libplistRead(state, pathBytes()); }

void BM_DecodeHelperLines(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = decodeHelperLines(lineBytes());
    // As with the paths, both a refusal and a short list count as failure.
    if (!decoded || decoded->size() != kItems) state.SkipWithError("helper lines refused");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * lineBytes().size());
}
void BM_LibplistHelperLines(benchmark::State& state) { libplistRead(state, lineBytes()); }

void BM_EncodePaths(benchmark::State& state) {
  // The encoded bytes are made anew on each pass; the static buffer that the decoders read is not
  // involved.
  for (auto _ : state) benchmark::DoNotOptimize(encodePaths(paths()));
}
void BM_EncodeHelperLines(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encodeHelperLines(lines()));
}

BENCHMARK(BM_DecodePaths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibplistPaths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeHelperLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibplistHelperLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodePaths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeHelperLines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tvx::pasteboard

int main(int argc, char** argv) { return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core); }
