#pragma once
// The two chapter-mark pop-overs of the timeline:
//
// NameInspectorWindowController ("ChapterMarkInspectorWindow") renames a chapter mark or a
// composition object (a clip): one name field bound to the object's observable "name". Return
// commits the typed name (one undo step, recorded by the model) and the pop-over closes as soon
// as the name changes; Escape and losing the keyboard close it without committing.
//
// ChapterMarkOverviewInspectorWindowController ("ChapterMarkOverview") lists the composition's
// marks by time; choosing a row moves the playhead to its mark, the delete button removes the
// chosen mark (undoable) and the list is made again. It closes when it loses the keyboard.

#include <memory>

#include "composition/ChapterMarkPresentation.h"
#include "editor/controls/view/PXInspectorWindow.h"
#include "platform/foundation/Object.h"

class QLineEdit;
class QPushButton;
class QStandardItemModel;

namespace tvx {

class AquaSelectionTableView;
class CompositionObjectsContainer;
namespace popovers {
class ResignKeyWatcher;
}

class NameInspectorWindowController : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;
  ~NameInspectorWindowController() override;

  using PXInspectorWindow::initWithOriginPoint;
  // `renameObject` has a key-value observable "name" (a chapter mark, a composition object);
  // Undo in the pop-over goes to `document`. False when the object is missing.
  bool initWithOriginPoint(Point origin, int direction, const ObjectRef& renameObject, CompositionDocument* document);
  QString nibName() const override { return QStringLiteral("ChapterMarkInspectorWindow"); }
  void closeCurrentInspector(QObject* sender) override;

  ObjectRef renameObject() const { return renameObject_.lock(); }
  QLineEdit* nameField() const { return nameField_; }

  static void registerNib();

 private:
  void commit();
  void stopObserving();

  WeakRef<Object> renameObject_;
  QLineEdit* nameField_ = nullptr;
  popovers::ResignKeyWatcher* watch_ = nullptr;
  bool observing_ = false;
};

class ChapterMarkOverviewInspectorWindowController : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;
  ~ChapterMarkOverviewInspectorWindowController() override;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const Ref<CompositionObjectsContainer>& container);
  QString nibName() const override { return QStringLiteral("ChapterMarkOverview"); }
  void closeCurrentInspector(QObject* sender) override;

  // The rows again from the container's marks.
  void redoChapterMarks();
  // Removes the chosen row's mark; nothing without a chosen row.
  void deleteSelectedChapterMark();

  AquaSelectionTableView* tableView() const { return tableView_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  const ChapterMarkOverview& overview() const { return *overview_; }

  static void registerNib();

 private:
  void selectionChanged();

  std::unique_ptr<ChapterMarkOverview> overview_;
  AquaSelectionTableView* tableView_ = nullptr;
  QStandardItemModel* rows_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  popovers::ResignKeyWatcher* watch_ = nullptr;
  bool reloading_ = false;
};

}  // namespace tvx
