/*
 * Keeps one table of hot keys and the menu and dock actions that go with them, so that a key press
 * and a click lead to the same callbacks. The constructor creates only the actions; lateInit()
 * adds the keys, connects everything and registers the start keys. From then on, enabling the
 * start commands registers their keys and notes which could not be had, while the recorder's keys
 * get their status through setRecorderKeysUnavailable(). Both paths share one set of unavailable
 * key names, which decides whether a label shows its shortcut and whether a message is new.
 */
#include "frontend/AppHotKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "frontend/ScreenCastSupport.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/KeyCodes.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
// Set by lateInit() rather than the constructor, so instance() returns null until then. A later
// lateInit() on another table replaces it.
AppHotKeys* sharedTable = nullptr;
constexpr quint32 kControlOption = kControlModifier | kOptionModifier;
}  // namespace

AppHotKeys::AppHotKeys(QObject* parent) : QObject(parent) {
  fixedAreaDockItem_ = makeItem("Fixed Area");
  fixedAreaItem_ = makeItem("Fixed Area");
  fullScreenDockItem_ = makeItem("Fullscreen");
  fullScreenItem_ = makeItem("Fullscreen");
  mouseAreaDockItem_ = makeItem("Mouse Area");
  mouseAreaItem_ = makeItem("Mouse Area");
  singleWindowDockItem_ = makeItem("Single Window");
  singleWindowItem_ = makeItem("Single Window");
  pauseDockItem_ = makeItem("Pause");
  lockMouseFollowDockItem_ = makeItem("Lock Mouse Follow");
  lockMouseFollowItem_ = makeItem("Lock Mouse Follow");
  stopDockItem_ = makeItem("Stop");
}

AppHotKeys::~AppHotKeys() {
  // A table that has been replaced as the shared one must leave the pointer alone, or its
  // destruction would cut off its successor.
  if (sharedTable == this) sharedTable = nullptr;
}

AppHotKeys* AppHotKeys::instance() { return sharedTable; }

QAction* AppHotKeys::makeItem(const char* text) {
  // The table is the parent and so owns the action; the raw item pointers need no delete.
  auto* item = new QAction(localizedString(QString::fromLatin1(text)), this);
  // The combination is global; inside the program it must not fire a second time.
  item->setShortcutContext(Qt::WidgetShortcut);
  return item;
}

void AppHotKeys::lateInit(Actions actions, UserDefaults* defaults) {
  sharedTable = this;
  // The parameter is moved from here, so everything below has to read actions_.
  actions_ = std::move(actions);
  auto make = [defaults](const char* name, quint32 key) {
    return std::make_unique<HotKey>(QString::fromLatin1(name), key, kControlOption, defaults);
  };
  fixedAreaHotKey_ = make("StartCaptureInFixedRect", 15);
  fullScreenHotKey_ = make("StartCaptureFullscreen", 3);
  mouseAreaHotKey_ = make("StartCaptureInRectByFollowingCursor", 46);
  singleWindowHotKey_ = make("StartCaptureSingle", 1);
  pauseHotKey_ = make("PauseCapture", 35);
  lockMouseFollowHotKey_ = make("LockMouseFollow", 37);
  stopHotKey_ = make("StopCapture", 8);
  addChapterMarkHotKey_ = make("AddChapterMark", 40);
  // Only the four start keys and Stop get a target here. Pause, Lock Mouse Follow and the chapter
  // mark are handed out as plain combinations by recorderHotKeys().
  fixedAreaHotKey_->setTarget(actions_.fixedArea);
  fullScreenHotKey_->setTarget(actions_.fullScreen);
  mouseAreaHotKey_->setTarget(actions_.mouseArea);
  singleWindowHotKey_->setTarget(actions_.singleWindow);
  stopHotKey_->setTarget(actions_.stop);

  // The menu items call the controller's actions; the dock items borrow them while enabled.
  auto bind = [this](QAction* item, const HotKeyAction& action) {
    // The lambda keeps its own copy of the action, because the reference need not outlive this
    // call. An empty action makes the click do nothing.
    connect(item, &QAction::triggered, this, [this, action] {
      if (action) action(*this);
    });
  };
  bind(fixedAreaItem_, actions_.fixedArea);
  bind(fullScreenItem_, actions_.fullScreen);
  bind(mouseAreaItem_, actions_.mouseArea);
  bind(singleWindowItem_, actions_.singleWindow);
  bind(lockMouseFollowItem_, actions_.lockMouseFollow);
  bind(lockMouseFollowDockItem_, actions_.lockMouseFollow);
  bind(pauseDockItem_, actions_.pauseResume);
  bind(stopDockItem_, actions_.stop);

  updateHotKeyLabels();
  // Has to follow the creation of the keys: enableStartHotKeys() skips null keys, so an earlier
  // call would register none.
  enableStartHotKeys(true);
  enableStopPauseHotKeys(false);
  installHotKeyHandler(this);
}

