/*
 * Turns places in the timeline's document into screen points and opens pop-overs there. An opening
 * method checks the view and its object, lets a point method work out the anchor from the view's
 * current geometry, creates the window and hands it to show(), which attaches it to the view's
 * window. Creation may yield null, and then nothing is shown. The refusal bubble and the duration
 * read-out also have weak pointers of their own, so that later calls can replace, move or close
 * them.
 */
#include "editor/popovers/view/SequencerViewPopups.h"

#include "composition/ChapterMarkPresentation.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/controls/view/GeneralMessagePopupWindow.h"
#include "editor/popovers/core/PopoverAnchors.h"
#include "editor/popovers/view/EditorPopovers.h"
#include "editor/popovers/view/NamePopovers.h"
#include "editor/popovers/view/TriggeredStateWindow.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/core/TimelineRuler.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/timeline/view/TrackHeaderView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

namespace {
// Rounds each coordinate to the nearest integer: (10.6, 4.2) becomes (11, 4).
QPoint rounded(QPointF p) { return p.toPoint(); }
}  // namespace

SequencerViewPopups::SequencerViewPopups(SequencerView* view) : QObject(view), view_(view) {}

// Goes from the document to the viewport and on to Qt's global plane, rounds to whole pixels, and
// lets fromQt() make the y-up screen point. view_ is used without a test, as in the other point
// methods, so it must still be alive.
Point SequencerViewPopups::screenPoint(Point documentPoint) const {
  return screen::fromQt(rounded(view_->viewport()->mapToGlobal(view_->viewportPoint(documentPoint))));
}

void SequencerViewPopups::show(PXInspectorWindow* popover) {
  // A window that could not be created leaves lastOpened_ at the previous pop-over.
  if (!popover) return;
  lastOpened_ = popover;
  popover->addAsChildToWindow(view_->window());
}

// ---- points

Point SequencerViewPopups::nameEditorScreenPoint(const CompositionBaseObject& clip) const {
  const auto g = view_->geometry();
  // Measured in the font the clip names use, because the anchor is worked out from the width of
  // the text as well as from the rectangles.
  const float textWidth = timeline::measuredTextSize(clip.name(), timeline::clipNameFont()).width;
  return screenPoint(popovers::nameEditorPoint(g.rectForObject(clip, true), g.nameRectForObject(clip),
                                               view_->documentVisibleRect(), textWidth));
}

Point SequencerViewPopups::clipEffectsScreenPoint(const CompositionBaseObject& clip) const {
  return screenPoint(popovers::clipEffectsPoint(view_->geometry().rectForObject(clip, true), view_->documentVisibleRect()));
}

Point SequencerViewPopups::keyFrameEffectsScreenPoint(const CompositionBaseState& k) const {
  const auto g = view_->geometry();
  // The frame depends on the end time up to which the state's difference is displayed and on the
  // visible part of the document. The anchor is its centre, so a frame from x 100 to 160 gives x
  // 130.
  const Rect f = g.stateDescriptionFrameForState(k, g.endTimeForDifferenceDisplayOfState(k), view_->documentVisibleRect());
  return screenPoint(Point(f.midX(), f.midY()));
}

Point SequencerViewPopups::triggeredStateScreenPoint(const CompositionBaseTriggeredState& s) const {
  // Both rectangles on Qt's global plane: only x is held, so the direction of y does not matter.
  const Rect r = view_->geometry().rectForTriggeredState(s);
  // Two opposite corners are mapped separately and subtracted, which gives the size in global
  // units: corners at global x 300 and 420 make a width of 120.
  const QPointF a = view_->viewport()->mapToGlobal(view_->viewportPoint(r.origin));
  const QPointF b = view_->viewport()->mapToGlobal(view_->viewportPoint(Point(r.maxX(), r.maxY())));
  const QPoint frameOrigin = view_->mapToGlobal(QPoint(0, 0));
  const Rect state(float(a.x()), float(a.y()), float(b.x() - a.x()), float(b.y() - a.y()));
  const Rect frame(float(frameOrigin.x()), float(frameOrigin.y()), float(view_->width()), float(view_->height()));
  const Point p = popovers::triggeredStatePoint(state, frame);
  // The point is already on Qt's global plane, so only the change to the y-up plane is left.
  // Passing it through screenPoint() would map it a second time.
  return screen::fromQt(rounded(QPointF(p.x, p.y)));
}

