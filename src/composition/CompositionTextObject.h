#pragma once
// A block of text on the canvas: a visible object with a text (lines separated by "\n"), a
// text style and an auto-resize switch. It draws the picture the text rendering makes of its
// text in its rectangle (the frame and shadow of the style are part of that picture) and
// composites it like any visible object, through its effects at full quality.
//
// Auto-resize: while on, the rectangle follows the size the text needs (`requiredSize`: the
// text measured with the style plus twice the paddings, rounded up to whole points so that the
// measured line never wraps). Changes of the text, of the style or of any of the style's drawn
// values resize; a rectangle given any other size turns auto-resize off first. Resizing works
// at the composition time of the object's current movie time (its start plus the object time
// of the last drawing), keeps the centre and moves the rectangle back inside the canvas.
//
// The object observes exactly one style; its own copy of a style is registered with the
// container's style copies (the object keeps the style it was given). Text edits are not
// recorded for undo.

#include <QString>

#include "composition/CompositionRectangularObject.h"

namespace tvx {

class TextVisualization;
struct TextAttributes;

class CompositionTextObject : public CompositionRectangularObject {
  TVX_OBJECT(CompositionTextObject, CompositionRectangularObject)
 public:
  CompositionTextObject();
  ~CompositionTextObject() override;

  // The visible-object initialiser, then: text "Text Object", rectangle (0, 0, 256, 64) at
  // time 0, the inspector groups, the name "New Text", the first built-in style (by name) of
  // the shared text-style controller, and auto-resize on (without resizing yet).
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // The visible-object copy with the same text and style; auto-resize starts off.
  Ref<CompositionBaseObject> copy() const override;

  QString text() const { return text_; }
  // A text that is not empty also names the object (its first line).
  void setText(const QString& text);
  Ref<TextVisualization> textVisualization() const { return textVisualization_; }
  // A null style is ignored.
  void setTextVisualization(const Ref<TextVisualization>& style);
  bool autoResizeMode() const { return autoResizeMode_; }
  void setAutoResizeMode(bool on);

  const TextAttributes& attributes() const;
  QFont font() const;
  Size originalSize() const override;
  Size requiredSize() const { return originalSize(); }
  // Nothing when the rectangle at t already has the required size.
  void resizeToRequiredSizeAtTime(CompositionTime t);
  void setRectForTime(const Rect& rect, CompositionTime t) override;

  bool wantsRectSetInsteadOfScaling() const override { return true; }
  bool wantsNonProportionalResizingByDefault() const override { return true; }
  bool alsoWantsEndSetWhenMovingInTime() const override { return true; }
  void sequencerLightColor(Color* light, Color* dark) const override;

  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override;

  void observeValueForKeyPath(const QString& keyPath, Object* object, const KeyValueChange& change,
                              void* context) override;

 private:
  void addObservers();
  void removeObservers();
  // The composition time auto-resize works at.
  CompositionTime resizeTime() const;
  void setAutoResizeField(bool on) { setAndNotify(autoResizeMode_, on, QStringLiteral("autoResizeMode")); }

  QString text_;
  Ref<TextVisualization> textVisualization_;
  bool autoResizeMode_ = false;
  bool observing_ = false;
};

}  // namespace tvx
