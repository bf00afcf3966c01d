// The update's download and install: the downloader against the loopback server (statuses,
// redirects, names, cancelling), the progress display on the fake clock, and the install of
// archives signed in the test with a throwaway minisign key: the tool runs with its four
// arguments only for a good archive; every damaged, foreign, replayed or hostile one ends in
// the install-failed path with its folder removed.

#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "QuorvelMacCore/QVDownloader.h"
#include "QuorvelMacCore/UpdateArchive.h"
#include "UpdateArchiveSupport.h"
#include "UpdateTestSupport.h"
#include "platform/foundation/Log.h"

using namespace qv;
using namespace qv::test;
using namespace tvx;

namespace {

// Prefers the runtime location, but falls back to the temp folder when that is empty or not an
// existing folder. The canonical form resolves symbolic links, because the install test compares
// this path as plain text with the start of the tool's third argument.
QString runtimeFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return base.isEmpty() || !QFileInfo(base).isDir() ? QDir::tempPath() : QFileInfo(base).canonicalFilePath();
}

// Answers bare folder names, so a caller that wants to open or remove one must join it with
// runtimeFolder(). QDir sorts by name by default, so two listings of an unchanged folder compare
// equal.
QStringList privateFolders(const char* prefix) {
  return QDir(runtimeFolder()).entryList({QString::fromLatin1(prefix) + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden);
}

// ---- the downloader ----------------------------------------------------------------------------

struct DownloadRecord {
  // The callbacks in the order they came. start() folds a run of progress reports into one entry.
  QStringList events;
  // Starts at -2 so that "no size was reported" cannot be confused with a reported -1, the value
  // the progress test passes for an unusable length.
  double expected = -2;
  QString donePath;
  DownloadError error;
  bool ended = false;
};

// Runs a QVDownloader against two loopback servers: the TLS one, whose certificates the client is
// told to accept, and a plain one that only serves as a redirect target. The runtime folder is
// declared first, so the environment already points to it when the servers and the client are
// built, and it is removed after them.
class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    ASSERT_TRUE(plain.listen());
    http.setCaCertificates(server.caCertificates());
  }
  // The callbacks write into the record by reference, so the record must outlive the download. The
  // caller must keep the returned reference for as long as it waits, and the client and delegate
  // are set before startDownload() so that no callback is missed.
  Ref<QVDownloader> start(const QString& path, DownloadRecord& r) {
    auto d = create<QVDownloader>();
    d->initWithDownloadURL(server.url(path).toString());
    d->setHttpClient(&http);
    auto delegate = std::make_shared<QVDownloaderDelegate>();
    delegate->expectedFileSizeReceived = [&r](double s) {
      r.events << QStringLiteral("size");
      r.expected = s;
    };
    delegate->takeProgress = [&r](double) {
      // How many reports arrive depends on how the body is split up on the way, so only the first
      // of a run is recorded. That lets the tests compare the whole event list exactly.
      if (r.events.isEmpty() || r.events.last() != QLatin1String("progress")) r.events << QStringLiteral("progress");
    };
    delegate->downloadDone = [&r](const QString& p) {
      r.events << QStringLiteral("done");
      r.donePath = p;
      r.ended = true;
    };
    delegate->downloadFailed = [&r](const DownloadError& e) {
      r.events << QStringLiteral("failed");
      r.error = e;
      r.ended = true;
    };
    d->setDelegate(delegate);
    d->startDownload();
    return d;
  }
  ScopedRuntimeFolder runtime;
  tvx::test::TestHttpServer server;
  tvx::test::TestHttpServer plain{tvx::test::TestHttpServer::Mode::Plain};
  net::HttpClient http;
};

