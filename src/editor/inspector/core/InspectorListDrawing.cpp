/*
 * Lays out and paints outline rows and the outline's background into the current graphics context;
 * without one, the draw functions do nothing. drawOutlineRowContent takes its positions from
 * outlineRowLayout and its shadow from outlineRowShadow. Selection and content are separate calls,
 * and the selection has to come first because its ramp covers the whole row.
 */
#include "editor/inspector/core/InspectorListDrawing.h"

#include <QFontMetricsF>

#include "composition/BezierPathAdditions.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx::inspector {

OutlineRowLayout outlineRowLayout(const Rect& row) {
  const float x = row.origin.x, y = row.origin.y, w = row.size.width, h = row.size.height;
  OutlineRowLayout layout;
  // The name keeps 60 points free on the left and 4 on the right, and needs more than 16 to
  // appear. A row 200 wide and 40 high at the origin gives a name at (60, 11), 136 wide, and an
  // icon at (10, 4).
  if (w - 64 > 16) layout.name = Rect(x + 60, y + h * 0.5f - 9, w - 64, 18);
  layout.icon = Rect(x + 10, y + h * 0.5f - 16, 32, 32);
  return layout;
}

Shadow outlineRowShadow(bool selected) {
  Shadow shadow;
  if (selected) {
    shadow.color = Color::calibratedWhite(0, 0.6f);
  } else {
    shadow.offset = Size(3, -3);
    shadow.blurRadius = 3;
    shadow.color = Color::calibratedWhite(0, 0.2f);
  }
  return shadow;
}

void drawOutlineRowSelection(const Rect& row) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const Color light = Color::calibratedRGB(0.361f, 0.576f, 0.835f, 1);
  const Color dark = Color::calibratedRGB(0.102f, 0.345f, 0.678f, 1);
  // Light at the row's top edge, dark at its bottom (the first colour of the ramp lies at the
  // flipped view's smaller y, which is the top).
  fillPathWithGradient(Path::withRect(row), dark, light);
  GraphicsStateSaver saver(*ctx);
  ctx->setStrokeColor(dark);
  ctx->setLineWidth(1);
  const float x0 = row.origin.x, x1 = row.origin.x + row.size.width;
  for (float y : {row.origin.y + 0.5f, row.origin.y + row.size.height - 0.5f}) {
    ctx->beginPath();
    ctx->moveToPoint(Point(x0, y));
    ctx->addLineToPoint(Point(x1, y));
    ctx->strokeCurrentPath();
  }
}

void drawOutlineRowContent(const Rect& row, bool selected, const std::optional<QString>& name, const Image& icon) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  QFont font = systemFontOfSize(13);
  font.setBold(selected);
  const Color textColor = selected ? Color::whiteColor() : Color::blackColor();
  const OutlineRowLayout layout = outlineRowLayout(row);
  GraphicsStateSaver saver(*ctx);
  ctx->setShadow(outlineRowShadow(selected));
  if (layout.name && name && !name->isEmpty()) {
    // Measured with the font it is drawn in, since bold text on a selected row runs wider.
    const QString shown = QFontMetricsF(font).elidedText(*name, Qt::ElideRight, layout.name->size.width);
    ctx->drawText(shown, font, textColor, *layout.name);
  }
  if (icon.isValid()) ctx->drawImage(icon, layout.icon, Rect(), CompositingOperation::SourceAtop, 1.0f);
  // Later drawing casts no shadow.
  ctx->clearShadow();
}

void drawOutlineBackground(Size size, const Color& standardBackground) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  const Rect bounds(0, 0, size.width, size.height);
  // The tint is only 30 percent opaque, so the standard background has to lie under it.
  ctx->setFillColor(standardBackground);
  ctx->fillRect(bounds);
  const Color tint = Color::calibratedRGB(0.7f, 0.81f, 0.985f, 0.3f);
  const Color darker = tint.blendedColorWithFraction(0.3f, Color::blackColor());
  // The darker colour at the top.
  fillPathWithGradient(Path::withRect(bounds), tint, darker);
  const Color shade = Color::calibratedWhite(0, 0.2f);
  // Black with no opacity, so the edge ramps fade in opacity alone and keep their hue.
  const Color clear = Color::calibratedWhite(0, 0);
  fillPathWithGradient(Path::withRect(Rect(size.width - 5, 0, 5, size.height)), clear, shade, true);
  fillPathWithGradient(Path::withRect(Rect(0, size.height - 5, size.width, 5)), clear, shade, false);
}

}  // namespace tvx::inspector
