// The movie clip's overlays of a screen recording: the recorded cursor (in one of four looks),
// the click rings with their labels, and the held modifier keys and typed keys.

#include <algorithm>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionMovieTrackState.h"
#include "clips/MouseVisualization.h"
#include "clips/TextRendering.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Geometry.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
// The built-in arrow (tip at its top left), read once.
const Image& arrowCursorImage() {
  // Loaded at first use and kept for the life of the program. A failed load is kept as well, which
  // is why the callers test the image before drawing.
  static const Image image = Image::fromFile(resourcePath(QStringLiteral("images/arrowCursor.png")));
  return image;
}
}  // namespace

// Takes c in clip time for the event lookups, while the scaling and the cursor kind are asked for
// at c plus the clip's start. Without a current context or a recorded location nothing is drawn.
void CompositionMovieTrackObject::drawMousePointerAtTime(double c, Point offset, float o) {
  GraphicsContext* ctx = GraphicsContext::current();
  bool valid = false;
  const Point p = mouseLocationAtTime(c, &valid);
  if (!ctx || !valid) return;
  const CompositionTime T(c + startTime().seconds());
  // Recorded points are in the recording's own units: with p.x = 200, a scale of 0.5 and an offset
  // of 30, the cursor lands at x = 130.
  const float x = float(p.x * xScalingFactorForTime(T) + offset.x);
  const float y = float(p.y * yScalingFactorForTime(T) + offset.y);
  switch (mouseCursorKindAtTime(T)) {
    case CompositionMovieTrackState::kRecordedCursor: {
      const qsizetype i = indexOfTime(c, events_.mouseCursorImages);
      const CursorImageEvent* entry = i >= 0 ? &events_.mouseCursorImages[size_t(i)] : nullptr;
      if (entry && entry->image && entry->hasHotspot) {
        const Size s = entry->image.size();
        // The hotspot is counted from the image's top left while y grows upward. A 32 by 32 image
        // with hotspot (4, 6) at (100, 100) gets its origin at (96, 74) and its top at 106, so the
        // hotspot falls on the point.
        ctx->drawImage(entry->image, Rect(x - entry->hotspot.x, y + entry->hotspot.y - s.height, s.width, s.height), Rect(),
                       CompositingOperation::SourceOver, o);
        break;
      }
      // Without a hotspot the recorded image is still preferred; the built-in arrow steps in only
      // when there is no image.
      const Image& image = entry && entry->image ? entry->image : arrowCursorImage();
      if (!image) break;
      const Size s = image.size();
      ctx->drawImage(image, Rect(x, y - s.height / 2, s.width, s.height), Rect(), CompositingOperation::SourceOver, o);
      break;
    }
    case CompositionMovieTrackState::kArrowCursor: {
      const Image& image = arrowCursorImage();
      if (!image) break;
      const Size s = image.size();
      // Puts the top left corner, the arrow's tip, on the point: 32 high at y = 100 spans 68 to
      // 100.
      ctx->drawImage(image, Rect(x, y - s.height, s.width, s.height), Rect(), CompositingOperation::SourceOver, o);
      break;
    }
    case CompositionMovieTrackState::kRingCursor: {
      Path ring = Path::withOvalInRect(rectFromPoint(Point(x, y), 12, 12));
      ring.setLineWidth(3.5f);
      ctx->setStrokeColor(Color::deviceRGB(1, 0, 0, o * 0.5f));
      ctx->strokePath(ring);
      break;
    }
    case CompositionMovieTrackState::kDotCursor: {
      Path dot = Path::withOvalInRect(rectFromPoint(Point(x, y), 5, 5));
      dot.setLineWidth(1.5f);
      ctx->setStrokeColor(Color::deviceWhite(1, o));
      ctx->strokePath(dot);
      // The fill comes after the stroke and covers its inner half, leaving a thin white rim that
      // keeps the black dot visible on dark pictures.
      ctx->setFillColor(Color::deviceWhite(0, o));
      ctx->fillPath(dot);
      break;
    }
    default:
      break;
  }
}

