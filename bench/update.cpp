// The update's heavy steps on a 200 MB archive, each beside the tool that does the same work
// on the same file in the same run:
//   download   QVDownloader over the loopback TLS server   vs  curl --cacert ... -o
//   signature  verifyUpdateArchive (libsodium)             vs  minisign -V
//   extraction extractUpdateArchive (libarchive)           vs  tar -xJf
// The server runs in a child process (this program with --serve), so neither side's CPU time
// holds its work. A tool's start-up (the same tool on an empty input) is measured in the same
// run and taken out of its wall and CPU time. Our CPU time is the process's (every thread), a
// tool's that of its processes (tar runs xz beside itself). The archive is compressed with
// several xz threads, so it has blocks a threaded decoder could share out; the counters
// *_cpu_per_wall show how many cores each side kept busy.
//
//   taskset -c 0-7 build/test/bench/bench_update [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchMain.h"
#include "QuorvelMacCore/QVDownloader.h"
#include "QuorvelMacCore/UpdateArchive.h"
#include "QuorvelMacCore/UpdateSignature.h"
#include "ServedChild.h"
#include "TestHttpServer.h"
#include "platform/foundation/Clock.h"
#include "platform/net/HttpClient.h"

extern char** environ;

namespace {

// 200 MB unless TAVOLUX_BENCH_UPDATE_MB says otherwise (quicker runs while profiling).
const qint64 kArchivePayload = qEnvironmentVariableIntValue("TAVOLUX_BENCH_UPDATE_MB") > 0
                                   ? qEnvironmentVariableIntValue("TAVOLUX_BENCH_UPDATE_MB") * 1000LL * 1000
                                   : 200LL * 1000 * 1000;

using tvx::bench::Usage;
using tvx::bench::run;

// The shared material: a payload folder, its archive, signatures, the server.
struct Material {
  QTemporaryDir dir;
  QString archive, emptyArchive, emptyFile, pub, sec, cert;
  QByteArray publicKeyLine;
  tvx::bench::ServedChild served;
  int port = 0;
  QString error;

