#include "platform/display/KeyCodes.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tvx {

namespace {

struct Entry {
  quint32 code;
  quint32 sym;       // the unshifted symbol
  quint32 shifted;   // the symbol with Shift (0: none other)
};

// Keys by their place on a US (ANSI) keyboard.
const Entry kKeys[] = {
    {0, XKB_KEY_a, 0}, {1, XKB_KEY_s, 0}, {2, XKB_KEY_d, 0}, {3, XKB_KEY_f, 0}, {4, XKB_KEY_h, 0},
    {5, XKB_KEY_g, 0}, {6, XKB_KEY_z, 0}, {7, XKB_KEY_x, 0}, {8, XKB_KEY_c, 0}, {9, XKB_KEY_v, 0},
    {11, XKB_KEY_b, 0}, {12, XKB_KEY_q, 0}, {13, XKB_KEY_w, 0}, {14, XKB_KEY_e, 0}, {15, XKB_KEY_r, 0},
    {16, XKB_KEY_y, 0}, {17, XKB_KEY_t, 0},
    {18, XKB_KEY_1, XKB_KEY_exclam}, {19, XKB_KEY_2, XKB_KEY_at}, {20, XKB_KEY_3, XKB_KEY_numbersign},
    {21, XKB_KEY_4, XKB_KEY_dollar}, {22, XKB_KEY_6, XKB_KEY_asciicircum}, {23, XKB_KEY_5, XKB_KEY_percent},
    {24, XKB_KEY_equal, XKB_KEY_plus}, {25, XKB_KEY_9, XKB_KEY_parenleft}, {26, XKB_KEY_7, XKB_KEY_ampersand},
    {27, XKB_KEY_minus, XKB_KEY_underscore}, {28, XKB_KEY_8, XKB_KEY_asterisk},
    {29, XKB_KEY_0, XKB_KEY_parenright}, {30, XKB_KEY_bracketright, XKB_KEY_braceright},
    {31, XKB_KEY_o, 0}, {32, XKB_KEY_u, 0}, {33, XKB_KEY_bracketleft, XKB_KEY_braceleft}, {34, XKB_KEY_i, 0},
    {35, XKB_KEY_p, 0}, {36, XKB_KEY_Return, 0}, {37, XKB_KEY_l, 0}, {38, XKB_KEY_j, 0},
    {39, XKB_KEY_apostrophe, XKB_KEY_quotedbl}, {40, XKB_KEY_k, 0}, {41, XKB_KEY_semicolon, XKB_KEY_colon},
    {42, XKB_KEY_backslash, XKB_KEY_bar}, {43, XKB_KEY_comma, XKB_KEY_less}, {44, XKB_KEY_slash, XKB_KEY_question},
    {45, XKB_KEY_n, 0}, {46, XKB_KEY_m, 0}, {47, XKB_KEY_period, XKB_KEY_greater}, {48, XKB_KEY_Tab, XKB_KEY_ISO_Left_Tab},
    {49, XKB_KEY_space, 0}, {50, XKB_KEY_grave, XKB_KEY_asciitilde}, {51, XKB_KEY_BackSpace, 0},
    {52, XKB_KEY_KP_Enter, 0}, {53, XKB_KEY_Escape, 0}, {55, XKB_KEY_Super_L, 0}, {56, XKB_KEY_Shift_L, 0},
    {57, XKB_KEY_Caps_Lock, 0}, {58, XKB_KEY_Alt_L, 0}, {59, XKB_KEY_Control_L, 0}, {60, XKB_KEY_Shift_R, 0},
    {61, XKB_KEY_Alt_R, 0}, {62, XKB_KEY_Control_R, 0}, {54, XKB_KEY_Super_R, 0},
    {64, XKB_KEY_F17, 0}, {65, XKB_KEY_KP_Decimal, XKB_KEY_KP_Delete}, {67, XKB_KEY_KP_Multiply, 0},
    {69, XKB_KEY_KP_Add, 0}, {71, XKB_KEY_Clear, XKB_KEY_Num_Lock}, {75, XKB_KEY_KP_Divide, 0},
    {76, XKB_KEY_KP_Enter, 0}, {78, XKB_KEY_KP_Subtract, 0}, {79, XKB_KEY_F18, 0}, {80, XKB_KEY_F19, 0},
    {81, XKB_KEY_KP_Equal, 0}, {82, XKB_KEY_KP_0, XKB_KEY_KP_Insert}, {83, XKB_KEY_KP_1, XKB_KEY_KP_End},
    {84, XKB_KEY_KP_2, XKB_KEY_KP_Down}, {85, XKB_KEY_KP_3, XKB_KEY_KP_Page_Down},
    {86, XKB_KEY_KP_4, XKB_KEY_KP_Left}, {87, XKB_KEY_KP_5, XKB_KEY_KP_Begin}, {88, XKB_KEY_KP_6, XKB_KEY_KP_Right},
    {89, XKB_KEY_KP_7, XKB_KEY_KP_Home}, {90, XKB_KEY_F20, 0}, {91, XKB_KEY_KP_8, XKB_KEY_KP_Up},
    {92, XKB_KEY_KP_9, XKB_KEY_KP_Page_Up},
    {96, XKB_KEY_F5, 0}, {97, XKB_KEY_F6, 0}, {98, XKB_KEY_F7, 0}, {99, XKB_KEY_F3, 0}, {100, XKB_KEY_F8, 0},
    {101, XKB_KEY_F9, 0}, {103, XKB_KEY_F11, 0}, {105, XKB_KEY_F13, 0}, {106, XKB_KEY_F16, 0},
    {107, XKB_KEY_F14, 0}, {109, XKB_KEY_F10, 0}, {111, XKB_KEY_F12, 0}, {113, XKB_KEY_F15, 0},
    {114, XKB_KEY_Help, XKB_KEY_Insert}, {115, XKB_KEY_Home, 0}, {116, XKB_KEY_Prior, 0},
    {117, XKB_KEY_Delete, 0}, {118, XKB_KEY_F4, 0}, {119, XKB_KEY_End, 0}, {120, XKB_KEY_F2, 0},
    {121, XKB_KEY_Next, 0}, {122, XKB_KEY_F1, 0}, {123, XKB_KEY_Left, 0}, {124, XKB_KEY_Right, 0},
    {125, XKB_KEY_Down, 0}, {126, XKB_KEY_Up, 0},
};

}  // namespace

quint32 keySymForVirtualKeyCode(quint32 code) {
  for (const Entry& e : kKeys)
    if (e.code == code) return e.sym;
  return 0;
}

std::optional<quint32> virtualKeyCodeForKeySym(quint32 sym) {
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) sym += XKB_KEY_a - XKB_KEY_A;
  // The first entry wins where two keys give a symbol (the two Enter keys).
  for (const Entry& e : kKeys)
    if (e.sym == sym || (e.shifted && e.shifted == sym)) return e.code;
  return std::nullopt;
}

}  // namespace tvx