// Translates a virtual key code into the shortcut shown beside an item. A key without a Qt
// counterpart here, or modifiers equal to kUnset, gives an empty sequence, which shows no
// shortcut.
QKeySequence AppHotKeys::keySequenceForHotKey(quint32 keyCode, quint32 modifiers) {
  const quint32 sym = keySymForVirtualKeyCode(keyCode);
  int key = 0;
  // Keysyms in this range equal their ASCII codes, and Qt names letter keys by the capital. Keysym
  // 0x61 (a) becomes 0x41, which is Qt::Key_A.
  if (sym >= 0x20 && sym <= 0x7e)
    key = QChar(char16_t(sym)).toUpper().unicode();
  else if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F20)
    key = Qt::Key_F1 + int(sym - XKB_KEY_F1);
  else {
    const std::pair<quint32, int> named[] = {
        {XKB_KEY_Left, Qt::Key_Left},     {XKB_KEY_Right, Qt::Key_Right},   {XKB_KEY_Up, Qt::Key_Up},
        {XKB_KEY_Down, Qt::Key_Down},     {XKB_KEY_Home, Qt::Key_Home},     {XKB_KEY_End, Qt::Key_End},
        {XKB_KEY_Prior, Qt::Key_PageUp},  {XKB_KEY_Next, Qt::Key_PageDown}, {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_Tab, Qt::Key_Tab},       {XKB_KEY_Escape, Qt::Key_Escape}, {XKB_KEY_Delete, Qt::Key_Delete},
        {XKB_KEY_BackSpace, Qt::Key_Backspace}};
    for (const auto& [s, k] : named)
      if (s == sym) key = k;
  }
  if (!key || modifiers == HotKey::kUnset) return {};
  Qt::KeyboardModifiers mods;
  if (modifiers & kShiftModifier) mods |= Qt::ShiftModifier;
  if (modifiers & kOptionModifier) mods |= Qt::AltModifier;
  if (modifiers & kControlModifier) mods |= Qt::ControlModifier;
  if (modifiers & kCommandModifier) mods |= Qt::MetaModifier;
  return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

void AppHotKeys::updateHotKeyLabels() {
  // Stop and Pause are the recorder's keys, shown so that the user finds how to end a recording.
  const std::pair<QAction*, HotKey*> items[] = {{fixedAreaItem_, fixedAreaHotKey_.get()},
                                                {fullScreenItem_, fullScreenHotKey_.get()},
                                                {mouseAreaItem_, mouseAreaHotKey_.get()},
                                                {singleWindowItem_, singleWindowHotKey_.get()},
                                                {lockMouseFollowItem_, lockMouseFollowHotKey_.get()},
                                                {pauseDockItem_, pauseHotKey_.get()},
                                                {stopDockItem_, stopHotKey_.get()}};
  // An unavailable key gets an empty sequence, which also removes a shortcut set earlier, so no
  // label promises a combination that does not work.
  for (const auto& [item, key] : items)
    if (item && key)
      item->setShortcut(isUnavailable(key) ? QKeySequence() : keySequenceForHotKey(key->keyCode(), key->modifierCode()));
}

// Returns true only when a key changes from available to unavailable, so callers report each loss
// once. Two failures in a row give true, then false; a success in between clears the mark, and the
// next failure gives true again. A null key gives false, which keeps it away from describe().
bool AppHotKeys::markUnavailable(const HotKey* key, bool unavailable) {
  if (!key) return false;
  if (!unavailable) {
    unavailable_.remove(key->keyName());
    return false;
  }
  if (unavailable_.contains(key->keyName())) return false;
  unavailable_.insert(key->keyName());
  return true;
}

// Builds the message for a key, which must not be null.
QString AppHotKeys::describe(const HotKey* key) const {
  const std::pair<const HotKey*, QAction*> commands[] = {
      {fixedAreaHotKey_.get(), fixedAreaItem_},   {fullScreenHotKey_.get(), fullScreenItem_},
      {mouseAreaHotKey_.get(), mouseAreaItem_},   {singleWindowHotKey_.get(), singleWindowItem_},
      {pauseHotKey_.get(), pauseDockItem_},       {lockMouseFollowHotKey_.get(), lockMouseFollowItem_},
      {stopHotKey_.get(), stopDockItem_}};
  // The chapter mark has no action to take its name from, so its text is looked up directly.
  QString command = key == addChapterMarkHotKey_.get() ? localizedString(QStringLiteral("AddChapterMark")) : QString();
  for (const auto& [k, item] : commands)
    if (k == key) command = item->text();
  // In action text an ampersand marks the mnemonic and would show up literally in a message.
  command.remove(QLatin1Char('&'));
  return formatString(localizedString(QStringLiteral("_HotKey_Unavailable_item")), {key->keyCodeFullString(), command});
}

void AppHotKeys::report(const QStringList& keys) {
  updateHotKeyLabels();
  if (!keys.isEmpty() && keysBecameUnavailable) keysBecameUnavailable(keys);
}

