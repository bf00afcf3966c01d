// Readers of outside files on large inputs: time and peak memory against the input's size.
// Goals: at most 20 times the input's size in memory above what the process held before, and at
// most 1 s of CPU time per 10 MB. Each case reads its input once per iteration; the peak is the
// resident set's high-water mark (reset through /proc/self/clear_refs before each read) over
// the resident set before it. A case that misses a goal fails (its error names the figure).
// Inputs (made before the timing, in memory):
//   album_data      an AlbumData.xml of 19 MB: 100 photos, one album of 1,000,000 key references
//   albums_plist    an Albums.plist of 200,000 albums: the store's XML form (33 MB), a general
//                   writer's XML form, the binary form, the store's form with a comment (which
//                   the general reader reads)
//   nested_archive  a keyed archive of 100,000 arrays each holding the next one (binary and
//                   XML forms), as a property list
//   integer_keys    a dictionary of 100,000 keys "0".."99999" with integer values (binary, XML)
//   small_values    an array of 1,000,000 booleans, small integers and empty strings (binary:
//                   refused, one-byte references to a dozen shared values; XML)
// libplist's parse of the same bytes (plist_from_xml / plist_from_bin, then plist_free) runs
// beside the property-list cases as the yardstick.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <plist/plist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>
#include <map>

#include "CpuTime.h"
#include "editor/library/core/AlbumListXml.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/iPhotoLibraryParser.h"
#include "platform/foundation/PropertyList.h"

