#pragma once
// The media files of one document: one CompositionMediaEntry per source path, in order of
// creation. It finds or makes the entry for a path, starts the asynchronous copy into the
// package when the document already has a package folder, counts the users of each entry,
// drops entries without users at save time (their files stay in the package) and copies the
// files a package lacks when it is written.
//
// Main thread only.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "composition/CompositionUndoObject.h"

namespace tvx {

class CompositionDocument;
class CompositionMediaEntry;

class DocumentMediaManager : public CompositionUndoObject {
  TVX_OBJECT(DocumentMediaManager, CompositionUndoObject)
 public:
  using EntryList = QList<Ref<CompositionMediaEntry>>;

  DocumentMediaManager();
  ~DocumentMediaManager() override;

  void initWithDocument(const Ref<CompositionDocument>& document);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

  Ref<CompositionDocument> document() const { return document_.lock(); }
  // Not owned. Also makes each entry's manager this one.
  void setDocument(const Ref<CompositionDocument>& document);
  const EntryList& mediaEntries() const { return mediaEntries_; }
  // The package's media folder; empty while the document has no package.
  QString mediaFolderPath() const;

  // The entry of the path (the one whose source path it is, when exactly one is); otherwise a
  // new entry, appended, whose copy into the package starts at once when the document has one.
  // The path is the user's choice: an entry read from a package with this source path may be
  // copied from it from now on.
  Ref<CompositionMediaEntry> entryForResourceWithFileSystemPath(const QString& path);
  // The entry with that unique name, only when exactly one has it.
  Ref<CompositionMediaEntry> entryForResourceWithRelativeFilePath(const QString& name) const;
  // A user of the entry went away: its counter drops by one (not below 0); at 0 it leaves the
  // list.
  void removedMediaEntry(const Ref<CompositionMediaEntry>& entry);
  // A user came back (an undone deletion): the entry joins the list again when it left it, and
  // its counter rises by one.
  void restoredMediaEntry(const Ref<CompositionMediaEntry>& entry);
  // The asynchronous copy of an entry ended: the copy sheet is hidden, whatever the outcome.
  void mediaEntryCopyDone(bool success);
  // Drops every entry whose counter is 0; files are not deleted.
  void cleanupUnusedMedia();

  // Some entry's file is missing from `folder` and can be copied there.
  bool needsToCopyMediaToPath(const QString& folder) const;
  // Copies each entry's file missing from `folder` (in order). Entries with nothing to copy
  // from (an archived source path, a package copy that is gone) are left out and listed in
  // `skipped`. Answers NO as soon as a copy fails.
  bool writeMediaToPath(const QString& folder, QStringList* skipped = nullptr, QString* error = nullptr) const;
  // After the package at `packagePath` was written: every entry whose file it holds counts as
  // copied.
  void noteMediaWrittenToPackage(const QString& packagePath);
  // Temporary files of copies running into `folder`, which clean-ups must leave alone.
  QSet<QString> runningCopyTemporaries() const;

 private:
  WeakRef<CompositionDocument> document_;
  EntryList mediaEntries_;
};

}  // namespace tvx