Point SequencerViewPopups::bubbleScreenPoint(const CompositionBaseState& k) const {
  const auto g = view_->geometry();
  const Rect icon =
      g.effectsIconFrameForState(k, g.endTimeForDifferenceDisplayOfState(k), view_->documentVisibleRect()).frame;
  // The icon's centre is converted first and bubblePoint() works on the screen point. The name and
  // effects anchors are chosen in document coordinates and converted afterwards.
  return popovers::bubblePoint(screenPoint(Point(icon.midX(), icon.midY())));
}

Point SequencerViewPopups::toolsScreenPoint() const {
  // The centre of the track header's tools button; without a header, the header's column beside
  // the lanes at the height of the ruler band.
  if (QWidget* pane = view_->parentWidget())
    if (auto* header = pane->findChild<TrackHeaderView*>(QString(), Qt::FindDirectChildrenOnly))
      return header->pointForToolsMenuInScreenCoordinates();
  return screen::fromQt(view_->mapToGlobal(QPoint(view_->sideColumnWidth(), SequencerView::kTopMargin / 2)));
}

Point SequencerViewPopups::chapterMarkEditorScreenPoint(const CompositionChapterMark& mark) const {
  // A ruler layout is filled for this one call with the view's marks, scale, scroll position and
  // band height, so the label's rectangle matches the current zoom and scrolling. Values left over
  // from an earlier call cannot enter.
  ChapterMarkRulerLayout ruler;
  if (const auto c = view_->container()) ruler.cachedChapterMarks = ChapterMarkRulerLayout::recacheChapterMarks(*c);
  ruler.pixelsPerSecond = view_->pixelsPerSecond();
  ruler.visibleOriginX = view_->documentVisibleRect().x();
  ruler.rulerHeight = SequencerView::kTopMargin;
  ruler.labelSize = &timeline::rulerLabelSize;
  const Rect r = ruler.rectForMark(mark);
  // The ruler's flipped coordinates start at the band's top left, above the viewport's.
  const QPoint bandOrigin = view_->viewport()->mapToGlobal(QPoint(0, -SequencerView::kTopMargin));
  // With y pointing down, maxY() is the lower edge. A label at x 40 whose bottom is at 18 gives a
  // point 40 to the right of and 18 below the band's origin.
  return screen::fromQt(rounded(QPointF(bandOrigin) + QPointF(r.x(), r.maxY())));
}

Point SequencerViewPopups::clipDurationScreenPoint(const CompositionBaseObject& clip, bool startEdge) const {
  const Rect b = view_->geometry().rectForObject(clip, true);
  // For a body from x 200 to 260 with its middle at y 50, the start edge gives (216, 50) and the
  // end edge (260, 50).
  return screenPoint(Point(startEdge ? b.x() + 16 : b.maxX(), b.midY()));
}

// ---- pop-ups

void SequencerViewPopups::showClipDragDuration(const Ref<CompositionBaseObject>& clip, bool startEdge,
                                               double duration) {
  if (!view_ || !clip) return;
  const Point anchor = clipDurationScreenPoint(*clip, startEdge);
  // The weak pointer is null once the window has been destroyed, and the cast of null is null, so
  // a vanished read-out is made anew instead of being moved.
  auto* popup = qobject_cast<ClipDragDurationInspectorWindow*>(durationPopup_.data());
  if (!popup) {
    // The direction, 3 at the start edge and 4 at the end, is passed only on creation. Later calls
    // move the anchor of the existing window and keep it open.
    popup = PXInspectorWindow::create<ClipDragDurationInspectorWindow>(view_->window(), anchor, startEdge ? 3 : 4);
    if (!popup) return;
    durationPopup_ = popup;
    show(popup);
  } else {
    popup->moveOriginPointTo(anchor, false);
  }
  // Reached by the new and the moved window alike, so a fresh read-out has its number from the
  // first call on.
  popup->setDuration(duration);
}

void SequencerViewPopups::closeClipDragDuration() {
  if (durationPopup_) durationPopup_->closeCurrentInspector(view_);
  // Cleared at once, even if the closed window still exists for a while, so the next trim opens a
  // new read-out and does not move the one being closed.
  durationPopup_ = nullptr;
}

void SequencerViewPopups::renameTrack(const Ref<CompositionBaseObject>& clip) {
  if (!view_ || !clip) return;
  const auto wc = view_->windowController();
  // Playback of the view itself or of its window's controller blocks renaming; a view without a
  // controller is judged by its own state alone.
  if (view_->isPlaying() || (wc && wc->isPlaying())) return;
  const auto document = view_->document();
  show(PXInspectorWindow::create<NameInspectorWindowController>(view_->window(), nameEditorScreenPoint(*clip),
                                                                popovers::kBelowPoint, clip, document.get()));
}