namespace {

using namespace tvx;

constexpr double kMemoryGoal = 20;        // times the input
constexpr double kSecondsPer10MbGoal = 1;  // CPU seconds

double statusMb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

void resetPeak() {
  malloc_trim(0);
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Runs `read` over the input once per iteration and reports MB, peak MB over the start, the
// ratios, and CPU seconds per 10 MB; fails the case when a goal is missed.
enum class Expect { Read, Refusal };
void measure(benchmark::State& state, const QByteArray& input, const std::function<bool(const QByteArray&)>& read,
             bool checkGoals = true, Expect expect = Expect::Read) {
  double peakRatio = 0, cpuPer10Mb = 0, wall = 0;
  bool ok = true;
  for (auto _ : state) {
    resetPeak();
    const double before = statusMb("VmRSS:");
    const double cpu0 = bench::threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    ok = (read(input) == (expect == Expect::Read)) && ok;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = bench::threadCpuSeconds() - cpu0;
    const double peak = statusMb("VmHWM:") - before;
    peakRatio = std::max(peakRatio, peak / (double(input.size()) / 1048576.0));
    cpuPer10Mb = std::max(cpuPer10Mb, cpu / (double(input.size()) / 1e7));
    state.SetIterationTime(wall);
  }
  const double mb = double(input.size()) / 1048576.0;
  state.counters["input_mb"] = mb;
  state.counters["peak_mb"] = peakRatio * mb;
  state.counters["memory_ratio"] = peakRatio;
  state.counters["cpu_s_per_10mb"] = cpuPer10Mb;
  if (!ok) state.SkipWithError(expect == Expect::Read ? "the reader refused the input" : "the reader did not refuse the input");
  if (!ok || (checkGoals && (peakRatio > kMemoryGoal || cpuPer10Mb > kSecondsPer10MbGoal)))
    fprintf(stderr, "%.1f MB in, peak %.1f MB (%.1f times), %.3f CPU s per 10 MB, %.3f s wall\n", mb,
            peakRatio * mb, peakRatio, cpuPer10Mb, wall);
  else if (checkGoals && peakRatio > kMemoryGoal)
    state.SkipWithError(QStringLiteral("peak memory %1 times the input (goal %2)").arg(peakRatio, 0, 'f', 1).arg(kMemoryGoal).toStdString().c_str());
  else if (checkGoals && cpuPer10Mb > kSecondsPer10MbGoal)
    state.SkipWithError(QStringLiteral("%1 s per 10 MB (goal %2)").arg(cpuPer10Mb, 0, 'f', 2).arg(kSecondsPer10MbGoal).toStdString().c_str());
}

// ---- inputs ---------------------------------------------------------------------------------------------------

const char* const kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

const QByteArray& albumData() {
  static const QByteArray bytes = [] {
    QByteArray x(kXmlHead);
    x.reserve(19 << 20);
    x.append("<dict>\n<key>Application Version</key><string>9.0</string>\n<key>Master Image List</key>\n<dict>\n");
    for (int i = 0; i < 100; ++i)
      x.append(QStringLiteral("<key>%1</key><dict><key>MediaType</key><string>Image</string>"
                              "<key>ImagePath</key><string>/photos/%1.jpg</string>"
                              "<key>ThumbPath</key><string>/thumbs/%1.jpg</string>"
                              "<key>Caption</key><string>Photo %1</string></dict>\n")
                   .arg(i)
                   .toUtf8());
    x.append("</dict>\n<key>List of Albums</key>\n<array>\n<dict><key>AlbumName</key><string>Everything</string>"
             "<key>Album Type</key><string>Regular</string><key>KeyList</key><array>\n");
    for (int i = 0; i < 1000000; ++i) x.append("<string>").append(QByteArray::number(i % 100)).append("</string>\n");
    x.append("</array></dict>\n</array>\n</dict>\n</plist>\n");
    return x;
  }();
  return bytes;
}

// 0: the store's own XML form; 1: the XML form of a general property-list writer; 2: binary; 3:
// the store's form with a comment (which the general reader takes).
const QByteArray& albumsPlist(int form) {
  static const QList<PhotoAlbum> albums = [] {
    QList<PhotoAlbum> list;
    list.reserve(200000);
    for (int i = 0; i < 200000; ++i)
      list.append({QStringLiteral("Album %1").arg(i),
                   QStringLiteral("1B4E28BA-2FA1-11D2-883F-%1").arg(i, 12, 10, QLatin1Char('0')), {}});
    return list;
  }();
  static const QByteArray forms[4] = {
      albumListXml(albums), PropertyList::write(propertyListFromAlbums(albums), PropertyListFormat::Xml),
      PropertyList::write(propertyListFromAlbums(albums), PropertyListFormat::Binary),
      albumListXml(albums).replace("<array>\n", "<array>\n<!-- edited -->\n")};
  return forms[form];
}

// The keyed-archive layout of arrays nested `levels` deep: object i holds object i + 1.
QVariant nestedArchive(int levels) {
  QVariantList objects{QStringLiteral("$null")};
  const qulonglong classUid = qulonglong(levels) + 2;
  for (int i = 0; i < levels; ++i) {
    QVariantList inner;
    if (i + 1 < levels) inner.append(QVariant::fromValue(PropertyListUid{quint64(i) + 2}));
    objects.append(QVariantMap{{QStringLiteral("NS.objects"), inner},
                               {QStringLiteral("$class"), QVariant::fromValue(PropertyListUid{classUid})}});
  }
  objects.append(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSArray")},
                             {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSArray"), QStringLiteral("NSObject")}}});
  return QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                     {QStringLiteral("$version"), 100000},
                     {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), QVariant::fromValue(PropertyListUid{1})}}},
                     {QStringLiteral("$objects"), objects}};
}

// The smallest values a property list holds, a million of them in one array.
QVariant smallValues(int count) {
  QVariantList list;
  list.reserve(count);
  for (int i = 0; i < count; ++i) list.append(i % 3 == 0 ? QVariant(true) : i % 3 == 1 ? QVariant(qlonglong(i % 10)) : QVariant(QString()));
  return list;
}

QVariant integerKeys(int count) {
  QVariantMap map;
  for (int i = 0; i < count; ++i) map.insert(QString::number(i), qlonglong(i) * 7);
  return map;
}

const QByteArray& written(const char* name, PropertyListFormat format) {
  static std::map<std::pair<std::string, int>, QByteArray> made;
  auto& bytes = made[{name, int(format)}];
  if (bytes.isEmpty())
    bytes = PropertyList::write(std::string(name) == "nested" ? nestedArchive(100000)
                                : std::string(name) == "keys" ? integerKeys(100000)
                                                              : smallValues(1000000),
                                format);
  return bytes;
}

// ---- cases ------------------------------------------------------------------------------------------------------

