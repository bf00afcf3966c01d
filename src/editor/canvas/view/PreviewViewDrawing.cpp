// One frame of the canvas: background, the objects visible at the playhead, a drop target's
// moving stripes, the handles of the selection, the helper lines, the matched guides and the
// marquee. Everything is in canvas units; sizes meant to look the same on screen (handles, line
// widths) are multiplied by the zoom factor, dash lengths and stripes are not.

#include <QSet>
#include <cmath>

#include "clips/FilterChain.h"
#include "composition/BezierPathAdditions.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/Geometry.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/canvas/view/CanvasTextEditor.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using namespace canvas;

namespace {

struct HandleColours {
  Color outerFrom, outerTo, innerFrom, innerTo;
  bool inner = true;
};

HandleColours coloursFor(HandleKind kind) {
  const auto rgb = [](float r, float g, float b) { return Color::calibratedRGB(r, g, b, 1); };
  const Color redFrom = rgb(0.5f, 0, 0), redTo = rgb(0.8f, 0.2f, 0.2f);
  switch (kind) {
    case HandleKind::Corner: return {rgb(0.8f, 0.8f, 0.8f), rgb(1, 1, 1), rgb(0.5f, 0.5f, 0.5f), rgb(0, 0, 0)};
    case HandleKind::EditingTextCorner:
    case HandleKind::EffectCenter: return {rgb(0.6f, 0.6f, 0.9f), rgb(0.8f, 0.8f, 1), redFrom, redTo};
    case HandleKind::MaskCorner: return {rgb(0.9f, 0.6f, 0.6f), rgb(1, 0.8f, 0.8f), redFrom, redTo};
  }
  return {Color::whiteColor(), Color::whiteColor(), {}, {}, false};
}

void strokeAlternatingDashes(GraphicsContext& ctx, Path path, float width, float phase) {
  path.setLineWidth(width);
  path.setLineDash({10, 10}, phase);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.strokePath(path);
  path.setLineDash({10, 10}, phase + 10);
  ctx.setStrokeColor(Color::blackColor());
  ctx.strokePath(path);
}

// A selection handle centred at `c`: a white oval under a gradient, a black ring of one unit
// and, for most kinds, a smaller gradient oval inside; sized to look the same at any zoom.
void drawHandleShape(GraphicsContext& ctx, HandleKind kind, Point c, float zoom) {
  const float outerD = kHandleOuterDiameter * zoom, innerD = kHandleInnerDiameter * zoom;
  const HandleColours colours = coloursFor(kind);
  Path outer = Path::withOvalInRect(Rect(c.x - outerD / 2, c.y - outerD / 2, outerD, outerD));
  ctx.setFillColor(Color::whiteColor());
  ctx.fillPath(outer);
  fillPathWithGradient(outer, colours.outerFrom, colours.outerTo);
  outer.setLineWidth(1 * zoom);
  ctx.setStrokeColor(Color::blackColor());
  ctx.strokePath(outer);
  if (!colours.inner) return;
  const Path inner = Path::withOvalInRect(Rect(c.x - innerD / 2, c.y - innerD / 2, innerD, innerD));
  fillPathWithGradient(inner, colours.innerFrom, colours.innerTo);
}

bool isSelected(const QList<Ref<CompositionBaseObject>>& selection, const Ref<CompositionBaseObject>& o) {
  for (const auto& s : selection)
    if (s == o) return true;
  return false;
}

}  // namespace

void PreviewView::drawRect(GraphicsContext& ctx, const Rect&) {
  // The one place where the screen meets the canvas: frame points become canvas units.
  const float sx = boundsSize_.width > 0 ? float(width()) / boundsSize_.width : 1;
  const float sy = boundsSize_.height > 0 ? float(height()) / boundsSize_.height : 1;
  ctx.saveGraphicsState();
  ctx.scale(sx, sy);
  drawCanvas(ctx);
  ctx.restoreGraphicsState();
}

double PreviewView::collectObjectsToDraw() {
  const auto c = container();
  const auto wc = mainWindowController();
  const double t = wc ? wc->currentTimeSeconds() : 0.0;
  const CompositionTime time(t);
  objectsToDraw_.clear();
  if (c) {
    for (const auto& o : c->transitionsAndObjects())
      if (o && o->needsToDrawAtTime(time)) objectsToDraw_.append(o);
  }
  return t;
}

void PreviewView::drawCanvas(GraphicsContext& ctx) {
  GraphicsContextScope scope(ctx);
  const double t = collectObjectsToDraw();
  const CompositionTime time(t);
  ctx.setFillColor(Color::blackColor());
  ctx.fillRect(Rect(Point(0, 0), boundsSize_));
  if (const auto c = container()) c->drawBackground();
  for (const auto& o : objectsToDraw_) {
    if (auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(o)) {
      GraphicsStateSaver keep(ctx);
      r->renderToCompositionRect(r->rectForTime(time), time);
    }
  }
  lastObjectsDrawn_ = int(objectsToDraw_.size());
  const auto target = state_.dragDropTargetHighlightObject.lock();
  if (target) drawDropTargetHighlight(ctx, target, t);
  // While playing, the frame is the background, the objects and a drop target only.
  if (!state_.isPlaying) drawOverlaysOfObjects(ctx, t, !target);
  objectsToDraw_.clear();
}

