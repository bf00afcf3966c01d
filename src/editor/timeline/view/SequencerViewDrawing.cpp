// The timeline's drawing pass: lanes, clips with their bands, thumbnails, waveforms, labels,
// key frames and difference descriptions, transitions, time lines and the marks of a gesture.
// Everything is drawn in the view's flipped document coordinates (y down).

#include <QFontMetricsF>
#include <QImage>
#include <QPolygonF>
#include <QSet>
#include <cmath>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/BezierPathAdditions.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/Geometry.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using timeline::SequencerGeometry;

namespace {

// ---- shared resources --------------------------------------------------------------------------

// A picture of resources/images, marked flipped so that it stands upright in the flipped view.
Image flippedResourceImage(const QString& name) {
  // A picture that fails to load comes back invalid and unflipped. The drawing code tests isValid
  // before using one of these images, so a missing resource leaves out the mark and nothing else.
  Image image = Image::fromFile(resourcePath(QStringLiteral("images/%1.png").arg(name)));
  if (image.isValid()) image.setFlipped(true);
  return image;
}

// Each generated function holds its picture in a function-local static: it is loaded on the first
// call and the same reference is returned from then on. A failed load is kept as well and is not
// tried again while the program runs.
#define TVX_TIMELINE_IMAGE(fn, name)                     \
  const Image& fn() {                                    \
    static const Image image = flippedResourceImage(name); \
    return image;                                        \
  }
TVX_TIMELINE_IMAGE(animationMarkerImage, QStringLiteral("animationMarker"))
TVX_TIMELINE_IMAGE(animationMarkerSelectedImage, QStringLiteral("animationMarkerSelected"))
TVX_TIMELINE_IMAGE(animationMarkerInactiveImage, QStringLiteral("animationMarkerInactive"))
TVX_TIMELINE_IMAGE(animationMarkerHighlightImage, QStringLiteral("animationMarkerHighlight"))
TVX_TIMELINE_IMAGE(stateEffectsInspectIconImage, QStringLiteral("StateEffectsInspectIcon"))
TVX_TIMELINE_IMAGE(stateEffectsInspectIconHighlitImage, QStringLiteral("StateEffectsInspectIconHighlit"))
TVX_TIMELINE_IMAGE(trianglePointingLeftImage, QStringLiteral("TrianglePointingLeft"))
TVX_TIMELINE_IMAGE(trianglePointingRightImage, QStringLiteral("TrianglePointingRight"))
#undef TVX_TIMELINE_IMAGE

}  // namespace

// Plain leaves the switch and shares the final return, so a value outside the listed cases also
// gets the plain marker. Without a default label the compiler can still warn when a new enumerator
// is not handled.
const Image& SequencerView::markerImage(timeline::MarkerImage which) {
  switch (which) {
    case timeline::MarkerImage::Selected:
      return animationMarkerSelectedImage();
    case timeline::MarkerImage::Inactive:
      return animationMarkerInactiveImage();
    case timeline::MarkerImage::Highlight:
      return animationMarkerHighlightImage();
    case timeline::MarkerImage::Plain:
      break;
  }
  return animationMarkerImage();
}

const Image& SequencerView::effectsIconImage(bool highlit) {
  return highlit ? stateEffectsInspectIconHighlitImage() : stateEffectsInspectIconImage();
}

namespace {

// The lane separators are blended from this same colour, so changing it moves both together.
const Color& laneBackgroundColor() {
  static const Color c = Color::deviceWhite(0.95f);
  return c;
}

// Text metrics on the drawing context's own measuring scale (one point a pixel).
const QPaintDevice* measuringDevice() {
  // One pixel is enough because only the resolution of the image is read, nothing is painted on
  // it. 72 dots per inch is 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835, which makes a
  // 12-point font measure as 12 pixels.
  static const QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(2835);  // 72 dots per inch
    img.setDotsPerMeterY(2835);
    return img;
  }();
  return &device;
}

// Returns the text unchanged if it fits and otherwise cuts its end and adds an ellipsis. A width
// of zero or less gives an empty string.
QString elided(const QString& text, const QFont& font, float width) {
  if (width <= 0) return {};
  return QFontMetricsF(font, measuringDevice()).elidedText(text, Qt::ElideRight, width);
}

// ---- flipped-view helpers ------------------------------------------------------------------------

// Runs `draw` in a y-up space whose rectangle `box` covers the same pixels as in the flipped
// view: code written for y-up contexts (text, the clips' own strips) comes out upright.
template <class F> void inUprightBox(GraphicsContext& ctx, const Rect& box, F&& draw) {
  // The saver puts the old transform back when the function returns, so the mirroring does not
  // reach whatever is drawn next.
  GraphicsStateSaver saver(ctx);
  // Maps y to minY + maxY - y, a mirror about the box's own middle. For a box from 106 to 126 that
  // is 232 - y: 106 and 126 change places and the box covers itself, so `draw` can go on using the
  // box's document coordinates.
  ctx.concatTransform(AffineTransform(1, 0, 0, -1, 0, double(box.minY()) + double(box.maxY())));
  draw();
}

