#include "platform/display/Keyboard.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <vector>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// The core modifier bits and the modifier flags they stand for.
struct ModifierBit {
  quint16 core;
  quint32 flag;
};
constexpr ModifierBit kModifierBits[] = {
    {XCB_MOD_MASK_SHIFT, kShiftModifier},
    {XCB_MOD_MASK_CONTROL, kControlModifier},
    {XCB_MOD_MASK_1, kOptionModifier},
    {XCB_MOD_MASK_4, kCommandModifier},
};

}  // namespace

quint32 modifierFlagsFromCoreState(quint16 state) {
  quint32 f = 0;
  for (const ModifierBit& m : kModifierBits)
    if (state & m.core) f |= m.flag;
  return f;
}

quint16 coreStateFromModifierFlags(quint32 flags) {
  quint16 s = 0;
  for (const ModifierBit& m : kModifierBits)
    if (flags & m.flag) s |= m.core;
  return s;
}

struct KeyboardState::Impl {
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  ~Impl() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
  }
};

KeyboardState::KeyboardState(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
KeyboardState::~KeyboardState() = default;

std::unique_ptr<KeyboardState> KeyboardState::fromServer(xcb_connection_t* c) {
  auto impl = std::make_unique<Impl>();
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    logCallError("xkb_x11_setup_xkb_extension", 0);
    return nullptr;
  }
  const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
  if (device < 0) {
    logCallError("xkb_x11_get_core_keyboard_device_id", device);
    return nullptr;
  }
  impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!impl->context) {
    logCallError("xkb_context_new", 0);
    return nullptr;
  }
  impl->keymap = xkb_x11_keymap_new_from_device(impl->context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!impl->keymap) {
    logCallError("xkb_x11_keymap_new_from_device", device);
    return nullptr;
  }
  impl->state = xkb_x11_state_new_from_device(impl->keymap, c, device);
  if (!impl->state) {
    logCallError("xkb_x11_state_new_from_device", device);
    return nullptr;
  }
  return std::unique_ptr<KeyboardState>(new KeyboardState(std::move(impl)));
}

std::unique_ptr<KeyboardState> KeyboardState::fromNames(const char* layout, const char* variant) {
  auto impl = std::make_unique<Impl>();
  impl->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!impl->context) {
    logCallError("xkb_context_new", 0);
    return nullptr;
  }
  const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
  impl->keymap = xkb_keymap_new_from_names(impl->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!impl->keymap) {
    logCallError("xkb_keymap_new_from_names", 0);
    return nullptr;
  }
  impl->state = xkb_state_new(impl->keymap);
  return std::unique_ptr<KeyboardState>(new KeyboardState(std::move(impl)));
}

quint32 KeyboardState::modifierFlags() const {
  auto active = [this](const char* name) {
    return xkb_state_mod_name_is_active(d->state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  quint32 f = 0;
  if (active(XKB_MOD_NAME_SHIFT)) f |= kShiftModifier;
  if (active(XKB_MOD_NAME_CTRL)) f |= kControlModifier;
  if (active(XKB_MOD_NAME_ALT)) f |= kOptionModifier;
  if (active(XKB_MOD_NAME_LOGO)) f |= kCommandModifier;
  return f;
}

namespace {

bool isModifierKeySym(xkb_keysym_t s) {
  return (s >= XKB_KEY_Shift_L && s <= XKB_KEY_Hyper_R) ||         // shifts, controls, locks, meta, alt, super
         (s >= XKB_KEY_ISO_Lock && s <= XKB_KEY_ISO_Last_Group_Lock) ||  // level and group keys
         s == XKB_KEY_Num_Lock || s == XKB_KEY_Scroll_Lock || s == XKB_KEY_Mode_switch;
}

QString utf8(xkb_keysym_t sym) {
  char buf[16];
  const int n = xkb_keysym_to_utf8(sym, buf, sizeof buf);
  return n > 1 ? QString::fromUtf8(buf, n - 1) : QString();
}

}  // namespace

KeyboardState::Key KeyboardState::update(quint32 keycode, bool down) {
  Key k;
  k.modifiersBefore = modifierFlags();
  k.keySym = xkb_state_key_get_one_sym(d->state, keycode);
  char buf[64];
  const int n = xkb_state_key_get_utf8(d->state, keycode, buf, sizeof buf);
  if (n > 0) k.characters = QString::fromUtf8(buf, std::min(n, int(sizeof buf) - 1));
  const xkb_layout_index_t layout = xkb_state_key_get_layout(d->state, keycode);
  const xkb_keysym_t* syms = nullptr;
  if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(d->keymap, keycode, layout, 0, &syms) > 0) {
    k.charactersIgnoringModifiers = utf8(syms[0]);
    k.isModifierKey = isModifierKeySym(syms[0]);
  }
  k.isModifierKey = k.isModifierKey || isModifierKeySym(k.keySym);
  xkb_state_update_key(d->state, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  k.modifiersAfter = modifierFlags();
  return k;
}

KeyboardState::Key KeyboardState::press(quint32 keycode) { return update(keycode, true); }
KeyboardState::Key KeyboardState::release(quint32 keycode) { return update(keycode, false); }

std::vector<quint32> KeyboardState::keycodesForKeySym(quint32 keySym) const {
  std::vector<quint32> base, other;
  const xkb_keycode_t min = xkb_keymap_min_keycode(d->keymap), max = xkb_keymap_max_keycode(d->keymap);
  for (xkb_keycode_t kc = min; kc <= max; ++kc) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(d->keymap, kc);
    bool atBase = false, atOther = false;
    for (xkb_layout_index_t l = 0; l < layouts && l < 1; ++l) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(d->keymap, kc, l);
      for (xkb_level_index_t lv = 0; lv < levels; ++lv) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(d->keymap, kc, l, lv, &syms);
        for (int i = 0; i < n; ++i)
          if (syms[i] == keySym) (lv == 0 ? atBase : atOther) = true;
      }
    }
    if (atBase) base.push_back(kc);
    else if (atOther) other.push_back(kc);
  }
  base.insert(base.end(), other.begin(), other.end());
  return base;
}

}  // namespace tvx
