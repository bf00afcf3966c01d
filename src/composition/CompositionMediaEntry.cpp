#include "composition/CompositionMediaEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "composition/CompositionDocument.h"
#include "composition/CompositionPackageFiles.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/MainThread.h"

namespace tvx {

namespace {

const QString kFileSystemPathKey = QStringLiteral("key_fileSystemPath");
const QString kRelativePathKey = QStringLiteral("key_relativeDocumentPath");
const QString kMediaManagerKey = QStringLiteral("key_mediaManager");
const QString kUsageCounterKey = QStringLiteral("key_usageCounter");

// The copy's status interval.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Entries whose asynchronous copy runs, by copy number (main thread): the copy keeps its entry
// alive, while the worker itself holds only plain values.
QHash<quint64, Ref<CompositionMediaEntry>>& copiesInFlight() {
  static QHash<quint64, Ref<CompositionMediaEntry>> copies;
  return copies;
}
quint64 gNextCopy = 1;
std::atomic<int> gLiveWorkers{0};

Ref<CompositionMediaEntry> entryOfCopy(quint64 copy) { return copiesInFlight().value(copy); }

}  // namespace

TVX_DEFINE_CLASS(CompositionMediaEntry) {
  b.readOnly("fileSystemPath", &CompositionMediaEntry::fileSystemPath)
      .readOnly("relativePathFromDocumentRoot", &CompositionMediaEntry::relativePathFromDocumentRoot)
      .readOnly("usageCounter", &CompositionMediaEntry::usageCounter)
      .readOnly("hasBeenCopiedToDocument", &CompositionMediaEntry::hasBeenCopiedToDocument)
      .readOnly("dataPath", &CompositionMediaEntry::dataPath);
}

CompositionMediaEntry::CompositionMediaEntry() = default;
CompositionMediaEntry::~CompositionMediaEntry() = default;

void CompositionMediaEntry::initWithMediaManager(const Ref<DocumentMediaManager>& manager, const QString& path) {
  CompositionUndoObject::init();
  mediaManager_ = manager;
  fileSystemPath_ = path;
  relativePathFromDocumentRoot_ = uniqueFileNameForPath(path);
  usageCounter_ = 0;
  hasBeenSerialized_ = false;
  sourceFromArchive_ = false;
}

void CompositionMediaEntry::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  coder.encodeString(fileSystemPath_, kFileSystemPathKey);
  coder.encodeString(relativePathFromDocumentRoot_, kRelativePathKey);
  coder.encodeObject(mediaManager_.lock(), kMediaManagerKey);
  coder.encodeInt32(qint32(std::min<unsigned>(usageCounter_, 0x7fffffff)), kUsageCounterKey);
}

bool CompositionMediaEntry::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  fileSystemPath_ = coder.decodeStringForKey(kFileSystemPathKey);
  relativePathFromDocumentRoot_ = coder.decodeStringForKey(kRelativePathKey);
  if (coder.hasError()) return false;
  if (fileSystemPath_.contains(QChar(0))) {
    coder.failWithError(QStringLiteral("a media entry's source path contains a NUL character"));
    return false;
  }
  if (!isUsableMediaFileName(relativePathFromDocumentRoot_)) {
    coder.failWithError(QStringLiteral("a media entry names the file \"%1\", which is not a plain file name")
                            .arg(relativePathFromDocumentRoot_.left(300)));
    return false;
  }
  mediaManager_ = coder.decodeObjectOfClassForKey<DocumentMediaManager>(kMediaManagerKey);
  usageCounter_ = unsigned(std::max<qint32>(coder.decodeInt32ForKey(kUsageCounterKey), 0));
  hasBeenSerialized_ = true;
  sourceFromArchive_ = true;
  return !coder.hasError();
}

QString CompositionMediaEntry::uniqueFileNameForPath(const QString& path) {
  const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // The name must stay within a file name's bytes: a longer extension is cut, by whole
  // characters, to what fits after the identifier and the dot.
  const QString extension =
      truncatedToUtf8Bytes(QFileInfo(path).suffix(), kMaximumFileNameBytes - unique.toUtf8().size() - 1);
  return extension.isEmpty() ? unique : unique + QLatin1Char('.') + extension;
}

bool CompositionMediaEntry::isUsableMediaFileName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.contains(QLatin1String(".."))) return false;
  return name.toUtf8().size() <= kMaximumFileNameBytes;
}

unsigned CompositionMediaEntry::addToUsageCounter(int delta) {
  const qint64 next = qint64(usageCounter_) + delta;
  usageCounter_ = unsigned(std::clamp<qint64>(next, 0, qint64(std::numeric_limits<unsigned>::max())));
  return usageCounter_;
}

bool CompositionMediaEntry::canCopyToDocument() const {
  auto manager = mediaManager_.lock();
  return manager && !manager->mediaFolderPath().isEmpty();
}

QString CompositionMediaEntry::pathInMediaFolder(const QString& folder) const {
  return folder + QLatin1Char('/') + relativePathFromDocumentRoot_;
}

