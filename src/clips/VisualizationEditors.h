#pragma once
// The models of the two style editors that open as pop-overs from the inspectors: the window
// shows the presets menu, a name field, the fields of the selected style and, for click styles,
// an animated preview; these classes hold what the window shows and do what its controls ask.
//
// Flow: opening selects the given style and fills the presets menu (the kind controller's
// styles menu for the editor's document, with the choose action of this editor); choosing an
// item selects its style; "new", "duplicate" and "remove" go through the kind controller and
// select the result (removing the last style selects the first built-in one, which comes
// back); a font change from the font panel applies to the selected style unless it is built
// in; a change of the selected style's name rebuilds the menu. Edits reach the user defaults
// as they are made (the controller writes them); closing writes the defaults' file.
//
// The window is told through the hooks: `focusNameField` (the name field becomes first
// responder), `selectedFontChanged` (the shared font manager's selected font) and
// `presetMenuChanged` (the pop-up was rebuilt; `presetMenu` and `selectedPresetIndex` tell
// what to show). Main thread only.

#include <QFont>
#include <functional>

#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "clips/VisualizationMenu.h"

namespace tvx {

class CompositionDocument;

class BaseVisualizationEditor {
 public:
  explicit BaseVisualizationEditor(Ref<BaseVisualizationController> controller);
  virtual ~BaseVisualizationEditor();
  BaseVisualizationEditor(const BaseVisualizationEditor&) = delete;
  BaseVisualizationEditor& operator=(const BaseVisualizationEditor&) = delete;

  void open(const Ref<BaseVisualization>& style, const Ref<CompositionDocument>& document);
  bool isOpen() const { return open_; }
  // Stops observing, writes the defaults' file and ends the editor (nothing when not open).
  void close();

  const Ref<BaseVisualizationController>& controller() const { return controller_; }
  Ref<CompositionDocument> document() const { return document_.lock(); }
  Ref<BaseVisualization> currentlySelectedVisualization() const { return selected_; }
  virtual void setCurrentlySelectedVisualization(const Ref<BaseVisualization>& style);

  // ---- the presets pop-up
  const MenuDescription& presetMenu() const { return menu_; }
  // The selected item of the pop-up, -1 when none.
  qsizetype selectedPresetIndex() const { return selectedIndex_; }
  void setPresetPopup();

  // ---- actions
  void setVisualization(const MenuItemDescription& item);
  void addNewVisualization();
  void duplicateCurrentVisualization();
  void removeVisualization();
  // The font panel's change: `convert` turns the style's font into the new one.
  void changeFont(const std::function<QFont(const QFont&)>& convert);

  std::function<void()> focusNameField;
  std::function<void(const QFont&)> selectedFontChanged;
  std::function<void()> presetMenuChanged;

 protected:
  virtual QString duplicateNameFormatKey() const = 0;
  virtual bool focusesNameFieldAfterDuplicate() const { return true; }
  virtual QFont fontOf(const BaseVisualization& style) const = 0;
  virtual void setFontOf(BaseVisualization& style, const QFont& font) const = 0;
  // The pop-up item of the selected style: by identity here.
  virtual qsizetype indexOfSelectedStyle() const;
  // Observation of the selected style besides its name (subclasses).
  virtual void startObservingStyle(BaseVisualization&) {}
  virtual void stopObservingStyle(BaseVisualization&) {}
  void observeName(BaseVisualization& style);
  void stopObservingName(BaseVisualization& style);

  Ref<BaseVisualizationController> controller_;
  WeakRef<CompositionDocument> document_;
  Ref<BaseVisualization> selected_;
  MenuDescription menu_;
  qsizetype selectedIndex_ = -1;
  bool open_ = false;
};

// The click-style editor, with the animated preview bound to the selected style: strength,
// duration, size, filled, the left-button colour, the label switch, the label font and the
// click-count switch.
class MouseVisualizationEditor : public BaseVisualizationEditor {
 public:
  MouseVisualizationEditor();  // over the shared click-style controller
  explicit MouseVisualizationEditor(Ref<MouseVisualizationController> controller);
  ~MouseVisualizationEditor() override;

  // Also starts the preview.
  void openWithVisualization(const Ref<MouseVisualization>& style, const Ref<CompositionDocument>& document);
  MouseVisualizationPreview& preview() { return preview_; }

 protected:
  QString duplicateNameFormatKey() const override { return QStringLiteral("Copy_MouseVisualization_Name"); }
  QFont fontOf(const BaseVisualization& style) const override;
  void setFontOf(BaseVisualization& style, const QFont& font) const override;
  void startObservingStyle(BaseVisualization& style) override;
  void stopObservingStyle(BaseVisualization& style) override;

 private:
  void bindPreview(const MouseVisualization& style);
  MouseVisualizationPreview preview_;
};

// Told of the text-style editor's choices and edits: the text object panel and the keystroke
// panel that opened it.
class TextVisualizationChangeObserver {
 public:
  virtual ~TextVisualizationChangeObserver() = default;
  virtual void setTextVisualization(const Ref<TextVisualization>& style) { (void)style; }
  virtual void textVisualizationChanged() {}
};

// The text-style editor. With a change observer set it reports every selection (the observer
// gives its object the style) and every edit of the drawn key paths; without one it edits the
// style without reporting. The pop-up selects the item whose style has the selected style's
// identifier (a decoded copy of the same style counts).
class TextVisualizationEditor : public BaseVisualizationEditor {
 public:
  TextVisualizationEditor();  // over the shared text-style controller
  explicit TextVisualizationEditor(Ref<TextVisualizationController> controller);
  ~TextVisualizationEditor() override;

  // The observer is not owned; clear it before it goes away.
  void setChangeObserver(TextVisualizationChangeObserver* observer);
  TextVisualizationChangeObserver* changeObserver() const { return observer_; }
  void setCurrentlySelectedVisualization(const Ref<BaseVisualization>& style) override;

 protected:
  QString duplicateNameFormatKey() const override { return QStringLiteral("Copy_TextVisualization_Name"); }
  bool focusesNameFieldAfterDuplicate() const override { return false; }
  QFont fontOf(const BaseVisualization& style) const override;
  void setFontOf(BaseVisualization& style, const QFont& font) const override;
  qsizetype indexOfSelectedStyle() const override;
  void startObservingStyle(BaseVisualization& style) override;
  void stopObservingStyle(BaseVisualization& style) override;

 private:
  TextVisualizationChangeObserver* observer_ = nullptr;
  bool observingEdits_ = false;
};

}  // namespace tvx
