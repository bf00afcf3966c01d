/*
 * Makes the decisions and computes the geometry for small controls without touching a widget, so
 * callers pass in sizes, flags and events and apply what comes back. Most functions depend on
 * their arguments alone. Three classes keep state between events: the fade is given a direction
 * and then advanced by ticks, the press tracker expects a press before drags and a release, and
 * the menu picture state waits for whichever of its two parts comes last. Failed lookups and
 * undecodable fonts are logged and answered with -1 or an empty text.
 */
#include "editor/controls/core/ControlRules.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsCodecs.h"

#include <QFont>
#include <algorithm>
#include <cmath>

namespace tvx::controls {

// The final tick returns false although it has changed the progress, so the caller must still
// redraw after it. Turning round at 0.4 takes six ticks to reach 1; entering at full progress ends
// on the first tick, as 1.1 is set back to 1.
bool RolloverFade::tick() {
  if (!running_) return false;
  progress_ += step_;
  // Ten steps of 0.1 do not add up to exactly 1 in binary: anything within a hair of an end is
  // that end, so a full fade is ten ticks.
  constexpr double kHair = 1e-9;
  if (step_ > 0 && progress_ >= 1.0 - kHair) {
    progress_ = 1.0;
    running_ = false;
  } else if (step_ < 0 && progress_ <= kHair) {
    progress_ = 0.0;
    running_ = false;
  }
  return running_;
}

// While a press is held, exactly one flag is set: mouseDownInside_ with the pointer over the
// button, mouseWasDownInside_ after it has been dragged out.
void PressTracker::press() {
  if (!enabled_) return;
  mouseDownInside_ = true;
  mouseWasDownInside_ = false;
}

// Only a crossing of the edge returns true. Without a press both flags are false, so a drag that
// began elsewhere changes nothing.
bool PressTracker::drag(bool inside) {
  if (!enabled_) return false;
  if (inside) {
    if (!mouseWasDownInside_) return false;
    mouseWasDownInside_ = false;
    mouseDownInside_ = true;
    return true;
  }
  if (mouseDownInside_ && !mouseWasDownInside_) {
    mouseWasDownInside_ = true;
    mouseDownInside_ = false;
    return true;
  }
  return false;
}

bool PressTracker::release(bool inside) {
  if (!enabled_) return false;
  // Read before the flags are cleared. After dragging out, a drag back inside must have been seen
  // first, or the release does not fire even with `inside` true.
  const bool fires = mouseDownInside_ && inside;
  mouseDownInside_ = false;
  mouseWasDownInside_ = false;
  return fires;
}

SegmentType segmentType(int buttonType) {
  switch (buttonType) {
    case 1: return SegmentType::Middle;
    case 2: return SegmentType::Left;
    case 3: return SegmentType::Right;
    default: return SegmentType::None;
  }
}

// Rounding down keeps the icon on whole points: a 16-wide icon in 25 gives 4, not 4.5, and a
// 21-wide icon in 16 gives -3.
Point iconOrigin(Size bounds, Size icon) {
  return {std::floor((bounds.width - icon.width) / 2), std::floor((bounds.height - icon.height) / 2)};
}

bool separatorAtLeft(SegmentType t) { return t == SegmentType::Right || t == SegmentType::Middle; }
bool separatorAtRight(SegmentType t) { return t == SegmentType::Left || t == SegmentType::Middle; }

QList<Rect> sizeButtonsToFit(const QList<Rect>& frames, const QList<float>& fittedWidths) {
  QList<Rect> out;
  const bool pair = frames.size() == 2;
  for (int i = 0; i < frames.size(); ++i) {
    const Rect old = frames[i];
    Rect r = old;
    // A button without a fitted width keeps its old width and still gains the 6. For a pair at x
    // 10 and 60, each 50 wide and fitted to 64, the new width is 70: the first moves to -10 and
    // still ends at 60, the second stays at 60.
    r.size.width = (i < fittedWidths.size() ? fittedWidths[i] : old.width()) + 6;
    if (pair) {
      if (i == 0) r.origin.x += old.width() - r.width();  // keeps its right edge
    } else {
      r.origin.x += (old.width() - r.width()) / 2;  // keeps its centre
    }
    out.append(r);
  }
  return out;
}

// The pointers are only compared, never dereferenced.
int radioIndexOf(const QList<const void*>& buttons, const void* sender) {
  const int index = int(buttons.indexOf(sender));
  if (index < 0) logLine(QStringLiteral("index of button not known"));
  return index;
}

// When the menu comes first the build has to wait: this returns false, and setImage returns true
// once the picture arrives.
bool PopupMenuImageState::setMenu(bool hasImage) {
  if (!hasImage) stillNeeds_ = true;
  return !stillNeeds_;
}

bool PopupMenuImageState::setImage(bool hasMenu) { return hasMenu; }

Size menuImageSize(Size image, Size triangle) { return {image.width + triangle.width / 2, image.height}; }

// A 32-wide picture with an 8-wide triangle gives a menu picture 36 wide and puts the triangle at
// 28, so it ends exactly at the right edge.
Point menuTriangleOrigin(Size image, Size triangle) { return {image.width - triangle.width / 2, 0}; }

Rect fittedImageRect(Rect frame, float inset, Size image) {
  // Written as a negated comparison so that NaN sizes are caught too, before the divisions below.
  if (!(image.width > 0) || !(image.height > 0)) return {};
  const Rect inner = frame.insetBy(inset, inset);
  // The smaller ratio makes both sides fit, and small images are enlarged. A 110 by 60 frame at
  // the origin with inset 5 leaves 100 by 50; a 200 by 80 image gets scale 0.5 and lands at (5,
  // 10), 100 by 40.
  const float scale = std::min(inner.height() / image.height, inner.width() / image.width);
  const float w = image.width * scale, h = image.height * scale;
  const Rect r{inner.x() + (inner.width() - w) / 2, inner.y() + (inner.height() - h) / 2, w, h};
  return {std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height())};
}

