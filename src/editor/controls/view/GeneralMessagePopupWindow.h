#pragma once
// The editor's message bubble: a pop-over with one line of text, white with a red outline,
// sized to its message and centred on the point it was opened at.

#include <QLabel>

#include "editor/controls/view/PXInspectorWindow.h"

namespace tvx {

class GeneralMessageWindowContentView : public PXInspectorWindowContentView {
  Q_OBJECT
 public:
  using PXInspectorWindowContentView::PXInspectorWindowContentView;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class GeneralMessagePopupWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const QString& message);
  QString nibName() const override { return QStringLiteral("GeneralMessagePopupWindow"); }
  QLabel* messageTextField() const { return messageTextField_; }
  void* context() const { return context_; }
  void setContext(void* context) { context_ = context; }

  // The nib: a 200 × 48 view with the text field (registered once).
  static void registerNib();

 protected:
  PXSemiTransparentWindowContentView* makeContentView(int direction) override {
    return new GeneralMessageWindowContentView(this, direction);
  }

 private:
  QLabel* messageTextField_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace tvx
