/*
 * Builds the canvas resize dialog, keeps its arrow grid in step with the typed size and applies
 * the result. The two line edits and the checked anchor button hold the input; redoArrows() and
 * ok() read them afresh instead of keeping copies. Limiting the values, placing the arrows and the
 * resize itself are left to the canvas_resize functions. The container is held weakly, so the
 * dialog may outlive it, and OK then only closes the dialog.
 */
#include "editor/window/view/CanvasResizeSheet.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CanvasResizeRules.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
QString text(const QString& key) { return localizedString(key, QStringLiteral("EditorWindow")); }
}  // namespace

CanvasResizeSheetController::CanvasResizeSheetController(const Ref<CompositionObjectsContainer>& container,
                                                         UndoManager* undo, QWidget* window)
    : QDialog(window), container_(container), undo_(undo) {
  setObjectName(QStringLiteral("CanvasResizeSheet"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(QStringLiteral("CanvasResize_Title")));
  // The size at opening is the reference that redoArrows() compares the typed values with; it is
  // not read again while the dialog is open. The container is used unchecked here, so it must not
  // be null.
  originalCanvasSize_ = container->canvasSize();

  auto* form = new QFormLayout;
  widthField_ = new QLineEdit(QString::number(int(originalCanvasSize_.width())), this);
  widthField_->setObjectName(QStringLiteral("widthField"));
  heightField_ = new QLineEdit(QString::number(int(originalCanvasSize_.height())), this);
  heightField_->setObjectName(QStringLiteral("heightField"));
  form->addRow(text(QStringLiteral("CanvasResize_Width")), widthField_);
  form->addRow(text(QStringLiteral("CanvasResize_Height")), heightField_);
  currentSizeField_ = new QLabel(toolbar::canvasSizeTitle(originalCanvasSize_), this);
  currentSizeField_->setObjectName(QStringLiteral("currentSizeField"));
  form->addRow(text(QStringLiteral("CanvasResize_CurrentSize")), currentSizeField_);
  largestSizeLabel_ = new QLabel(text(QStringLiteral("CanvasResize_LargestSize")), this);
  largestSizeLabel_->setObjectName(QStringLiteral("largestSizeLabel"));
  largestSizeField_ = new QLabel(this);
  largestSizeField_->setObjectName(QStringLiteral("largestSizeField"));
  form->addRow(largestSizeLabel_, largestSizeField_);
  if (auto largest = canvas_resize::largestObjectSize(*container)) {
    largestSizeField_->setText(toolbar::canvasSizeTitle(*largest));
  } else {
    largestSizeField_->hide();
    largestSizeLabel_->hide();
  }

  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  anchor_ = new QButtonGroup(this);
  anchor_->setExclusive(true);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      auto* cell = new QToolButton(this);
      cell->setObjectName(QStringLiteral("anchor%1%2").arg(r).arg(c));
      cell->setCheckable(true);
      cell->setFixedSize(28, 28);
      cell->setIconSize(QSize(16, 16));
      // The button id packs the cell as row * 3 + column: row 2, column 1 gives 7, and 7 / 3 and 7
      // % 3 give 2 and 1 back. anchorCell(), redoArrows() and ok() all rely on this layout.
      anchor_->addButton(cell, r * 3 + c);
      grid->addWidget(cell, r, c);
    }
  // idClicked comes from clicks, not from setChecked(), which is why selectAnchor() redoes the
  // arrows itself.
  connect(anchor_, &QButtonGroup::idClicked, this, [this](int) { redoArrows(); });

  const QImage up(resourcePath(QStringLiteral("images/ArrowUp.png")));
  for (int a = 0; a < 8; ++a) {
    // Counter-clockwise on the screen, whose y grows downward.
    QTransform t;
    // A rotation of 90 degrees becomes rotate(-90), which turns the up arrow to point left.
    t.rotate(-canvas_resize::arrowRotationDegrees(canvas_resize::Arrow(a)));
    arrows_[a] = QIcon(QPixmap::fromImage(up.transformed(t, Qt::SmoothTransformation)));
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CanvasResizeSheetController::ok);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  for (QLineEdit* f : {widthField_, heightField_}) {
    // textEdited is not sent for setText(), so the rewriting in fieldChanged() does not call
    // itself again.
    connect(f, &QLineEdit::textEdited, this, [this, f] { fieldChanged(f, false); });
    connect(f, &QLineEdit::editingFinished, this, [this, f] { fieldChanged(f, true); });
  }
  // The centre is the starting anchor. This comes last because redoArrows() reads both fields, the
  // button group and the finished icons.
  selectAnchor(1, 1);
}

QToolButton* CanvasResizeSheetController::anchorCell(int row, int column) const {
  return qobject_cast<QToolButton*>(anchor_->button(row * 3 + column));
}

void CanvasResizeSheetController::selectAnchor(int row, int column) {
  if (auto* cell = anchorCell(row, column)) cell->setChecked(true);
  redoArrows();
}

void CanvasResizeSheetController::fieldChanged(QLineEdit* field, bool editingEnded) {
  const int v = canvas_resize::integerValue(field->text());
  const int limited = canvas_resize::limitedFieldValue(v, editingEnded);
  // While typing only a value over the cap is rewritten, so a half-typed entry stays as typed.
  if (limited != v || (editingEnded && field->text() != QString::number(limited)))
    field->setText(QString::number(limited));
  // The arrows wait for the end of editing, so they do not jump with each digit typed.
  if (editingEnded) redoArrows();
}

void CanvasResizeSheetController::redoArrows() {
  // All nine icons are cleared first, since the placements name only the cells that get an arrow.
  for (QAbstractButton* b : anchor_->buttons()) b->setIcon(QIcon());
  // checkedId() is -1 when no cell is checked; max() turns that into 0, the top left cell.
  const int id = std::max(anchor_->checkedId(), 0);
  // Only a strictly larger value counts as growth: with an original width of 1920, 1920 gives
  // false and 1921 gives true.
  const bool gw = canvas_resize::integerValue(widthField_->text()) > originalCanvasSize_.width();
  const bool gh = canvas_resize::integerValue(heightField_->text()) > originalCanvasSize_.height();
  for (const auto& p : canvas_resize::arrowPlacements(id / 3, id % 3, gw, gh))
    anchorCell(p.row, p.column)->setIcon(arrows_[int(p.arrow)]);
}

void CanvasResizeSheetController::ok() {
  // Ending the editing runs the field rules on what was typed last.
  fieldChanged(widthField_, true);
  // Both fields must be settled before they are read below, or a value that the end-of-editing
  // rule changes would reach the canvas as typed.
  fieldChanged(heightField_, true);
  auto container = container_.lock();
  if (container) {
    const QSizeF size(canvas_resize::integerValue(widthField_->text()), canvas_resize::integerValue(heightField_->text()));
    const int id = std::max(anchor_->checkedId(), 0);
    canvas_resize::resizeCanvas(*container, undo_, size, id / 3, id % 3);
  }
  // Closing also deletes the dialog, because WA_DeleteOnClose is set.
  accept();
}

}  // namespace tvx
