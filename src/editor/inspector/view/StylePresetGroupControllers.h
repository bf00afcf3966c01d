#pragma once
// The three style groups of the inspector: the text group of a text object, the cursor and
// click group and the key group of a screen recording clip. Each shows a pop-up of the style
// presets (built-in, the user's and the document's), selected by the identifier of the style in
// use, and an edit button that opens the preset editor as a pop-over at the pop-up's left edge.
// A style chosen in the editor reaches the group at once; when the editor closes the pop-up is
// rebuilt, so styles added, removed or renamed there show. A group that ends while its editor
// is open detaches from it and is never called by it again. The overlay switches are animated
// values written at the group's time.

#include <QMetaObject>
#include <QPointer>

#include "clips/VisualizationEditors.h"
#include "clips/VisualizationMenu.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "editor/inspector/view/VisualizationInspectorWindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

namespace tvx {

class CompositionMovieTrackObject;
class CompositionTextObject;

class StylePresetGroupViewController : public InspectorGroupViewController {
  TVX_OBJECT(StylePresetGroupViewController, InspectorGroupViewController)
 public:
  ~StylePresetGroupViewController() override;

  void nibDidLoad() override;
  void setCompositionDocument(const Ref<CompositionDocument>& document) override;
  void removeObservers() override;

  // The style the group's object uses now, and the controller of its kind.
  virtual Ref<BaseVisualization> visualizationInUse() const { return nullptr; }
  virtual Ref<BaseVisualizationController> visualizationsController() const { return nullptr; }
  // The pop-up's action: the chosen item's style.
  void setVisualization(const MenuItemDescription& item);
  // Gives the object the style (the group's preset setter), then rebuilds the pop-up.
  virtual void storeVisualization(const Ref<BaseVisualization>&) {}

  void rebuildVisualizationsPopup();
  const MenuDescription& presetMenu() const { return menu_; }
  QComboBox* visualizationPresetPopup() const { return popup_; }
  // Opens the preset editor beside the pop-up (nothing while one is open).
  void editPresets();
  VisualizationInspectorWindow* presetEditor() const { return editor_; }

 protected:
  // Makes the editor for the style at a y-up screen point; null when it cannot be made.
  virtual VisualizationInspectorWindow* makePresetEditor(QWidget*, Point, const Ref<BaseVisualization>&) {
    return nullptr;
  }
  // Connects to the open editor (the change observer, the selection), and detaches again.
  virtual void attachToEditor(VisualizationInspectorWindow&) {}
  virtual void detachFromEditor(VisualizationInspectorWindow&) {}
  void detachEditor();
  // The editor is closing: detach, then rebuild the pop-up.
  void presetEditorClosing();

  QPointer<QComboBox> popup_;
  QPointer<VisualizationInspectorWindow> editor_;
  QList<QMetaObject::Connection> editorConnections_;
  MenuDescription menu_;
};

// The groups of text styles (the text group and the key group): their editor is the text-style
// editor, with the group as its change observer.
class TextStyleGroupViewController : public StylePresetGroupViewController, public TextVisualizationChangeObserver {
  TVX_OBJECT(TextStyleGroupViewController, StylePresetGroupViewController)
 public:
  Ref<BaseVisualizationController> visualizationsController() const override;
  void storeVisualization(const Ref<BaseVisualization>& style) override;

 protected:
  VisualizationInspectorWindow* makePresetEditor(QWidget* mainWindow, Point origin,
                                                 const Ref<BaseVisualization>& style) override;
  void attachToEditor(VisualizationInspectorWindow& editor) override;
  void detachFromEditor(VisualizationInspectorWindow& editor) override;
};

class TextPropertiesViewController : public TextStyleGroupViewController {
  TVX_OBJECT(TextPropertiesViewController, TextStyleGroupViewController)
 public:
  void nibDidLoad() override;
  void takeValuesFromObject() override;
  Ref<BaseVisualization> visualizationInUse() const override;
  void setTextVisualization(const Ref<TextVisualization>& style) override;
  void autoResizeModeChanged(bool on);
  bool textfieldIsForProperty(const QWidget* field) const override;
  bool wantsTextFieldEditorAsFieldEditor(const QWidget* field) const override;

 private:
  QPointer<QPlainTextEdit> textField_;
  QPointer<QCheckBox> autoResize_;
};

class MouseCursorVisualizationPropertiesViewController : public StylePresetGroupViewController {
  TVX_OBJECT(MouseCursorVisualizationPropertiesViewController, StylePresetGroupViewController)
 public:
  void nibDidLoad() override;
  void takeValuesFromObject() override;
  void currentObjectChanged() override;
  Ref<BaseVisualization> visualizationInUse() const override;
  Ref<BaseVisualizationController> visualizationsController() const override;
  void storeVisualization(const Ref<BaseVisualization>& style) override;
  void setMouseVisualization(const Ref<MouseVisualization>& style);
  // The kind pop-up's choice by tag (0 recorded cursor, 1 arrow, 2 ring, 3 dot).
  void mouseCursorKindChanged(int tag);

 protected:
  VisualizationInspectorWindow* makePresetEditor(QWidget* mainWindow, Point origin,
                                                 const Ref<BaseVisualization>& style) override;
  void attachToEditor(VisualizationInspectorWindow& editor) override;

 private:
  void fillKindPopup();
  QPointer<QCheckBox> showCursor_, showEvents_;
  QPointer<QComboBox> kindPopup_;
  const Object* kindsFor_ = nullptr;  // the clip the kind pop-up was filled for (compared only)
};

class KeyVisualizationPropertiesViewController : public TextStyleGroupViewController {
  TVX_OBJECT(KeyVisualizationPropertiesViewController, TextStyleGroupViewController)
 public:
  void nibDidLoad() override;
  void takeValuesFromObject() override;
  Ref<BaseVisualization> visualizationInUse() const override;
  void setTextVisualization(const Ref<TextVisualization>& style) override;
  void textVisualizationChanged() override;
  bool canVisualizeKeystrokes() const;
  bool canVisualizeModifiers() const;

 private:
  QPointer<QCheckBox> modifiers_, keystrokes_;
};

// Registers the three classes and the builders of their nibs (once; again is harmless).
void registerStylePresetGroups();

}  // namespace tvx