// The text is shortened before the flip, with metrics taken at the context's scale, so it ends in
// an ellipsis instead of running past the box. Empty text or an empty box draws nothing.
void drawTextInBox(GraphicsContext& ctx, const QString& text, const QFont& font, const Color& color, const Rect& box) {
  if (text.isEmpty() || box.isEmpty()) return;
  const QString shown = elided(text, font, box.width());
  inUprightBox(ctx, box, [&] { ctx.drawText(shown, font, color, box); });
}

// A straight line; a dashed one is stroked, a solid one drawn by drawStraightLine.
void strokeLine(GraphicsContext& ctx, Point a, Point b, const Color& color, float width,
                const QVector<float>& dash = {}, float phase = 0) {
  if (dash.isEmpty()) {
    drawStraightLine(ctx, a, b, color, width);
    return;
  }
  Path p;
  p.moveTo(a);
  p.lineTo(b);
  p.setLineWidth(width);
  p.setLineDash(dash, phase);
  ctx.setStrokeColor(color);
  ctx.strokePath(p);
}

void fillPath(GraphicsContext& ctx, const Path& p, const Color& color) {
  ctx.setFillColor(color);
  ctx.fillPath(p);
}

// The path is taken by value: setting width and dash here changes a copy, so callers can stroke
// one path several times in different styles, as the selection band and the clip outline do.
void strokePath(GraphicsContext& ctx, Path p, const Color& color, float width, const QVector<float>& dash = {},
                float phase = 0) {
  p.setLineWidth(width);
  if (!dash.isEmpty()) p.setLineDash(dash, phase);
  ctx.setStrokeColor(color);
  ctx.strokePath(p);
}

void fillCircle(GraphicsContext& ctx, Point centre, float diameter, const Color& color) {
  fillPath(ctx, Path::withOvalInRect(Rect(centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter)),
           color);
}

// The diagonal stripes of drawDiagonalGradientStripes (from the left edge to the bottom edge,
// period gap + width) as one path, cut to the rectangle.
Path diagonalStripesPath(const Rect& rect, float gap, float width) {
  // The stripes are gathered into one path so that the caller can fill them all in a single call
  // with one colour.
  Path p;
  const int n = diagonalStripeCount(rect, gap, width);
  const float period = gap + width, x = rect.x(), y = rect.y();
  const float right = rect.maxX(), bottom = rect.maxY();
  for (int k = 0; k < n; ++k) {
    // Offset of stripe k along the top and left edges. With gap 10 and width 10 the period is 20,
    // so the stripes cover offsets 0 to 10, 20 to 30, 40 to 50 and so on.
    const float o = float(k) * period;
    // The band between the diagonals x + y' = o and x + y' = o + width (y' from the rect's y).
    QPolygonF band;
    // The corners run from the left edge up to the top edge, along it by the stripe's width, and
    // back down to the left edge. For large offsets they lie outside the rectangle, which is why
    // the band is cut next.
    band << QPointF(x, y + o) << QPointF(x + o, y) << QPointF(x + o + width, y) << QPointF(x, y + o + width);
    QPolygonF cut = band.intersected(QPolygonF(QRectF(x, y, right - x, bottom - y)));
    // Fewer than three points enclose no area: this stripe misses the rectangle.
    if (cut.size() < 3) continue;
    p.moveTo(float(cut[0].x()), float(cut[0].y()));
    for (int i = 1; i < cut.size(); ++i) p.lineTo(float(cut[i].x()), float(cut[i].y()));
    p.closePath();
  }
  return p;
}

// Compares identity, not content: two objects count as the same only if they are the same
// instance.
bool contains(const QList<Ref<CompositionBaseObject>>& list, const CompositionBaseObject* o) {
  for (const auto& item : list)
    if (item.get() == o) return true;
  return false;
}

}  // namespace

const Image& SequencerView::mouseEventMarkerImage() {
  static const Image image = flippedResourceImage(QStringLiteral("MouseEventMarker"));
  return image;
}

// ---- the pass ------------------------------------------------------------------------------------

