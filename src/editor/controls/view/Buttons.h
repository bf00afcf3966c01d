#pragma once
// The program's own buttons:
//  RolloverButton     a picture that fades to its rollover picture while the pointer is over it
//                     (0.025 s steps on a Timer of the current clock), a title under it, and a
//                     pressed picture made from both.
//  CompositionButton  a segment of the controller bar: segment background, icon (blue in the on
//                     state, half opacity when disabled) and separators; fires on a release
//                     inside after a press, also after being dragged out and back.
//  PXButtonCell       a push button with a dark inset look when on and a bold white title.

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <memory>

#include "editor/controls/core/ControlRules.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class Timer;

class RolloverButton : public PaintedView {
  Q_OBJECT
 public:
  explicit RolloverButton(QWidget* parent = nullptr);
  ~RolloverButton() override;

  void setBaseImage(const Image& base, const Image& rollover);
  void setTitle(const QString& title);
  QString title() const { return title_; }
  // The action; it gets the button.
  void setTarget(std::function<void(RolloverButton*)> action) { action_ = std::move(action); }
  double currentAnimationProgress() const { return fade_.progress(); }
  bool isFading() const { return fade_.running(); }
  double fadeStep() const { return fade_.step(); }
  const Image& mouseDownImage() const { return mouseDownImage_; }
  // The pressed picture: the base desaturated through a fixed grey in the colour blend mode,
  // the rollover picture over it.
  static Image makeMouseDownImage(const Image& base, const Image& rollover);

 signals:
  void clicked();

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void startFade();
  void removeTimer();

  QString title_;
  Image baseImage_, rolloverImage_, mouseDownImage_;
  controls::RolloverFade fade_;
  std::shared_ptr<Timer> animationTimer_;
  bool mouseDownInside_ = false;
  std::function<void(RolloverButton*)> action_;
};

class CompositionButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CompositionButton(QWidget* parent = nullptr);

  void setButtonType(int type);
  int buttonType() const { return buttonType_; }
  void setImage(const Image& icon);
  const Image& buttonImageOn() const { return buttonImageOn_; }
  void setState(int state);
  int state() const { return state_; }
  void setButtonEnabled(bool enabled);
  bool showsPressed() const { return press_.showsPressed(); }
  // The action; it gets the button.
  void setTarget(std::function<void(CompositionButton*)> action) { action_ = std::move(action); }

  // The class pictures, loaded once.
  static const Image& leftImage(bool pressed);
  static const Image& middleImage(bool pressed);
  static const Image& rightImage(bool pressed);
  static const Image& separatorImage(bool pressed);
  static const Image& singleImage(bool pressed);

 signals:
  void fired();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  int buttonType_ = 0;
  Image buttonImage_, buttonImageOn_;
  int state_ = 0;
  controls::PressTracker press_;
  std::function<void(CompositionButton*)> action_;
};

class PXButtonCell : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PXButtonCell(QWidget* parent = nullptr);
  void setTitle(const QString& title);
  // The bold white title of the on state; empty when the title is.
  const QString& alternateTitle() const { return alternateTitle_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString alternateTitle_;
};

}  // namespace tvx