TEST_F(DownloaderTest, AFinishedDownloadGetsAPlainNameInAPrivateFolder) {
  // Each row pairs a URL path and a Content-Disposition header with the expected file name.
  // Without a header the last part of the path is used, and a usable header name wins over it. A
  // name of ".." is refused and b.bin comes from the path; with "." and a path ending in a slash
  // neither gives a name, so update.tar.xz is used. The encoded "../x" is cut down to its last
  // part, x.
  struct Case {
    const char* path;
    QByteArray disposition;
    const char* name;
  } cases[] = {
      {"/files/update-2.1.tar.xz", "", "update-2.1.tar.xz"},
      {"/files/a.bin", "attachment; filename=\"named.tar.xz\"", "named.tar.xz"},
      {"/files/b.bin", "attachment; filename=\"..\"", "b.bin"},
      {"/files/", "attachment; filename=\".\"", "update.tar.xz"},
      {"/files/c.bin", "attachment; filename*=UTF-8''%2E%2E%2Fx", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    tvx::test::ScriptedReply reply{.status = 200, .body = "archive bytes"};
    if (!c.disposition.isEmpty()) reply.headers = {{"Content-Disposition", c.disposition}};
    server.script(c.path, reply);
    DownloadRecord r;
    auto d = start(QString::fromLatin1(c.path), r);
    ASSERT_TRUE(waitUntil([&] { return r.ended; }));
    ASSERT_EQ(r.events, (QStringList{"size", "progress", "done"}));
    // The scripted body "archive bytes" is 7 + 1 + 5 = 13 bytes long.
    EXPECT_EQ(r.expected, 13);
    EXPECT_EQ(QFileInfo(r.donePath).fileName(), QString::fromLatin1(c.name));
    EXPECT_EQ(QFileInfo(r.donePath).absolutePath(), d->folder());
    // In Qt's permission flags the two low hex digits are the group's and the others' rights, so
    // the mask 0x0077 must leave nothing.
    EXPECT_EQ(QFileInfo(d->folder()).permissions() & 0x0077, 0) << "only the user may enter";
    QFile f(r.donePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "archive bytes");
    // A finished download has moved out of its temporary file, so only the named file remains.
    EXPECT_FALSE(QFile::exists(d->tempFilePath()));
    removePrivateFolder(d->folder());
  }
}

TEST_F(DownloaderTest, ARepeatedDownloadReplacesTheFileButNeverAFolder) {
  // The same path answers differently each time, so the content shows which of the two downloads
  // produced the file.
  server.scriptSequence("/x.bin", {{.status = 200, .body = "first"}, {.status = 200, .body = "second"}});
  DownloadRecord r1, r2;
  auto d = start(QStringLiteral("/x.bin"), r1);
  ASSERT_TRUE(waitUntil([&] { return r1.ended; }));
  // Detaches the delegate that writes to r1, so the second run cannot change the first record that
  // is compared below.
  d->setDelegate(nullptr);
  // One delegate serves the second and third download. The lambdas capture this pointer by
  // reference, so pointing it at another record redirects the results without a new delegate.
  DownloadRecord* current = &r2;
  auto delegate = std::make_shared<QVDownloaderDelegate>();
  delegate->downloadDone = [&](const QString& p) { current->donePath = p, current->ended = true; };
  delegate->downloadFailed = [&](const DownloadError& e) { current->error = e, current->ended = true; };
  d->setDelegate(delegate);
  d->startDownload();
  ASSERT_TRUE(waitUntil([&] { return r2.ended; }));
  // Both runs of the same downloader end at the same path, which means the second one had to
  // replace an existing file.
  EXPECT_EQ(r2.donePath, r1.donePath);
  QFile f(r2.donePath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "second");

  // A folder where the file would go stays, and the download fails.
  ASSERT_TRUE(QFile::remove(r2.donePath));
  ASSERT_TRUE(QDir().mkdir(r2.donePath));
  // The file inside makes the folder non-empty, and its survival shows that the contents were left
  // alone as well as the folder itself.
  QFile keep(r2.donePath + QStringLiteral("/keep"));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  DownloadRecord r3;
  current = &r3;
  server.script("/x.bin", {.status = 200, .body = "third"});
  d->startDownload();
  ASSERT_TRUE(waitUntil([&] { return r3.ended; }));
  // Only downloadDone fills the path, so an empty one means that the run ended in downloadFailed.
  EXPECT_TRUE(r3.donePath.isEmpty());
  EXPECT_TRUE(QFile::exists(r2.donePath + QStringLiteral("/keep")));
  removePrivateFolder(d->folder());
}

TEST_F(DownloaderTest, StatusesRedirectsAndCancelling) {
  // Taken before the first download and compared at the very end, so the check covers the failed,
  // the redirected and the cancelled run together.
  const QStringList before = privateFolders("tavolux-download");
  server.script("/missing", {.status = 404, .body = "not here"});
  DownloadRecord r;
  auto d = start(QStringLiteral("/missing"), r);
  ASSERT_TRUE(waitUntil([&] { return r.ended; }));
  // The 404 reply does have a body, yet neither a size nor progress is reported for it.
  EXPECT_EQ(r.events, QStringList{"failed"});
  EXPECT_EQ(r.error.domain, QStringLiteral("StatusCode"));
  EXPECT_EQ(r.error.code, 404);
  EXPECT_TRUE(r.error.localizedDescription.isEmpty());
  // QFileInfo gives size 0 for a file that does not exist, so this holds whether the temporary
  // file is empty or absent.
  EXPECT_FALSE(QFileInfo(d->tempFilePath()).size() > 0) << "no data was written";

  plain.script("/plain", {.status = 200, .body = "over http"});
  // The hop starts on the TLS server and points to the plain one. Since the plain server records
  // its requests, an empty list shows that the redirect was refused before any contact.
  server.script("/hop", {.redirectTo = plain.url(QStringLiteral("/plain")).toEncoded()});
  DownloadRecord hop;
  auto h = start(QStringLiteral("/hop"), hop);
  ASSERT_TRUE(waitUntil([&] { return hop.ended; }));
  EXPECT_EQ(hop.events, QStringList{"failed"});
  EXPECT_TRUE(plain.requests().isEmpty()) << "an http redirect is not followed";

  // The server sends 50000 of the 200000 bytes and then holds the connection, so the download
  // cannot finish before the test cancels it.
  server.script("/stall", {.status = 200, .body = QByteArray(200000, 's'), .holdAfterBodyBytes = 50000});
  DownloadRecord stall;
  auto s = start(QStringLiteral("/stall"), stall);
  ASSERT_TRUE(waitUntil([&] { return s->bytesRead() >= 50000; }));
  // Makes sure there is a partial file on disk, as otherwise its absence after cancelling would
  // prove nothing.
  ASSERT_TRUE(QFileInfo(s->tempFilePath()).size() > 0);
  s->cancelDownload();
  EXPECT_FALSE(QFile::exists(s->tempFilePath()));
  // Gives callbacks that were already queued a chance to arrive, so that a late one would show up
  // in the event list.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(stall.events, (QStringList{"size", "progress"})) << "nothing after cancelling";
  EXPECT_EQ(privateFolders("tavolux-download"), before) << "no folder is left behind";
}

// ---- progress display ----------------------------------------------------------------------------

TEST(DownloadSize, UnitsAtTheirEdges) {
  // 1024 bytes already count as 1 KB, but 1048576 bytes are still shown as 1024 KB, and MB begins
  // one byte later. The amounts are exact quotients: 2199023255552 / 1099511627776 = 2 TB.
  const std::tuple<double, double, const char*> cases[] = {
      {1000, 1000, "Bytes"}, {1024, 1, "KB"}, {1048576, 1024, "KB"}, {1048577, 1048577.0 / 1048576, "MB"},
      {1073741825.0, 1073741825.0 / 1073741824, "GB"}, {2199023255552.0, 2, "TB"},
  };
  for (const auto& [bytes, amount, unit] : cases) {
    const auto [a, u] = downloadSizeInUnit(bytes);
    EXPECT_DOUBLE_EQ(a, amount) << bytes;
    EXPECT_EQ(u, QString::fromLatin1(unit)) << bytes;
  }
}

class UpdateProgressTest : public UpdateFixture {};

TEST_F(UpdateProgressTest, ProgressIsShownAtMostEvery40Milliseconds) {
  offer(newer());
  check(false);
  ASSERT_TRUE(updater->progressTextField());
  // The unit is chosen from the total and used for both amounts, so 1048576 bytes read "0.00 KB /
  // 1024.00 KB" and one byte more reads "1.00 MB" after rounding. The test calls the updater's
  // downloader callbacks itself, so no archive is fetched.
  for (const auto& [bytes, text] : {std::pair{1000.0, "0.00 Bytes / 1000.00 Bytes"}, {1024.0, "0.00 KB / 1.00 KB"},
                                    {1048576.0, "0.00 KB / 1024.00 KB"}, {1048577.0, "0.00 MB / 1.00 MB"}}) {
    // A whole second between sizes keeps the 40 ms limit from holding back the new text.
    clock.advance(1);
    updater->expectedFileSizeReceived(bytes);
    EXPECT_EQ(updater->progressText(), QString::fromLatin1(text));
  }
  // Collects each distinct text once. The first entry is the one left by the last size above,
  // still on show when the first report comes too early to be drawn.
  QStringList shown;
  for (int i = 1; i <= 8; ++i) {
    // One step of 30 ms is below the 40 ms limit and two steps are above it, so the odd reports
    // are dropped and the even ones drawn.
    clock.advance(0.03);
    updater->takeProgress(i / 10.0);
    if (!shown.contains(updater->progressText())) shown << updater->progressText();
  }
  // Shown at 0.06, 0.12, 0.18 and 0.24 s: every second report.
  EXPECT_EQ(shown, (QStringList{"0.00 MB / 1.00 MB", "0.20 MB / 1.00 MB", "0.40 MB / 1.00 MB", "0.60 MB / 1.00 MB",
                                "0.80 MB / 1.00 MB"}));
  // The bar counts in thousandths, so the last report drawn, 8 / 10.0, gives 800.
  EXPECT_EQ(updater->downloadIndicator()->value(), 800);

  clock.advance(1);
  updater->expectedFileSizeReceived(-1);
  EXPECT_EQ(updater->downloadIndicator()->maximum(), 0) << "no usable length: an indeterminate bar";
  updater->cancelAutoUpdate();
}

// ---- install -------------------------------------------------------------------------------------

bool processAlive(qint64 pid) {
  // A process that has ended and been reaped has no stat file, so failing to open it means it is
  // gone.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  // The line reads "pid (name) state ...", and the name may itself contain brackets. Searching for
  // the last one finds the true end of the name, and the state letter stands two characters
  // further on.
  const qsizetype close = text.lastIndexOf(')');
  // State Z is a zombie: it has exited but its parent has not collected it yet, so it counts as
  // not alive.
  return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Adds signing keys, an install folder and a scripted answer to the quit request. A test calls
// publish() to put a signed archive on the server, downloadToReady() to reach the Install button,
// and installAndWaitForTheEnd() to press it. Whether the tool ran is read from the file at
// `record`.
class UpdateInstallTest : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    ASSERT_TRUE(key.ok()) << key.log().toStdString();
    ASSERT_TRUE(otherKey.ok());
    // The updater is given only the public half of `key`, so an archive signed with `otherKey` has
    // a key id it does not know.
    program->setString(QString::fromLatin1(key.publicKeyLine()), QStringLiteral("QVUpdatePublicKey"));
    updater->setInstallFolder(installDir.path());
    // Stands in for the program's quit. The hook runs before the answer is given, so a test can
    // hold the request open until the tool has reached a certain point.
    updater->setQuitRequest([this] {
      ++quitRequests;
      if (onQuit) onQuit();
      return quitAnswer;
    });
    client->updateInstallFailed = [this] { events << QStringLiteral("updateInstallFailed"); };
    record = work.filePath(QStringLiteral("arguments"));
    // Both lists are snapshots, so TearDown can tell folders made during the test from those that
    // were there before.
    extractionsBefore = privateFolders("tavolux-update");
    downloadsBefore = privateFolders("tavolux-download");
  }
  void TearDown() override {
    // An accepted quit request means that the install was handed over to the tool. Read before the
    // base class takes the updater apart.
    const bool installed = quitRequests > 0 && quitAnswer;
    // Destroys the updater first, so that whatever it removes at its end is gone before the
    // folders are counted.
    UpdateFixture::TearDown();
    for (const QString& f : privateFolders("tavolux-update"))
      if (!extractionsBefore.contains(f)) removePrivateFolder(QDir(runtimeFolder()).filePath(f));
    // After a started install the archive stays for the tool; everything else was removed.
    const QStringList downloads = privateFolders("tavolux-download");
    if (!installed) {
      EXPECT_EQ(downloads, downloadsBefore) << "downloads outlive the updater";
    }
    for (const QString& f : downloads)
      if (!downloadsBefore.contains(f)) removePrivateFolder(QDir(runtimeFolder()).filePath(f));
  }

  // Puts an archive and its signature on the server and offers them as build `offered`.
  void publish(const QList<ArchiveEntry>& entries, const QString& comment, const MinisignKey& signer, bool flip = false,
               qint64 offered = 120, bool legacy = false) {
    // Tests may publish several times, each time to this path, so the previous archive and
    // signature are deleted first.
    const QString path = work.filePath(QStringLiteral("update.tar.xz"));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".minisig"));
    ASSERT_TRUE(writeArchive(path, entries));
    QString out;
    ASSERT_TRUE(signer.sign(path, comment, &out, legacy)) << out.toStdString();
    // Flips one bit in the middle byte after signing. The length stays the same, but the signature
    // no longer fits the content.
    if (flip) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      QByteArray bytes = f.readAll();
      bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
      // Reading moved the position to the end of the file, so without the seek the changed bytes
      // would be appended instead of replacing the old ones.
      f.seek(0);
      f.write(bytes);
    }
    server.script("/u/update.tar.xz", {.status = 200, .bodyFile = path});
    server.script("/u/update.tar.xz.minisig", {.status = 200, .bodyFile = path + QStringLiteral(".minisig")});
    // The build offered by the service is set apart from the one in the signed comment, so a test
    // can make the two disagree.
    QVariantMap reply = newer(offered);
    reply.insert(QStringLiteral("url"), server.url(QStringLiteral("/u/update.tar.xz")).toString());
    offer(reply);
  }
  // By default gives "product=com.quorvel.Tavolux build=120", which agrees with the program's
  // identifier and with the build that newer() offers.
  static QString comment(qint64 build = 120, const char* product = "com.quorvel.Tavolux") {
    return QStringLiteral("product=%1 build=%2").arg(QString::fromLatin1(product)).arg(build);
  }
  // The check, the window, Download; answers once the install buttons are on show.
  bool downloadToReady() {
    check(false);
    if (!updater->updateWindow()) return false;
    finishSwitch(*updater);
    QTest::mouseClick(updater->loadButton(), Qt::LeftButton);
    // Each pass runs the view switches to their end, so the wait does not depend on animation
    // time. An idle updater ends the wait early because it has given up; the comparison after the
    // wait then turns that case into false.
    return waitUntil([&] {
      finishSwitch(*updater);
      return updater->shownControlView() == updater->controlViewInstallButtons() || updater->isIdle();
    }) && updater->shownControlView() == updater->controlViewInstallButtons();
  }
  // True means only that an end was reached, either a quit request or the failed event. The caller
  // must check which; false is a timeout.
  bool installAndWaitForTheEnd() {
    QTest::mouseClick(updater->installButton(), Qt::LeftButton);
    return waitUntil([&] { return quitRequests > 0 || events.contains(QStringLiteral("updateInstallFailed")); });
  }

  MinisignKey key, otherKey;
  QTemporaryDir work, installDir;
  // Path of the file the tool writes its arguments to. It is not created here, so its existence
  // shows that the tool ran.
  QString record;
  QStringList extractionsBefore, downloadsBefore;
  int quitRequests = 0;
  bool quitAnswer = true;
  std::function<void()> onQuit;
};

