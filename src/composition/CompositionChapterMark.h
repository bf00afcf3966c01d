#pragma once
// A chapter mark: a named point in time of a composition. Exported movies carry the marks as a
// chapter track; the timeline ruler draws, drags and renames them; the overview pop-up lists
// them. The container keeps its marks as a set (CompositionObjectsContainer::chapterMarks);
// readers that need an order sort them by time.
//
// The mark records its changes of "time" and "name" with its document's undo manager. It posts
// Tavolux_ChapterMarkChangedNotification (object = the mark) when its name is set and when undo
// or redo restored one of its values; the container posts Tavolux_ChapterMarksChangedNotification
// (object = the document) when a mark joins or leaves it.
//
// Archive keys: "name" (string) and "time" (a 32-bit float: the time is rounded to single
// precision). The document is not archived; the container hands its document to its marks.

#include <QString>

#include "composition/CompositionTime.h"
#include "composition/CompositionUndoObject.h"

namespace tvx {

class CompositionDocument;

// What the rename pop-up edits: chapter marks and, through their own "name" keys, composition
// objects. The pop-up binds to the key-value observable "name" of the object it renames.
class CompositionNameCompliant {
 public:
  virtual ~CompositionNameCompliant() = default;
  virtual QString name() const = 0;
  virtual void setName(const QString& name) = 0;
};

class CompositionChapterMark : public CompositionUndoObject, public CompositionNameCompliant {
  TVX_OBJECT(CompositionChapterMark, CompositionUndoObject)
 public:
  // The name is the localised text of "New_ChapterMark" (empty when the table lacks it). A time
  // that is negative or not finite is taken as 0.
  void initWithDocument(const Ref<CompositionDocument>& document, CompositionTime time);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  // Without "time" the mark is at 0, without "name" it has none; a stored time that is negative
  // or not finite makes the archive unusable.
  bool initWithCoder(KeyedUnarchiver& coder) override;

  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  // Posts Tavolux_ChapterMarkChangedNotification.
  void updateAfterUndo() override;

  Ref<CompositionDocument> document() const { return document_.lock(); }
  void setDocument(const Ref<CompositionDocument>& document) { document_ = document; }

  CompositionTime time() const { return time_; }
  // Stores t when it is 0 or later (and finite); other times are ignored. Posts nothing.
  void setTime(CompositionTime t);
  QString name() const override { return name_; }
  // Stores the name and posts Tavolux_ChapterMarkChangedNotification.
  void setName(const QString& name) override;

  QString description() const;

 private:
  WeakRef<CompositionDocument> document_;
  QString name_;
  CompositionTime time_;
};

}  // namespace tvx