void PreviewView::drawOverlays(GraphicsContext& ctx) {
  GraphicsContextScope scope(ctx);
  const double t = collectObjectsToDraw();
  drawOverlaysOfObjects(ctx, t, !state_.dragDropTargetHighlightObject.lock());
  objectsToDraw_.clear();
}

void PreviewView::drawOverlaysOfObjects(GraphicsContext& ctx, double t, bool handles) {
  const CanvasEditOverlays overlays = interaction_->overlays();
  if (handles) {
    // The text being edited in place: the view's editor holds it (an interaction may name one).
    renamingTextObject_ = textEditor_->currentlyRenamingTextObject();
    if (!renamingTextObject_.lock()) renamingTextObject_ = overlays.currentlyRenamingTextObject;
    const auto wc = mainWindowController();
    const auto selection = wc ? wc->selectedObjects() : QList<Ref<CompositionBaseObject>>();
    for (const auto& o : objectsToDraw_)
      if (isSelected(selection, o) && o->drawsInPreviewView()) highlightSelectedObject(ctx, o, t);
  }
  if (state_.helperLinesShowing) {
    for (const auto& line : state_.currentlyDraggingHelperLines) drawHelperLine(ctx, line);
    for (const auto& line : state_.helperLines) drawHelperLine(ctx, line);
  }
  updateGuides(ctx, Rect(Point(0, 0), boundsSize_), overlays);
  if (overlays.isInDragSelection) drawMarquee(ctx, overlays);
}

void PreviewView::highlightSelectedObject(GraphicsContext& ctx, const Ref<CompositionBaseObject>& object, double t) {
  if (std::dynamic_pointer_cast<CompositionTransition>(object)) return;
  auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(object);
  if (!r) return;
  const CompositionTime time(t);
  const Rect rect = r->rectForTime(time);
  const AffineTransform transform = r->handleTransformAtTime(time, rect);
  switch (state_.currentDisplayAndDragMode) {
    case kNormalMode: {
      const auto renaming = renamingTextObject_.lock();
      const bool editing = renaming && renaming == object;
      const HandleKind kind = editing ? HandleKind::EditingTextCorner : HandleKind::Corner;
      for (Point p : cornerPoints(Rect(0, 0, rect.width(), rect.height()))) drawHandle(ctx, kind, p, transform);
      break;
    }
    case kEffectCenterMode: {
      const Point centre = FilterChain(*r).normalizedCenterForEffect(state_.currentlyEditingEffectName, time);
      drawHandle(ctx, HandleKind::EffectCenter, centre, transform);
      break;
    }
    case kEffectMaskMode: {
      const Rect mask = FilterChain(*r).normalizedMaskEffect(state_.currentlyEditingEffectName, time);
      for (Point p : cornerPoints(mask)) drawHandle(ctx, HandleKind::MaskCorner, p, transform);
      break;
    }
  }
}

void PreviewView::drawHandle(GraphicsContext& ctx, HandleKind kind, Point p, const AffineTransform& transform) {
  const Point c = transform.transformPoint(p);
  const float zoom = float(zoomFactor());
  if (!drawCachedHandle(ctx, kind, c, zoom)) drawHandleShape(ctx, kind, c, zoom);
}

bool PreviewView::drawCachedHandle(GraphicsContext& ctx, HandleKind kind, Point centre, float zoom) {
  // A log names the shapes drawn; a picture of them would hide them.
  if (ctx.log() || ctx.isRecordingOnly() || ctx.shadow()) return false;
  const AffineTransform device = ctx.deviceTransform();
  if (!device.isRectilinear()) return false;
  const Point at = device.transformPoint(centre);
  // Far outside any picture (or not a number): drawn as shapes, which the clip drops.
  if (!(std::abs(at.x) < 1e6f) || !(std::abs(at.y) < 1e6f)) return false;
  const double scaleX = device.m11, scaleY = device.m22;
  const double reachX = std::abs(scaleX) * (kHandleOuterDiameter + 1) * zoom / 2;
  const double reachY = std::abs(scaleY) * (kHandleOuterDiameter + 1) * zoom / 2;
  if (!(reachX > 0) || !(reachY > 0) || reachX > 256 || reachY > 256) return false;
  const int quartersX = int(std::lround(at.x * 4)), quartersY = int(std::lround(at.y * 4));
  const int pixelX = quartersX >> 2, pixelY = quartersY >> 2;  // floor for negative ones too
  const int phaseX = quartersX & 3, phaseY = quartersY & 3;
  const HandlePicture* found = nullptr;
  for (const HandlePicture& h : handlePictures_)
    if (h.kind == kind && h.zoom == zoom && h.scaleX == scaleX && h.scaleY == scaleY && h.phaseX == phaseX &&
        h.phaseY == phaseY) {
      found = &h;
      break;
    }
  if (!found) {
    // Each kind at a few phases of a zoom or two: more means the zoom or the screen changed.
    if (handlePictures_.size() >= 64) handlePictures_.clear();
    HandlePicture h{kind, zoom, scaleX, scaleY, phaseX, phaseY, {}, {}};
    const int marginX = int(std::ceil(reachX)) + 2, marginY = int(std::ceil(reachY)) + 2;
    const Size size(float(2 * marginX + 1), float(2 * marginY + 1));
    h.picture = Image(size, 1);
    h.centre = QPoint(marginX, marginY);
    {
      // Canvas units around the centre onto the picture's pixels (the picture's points), with
      // the centre at its phase within pixel `centre`.
      GraphicsContext pc(h.picture);
      GraphicsContextScope scope(pc);
      pc.setTransform(AffineTransform(scaleX, 0, 0, -scaleY, marginX + phaseX / 4.0, size.height - marginY - phaseY / 4.0));
      drawHandleShape(pc, kind, Point(0, 0), zoom);
    }
    handlePictures_.append(std::move(h));
    found = &handlePictures_.last();
  }
  ctx.drawPixelsAtDevicePixel(found->picture, QPoint(pixelX, pixelY) - found->centre);
  return true;
}

