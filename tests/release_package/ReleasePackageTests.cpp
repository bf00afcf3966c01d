// What scripts/package makes (run by `scripts/test --package`, which signs with a throwaway key
// and names the folder in TAVOLUX_PACKAGE_DIR and the public key in TAVOLUX_PACKAGE_PUBLIC_KEY):
// the update archive as the updater's installer takes it (signature, layout, the installer tool
// replacing an older tree) and refuses it changed by one byte; the Debian package's contents
// beside the archive's tree, its control fields, a run of its programs and lintian's verdict.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "QuorvelMacCore/QVInstaller.h"
#include "QuorvelMacCore/UpdateSignature.h"
#include "Version.h"

namespace {

// finished holds only when the program started, ended within the time limit and did not crash;
// exitCode is meaningful only in that case.
struct Outcome {
  bool finished = false;
  int exitCode = -1;
  QByteArray out, err;
};

// Starts the program directly, without a shell, so arguments need no quoting, and blocks until it
// ends. The limit is 300000 ms, five minutes; a program still running then is killed when the
// QProcess goes out of scope. An empty folder keeps the test's own working directory.
Outcome run(const QString& program, const QStringList& arguments, const QString& folder = QString()) {
  QProcess p;
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.start(program, arguments);
  Outcome r;
  r.finished = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// QFile::copy refuses to overwrite, so a present target is removed first. The result of the
// removal is ignored because the target is usually absent.
bool copyFile(const QString& from, const QString& to) {
  QFile::remove(to);
  return QFile::copy(from, to);
}

class ReleasePackage : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can rely on the
  // paths, the build number and the key being set.
  void SetUp() override {
    const QString dir = qEnvironmentVariable("TAVOLUX_PACKAGE_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "run by scripts/test --package";
    const QDir packages(dir);
    const QStringList archives = packages.entryList({QStringLiteral("tavolux-*.tar.xz")}, QDir::Files);
    const QStringList debs = packages.entryList({QStringLiteral("tavolux_*.deb")}, QDir::Files);
    // Exactly one of each is required, so an archive left from another build cannot be tested by
    // mistake.
    ASSERT_EQ(archives.size(), 1) << packages.entryList().join(' ').toStdString();
    ASSERT_EQ(debs.size(), 1);
    archive = packages.filePath(archives[0]);
    deb = packages.filePath(debs[0]);
    // The greedy first group reaches to the last hyphen before the digits:
    // tavolux-1.2-rc-45.tar.xz gives version 1.2-rc and build 45.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^tavolux-(.+)-(\\d+)\\.tar\\.xz$")).match(archives[0]);
    ASSERT_TRUE(m.hasMatch()) << archives[0].toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral(TAVOLUX_VERSION));
    build = m.captured(2).toLongLong();
    QFile key(qEnvironmentVariable("TAVOLUX_PACKAGE_PUBLIC_KEY"));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // The key is on the file's second line, below a comment line. value(1) yields an empty array
    // when there is no such line, which the next check catches.
    publicKey = key.readAll().trimmed().split('\n').value(1).trimmed();
    ASSERT_FALSE(publicKey.isEmpty());
  }

  // An installer for a copy of the archive and its signature in a folder of its own (the tool
  // removes the download it was given).
  tvx::Ref<qv::QVInstaller> installerFor(const QString& archiveCopy) {
    auto installer = tvx::create<qv::QVInstaller>();
    installer->initWithDMGPath(archiveCopy);
    installer->publicKey = publicKey;
    installer->product = QStringLiteral("com.quorvel.Tavolux");
    installer->offeredBuild = build;
    // The running build is one below the offered one, so the archive counts as newer: build 45 is
    // offered to a program at 44.
    installer->runningBuild = build - 1;
    return installer;
  }
  // Copies the signature under the archive's name plus .minisig, the name under which the tests
  // look for it. Failures are EXPECTs because ASSERT cannot be used in a function that returns a
  // value.
  QString copyOfArchive(const QString& folder) {
    const QString copy = QDir(folder).filePath(QFileInfo(archive).fileName());
    EXPECT_TRUE(copyFile(archive, copy));
    EXPECT_TRUE(copyFile(archive + QStringLiteral(".minisig"), copy + QStringLiteral(".minisig")));
    return copy;
  }

  QString archive, deb;
  qint64 build = 0;
  QByteArray publicKey;
};

// A process identifier that no longer runs: the "program" the tool waits for has quit.
qint64 endedProcessId() {
  QProcess p;
  p.start(QStringLiteral("true"), {});
  p.waitForFinished();
  return p.processId() ? p.processId() : 999999;
}

// Runs the whole update against a made-up older tree, then judges it by what is left on disk: new
// files in place, old ones gone, no remains of the work.
TEST_F(ReleasePackage, TheUpdateArchiveInstallsOverAnOlderTree) {
  QTemporaryDir work;
  const QString tree = work.filePath(QStringLiteral("Tavolux"));
  // The older tree: a program of its own and a file the new one does not have.
  ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")) && QDir().mkpath(tree + QStringLiteral("/share/tavolux")));
  {
    // This program prints "old" whatever its arguments, so the version check below can pass only
    // if it was replaced. The enclosing block closes both files before the installer touches the
    // tree.
    QFile old(tree + QStringLiteral("/bin/tavolux"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("#!/bin/sh\necho old\n");
    old.setPermissions(old.permissions() | QFile::ExeOwner);
    QFile stale(tree + QStringLiteral("/share/tavolux/stale"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("download"))));
  const QString copy = copyOfArchive(work.filePath(QStringLiteral("download")));
  auto installer = installerFor(copy);
  installer->pathToApplication = tree;
  installer->pid = QString::number(endedProcessId());
  // The tool starts the new program when it is done: without a display that start ends at once.
  qunsetenv("DISPLAY");
  // These variables stay unset for the rest of the test process, and programs started later
  // inherit that.
  qunsetenv("WAYLAND_DISPLAY");
  qunsetenv("QT_QPA_PLATFORM");
  QString reason;
  // run() returns while the tool is still working, so its success alone does not mean that the
  // tree has been replaced; the wait below covers the rest.
  ASSERT_TRUE(installer->run(&reason)) << reason.toStdString();
  const QString extraction = installer->extractionFolder();

  // The tool ends by removing the extraction it runs from.
  for (int i = 0; i < 600 && QFileInfo::exists(extraction); ++i) QThread::msleep(100);
  // The wait is at most 600 times 100 ms, about a minute. The tree is looked at only after the
  // extraction is gone, since until then the tool may still be changing it.
  ASSERT_FALSE(QFileInfo::exists(extraction)) << "the installer tool did not finish";
  const Outcome version = run(tree + QStringLiteral("/bin/tavolux"), {QStringLiteral("--version")});
  EXPECT_EQ(version.out.trimmed(), "Tavolux " TAVOLUX_VERSION) << version.err.toStdString();
  EXPECT_TRUE(QFileInfo(tree + QStringLiteral("/bin/tavolux-recorder")).isExecutable());
  EXPECT_TRUE(QFileInfo(tree + QStringLiteral("/share/tavolux/strings/Localizable.strings")).isFile());
  EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/share/tavolux/stale"))) << "share/ is replaced whole";
  // Hidden entries are listed too, so a leftover with a dotted name would show. The older tree had
  // no lib, so that folder must come from the archive; QDir sorts by name, which fixes the order
  // compared.
  EXPECT_EQ(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"bin", "lib", "share"}))
      << "nothing of the swap is left";
  EXPECT_FALSE(QFileInfo::exists(copy)) << "the download is removed";
}

// Each case changes one byte in a fresh copy of the archive or its signature, then expects refusal
// twice: from the verification function and from the installer that would use it.
TEST_F(ReleasePackage, OneChangedByteIsRefused) {
  struct Case {
    const char* what;
    bool inSignature;
    // -2 marks the first digit of the build number, whose position is searched for in the
    // signature file.
    qint64 offset;  // -1: the last byte
  } cases[] = {
      {"the archive's first byte", false, 0},
      {"a byte in the middle of the archive", false, QFileInfo(archive).size() / 2},
      {"the archive's last byte", false, -1},
      {"a byte of the signed build number", true, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir work;
    const QString copy = copyOfArchive(work.path());
    QFile f(c.inSignature ? copy + QStringLiteral(".minisig") : copy);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    qint64 at = c.offset == -1 ? bytes.size() - 1 : c.offset;
    if (c.offset == -2) {
      // When the text is missing, indexOf gives -1 and at becomes 5, which the next check rejects.
      at = bytes.indexOf("build=") + 6;  // the trusted comment's number
      ASSERT_GT(at, 6);
    }
    // The new byte always differs from the old one, and a digit stays a digit: build=45 becomes
    // build=55, and a leading 9 becomes 8. The number thus remains readable and only the signature
    // can give the change away.
    bytes[at] = char(bytes[at] == '9' ? '8' : bytes[at] + 1);
    f.seek(0);
    // The length is unchanged, so writing from the start replaces the content completely; closing
    // flushes it before the check reads the file.
    f.write(bytes);
    f.close();
    QString reason;
    EXPECT_FALSE(qv::verifyUpdateArchive(copy, copy + QStringLiteral(".minisig"), publicKey,
                                         QStringLiteral("com.quorvel.Tavolux"), build, build - 1, &reason));
    auto installer = installerFor(copy);
    installer->pathToApplication = work.filePath(QStringLiteral("nothing"));
    EXPECT_FALSE(installer->run(&reason));
    // The application path does not exist either, so the reason is checked to show that the
    // signature caused the refusal. A tool process id of 0 shows that nothing was started.
    EXPECT_TRUE(reason.startsWith(QLatin1String("signature check failed"))) << reason.toStdString();
    EXPECT_EQ(installer->toolProcessId(), 0);
  }
}

// Regular files of a `tar -tv` style listing under `root`: relative path -> "mode size".
std::map<QString, QString> regularFiles(const QByteArray& listing, const QString& root) {
  // Fields are mode, owner, size, date, time and path, hence at least six. With root "usr/", a
  // line of mode -rwxr-xr-x, size 1234 and path ./usr/bin/tavolux becomes "bin/tavolux" ->
  // "-rwxr-xr-x 1234". Directories and links are skipped, owners and times ignored, and paths must
  // not contain spaces because only the last word is taken.
  std::map<QString, QString> files;
  for (const QByteArray& raw : listing.split('\n')) {
    const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 6 || !f[0].startsWith(QLatin1Char('-'))) continue;
    QString path = f.last();
    if (path.startsWith(QLatin1String("./"))) path = path.mid(2);
    if (!path.startsWith(root)) continue;
    files[path.mid(root.size())] = f[0] + QLatin1Char(' ') + f[2];
  }
  return files;
}

// Compares the two packages by their listings, then unpacks the Debian one into a temporary
// folder, without installing it, to run its programs and measure its files.
TEST_F(ReleasePackage, TheDebianPackageHoldsTheTreeAndRuns) {
  const Outcome contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
  ASSERT_EQ(contents.exitCode, 0) << contents.err.toStdString();
  const Outcome tree = run(QStringLiteral("tar"), {QStringLiteral("-tvJf"), archive});
  ASSERT_EQ(tree.exitCode, 0) << tree.err.toStdString();
  const auto inDeb = regularFiles(contents.out, QStringLiteral("usr/"));
  const auto inTree = regularFiles(tree.out, QStringLiteral("payload/"));
  // Two empty maps would compare equal, so a minimum count guards against listings that could not
  // be parsed.
  EXPECT_GT(inTree.size(), 50u);
  // Equality covers relative paths, permissions and sizes, not the files' contents.
  EXPECT_EQ(inDeb, inTree);

  QTemporaryDir root;
  const Outcome extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
  struct Program {
    const char* path;
    const char* version;
  } programs[] = {{"usr/bin/tavolux", "Tavolux " TAVOLUX_VERSION}, {"usr/bin/tavolux-recorder", "TavoluxRecorder " TAVOLUX_VERSION}};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.path);
    const Outcome version = run(root.filePath(QString::fromLatin1(p.path)), {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.trimmed(), QByteArray(p.version));
  }

