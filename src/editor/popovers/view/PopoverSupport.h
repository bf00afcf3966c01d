#pragma once
// Small pieces the editor's pop-overs share: the watch for a pop-over losing the keyboard (the
// windows that close when the user turns to another window), and the white texts and controls
// of the dark pop-over look.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QWidget;

namespace tvx::popovers {

// Calls `resigned` once the watched window is no longer the active window. A menu or list that
// the window itself opens (a pop-up button's menu) takes no activation away from it, and the
// check waits for the event loop so that a hand-over between the window's own widgets is not
// mistaken for losing the keyboard. The watch ends with the window or with stop().
class ResignKeyWatcher : public QObject {
 public:
  ResignKeyWatcher(QWidget* window, std::function<void()> resigned);
  void stop() { resigned_ = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  std::function<void()> resigned_;
  bool wasActive_ = false;
};

// A label in the pop-overs' white text.
QLabel* whiteLabel(const QString& text, QWidget* parent);

// The style sheet of controls on the dark pop-over background.
QString darkControlsStyleSheet();

}  // namespace tvx::popovers
