#pragma once
// The area-selection window: a frameless window over one whole screen whose content view
// shows and edits the rectangle to record, an inspector panel beside it with the typed
// position and size, the presets, the aspect-ratio lock, the safe areas, the display chooser
// and Record and Cancel, and the magnifier shown while the mouse is pressed.
//
// The window sits above ordinary windows and never takes the keyboard; the panel is a tool
// window transient for it, so it stays above it and takes the keys. Without a compositor the
// window paints, under its shade, the screen as it was read back before the window opened.
//
// The attribute rules are AreaSelectionModel's and the presets' AreaPresets' (area/core).

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "frontend/area/core/AreaPresets.h"
#include "frontend/area/core/AreaSelectionModel.h"
#include "frontend/area/view/AreaSelectionWindowContentView.h"
#include "platform/display/Screens.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTableWidget;

namespace tvx {

class ActivatablePanel;
class AreaSelectionMagnificationView;
class AreaSelectionMagnificationWindow;
class AreaSelectionWindow;
class Timer;
class UserDefaults;

class AreaSelectionWindowDelegate {
 public:
  virtual ~AreaSelectionWindowDelegate() = default;
  virtual void fixedAreaRecordStart(AreaSelectionWindow* window) = 0;
  virtual void fixedAreaRecordCancelled(AreaSelectionWindow* window) = 0;
  // The user chose another display (fromDrag NO) or dragged the selection onto one (YES).
  virtual void reshowAreaSelectionOnDisplayAtIndex(int index, bool fromDrag) = 0;
};

class AreaSelectionWindow : public QWidget, public AreaSelectionViewHost {
  Q_OBJECT
 public:
  // The window over `screens[screenIndex]`, the content view's first selection `rect`.
  // `defaults` holds the custom presets (the standard user defaults when null).
  AreaSelectionWindow(const QList<Screen>& screens, int screenIndex, const Rect& rect,
                      AreaSelectionWindowDelegate* delegate, UserDefaults* defaults = nullptr);
  ~AreaSelectionWindow() override;

  // ---- the area ----
  void setRecordRect(const Rect& r) { model_.setRecordRect(r); }
  int recordXPosition() const { return model_.recordXPosition(); }
  int recordYPosition() const { return model_.recordYPosition(); }
  int recordWidth() const { return model_.recordWidth(); }
  int recordHeight() const { return model_.recordHeight(); }
  void setRecordXPosition(int v) { model_.setRecordXPosition(v); }
  void setRecordYPosition(int v) { model_.setRecordYPosition(v); }
  void setRecordWidth(int v) { model_.setRecordWidth(v); }
  void setRecordHeight(int v) { model_.setRecordHeight(v); }
  int reverseYPosition() const { return model_.reverseYPosition(); }
  QString currentAspectRatioName() const;
  Rect screenRect() const { return originalScreenRect_; }
  const Screen& screen() const { return screen_; }
  AreaSelectionWindowContentView* selectionView() const { return resizeView_; }
  area::AreaSelectionModel& model() { return model_; }

  // ---- AreaSelectionViewHost ----
  bool allowsUserDefinedSize() const override { return model_.allowsUserDefinedSize(); }
  bool lockAspectRatio() const override { return model_.lockAspectRatio(); }
  int aspectRatioType() const override { return model_.aspectRatioType(); }
  Rect screenFrame() const override { return Rect::fromQt(screen_.frame); }
  void mouseDownInSelectionViewAtPoint(Point p) override;
  void mouseDraggedInSelectionView(Point p) override;
  void mouseDraggedInSelectionViewToRect(Point p, const Rect& selection) override;
  void mouseUpInSelectionView() override;
  void reselectDisplayWithPoint(Point global) override;

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const;
  // Shows the window and the panel; the content view rebuilds its tracking areas.
  void makeKeyAndOrderFront();
  // Stops the animation and closes the panel and the magnifier and the window.
  void closeWindow();
  bool currentlyDragging() const { return currentlyDragging_; }
  Point magnificationWindowOffset() const { return {offsetX_, offsetY_}; }
  void repositionMagnificationWindowForMouseAtPoint(Point p);

  // ---- panel actions ----
  void startRecord();
  void cancelRecord();
  void displaySelectionChanged(int index);