void SequencerView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  // Nothing is drawn once teardown has begun, so the pass does not go on to the container, the
  // controller or the clips.
  if (tearingDown_) return;
  Rect r = dirty;
  // The document starts at x = 0, so the part left of it is cut off and the right edge stays in
  // place: x = -30 with width 100 becomes x = 0 with width 70.
  if (r.x() < 0) r = Rect(0, r.y(), r.width() + r.x(), r.height());
  GraphicsContextScope scope(ctx);
  // From here on the order is the stacking order: background, lane highlights, clips, time lines,
  // and last the marks of a running gesture, which must stay visible over everything else.
  drawBackgroundInClipRect(ctx, r);
  const float laneHeight = timeline::kLaneHeight;
  // A value of -1 means that no lane is the reorder target. The lane is filled before the clips
  // are drawn, so they stay readable on top of it.
  if (state_.dragDropReorderTargetTrack != -1) {
    ctx.setFillColor(Color::orangeColor());
    ctx.fillRect(Rect(r.x(), laneHeight * float(state_.dragDropReorderTargetTrack), r.width(), laneHeight));
  }
  if (state_.isCurrentlyInDrag) {
    ctx.setFillColor(Color::deviceWhite(1.0f, 0.25f));
    for (int lane : state_.draggingHighlightTracks)
      ctx.fillRect(Rect(r.x(), laneHeight * float(lane), r.width(), laneHeight));
  }
  drawObjects(ctx, nullptr, r);
  drawCurrentTimeMarkerInClipRect(ctx, r);
  // The weak reference doubles as the switch for this mark: the line with its two end dots shows
  // only while the object the connection starts from is alive.
  if (!state_.connectFromObject.expired()) {
    const Color red = Color::deviceRGB(1, 0, 0);
    fillCircle(ctx, state_.mouseDownPoint, 20, red);
    fillCircle(ctx, state_.lastMouseDragPoint, 20, red);
    strokeLine(ctx, state_.mouseDownPoint, state_.lastMouseDragPoint, red, 4);
  }
  if (state_.isInDragSelection) {
    const Path band = Path::withRect(state_.dragSelectionRect);
    // The dash pattern repeats every 20 points, so one whole unit of progress moves it by exactly
    // one period and a wrap from 1 to 0 shows no jump.
    const float phase = 20 * state_.dragSelectionProgress;
    strokePath(ctx, band, Color::deviceWhite(1), 1.5f, {10, 10}, phase);
    // Shifted by one dash length, the black dashes fall into the gaps of the white ones, so the
    // band stands out on light and dark ground alike. At progress 0.25 the phases are 5 and 15.
    strokePath(ctx, band, Color::deviceWhite(0), 1.5f, {10, 10}, 10 + phase);
  }
}

void SequencerView::drawBackgroundInClipRect(GraphicsContext& ctx, const Rect& r) {
  ctx.setFillColor(laneBackgroundColor());
  ctx.fillRect(r);
  // Each separator runs the view's whole width; only the part inside the redraw can show.
  const Color separator = laneBackgroundColor().blendedColorWithFraction(0.5f, Color::deviceWhite(0));
  // Limiting the lines to the redrawn range keeps their length small however long the composition
  // is. The left end is also kept from going below 0.
  const float left = std::max(0.0f, r.minX()), right = r.maxX();
  for (float y : timeline::laneSeparatorYs(r)) strokeLine(ctx, Point(left, y), Point(right, y), separator, 1);
}

void SequencerView::drawCurrentTimeMarkerInClipRect(GraphicsContext& ctx, const Rect& r) {
  // Each line runs the view's whole height; only the part inside the redraw can show.
  const auto g = geometry().base();
  const float top = std::max(0.0f, r.minY()), bottom = r.maxY();
  const auto line = [&](double t, const Color& color) {
    const float x = g.timeLineX(t);
    // The line is one point wide and reaches half a point to each side of x, so the test allows
    // one point of slack. Without it a line just outside the redraw could lose the edge that falls
    // inside.
    if (x < r.minX() - 1 || x > r.maxX() + 1) return;
    strokeLine(ctx, Point(x, top), Point(x, bottom), color, 1);
  };
  // Later lines cover earlier ones: the playhead comes first, then the highlighted time, the
  // orange times and the blue snap times. All are partly transparent, so lines at the same time
  // blend.
  if (const auto wc = windowController()) line(wc->currentTimeSeconds(), Color::deviceRGB(1, 0, 0, 0.75f));
  if (state_.highlightCurrentHighlightTime) line(state_.currentHighlightTime, Color::deviceWhite(0, 0.5f));
  for (double t : state_.timesToHighlight) line(t, Color::deviceRGB(1, 0.5f, 0, 0.75f));
  for (double t : state_.timesToSnapTo) line(t, Color::deviceRGB(0, 0, 1, 0.75f));
}

// ---- the objects ---------------------------------------------------------------------------------