// The list is the complete state, not an addition: a key left out counts as available again. After
// {"stop"}, passing {"stop", "pause"} returns only the message for Pause, and an empty list then
// clears both. Messages go back to the caller; keysBecameUnavailable is not called.
QStringList AppHotKeys::setRecorderKeysUnavailable(const QStringList& entries) {
  const std::pair<const char*, HotKey*> keys[] = {{"pause", pauseHotKey_.get()},
                                                  {"stop", stopHotKey_.get()},
                                                  {"lockMouse", lockMouseFollowHotKey_.get()},
                                                  {"chapterMark", addChapterMarkHotKey_.get()}};
  QStringList fresh;
  for (const auto& [entry, key] : keys)
    if (markUnavailable(key, entries.contains(QString::fromLatin1(entry)))) fresh << describe(key);
  updateHotKeyLabels();
  return fresh;
}

void AppHotKeys::connectDockItem(QAction* dockItem, QAction* menuItem, bool connectIt) {
  // Disconnecting first keeps repeated enabling from stacking connections, since two of them would
  // start the command twice on one click.
  disconnect(dockItem, &QAction::triggered, menuItem, &QAction::trigger);
  if (connectIt) connect(dockItem, &QAction::triggered, menuItem, &QAction::trigger);
}

void AppHotKeys::enableStartHotKeys(bool enable) {
  const std::tuple<QAction*, QAction*, HotKey*> starts[] = {
      {fixedAreaDockItem_, fixedAreaItem_, fixedAreaHotKey_.get()},
      {fullScreenDockItem_, fullScreenItem_, fullScreenHotKey_.get()},
      {mouseAreaDockItem_, mouseAreaItem_, mouseAreaHotKey_.get()},
      {singleWindowDockItem_, singleWindowItem_, singleWindowHotKey_.get()}};
  // Without an X server nothing can be grabbed, which says nothing about other programs.
  const bool server = enable && DisplayServer::shared().isConnected();
  QStringList fresh;
  for (const auto& [dock, menu, key] : starts) {
    // A Wayland desktop that draws the pointer into the picture offers no area to follow it, one
    // that shares monitors only no single window.
    const bool offered = (menu != mouseAreaItem_ || mouseAreaIsOffered()) && (menu != singleWindowItem_ || singleWindowIsOffered());
    dock->setEnabled(enable && offered);
    menu->setEnabled(enable && offered);
    // Depends on enable alone. A disabled QAction does not emit triggered, so the link of an item
    // that is not offered stays idle.
    connectDockItem(dock, menu, enable);
    if (!key) continue;
    if (!enable) {
      key->unregisterHotKey();
      continue;
    }
    const bool taken = key->registerHotKey();
    // Runs after successful registrations too, because that is what clears an earlier mark.
    if (server && markUnavailable(key, !taken)) fresh << describe(key);
  }
  if (enable) report(fresh);
}

void AppHotKeys::enableStopPauseHotKeys(bool enable) {
  stopDockItem_->setEnabled(enable);
  pauseDockItem_->setEnabled(enable);
}

void AppHotKeys::setPauseTitles() { pauseDockItem_->setText(localizedString(QStringLiteral("Pause"))); }
void AppHotKeys::setResumeTitles() { pauseDockItem_->setText(localizedString(QStringLiteral("Resume"))); }

// Compares with this table's own eight keys only and does not ask whether another program holds
// the combination. A key's own current combination therefore counts as taken.
bool AppHotKeys::isHotkeyAvailableWithKeycode(quint32 keyCode, quint32 modifiers) const {
  for (HotKey* key : {fixedAreaHotKey(), fullScreenHotKey(), mouseAreaHotKey(), singleWindowHotKey(), pauseHotKey(),
                      lockMouseFollowHotKey(), stopHotKey(), addChapterMarkHotKey()})
    if (key && key->equalsWithKeyCode(keyCode, modifiers)) return false;
  return true;
}

// Runs the first key with this id and stops; an id that matches none is ignored.
void AppHotKeys::performActionForHotKeyWithId(qint32 hotKeyId) {
  for (HotKey* key : {fixedAreaHotKey(), fullScreenHotKey(), mouseAreaHotKey(), singleWindowHotKey(), stopHotKey(),
                      pauseHotKey(), lockMouseFollowHotKey(), addChapterMarkHotKey()}) {
    if (key && key->hotKeyID() == hotKeyId) {
      key->perform(*this);
      return;
    }
  }
}

void AppHotKeys::setDisplayRect(const QRectF& displayRect, const QRectF&) { dpyRect_ = displayRect; }

RecorderHotKeys AppHotKeys::recorderHotKeys() const {
  auto combo = [](const HotKey* k) {
    return k ? HotKeyCombination{qint32(k->keyCode()), qint32(k->modifierCode())} : HotKeyCombination{};
  };
  // The values are matched to the fields by position, so this order must agree with the
  // declaration of RecorderHotKeys. Before lateInit() every entry is a default HotKeyCombination.
  return {combo(pauseHotKey()), combo(stopHotKey()), combo(lockMouseFollowHotKey()), combo(addChapterMarkHotKey())};
}

}  // namespace tvx
