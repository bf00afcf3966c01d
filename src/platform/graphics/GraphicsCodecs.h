#pragma once
// Archive forms of the graphics value types, registered with the keyed archiver when the
// library loads (and again, harmlessly, by a call):
//   Color  as "NSColor": "NSColorSpace" 1 calibrated RGB, 2 device RGB, 3 calibrated white,
//          4 device white; components as text data "r g b a" under "NSRGB" or "w a" under
//          "NSWhite" (alpha may be left out and reads as 1).
//   QFont  as "NSFont": "NSName" the family, "NSSize" the point size, "key_weight" and
//          "key_italic" for the style.
// A QColor has no archive form of its own: archive Color::fromQColor(c). Decoding checks every
// field and answers malformed colours and fonts with an archive error.

//
// A colour also has a non-keyed archive form (SequentialArchiver.h): the object "Color" of
// version 1 with the colour-space number above (int32), the component count (int32: 4 for RGB,
// 2 for white) and the components (floats).

#include <QByteArray>
#include <QString>

namespace tvx {

class Color;

void registerGraphicsValueCodecs();

// The non-keyed archive of a colour; empty for no colour.
QByteArray nonKeyedArchivedColor(const Color& color);
// The colour of an archive of either form, non-keyed or keyed (with a colour at its root); no
// colour (isValid() false) and the reason in `error` when the data holds none.
Color unarchivedColor(const QByteArray& data, QString* error = nullptr);

}  // namespace tvx
