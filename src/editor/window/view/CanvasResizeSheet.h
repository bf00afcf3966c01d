#pragma once
// The canvas resize sheet ("CanvasResizeSheet"): a window-modal dialog on the editor window
// with the new width and height, the current size, the largest object size, and the 3 x 3
// anchor grid whose arrows show where the canvas grows or shrinks. OK resizes the canvas and
// moves every object in one undo step (CanvasResizeRules.h); Cancel changes nothing.

#include <QDialog>

#include "platform/foundation/Object.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tvx {

class CompositionObjectsContainer;
class UndoManager;

class CanvasResizeSheetController : public QDialog {
  Q_OBJECT
 public:
  CanvasResizeSheetController(const Ref<CompositionObjectsContainer>& container, UndoManager* undo, QWidget* window);

  QLineEdit* widthField() const { return widthField_; }
  QLineEdit* heightField() const { return heightField_; }
  QLabel* currentSizeField() const { return currentSizeField_; }
  QLabel* largestSizeField() const { return largestSizeField_; }
  QLabel* largestSizeLabel() const { return largestSizeLabel_; }
  // The anchor cell at row (0 top) and column (0 left).
  QToolButton* anchorCell(int row, int column) const;
  void selectAnchor(int row, int column);

  void ok();
  void redoArrows();

 private:
  void fieldChanged(QLineEdit* field, bool editingEnded);

  WeakRef<CompositionObjectsContainer> container_;
  UndoManager* undo_;
  QSizeF originalCanvasSize_;
  QLineEdit* widthField_ = nullptr;
  QLineEdit* heightField_ = nullptr;
  QLabel* currentSizeField_ = nullptr;
  QLabel* largestSizeField_ = nullptr;
  QLabel* largestSizeLabel_ = nullptr;
  QButtonGroup* anchor_ = nullptr;
  QIcon arrows_[8];
};

}  // namespace tvx