void SequencerView::drawObjects(GraphicsContext& ctx, const QList<Ref<CompositionBaseObject>>* only, const Rect& r) {
  // Without a container there is nothing to draw, transitions included.
  const auto c = container();
  if (!c) return;
  // The clips not selected first, then the selected ones on top. While playing, the order is the
  // one fixed at the start of playback: a selection made since then changes nothing, and no clip
  // drops out of the pass because it was selected at the start and is not now (clips added
  // since then go with the unselected ones).
  QList<Ref<CompositionBaseObject>> base, top;
  if (state_.isPlaying) {
    base = state_.unselectedTracksForPlayback.live();
    top = state_.selectedTracksForPlayback.live();
    // Raw pointers are enough for the lookup because `base` and `top` hold references to these
    // objects for the whole pass.
    QSet<const CompositionBaseObject*> known;
    for (const auto& o : base) known.insert(o.get());
    for (const auto& o : top) known.insert(o.get());
    for (const auto& o : c->objectsIgnoringVisibility())
      if (o && !known.contains(o.get())) base.append(o);
  } else {
    // With no window controller nothing counts as selected and every clip goes into the lower
    // group.
    const auto wc = windowController();
    top = wc ? wc->selectedObjects() : QList<Ref<CompositionBaseObject>>();
    for (const auto& o : c->objectsIgnoringVisibility())
      if (o && !contains(top, o.get())) base.append(o);
  }
  // A null `only` means no filter. The drag image of chosen clips passes its list here, while the
  // stacking order is still worked out from all clips.
  const auto wanted = [&](const CompositionBaseObject* o) { return !only || contains(*only, o); };
  for (const auto& o : base) {
    // An object that has left its container during the pass (a removal that the pass itself
    // set off) is passed over; the later clips and the transitions are still drawn.
    if (!o || !o->objectsContainer()) continue;
    if (wanted(o.get())) drawObject(ctx, o, r);
  }
  for (const auto& o : top) {
    if (!o || !o->objectsContainer()) continue;
    // The selection may hold transitions and objects without a rectangle of their own. They are
    // skipped here because drawObject expects a clip; selected transitions are drawn by the next
    // loop.
    if (CompositionObjectsContainer::isTransition(*o) || !CompositionObjectsContainer::isRectangularObject(*o)) continue;
    if (wanted(o.get())) drawObject(ctx, o, r);
  }
  // Transitions come after both groups of clips, so neither an unselected nor a selected clip can
  // cover them.
  for (const auto& t : c->transitionsIgnoringVisibility()) {
    if (!t || !t->objectsContainer() || !wanted(t.get())) continue;
    if (!t->isKindOf<CompositionTransition>()) continue;
    drawTransition(ctx, static_cast<const CompositionTransition&>(*t), r);
  }
}