TEST_F(UpdateInstallTest, ASignedArchiveRunsItsToolWithFourArgumentsThenAsksToQuit) {
  publish(goodUpdateEntries(record), comment(), key);
  ASSERT_TRUE(downloadToReady());
  EXPECT_EQ(server.requestCount("/u/update.tar.xz.minisig"), 1) << "the signature comes before Install is offered";
  ASSERT_TRUE(installAndWaitForTheEnd());
  EXPECT_EQ(quitRequests, 1);
  EXPECT_FALSE(events.contains(QStringLiteral("updateInstallFailed")));
  // The tool is a separate process and may write its record only after the quit request, so the
  // test waits for the file.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }));
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The tool writes one argument per line; trimming drops the last line break, which would
  // otherwise count as an empty fifth argument.
  const QStringList args = QString::fromUtf8(f.readAll()).trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(args.size(), 4);
  EXPECT_EQ(args[0], installDir.path());
  EXPECT_EQ(args[1], QString::number(QCoreApplication::applicationPid()));
  EXPECT_TRUE(args[2].startsWith(runtimeFolder() + QStringLiteral("/tavolux-update-"))) << args[2].toStdString();
  EXPECT_EQ(QFileInfo(args[2]).permissions() & 0x0077, 0);
  // The payload is already unpacked when the tool starts, with its executable bit kept.
  EXPECT_TRUE(QFileInfo(args[2] + QStringLiteral("/payload/bin/tavolux")).isExecutable());
  EXPECT_EQ(args[3], updater->updateArchivePath());
  EXPECT_TRUE(takeAlerts().isEmpty());
}

