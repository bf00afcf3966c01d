#pragma once
// The canvas's in-place text editor: a plain-text field laid over one text object, its value
// bound to the object's "text" (every keystroke goes straight into the object, and a change of
// the text from elsewhere shows in the field). Return, Enter and Tab end the editing, and so
// does the field losing the keyboard. Only one text object is edited at a time; nothing opens
// while playback runs.
//
// The canvas view owns one editor and tells it how canvas rectangles map onto its own widget
// coordinates; the field is a child of the canvas widget.

#include <QPlainTextEdit>
#include <functional>
#include <memory>

#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionTextObject;
namespace ui {
class Bindings;
}

// The field: a plain-text view that ends editing on Return, Enter, Tab and focus loss.
class CanvasTextField : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CanvasTextField(QWidget* parent);

 signals:
  // The text-did-end-editing notice of the field.
  void editingEnded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool ended_ = false;
};

class CanvasTextEditor {
 public:
  struct Hooks {
    // Canvas rectangle (y up) → rectangle in the canvas widget's coordinates (y down).
    std::function<QRectF(const Rect&)> widgetRectForCanvasRect;
    std::function<bool()> isPlaying;
    std::function<CompositionTime()> currentTime;
    // The canvas redraws (handles of the edited object change kind; its text changed).
    std::function<void()> redraw;
  };

  CanvasTextEditor(QWidget* canvas, Hooks hooks);
  ~CanvasTextEditor();
  CanvasTextEditor(const CanvasTextEditor&) = delete;
  CanvasTextEditor& operator=(const CanvasTextEditor&) = delete;

  // Opens the field over the object (another object's editing ends first); nothing while
  // playing.
  void startEditingTextOfTextObject(const Ref<CompositionTextObject>& object);
  // Closes the field, keeping the text as typed. YES in every case.
  bool stopEditingTextOfTextObject();

  Ref<CompositionTextObject> currentlyRenamingTextObject() const { return object_.lock(); }
  CanvasTextField* renamingTextView() const { return field_; }

 private:
  void placeField();

  QWidget* canvas_;
  Hooks hooks_;
  WeakRef<CompositionTextObject> object_;
  CanvasTextField* field_ = nullptr;
  std::unique_ptr<ui::Bindings> bindings_;
  bool stopping_ = false;
};

}  // namespace tvx