void SequencerView::drawObject(GraphicsContext& ctx, const Ref<CompositionBaseObject>& object, const Rect& r) {
  const CompositionBaseObject& c = *object;
  const SequencerGeometry g = geometry();
  const Rect body = g.rectForObject(c, true);
  // Clips outside the redrawn area stop here, before any colours, waveforms or thumbnails are
  // asked for.
  if (!body.intersects(r)) return;
  const auto wc = windowController();
  const QList<Ref<CompositionBaseObject>> selected = wc ? wc->selectedObjects() : QList<Ref<CompositionBaseObject>>();

  // White and black are the starting values handed to the clip, which is given both colours to
  // set.
  Color light = Color::whiteColor(), dark = Color::blackColor();
  c.sequencerLightColor(&light, &dark);
  const Path path = pathWithRectWithRoundEdges(body, 6);
  // This solid layer matters when the clip is in the way: the red gradient colours set below have
  // an opacity of only 0.4, and the clip's own dark colour shows through them instead of the lane.
  fillPath(ctx, path, dark);
  if (state_.objectsInTheWay.contains(&c)) {
    light = Color::deviceRGB(1.0f, 0.4f, 0.4f, 0.4f);
    dark = Color::deviceRGB(0.8f, 0.0f, 0.0f, 0.4f);
  }
  // Light at the body's lower edge on the screen, dark at its upper edge.
  fillPathWithGradient(path, dark, light);

  // The content, clipped to the body: only the part inside the redrawn area is asked for.
  const float wx0 = std::max(body.minX(), r.minX()), wx1 = std::min(body.maxX(), r.maxX());
  const Rect w(wx0, body.y(), wx1 - wx0, body.height());
  if (w.width() > 0) {
    if (c.isKindOf<CompositionAudioTrackObject>()) {
      const auto& audio = static_cast<const CompositionAudioTrackObject&>(c);
      // Until the extraction is done the clip shows just its gradient.
      if (audio.waveformExtractionDone()) {
        GraphicsStateSaver saver(ctx);
        ctx.clipToPath(path);
        inUprightBox(ctx, w, [&] {
          // Size and origin place the strip in the document; the start time and the duration say
          // which part of the composition it covers. At 20 points per second, a strip at x = 200
          // that is 100 wide starts at 10 s and lasts 5 s.
          audio.drawPointsWithSize(w.size, g.timeForPointX(w.x()), w.width() / pps_, pps_, w.origin);
        });
      }
    } else if (c.isKindOf<CompositionMovieTrackObject>()) {
      const auto& movie = static_cast<const CompositionMovieTrackObject&>(c);
      if (movie.previewThumbnailsGenerated()) {
        // -1 stands for no scrubbing. Otherwise this is the pointer's time counted from the clip's
        // start: a pointer at 15 s over a clip starting at 12 s gives 3. During playback scrubbing
        // is ignored.
        double scrub = -1;
        if (!state_.isPlaying && state_.currentThumbScrubClip.lock().get() == &c)
          scrub = g.timeForPointX(state_.lastMouseDragPoint.x) - c.startTime().seconds();
        GraphicsStateSaver saver(ctx);
        ctx.clipToPath(path);
        // The second clip holds the drawing to the requested strip, so a thumbnail reaching past
        // it does not paint over parts outside the redraw.
        ctx.clipToRect(w);
        inUprightBox(ctx, w, [&] {
          movie.drawThumbsWithSize(w.size, g.timeForPointX(w.x()), w.width() / pps_, pps_, w.origin, scrub);
        });
      }
    }
  }

  // The outline.
  Color outline = Color::deviceWhite(0.75f);
  // Selection wins over being the connection's target. The target takes `dark`, which has already
  // turned red if the clip is in the way.
  if (contains(selected, &c)) outline = Color::yellowColor();
  else if (!state_.connectFromObject.expired() && state_.connectToObject.lock().get() == &c) outline = dark;
  const auto owner = c.owningTrack();
  const bool ownerSelected = owner && contains(selected, owner.get());
  // A dashed outline tells that the clip's owning track is selected, whatever the colour chosen
  // above.
  strokePath(ctx, path, outline, 2, ownerSelected ? QVector<float>{5, 3} : QVector<float>{});
  // Stroked over the outline at the same width, so on snap targets blue replaces the yellow or
  // grey.
  if (state_.snapToTracks.contains(&c)) strokePath(ctx, path, Color::blueColor(), 2);

  // The drop target: stripes running along the clip once a second.
  if (state_.highlightTrack.lock().get() == &c) {
    const Rect extra = state_.additionalDragDropHighlightRect;
    const float progress = state_.dragDropAnimationProgress;
    {
      // The inner block ends the clip to `extra` before the triangles are drawn; they stand
      // outside that rectangle and would otherwise be cut away. A width of 0 means the whole clip
      // is striped.
      GraphicsStateSaver saver(ctx);
      if (extra.width() != 0) ctx.clipToRect(extra);
      // Gap and stripe add up to 40, so a progress from 0 to 1 shifts the pattern by exactly one
      // period and wraps without a jump. The second call is 20 further on and fills the gaps of
      // the first: at progress 0.25 the phases are 10 and 30.
      drawDiagonalGradientStripesWithPhase(body, ctx, 20, 20, Color::deviceWhite(1, 0.8f), Color::deviceWhite(1, 0.5f),
                                           40 * progress);
      drawDiagonalGradientStripesWithPhase(body, ctx, 20, 20, Color::deviceWhite(0, 0.2f), Color::deviceWhite(1, 0.5f),
                                           40 * progress + 20);
    }
    const Rect v = documentVisibleRect();
    // The striped part is scrolled out of sight, so a triangle at the near end of the clip's drawn
    // part points towards it. Its opacity follows the progress, which makes it pulse with the
    // stripes.
    if (extra.width() > 0 && !extra.intersects(v)) {
      const Rect i = body.intersected(r);
      if (extra.maxX() <= v.minX()) {
        const Image& left = trianglePointingLeftImage();
        if (left.isValid())
          ctx.drawImage(left, Rect(Point(i.x(), i.y() + (body.height() - left.size().height) / 2), left.size()), {},
                        CompositingOperation::SourceOver, progress);
      } else if (extra.minX() >= v.maxX()) {
        const Image& right = trianglePointingRightImage();
        if (right.isValid())
          ctx.drawImage(right,
                        Rect(Point(i.maxX() - right.size().width, i.y() + (body.height() - right.size().height) / 2),
                             right.size()),
                        {}, CompositingOperation::SourceOver, progress);
      } else {
        // Reached when the part overlaps the visible range horizontally but lies above or below
        // it; there is no triangle for that, and the case is only logged.
        logLine(QStringLiteral("unknown constellation between rects"));
      }
    }
  }

  // States, clicks, key frames and the name follow the outline and the stripes, so a highlighted
  // clip keeps its marks readable.
  if (c.hasTriggeredStates()) drawTriggeredStatesForObject(ctx, c);
  if (c.isKindOf<CompositionMovieTrackObject>() && c.hasMouseClicks()) drawEventsForObject(ctx, c, r);
  drawStatesForObject(ctx, c, r);
  drawNameLabel(ctx, c, body);
  drawInsertionPreview(ctx);
}