TEST_F(UpdateInstallTest, EveryUntrustedOrHostileArchiveEndsInTheFailedPath) {
  // The removal and replacement below rely on the order in goodUpdateEntries(): index 1 is the
  // appnamefile entry and index 2 the tool.
  QList<ArchiveEntry> noMarker = goodUpdateEntries(record);
  noMarker.removeAt(1);
  QList<ArchiveEntry> linkedTool = goodUpdateEntries(record);
  linkedTool[2] = {".update/QuorvelUpdateInstaller", ArchiveEntry::Symlink, "/bin/true", 0755};
  // Unpacked as written, "../x" would land beside the extraction folder in the runtime folder,
  // which is where the check for a stray x looks.
  QList<ArchiveEntry> escaping = goodUpdateEntries(record);
  escaping.append({"../x", ArchiveEntry::File, "outside", 0644});
  QList<ArchiveEntry> hardlinked = goodUpdateEntries(record);
  hardlinked.append({"payload/passwd", ArchiveEntry::Hardlink, "/etc/passwd", 0644});
  // `comment` is what was signed, `offered` what the service claims. With 90 signed and 120
  // offered the trusted comment is refused; with 90 in both they agree, and the install fails
  // because 90 is not newer than the running build 100.
  struct Case {
    const char* name;
    QList<ArchiveEntry> entries;
    QString comment;
    const MinisignKey* signer;
    bool flip;
    qint64 offered;
    const char* logged;
    bool legacy = false;
  } cases[] = {
      {"a flipped byte", goodUpdateEntries(record), comment(), &key, true, 120, "signature does not match"},
      {"a foreign key", goodUpdateEntries(record), comment(), &otherKey, false, 120, "key id"},
      {"an older build in the comment", goodUpdateEntries(record), comment(90), &key, false, 120, "trusted comment"},
      {"an older build offered", goodUpdateEntries(record), comment(90), &key, false, 90, "not newer"},
      {"another product", goodUpdateEntries(record), comment(120, "com.quorvel.Other"), &key, false, 120, "trusted comment"},
      {"no appnamefile", noMarker, comment(), &key, false, 120, "appnamefile"},
      {"a linked tool", linkedTool, comment(), &key, false, 120, "not a regular file"},
      {"an entry outside", escaping, comment(), &key, false, 120, "outside the folder"},
      {"a hard link", hardlinked, comment(), &key, false, 120, "not a regular file"},
      {"a legacy signature", goodUpdateEntries(record), comment(), &key, false, 120, "refused", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each round, so that exactly one failed event can be expected from every case.
    events.clear();
    publish(c.entries, c.comment, *c.signer, c.flip, c.offered, c.legacy);
    ASSERT_TRUE(downloadToReady());
    // Starts after the download, so the expected reason must be logged by the install step itself.
    LogCapture log;
    ASSERT_TRUE(installAndWaitForTheEnd());
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(events.count(QStringLiteral("updateInstallFailed")), 1);
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Install aborted")));
    const QList<Alert> alerts = takeAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, fs("_AutoUpdateInstallFailed"));
    EXPECT_EQ(alerts[0].informative, formatString(fs("_AutoUpdateInstallFailedInfo"), {"Tavolux"}));
    EXPECT_EQ(privateFolders("tavolux-update"), extractionsBefore) << "the extraction folder is removed";
    EXPECT_FALSE(QFile::exists(record)) << "the tool never ran";
    EXPECT_FALSE(QFile::exists(runtimeFolder() + QStringLiteral("/x")));
    finishSwitch(*updater);
    EXPECT_EQ(updater->shownControlView(), updater->controlViewInstallButtons()) << "Install is offered again";
    // Returns the updater to idle, so that the next case can begin with a new check.
    updater->cancelAutoUpdate();
  }
}

