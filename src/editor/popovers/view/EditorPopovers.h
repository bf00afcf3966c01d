#pragma once
// Three small pop-overs of the editor window:
//
// CompositionObjectsOverviewInspectorWindowController ("ObjectsOverview"): every object of the
// composition with name, start and kind, sorted by start and filtered by the editor window's
// search field, which keeps the keyboard (the overview never becomes key). The editor's
// selection is chosen at first; choosing rows selects their objects and moves the playhead to
// the middle of the first one.
//
// AudioScalingPopupWindow ("AudioScalingInspector"): a slider for 1 − the container's audio
// extent scale. It stays where it opens.
//
// ClipDragDurationInspectorWindow ("ClipDragDurationInspector"): the plain read-out of a clip's
// duration while it is trimmed; it follows the trimmed edge without animation and is never
// moved to keep it on the screen.
//
// ObjectsOverviewControls: the editor window's objects-overview button and search field, which
// swap places (fading) while the overview is open; at most one overview per window.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "editor/controls/view/PXInspectorWindow.h"
#include "editor/popovers/core/ObjectsOverview.h"
#include "platform/foundation/Object.h"

class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVariantAnimation;

namespace tvx {

class AquaSelectionTableView;
class CompositionMainWindowController;
class CompositionObjectsContainer;
class ObjectsOverviewModel;

class CompositionObjectsOverviewInspectorWindowController : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;
  ~CompositionObjectsOverviewInspectorWindowController() override;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const Ref<CompositionObjectsContainer>& container,
                           QLineEdit* searchField);
  QString nibName() const override { return QStringLiteral("ObjectsOverview"); }
  bool canBecomeKeyWindow() const override { return false; }
  void closeCurrentInspector(QObject* sender) override;

  const ObjectsOverviewList& list() const { return list_; }
  AquaSelectionTableView* tableView() const { return tableView_; }
  // The search text changed (the search field's binding).
  void setFilter(const QString& value);
  // The user chose these arranged rows.
  void chooseRows(const QList<qsizetype>& rows);

  static void registerNib();

 private:
  void showSelection();
  void tableSelectionChanged();

  WeakRef<CompositionObjectsContainer> container_;
  WeakRef<CompositionMainWindowController> windowController_;
  ObjectsOverviewList list_;
  ObjectsOverviewModel* model_ = nullptr;
  AquaSelectionTableView* tableView_ = nullptr;
  QPointer<QLineEdit> searchField_;
  bool reloading_ = false;
};

class AudioScalingPopupWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  static constexpr int kSliderSteps = 1000;

  using PXInspectorWindow::PXInspectorWindow;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, bool fromRight, const Ref<CompositionObjectsContainer>& container);
  bool initWithOriginPoint(Point origin, int direction, const Ref<CompositionObjectsContainer>& container) {
    return initWithOriginPoint(origin, direction == 3, container);
  }
  QString nibName() const override { return QStringLiteral("AudioScalingInspector"); }
  void makeSureWindowIsUnclipped() override {}

  // 1 − the container's audio extent scale; setting it sets the scale to 1 − v.
  float extent() const;
  void setExtent(float v);
  QSlider* slider() const { return slider_; }

  static void registerNib();

 private:
  WeakRef<CompositionObjectsContainer> container_;
  QSlider* slider_ = nullptr;
};

class ClipDragDurationInspectorWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction) override;
  QString nibName() const override { return QStringLiteral("ClipDragDurationInspector"); }
  void makeSureWindowIsUnclipped() override {}
  bool canBecomeKeyWindow() const override { return false; }

  // Shows the duration as "%02d:%02d:%02d.%02d".
  void setDuration(double seconds);
  QLabel* durationTextField() const { return durationTextField_; }

  static void registerNib();

 protected:
  PXSemiTransparentWindowContentView* makeContentView(int direction) override;

 private:
  QLabel* durationTextField_ = nullptr;
};

class ObjectsOverviewControls : public QWidget {
  Q_OBJECT
 public:
  explicit ObjectsOverviewControls(const Ref<CompositionMainWindowController>& windowController,
                                   QWidget* parent = nullptr);
  ~ObjectsOverviewControls() override;

  QToolButton* objectsOverviewButton() const { return button_; }
  QLineEdit* objectsSearchField() const { return searchField_; }
  bool searchWindowVisible() const { return searchWindowVisible_; }
  CompositionObjectsOverviewInspectorWindowController* overview() const { return overview_; }

  // Opens the overview at the button's centre (nothing while one is open).
  void showObjectsOverview();

 private:
  void objectsOverviewClosed();
  void startSwap();
  void animationDidEnd();

  WeakRef<CompositionMainWindowController> windowController_;
  QToolButton* button_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QPointer<CompositionObjectsOverviewInspectorWindowController> overview_;
  QPointer<QVariantAnimation> swap_;
  bool searchWindowVisible_ = false;
};

}  // namespace tvx
