/*
 * Builds the two key-recording switches with their warning and decides whether the hint below them
 * shows. Loading the pane runs the key check once, and each return of the application to the
 * foreground runs it again. The check is a replaceable function held in one static; by default it
 * starts an input monitor on trial.
 */
#include "frontend/panes/KeyboardPane.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/panes/PaneControls.h"
#include "platform/display/InputMonitor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
// Finds out by trying: a monitor is started with a handler that ignores its events and is stopped
// at once. The reason is written only on failure, and only if the caller passed a place for it.
bool inputMonitorCanReadKeys(QString* reason) {
  InputMonitor monitor;
  bool started = false;
  {
    LogCapture quiet;  // the reason is shown in the pane instead
    started = monitor.start([](const InputEvent&) {}, InputMonitor::Keys);
  }
  monitor.stop();
  if (!started && reason) *reason = localizedString(QStringLiteral("KeyboardPane_NoKeyCapture"));
  return started;
}

KeyCaptureCheck& keyCaptureCheck() {
  static KeyCaptureCheck check = inputMonitorCanReadKeys;
  return check;
}
}  // namespace

void setKeyCaptureCheck(KeyCaptureCheck check) {
  // A null check is swapped for the default, so the static always holds something callable;
  // calling an empty std::function would throw.
  keyCaptureCheck() = check ? std::move(check) : KeyCaptureCheck(inputMonitorCanReadKeys);
}

void KeyboardPane::nibDidLoad() {
  assistiveDevicesHint_ = nib().outlet<QLabel>(QStringLiteral("assistiveDevicesHint"));
  openUniversalAccessButton_ = nib().outlet<QPushButton>(QStringLiteral("openUniversalAccessButton"));
  showHideAssistiveDevicesHint();
  // Key reading may have started or stopped working while the user was in another program. The
  // pane is the connection's context, so the connection ends with it.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) showHideAssistiveDevicesHint();
  });
  TavoluxBasePaneController::nibDidLoad();
}

// Gathers the reasons that apply, one per line. Unreadable keys on a Wayland session give two
// lines; with none, the label is hidden and takes no room.
void KeyboardPane::showHideAssistiveDevicesHint() {
  QString reason;
  const bool canRead = keyCaptureCheck()(&reason);
  QStringList lines;
  if (!canRead) lines << reason;
  // A variable that is set but empty counts as no Wayland session.
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) lines << localizedString(QStringLiteral("KeyboardPane_X11Only"));
  if (assistiveDevicesHint_) {
    assistiveDevicesHint_->setText(lines.join(QLatin1Char('\n')));
    assistiveDevicesHint_->setHidden(lines.isEmpty());
  }
  // No system setting switches key reading on here, so the button has nothing to open.
  if (openUniversalAccessButton_) openUniversalAccessButton_->setHidden(true);
}

void registerKeyboardPaneBuilder() {
  // The hint starts without text and the button without a label, because
  // showHideAssistiveDevicesHint fills or hides the first and always hides the second.
  ui::registerViewBuilder(QStringLiteral("Keyboard"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(560, 260);
    auto* column = new QVBoxLayout(view);
    auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    column->addWidget(tiedCheckBox(view, QStringLiteral("recordModifierKeys"), text("KeyboardPane_RecordModifierKeys")));
    column->addWidget(tiedCheckBox(view, QStringLiteral("recordRegularKeys"), text("KeyboardPane_RecordTypedKeys")));
    auto* warning = new QLabel(text("KeyboardPane_TypedKeysWarning"), view);
    warning->setObjectName(QStringLiteral("typedKeysWarning"));
    warning->setWordWrap(true);
    column->addWidget(warning);
    auto* hint = new QLabel(view);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* button = new QPushButton(view);
    column->addWidget(button);
    column->addStretch();
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("typedKeysWarning"), warning);
    nib.outlets.insert(QStringLiteral("assistiveDevicesHint"), hint);
    nib.outlets.insert(QStringLiteral("openUniversalAccessButton"), button);
    return nib;
  });
}

}  // namespace tvx