// An archive beyond the extraction's limits (a compressed bomb: a few kilobytes of xz that
// expand to gigabytes, or a flood of entries) stops with a clear error at the limit, before
// writing past it; one at the limit extracts.
TEST(UpdateArchiveLimits, ExtractionStopsAtItsBytesAndEntries) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString archive = dir.filePath(QStringLiteral("update.tar.xz"));
  QList<ArchiveEntry> entries{{"app", ArchiveEntry::Folder, {}, 0755}};
  // Together with the folder this makes 4 entries and 3 x 1000 = 3000 bytes, exactly the limits of
  // the first case.
  for (int i = 0; i < 3; ++i) entries.append({"app/file" + QByteArray::number(i), ArchiveEntry::File, QByteArray(1000, 'x')});
  ASSERT_TRUE(writeArchive(archive, entries));
  // The archive is smaller than the lowest byte limit below, so a refusal can only come from
  // counting the unpacked bytes.
  ASSERT_LT(QFileInfo(archive).size(), 1000) << "the files compress";
  // 2999 is one byte short of the content, 1000 leaves room for the first file only, and 3 entries
  // are one too few because the folder counts as well.
  const struct {
    qint64 bytes, entries;
    const char* error;  // nullptr: extracts
  } cases[] = {
      {3000, 4, nullptr},
      {2999, 4, "more than 2999 bytes"},
      {1000, 4, "more than 1000 bytes"},
      {3000, 3, "more than 3 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.entries << " entries");
    const QString folder = makePrivateFolder(QStringLiteral("tavolux-limits"));
    ASSERT_FALSE(folder.isEmpty());
    QString error;
    const bool ok = extractUpdateArchive(archive, folder, &error, {c.bytes, c.entries});
    qint64 written = 0;
    // Adds up what reached the disk, including any part of a file that was being written when the
    // limit stopped the extraction.
    for (const QFileInfo& f : QDir(folder + QStringLiteral("/app")).entryInfoList(QDir::Files)) written += f.size();
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
      EXPECT_LE(written, c.bytes);
    } else {
      EXPECT_TRUE(ok) << error.toStdString();
      EXPECT_EQ(written, 3000);
    }
    removePrivateFolder(folder);
  }
}

