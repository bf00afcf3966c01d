// The upload of a 1 GB movie to the loopback TLS server (a child process that counts and
// discards the body), beside curl sending the same multipart body with the same headers in the
// same run:
//   ours  YouTubeUploader::performActualUpload on a client whose panel exists (as it does when
//         the user presses Upload): the entry, the connection, the movie streamed from its file
//         through the HTTP client, up to the parsed reply
//   peer  curl --cacert ... -X POST -T <body file> -H ... (curl streams the file)
// curl's start-up (the same command with an empty body) is measured in the same run and taken
// out of its wall and CPU time; our side has made one small upload before, so its TLS set-up is
// out too. Each side's file is read through before its turn, outside the timing. Memory: our
// peak resident size during the uploads against the resident size of the idle program before
// them (the goal: at most 50 MB more).
//
//   taskset -c 0-7 build/test/bench/bench_upload [--benchmark_repetitions=3]
// TAVOLUX_BENCH_UPLOAD_MB sets the movie's size (1000 unless set).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchMain.h"
#include "ServedChild.h"
#include "TestHttpServer.h"
#include "export/ExportRegistration.h"
#include "export/YouTubeUploadProtocol.h"
#include "export/YouTubeUploader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

extern char** environ;

namespace {

const qint64 kMovieBytes = (qEnvironmentVariableIntValue("TAVOLUX_BENCH_UPLOAD_MB") > 0
                                ? qEnvironmentVariableIntValue("TAVOLUX_BENCH_UPLOAD_MB")
                                : 1000) * 1000LL * 1000;
const QByteArray kUploadPath = "/feeds/api/users/default/uploads";

using tvx::bench::Usage;
// Resident and peak resident size of this process in MB (from /proc/self/status).
double statusMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

using tvx::bench::run;

// A movie file of `bytes`: an 'ftyp' atom and one 64-bit 'mdat' atom of noise (it does not
// compress, as a real movie's samples do not), written in pieces.
bool writeMovie(const QString& path, qint64 bytes, const QByteArray& before = {}, const QByteArray& after = {}) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(before);
  const QByteArray ftyp = QByteArray::fromHex("000000146674797071742020000000007174202000000000");
  QByteArray head = ftyp.left(20);
  head.append(QByteArray::fromHex("000000016d646174"));
  const quint64 mdat = quint64(bytes - 20);
  for (int i = 7; i >= 0; --i) head.append(char((mdat >> (8 * i)) & 0xff));
  f.write(head);
  std::mt19937_64 random(7);
  QByteArray block(1 << 20, '\0');
  qint64 left = bytes - head.size();
  while (left > 0) {
    auto* words = reinterpret_cast<quint64*>(block.data());
    for (qsizetype i = 0; i < block.size() / 8; ++i) words[i] = random();
    const qint64 n = std::min<qint64>(left, block.size());
    if (f.write(block.constData(), n) != n) return false;
    left -= n;
  }
  f.write(after);
  return f.error() == QFile::NoError;
}

// Reads a file through once, so each side starts with its file in the page cache (the movie
// written first would otherwise come partly from the disk).
void warm(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray block(1 << 20, '\0');
  while (f.read(block.data(), block.size()) > 0) {
  }
}

class Delegate : public tvx::YouTubeUploaderDelegate {
 public:
  void loginSucceeded(tvx::YouTubeUploader*) override {}
  void communicationFailed(tvx::YouTubeUploader*) override { failed = true; }
  void generateVideo(tvx::YouTubeUploader*) override {}
  QString pathToVideoToSend(tvx::YouTubeUploader*) override { return path; }
  QString youTubeKey(tvx::YouTubeUploader*) override { return QStringLiteral("BENCH-KEY"); }
  void uploadSucceeded(tvx::YouTubeUploader*) override {}
  void uploaderCancelled(tvx::YouTubeUploader*) override {}
  void cancelExport(tvx::YouTubeUploader*) override {}
  QString path;
  bool failed = false;
};

struct Material {
  QTemporaryDir dir;
  QString movie, small, peerBody, emptyBody, cert, error;
  tvx::bench::ServedChild served;
  int port = 0;
  Material() {
    movie = dir.filePath(QStringLiteral("movie"));
    small = dir.filePath(QStringLiteral("small"));
    peerBody = dir.filePath(QStringLiteral("peer-body"));
    emptyBody = dir.filePath(QStringLiteral("peer-empty"));
    if (!writeMovie(movie, kMovieBytes) || !writeMovie(small, 100000)) {
      error = QStringLiteral("the movie could not be written");
      return;
    }
    startServer();
  }
  void startServer() {
    served.start({});
    port = served.port;
    cert = served.certificate;
    if (!served.error.isEmpty()) error = served.error;
  }
  ~Material() {
    served.stop();
    // The server's certificate folder, which the ended server could not remove.
    if (!cert.isEmpty()) QDir(QFileInfo(cert).absolutePath()).removeRecursively();
  }
  QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
};

// Made on first use, removed (its 2 GB of files with it) when the program ends.
Material& material() {
  static Material m;
  return m;
}

