#pragma once
// The Keyboard pane: whether a recording records modifier keys and typed keys. Keys are read
// from the X server (its RECORD extension), which needs no permission; the hint under the
// switches appears only when that cannot work, with the reason, and on a Wayland session,
// where only X11 programs' keys reach us. Beside the typed-keys switch the pane says that typed
// characters, passwords included, are stored in the movie.

#include <QPointer>
#include <functional>

#include "frontend/TavoluxBasePaneController.h"

#include <QLabel>
#include <QPushButton>

namespace tvx {

// Whether keys can be read now: YES, or NO with the reason shown to the user.
using KeyCaptureCheck = std::function<bool(QString* reason)>;
// Tests replace the check; nullptr restores the one that starts the input monitor for keys.
void setKeyCaptureCheck(KeyCaptureCheck check);

class KeyboardPane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit KeyboardPane(QObject* parent = nullptr) : TavoluxBasePaneController(parent) {}
  QString nibName() const override { return QStringLiteral("Keyboard"); }

  // Runs the check and shows or hides the hint.
  void showHideAssistiveDevicesHint();
  QLabel* assistiveDevicesHint() const { return assistiveDevicesHint_; }
  QPushButton* openUniversalAccessButton() const { return openUniversalAccessButton_; }

 protected:
  void nibDidLoad() override;

 private:
  QPointer<QLabel> assistiveDevicesHint_;
  QPointer<QPushButton> openUniversalAccessButton_;
};

void registerKeyboardPaneBuilder();

}  // namespace tvx
