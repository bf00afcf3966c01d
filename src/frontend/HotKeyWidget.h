#pragma once
// The field in which the user records a new combination for a hot key: a click (or focus
// while it waits) starts waiting for a key; the next key press with its modifiers becomes the
// combination unless another hot key has it (a beep, and it keeps waiting). Escape, Space and
// Return end waiting without a change, as does the field losing focus; a lone modifier or lock
// key neither ends nor changes anything.

#include <QWidget>

namespace tvx {

class AppHotKeys;
class HotKey;
class HotKeyWidget;

class HotKeyViewEvents {
 public:
  virtual ~HotKeyViewEvents() = default;
  virtual void beginEditHotKeyInView(HotKeyWidget* widget) = 0;
  virtual void endEditHotKeyInView(HotKeyWidget* widget) = 0;
};

class HotKeyWidget : public QWidget {
  Q_OBJECT
 public:
  explicit HotKeyWidget(QWidget* parent = nullptr);

  // `table` answers which combinations are taken (the program's table when null).
  void setupWithHotKey(HotKey* hotKey, HotKeyViewEvents* target, AppHotKeys* table = nullptr);
  void store();  // the hot key's storeHotKey
  HotKey* hotKey() const { return hotKey_; }
  bool waitingForKeyDown() const { return waitingForKeyDown_; }

  // The Carbon modifier mask of Qt modifiers (shift 0x200, option 0x800, control 0x1000,
  // command = Super 0x100).
  static quint32 modifiersFromEvent(Qt::KeyboardModifiers modifiers);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void endEditing();

  bool waitingForKeyDown_ = false;
  HotKeyViewEvents* events_ = nullptr;
  HotKey* hotKey_ = nullptr;
  AppHotKeys* table_ = nullptr;
};

}  // namespace tvx