void CompositionMovieTrackObject::drawMouseEventsAtTime(double c, Point offset) {
  GraphicsContext* ctx = GraphicsContext::current();
  const Ref<MouseVisualization> style = mouseVisualization_;
  if (!ctx || !style) return;
  const float D = float(style->duration());
  // The duration is the divisor of the progress below; written this way the test rejects NaN as
  // well as zero and negative values.
  if (!(D > 0)) return;
  const std::vector<MouseClickEvent> clicks = mouseEvents(1, c - D, c + D);
  if (clicks.empty()) return;
  // Restores the context on return, so that the shadow does not spread to whatever is drawn next.
  GraphicsStateSaver saver(*ctx);
  Shadow shadow;
  shadow.color = Color::blackColor();
  shadow.blurRadius = 7.0f;
  shadow.offset = Size(3.0f, -3.0f);
  ctx->setShadow(shadow);
  const float size = style->size();
  const int strength = style->strength();
  const bool filled = style->filled();
  const bool names = style->showButtonName();
  const bool counts = style->showClickCount();
  const QFont font = style->clickFont();
  const Color left = style->leftClickColor(), right = style->rightClickColor();
  const CompositionTime T(c + startTime().seconds());
  const double xs = xScalingFactorForTime(T), ys = yScalingFactorForTime(T);
  qint64 labelledRun = -1;
  // Runs from the newest click to the oldest, so that of neighbouring clicks with the same ID the
  // newest gets the label, with its click count. The older ones get only their rings, which avoids
  // stacked labels.
  for (auto it = clicks.rbegin(); it != clicks.rend(); ++it) {
    const double a = c - it->time;
    // The search window reaches D to both sides, but a ring starts at its click: clicks still
    // ahead have a negative age and are skipped.
    if (!(a >= 0 && a <= D) || it->button < 0) continue;
    const Point pos(float(it->point.x * xs + offset.x), float(it->point.y * ys + offset.y));
    const float g = float(a / D);
    // Fades as the ring progresses: at age 0.2 of a duration of 0.5, g is 0.4 and the alpha 0.6.
    // Buttons other than 1 share the right-click colour, though their labels differ.
    const Color colour = (it->button == 1 ? left : right).colorWithAlphaComponent(1 - g);
    drawMouseClick(g, strength, colour, filled, pos, size);
    // The click count is part of the name label, so with names off it is not shown either.
    if (!names) continue;
    if (qint64(it->clickID) != labelledRun) {
      const char* key = it->button == 1 ? "Left" : it->button == 2 ? "Right" : it->button == 3 ? "Middle" : "Other";
      QString label = localizedString(QString::fromLatin1(key));
      if (counts && it->clickCount >= 2) label += QStringLiteral(" (%1)").arg(it->clickCount);
      const float alpha = textAlphaForProgress(g);
      const Size s = GraphicsContext::sizeOfText(label, font);
      // The label starts one text height right of the click and is centred on it vertically. At a
      // height of 20 the bubble reaches 5 beyond the text on each side, with corners of radius 10.
      const Rect text(pos.x + s.height, pos.y - s.height / 2, s.width, s.height);
      const Path bubble = bezierpathWithRoundedCornersInRect(text.insetBy(-s.height / 4, -s.height / 4), s.height / 2);
      ctx->setFillColor(Color::deviceWhite(0.25f, alpha * 0.6f));
      ctx->fillPath(bubble);
      ctx->drawText(label, font, Color::deviceWhite(1.0f, alpha), text.origin);
    }
    labelledRun = qint64(it->clickID);
  }
}

void CompositionMovieTrackObject::drawKeysAndModifiersAtTime(bool keys, bool modifiers, double c) {
  GraphicsContext* ctx = GraphicsContext::current();
  auto container = objectsContainer();
  if (!ctx || !container || (!keys && !modifiers)) return;
  const float W = float(container->canvasSize().width()), H = float(container->canvasSize().height());
  if (modifiers) {
    const QString s = modifiersStringAtTime(c);
    if (!s.isEmpty()) {
      // Sizes follow the canvas height and not the clip's scale: at a height of 1000 the font size
      // is 200, the box is centred at y = 600 and its padding is 50.
      const float f = H * 0.2f;
      const QFont font = systemFontOfSize(f);
      const Size size = GraphicsContext::sizeOfText(s, font);
      const Rect text(W / 2 - size.width / 2, 0.6f * H - size.height / 2, size.width, size.height);
      GraphicsStateSaver saver(*ctx);
      ctx->setFillColor(Color::deviceWhite(0.2f, 0.3f));
      ctx->fillPath(bezierpathWithRoundedCornersInRect(text.insetBy(-f / 4, -f / 4), f / 3));
      ctx->drawText(s, font, Color::whiteColor(), text.origin);
    }
  }
  if (keys) {
    const QString s = pressedKeysStringAtTime(c);
    auto style = objectFromVariant<TextVisualization>(metaDataObjectForKey(QStringLiteral("modifierTextVisualization")));
    // Typed keys need the stored text style, whereas the modifiers above use the system font and
    // fixed colours.
    if (!s.isEmpty() && style) {
      const Size size = GraphicsContext::sizeOfText(s, style->attributes().font);
      const Rect text(W / 2 - size.width / 2, 0.3f * H, size.width, size.height);
      Rect covered = text;
      const Image picture = renderedText(this, s, covered, container->isInExport(), *style, 0, true);
      if (picture) {
        const Size ps = picture.size();
        // The negative inset grows the text rectangle to the picture's size around the same
        // centre, so the picture is drawn unscaled. For text of 200 by 50 and a picture of 220 by
        // 70, each side moves out by 10.
        const Rect into = text.insetBy(-(ps.width - size.width) / 2, -(ps.height - size.height) / 2);
        ctx->drawImage(picture, into, Rect(), CompositingOperation::SourceOver, 1.0f);
      }
    }
  }
}

}  // namespace tvx
