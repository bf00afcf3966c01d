#pragma once
// Controls over Qt's own widgets:
//  ButtonRadioController       one of a row of buttons on; the chosen index into a defaults key
//  PopupMenuToolbarItem        a toolbar button that pops its menu up at once, its picture with
//                              the menu triangle
//  AquaSelectionTableView      a table drawing its selection as a blue (grey without focus) ramp
//  CrispImageCell              a delegate drawing a fitted thumbnail, optionally a play mark
//  WhiteCheckboxCell           a check box with a white title (on the dark pop-overs)
//  InputValidatingSavepanel    a save panel whose accept first ends the name field's editing
//  FontChangePropagatingText   a text editor that passes font panel changes on
//  FontDataNameValueTransformer  "<font> <n> pt." for a font stored as archived data

#include <QCheckBox>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <functional>

#include "platform/graphics/Image.h"
#include "platform/ui/Bindings.h"

class QAbstractButton;
class QMenu;

namespace tvx {

class ButtonRadioController : public QObject {
  Q_OBJECT
 public:
  explicit ButtonRadioController(QObject* parent = nullptr) : QObject(parent) {}
  void setControlledButtons(const QList<QAbstractButton*>& buttons);
  const QList<QPointer<QAbstractButton>>& controlledButtons() const { return buttons_; }
  // "values.<key>" of the shared defaults controller; empty: none.
  void setBindingsPath(const QString& keyPath) { bindingsPath_ = keyPath; }
  void buttonClicked(QAbstractButton* sender);
  void sizeButtonsToFit();

 private:
  QList<QPointer<QAbstractButton>> buttons_;
  QString bindingsPath_;
};

class PopupMenuToolbarItem : public QToolButton {
  Q_OBJECT
 public:
  explicit PopupMenuToolbarItem(const QString& identifier, QWidget* parent = nullptr);
  QString itemIdentifier() const { return identifier_; }
  void setItemMenu(QMenu* menu);
  void setImage(const Image& image);
  const Image& image() const { return image_; }
  // The picture shown: the item's picture with the menu triangle once both exist.
  const Image& toolbarImage() const { return toolbarImage_; }
  bool menuImageCreated() const { return menuImageCreated_; }
  void createAndSetMenuImage();
  // Enabled as its validator answers (the toolbar's delegate), else by whether the action has
  // a receiver.
  void setValidator(std::function<bool(PopupMenuToolbarItem*)> validator) { validator_ = std::move(validator); }
  void validate();
  // Where the menu opens (its top left corner, Qt global coordinates): 1 right of the item's
  // left edge and 5.5 plus the item's height below its bottom edge, not where Qt would put it.
  QPoint menuPosition() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void popUpMenu();

  QString identifier_;
  Image image_, toolbarImage_;
  bool stillNeedsToSetMenuImage_ = false;
  bool menuImageCreated_ = false;
  std::function<bool(PopupMenuToolbarItem*)> validator_;
};

class AquaSelectionTableView : public QTableView {
  Q_OBJECT
 public:
  explicit AquaSelectionTableView(QWidget* parent = nullptr);
  void setUseAlternateColorIfNotFirstResponder(bool on) { useAlternate_ = on; }
  bool useAlternateColorIfNotFirstResponder() const { return useAlternate_; }
  void setDrawsSelection(bool on) { drawsSelection_ = on; viewport()->update(); }
  bool drawsSelection() const { return drawsSelection_; }
  void setDoesCustomDrawing(bool on) { doesCustomDrawing_ = on; viewport()->update(); }
  bool doesCustomDrawing() const { return doesCustomDrawing_; }
  // A row's context menu, from the delegate when set.
  void setMenuForRow(std::function<QMenu*(int row)> menuForRow) { menuForRow_ = std::move(menuForRow); }
  // Whether the table has the keyboard (its window's first responder).
  bool isFirstResponder() const { return hasFocus(); }
  // The cell being edited, when one is.
  bool isEditing(const QModelIndex& index) const { return state() == EditingState && currentIndex() == index; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool useAlternate_ = true;
  bool drawsSelection_ = true;
  int trackingRowColumnIndex_ = -1;
  bool doesCustomDrawing_ = true;
  std::function<QMenu*(int)> menuForRow_;
};

// Draws the selection of AquaSelectionTableView rows and their text colours.
class AquaSelectionDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A thumbnail (the item's DecorationRole QImage) fitted into the cell.
class CrispImageCell : public AquaSelectionDelegate {
  Q_OBJECT
 public:
  using AquaSelectionDelegate::AquaSelectionDelegate;
  void setInset(float inset) { inset_ = inset; }
  void setShowsPlay(bool on) { showsPlay_ = on; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Draws `image` fitted into `frame` (y-down widget rect).
  void drawImage(QPainter& painter, const QRect& frame, const QImage& image) const;

 private:
  float inset_ = 0;
  bool showsPlay_ = false;
};

class WhiteCheckboxCell : public QCheckBox {
  Q_OBJECT
 public:
  explicit WhiteCheckboxCell(const QString& title = {}, QWidget* parent = nullptr);
  void setTitle(const QString& title);
};

class InputValidatingSavepanel : public QFileDialog {
  Q_OBJECT
 public:
  explicit InputValidatingSavepanel(QWidget* parent = nullptr);
  // Accepts only when the edit in progress can end (its validator takes it).
  void accept() override;
};

class FontChangePropagatingText : public QTextEdit {
  Q_OBJECT
 public:
  using QTextEdit::QTextEdit;
  void setPropagationTarget(std::function<void(const QFont&)> target) { target_ = std::move(target); }
  // A font panel change: goes to the target; the own text stays as it is.
  void changeFont(const QFont& font) {
    if (target_) target_(font);
  }

 private:
  std::function<void(const QFont&)> target_;
};

class FontDataNameValueTransformer : public ui::ValueTransformer {
 public:
  QVariant transformedValue(const QVariant& value) const override;
  bool allowsReverseTransformation() const override { return false; }
  // Registers it under its class name.
  static void registerTransformer();
};

}  // namespace tvx
