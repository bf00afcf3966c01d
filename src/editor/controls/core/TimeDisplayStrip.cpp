/*
 * Paints an eight-digit read-out from pictures prepared once in the constructor. setNumber()
 * replaces the stored digits and answers the area that has become stale; the owner is expected to
 * pass that area on to draw(), which reads the same digits. Within draw() the order is background,
 * digits, gloss, and each layer is limited to the parts that meet the dirty area. The layout is
 * computed from the size given at construction and is not recomputed here.
 */
#include "editor/controls/core/TimeDisplayStrip.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using namespace timedisplay;

namespace {
// A failed load is logged and the invalid picture returned. For a missing end piece of the bar the
// constructor then records width 0, so the middle part takes over its room.
Image loadPart(const char* name) {
  const QString path = resourcePath(QStringLiteral("images/%1.png").arg(QLatin1String(name)));
  Image image = Image::fromFile(path);
  if (!image.isValid()) logLine(QStringLiteral("CompositionTimeDisplay: the picture %1 does not load").arg(path));
  return image;
}

// Fills `area` with the picture's leftmost column, stretched.
void fillWithFirstColumn(GraphicsContext& ctx, const Image& image, const Rect& area) {
  if (!image.isValid() || area.isEmpty()) return;
  const Size s = image.size();
  ctx.drawImage(image, area, Rect(0, 0, std::min(1.0f, s.width), s.height), CompositingOperation::SourceOver, 1);
}
}  // namespace

Image TimeDisplayStrip::newImageWithDigit(const QString& digit, float width) {
  QImage pixels(int(width), int(kDigitHeight), QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  QFont font;
  font.setPixelSize(int(kDigitHeight));
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetricsF metrics(font);
  const float textWidth = float(metrics.horizontalAdvance(digit));
  const float textHeight = float(metrics.height());
  // Centred: x and y (from the bottom) = floor((box − text) / 2).
  const float x = std::floor((width - textWidth) / 2);
  // The result is negative when the font is taller than the box: a text height of 26 in 22 gives
  // -2, and top below also becomes -2, so the overhang is shared between both edges.
  const float yUp = std::floor((kDigitHeight - textHeight) / 2);
  QPainter p(&pixels);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setFont(font);
  p.setPen(QColor(82, 199, 254));
  const float top = kDigitHeight - yUp - textHeight;
  // drawText() takes the baseline, not the top of the text, hence the added ascent.
  p.drawText(QPointF(x, top + metrics.ascent()), digit);
  p.end();
  return Image::fromQImage(pixels, Size(width, kDigitHeight));
}

TimeDisplayStrip::TimeDisplayStrip(Size viewSize)
    : viewSize_(viewSize), layout_(Layout::forSize(viewSize)) {
  leftBackImage_ = loadPart("display_left");
  middleBackImage_ = loadPart("display_middle");
  rightBackImage_ = loadPart("display_right");
  leftGlossImage_ = loadPart("shine_left");
  middleGlossImage_ = loadPart("shine_middle");
  rightGlossImage_ = loadPart("shine_right");
  leftBarImageWidth_ = leftBackImage_.isValid() ? leftBackImage_.size().width : 0;
  rightBarImageWidth_ = rightBackImage_.isValid() ? rightBackImage_.size().width : 0;
  // The index equals the digit's value, so draw() can look a picture up directly by digit; the
  // colon follows at 10.
  for (int i = 0; i < 10; ++i) digitImageReps_[i] = newImageWithDigit(QString::number(i), kDigitWidth);
  digitImageReps_[10] = newImageWithDigit(QStringLiteral(":"), kColonWidth);
}

Rect TimeDisplayStrip::setNumber(int number) {
  representedNumber_ = number;
  const Digits next = digitsOf(number);
  // Must run before digits_ is overwritten, as it compares old with new. Going from 0 to 1000000
  // changes only digit 1 in value, but digits 2 and 3 lose their dimming, so cells 1 to 3 are
  // returned.
  const Rect area = changedArea(layout_, digits_, next);
  digits_ = next;
  return area;
}

void TimeDisplayStrip::draw(GraphicsContext& ctx, const Rect& dirtyIn) const {
  Rect dirty = dirtyIn;
  const float w = viewSize_.width, h = viewSize_.height;
  const Rect leftRect{0, 0, leftBarImageWidth_, h};
  const Rect rightRect{w - rightBarImageWidth_, 0, rightBarImageWidth_, h};
  const Rect middleRect{leftBarImageWidth_, 0, w - leftBarImageWidth_ - rightBarImageWidth_, kCellHeight};
  const bool left = leftBackImage_.isValid() && leftRect.intersects(dirty);
  const bool right = rightBackImage_.isValid() && rightRect.intersects(dirty);
  if (left) {
    ctx.drawImageAtPoint(leftBackImage_, {0, 0}, Rect(), CompositingOperation::SourceOver, 1);
    // The left piece is painted whole, so everything lying on it has to be painted again: the
    // dirty area grows before the middle part and the digits are tested against it.
    dirty = dirty.united(leftRect);
  }
  if (right) ctx.drawImageAtPoint(rightBackImage_, rightRect.origin, Rect(), CompositingOperation::SourceOver, 1);
  // Stays empty when the middle is not touched, which also skips its gloss at the end.
  Rect middleArea;
  if (middleRect.intersects(dirty)) {
    // Cut to the middle part horizontally; the full height of the view.
    const float x0 = std::max(dirty.minX(), middleRect.minX()), x1 = std::min(dirty.maxX(), middleRect.maxX());
    middleArea = Rect(x0, 0, x1 - x0, h);
    fillWithFirstColumn(ctx, middleBackImage_, middleArea);
  }
  const auto opacity = opacities(digits_);
  for (int i = 0; i < 8; ++i) {
    if (!layout_.cell(i).intersects(dirty)) continue;
    const Rect d = layout_.digitRect(i);
    // The colon below takes the opacity of the digit before it, so the two dim and brighten
    // together.
    ctx.drawImageAtPoint(digitImageReps_[digits_[i]], d.origin, Rect(), CompositingOperation::SourceOver, opacity[i]);
    const Rect colon = layout_.colonRect(i);
    if (!colon.isZero())
      ctx.drawImageAtPoint(digitImageReps_[10], colon.origin, Rect(), CompositingOperation::SourceOver, opacity[i]);
  }
  // Gloss goes on last, over the digits, and under the same conditions as the background pieces,
  // so both layers are renewed over the same parts.
  if (left) ctx.drawImageAtPoint(leftGlossImage_, {0, 0}, Rect(), CompositingOperation::SourceOver, 1);
  if (right) ctx.drawImageAtPoint(rightGlossImage_, rightRect.origin, Rect(), CompositingOperation::SourceOver, 1);
  if (!middleArea.isEmpty()) fillWithFirstColumn(ctx, middleGlossImage_, middleArea);
}

Image TimeDisplayStrip::renderWhole() const {
  Image whole(viewSize_, 1);
  // Without a valid picture there is nothing to draw into, so the invalid one is handed back for
  // the caller to check.
  if (!whole.isValid()) return whole;
  GraphicsContext ctx(whole);
  draw(ctx, Rect(0, 0, viewSize_.width, viewSize_.height));
  return whole;
}

}  // namespace tvx