void SequencerView::drawNameLabel(GraphicsContext& ctx, const CompositionBaseObject& c, const Rect& body) {
  Rect name = geometry().nameRectForObject(c);
  // The name's inset from the clip's left edge, used again on both sides of the text in the label.
  const float pad = name.x() - body.x();
  const QString text = c.name();
  const Size ts = timeline::measuredTextSize(text, timeline::clipNameFont());
  float lw = 2 * pad + ts.width;
  const Rect v = documentVisibleRect();
  float left = body.x();
  // A clip that starts left of the visible area keeps its name in sight: the label moves to the
  // visible edge. With the clip at 100, the view at 300 and an inset of 4, the name starts at 304.
  if (body.x() < v.x()) {
    left = v.x();
    name.origin.x = v.x() + pad;
  }
  bool cut = false;
  // The label may not pass the clip's end. If the clip ends at 340 in that example, the label is
  // 40 wide, 32 remain for the text, and drawTextInBox shortens it.
  if (left + lw > body.maxX()) {
    lw = body.maxX() - left;
    name.size.width = lw - 2 * pad;
    cut = true;
  }
  // The clip ends at or before the label's left edge, so no label is left to draw.
  if (!(lw > 0)) return;
  const Rect label(left, body.y(), lw, ts.height + 2 + (name.y() - body.y()));
  // In the flipped view the path's lower corners (by y) are the label's upper corners on screen.
  const bool ownLeftEdge = left == body.x();
  // Corners are rounded only where the label meets the clip's own rounded corners: on the left if
  // it was not moved, on the right if it was cut at the clip's end.
  const Path path = pathWithRectWithRoundEdges(label, 6, /*roundTopRight*/ true, /*roundTopLeft*/ false,
                                               /*roundBottomRight*/ cut, /*roundBottomLeft*/ ownLeftEdge);
  fillPath(ctx, path, Color::deviceWhite(0.3f, 0.6f));
  drawTextInBox(ctx, text, timeline::clipNameFont(), Color::whiteColor(), Rect(name.origin, Size(name.width(), ts.height)));
}

void SequencerView::drawInsertionPreview(GraphicsContext& ctx) {
  const auto k = state_.currentEventTriggeredStateClip.lock();
  if (!k || state_.isCurrentlyInDrag || state_.isCurrentlyInTimeCropDrag ||
      !state_.draggingEventTriggeredStateDictionaryWouldInsertState)
    return;
  const SequencerGeometry g = geometry();
  // The pointer's time is taken relative to the clip's snap start before it is handed to the
  // geometry. The low opacity of 0.25 sets the preview apart from states that exist, which are
  // drawn at 1.
  const Rect rect = g.rectForTriggeredStateForObject(
      *k, g.timeForPointX(state_.lastMouseDragPoint.x) - k->snapStartTime().seconds(), 2.0);
  drawTriggeredStateInRect(ctx, rect, 0.25f, k->isKindOf<CompositionAudioTrackObject>(), false, false);
}

// ---- triggered states and clicks -----------------------------------------------------------------

void SequencerView::drawTriggeredStatesForObject(GraphicsContext& ctx, const CompositionBaseObject& c) {
  const SequencerGeometry g = geometry();
  const bool audio = c.isKindOf<CompositionAudioTrackObject>();
  const auto selected = state_.selectedTriggeredState.lock();
  const auto inTheWay = state_.triggeredStateInTheWay.lock();
  for (const auto& item : c.triggeredStates()) {
    if (!item || !item->isKindOf<CompositionBaseTriggeredState>()) continue;
    const auto& s = static_cast<const CompositionBaseTriggeredState&>(*item);
    // Both pointers are brought to the common base type so that the comparison is one of identity.
    drawTriggeredStateInRect(ctx, g.rectForTriggeredState(s), 1.0f, audio, selected.get() == &s,
                             static_cast<const Object*>(inTheWay.get()) == item.get());
  }
}