void BM_AlbumData(benchmark::State& state) {
  measure(state, albumData(), [](const QByteArray& b) {
    const auto contents = readPhotoLibraryData(b);
    return contents && contents->libraryData.value(QStringLiteral("Everything")).size() == 1000000;
  });
}
BENCHMARK(BM_AlbumData)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_AlbumsPlist(benchmark::State& state) {
  const char* labels[] = {"store's form", "libplist's xml", "binary", "with a comment"};
  state.SetLabel(labels[state.range(0)]);
  measure(state, albumsPlist(int(state.range(0))), [](const QByteArray& b) {
    const auto reading = readAlbumList(b);
    return reading && reading->albums.size() == 200000;
  });
}
BENCHMARK(BM_AlbumsPlist)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void propertyListCase(benchmark::State& state, const char* name, Expect binary = Expect::Read) {
  const PropertyListFormat format = state.range(0) ? PropertyListFormat::Xml : PropertyListFormat::Binary;
  const Expect expect = format == PropertyListFormat::Binary ? binary : Expect::Read;
  state.SetLabel(format == PropertyListFormat::Xml ? "xml" : expect == Expect::Read ? "binary" : "binary, refused");
  measure(state, written(name, format), [](const QByteArray& b) { return PropertyList::read(b).isValid(); }, true, expect);
}

void libplistCase(benchmark::State& state, const char* name) {
  const PropertyListFormat format = state.range(0) ? PropertyListFormat::Xml : PropertyListFormat::Binary;
  state.SetLabel(format == PropertyListFormat::Xml ? "xml, libplist" : "binary, libplist");
  measure(
      state, written(name, format),
      [format](const QByteArray& b) {
        plist_t root = nullptr;
        if (format == PropertyListFormat::Xml) plist_from_xml(b.constData(), uint32_t(b.size()), &root);
        else plist_from_bin(b.constData(), uint32_t(b.size()), &root);
        const bool ok = root != nullptr;
        plist_free(root);
        return ok;
      },
      false);
}

void BM_NestedArchive(benchmark::State& state) { propertyListCase(state, "nested"); }
BENCHMARK(BM_NestedArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_NestedArchiveLibplistPeer(benchmark::State& state) { libplistCase(state, "nested"); }
BENCHMARK(BM_NestedArchiveLibplistPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// In the binary form the million values are a dozen objects named by one-byte references:
// beyond the bound of one value per two bytes, so the reader refuses it (quickly, building
// nothing).
void BM_SmallValues(benchmark::State& state) { propertyListCase(state, "small", Expect::Refusal); }
BENCHMARK(BM_SmallValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_SmallValuesLibplistPeer(benchmark::State& state) { libplistCase(state, "small"); }
BENCHMARK(BM_SmallValuesLibplistPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_IntegerKeys(benchmark::State& state) { propertyListCase(state, "keys"); }
BENCHMARK(BM_IntegerKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
void BM_IntegerKeysLibplistPeer(benchmark::State& state) { libplistCase(state, "keys"); }
BENCHMARK(BM_IntegerKeysLibplistPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The inputs first, so that making them is neither timed nor counted as the reader's memory.
  albumData();
  for (int form = 0; form < 4; ++form) albumsPlist(form);
  for (const char* name : {"nested", "keys", "small"})
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) written(name, format);
  // TAVOLUX_BENCH_WRITE_INPUTS=<folder>: the inputs as files too (to feed the fuzz targets).
  const QString folder = qEnvironmentVariable("TAVOLUX_BENCH_WRITE_INPUTS");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    auto save = [&](const QString& name, const QByteArray& bytes) {
      QFile f(QDir(folder).filePath(name));
      if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    };
    save(QStringLiteral("AlbumData.xml"), albumData());
    save(QStringLiteral("Albums.plist"), albumsPlist(0));
    for (const char* name : {"nested", "keys", "small"}) {
      save(QStringLiteral("%1.bplist").arg(QLatin1String(name)), written(name, PropertyListFormat::Binary));
      save(QStringLiteral("%1.xml").arg(QLatin1String(name)), written(name, PropertyListFormat::Xml));
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