void PreviewView::drawHelperLine(GraphicsContext& ctx, const HelperLine& line) {
  const auto [a, b] = helperLineEnds(line, boundsSize_);
  Path path;
  path.moveTo(a);
  path.lineTo(b);
  strokeAlternatingDashes(ctx, path, float(1.5 * zoomFactor()), 0);
}

void PreviewView::updateGuides(GraphicsContext& ctx, const Rect& rect, const CanvasEditOverlays& overlays) {
  if (overlays.activeHorizontalGuides.isEmpty() && overlays.activeVerticalGuides.isEmpty()) return;
  GraphicsStateSaver keep(ctx);
  ctx.setStrokeColor(Color::deviceRGB(0, 1, 0, 1));
  const float width = float(1.5 * zoomFactor());
  for (const auto& g : overlays.activeHorizontalGuides) {
    Path p;
    p.moveTo(g.position, rect.minY());
    p.lineTo(g.position, rect.maxY());
    p.setLineWidth(width);
    ctx.strokePath(p);
  }
  for (const auto& g : overlays.activeVerticalGuides) {
    Path p;
    p.moveTo(rect.minX(), g.position);
    p.lineTo(rect.maxX(), g.position);
    p.setLineWidth(width);
    ctx.strokePath(p);
  }
}

void PreviewView::drawMarquee(GraphicsContext& ctx, const CanvasEditOverlays& overlays) {
  const float progress = overlays.dragSelectionProgress;
  strokeAlternatingDashes(ctx, Path::withRect(overlays.dragSelectionRect), float(1.5 * zoomFactor()), 20 * progress);
}

void PreviewView::drawDropTargetHighlight(GraphicsContext& ctx, const Ref<CompositionRectangularObject>& target,
                                          double t) {
  const float z = float(zoomFactor());
  const Size frame{float(width()), float(height())};
  if (!(frame.width > 0) || !(frame.height > 0)) return;
  const float dpr = float(devicePixelRatioF());
  const CompositionTime time(t);
  // The object alone, at the screen's resolution.
  Image a(frame, dpr);
  if (!a.isValid()) return;
  {
    GraphicsContext actx(a);
    GraphicsContextScope scope(actx);
    actx.scale(frame.width / boundsSize_.width, frame.height / boundsSize_.height);
    target->renderToCompositionRect(target->rectForTime(time), time);
  }
  // Stripes 20 canvas units wide with 20-unit gaps, moved on by the animation's phase.
  Image b(frame, dpr);
  if (!b.isValid()) return;
  {
    GraphicsContext bctx(b);
    GraphicsContextScope scope(bctx);
    const float period = 20 / z;
    const float phase = 2 * state_.dragDropAnimationProgress * period;
    const Rect whole(Point(0, 0), frame);
    const Color white = Color::deviceWhite(1, 0.75f), black = Color::deviceWhite(0, 0.75f);
    drawDiagonalGradientStripesWithPhase(whole, bctx, period, period, white, white, phase);
    drawDiagonalGradientStripesWithPhase(whole, bctx, period, period, black, black, phase - period);
  }
  {
    GraphicsContext actx(a);
    actx.drawImage(b, Rect(Point(0, 0), frame), Rect(), CompositingOperation::SourceAtop, 1);
  }
  // Drawn back with the canvas scaling undone, so its pixels land one to one.
  GraphicsStateSaver keep(ctx);
  ctx.scale(boundsSize_.width / frame.width, boundsSize_.height / frame.height);
  ctx.drawImage(a, Rect(Point(0, 0), frame), Rect(), CompositingOperation::SourceOver, 1);
}

}  // namespace tvx
