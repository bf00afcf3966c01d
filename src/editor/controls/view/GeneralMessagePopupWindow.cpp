/*
 * Builds a message bubble in two stages: the base window first opens at the size of a registered
 * 200 by 48 view, then the frame, content view and label grow by the same amounts to fit the
 * message. The label is created by the registered factory, which stores it in the window that is
 * being set up.
 */
#include "editor/controls/view/GeneralMessagePopupWindow.h"

#include <QFontMetrics>

#include "editor/controls/core/ControlRules.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

void GeneralMessageWindowContentView::drawRect(GraphicsContext& ctx, const Rect&) {
  // The fill comes first, as it would otherwise cover the inner half of the red line.
  Path outline = path();
  outline.setLineWidth(2.5f);
  ctx.setFillColor(Color::calibratedWhite(0.95f, 0.9f));
  ctx.fillPath(outline);
  ctx.setStrokeColor(Color::redColor());
  ctx.strokePath(outline);
}

void GeneralMessagePopupWindow::registerNib() {
  // The static initialiser runs once, so repeated calls cost nothing.
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("GeneralMessagePopupWindow"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(200, 48);
      auto* field = new QLabel(root);
      field->setObjectName(QStringLiteral("messageTextField"));
      field->setGeometry(14, 12, 172, 24);
      QFont font = field->font();
      font.setPixelSize(13);
      field->setFont(font);
      field->setAlignment(Qt::AlignCenter);
      if (auto* bubble = qobject_cast<GeneralMessagePopupWindow*>(&owner)) bubble->messageTextField_ = field;
      return root;
    });
    return true;
  }();
  (void)registered;
}

bool GeneralMessagePopupWindow::initWithOriginPoint(Point origin, int direction, const QString& message) {
  // Registration must come before the base set-up, which needs the view; without a label the call
  // fails.
  registerNib();
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction) || !messageTextField_) return false;
  const QFontMetrics metrics(messageTextField_->font());
  const QSize text = metrics.size(Qt::TextSingleLine, message);
  const Size field(float(messageTextField_->width()), float(messageTextField_->height()));
  const Rect grown = controls::bubbleFrame(frame(), Size(float(text.width()), float(text.height())), field);
  // Measured before setFrame, after which frame() would no longer give the old size.
  const float dw = grown.width() - frame().width(), dh = grown.height() - frame().height();
  mySize_ = grown.size;
  setFrame(grown);
  // The field grows with the bubble and stays centred in its body: the nib's view was fitted
  // into the body (narrower and lower than the nib), which the field's own place does not follow.
  const QSize fieldSize(messageTextField_->width() + int(std::lround(dw)),
                        messageTextField_->height() + int(std::lround(dh)));
  if (theContentView_) theContentView_->resize(theContentView_->width() + int(std::lround(dw)),
                                               theContentView_->height() + int(std::lround(dh)));
  // Read after the resize above. For example, a label 172 wide with dw = 60 becomes 232, and in a
  // body 260 wide it starts at (260 - 232) / 2 = 14.
  const QSize body = messageTextField_->parentWidget()->size();
  messageTextField_->setGeometry(QRect(QPoint((body.width() - fieldSize.width()) / 2,
                                              (body.height() - fieldSize.height()) / 2),
                                       fieldSize));
  messageTextField_->setText(message);
  return true;
}

}  // namespace tvx
