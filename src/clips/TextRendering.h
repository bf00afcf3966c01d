#pragma once
// A string drawn with a text style into a picture: the style's background box, the text laid
// out in it with the style's font, colour, alignment and padding (typed in letter by letter
// when the style says so), the style's shadow on the text, rounded corners and a frame. Text
// objects draw themselves with it, and the keystroke overlay draws the pressed keys with it.
//
// The caller's rectangle is read and written: in, the box in the caller's coordinates (with
// `resizeForPadding` the text area, which grows by twice the paddings; the origin stays); out,
// the rectangle the picture covers, grown by the frame on every side. The picture is drawn at
// scale 1 in points of that rectangle. No picture (and no drawing) when the box has no area,
// or when it is too large to be a picture (more than 32767 points on a side or 64 million
// square points), which is logged.
//
// Quality: the shadow is drawn only at full quality, which the receiver's container decides
// (its preview render mode is 1, or it is exporting; full quality without a container).
//
// Letter-by-letter: the text is typed in over half the receiver's duration; at object time t
// the first k whole characters show, k = ⌊t ÷ (0.5 × duration ÷ n)⌋ limited to [0, n], with n
// the number of characters counted as a reader sees them (a surrogate pair or a letter with
// its combining marks is one).
//
// Runs inside the caller's drawing; it draws only into pictures it makes itself.

#include <QString>

#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"

namespace tvx {

class CompositionRectangularObject;
class TextVisualization;

Image renderedText(const CompositionRectangularObject* receiver, const QString& text, Rect& rect, bool forExport,
                   const TextVisualization& style, double time, bool resizeForPadding);

// The number of whole characters of `text`.
qsizetype characterCount(const QString& text);
// How many whole characters are typed in at `time` (seconds) of `duration`; every character
// once half the duration has passed, none before 0 (or for a time that is not a number).
qsizetype typedCharacterCount(const QString& text, double time, double duration);
// The first `count` whole characters of `text`.
QString leadingCharacters(const QString& text, qsizetype count);

}  // namespace tvx
