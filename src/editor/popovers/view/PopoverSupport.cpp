/*
 * Watches a window's activation events through an event filter and reports losing activation at
 * most once, and supplies the white label and the style sheet of the dark pop-overs.
 */
#include "editor/popovers/view/PopoverSupport.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace tvx::popovers {

ResignKeyWatcher::ResignKeyWatcher(QWidget* window, std::function<void()> resigned)
    : QObject(window), window_(window), resigned_(std::move(resigned)) {
  window->installEventFilter(this);
}

bool ResignKeyWatcher::eventFilter(QObject* watched, QEvent* event) {
  // A deactivation counts only after a first activation, so a window that is still opening is not
  // reported.
  if (watched == window_ && event->type() == QEvent::WindowActivate) wasActive_ = true;
  if (watched == window_ && event->type() == QEvent::WindowDeactivate && wasActive_) {
    QTimer::singleShot(0, this, [this] {
      if (!window_ || !resigned_ || window_->isActiveWindow()) return;
      // A pop-up list of the window's own controls keeps it key.
      for (QWidget* w = QApplication::activePopupWidget(); w; w = w->parentWidget())
        if (w == window_) return;
      // Moved out and cleared first: several checks may be queued, and a callback that calls
      // stop() would otherwise destroy the function while it runs.
      auto call = std::move(resigned_);
      resigned_ = nullptr;
      call();
    });
  }
  return QObject::eventFilter(watched, event);
}

QLabel* whiteLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: white; background: transparent"));
  return label;
}

QString darkControlsStyleSheet() {
  return QStringLiteral("QLabel { color: white; background: transparent; }");
}

}  // namespace tvx::popovers