void SequencerView::drawTriggeredStateInRect(GraphicsContext& ctx, const Rect& rect, float o, bool audio,
                                             bool selected, bool inTheWay) {
  const Rect R = rect.insetBy(3, 3);
  // The inset takes 6 points from each dimension, so a state that is very short at the current
  // zoom vanishes here.
  if (R.isEmpty()) return;
  const Path path = pathWithRectWithRoundEdges(R, 0.4f * R.height());
  if (audio) {
    fillPath(ctx, path, Color::deviceWhite(0.9f));
    // The saver's block ends before the outline is stroked, so the clip to the path does not cut
    // off the outer half of that line.
    GraphicsStateSaver saver(ctx);
    ctx.clipToPath(path);
    // Stripes of one colour: their outline filled once (the gradient stripes of the drop
    // target are laid out the same way).
    const Color stripe = inTheWay ? Color::deviceRGB(1.0f, 0.6f, 0.6f, o) : Color::deviceRGB(1.0f, 0.3f, 0.3f, o);
    fillPath(ctx, diagonalStripesPath(R, 10, 10), stripe);
  } else {
    fillPath(ctx, path, inTheWay ? Color::deviceRGB(1.0f, 0.6f, 0.6f, o) : Color::deviceWhite(0.4f, 0.9f * o));
  }
  Color line = Color::deviceWhite(0.5f, o);
  // Being in the way hides the selection colour: the warning matters more while a state is being
  // moved.
  if (inTheWay) line = Color::deviceRGB(1.0f, 125.0f / 255, 0.0f, o);
  else if (selected) line = Color::deviceRGB(1, 1, 0, o);
  strokePath(ctx, path, line, 1.5f);
}

void SequencerView::drawEventsForObject(GraphicsContext& ctx, const CompositionBaseObject& c, const Rect& r) {
  // The cast relies on the caller, which has checked that the clip is a movie track.
  const auto& movie = static_cast<const CompositionMovieTrackObject&>(c);
  const Image& marker = mouseEventMarkerImage();
  if (!marker.isValid()) return;
  std::vector<double> times;
  times.reserve(movie.mouseClicks().size());
  for (const auto& click : movie.mouseClicks()) times.push_back(click.time);
  const auto origins = timeline::clickMarkerOrigins(geometry().base(), timeline::clipSpanOf(c), times,
                                                    movie.movieStartTime(), movie.movieEndTime(), marker.size());
  for (const Point& o : origins)
    if (r.contains(o)) ctx.drawImage(marker, Rect(o, marker.size()), {}, CompositingOperation::SourceOver, 1);
}

// ---- key frames ----------------------------------------------------------------------------------

void SequencerView::drawStatesForObject(GraphicsContext& ctx, const CompositionBaseObject& o, const Rect& r) {
  const SequencerGeometry g = geometry();
  // Three times are in play: t0 is what key-frame times count from, while ts and te bound the part
  // of the timeline in which they may show.
  const bool animation = o.isAnimationEnabled();
  const double ts = o.snapStartTime().seconds(), te = o.snapEndTime().seconds(), t0 = o.startTime().seconds();
  const auto wc = windowController();
  const double now = wc ? wc->currentTimeSeconds() : 0;
  const auto none = o.noneAnimationState();
  for (const auto& k : timeline::shownKeyFrames(o)) {
    if (!k) continue;
    double t = t0 + k->time().seconds();
    // Stopping instead of skipping relies on the key frames coming in order of time.
    if (t > te) break;
    bool markerShown = animation;
    double spanEnd;
    if (animation) {
      const double de = g.endTimeForDifferenceDisplayOfState(*k);
      if (ts > de) continue;
      if (ts > te) break;
      // The key frame lies before the shown range but its span reaches into it, so the span is cut
      // to the start and the marker left out. With t0 = 10, ts = 12, a key frame at 1 and a span
      // end of 15, t goes from 11 to 12 and the span runs from 12 to 15.
      if (ts > t) {
        t = ts;
        markerShown = false;
      }
      spanEnd = std::min(de, te);
    } else {
      // With animation off no marker is shown and the description starts at the clip's snap start,
      // whatever the key frame's own time.
      t = ts;
      spanEnd = g.endTimeForDifferenceDisplayOfState(*k);
    }
    // Called before the range test below because the description makes its own test, against the
    // frame of its text.
    if (k->hasAnyDifferencesToDescribe()) drawDifferencesForState(ctx, *k, spanEnd, r);
    if (g.xForTime(spanEnd) < r.minX() || g.xForTime(t) > r.maxX()) continue;
    if (timeline::stateHasEffects(*k)) {
      const auto icon = g.effectsIconFrameForState(*k, spanEnd, r);
      if (icon.valid) {
        const Image& image = effectsIconImage(state_.stateForWhichToHighlightButton.lock() == k);
        if (image.isValid()) ctx.drawImage(image, icon.frame, {}, CompositingOperation::SourceOver, 1);
      }
    }
    if (markerShown) {
      // The choice gives both picture and opacity, from selection, the disabled flag, playback,
      // the key frame's time against the playhead, and whether this is the object's none-animation
      // state.
      const auto choice = timeline::markerChoice(state_.selectedStates.contains(k.get()), k->isDisabled(),
                                                 state_.isPlaying, t, now, k == none);
      const Image& image = markerImage(choice.image);
      if (image.isValid())
        ctx.drawImage(image, g.rectForState(*k), {}, CompositingOperation::SourceOver, choice.opacity);
    }
  }
}

