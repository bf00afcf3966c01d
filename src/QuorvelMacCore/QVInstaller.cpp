/*
 * Checks a downloaded update archive, unpacks it and starts the installer tool found inside. Call
 * initWithDMGPath first, since it overwrites signaturePath, then set the key, product and build
 * numbers, then call run. After a failure extractionFolder() is empty; after success the folder
 * stays for the started tool.
 */
#include "QuorvelMacCore/QVInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuorvelMacCore/UpdateArchive.h"
#include "QuorvelMacCore/UpdateSignature.h"

namespace qv {

TVX_DEFINE_CLASS(QVInstaller) {}

namespace {

// lstat looks at the path itself, so a symbolic link is reported as a link and refused even when
// it leads to a regular file.
bool isRegularFile(const QString& path, bool executable) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return !executable || (st.st_mode & S_IXUSR);
}

}  // namespace

void QVInstaller::initWithDMGPath(const QString& archivePath) {
  dmgPath = archivePath;
  signaturePath = archivePath + QStringLiteral(".minisig");
  // applicationDirPath is the folder holding the executable, so its parent is the install folder:
  // /opt/x/bin gives /opt/x.
  pathToApplication = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
  pid = QString::number(QCoreApplication::applicationPid());
}

bool QVInstaller::run(QString* reason) {
  QString why;
  auto failed = [&](const QString& text) {
    if (reason) *reason = text;
    removePrivateFolder(extractionFolder_);
    extractionFolder_.clear();
    return false;
  };
  // One open file for the check and the extraction: the bytes extracted are the bytes checked.
  const int fd = ::open(QFile::encodeName(dmgPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failed(QStringLiteral("the archive cannot be opened"));
  // Closes the descriptor on every return below, success included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!verifyUpdateArchiveFd(fd, signaturePath, publicKey, product, offeredBuild, runningBuild, &why))
    return failed(QStringLiteral("signature check failed: ") + why);
  // Both steps share one file offset, so extraction has to be set back to byte 0 after the check.
  if (::lseek(fd, 0, SEEK_SET) != 0) return failed(QStringLiteral("the archive cannot be read again"));
  extractionFolder_ = makePrivateFolder(QStringLiteral("tavolux-update"), &why);
  if (extractionFolder_.isEmpty()) return failed(why);
  if (!extractUpdateArchiveFd(fd, extractionFolder_, &why)) return failed(QStringLiteral("extraction failed: ") + why);
  const QDir update(QDir(extractionFolder_).filePath(QStringLiteral(".update")));
  const QString tool = update.filePath(QString::fromLatin1(kUpdateToolName));
  if (!isRegularFile(update.filePath(QStringLiteral("appnamefile")), false))
    return failed(QStringLiteral("the archive has no .update/appnamefile"));
  if (!isRegularFile(tool, true))
    return failed(QStringLiteral("the archive's installer tool is missing or not a regular executable file"));
  qint64 toolPid = 0;
  if (!QProcess::startDetached(tool, {pathToApplication, pid, extractionFolder_, dmgPath}, extractionFolder_, &toolPid))
    return failed(QStringLiteral("the installer tool could not be started"));
  // Stored only once the start has succeeded.
  toolPid_ = toolPid;
  if (reason) reason->clear();
  return true;
}

}  // namespace qv
