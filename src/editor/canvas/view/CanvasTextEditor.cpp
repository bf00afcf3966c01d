#include "editor/canvas/view/CanvasTextEditor.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <QTimer>

#include "composition/CompositionTextObject.h"
#include "platform/ui/Bindings.h"

namespace tvx {

namespace {
const QString kValueBinding = QStringLiteral("value");
}

CanvasTextField::CanvasTextField(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  document()->setDocumentMargin(0);
}

void CanvasTextField::keyPressEvent(QKeyEvent* event) {
  // A field editor: Return, Enter and Tab (with or without Shift) end the editing.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      event->accept();
      if (!ended_) {
        ended_ = true;
        emit editingEnded();
      }
      return;
    default:
      QPlainTextEdit::keyPressEvent(event);
  }
}

void CanvasTextField::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // A pop-up of the field itself (its input method, a completer) takes focus without ending.
  if (event->reason() == Qt::PopupFocusReason) return;
  if (!ended_) {
    ended_ = true;
    emit editingEnded();
  }
}

CanvasTextEditor::CanvasTextEditor(QWidget* canvas, Hooks hooks) : canvas_(canvas), hooks_(std::move(hooks)) {}

CanvasTextEditor::~CanvasTextEditor() { stopEditingTextOfTextObject(); }

void CanvasTextEditor::startEditingTextOfTextObject(const Ref<CompositionTextObject>& object) {
  if (!object || !canvas_) return;
  if (hooks_.isPlaying && hooks_.isPlaying()) return;
  stopEditingTextOfTextObject();

  object_ = object;
  field_ = new CanvasTextField(canvas_);
  field_->setPlainText(object->text());
  bindings_ = std::make_unique<ui::Bindings>();
  // The model's text shows in the field (a change from elsewhere, an undo); the field's text
  // goes into the model on every keystroke. The field follows the box, which auto-resize fits
  // to the text.
  bindings_->expose(kValueBinding, [this](const QVariant& value) {
    if (!field_) return;
    const QString text = value.toString();
    if (field_->toPlainText() != text) {
      const QSignalBlocker quiet(field_);
      field_->setPlainText(text);
      field_->moveCursor(QTextCursor::End);
    }
    placeField();
    if (hooks_.redraw) hooks_.redraw();
  });
  bindings_->bind(kValueBinding, object, QStringLiteral("text"));
  QObject::connect(field_, &QPlainTextEdit::textChanged, field_, [this] {
    if (bindings_ && field_) bindings_->pushValue(kValueBinding, field_->toPlainText());
  });
  // Ending arrives from inside the field's own event handling: the field goes once it returns.
  QObject::connect(field_, &CanvasTextField::editingEnded, field_, [this, field = field_] {
    QTimer::singleShot(0, field, [this, field] {
      if (field_ == field) stopEditingTextOfTextObject();
    });
  });

  placeField();
  field_->moveCursor(QTextCursor::End);
  field_->show();
  field_->setFocus(Qt::OtherFocusReason);
  if (hooks_.redraw) hooks_.redraw();
}

void CanvasTextEditor::placeField() {
  auto object = object_.lock();
  if (!field_ || !object) return;
  const CompositionTime t = hooks_.currentTime ? hooks_.currentTime() : CompositionTime(0);
  const Rect box = object->rectForTime(t);
  const QRectF onWidget = hooks_.widgetRectForCanvasRect ? hooks_.widgetRectForCanvasRect(box) : box.toQt();
  field_->setGeometry(onWidget.toAlignedRect());
  // The object's font, at the size it shows on screen.
  QFont font = object->font();
  const double scale = box.width() > 0 ? onWidget.width() / double(box.width()) : 1.0;
  if (font.pointSizeF() > 0)
    font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
  field_->setFont(font);
}

bool CanvasTextEditor::stopEditingTextOfTextObject() {
  if (stopping_ || !field_) {
    object_.reset();
    return true;
  }
  stopping_ = true;
  bindings_.reset();
  CanvasTextField* field = field_;
  field_ = nullptr;
  object_.reset();
  QObject::disconnect(field, nullptr, nullptr, nullptr);
  // Out of the canvas at once; deleted once the event that ended the editing has returned.
  field->hide();
  field->setParent(nullptr);
  field->deleteLater();
  stopping_ = false;
  if (hooks_.redraw) hooks_.redraw();
  return true;
}

}  // namespace tvx