void SequencerView::drawDifferencesForState(GraphicsContext& ctx, const CompositionBaseState& k, double toTime,
                                            const Rect& r) {
  const SequencerGeometry g = geometry();
  const QString text = timeline::differenceDescriptionText(k);
  const Size textSize = timeline::measuredTextSize(text, timeline::stateDifferenceFont());
  const Rect marker = g.rectForState(k);
  const float xs = g.descriptionStartX(k);
  const float xe = g.xForTime(toTime);
  const Rect f = g.stateDescriptionFrameForState(k, textSize, toTime, r);
  if (f.maxX() < r.minX() || f.minX() > r.maxX()) return;
  const bool effects = timeline::stateHasEffects(k);
  const float my = f.y() + f.height() / 2;
  // Where the connecting lines must stop: 5 points clear of the text, and on the left also clear
  // of the effects icon if there is one. A text frame from 50 to 90 without an icon gives 45 and
  // 95.
  const float textLeft = f.x() - 5 - (effects ? timeline::kEffectsIconAdvance : 0);
  const float textRight = f.maxX() + 5;
  const Color grey = Color::deviceWhite(0.5f);
  // The marker's lower edge on the screen, since y grows downward; the two vertical lines start
  // here and run down to the middle of the text.
  const float top = marker.maxY();
  strokeLine(ctx, Point(xs, top), Point(xs, my), grey, 1);
  // Drawn only if there is room between the vertical line and the text; otherwise the line would
  // run backwards into it. The right side is handled alike.
  if (xs < textLeft) strokeLine(ctx, Point(xs, my), Point(textLeft, my), grey, 1);
  strokeLine(ctx, Point(xe, top), Point(xe, my), grey, 1);
  if (xe > textRight) strokeLine(ctx, Point(xe, my), Point(textRight, my), grey, 1);
  // If the frame has no width, a line takes the place of the text and closes the gap between the
  // two sides, so the span still reads as one bracket.
  if (f.width() > 0) drawTextInBox(ctx, text, timeline::stateDifferenceFont(), Color::blackColor(), f);
  else strokeLine(ctx, Point(textRight, my), Point(textLeft, my), grey, 1);
}

// ---- transitions ---------------------------------------------------------------------------------

void SequencerView::drawTransition(GraphicsContext& ctx, const CompositionTransition& t, const Rect& r) {
  const SequencerGeometry g = geometry();
  const Rect body = g.rectForObject(t, true);
  if (!body.intersects(r)) return;
  const Point s = g.startPointForTransition(t), e = g.endPointForTransition(t);
  const float top = body.minY(), bottom = body.maxY();
  // The outline crosses itself: along the top, diagonally down to the left, along the bottom, and
  // diagonally back. The result is two triangles that meet in the middle, like an hourglass.
  Path shape;
  shape.moveTo(s.x, top);
  shape.lineTo(e.x, top);
  shape.lineTo(s.x, bottom);
  shape.lineTo(e.x, bottom);
  shape.closePath();
  const auto wc = windowController();
  const bool selected = wc && contains(wc->selectedObjects(), &t);
  if (selected) {
    const Color purple = Color::deviceRGB(219.0f / 255, 116.0f / 255, 1.0f);
    fillPath(ctx, shape, Color::deviceWhite(1, 0.3f));
    strokeLine(ctx, s, e, purple, 2);
    fillCircle(ctx, s, 10, purple);
    fillCircle(ctx, e, 10, purple);
    // The dashed verticals run from each end point to the height of the other one, so together
    // with the solid diagonal they show the time range the transition spans.
    strokeLine(ctx, s, Point(s.x, e.y), purple, 2, {4.5f, 3.5f}, -1);
    strokeLine(ctx, e, Point(e.x, s.y), purple, 2, {4.5f, 3.5f}, -1);
  } else {
    fillPath(ctx, shape, Color::deviceWhite(1, 0.7f));
    strokeLine(ctx, Point(s.x, top), Point(s.x, bottom), Color::whiteColor(), 0.5f);
    strokeLine(ctx, Point(e.x, top), Point(e.x, bottom), Color::whiteColor(), 0.5f);
  }
}

}  // namespace tvx
