#pragma once
// The editor window's fixed toolbar ("Compositions_Toolbar"): text, shape and align, the
// canvas-size button and the rendering-quality segments, record and export. It cannot be
// moved or customised and has no context menu; its items stand in the order of
// toolbar::defaultItems(). Record and Export stay disabled until the recorder and the export
// register their hooks (EditorServices.h).

#include <QHash>
#include <QToolBar>

#include "platform/foundation/Object.h"

class QButtonGroup;
class QMenu;
class QPushButton;
class QToolButton;

namespace tvx {

class CompositionMainWindow;
class CompositionMainWindowController;

class EditorToolbar : public QToolBar {
  Q_OBJECT
 public:
  EditorToolbar(CompositionMainWindow& window, const Ref<CompositionMainWindowController>& controller);
  ~EditorToolbar() override;

  // The item widget of an identifier (a tool button, the canvas-size button, the segments).
  QWidget* itemWidget(const QString& identifier) const { return items_.value(identifier); }
  QPushButton* canvasSizeButton() const { return canvasSizeButton_; }
  QMenu* shapesMenu() const { return shapesMenu_; }
  QMenu* alignMenu() const { return alignMenu_; }
  QMenu* recordMenu() const { return recordMenu_; }
  QButtonGroup* renderingQualityChooser() const { return quality_; }
  // The identifiers in the order they stand.
  QStringList itemIdentifiers() const { return order_; }

  // Every item's enabled state from the rules; the align menu's items follow the align item.
  void validateItems();
  void reshowCanvasSizeInToolbar();

 private:
  QToolButton* addButton(const QString& identifier, const QString& labelKey, const QString& image);
  void forgetController();

  CompositionMainWindow& window_;
  WeakRef<CompositionMainWindowController> controller_;
  QHash<QString, QWidget*> items_;
  QStringList order_;
  QPushButton* canvasSizeButton_ = nullptr;
  QMenu* shapesMenu_ = nullptr;
  QMenu* alignMenu_ = nullptr;
  QMenu* recordMenu_ = nullptr;
  QButtonGroup* quality_ = nullptr;
};

}  // namespace tvx
