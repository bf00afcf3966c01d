#pragma once
// The two style editors, opened as pop-overs from the style groups of the inspector: the
// presets pop-up (built-in, the user's and the document's styles), the selected style's name and
// fields, and buttons that add, duplicate and remove a style and show the shared font panel. The
// click-style editor also shows the animated click preview. Closing, or losing the keyboard,
// writes every edit into the user defaults; the pop-over then emits closed() (its will-close).
//
// The flow lives in the editor models (clips/VisualizationEditors.h); these windows show them.

#include <QPointer>

#include "clips/VisualizationEditors.h"
#include "editor/controls/view/PXInspectorWindow.h"
#include "editor/controls/view/ValueControls.h"
#include "platform/ui/PaintedView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QSpinBox>

namespace tvx {


// Registers the nibs "MouseClickVisualizationConfiguration" and "TextVisualizationConfiguration"
// (once; again is harmless).
void registerVisualizationInspectorWindows();

// The animated click of the click-style editor, drawn from its preview model.
class MouseVisualizationPreviewView : public PaintedView {
  Q_OBJECT
 public:
  MouseVisualizationPreviewView(MouseVisualizationPreview& preview, QWidget* parent = nullptr);
  ~MouseVisualizationPreviewView() override;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  MouseVisualizationPreview& preview_;
};

class VisualizationInspectorWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;
  ~VisualizationInspectorWindow() override;

  virtual BaseVisualizationEditor& editor() = 0;
  QComboBox* presetPopup() const { return presetPopup_; }
  QLineEdit* visualizationNameField() const { return nameField_; }
  Ref<BaseVisualization> selectedVisualization() { return editor().currentlySelectedVisualization(); }

  // The font panel: one non-modal font dialog for the program.
  static QFontDialog* sharedFontPanel();
  void editFont();
  void changeFont(const QFont& font);

  void closeCurrentInspector(QObject* sender) override;
  void resignedKey() { closeCurrentInspector(this); }

 signals:
  // The selected style changed (a choice in the pop-up, a new, duplicated or removed style).
  void currentlySelectedVisualizationChanged();

 protected:
  // The common part of opening: the editor's hooks, the controls' actions, the close widget.
  bool openEditor(Point origin, int direction, CompositionDocument* document);
  // Shows the selected style's fields in the controls (subclasses: their own fields).
  virtual void takeValuesFromStyle();
  void changeEvent(QEvent* event) override;
  // Runs `edit` unless the controls are being filled from the style.
  template <class F> void edited(F&& edit) {
    if (!filling_) edit();
  }
  void findCommonControls();

  QPointer<QComboBox> presetPopup_;
  QPointer<QLineEdit> nameField_;
  bool filling_ = false;

 private:
  void presetMenuChanged();
  Object* lastSelected_ = nullptr;  // compared only, never followed
  bool wasKey_ = false;
  bool closed_ = false;
};

class MouseClickVisualizationInspectorWindow : public VisualizationInspectorWindow {
  Q_OBJECT
 public:
  using VisualizationInspectorWindow::VisualizationInspectorWindow;
  ~MouseClickVisualizationInspectorWindow() override;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const Ref<MouseVisualization>& style,
                           CompositionDocument* document);
  QString nibName() const override { return QStringLiteral("MouseClickVisualizationConfiguration"); }
  BaseVisualizationEditor& editor() override { return editor_; }
  Ref<MouseVisualization> currentlySelectedVisualization() const {
    return std::dynamic_pointer_cast<MouseVisualization>(editor_.currentlySelectedVisualization());
  }
  MouseVisualizationPreviewView* mouseClickPreviewView() const { return previewView_; }

 protected:
  void takeValuesFromStyle() override;

 private:
  friend void registerVisualizationInspectorWindows();
  static QWidget* buildNib(PXInspectorWindow& owner);
  MouseVisualizationEditor editor_;
  QPointer<MouseVisualizationPreviewView> previewView_;
  QPointer<QSpinBox> strength_;
  QPointer<QDoubleSpinBox> duration_, size_;
  QPointer<QCheckBox> filled_, showButtonName_;
  QPointer<ColorWell> leftColor_, rightColor_;
};

class TextVisualizationInspectorWindow : public VisualizationInspectorWindow {
  Q_OBJECT
 public:
  using VisualizationInspectorWindow::VisualizationInspectorWindow;
  ~TextVisualizationInspectorWindow() override;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const Ref<TextVisualization>& style,
                           CompositionDocument* document);
  QString nibName() const override { return QStringLiteral("TextVisualizationConfiguration"); }
  BaseVisualizationEditor& editor() override { return editor_; }
  Ref<TextVisualization> currentlySelectedVisualization() const {
    return std::dynamic_pointer_cast<TextVisualization>(editor_.currentlySelectedVisualization());
  }
  // The panel told of every choice and edit (not owned; cleared before it goes).
  void setChangeObserver(TextVisualizationChangeObserver* observer) { editor_.setChangeObserver(observer); }

  QDoubleSpinBox* fontSizeField() const { return fontSize_; }

 protected:
  void takeValuesFromStyle() override;

 private:
  friend void registerVisualizationInspectorWindows();
  static QWidget* buildNib(PXInspectorWindow& owner);
  TextVisualizationEditor editor_;
  QPointer<QDoubleSpinBox> fontSize_, horizontalPadding_, verticalPadding_, cornerRadius_;
  QPointer<QComboBox> alignment_, verticalAlignment_, appearMode_;
  QPointer<ColorWell> color_, backgroundColor_;
  QPointer<QCheckBox> drawsBackground_, drawsShadow_, drawsFrame_;
};

}  // namespace tvx