void BM_Upload(benchmark::State& state) {
  Material& m = material();
  if (!m.error.isEmpty()) return state.SkipWithError(qPrintable(m.error));
  tvx::net::HttpClient client;
  tvx::bench::trustCertificate(client, m.cert);
  tvx::UserDefaults& d = tvx::UserDefaults::standardUserDefaults();
  for (const char* key : {tvx::youtube::kLoginUrlKey, tvx::youtube::kApiUrlKey, tvx::youtube::kUploadUrlKey})
    d.setString(m.base(), QString::fromLatin1(key));
  tvx::registerYouTubeViewBuilders();
  tvx::FakeClock clock;  // the verification 10 s later never comes
  tvx::ScopedClock useClock(clock);

  Delegate delegate;
  QByteArray boundary;
  QList<QPair<QByteArray, QByteArray>> headers;
  // A client as the user has it when pressing Upload (its panel made at the login).
  auto makeUploader = [&] {
    auto uploader = tvx::alloc<tvx::YouTubeUploader>();
    uploader->initWithDelegate(&delegate);
    uploader->setHttpClient(&client);
    return uploader;
  };
  // One upload, from the request to the parsed reply.
  auto upload = [&](const tvx::Ref<tvx::YouTubeUploader>& uploader, const QString& path) {
    delegate.path = path;
    delegate.failed = false;
    uploader->performActualUpload();
    while (uploader->currentState() != tvx::YouTubeUploader::VerificationState && !delegate.failed &&
           (uploader->isRequestRunning() || uploader->currentState() != tvx::YouTubeUploader::UploadState))
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return uploader->currentState() == tvx::YouTubeUploader::VerificationState;
  };
  if (!upload(makeUploader(), m.small)) return state.SkipWithError("the warm-up upload failed");
  const double idleRss = statusMb("VmRSS:");

  // The peer's body: the same layout around the same movie, under a boundary of its own.
  const QString peerBoundary = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  tvx::youtube::ServiceAddresses addresses = tvx::youtube::serviceAddresses();
  const QByteArray prefix =
      tvx::youtube::bodyPrefix(peerBoundary, tvx::youtube::atomEntry({QStringLiteral("Film"), QStringLiteral("Bench"),
                                                                       QStringLiteral("bench tags"),
                                                                       tvx::youtube::startAccessDictionary()},
                                                                      addresses));
  const QByteArray suffix = tvx::youtube::bodySuffix(peerBoundary);
  if (!writeMovie(m.peerBody, kMovieBytes, prefix, suffix) || !writeMovie(m.emptyBody, 100000, prefix, suffix))
    return state.SkipWithError("the peer's body could not be written");
  const std::string url = (m.base() + QString::fromLatin1(kUploadPath)).toStdString();
  auto curl = [&](const QString& body) {
    return std::vector<std::string>{"curl", "-s", "--cacert", m.cert.toStdString(), "-X", "POST", "-T", body.toStdString(),
                                    "-H", "Authorization: GoogleLogin auth=", "-H", "GData-Version: 2",
                                    "-H", "X-GData-Key: key=BENCH-KEY",
                                    "-H", "Content-Type: multipart/related; boundary=\"" + peerBoundary.toStdString() + "\"",
                                    "-H", "Connection: close", "-H", "Slug: " + peerBoundary.toStdString() + ".mp4",
                                    "-H", "Expect:", "-o", "/dev/null", url};
  };
  const auto [startWall, startCpu] = tvx::bench::startup(curl(m.emptyBody));

  double oursWall = 0, oursCpu = 0, peerWall = 0, peerCpu = 0;
  for (auto _ : state) {
    auto uploader = makeUploader();
    warm(m.movie);
    const Usage a = Usage::now();
    const bool ok = upload(uploader, m.movie);
    const Usage b = Usage::now();
    if (!ok) return state.SkipWithError("the upload failed");
    oursWall += b.wall - a.wall;
    oursCpu += b.self - a.self;
    warm(m.peerBody);
    const Usage c = Usage::now();
    if (run(curl(m.peerBody)) != 0) return state.SkipWithError("curl failed");
    const Usage e = Usage::now();
    peerWall += std::max(0.0, e.wall - c.wall - startWall);
    peerCpu += std::max(0.0, e.children - c.children - startCpu);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursWall / n * 1e3;
  state.counters["curl_ms"] = peerWall / n * 1e3;
  state.counters["ratio"] = oursWall / peerWall;
  state.counters["ours_cpu_ms"] = oursCpu / n * 1e3;
  state.counters["curl_cpu_ms"] = peerCpu / n * 1e3;
  state.counters["curl_startup_ms"] = startWall * 1e3;
  state.counters["idle_rss_mb"] = idleRss;
  state.counters["peak_rss_mb"] = statusMb("VmHWM:");
  state.counters["peak_over_idle_mb"] = statusMb("VmHWM:") - idleRss;
  state.SetBytesProcessed(int64_t(kMovieBytes) * state.iterations());
}

BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The server side: answers every upload with an entry and discards the bodies until its parent
// ends; prints "<port> <certificate path>".
int serve() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  tvx::test::TestHttpServer server;
  server.setKeepRequestBodies(false);
  if (!server.listen()) return 1;
  const QString base = server.url(QString()).toString();
  const QByteArray schema = (base + QStringLiteral("/schemas/2007")).toUtf8();
  server.script(kUploadPath,
                {.status = 201,
                 .body = "<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom' "
                         "xmlns:media='http://search.yahoo.com/mrss/' xmlns:yt='" + schema + "'><link rel='self' href='" +
                         base.toUtf8() + "/feeds/api/users/default/uploads/v'/></entry>"});
  return tvx::bench::announceAndServe(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    QCoreApplication app(argc, argv);
    return serve();
  }
  return tvx::bench::runBenchmarksOn<QApplication>(argc, argv, tvx::bench::Platform::OffscreenUnlessSet);
}
