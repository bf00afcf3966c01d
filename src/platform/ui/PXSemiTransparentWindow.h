#pragma once
// The pop-over window: a frameless tool window over its parent (the editor window) shaped like
// a speech bubble whose pointer tip points at a screen point. PXSemiTransparentWindow computes
// its frame from a content size, the origin point and a direction and owns its content view;
// PXSemiTransparentWindowContentView builds the outline and draws the plain look;
// PXInspectorWindowContentView the dark gradient look with a gloss band and a close widget.
//
// Construction is two-phase: make the window, then call initWithContentView (which asks the
// virtual makeContentView for the content view's class). Closed pop-overs delete themselves;
// callers hold QPointers.

#include <QPointer>
#include <QWidget>

#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/ui/PaintedView.h"
#include "platform/ui/PopoverGeometry.h"

namespace tvx {

class PXSemiTransparentWindow;

class PXSemiTransparentWindowContentView : public PaintedView {
  Q_OBJECT
 public:
  PXSemiTransparentWindowContentView(QWidget* parent, int direction);

  int openTriangleDirection() const { return direction_; }
  Rect contentFrame() const { return popover::contentFrame(bounds(), direction_); }
  Path path() const { return popover::outlinePath(bounds(), direction_, pointer_); }
  // What the window's shape keeps without a compositing manager beside the outline: an oval
  // in this rect (none for the zero rect).
  virtual Rect shapeExtra() const { return {}; }
  const popover::PointerState& pointer() const { return pointer_; }
  void fixTriangle() { pointer_.fix(bounds()); }
  void moveTriangleYBy(float dy) { pointer_.fixedTriangleY += dy; }
  void moveTriangleXBy(float dx);
  bool drawsCloseWidget() const { return drawsCloseWidget_; }
  void setDrawsCloseWidget(bool on);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void resizeEvent(QResizeEvent* event) override;
  // The outline changed: the window's shape follows.
  void outlineChanged();

 private:
  int direction_;
  popover::PointerState pointer_;
  bool drawsCloseWidget_ = false;
};

class PXInspectorWindowContentView : public PXSemiTransparentWindowContentView {
  Q_OBJECT
 public:
  PXInspectorWindowContentView(QWidget* parent, int direction);

  void setGradientStartColor(const Color& c);
  void setGradientEndColor(const Color& c);
  Rect disclosureWidgetRect() const { return popover::closeWidgetRect(contentFrame()); }
  Rect shapeExtra() const override;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Color gradientStartColor_ = Color::deviceRGB(0.5f, 0.5f, 0.5f, 0.925f);
  Color gradientEndColor_ = Color::deviceRGB(0.05f, 0.05f, 0.05f, 0.925f);
};

class PXSemiTransparentWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PXSemiTransparentWindow(QWidget* parent = nullptr);
  ~PXSemiTransparentWindow() override;

  // Builds the frame for `size` pointing at `origin` (y-up screen point) from `direction`
  // (0 is 4) and the content view; a given view is placed in the content frame.
  void initWithContentView(QWidget* view, Size size, Point origin, int direction);
  void initWithContentView(QWidget* view, Size size, Point origin, bool fromRight) {
    initWithContentView(view, size, origin, fromRight ? 3 : 4);
  }

  // Shows the pop-over over `parent` (its transient parent), follows the parent's moves and
  // takes the keyboard unless it never accepts focus.
  void addAsChildToWindow(QWidget* parent);
  // Sizes a view to the content frame and adds it.
  void setTransparentContentView(QWidget* view);
  Point currentOriginPoint() const { return initialOriginPoint_; }
  // Moves the window by the difference to the new origin point.
  void moveOriginPointTo(Point p, bool animated = true);
  void fixTriangle() { myContentView_->fixTriangle(); }
  void moveTriangleYBy(float dy) { myContentView_->moveTriangleYBy(dy); }
  PXSemiTransparentWindowContentView* contentView() const { return myContentView_; }
  Size mySize() const { return mySize_; }
  // The frame on the y-up screen plane.
  Rect frame() const;
  void setFrame(const Rect& yUpFrame);
  // Whether the pop-over can take the keyboard (it then becomes key when shown).
  virtual bool canBecomeKeyWindow() const { return true; }
  // Closes the pop-over (the close widget's action). The base closes the window.
  virtual void closeCurrentInspector(QObject* sender);
  QWidget* parentWindow() const { return parentWindow_; }

 protected:
  // The content view class: the plain look here.
  virtual PXSemiTransparentWindowContentView* makeContentView(int direction);
  // A move of the parent window; true when the pop-over made it itself (it then does not
  // follow). The base makes none.
  virtual bool isOwnParentMove(QPoint newPosition) {
    Q_UNUSED(newPosition);
    return false;
  }
  virtual void parentResized() {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  void detachFromParent();

  Size mySize_;

 private:
  friend class PXSemiTransparentWindowContentView;
  void updateShape();

  PXSemiTransparentWindowContentView* myContentView_ = nullptr;
  Point initialOriginPoint_;
  QPointer<QWidget> parentWindow_;
  QPoint parentPosition_;
  bool translucent_ = false;
};

}  // namespace tvx