TEST_F(UpdateInstallTest, AFolderTheUserCannotWriteGetsNoInstall) {
  // Permissions do not bind the superuser; /proc/1 is a folder even it cannot write.
  QString folder = installDir.path();
  if (::geteuid() == 0)
    folder = QStringLiteral("/proc/1");
  else
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  updater->setInstallFolder(folder);
  publish(goodUpdateEntries(record), comment(), key);
  check(false);
  finishSwitch(*updater);
  QTest::mouseClick(updater->loadButton(), Qt::LeftButton);
  // No install buttons will appear here, so the test waits for the updater to end the update by
  // itself.
  ASSERT_TRUE(waitUntil([&] { return updater->isIdle(); }));
  EXPECT_FALSE(updater->updateWindow()) << "no Install";
  const QList<Alert> alerts = takeAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].message, fs("_AutoUpdateCannotInstall"));
  EXPECT_EQ(alerts[0].informative, formatString(fs("_AutoUpdateCannotInstallInfo"), {"Tavolux", folder}));
  EXPECT_TRUE(updater->updateArchivePath().isEmpty()) << "the downloads are removed";
  // Gives the owner write access again before the temporary folder is cleaned up.
  QFile::setPermissions(installDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(UpdateInstallTest, ACancelledQuitStopsTheToolAndFails) {
  publish(goodUpdateEntries(record, true), comment(), key);
  ASSERT_TRUE(downloadToReady());
  quitAnswer = false;
  // Holds the quit request until the tool has written its record, so the refusal is certain to
  // meet a tool that has started.
  onQuit = [&] { waitUntil([&] { return QFile::exists(record); }); };
  ASSERT_TRUE(installAndWaitForTheEnd());
  // The wait above already ends at the quit request, so the failed event that follows the refusal
  // needs its own wait.
  ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("updateInstallFailed")); }));
  EXPECT_EQ(quitRequests, 1);
  EXPECT_EQ(takeAlerts().size(), 1);
  EXPECT_EQ(privateFolders("tavolux-update"), extractionsBefore);
  // The tool's own process: its parent is gone (detached), so find it by the folder it waits in.
  QFile f(record);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The third line is the extraction folder; value() gives an empty string instead of failing if
  // the record has fewer lines.
  const QString extraction = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).value(2);
  EXPECT_FALSE(QFileInfo::exists(extraction));
  // Stays 0 when no matching process is found, which means the tool has already gone and there is
  // nothing left to wait for.
  qint64 toolPid = 0;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cwd(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // This reads the command line, not the working directory. The extraction folder's path is
    // unique to this install, so it picks out the tool among all processes.
    if (cwd.open(QIODevice::ReadOnly) && cwd.readAll().contains(QFile::encodeName(extraction))) toolPid = pid.toLongLong();
  }
  if (toolPid) {
    EXPECT_TRUE(waitUntil([&] { return !processAlive(toolPid); })) << "the tool was stopped";
  }
}