  // ---- presets ----
  void setFromPreset(int chooserIndex);
  void setPreset(int tag);
  void setCustomPreset(const area::CustomPreset& preset);
  void rebuildPresetsMenu();
  void saveAsPreset();
  void savePresetOK();
  void savePresetCancel();
  void manageCustomSettings();
  void manageCustomSettingsDone();
  void removePreset();
  const QList<area::CustomPreset>& customSettings() const { return customSettings_; }
  // The presets table: rows, cell texts and the rename of a name cell.
  int numberOfRowsInTableView() const { return int(customSettings_.size()); }
  QString tableObjectValue(const QString& column, int row) const;
  void tableSetObjectValue(const QString& value, const QString& column, int row);
  void tableViewSelectionChanged();
  bool isManagingPresets() const;

  // ---- the panel's controls (for tests and screenshots) ----
  ActivatablePanel* inspectorPanel() const;
  AreaSelectionMagnificationWindow* magnificationWindow() const;
  AreaSelectionMagnificationView* magnificationView() const { return magnificationView_; }
  QComboBox* presetChooserPopup() const { return presetChooserPopup_; }
  QComboBox* displayChooserPopupButton() const { return displayChooserPopupButton_; }
  QLineEdit* recordWidthField() const { return recordWidthField_; }
  QLineEdit* recordHeightField() const { return recordHeightField_; }
  QLineEdit* recordPositionX() const { return recordPositionX_; }
  QLineEdit* recordPositionY() const { return recordPositionY_; }
  QLineEdit* presetSaveNameTextField() const { return presetSaveNameTextField_; }
  QCheckBox* savePositionInPresetCheckbox() const { return savePositionInPresetCheckbox_; }
  QDialog* savePresetPanel() const { return savePresetPanel_; }
  QTableWidget* presetsTableView() const { return presetsTableView_; }
  QPushButton* removePresetButton() const { return removePresetButton_; }

  // The refused-action beep (the system's unless a test sets it).
  static void setBeepHandler(std::function<void()> beep);

 private:
  void buildInspector();
  void buildManageView();
  void buildSavePanel();
  void fillDisplayChooser();
  void refreshFields(const QString& key);
  void refreshDetails();
  void fieldEdited(QLineEdit* field, area::AreaField which, const QString& text);
  void fieldEditingFinished(QLineEdit* field, area::AreaField which);
  void reloadPresetsTable();
  void crossFade(QWidget* to);
  static void beep();

  Screen screen_;
  QList<Screen> screens_;
  AreaSelectionWindowDelegate* delegate_;
  UserDefaults* defaults_;
  area::AreaSelectionModel model_;
  Rect originalScreenRect_;
  AreaSelectionWindowContentView* resizeView_ = nullptr;
  AreaSelectionMagnificationView* magnificationView_ = nullptr;
  QPointer<AreaSelectionMagnificationWindow> magnificationWindow_;
  QPointer<ActivatablePanel> inspectorPanel_;
  QWidget* inspectorContentView_ = nullptr;
  QWidget* inspectorContentManagePresetsView_ = nullptr;
  QStackedLayout* panelStack_ = nullptr;
  QLabel* inspectorDetailsView_ = nullptr;
  QComboBox* presetChooserPopup_ = nullptr;
  QComboBox* aspectRatioPopup_ = nullptr;
  QCheckBox* lockAspectRatioCheckbox_ = nullptr;
  QComboBox* safeAreaPopup_ = nullptr;
  QComboBox* displayChooserPopupButton_ = nullptr;
  QLineEdit* recordWidthField_ = nullptr;
  QLineEdit* recordHeightField_ = nullptr;
  QLineEdit* recordPositionX_ = nullptr;
  QLineEdit* recordPositionY_ = nullptr;
  QDialog* savePresetPanel_ = nullptr;
  QCheckBox* savePositionInPresetCheckbox_ = nullptr;
  QLineEdit* presetSaveNameTextField_ = nullptr;
  QTableWidget* presetsTableView_ = nullptr;
  QPushButton* removePresetButton_ = nullptr;
  std::shared_ptr<Timer> animationTimer_;
  float offsetX_ = 0;
  float offsetY_ = 0;
  bool currentlyDragging_ = false;
  bool refreshingControls_ = false;
  bool closed_ = false;
  QList<area::CustomPreset> customSettings_;
};

// The display chooser's text of a screen: "<product name> (<description>)".
QString displayChooserTitle(const Screen& screen);

}  // namespace tvx
