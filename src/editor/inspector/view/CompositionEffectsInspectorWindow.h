#pragma once
// The pop-over that lists the effects of one key frame in the order they are applied: a row is
// dragged to reorder the list and the delete column of a row removes that effect (with a puff
// at the row's centre). It follows the key frame's effect list, so changes made elsewhere show
// at once, closes when it loses the keyboard or by its close widget, and Undo and Redo typed in
// it act on the key frame's document. The key frame is kept weakly.
//
// The timeline opens it by class name: createWindowNamed("CompositionEffectsInspectorWindow",
// editor window, point, direction, toVariant(state)), then addAsChildToWindow.

#include <QPointer>
#include <QTableView>

#include "editor/controls/view/PXInspectorWindow.h"
#include "editor/inspector/core/EffectsListModel.h"

namespace tvx {

class CompositionBaseState;

// Registers the nib "CompositionEffectsPopup" and the pop-over class (once; again is harmless).
void registerEffectsInspectorWindow();

class CompositionEffectsInspectorWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;

  using PXInspectorWindow::initWithOriginPoint;
  // False (the caller deletes the window) without a state or when the nib cannot be built.
  bool initWithOriginPoint(Point origin, int direction, const Ref<CompositionBaseState>& state);
  QString nibName() const override { return QStringLiteral("CompositionEffectsPopup"); }

  QTableView* effectsTable() const { return effectsTable_; }
  inspector::EffectsListModel* model() const { return model_; }
  Ref<CompositionBaseState> state() const { return model_ ? model_->state() : nullptr; }

  // The table's action: a click on a row's delete column removes that effect.
  void tableViewClicked(const QModelIndex& index);
  // Losing the keyboard closes the pop-over.
  void resignedKey();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  friend void registerEffectsInspectorWindow();
  // The nib "CompositionEffectsPopup": the table in the pop-over's body.
  static QWidget* buildNib(PXInspectorWindow& owner);
  QPointer<QTableView> effectsTable_;
  inspector::EffectsListModel* model_ = nullptr;  // a child of the window; stops observing with it
  bool wasKey_ = false;
};

}  // namespace tvx
