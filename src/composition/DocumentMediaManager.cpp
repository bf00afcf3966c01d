#include "composition/DocumentMediaManager.h"

#include <QFileInfo>

#include "composition/CompositionDocument.h"
#include "composition/CompositionMediaEntry.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

namespace {
const QString kMediaEntriesKey = QStringLiteral("key_mediaEntries");
}

TVX_DEFINE_CLASS(DocumentMediaManager) {
  b.toMany<Ref<CompositionMediaEntry>>(
      "mediaEntries", [](const DocumentMediaManager& m) { return m.mediaEntries().size(); },
      [](const DocumentMediaManager& m, qsizetype i) { return m.mediaEntries().at(i); });
}

DocumentMediaManager::DocumentMediaManager() = default;
DocumentMediaManager::~DocumentMediaManager() = default;

void DocumentMediaManager::initWithDocument(const Ref<CompositionDocument>& document) {
  CompositionUndoObject::init();
  document_ = document;
  mediaEntries_.clear();
}

void DocumentMediaManager::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  QVariantList entries;
  for (const auto& e : mediaEntries_) entries.append(toVariant(e));
  coder.encodeArray(entries, kMediaEntriesKey);
}

bool DocumentMediaManager::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  mediaEntries_.clear();
  for (const QVariant& v : coder.decodeArrayForKey(kMediaEntriesKey)) {
    auto entry = objectFromVariant<CompositionMediaEntry>(v);
    if (!entry) {
      coder.failWithError(QStringLiteral("the media entries hold a value that is not a media entry"));
      return false;
    }
    if (!mediaEntries_.contains(entry)) mediaEntries_.append(entry);
  }
  if (coder.hasError()) return false;
  // The list's entries belong to this manager, whatever their own archive says.
  auto self = selfAs<DocumentMediaManager>();
  for (const auto& e : mediaEntries_) e->setMediaManager(self);
  return true;
}

void DocumentMediaManager::setDocument(const Ref<CompositionDocument>& document) {
  document_ = document;
  auto self = selfAs<DocumentMediaManager>();
  for (const auto& e : mediaEntries_) e->setMediaManager(self);
}

QString DocumentMediaManager::mediaFolderPath() const {
  auto document = document_.lock();
  const QString package = document ? document->filePath() : QString();
  return package.isEmpty() ? QString() : package + QStringLiteral("/media");
}

Ref<CompositionMediaEntry> DocumentMediaManager::entryForResourceWithFileSystemPath(const QString& path) {
  Ref<CompositionMediaEntry> found;
  int matches = 0;
  for (const auto& e : mediaEntries_)
    if (e->fileSystemPath() == path) {
      found = e;
      ++matches;
    }
  if (matches == 1) {
    found->confirmSourcePath();
    return found;
  }
  auto entry = alloc<CompositionMediaEntry>();
  entry->initWithMediaManager(selfAs<DocumentMediaManager>(), path);
  mediaEntries_.append(entry);
  if (!entry->hasBeenCopiedToDocument() && entry->canCopyToDocument()) {
    auto document = document_.lock();
    if (document) document->showProgressSheet();
    WeakRef<DocumentMediaManager> manager = selfAs<DocumentMediaManager>();
    WeakRef<CompositionDocument> weakDocument = document;
    entry->copyToDocumentWithCompletion(
        [manager](bool success) {
          if (auto m = manager.lock()) m->mediaEntryCopyDone(success);
        },
        [weakDocument](double fraction) {
          if (auto d = weakDocument.lock()) d->takeCopyProgress(fraction);
        });
  }
  return entry;
}

Ref<CompositionMediaEntry> DocumentMediaManager::entryForResourceWithRelativeFilePath(const QString& name) const {
  Ref<CompositionMediaEntry> found;
  int matches = 0;
  for (const auto& e : mediaEntries_)
    if (e->relativePathFromDocumentRoot() == name) {
      found = e;
      ++matches;
    }
  return matches == 1 ? found : nullptr;
}

void DocumentMediaManager::removedMediaEntry(const Ref<CompositionMediaEntry>& entry) {
  if (!entry) return;
  entry->addToUsageCounter(entry->usageCounter() > 0 ? -1 : 0);
  if (entry->usageCounter() == 0) mediaEntries_.removeAll(entry);
}

void DocumentMediaManager::restoredMediaEntry(const Ref<CompositionMediaEntry>& entry) {
  if (!entry) return;
  if (!mediaEntries_.contains(entry)) mediaEntries_.append(entry);
  entry->setMediaManager(selfAs<DocumentMediaManager>());
  entry->addToUsageCounter(1);
}

void DocumentMediaManager::mediaEntryCopyDone(bool) {
  if (auto document = document_.lock()) document->hideProgressSheet();
}

void DocumentMediaManager::cleanupUnusedMedia() {
  mediaEntries_.removeIf([](const Ref<CompositionMediaEntry>& e) { return e->usageCounter() == 0; });
}

bool DocumentMediaManager::needsToCopyMediaToPath(const QString& folder) const {
  for (const auto& e : mediaEntries_)
    if (!QFileInfo(e->pathInMediaFolder(folder)).isFile() && !e->copySourcePath().isEmpty()) return true;
  return false;
}

bool DocumentMediaManager::writeMediaToPath(const QString& folder, QStringList* skipped, QString* error) const {
  for (const auto& e : mediaEntries_) {
    if (QFileInfo(e->pathInMediaFolder(folder)).isFile()) continue;
    if (e->copySourcePath().isEmpty()) {
      // Nothing of this computer is copied in its place (see the entry's notes).
      logLine(QStringLiteral("media file %1 of %2 is missing and has nothing to be copied from")
                  .arg(e->relativePathFromDocumentRoot(), e->fileSystemPath()));
      if (skipped) skipped->append(e->relativePathFromDocumentRoot());
      continue;
    }
    if (!e->copyToDirectory(folder)) {
      if (error)
        *error = QStringLiteral("the media file %1 could not be copied into the document").arg(e->fileSystemPath());
      return false;
    }
  }
  return true;
}

void DocumentMediaManager::noteMediaWrittenToPackage(const QString& packagePath) {
  const QString folder = packagePath + QStringLiteral("/media");
  for (const auto& e : mediaEntries_)
    if (QFileInfo(e->pathInMediaFolder(folder)).isFile()) e->setHasBeenCopiedToDocument(true);
}

QSet<QString> DocumentMediaManager::runningCopyTemporaries() const {
  QSet<QString> paths;
  for (const auto& e : mediaEntries_)
    if (e->isCopying()) paths.insert(e->copyTemporaryPath());
  return paths;
}

}  // namespace tvx
