#pragma once
// The GUI program's table of its eight hot keys: the four start keys it registers itself, and
// the pause, lock-mouse-follow, stop and chapter-mark keys that go to the recorder in the record
// request. The table owns the menu and dock items the keys belong to, as actions for the
// controller's menus.

#include <QAction>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

#include "frontend/hotkeys/HotKey.h"
#include "frontend/hotkeys/RecordRequest.h"

namespace tvx {

class UserDefaults;

class AppHotKeys : public QObject, public HotKeyTable {
  Q_OBJECT
 public:
  // The controller's actions the keys and items call.
  struct Actions {
    HotKeyAction fixedArea, fullScreen, mouseArea, singleWindow;
    HotKeyAction stop, pauseResume, lockMouseFollow;
  };

  explicit AppHotKeys(QObject* parent = nullptr);
  ~AppHotKeys() override;

  // The table once lateInit ran; null before and after it is gone.
  static AppHotKeys* instance();

  // Makes the eight hot keys (stored combinations from `defaults`, the standard defaults when
  // null), labels the menu items, registers the start keys and becomes the hot-key handler.
  void lateInit(Actions actions, UserDefaults* defaults = nullptr);

  HotKey* fixedAreaHotKey() const { return fixedAreaHotKey_.get(); }
  HotKey* fullScreenHotKey() const { return fullScreenHotKey_.get(); }
  HotKey* mouseAreaHotKey() const { return mouseAreaHotKey_.get(); }
  HotKey* singleWindowHotKey() const { return singleWindowHotKey_.get(); }
  HotKey* pauseHotKey() const { return pauseHotKey_.get(); }
  HotKey* lockMouseFollowHotKey() const { return lockMouseFollowHotKey_.get(); }
  HotKey* stopHotKey() const { return stopHotKey_.get(); }
  HotKey* addChapterMarkHotKey() const { return addChapterMarkHotKey_.get(); }

  QAction* fixedAreaDockItem() const { return fixedAreaDockItem_; }
  QAction* fixedAreaItem() const { return fixedAreaItem_; }
  QAction* fullScreenDockItem() const { return fullScreenDockItem_; }
  QAction* fullScreenItem() const { return fullScreenItem_; }
  QAction* mouseAreaDockItem() const { return mouseAreaDockItem_; }
  QAction* mouseAreaItem() const { return mouseAreaItem_; }
  QAction* singleWindowDockItem() const { return singleWindowDockItem_; }
  QAction* singleWindowItem() const { return singleWindowItem_; }
  QAction* pauseDockItem() const { return pauseDockItem_; }
  QAction* lockMouseFollowDockItem() const { return lockMouseFollowDockItem_; }
  QAction* lockMouseFollowItem() const { return lockMouseFollowItem_; }
  QAction* stopDockItem() const { return stopDockItem_; }

  // Menu items show their hot key's combination: the start items, Stop, Pause and Lock Mouse
  // Follow; an item whose key could not be taken shows none.
  void updateHotKeyLabels();
  // Enables the start items; YES registers the four start keys and gives the dock items their
  // menu item's action, NO unregisters them and takes the dock items' action away.
  void enableStartHotKeys(bool enable);
  void enableStopPauseHotKeys(bool enable);
  void setPauseTitles();
  void setResumeTitles();
  // NO when one of the eight keys has exactly this combination (the edited one too).
  bool isHotkeyAvailableWithKeycode(quint32 keyCode, quint32 modifiers) const;
  void performActionForHotKeyWithId(qint32 hotKeyId) override;
  void setDisplayRect(const QRectF& displayRect, const QRectF& captureRect);
  QRectF displayRect() const { return dpyRect_; }

  // The recorder's four keys as the record request carries them.
  RecorderHotKeys recorderHotKeys() const;

  // Keys another program holds. The start keys are found out when they are registered; the
  // recorder's four ("pause", "stop", "lockMouse", "chapterMark", as the request names them)
  // when it reports what it could not register. Those items show no key until the key can be
  // had again.
  // Answers the keys that have just become unavailable, as keysBecameUnavailable describes them.
  QStringList setRecorderKeysUnavailable(const QStringList& entries);
  bool isUnavailable(const HotKey* key) const { return key && unavailable_.contains(key->keyName()); }
  // Told of the start keys that have just become unavailable: each as its combination and its
  // command ("Ctrl + Alt + R (Fixed Area)").
  std::function<void(const QStringList& keys)> keysBecameUnavailable;

  // The shortcut a menu shows for a stored combination (none for keys Qt cannot name).
  static QKeySequence keySequenceForHotKey(quint32 keyCode, quint32 modifiers);

 private:
  QAction* makeItem(const char* text);
  void connectDockItem(QAction* dockItem, QAction* menuItem, bool connect);

  QAction *fixedAreaDockItem_, *fixedAreaItem_, *fullScreenDockItem_, *fullScreenItem_;
  QAction *mouseAreaDockItem_, *mouseAreaItem_, *singleWindowDockItem_, *singleWindowItem_;
  QAction *pauseDockItem_, *lockMouseFollowDockItem_, *lockMouseFollowItem_, *stopDockItem_;
  std::unique_ptr<HotKey> fixedAreaHotKey_, fullScreenHotKey_, mouseAreaHotKey_, singleWindowHotKey_;
  std::unique_ptr<HotKey> pauseHotKey_, lockMouseFollowHotKey_, stopHotKey_, addChapterMarkHotKey_;
  // Marks `key` unavailable or not; answers whether it has just become unavailable.
  bool markUnavailable(const HotKey* key, bool unavailable);
  QString describe(const HotKey* key) const;
  void report(const QStringList& keys);

  QRectF dpyRect_;
  Actions actions_;
  QSet<QString> unavailable_;  // hot-key names
};

}  // namespace tvx
