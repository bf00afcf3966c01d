#pragma once
// The drawing of the inspector column's lists apart from their widgets. An outline row is an icon
// with a name; a selected row lies on a blue ramp; the outline's background is a light blue tint
// with soft shadows along its right and top edges.
//
// Everything draws into the current graphics context in its y-up coordinates. The outline view
// itself is flipped (row 0 at the top); the widget turns each row's rectangle into y-up once, and
// since a row's icon and name are centred vertically the layout reads the same either way.

#include <QString>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"

namespace tvx::inspector {

// Where one row's name and icon go. A row no wider than 80 points has no room for the name.
struct OutlineRowLayout {
  std::optional<Rect> name;
  Rect icon;
};
OutlineRowLayout outlineRowLayout(const Rect& row);

// The shadow under a row's content: a faint dark halo on a selected row, a soft drop shadow
// below right on the others.
Shadow outlineRowShadow(bool selected);

// The ramp and edge lines of a selected row.
void drawOutlineRowSelection(const Rect& row);
// One row's name (truncated at its end) and icon; either may be missing. The icon is laid
// source-atop over what is already drawn, so the background must be drawn first.
void drawOutlineRowContent(const Rect& row, bool selected, const std::optional<QString>& name, const Image& icon);
// The background of a view of `size`: the standard background, the tint, then the edge shadows.
void drawOutlineBackground(Size size, const Color& standardBackground);

// The plain grey strip at the top of the inspector column.
inline Color inspectorTopViewColor() { return Color::calibratedRGB(0.6f, 0.6f, 0.6f, 1); }

}  // namespace tvx::inspector
