/*
 * Records a combination for one hot key in a field that is either idle or waiting for a key. A
 * click toggles waiting; while it lasts, keyPressEvent turns the Qt event into a stored key code
 * and a modifier mask, asks the table whether the pair is free and hands it to the hot key.
 * endEditing is the common way out for keys and lost focus. The hot key, target and table are
 * borrowed pointers, so they must outlive their use here.
 */
#include "frontend/HotKeyWidget.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "composition/CompositionEditorInterface.h"
#include "frontend/AppHotKeys.h"
#include "frontend/hotkeys/HotKey.h"
#include "platform/display/KeyCodes.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/KeyEvents.h"

namespace tvx {

namespace {

// Keys that only change what other keys do: modifiers, locks and level shifts.
bool isModifierOrLockKey(const QKeyEvent& event) {
  // Qt's key value is tried first; the native symbol then catches locks and level shifts that Qt
  // reports under some other key value.
  switch (event.key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt: case Qt::Key_AltGr:
    case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_ScrollLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_Mode_switch:
      return true;
    default:
      break;
  }
  const quint32 sym = event.nativeVirtualKey();
  return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_Num_Lock ||
         sym == XKB_KEY_Scroll_Lock || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
         sym == XKB_KEY_Mode_switch;
}

// The stored key code of a key event: the X key symbol the platform reports, else (platforms
// without native symbols) the Qt key.
std::optional<quint32> virtualKeyCodeOfEvent(const QKeyEvent& event) {
  // A native symbol of zero means the platform gave none. Keypad Enter gets its own code ahead of
  // the general lookup, so keyPressEvent does not take it for Return and it can be assigned.
  if (const quint32 sym = event.nativeVirtualKey()) {
    if (sym == XKB_KEY_KP_Enter) return kKeyCodeKeypadEnter;
    if (auto code = virtualKeyCodeForKeySym(sym)) return code;
  }
  if (auto code = ui::macKeyCodeForKeyEvent(event)) return quint32(*code);
  return std::nullopt;
}

}  // namespace

HotKeyWidget::HotKeyWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void HotKeyWidget::setupWithHotKey(HotKey* hotKey, HotKeyViewEvents* target, AppHotKeys* table) {
  hotKey_ = hotKey;
  events_ = target;
  table_ = table;
  update();
}

void HotKeyWidget::store() {
  if (hotKey_) hotKey_->storeHotKey();
}

// Each Qt flag adds its own bit: Control with Shift gives 0x1000 | 0x200 = 0x1200.
quint32 HotKeyWidget::modifiersFromEvent(Qt::KeyboardModifiers m) {
  quint32 flags = 0;
  if (m & Qt::ShiftModifier) flags |= kShiftModifier;
  if (m & Qt::AltModifier) flags |= kOptionModifier;
  if (m & Qt::ControlModifier) flags |= kControlModifier;
  if (m & Qt::MetaModifier) flags |= kCommandModifier;
  return flags;
}

void HotKeyWidget::mousePressEvent(QMouseEvent*) {
  // The state flips before the target is told, so a target that asks waitingForKeyDown sees the
  // new value. A second click leaves the combination as it was.
  waitingForKeyDown_ = !waitingForKeyDown_;
  if (events_) {
    if (waitingForKeyDown_)
      events_->beginEditHotKeyInView(this);
    else
      events_->endEditHotKeyInView(this);
  }
  setFocus(Qt::MouseFocusReason);
  update();
}

void HotKeyWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (waitingForKeyDown_ && events_) events_->beginEditHotKeyInView(this);
  update();
}

void HotKeyWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Leaving the field while it waits ends editing as Escape does, so whoever unregistered the
  // start keys at the beginning registers them again.
  if (waitingForKeyDown_) endEditing();
  update();
}

bool HotKeyWidget::focusNextPrevChild(bool next) {
  // While waiting, Tab is a key to assign, not a move to the next field.
  if (waitingForKeyDown_) return false;
  return QWidget::focusNextPrevChild(next);
}

void HotKeyWidget::endEditing() {
  // Cleared first: if the target's callback moves the focus, focusOutEvent finds the field idle
  // and does not end editing a second time.
  waitingForKeyDown_ = false;
  if (hotKey_) hotKey_->updateKeyCodeString();
  if (events_) events_->endEditHotKeyInView(this);
  update();
}

void HotKeyWidget::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->isAutoRepeat() && !waitingForKeyDown_) return;
  const std::optional<quint32> code = virtualKeyCodeOfEvent(*event);
  // Tested before the modifiers are read, so Control + Space ends waiting too and cannot be
  // assigned. An empty code equals none of the three and is turned away by the next check.
  if (code == kKeyCodeEscape || code == kKeyCodeSpace || code == kKeyCodeReturn) {
    if (waitingForKeyDown_) endEditing();
    update();
    return;
  }
  if (!waitingForKeyDown_ || isModifierOrLockKey(*event) || !code) {
    update();
    return;
  }
  const quint32 modifiers = modifiersFromEvent(event->modifiers());
  // With no table given and none in the program, no combination counts as taken.
  AppHotKeys* table = table_ ? table_ : AppHotKeys::instance();
  if (table && !table->isHotkeyAvailableWithKeycode(*code, modifiers)) {
    systemBeep();
    update();
    return;
  }
  // Set before endEditing, so that the string refresh there and the target's end callback work
  // with the new combination.
  if (hotKey_) hotKey_->setKeyCode(*code, modifiers);
  endEditing();
}

void HotKeyWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 10, 10);
  p.fillPath(path, waitingForKeyDown_ ? palette().color(QPalette::Highlight) : QColor(Qt::white));
  const QString text = waitingForKeyDown_ ? localizedString(QStringLiteral("_HotKey_PressKeyToAssign"))
                                          : (hotKey_ ? hotKey_->keyCodeFullString() : QString());
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(10);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace tvx