TEST_F(UpdateInstallTest, AnAsynchronousClientCancelRunsTheFailedPathOnce) {
  // With this callback set the install waits for the client's answer. The test gives none, which
  // keeps the install pending while Escape is tried.
  client->prepareForUpdateInstallAsync = [this] { events << QStringLiteral("prepareAsync"); };
  publish(goodUpdateEntries(record), comment(), key);
  ASSERT_TRUE(downloadToReady());
  QTest::mouseClick(updater->installButton(), Qt::LeftButton);
  EXPECT_TRUE(events.contains(QStringLiteral("prepareAsync")));
  finishSwitch(*updater);
  EXPECT_EQ(updater->shownControlView(), updater->controlViewInstallProgress());
  QTest::keyClick(updater->updateWindow(), Qt::Key_Escape);
  EXPECT_EQ(updater->shownControlView(), updater->controlViewInstallProgress()) << "Escape does nothing while installing";
  EXPECT_TRUE(updater->updateWindow()->isVisible());

  updater->cancelInstallByClient();
  // The second call must have no effect: one failed event and one alert are expected for both
  // calls together.
  updater->cancelInstallByClient();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(events.count(QStringLiteral("updateInstallFailed")), 1);
  EXPECT_EQ(takeAlerts().size(), 1);
  EXPECT_EQ(quitRequests, 0);
  EXPECT_FALSE(QFile::exists(record));
}

