#include "editor/canvas/core/CanvasEditTool.h"

#include <cmath>

#include "clips/FilterChain.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/Geometry.h"
#include "platform/display/KeyCodes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::canvas {

namespace {

using ObjectList = QList<Ref<CompositionBaseObject>>;

// A visible object the canvas edits: rectangular by class, and not a sound clip (whose class
// derives from the rectangular one but which has no place on the canvas).
Ref<CompositionRectangularObject> canvasObject(const Ref<CompositionBaseObject>& o) {
  if (!o || !CompositionObjectsContainer::isRectangularObject(*o) || CompositionObjectsContainer::isAudioClip(*o))
    return nullptr;
  return std::dynamic_pointer_cast<CompositionRectangularObject>(o);
}

bool onLockedTrack(const CompositionRectangularObject& o) {
  auto track = o.containerTrack();
  return track && track->trackLocked();
}

bool finiteRect(const Rect& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

CanvasEditTool::CanvasEditTool(CanvasEditHost& host) : host_(host) {}

CanvasEditTool::~CanvasEditTool() { stopMarquee(); }

CompositionTime CanvasEditTool::now() const {
  auto w = host_.windowController();
  return w ? w->currentTime() : CompositionTime(0);
}

ObjectList CanvasEditTool::selection() const {
  auto w = host_.windowController();
  return w ? w->selectedObjects() : ObjectList();
}

void CanvasEditTool::setSelection(const ObjectList& objects) {
  if (auto w = host_.windowController()) w->setSelectedObjects(objects);
}

QList<Ref<CompositionRectangularObject>> CanvasEditTool::visibleCanvasObjects(CompositionTime t, double slack) const {
  QList<Ref<CompositionRectangularObject>> visible;
  auto container = host_.container();
  if (!container) return visible;
  for (const auto& o : container->cachedOnlyObjects()) {
    auto r = canvasObject(o);
    if (r && r->snapStartTime() <= t + slack && r->snapEndTime() >= t - slack) visible.append(r);
  }
  return visible;
}

QList<Ref<CompositionBaseObject>> CanvasEditTool::snapToObjectsToHighlight() const {
  ObjectList objects;
  for (const auto& w : highlighted_)
    if (auto o = w.lock()) objects.append(o);
  return objects;
}

// ---- snapshot and snapping ------------------------------------------------------------------------

void CanvasEditTool::collectMouseDownObjectAttributes() {
  records_.clear();
  xCandidates_.clear();
  yCandidates_.clear();
  const CompositionTime t = now();
  const ObjectList selected = selection();
  const int mode = host_.displayAndDragMode();
  const QString effect = host_.currentlyEditingEffectName();

  for (const auto& o : selected) {
    auto r = canvasObject(o);
    if (!r) continue;
    CanvasEditRecord record;
    record.object = r;
    record.startRect = r->rectForTime(t);
    record.scaledRect = r->scaledRectForTime(t);
    record.transform = r->rotateAndScaleAtTime(t, record.startRect);
    record.inverseTransform = record.transform.inverted();
    record.rotation = r->rotationForTime(t);
    record.scale = float(r->scalingFactorForTime(t));
    if (mode == kEffectMaskMode && !effect.isEmpty()) record.mask = FilterChain(*r).normalizedMaskEffect(effect, t);
    records_.push_back(record);
  }

  auto container = host_.container();
  if (!container) return;
  for (const auto& o : container->cachedOnlyObjects()) {
    if (CompositionObjectsContainer::isAudioClip(*o)) continue;
    if (o->snapStartTime() > t || o->snapEndTime() < t) continue;
    if (selected.contains(o)) continue;
    auto r = canvasObject(o);
    if (!r) continue;
    xCandidates_ += horizontalSnappingGuidesAtTime(r, t);
    yCandidates_ += verticalSnappingGuidesAtTime(r, t);
  }
  // Helper lines attract whether or not they are shown.
  for (const QVariant& record : host_.helperLines()) {
    const auto line = helperLineFromRecord(record);
    if (!line) continue;
    (line->vertical ? xCandidates_ : yCandidates_).append(SnappingGuide{float(line->position), {}});
  }
  const QSizeF canvas = container->canvasSize();
  for (double x : {0.0, canvas.width(), canvas.width() * 0.5}) xCandidates_.append(SnappingGuide{float(x), {}});
  for (double y : {0.0, canvas.height(), canvas.height() * 0.5}) yCandidates_.append(SnappingGuide{float(y), {}});
}

void CanvasEditTool::snapPoint(Point& delta) const {
  const float e = float(2.0 * host_.zoomFactor());
  // Option read now: held after the press, the hypothetical rectangles are free.
  QList<float> xs, ys;
  for (const auto& record : records_) {
    auto o = record.object.lock();
    if (!o) continue;
    xs += hypotheticalHorizontalSnappingGuides(*o, clickedHandle_, delta, !optionNow_, record.scaledRect,
                                               record.transform);
    ys += hypotheticalVerticalSnappingGuides(*o, clickedHandle_, delta, !optionNow_, record.scaledRect,
                                             record.transform);
  }
  auto adjust = [e](const QList<float>& values, const QList<SnappingGuide>& candidates, float& d) {
    for (float h : values)
      for (const auto& g : candidates)
        if (g.position - e <= h && h <= g.position + e) {
          d += g.position - h;
          return;
        }
  };
  adjust(xs, xCandidates_, delta.x);
  adjust(ys, yCandidates_, delta.y);
}

void CanvasEditTool::redoSnappingIndexes() {
  activeX_.clear();
  activeY_.clear();
  highlighted_.clear();
  const CompositionTime t = now();
  const float e = float(2.0 * host_.zoomFactor());
  QList<float> px, py;
  for (const auto& o : selection()) {
    auto r = canvasObject(o);
    if (!r) continue;
    for (const auto& g : horizontalSnappingGuidesAtTime(r, t)) px.append(g.position);
    for (const auto& g : verticalSnappingGuidesAtTime(r, t)) py.append(g.position);
  }
  auto match = [e](const QList<SnappingGuide>& candidates, const QList<float>& positions, QList<SnappingGuide>& out) {
    for (const auto& g : candidates)
      for (float p : positions)
        if (p - e <= g.position && g.position <= p + e) {
          out.append(g);
          break;
        }
  };
  match(xCandidates_, px, activeX_);
  match(yCandidates_, py, activeY_);
  auto note = [this](const QList<SnappingGuide>& guides) {
    for (const auto& g : guides) {
      auto o = g.object.lock();
      if (!o) continue;
      bool known = false;
      for (const auto& h : highlighted_) known = known || h.lock() == o;
      if (!known) highlighted_.append(o);
    }
  };
  note(activeX_);
  note(activeY_);
}

CanvasEditOverlays CanvasEditTool::overlays() const {
  CanvasEditOverlays o;
  o.activeHorizontalGuides = activeX_;
  o.activeVerticalGuides = activeY_;
  o.isInDragSelection = isInDragSelection_;
  o.dragSelectionRect = dragSelectionRect_;
  o.dragSelectionProgress = dragSelectionProgress_;
  return o;
}

void CanvasEditTool::invalidateAllEdges() {
  activeX_.clear();
  activeY_.clear();
}

// ---- press ------------------------------------------------------------------------------------------------

void CanvasEditTool::mouseDown(const CanvasPointerEvent& e) {
  auto window = host_.windowController();
  if (!window) return;
  if (window->isPlaying()) host_.stopPlaying();
  const Point p = e.location;
  if (!finitePoint(p)) return;
  const CompositionTime t = now();
  altWasDown_ = e.modifiers.option;
  optionNow_ = e.modifiers.option;
  host_.mouseMovedTo(p);

  // A helper line within 5 units is grabbed, shown or not; the press ends there.
  helperLineIndex_ = -1;
  const QVariantList lines = host_.helperLines();
  for (int i = 0; i < lines.size(); ++i) {
    const auto line = helperLineFromRecord(lines.at(i));
    if (!line) continue;
    const double distance = std::abs(line->position - double(line->vertical ? p.x : p.y));
    if (distance < kHelperLineGrabDistance) {
      helperLineIndex_ = i;
      return;
    }
  }

  const auto visible = visibleCanvasObjects(t, 0.01);
  ObjectList selected;
  for (const auto& o : selection()) {
    if (o->snapStartTime() <= t + 0.01 && o->snapEndTime() >= t - 0.01) selected.append(o);
  }
  mouseDownPoint_ = p;

  // Modifier clicks, topmost object first.
  bool selectionChanged = false;
  for (auto it = visible.crbegin(); it != visible.crend() && !selectionChanged; ++it) {
    const auto& candidate = *it;
    if (!candidate->drawsInPreviewView() || !candidate->rectForTime(t).contains(p)) continue;
    if (e.modifiers.command) {
      if (selected.contains(candidate))
        selected.removeAll(candidate);
      else
        selected.append(candidate);
      selectionChanged = true;
    } else if (e.modifiers.shift && !selected.contains(candidate)) {
      selected.append(candidate);
      selectionChanged = true;
    }
    if (selectionChanged) setSelection(selected);
  }

  if (e.clickCount == 2) host_.showPropertiesInInspector();
  if (selectionChanged) return finishPress(e.modifiers.command);

  if (handlePass(selected, p, t)) return finishPress(e.modifiers.command);

  for (auto it = visible.crbegin(); it != visible.crend(); ++it) {
    if (!(*it)->rectForTime(t).contains(p)) continue;
    dragReferenceObject_ = *it;
    if (!selected.contains(*it)) setSelection({*it});
    return finishPress(e.modifiers.command);
  }

  setSelection({});
  isInDragSelection_ = true;
  dragSelectionRect_ = Rect(p.x, p.y, 1, 1);
  finishPress(e.modifiers.command);
}

bool CanvasEditTool::handlePass(const ObjectList& selected, Point p, CompositionTime t) {
  const int mode = host_.displayAndDragMode();
  const QString effect = host_.currentlyEditingEffectName();
  for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
    auto o = canvasObject(*it);
    if (!o || o->startTime() > t || o->endTime() < t) continue;
    int hit = kNoHandle;
    if (mode == kNormalMode) {
      hit = o->handleAtPointAtTime(p, t, kHandleSquareSize);
    } else {
      const Rect r = o->rectForTime(t);
      bool ok = false;
      const AffineTransform inverse = o->handleTransformAtTime(t, r).inverted(&ok);
      if (!ok) continue;
      const Point lp = inverse.transformPoint(p);
      if (mode == kEffectCenterMode) {
        // Only the centre handle is active (and drawn) in this mode.
        if (handleSquareContains(FilterChain(*o).normalizedCenterForEffect(effect, t), lp)) hit = kEffectCenterHandle;
      } else if (mode == kEffectMaskMode) {
        const Rect m = FilterChain(*o).normalizedMaskEffect(effect, t);
        const Point corners[4] = {Point(m.minX(), m.minY()), Point(m.maxX(), m.minY()), Point(m.maxX(), m.maxY()),
                                  Point(m.minX(), m.maxY())};
        for (int i = 0; i < 4 && hit == kNoHandle; ++i)
          if (handleSquareContains(corners[i], lp)) hit = i;
      }
    }
    if (hit == kNoHandle) continue;
    clickedHandle_ = hit;
    clickedHandleObject_ = o;
    if (mode == kNormalMode) setSelection({o});
    return true;
  }
  return false;
}

void CanvasEditTool::finishPress(bool command) {
  isRotationDrag_ = command;
  if (UndoManager* undo = host_.undoManager(); undo && !undoGroupingBegun_) {
    undo->beginUndoGrouping();
    undoGroupingBegun_ = true;
  }
  collectMouseDownObjectAttributes();
}

// ---- drag ----------------------------------------------------------------------------------------------------

void CanvasEditTool::mouseDragged(const CanvasPointerEvent& e) {
  if (helperLineIndex_ >= 0) {
    const int index = helperLineIndex_;
    helperLineIndex_ = -1;
    const QVariantList lines = host_.helperLines();
    if (index >= lines.size()) return;
    const QVariantMap record = lines.at(index).toMap();
    host_.removeHelperLineAtIndex(index);
    host_.mouseMovedTo(Point(-1, -1));
    host_.startHelperLineDrag(record);
    return;
  }
  auto window = host_.windowController();
  if (!window) return;
  const Point p = e.location;
  if (!finitePoint(p)) return;
  const CompositionTime t = now();
  optionNow_ = e.modifiers.option;
  host_.mouseMovedTo(p);

  if (isInDragSelection_) {
    if (!marqueeTimerRunning())
      marqueeTimer_ = Timer::scheduled(kMarqueeInterval, true, [this](Timer&) { dragSelectionTimerFired(); });
    dragSelectionRect_ = rectEnclosingPoints(p, mouseDownPoint_);
    ObjectList touched;
    for (const auto& o : visibleCanvasObjects(t, 0))
      if (o->rectForTime(t).intersects(dragSelectionRect_)) touched.append(o);
    setSelection(touched);
    host_.setNeedsDisplay();
    return;
  }

  Point d = p - mouseDownPoint_;
  if (!e.modifiers.shift && !altWasDown_) snapPoint(d);

  if (clickedHandle_ == kNoHandle) {
    if (!dragBody(p, d, t, e.modifiers.option)) return;
  } else if (clickedHandle_ == kEffectCenterHandle) {
    if (auto o = clickedHandleObject_.lock()) {
      const Rect r = o->rectForTime(t);
      bool ok = false;
      const AffineTransform inverse = o->handleTransformAtTime(t, r).inverted(&ok);
      const Point lp = inverse.transformPoint(p);
      if (ok && finitePoint(lp))
        FilterChain(*o).setNormalizedEffectCenter(lp, host_.currentlyEditingEffectName(), t);
    }
  } else {
    dragCorner(p, t, e.modifiers.option);
  }
  redoSnappingIndexes();
  host_.setNeedsDisplay();
}

bool CanvasEditTool::dragBody(Point p, Point d, CompositionTime t, bool optionNow) {
  const int mode = host_.displayAndDragMode();
  bool movedOverLifetime = false;
  for (const auto& record : records_) {
    auto o = record.object.lock();
    if (!o || onLockedTrack(*o)) continue;
    if (mode == kEffectMaskMode) {
      if (record.mask)
        FilterChain(*o).setNormalizedMask(record.mask->offsetBy(d.x, d.y), host_.currentlyEditingEffectName(), t);
    } else if (isRotationDrag_) {
      // The farther the pointer is off to the side, the slower the rotation follows it.
      const double k = 200.0 - std::abs(double(d.x));
      if (k <= 0) return false;
      double rotation = double(record.rotation) - 0.005 * double(d.y) * k;
      if (optionNow) rotation = roundToMultiple(rotation, 15);
      o->setRotationForTime(float(rotation), t);
    } else if (altWasDown_) {
      o->moveObjectOverEntireLifeTimeByPoint(d);
      o->invalidate();
      movedOverLifetime = true;
    } else {
      o->setXPositionForTime(record.startRect.x() + d.x, t);
      o->setYPositionForTime(record.startRect.y() + d.y, t);
    }
  }
  // A lifetime move goes by increments: the next step moves by its own displacement only.
  if (movedOverLifetime) mouseDownPoint_ = p;
  return true;
}

void CanvasEditTool::dragCorner(Point p, CompositionTime t, bool optionNow) {
  const bool maskMode = host_.displayAndDragMode() == kEffectMaskMode;
  const QString effect = host_.currentlyEditingEffectName();
  for (const auto& record : records_) {
    auto o = record.object.lock();
    if (!o || onLockedTrack(*o)) continue;
    if (maskMode && !record.mask) continue;
    const Rect from = maskMode ? *record.mask : record.startRect;
    bool free = maskMode || o->wantsNonProportionalResizingByDefault() || optionNow;
    const Point a = record.inverseTransform.transformPoint(p);
    const Point b = record.inverseTransform.transformPoint(mouseDownPoint_);
    Point dl = a - b;
    if (!free) {
      // Keeps the original aspect ratio; an object without a usable original size resizes
      // freely (the ratio would not be a number).
      const Size original = o->originalSize();
      if (original.width > 0 && original.height > 0 && std::isfinite(original.width) && std::isfinite(original.height)) {
        dl.y = dl.x / (original.width / original.height);
        if (clickedHandle_ == 1 || clickedHandle_ == 3) dl.y = -dl.y;
      }
    }
    float x = from.x(), y = from.y(), w = from.width(), h = from.height();
    switch (clickedHandle_) {
      case 0: x += dl.x; y += dl.y; w -= dl.x; h -= dl.y; break;
      case 1: y += dl.y; w += dl.x; h -= dl.y; break;
      case 2: w += dl.x; h += dl.y; break;
      case 3: x += dl.x; w -= dl.x; h += dl.y; break;
      default: continue;
    }
    const Rect n(x, y, w, h);
    // Too small, or not a number (a transform that could not be inverted): this record keeps
    // its last accepted size.
    if (!finiteRect(n) || w < 1 || h < 1) continue;
    if (maskMode)
      FilterChain(*o).setNormalizedMask(n, effect, t);
    else
      o->setRectForTime(n, t);
  }
}

// ---- release ------------------------------------------------------------------------------------------------

void CanvasEditTool::mouseUp(const CanvasPointerEvent&) { endPress(); }

void CanvasEditTool::endPress() {
  clickedHandle_ = kNoHandle;
  clickedHandleObject_.reset();
  invalidateAllEdges();
  if (undoGroupingBegun_) {
    if (UndoManager* undo = host_.undoManager(); undo && undo->groupingLevel() > 0) undo->endUndoGrouping();
    undoGroupingBegun_ = false;
  }
  host_.mouseMovedTo(Point(-1, -1));
  dragReferenceObject_.reset();
  stopMarquee();
  isInDragSelection_ = false;
  helperLineIndex_ = -1;
  host_.setNeedsDisplay();
}

void CanvasEditTool::stopMarquee() {
  if (marqueeTimer_) marqueeTimer_->invalidate();
  marqueeTimer_.reset();
}

bool CanvasEditTool::marqueeTimerRunning() const { return marqueeTimer_ && marqueeTimer_->isValid(); }

void CanvasEditTool::dragSelectionTimerFired() {
  dragSelectionProgress_ += 0.1f;
  if (dragSelectionProgress_ >= 1.0f) dragSelectionProgress_ -= 1.0f;
  host_.setNeedsDisplay();
}

// ---- keys and gestures ------------------------------------------------------------------------------------------

bool CanvasEditTool::keyDown(int keyCode, CanvasModifiers modifiers) {
  switch (keyCode) {
    case kKeyCodeDelete:
    case kKeyCodeForwardDelete:
      removeObjects();
      return true;
    case kKeyCodeReturn:
    case kKeyCodeKeypadEnter: {
      auto window = host_.windowController();
      const ObjectList selected = selection();
      if (!window || window->isPlaying() || selected.size() != 1) return false;
      auto text = std::dynamic_pointer_cast<CompositionTextObject>(selected.first());
      if (!text) return false;
      host_.startEditingTextOfTextObject(text);
      return true;
    }
    default:
      break;
  }
  Point d;
  switch (keyCode) {
    case kKeyCodeLeftArrow: d = Point(-1, 0); break;
    case kKeyCodeRightArrow: d = Point(1, 0); break;
    case kKeyCodeDownArrow: d = Point(0, -1); break;
    case kKeyCodeUpArrow: d = Point(0, 1); break;
    default: return false;
  }
  if (modifiers.shift) d = Point(d.x * 5, d.y * 5);
  const CompositionTime t = now();
  for (const auto& o : selection()) {
    auto r = canvasObject(o);
    if (!r) continue;
    if (d.x != 0) r->increaseXByForTime(d.x, t);
    if (d.y != 0) r->increaseYByForTime(d.y, t);
  }
  return true;
}

void CanvasEditTool::removeObjects() {
  const ObjectList kept = selection();
  if (kept.isEmpty()) return;
  setSelection({});
  auto container = host_.container();
  for (const auto& o : kept) {
    // A dependent clip leaves its owner first and then the composition, as on the timeline.
    if (auto owner = o->owningTrack()) owner->removeSubtrack(o.get());
    if (container) container->removeObject(o.get());
  }
}

void CanvasEditTool::selectAll() {
  auto container = host_.container();
  if (!container) return;
  const CompositionTime t = now();
  ObjectList visible;
  for (const auto& o : container->cachedOnlyObjects())
    if (o->snapStartTime() <= t && o->snapEndTime() >= t) visible.append(o);
  setSelection(visible);
}

void CanvasEditTool::magnify(double magnification, bool optionHeld) {
  if (!std::isfinite(magnification)) return;
  const CompositionTime t = now();
  for (auto& record : records_) {
    auto o = record.object.lock();
    if (!o || onLockedTrack(*o)) continue;
    const double s = double(record.scale) + magnification;
    record.scale = float(s);
    o->setScalingFactorForTime(optionHeld ? roundToMultiple(s, 0.5) : s, t);
  }
}

void CanvasEditTool::rotate(double degrees, bool optionHeld) {
  if (!std::isfinite(degrees)) return;
  const CompositionTime t = now();
  for (auto& record : records_) {
    auto o = record.object.lock();
    if (!o || onLockedTrack(*o)) continue;
    const double a = double(record.rotation) - degrees;
    record.rotation = float(a);
    o->setRotationForTime(float(optionHeld ? roundToMultiple(a, 15) : a), t);
  }
}

QList<CanvasMenuItem> CanvasEditTool::contextMenuItems() const {
  QList<CanvasMenuItem> items;
  auto container = host_.container();
  if (!container) return items;
  const CompositionTime t = now();
  for (const auto& o : container->cachedOnlyObjects())
    if (o->snapStartTime() <= t && o->snapEndTime() >= t) items.append(CanvasMenuItem{o->name(), o, 1, true});
  if (items.isEmpty()) return items;
  items.prepend(CanvasMenuItem{localizedString(QStringLiteral("Preview_ContextualMenu_Select")), {}, 0, false});
  return items;
}

void CanvasEditTool::selectObject(const Ref<CompositionBaseObject>& object) {
  if (object) setSelection({object});
}

}  // namespace tvx::canvas
