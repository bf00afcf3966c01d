#pragma once
// The small value controls of the inspector's groups and panels:
//  ColorWell     a colour swatch; clicking it makes it the active well of the one shared,
//                non-modal colour panel (with alpha); the panel's changes go to the active well
//  FloatSlider   a horizontal slider over a float range
//  Stepper       up and down arrows that step a float value by an increment within a range
//  NumberField   a number field that commits on Return and when it loses the keyboard; text that
//                is not a finite number changes nothing and the field shows its value again.
//                (The editor window hands the keyboard to the timeline after Return in any of
//                its text fields, CompositionMainWindow::eventFilter.)
//
// Every control tells of a change the user made (`valueChanged`, `colorChanged`, `committed`);
// a value set from code (setFloatValue, setColor) tells nothing, so a group that re-reads its
// object does not write the values back.

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>
#include <optional>

#include "platform/graphics/Color.h"

class QColorDialog;
class QToolButton;

namespace tvx {

class ColorWell : public QWidget {
  Q_OBJECT
 public:
  explicit ColorWell(QWidget* parent = nullptr);
  ~ColorWell() override;

  const Color& color() const { return color_; }
  // Shows the colour; the shared panel follows when this well is the active one.
  void setColor(const Color& c);
  bool isActive() const { return activeWell() == this; }
  // Makes this the panel's well and shows the panel with its colour; deactivates the other.
  void activate();
  void deactivate();

  // The one colour panel of the program (non-modal, with alpha), made on first use.
  static QColorDialog* sharedColorPanel();
  // The well the panel's changes go to, or nullptr.
  static ColorWell* activeWell();

 signals:
  // The user chose a colour in the panel for this well.
  void colorChanged(const tvx::Color& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void panelColorChanged(const QColor& c);
  Color color_ = Color::blackColor();
  bool settingPanel_ = false;
};

class FloatSlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr int kSteps = 10000;
  explicit FloatSlider(QWidget* parent = nullptr);
  void setFloatRange(float minimum, float maximum);
  float minimumFloat() const { return min_; }
  float maximumFloat() const { return max_; }
  // Clamped into the range; NaN shows the minimum.
  void setFloatValue(float v);
  float floatValue() const;

 signals:
  // The user moved the slider (dragging, clicking the track, the keyboard).
  void floatValueChanged(float value);

 private:
  int toSteps(float v) const;
  float min_ = 0, max_ = 1;
};

class Stepper : public QWidget {
  Q_OBJECT
 public:
  explicit Stepper(QWidget* parent = nullptr);
  void setFloatRange(float minimum, float maximum) { min_ = minimum; max_ = maximum; setFloatValue(value_); }
  void setIncrement(float increment) { increment_ = increment; }
  float increment() const { return increment_; }
  void setFloatValue(float v);
  float floatValue() const { return value_; }
  // One step up (+1) or down (−1), as a click on the arrow does.
  void step(int direction);
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  void floatValueChanged(float value);

 private:
  QToolButton* up_;
  QToolButton* down_;
  float min_ = -1e9f, max_ = 1e9f, increment_ = 1, value_ = 0;
};

class NumberField : public QLineEdit {
  Q_OBJECT
 public:
  explicit NumberField(QWidget* parent = nullptr);
  // Shows a value (with up to `decimals` digits after the point, trailing zeros dropped).
  void setFloatValue(float v);
  float floatValue() const { return value_; }
  void setDecimals(int decimals) {
    decimals_ = decimals;
    shown_ = false;
    setFloatValue(value_);
  }
  // Ends an edit as Return or the loss of the keyboard does: a finite number is committed, any
  // other text puts the shown value back. Answers whether a value was committed.
  bool commitEditing();
  // The number a text stands for: finite numbers only (no NaN, no infinities, no words).
  static std::optional<float> parseNumber(const QString& text);
  // The text the field shows. While the field only shows a value, the line edit's own text may
  // lag behind it (see paintEvent); this is always what the user sees.
  QString text() const { return textPending_ ? pendingText_ : QLineEdit::text(); }

 signals:
  // The user committed a number (the field already shows it).
  void committed(float value);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString format(float v) const;
  // Hands a pending text to the line edit, before anything edits, selects or reads it there.
  void syncText();
  // Draws the pending text exactly where the line edit would; false when it would not fit.
  bool paintPendingText();
  float value_ = 0;
  int decimals_ = 2;
  bool shown_ = false;        // the text shows value_
  bool textPending_ = false;  // pendingText_ is shown but not yet the line edit's text
  QString pendingText_;
};

}  // namespace tvx
