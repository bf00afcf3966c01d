#pragma once
// Background and separator views of the program's windows, window classes that change one
// answer of their base, and the overlay base view:
//  OneColorBackgroundView, ButtonBarBackgroundView, MainWindowFooterView, VerticalSeparatorView,
//  LightGradientBackgroundView, WhiteLine, MyDocView (flipped, opaque: a scroll view's document),
//  ActivatablePanel and DelayAnimationWindow (frameless windows that still take the keyboard),
//  OverlayView (the dimming base of the recording front-end's overlay views).

#include <QWidget>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class OverlayController;

class OneColorBackgroundView : public PaintedView {
  Q_OBJECT
 public:
  explicit OneColorBackgroundView(QWidget* parent = nullptr);
  void setBackgroundColor(const Color& c);
  const Color& backgroundColor() const { return backgroundColor_; }

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  Color backgroundColor_ = Color::calibratedWhite(2.0f / 3.0f, 1);
};

class ButtonBarBackgroundView : public PaintedView {
  Q_OBJECT
 public:
  explicit ButtonBarBackgroundView(QWidget* parent = nullptr);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  Image backgroundImage_;  // loaded on the first drawing
};

class MainWindowFooterView : public PaintedView {
  Q_OBJECT
 public:
  using PaintedView::PaintedView;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class VerticalSeparatorView : public PaintedView {
  Q_OBJECT
 public:
  using PaintedView::PaintedView;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class LightGradientBackgroundView : public PaintedView {
  Q_OBJECT
 public:
  explicit LightGradientBackgroundView(QWidget* parent = nullptr);
  void setDarkColor(const Color& c);
  void setLightColor(const Color& c);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  Color darkColor_ = Color::calibratedWhite(218.0f / 255, 1);
  Color lightColor_ = Color::calibratedWhite(247.0f / 255, 1);
};

class WhiteLine : public PaintedView {
  Q_OBJECT
 public:
  using PaintedView::PaintedView;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class MyDocView : public QWidget {
  Q_OBJECT
 public:
  explicit MyDocView(QWidget* parent = nullptr) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
  }
  // Qt's views are all flipped (y down); this one says so for code that asks.
  bool isFlipped() const { return true; }
};

// Frameless top-level windows that still become key (and, for the panel, main).
class ActivatablePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ActivatablePanel(QWidget* parent = nullptr)
      : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {}
  bool canBecomeKeyWindow() const { return true; }
  bool canBecomeMainWindow() const { return true; }
};

class DelayAnimationWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DelayAnimationWindow(QWidget* parent = nullptr)
      : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}
  bool canBecomeKeyWindow() const { return true; }
};

// The base of the views of the front-end's transparent overlay windows: the owning controller
// (not owned), a dim amount for the subclasses' dimming and the screen rect the window covers.
// It keeps the keyboard focus once it has it. It draws nothing itself.
class OverlayView : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayView(OverlayController* controller, QWidget* parent = nullptr);

  OverlayController* overlayController() const { return overlayController_; }
  float dimAmount() const { return dimAmount_; }
  // Stores the amount and redraws the whole view.
  void setDimAmount(float amount);
  // Stored only: the controller applies it at its next show.
  const Rect& displayRect() const { return displayRect_; }
  void setDisplayRect(const Rect& r) { displayRect_ = r; }
  bool acceptsFirstResponder() const { return true; }

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void keepFocus();

  OverlayController* overlayController_;
  float dimAmount_ = 0.5f;
  Rect displayRect_;
};

// A new picture: a rounded bar in the background colour and, inside it, the inset bar's left
// `fraction` filled with a vertical ramp from `start` to `end`.
Image progressImage(Size size, float inset, float fraction, const Color& background, const Color& start,
                    const Color& end);
// A new picture of the same size with `image` turned by `degrees` about its centre; what turns
// outside is cut off.
Image imageRotatedByDegrees(const Image& image, float degrees);

}  // namespace tvx