Rect rolloverPictureRect(Rect bounds, Size image) {
  if (!(image.width > 0) || !(image.height > 0)) return {};
  // With y up the title band is at the bottom. In bounds of 100 by 84 at the origin, 60 remain; a
  // 200 by 60 image becomes 100 by 30 at y 24 + 15 = 39.
  const float areaHeight = bounds.height() - 24;
  const float scale = std::min(areaHeight / image.height, bounds.width() / image.width);
  const float w = image.width * scale, h = image.height * scale;
  const float x = bounds.x() + (bounds.width() - w) / 2;
  const float y = bounds.y() + 24 + (areaHeight - h) / 2;
  return {std::round(x), std::round(y), std::round(w), std::round(h)};
}

std::pair<Color, Color> selectionColors(bool isFirstResponder, bool useAlternate) {
  if (isFirstResponder || !useAlternate)
    return {Color::calibratedRGB(0.459f, 0.667f, 0.922f), Color::calibratedRGB(0.247f, 0.459f, 0.855f)};
  return {Color::calibratedRGB(0.8f, 0.8f, 0.8f), Color::calibratedRGB(0.6f, 0.6f, 0.6f)};
}

RowTextColor rowTextColor(bool isEditedCell, bool isFirstResponder, bool rowSelected) {
  if (isEditedCell || !isFirstResponder || !rowSelected) return RowTextColor::Normal;
  return RowTextColor::AlternateSelected;
}

// An item at (100, 800) and 40 high opens its menu at (101, 754.5).
Point popupMenuOrigin(Rect itemFrame) { return {itemFrame.x() + 1, itemFrame.y() - 5.5f - itemFrame.height()}; }

// Text of 197 by 37 against a field of 150 by 20 adds 50 and 20: a frame at x 50, 200 by 60,
// becomes x 25, 250 by 80. Smaller text gives negative differences and shrinks the frame.
Rect bubbleFrame(Rect frame, Size text, Size field) {
  const float dw = text.width + 3 - field.width;
  const float dh = text.height + 3 - field.height;
  return {frame.x() - dw / 2, frame.y(), frame.width() + dw, frame.height() + dh};
}

QString fontDescription(const QString& name, double pointSize) {
  return QStringLiteral("%1 %2 pt.").arg(name).arg(static_cast<int>(std::trunc(pointSize)));
}

QString describeArchivedFont(const QByteArray& data) {
  // Null data gives the empty text without a log line; data that is empty but not null goes on to
  // the decoder.
  if (data.isNull()) return {};
  registerGraphicsValueCodecs();
  QString why;
  const QVariant root = unarchiveObjectWithData(data, {}, &why);
  // A failed decode also ends here, since its value is not a QFont. An empty `why` then means that
  // something was decoded, but of another type.
  if (root.metaType() != QMetaType::fromType<QFont>()) {
    if (why.isEmpty()) why = QStringLiteral("the value is a %1, not a font").arg(QString::fromLatin1(root.typeName()));
    logLine(QStringLiteral("FontDataNameValueTransformer: a stored font does not decode: %1").arg(why));
    return {};
  }
  const QFont font = root.value<QFont>();
  return fontDescription(font.family(), font.pointSizeF());
}

}  // namespace tvx::controls
