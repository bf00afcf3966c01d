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

namespace tvx {

void registerGraphicsValueCodecs();

}  // namespace tvx
