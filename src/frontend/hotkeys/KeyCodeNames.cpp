/*
 * Gives the text shown for a key code. A table with one slot for each code from 0 to 126 is filled
 * from a sparse list on first use and kept; codes without a name, or beyond the table, are written
 * in hexadecimal.
 */
#include "frontend/hotkeys/KeyCodeNames.h"

#include <array>

namespace tvx {

namespace {

// Index = key code 0 ... 126; an empty entry falls through to the hexadecimal form.
const std::array<const char*, 127>& keyNames() {
  static const std::array<const char*, 127> names = [] {
    // The braces set every slot to null, which is how a code without a name is recognised later.
    std::array<const char*, 127> n{};
    struct Entry {
      int code;
      const char* text;
    };
    const Entry entries[] = {
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {31, "O"}, {32, "U"},
        {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"},
        {29, "0"}, {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ":"}, {43, "<"}, {44, "?"},
        {47, ">"}, {50, "~"}, {42, "|"}, {36, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Delete"},
        {53, "Escape"}, {52, "Enter"}, {76, "Enter"}, {55, "Command"}, {56, "Shift"}, {57, "Caps Lock"},
        {58, "Option"}, {59, "Control"}, {65, "KP ."}, {67, "KP *"}, {69, "KP +"}, {71, "KP Clear"},
        {75, "KP /"}, {78, "KP -"}, {81, "KP ="}, {82, "KP 0"}, {83, "KP 1"}, {84, "KP 2"}, {85, "KP 3"},
        {86, "KP 4"}, {87, "KP 5"}, {88, "KP 6"}, {89, "KP 7"}, {91, "KP 8"}, {92, "KP 9"}, {122, "F1"},
        {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"}, {101, "F9"},
        {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {115, "Home"}, {116, "Page Up"},
        {117, "Forward Delete"}, {119, "End"}, {121, "Page Down"}, {123, "Left Arrow"}, {124, "Right Arrow"},
        {125, "Down Arrow"}, {126, "Up Arrow"}};
    // Codes must stay within 0 to 126, as this index isn't checked. The list may be in any order,
    // and the later of two entries for one code would win.
    for (const Entry& e : entries) n[size_t(e.code)] = e.text;
    return n;
  }();
  return names;
}

}  // namespace

QString NSStringFromKeyCode(quint32 keyCode) {
  // The range test must come before the lookup: 36 gives "Return", 10 has an empty slot and gives
  // "a", and an unset code gives "ffffffff".
  if (keyCode < keyNames().size())
    if (const char* text = keyNames()[keyCode]) return QString::fromLatin1(text);
  return QString::number(keyCode, 16);
}

}  // namespace tvx
