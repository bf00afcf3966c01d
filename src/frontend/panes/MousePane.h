#pragma once
// The Mouse pane of the main window: the pointer and click-display switches, the click
// animation's look, the font of the click labels (a font dialog storing the chosen font's
// keyed archive under "mouseFont") and a live preview of one click (MouseClickPreviewView).

#include <QPointer>
#include <memory>

#include "frontend/TavoluxBasePaneController.h"
#include "platform/ui/PaintedView.h"

#include <QFontDialog>

namespace tvx {

class MouseClick;
class Timer;

// What one preview animation is started with (before the overlay raises the button number).
struct ClickPreviewStart {
  int buttonNumber = 0;
  quint32 clickCount = 0;
  float wheelX = 0, wheelY = 0;
  Point point;
};

class MouseClickPreviewView : public PaintedView {
  Q_OBJECT
 public:
  explicit MouseClickPreviewView(QWidget* parent = nullptr);
  ~MouseClickPreviewView() override;

  // One preview: a click from a press (nothing: a click of button 0, count 0, at the centre),
  // or a wheel turn, which shows only the wheel part.
  void startClick(const QMouseEvent* event);
  void startWheel(const QWheelEvent* event);
  void updateClick() { startClick(nullptr); }
  void animate();

  // The click all previews share (nothing while none runs).
  static MouseClick* theClick();
  static const ClickPreviewStart& lastStart();
  bool isAnimating() const;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void start(const ClickPreviewStart& s);
  void stopAnimation();
  std::shared_ptr<Timer> animationTimer_;
};

class MousePane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit MousePane(QObject* parent = nullptr) : TavoluxBasePaneController(parent) {}
  ~MousePane() override;
  QString nibName() const override { return QStringLiteral("Mouse"); }

  void fontButtonClicked();
  // Opens the font dialog on the label font; with none stored the 14-point system font is
  // stored first.
  void selectFont();
  // Stores the font the dialog chose.
  void changeFont(const QFont& font);
  void updatePreviewView();

  MouseClickPreviewView* previewView() const { return previewView_; }
  QFontDialog* fontPanel() const { return fontPanel_; }
  // The label font as stored (the 14-point system font when none is, or it cannot be read).
  static QFont currentMouseFont();

 protected:
  void nibDidLoad() override;

 private:
  QPointer<MouseClickPreviewView> previewView_;
  QPointer<QFontDialog> fontPanel_;
};

// The builder of the pane's view ("Mouse").
void registerMousePaneBuilder();

}  // namespace tvx
