#include "platform/display/HotKeys.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/display/DisplayServer.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace tvx {

namespace {

struct Grab {
  xcb_keycode_t keycode;
  quint16 modifiers;
};

struct HotKey {
  std::vector<Grab> grabs;  // one per key code and lock variant
  std::vector<xcb_keycode_t> keycodes;
  quint16 modifiers = 0;
  HotKeyCallback pressed, released;
  bool down = false;
  xcb_keycode_t downKeycode = 0;
};

// The key grabs of one connection (main thread only).
class HotKeyTable {
 public:
  explicit HotKeyTable(DisplayServer& server) : server_(server) {}
  ~HotKeyTable() {
    for (auto& [id, key] : keys_) ungrab(key);
    if (token_) server_.removeEventHandler(token_);
    server_.flush();
  }

  quint64 add(quint32 keySym, quint32 flags, HotKeyCallback pressed, HotKeyCallback released) {
    if (!token_) {
      token_ = server_.addEventHandler([this](const xcb_generic_event_t& e) { onEvent(e); },
                                       [this] { onBatchEnd(); });
      if (!token_) return 0;
    }
    readKeyboard();
    HotKey key;
    key.keycodes = keycodesFor(keySym);
    if (key.keycodes.empty()) {
      logLine(QStringLiteral("registerHotKey: no key gives the symbol 0x%1").arg(keySym, 0, 16));
      return 0;
    }
    key.modifiers = coreModifiers(flags);
    key.pressed = std::move(pressed);
    key.released = std::move(released);
    xcb_connection_t* c = server_.connection();
    const quint16 variants[] = {0, XCB_MOD_MASK_LOCK, numLockMask_, quint16(XCB_MOD_MASK_LOCK | numLockMask_)};
    std::vector<std::pair<Grab, xcb_void_cookie_t>> pending;
    for (xcb_keycode_t kc : key.keycodes) {
      for (quint16 v : variants) {
        if (v == numLockMask_ && !numLockMask_) continue;
        if (v == quint16(XCB_MOD_MASK_LOCK | numLockMask_) && !numLockMask_) continue;
        const Grab g{kc, quint16(key.modifiers | v)};
        pending.push_back({g, xcb_grab_key_checked(c, 1, server_.root(), g.modifiers, g.keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
      }
    }
    int failure = 0;
    for (auto& [g, cookie] : pending) {
      XcbReply<xcb_generic_error_t> err(xcb_request_check(c, cookie));
      if (err)
        failure = err->error_code;
      else
        key.grabs.push_back(g);
    }
    if (failure) {
      logCallError("xcb_grab_key", failure);
      ungrab(key);
      return 0;
    }
    const quint64 id = nextId_++;
    keys_[id] = std::move(key);
    return id;
  }

  void remove(quint64 id) {
    auto it = keys_.find(id);
    if (it == keys_.end()) return;
    ungrab(it->second);
    keys_.erase(it);
  }

 private:
  void ungrab(const HotKey& key) {
    for (const Grab& g : key.grabs) xcb_ungrab_key(server_.connection(), g.keycode, server_.root(), g.modifiers);
    server_.flush();
  }

  // The core keyboard map: which key codes give which symbols, and which modifier Num Lock is.
  void readKeyboard() {
    xcb_connection_t* c = server_.connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    minKeycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count));
    auto modCookie = xcb_get_modifier_mapping(c);
    XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(c, mapCookie, nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(c, modCookie, nullptr));
    symsPerCode_ = 0;
    syms_.clear();
    if (map) {
      symsPerCode_ = map->keysyms_per_keycode;
      const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(map.get());
      syms_.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    numLockMask_ = XCB_MOD_MASK_2;
    altMask_ = XCB_MOD_MASK_1;
    superMask_ = XCB_MOD_MASK_4;
    if (map && mods) {
      const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
      const int per = mods->keycodes_per_modifier;
      bool sawNum = false, sawAlt = false, sawSuper = false;
      for (int m = 3; m < 8; ++m) {  // Mod1 .. Mod5
        for (int k = 0; k < per; ++k) {
          const xcb_keycode_t kc = codes[m * per + k];
          if (!kc) continue;
          for (int l = 0; l < symsPerCode_; ++l) {
            const quint32 s = syms_[size_t(kc - minKeycode_) * symsPerCode_ + l];
            const quint16 bit = quint16(1u << m);
            if (s == 0xff7f && !sawNum) numLockMask_ = bit, sawNum = true;                        // Num_Lock
            if ((s == 0xffe9 || s == 0xffea) && !sawAlt) altMask_ = bit, sawAlt = true;           // Alt_L/R
            if ((s == 0xffeb || s == 0xffec) && !sawSuper) superMask_ = bit, sawSuper = true;     // Super_L/R
          }
        }
      }
    }
  }

  std::vector<xcb_keycode_t> keycodesFor(quint32 keySym) const {
    std::vector<xcb_keycode_t> base, other;
    if (!symsPerCode_) return base;
    const size_t codes = syms_.size() / size_t(symsPerCode_);
    for (size_t k = 0; k < codes; ++k) {
      for (int l = 0; l < symsPerCode_; ++l) {
        if (syms_[k * symsPerCode_ + l] != keySym) continue;
        (l < 2 ? base : other).push_back(xcb_keycode_t(minKeycode_ + k));
        break;
      }
    }
    // A symbol on its own key's first two levels is what the user means; other levels only
    // when no key has it there.
    return base.empty() ? other : base;
  }

  quint16 coreModifiers(quint32 flags) const {
    quint16 m = 0;
    if (flags & kShiftModifier) m |= XCB_MOD_MASK_SHIFT;
    if (flags & kControlModifier) m |= XCB_MOD_MASK_CONTROL;
    if (flags & kOptionModifier) m |= altMask_;
    if (flags & kCommandModifier) m |= superMask_;
    return m;
  }

  void onEvent(const xcb_generic_event_t& e) {
    const quint8 type = e.response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(e);
    if (k.root != server_.root()) return;
    if (pendingRelease_ && (type != XCB_KEY_PRESS || k.detail != pendingRelease_->detail ||
                            k.time != pendingRelease_->time))
      flushRelease();
    if (type == XCB_KEY_RELEASE) {
      pendingRelease_ = k;  // a press at the same moment makes it an auto-repeat
      return;
    }
    if (pendingRelease_) {  // auto-repeat: the key never went up
      pendingRelease_.reset();
      return;
    }
    const quint16 state = k.state & ~quint16(XCB_MOD_MASK_LOCK | numLockMask_) & 0xff;
    for (auto& [id, key] : keys_) {
      if (key.modifiers != state || std::find(key.keycodes.begin(), key.keycodes.end(), k.detail) == key.keycodes.end())
        continue;
      if (key.down) return;
      key.down = true;
      key.downKeycode = k.detail;
      if (key.pressed) {
        HotKeyCallback cb = key.pressed;  // the callback may unregister the key
        cb();
      }
      return;
    }
  }

  void flushRelease() {
    const xcb_key_press_event_t k = *pendingRelease_;
    pendingRelease_.reset();
    // A release ends the press of its key whatever modifiers are still held.
    for (auto& [id, key] : keys_) {
      if (!key.down || key.downKeycode != k.detail) continue;
      key.down = false;
      if (key.released) {
        HotKeyCallback cb = key.released;
        cb();
      }
      return;
    }
  }

  void onBatchEnd() {
    if (pendingRelease_) flushRelease();
  }

  DisplayServer& server_;
  quint64 token_ = 0;
  quint64 nextId_ = 1;
  std::map<quint64, HotKey> keys_;
  int minKeycode_ = 8;
  int symsPerCode_ = 0;
  std::vector<quint32> syms_;
  quint16 numLockMask_ = XCB_MOD_MASK_2;
  quint16 altMask_ = XCB_MOD_MASK_1;
  quint16 superMask_ = XCB_MOD_MASK_4;
  std::optional<xcb_key_press_event_t> pendingRelease_;
};

const char kHotKeyTableKey = 0;

HotKeyTable& table(DisplayServer& server) {
  return server.component<HotKeyTable>(&kHotKeyTableKey, [&server] { return std::make_unique<HotKeyTable>(server); });
}

}  // namespace

quint64 registerHotKey(quint32 keySym, quint32 modifierFlags, HotKeyCallback pressed, HotKeyCallback released,
                       DisplayServer& server) {
  if (!isMainThread()) {
    logLine(QStringLiteral("registerHotKey: must be called on the main thread"));
    return 0;
  }
  if (!server.isConnected("registerHotKey")) return 0;
  return table(server).add(keySym, modifierFlags, std::move(pressed), std::move(released));
}
quint64 registerHotKey(quint32 keySym, quint32 modifierFlags, HotKeyCallback pressed, HotKeyCallback released) {
  return registerHotKey(keySym, modifierFlags, std::move(pressed), std::move(released), DisplayServer::shared());
}

void unregisterHotKey(quint64 id, DisplayServer& server) {
  if (!id || !isMainThread() || !server.isConnected()) return;
  table(server).remove(id);
}
void unregisterHotKey(quint64 id) { unregisterHotKey(id, DisplayServer::shared()); }

}  // namespace tvx