TEST_F(UpdateInstallTest, EscapeReachesTheCancelButtonOnShow) {
  offer(newer());
  check(false);
  finishSwitch(*updater);
  // The key goes to the Download button, not to Cancel, to show that Escape finds the visible
  // Cancel button from elsewhere in the window.
  QTest::keyClick(updater->loadButton(), Qt::Key_Escape);
  EXPECT_TRUE(updater->isIdle()) << "the download buttons' Cancel";
  EXPECT_FALSE(updater->updateWindow());

  const QStringList before = privateFolders("tavolux-download");
  QVariantMap reply = newer();
  reply.insert(QStringLiteral("url"), server.url(QStringLiteral("/slow.tar.xz")).toString());
  // The server stops after 30000 of the 100000 bytes, which keeps the progress view on show and
  // leaves a partial download to be removed.
  server.script("/slow.tar.xz", {.status = 200, .body = QByteArray(100000, 'z'), .holdAfterBodyBytes = 30000});
  offer(reply);
  check(true);
  finishSwitch(*updater);
  QTest::mouseClick(updater->loadButton(), Qt::LeftButton);
  // A held connection means the server has sent its part, so the download is truly under way when
  // Escape is pressed.
  ASSERT_TRUE(waitUntil([&] { return server.heldConnections() == 1; }));
  finishSwitch(*updater);
  ASSERT_EQ(updater->shownControlView(), updater->controlViewDownloadProgress());
  QTest::keyClick(updater->cancelDownloadButton(), Qt::Key_Escape);
  EXPECT_TRUE(updater->isIdle()) << "the download progress' Cancel";
  EXPECT_EQ(privateFolders("tavolux-download"), before) << "the partial download is removed";
}

}  // namespace

namespace {

TEST_F(UpdateInstallTest, ClosingTheWindowIsCancelExceptWhileInstalling) {
  offer(newer());
  check(false);
  ASSERT_TRUE(updater->updateWindow());
  updater->updateWindow()->close();
  ASSERT_TRUE(waitUntil([&] { return updater->isIdle() && !updater->updateWindow(); }));
  EXPECT_EQ(events.last(), QStringLiteral("updateDidEnd"));

  // The unanswered preparation keeps the install in progress, so the close below meets an install
  // that is still running.
  client->prepareForUpdateInstallAsync = [this] { events << QStringLiteral("prepareAsync"); };
  publish(goodUpdateEntries(record), comment(), key);
  ASSERT_TRUE(downloadToReady());
  QTest::mouseClick(updater->installButton(), Qt::LeftButton);
  finishSwitch(*updater);
  updater->updateWindow()->close();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(updater->updateWindow() && updater->updateWindow()->isVisible()) << "the install goes on";
  // Nothing else would end the pending install, so the test cancels it as the client and closes
  // the alert this brings up.
  updater->cancelInstallByClient();
  takeAlerts();
}

}  // namespace
