#pragma once
// One media file (picture, movie or sound) a composition uses: the path of the file the user
// imported and the unique name under which the file is copied into the package's "media"
// folder. Objects open the file through `dataPath`, which points into the package once the copy
// exists there, and count themselves as users (`usageCounter`).
//
// Copying into a package: the asynchronous copy (a worker thread, progress about every 0.2 s,
// results on the main thread) writes under a temporary name and renames the finished file; the
// entry counts as copied only after a copy succeeded and the document's package holds the file.
//
// Entries read from a package count as copied. Their source path comes from whoever wrote the
// package, so it is never used as a copy source on its own: such an entry whose file is missing
// from the package is reported (`isMissingFromPackage`), not filled from a path of this computer,
// until the user imports that path again (`confirmSourcePath`). The archived unique name must be
// one plain file name; any other ends the decoding with an error.
//
// Main thread only, except the copy's own worker.

#include <QString>
#include <functional>

#include "composition/CompositionUndoObject.h"

namespace tvx {

class DocumentMediaManager;

class CompositionMediaEntry : public CompositionUndoObject {
  TVX_OBJECT(CompositionMediaEntry, CompositionUndoObject)
 public:
  using CopyDone = std::function<void(bool success)>;
  using CopyProgress = std::function<void(double fraction)>;

  CompositionMediaEntry();
  ~CompositionMediaEntry() override;

  // Stores both, makes the unique name, usage 0, not copied.
  void initWithMediaManager(const Ref<DocumentMediaManager>& manager, const QString& fileSystemPath);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

  const QString& fileSystemPath() const { return fileSystemPath_; }
  const QString& relativePathFromDocumentRoot() const { return relativePathFromDocumentRoot_; }
  Ref<DocumentMediaManager> mediaManager() const { return mediaManager_.lock(); }
  void setMediaManager(const Ref<DocumentMediaManager>& manager) { mediaManager_ = manager; }

  unsigned usageCounter() const { return usageCounter_; }
  // Adds the delta, clamps the result at 0, stores and answers it.
  unsigned addToUsageCounter(int delta);

  bool hasBeenCopiedToDocument() const { return hasBeenSerialized_; }
  // Marks the entry copied (the document's package holds its file) or not.
  void setHasBeenCopiedToDocument(bool copied) { hasBeenSerialized_ = copied; }
  // The manager's document has a package folder (it was saved at least once).
  bool canCopyToDocument() const;
  // When copied: <package>/media/<unique name>; otherwise the source path.
  QString dataPath() const;
  // The path of the file in the media folder `folder`.
  QString pathInMediaFolder(const QString& folder) const;

  // The source path came from a package, not from the user of this computer.
  bool isSourceFromArchive() const { return sourceFromArchive_; }
  // The user chose the source path (imported it again): it may be copied from now on.
  void confirmSourcePath() { sourceFromArchive_ = false; }
  // Copied, yet the document's package does not hold the file.
  bool isMissingFromPackage() const;
  // The file a copy into a package reads: the package copy when it exists, else the source
  // path when the user chose it; empty when there is none.
  QString copySourcePath() const;

  // Synchronous copy of copySourcePath() to folder/unique name through a temporary file;
  // answers whether it succeeded. It does not mark the entry copied: the document does once the
  // package that holds the folder is in place.
  bool copyToDirectory(const QString& folder) const;

  // The asynchronous copy into the document's package: `done` hears YES or NO on the main
  // thread, `progress` fractions 0 to 1. One copy at a time per entry; a second request while
  // one runs answers NO at once.
  void copyToDocumentWithCompletion(CopyDone done, CopyProgress progress);
  bool isCopying() const { return copying_; }
  // The temporary file the running copy writes (empty when none runs).
  const QString& copyTemporaryPath() const { return copyTemporaryPath_; }
  // Copies running in the whole program (tests wait for them).
  static int runningCopies();

  // Steps of the asynchronous copy (main thread).
  void forwardProgress(double fraction);
  void copyDoneWithStatus(int status);

  // The unique name check of archived names: one file name, not "." or "..", no separator,
  // no leading full stop (temporary and hidden names), no NUL, at most 255 bytes.
  static bool isUsableMediaFileName(const QString& name);
  // A new unique name for the file at `path`: an identifier with the file's extension, the
  // extension cut (by whole characters) or dropped where the name would pass 255 bytes.
  static QString uniqueFileNameForPath(const QString& path);

 private:
  void performCopyOperation();

  QString fileSystemPath_;
  QString relativePathFromDocumentRoot_;
  unsigned usageCounter_ = 0;
  bool hasBeenSerialized_ = false;
  bool sourceFromArchive_ = false;
  WeakRef<DocumentMediaManager> mediaManager_;
  bool copying_ = false;
  QString copyTemporaryPath_;
  QString copyDestinationFolder_;
  CopyDone doneCallback_;
  CopyProgress progressCallback_;
};

}  // namespace tvx
