#pragma once
// Reading the recorded events of a screen recording: the six lists the recorder keeps in the
// screen track's metadata ("mouseLocations", "mouseClicks", "mouseCursorImages", "focusRect",
// "modifiers", "characters"), checked and prepared for the lookups of a movie clip.
//
// The lists come from any imported movie, so every entry is checked: an entry that is not a
// dictionary, has no finite "time" or holds a value of the wrong type is dropped (logged once
// per list), and a list out of time order is sorted (stably). Cursor pictures are decoded once
// here; a picture larger than 512 × 512 (read from its header) or one that cannot be read is
// replaced by the built-in arrow.
//
// Preparation: clicks keep the presses ("eventType" 1) and are numbered into click runs (a
// click more than 0.5 s after the previous one starts a new run); focus rectangles closer than
// 0.5 s to the next are thinned (the later one stays); key events keep the key-downs, and a key
// whose code is in the "SpecialChars" table shows that table's symbol.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <vector>

#include "composition/RecordedEvents.h"

namespace tvx {

class MovieTrack;

struct RecordedEventLists {
  std::vector<MouseLocationEvent> mouseLocations;
  std::vector<MouseClickEvent> mouseClicks;       // prepared; empty when none were recorded
  std::vector<CursorImageEvent> mouseCursorImages;
  std::vector<FocusRectEvent> focusedWindowRects;  // thinned
  std::vector<ModifierEvent> modifiers;
  std::vector<KeyEvent> pressedKeys;               // key-downs, special keys replaced
  bool hasCharactersList = false;  // a non-empty "characters" list was recorded
  bool hasModifiersList = false;   // a "modifiers" list was recorded (even an empty one)
};

// The six lists by key (a missing or unreadable list is absent from the map).
RecordedEventLists recordedEventListsFromPropertyLists(const QVariantMap& lists);
// The same read from the track's metadata.
RecordedEventLists readRecordedEventLists(const MovieTrack* track);

// ---- the preparation steps (also used on their own) ------------------------------------------------

// Click runs over the presses of `clicks`.
std::vector<MouseClickEvent> preparedMouseEvents(const std::vector<MouseClickEvent>& clicks);
// Removes every rectangle followed within 0.5 s by another.
void thinFocusRects(std::vector<FocusRectEvent>& rects);
// The key code of a typed character: its UTF-8 bytes read as signed 8-bit values b_i, summed
// as b_i · 256^i modulo 2^32.
quint32 keyCodeForCharacter(const QString& character);
// The key-down entries with special keys replaced by their symbols.
std::vector<KeyEvent> replaceMetaCharsWithKeyboardEquivalents(const std::vector<KeyEvent>& keys);

// ---- answers over prepared lists -------------------------------------------------------------------

// The names of the held modifier keys (shift, control, option, command), separated by
// "ModifierKey_Spacing"; "" when none.
QString modifiersStringFromInt(quint64 flags);
// The keys typed from max(t − 3, 0) to t, joined by "ModifierKey_Spacing"; "" when none.
QString pressedKeysString(const std::vector<KeyEvent>& keys, double t);

// The largest cursor picture taken from a recording, per side.
constexpr int kMaximumCursorImageSide = 512;

}  // namespace tvx