void SequencerViewPopups::openEffectsEditorForObject(const Ref<CompositionBaseObject>& clip) {
  if (!view_ || !clip) return;
  // A clip's effects are edited through its noneAnimationState(), while a key frame below passes
  // itself. Both reach the same window class as a variant.
  show(PXInspectorWindow::createWindowNamed(kEffectsInspectorClass, view_->window(), clipEffectsScreenPoint(*clip),
                                            popovers::kAbovePoint, toVariant(clip->noneAnimationState())));
}

void SequencerViewPopups::openEffectsEditorForState(const Ref<CompositionBaseState>& keyFrame) {
  if (!view_ || !keyFrame) return;
  show(PXInspectorWindow::createWindowNamed(kEffectsInspectorClass, view_->window(),
                                            keyFrameEffectsScreenPoint(*keyFrame), popovers::kAbovePoint,
                                            toVariant(keyFrame)));
}

void SequencerViewPopups::openTriggeredStateInspectorWindowForState(const Ref<CompositionBaseTriggeredState>& state) {
  // Mute phases have nothing to configure.
  const auto s = std::dynamic_pointer_cast<CompositionEventTriggeredState>(state);
  // The cast gives null for a null state as well as for another kind of state, so this one test
  // covers both.
  if (!view_ || !s) return;
  show(PXInspectorWindow::create<TriggeredEffectStateConfigurationWindow>(
      view_->window(), triggeredStateScreenPoint(*s), popovers::kAbovePoint, s));
}

void SequencerViewPopups::showEffectNameCantBeAddedToState(const QString& effectName,
                                                           const Ref<CompositionBaseState>& keyFrame) {
  // The bubble's context is the address of the key frame it was opened for, set at the end of this
  // method. It serves as an identity to compare with the new key frame.
  const void* open = currentMessagePopup_ ? currentMessagePopup_->context() : nullptr;
  const popovers::BubbleStep step = popovers::bubbleStep(open, keyFrame.get());
  if (step == popovers::BubbleStep::Keep || step == popovers::BubbleStep::Nothing) return;
  // Closing comes before the next decision because both ending and replacing a bubble need it.
  // With the pointer cleared, a failed creation further down leaves no bubble recorded.
  if (currentMessagePopup_) currentMessagePopup_->closeCurrentInspector(nullptr);
  currentMessagePopup_ = nullptr;
  // Below this line keyFrame is dereferenced, which relies on bubbleStep() answering Close or
  // Nothing for a null one.
  if (step == popovers::BubbleStep::Close || !view_) return;
  const auto object = keyFrame->baseObject();
  // An object that is no longer there contributes an empty name, and the message is still shown.
  const QString message = formatString(localizedString(QStringLiteral("_EffectCannotAddToObject")),
                                       {effectName, object ? object->name() : QString()});
  auto bubble = PXInspectorWindow::create<GeneralMessagePopupWindow>(view_->window(), bubbleScreenPoint(*keyFrame),
                                                                     popovers::kAbovePoint, message);
  if (!bubble) return;
  currentMessagePopup_ = bubble;
  show(bubble);
  bubble->setContext(keyFrame.get());
}

void SequencerViewPopups::showEditorForChapterMark(const Ref<CompositionChapterMark>& mark) {
  if (!view_ || !mark) return;
  // The document for Undo comes from the mark itself here, whereas renameTrack() takes it from the
  // view.
  const auto document = mark->document();
  show(PXInspectorWindow::create<NameInspectorWindowController>(view_->window(), chapterMarkEditorScreenPoint(*mark),
                                                                popovers::kBelowPoint, mark, document.get()));
}

void SequencerViewPopups::showChapterMarks() {
  // Null stands both for a view that is gone and for a view without a container, so
  // toolsScreenPoint() is reached only with a live view.
  const auto container = view_ ? view_->container() : nullptr;
  if (!container) return;
  show(PXInspectorWindow::create<ChapterMarkOverviewInspectorWindowController>(view_->window(), toolsScreenPoint(), 4,
                                                                               container));
}

void SequencerViewPopups::scaleAudio() {
  const auto container = view_ ? view_->container() : nullptr;
  if (!container) return;
  show(PXInspectorWindow::create<AudioScalingPopupWindow>(view_->window(), toolsScreenPoint(), 4, container));
}

}  // namespace tvx
