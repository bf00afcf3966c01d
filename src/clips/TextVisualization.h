#pragma once
// The text style: font and colour of a text, its horizontal and vertical alignment in its box,
// whether it is shown at once or typed in letter by letter, the padding between text and box,
// and an embedded visible-object key frame (attached to no object) that carries the box's
// background, frame, shadow and corner radius. Text objects and the keystroke overlay draw
// with it (TextRendering.h).
//
// Archive keys, after the base keys: "key_font", "fontColor", "state", "key_textAlignment",
// "key_verticalTextAlignment", "key_textAppearMode", "key_horizontalTextPadding",
// "key_verticalTextPadding". The drawing attributes are not archived; they are computed again
// from font, colour and alignment whenever one of them (or the state) is set or decoded.

#include <QFont>
#include <QStringList>

#include "clips/BaseVisualization.h"
#include "composition/CompositionRectangularState.h"
#include "platform/graphics/Color.h"

namespace tvx {

// What text is drawn with: font, colour and paragraph alignment (Qt alignment flags; text
// wraps at word boundaries).
struct TextAttributes {
  QFont font;
  Color foregroundColor;
  int alignment = Qt::AlignLeft;
  bool wrapsWords = true;
};

class TextVisualization : public BaseVisualization {
  TVX_OBJECT(TextVisualization, BaseVisualization)
 public:
  enum Alignment { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignJustified = 3 };
  enum VerticalAlignment { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };
  enum AppearMode { kAppearAtOnce = 0, kAppearLetterByLetter = 1 };

  // System font of 24 points, colour device RGB (0.9, 0.9, 0.9), left and top, all at once, no
  // padding; a background of device RGB (0.8, 0.8, 0.8, 0.8); frame off (5 points, dark grey);
  // shadow off (180°, black, distance 5, radius 3, opacity 0.5).
  void init() override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // The base copy with every field and a copy of the state.
  Ref<BaseVisualization> copy() const override;
  QStringList archivedKeyPaths() const override;
  // What editors and text objects observe on a style, in this order.
  static QStringList observableKeyPaths();

  QFont font() const { return font_; }
  void setFont(const QFont& font);
  // Stored in RGB components (blended with black at fraction 0).
  Color color() const { return fontColor_; }
  void setColor(const Color& color);
  int alignment() const { return alignment_; }
  void setAlignment(int alignment);
  int verticalAlignment() const { return verticalAlignment_; }
  void setVerticalAlignment(int alignment) {
    setAndNotify(verticalAlignment_, alignment, QStringLiteral("verticalAlignment"));
  }
  int appearMode() const { return appearMode_; }
  void setAppearMode(int mode) { setAndNotify(appearMode_, mode, QStringLiteral("appearMode")); }
  float horizontalPadding() const { return horizontalPadding_; }
  void setHorizontalPadding(float padding);
  float verticalPadding() const { return verticalPadding_; }
  void setVerticalPadding(float padding);
  // Never null; a null state is refused.
  Ref<CompositionRectangularState> state() const { return state_; }
  void setState(const Ref<CompositionRectangularState>& state);

  const TextAttributes& attributes() const { return attributes_; }
  void recacheAttributes();

  // The embedded state of a new style.
  static Ref<CompositionRectangularState> makeInitialState();

 private:
  QFont font_;
  Color fontColor_;
  qint32 alignment_ = 0;
  qint32 verticalAlignment_ = 0;
  qint32 appearMode_ = 0;
  float horizontalPadding_ = 0;
  float verticalPadding_ = 0;
  Ref<CompositionRectangularState> state_;
  TextAttributes attributes_;
};

class TextVisualizationController : public BaseVisualizationController {
  TVX_OBJECT(TextVisualizationController, BaseVisualizationController)
 public:
  static Ref<TextVisualizationController> sharedInstance();
  static void setSharedInstance(const Ref<TextVisualizationController>& controller);

  QString userDefaultsKey() const override { return QStringLiteral("textVisualizations"); }
  const ClassInfo& visualizationClass() const override { return TextVisualization::staticClass(); }
  // "Tavolux 1" and "Tavolux 2", both built-in.
  void generateStandardVisualizations() override;
  QList<Ref<BaseVisualization>> visualizationsDocument(const Ref<CompositionDocument>& document) const override;
};

}  // namespace tvx