  // The control fields: dependencies found by dpkg-shlibdeps, the maintainer, and the size the
  // files take (rounded up per file at most).
  auto field = [&](const char* name) {
    // Asking for a single field prints its value without the name. An absent field comes out
    // empty, and as a size it reads as 0, which fails the lower bound below.
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QString::fromLatin1(name)}).out.trimmed();
  };
  EXPECT_EQ(field("Package"), "tavolux");
  EXPECT_EQ(field("Version"), TAVOLUX_VERSION);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^<>]+ <[^@<>\\s]+@[^@<>\\s]+>$")).match(QString::fromUtf8(field("Maintainer"))).hasMatch())
      << field("Maintainer").toStdString();
  const QByteArray depends = field("Depends");
  for (const char* package : {"libc6", "libqt6widgets6", "libavcodec59", "libpulse0", "qt6-image-formats-plugins"})
    EXPECT_TRUE(depends.contains(package)) << package << " in " << depends.toStdString();
  // entries counts directories as well as files, since each may add its own rounding to the
  // installed size.
  qint64 bytes = 0, entries = 0;
  QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++entries;
    if (it.fileInfo().isFile()) bytes += it.fileInfo().size();
  }
  const qint64 installedSize = field("Installed-Size").toLongLong();
  // The size is in KiB. The least is the byte total rounded up once, the most adds one KiB per
  // entry: three 100-byte files in one directory allow 1 to 5.
  EXPECT_GE(installedSize, (bytes + 1023) / 1024);
  EXPECT_LE(installedSize, (bytes + 1023) / 1024 + entries);
}

TEST_F(ReleasePackage, LintianFindsNoError) {
  // A display limit of 0 means no limit, so repeated tags are all printed and every error line can
  // be collected.
  const Outcome lintian = run(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
  ASSERT_TRUE(lintian.finished) << "lintian is missing (scripts/deps installs it)";
  QStringList errors;
  for (const QByteArray& line : lintian.out.split('\n'))
    if (line.startsWith("E: ")) errors << QString::fromUtf8(line);
  // The error lines are checked before the exit code so that a failure names the tags themselves.
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
  EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
}

}  // namespace