  Material() {
    const QString payload = dir.filePath(QStringLiteral("payload/.update"));
    QDir().mkpath(payload);
    // Forty files of binary-like content: random stretches beside repetitive ones, so xz
    // halves it roughly, as it does a program's files.
    quint64 x = 0x9E3779B97F4A7C15ULL;
    const qint64 perFile = kArchivePayload / 40;
    QByteArray block(4096, Qt::Uninitialized);
    for (int f = 0; f < 40; ++f) {
      QFile out(QStringLiteral("%1/file%2.bin").arg(payload).arg(f));
      if (!out.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write the payload");
        return;
      }
      for (qint64 written = 0; written < perFile; written += block.size()) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const bool random = (x & 3) == 0;
        for (int i = 0; i < block.size(); i += 8) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          const quint64 v = random ? x : (x & 0x0707070707070707ULL) | 0x6060606060606060ULL;
          memcpy(block.data() + i, &v, 8);
        }
        out.write(block);
      }
    }
    archive = dir.filePath(QStringLiteral("update.tar.xz"));
    emptyArchive = dir.filePath(QStringLiteral("empty.tar.xz"));
    emptyFile = dir.filePath(QStringLiteral("empty"));
    QFile(emptyFile).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath(QStringLiteral("nothing")));
    const std::string d = dir.path().toStdString();
    if (run({"sh", "-c", "tar -C '" + d + "/payload' -cf - .update | xz -T8 -3 -c > '" + archive.toStdString() + "'"}) != 0 ||
        run({"sh", "-c", "tar -C '" + d + "/nothing' -cf - . | xz -c > '" + emptyArchive.toStdString() + "'"}) != 0) {
      error = QStringLiteral("tar/xz failed");
      return;
    }
    QDir(dir.filePath(QStringLiteral("payload"))).removeRecursively();
    pub = dir.filePath(QStringLiteral("key.pub"));
    sec = dir.filePath(QStringLiteral("key.sec"));
    if (run({"minisign", "-G", "-W", "-p", pub.toStdString(), "-s", sec.toStdString()}) != 0 ||
        run({"minisign", "-S", "-s", sec.toStdString(), "-m", archive.toStdString(), "-t", "product=p build=2"}) != 0 ||
        run({"minisign", "-S", "-s", sec.toStdString(), "-m", emptyFile.toStdString(), "-t", "product=p build=2"}) != 0) {
      error = QStringLiteral("minisign failed");
      return;
    }
    QFile p(pub);
    p.open(QIODevice::ReadOnly);
    publicKeyLine = p.readAll().trimmed().split('\n').value(1);
    startServer();
  }

  void startServer() {
    served.start({archive.toStdString(), emptyFile.toStdString()});
    port = served.port;
    cert = served.certificate;
    if (!served.error.isEmpty()) error = served.error;
  }
  ~Material() {
    served.stop();
  }
  std::string url(const char* path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

Material& material() {
  static Material* m = new Material;
  return *m;
}

using tvx::bench::startup;

struct Pair {
  double oursWall = 0, oursCpu = 0, peerWall = 0, peerCpu = 0;
  template <class F> void ours(F&& f) {
    const Usage a = Usage::now();
    f();
    const Usage b = Usage::now();
    oursWall += b.wall - a.wall;
    oursCpu += b.self - a.self;
  }
  void peer(const std::vector<std::string>& args, std::pair<double, double> start) {
    const Usage a = Usage::now();
    run(args);
    const Usage b = Usage::now();
    peerWall += std::max(0.0, b.wall - a.wall - start.first);
    peerCpu += std::max(0.0, b.children - a.children - start.second);
  }
  void report(benchmark::State& state, const char* peerName, std::pair<double, double> start) const {
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursWall / n * 1e3;
    state.counters[std::string(peerName) + "_ms"] = peerWall / n * 1e3;
    state.counters["ratio"] = oursWall / peerWall;
    state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
    state.counters[std::string(peerName) + "_cpu_ms"] = peerCpu / n * 1e3;
    state.counters["cpu_ratio"] = oursCpu / peerCpu;
    state.counters["ours_cpu_per_wall"] = oursCpu / oursWall;
    state.counters["peer_cpu_per_wall"] = peerCpu / peerWall;
    state.counters["peer_startup_ms"] = start.first * 1e3;
    state.SetBytesProcessed(int64_t(QFileInfo(material().archive).size()) * state.iterations());
  }
};

void BM_Download(benchmark::State& state) {
  Material& m = material();
  if (!m.error.isEmpty()) return state.SkipWithError(qPrintable(m.error));
  tvx::net::HttpClient client;
  tvx::bench::trustCertificate(client, m.cert);
  const std::string out = m.dir.filePath(QStringLiteral("curl.out")).toStdString();
  const auto start = startup({"curl", "-s", "--cacert", m.cert.toStdString(), "-o", out, m.url("/empty")});
  Pair pair;
  double pieces = 0;
  // One download through our client, so that what a tool pays at start-up (loading its TLS
  // library, its first handshake) is out of our side's time too.
  auto download = [&](const char* path, QString* done, double* count) {
    auto d = tvx::create<qv::QVDownloader>();
    d->initWithDownloadURL(QString::fromStdString(m.url(path)));
    d->setHttpClient(&client);
    auto delegate = std::make_shared<qv::QVDownloaderDelegate>();
    delegate->downloadDone = [done](const QString& p) { *done = p; };
    delegate->downloadFailed = [done](const qv::DownloadError& e) { *done = QStringLiteral("failed ") + e.description(); };
    if (count) delegate->takeProgress = [count](double) { ++*count; };
    d->setDelegate(delegate);
    d->startDownload();
    while (done->isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return d;
  };
  {
    QString done;
    qv::removePrivateFolder(download("/empty", &done, nullptr)->folder());
  }
  for (auto _ : state) {
    QString done;
    tvx::Ref<qv::QVDownloader> d;
    pair.ours([&] { d = download("/update.tar.xz", &done, &pieces); });
    if (done.startsWith(QLatin1String("failed"))) return state.SkipWithError(qPrintable(done));
    qv::removePrivateFolder(d->folder());
    pair.peer({"curl", "-s", "--cacert", m.cert.toStdString(), "-o", out, m.url("/update.tar.xz")}, start);
    QFile::remove(QString::fromStdString(out));
  }
  pair.report(state, "curl", start);
  state.counters["pieces"] = pieces / double(state.iterations());
}

void BM_SignatureCheck(benchmark::State& state) {
  Material& m = material();
  if (!m.error.isEmpty()) return state.SkipWithError(qPrintable(m.error));
  const auto start = startup({"minisign", "-V", "-q", "-p", m.pub.toStdString(), "-m", m.emptyFile.toStdString()});
  Pair pair;
  for (auto _ : state) {
    QString why;
    bool ok = false;
    pair.ours([&] {
      ok = qv::verifyUpdateArchive(m.archive, m.archive + QStringLiteral(".minisig"), m.publicKeyLine, QStringLiteral("p"),
                                   2, 1, &why);
    });
    if (!ok) return state.SkipWithError(qPrintable(why));
    pair.peer({"minisign", "-V", "-q", "-p", m.pub.toStdString(), "-m", m.archive.toStdString()}, start);
  }
  pair.report(state, "minisign", start);
}

void BM_Extraction(benchmark::State& state) {
  Material& m = material();
  if (!m.error.isEmpty()) return state.SkipWithError(qPrintable(m.error));
  const std::string empty = m.dir.filePath(QStringLiteral("tar-empty")).toStdString();
  QDir().mkpath(QString::fromStdString(empty));
  const auto start = startup({"tar", "-xJf", m.emptyArchive.toStdString(), "-C", empty});
  Pair pair;
  for (auto _ : state) {
    const QString ours = qv::makePrivateFolder(QStringLiteral("bench-extract"));
    QString why;
    bool ok = false;
    pair.ours([&] { ok = qv::extractUpdateArchive(m.archive, ours, &why); });
    qv::removePrivateFolder(ours);
    if (!ok) return state.SkipWithError(qPrintable(why));
    const QString theirs = qv::makePrivateFolder(QStringLiteral("bench-tar"));
    pair.peer({"tar", "-xJf", m.archive.toStdString(), "-C", theirs.toStdString()}, start);
    qv::removePrivateFolder(theirs);
  }
  pair.report(state, "tar", start);
}

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SignatureCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Extraction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The server side: serves the archive at /update.tar.xz and an empty body at /empty until
// its parent ends; prints "<port> <certificate path>".
int serve(const char* archive, const char* empty) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the benchmark, however that ends
  tvx::test::TestHttpServer server;
  if (!server.listen()) return 1;
  server.script("/update.tar.xz", {.status = 200, .bodyFile = QString::fromLocal8Bit(archive)});
  server.script("/empty", {.status = 200, .bodyFile = QString::fromLocal8Bit(empty)});
  return tvx::bench::announceAndServe(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) {
    QCoreApplication app(argc, argv);
    return serve(argv[2], argv[3]);
  }
  return tvx::bench::runBenchmarks(argc, argv, tvx::bench::Application::Core);
}