QString CompositionMediaEntry::dataPath() const {
  auto manager = mediaManager_.lock();
  const QString folder = manager ? manager->mediaFolderPath() : QString();
  if (hasBeenSerialized_ && !folder.isEmpty()) return pathInMediaFolder(folder);
  // A source path from an archive names a file of whoever wrote it: never read it.
  if (sourceFromArchive_) return QString();
  return fileSystemPath_;
}

bool CompositionMediaEntry::isMissingFromPackage() const {
  if (!hasBeenSerialized_) return false;
  const QString path = dataPath();
  return path.isEmpty() || !QFileInfo(path).isFile();
}

QString CompositionMediaEntry::copySourcePath() const {
  auto manager = mediaManager_.lock();
  const QString folder = manager ? manager->mediaFolderPath() : QString();
  if (!folder.isEmpty()) {
    const QString packageCopy = pathInMediaFolder(folder);
    if (QFileInfo(packageCopy).isFile()) return packageCopy;
  }
  if (!sourceFromArchive_ && QFileInfo(fileSystemPath_).isFile()) return fileSystemPath_;
  return QString();
}

bool CompositionMediaEntry::copyToDirectory(const QString& folder) const {
  const QString destination = pathInMediaFolder(folder);
  const QString source = copySourcePath();
  if (source.isEmpty()) {
    logLine(QStringLiteral("media file %1 (%2) has no copy to take it from").arg(relativePathFromDocumentRoot_,
                                                                                  fileSystemPath_));
    return false;
  }
  if (QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath()) return true;
  return copyFileAtomically(source, destination) == 0;
}

// ---- asynchronous copy ------------------------------------------------------------------------------

int CompositionMediaEntry::runningCopies() { return int(copiesInFlight().size()) + gLiveWorkers.load(); }

void CompositionMediaEntry::copyToDocumentWithCompletion(CopyDone done, CopyProgress progress) {
  if (copying_) {
    if (done) done(false);
    return;
  }
  doneCallback_ = std::move(done);
  progressCallback_ = std::move(progress);
  performOnMainThread([self = selfAs<CompositionMediaEntry>()] { self->performCopyOperation(); }, true);
}

void CompositionMediaEntry::performCopyOperation() {
  auto manager = mediaManager_.lock();
  const QString folder = manager ? manager->mediaFolderPath() : QString();
  if (folder.isEmpty()) {
    copyDoneWithStatus(ENOENT);
    return;
  }
  if (!QDir().mkpath(folder)) {
    logCallError("mkdir", errno);
    copyDoneWithStatus(errno ? errno : EIO);
    return;
  }
  const QString source = copySourcePath();
  if (source.isEmpty()) {
    logLine(QStringLiteral("media file %1 cannot be copied: no source").arg(fileSystemPath_));
    copyDoneWithStatus(ENOENT);
    return;
  }
  const QString destination = pathInMediaFolder(folder);
  copying_ = true;
  copyDestinationFolder_ = folder;
  copyTemporaryPath_ = temporarySiblingPath(destination);
  const quint64 copy = gNextCopy++;
  copiesInFlight().insert(copy, selfAs<CompositionMediaEntry>());
  ++gLiveWorkers;
  std::thread([copy, source, destination, temporary = copyTemporaryPath_] {
    auto last = std::chrono::steady_clock::now();
    bool first = true;
    const int status = copyFileAtomically(
        source, destination,
        [&](qint64 done, qint64 total) {
          const auto now = std::chrono::steady_clock::now();
          if (!first && done < total && now - last < kProgressInterval) return;
          first = false;
          last = now;
          const double fraction = total > 0 ? double(done) / double(total) : 1.0;
          performOnMainThread(
              [copy, fraction] {
                if (auto entry = entryOfCopy(copy)) entry->forwardProgress(fraction);
              },
              false);
        },
        temporary);
    performOnMainThread(
        [copy, status] {
          Ref<CompositionMediaEntry> entry = copiesInFlight().take(copy);
          if (entry) entry->copyDoneWithStatus(status);
        },
        false);
    --gLiveWorkers;
  }).detach();
}

void CompositionMediaEntry::forwardProgress(double fraction) {
  if (progressCallback_) progressCallback_(std::clamp(fraction, 0.0, 1.0));
}

void CompositionMediaEntry::copyDoneWithStatus(int status) {
  copying_ = false;
  copyTemporaryPath_.clear();
  copyDestinationFolder_.clear();
  if (status != 0) logLine(QStringLiteral("copy of media file %1 error %2").arg(fileSystemPath_).arg(status));
  CopyDone done = std::move(doneCallback_);
  doneCallback_ = nullptr;
  progressCallback_ = nullptr;
  if (done) done(status == 0);
  if (status != 0) return;
  // Copied only when the document's package (which may have moved meanwhile) holds the file.
  auto manager = mediaManager_.lock();
  const QString now = manager ? manager->mediaFolderPath() : QString();
  if (!now.isEmpty() && QFileInfo(pathInMediaFolder(now)).isFile()) hasBeenSerialized_ = true;
}

}  // namespace tvx
