/*
 * Builds the timeline pane and wires its parts together. The pane's widget creates the timeline
 * view, the ruler and the track header, plus one link object that serves as host of the pointer
 * tools, the drop target, the pasteboard and the context menu, as delegate of the view and as the
 * pane controller's view. Requests pass through that object to the view, the tools or the weakly
 * held controller; once the controller is gone they do nothing or return a default. The
 * constructor connects these links before it binds the document, and the destructor ends a running
 * gesture before it takes them apart again.
 */
#include "editor/timeline/view/SequencerPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/popovers/view/SequencerViewPopups.h"
#include "editor/timeline/core/SequencerDropTarget.h"
#include "editor/timeline/core/SequencerContextMenu.h"
#include "editor/timeline/core/SequencerPasteboard.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/timeline/view/TimelineRulerView.h"
#include "editor/timeline/view/TrackHeaderView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/EditorServices.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {
// Returns a reference to a function-local static, so the slot exists at first use whatever order
// static initialisers run in, and the setter can assign through it.
TimelinePopupOpener*& registeredOpener() {
  static TimelinePopupOpener* opener = nullptr;
  return opener;
}
}  // namespace

// Stores the bare pointer without owning it: the opener must stay alive while registered, and null
// unregisters it. It serves only panes whose controller has no opener of its own.
void setTimelinePopupOpener(TimelinePopupOpener* opener) { registeredOpener() = opener; }

namespace {
// The system clipboard as the timeline's general pasteboard.
class ClipboardPasteboard : public timeline::GeneralPasteboard {
 public:
  // The returned data belongs to the clipboard: the caller must not delete it, nor keep it,
  // because a change of the clipboard can invalidate it.
  const QMimeData* mimeData() const override {
    QClipboard* board = QGuiApplication::clipboard();
    return board ? board->mimeData() : nullptr;
  }
  void setMimeData(std::unique_ptr<QMimeData> data) override {
    // QClipboard takes ownership, hence the release(). Without a clipboard the unique_ptr still
    // holds the data and frees it on return.
    if (QClipboard* board = QGuiApplication::clipboard()) board->setMimeData(data.release());
  }
};
}  // namespace

QMenu* fillContextMenu(QMenu& menu, const MenuDescription& description) {
  for (const MenuItemDescription& item : description.items) {
    if (item.isSeparator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(item.title);
    // An item without an action is shown greyed out even when its description says enabled.
    action->setEnabled(item.enabled && item.hasAction());
    // The lambda holds its own copy of the item, so the description may be gone when the item is
    // chosen. The menu as context object ends the connection together with the menu.
    if (item.hasAction()) QObject::connect(action, &QAction::triggered, &menu, [item] { item.perform(); });
  }
  return &menu;
}

// The links of the pane: the tools' and the drop target's host (the view and the pane
// controller), the pane controller's view (the timeline view and its scroll view), the view's
// delegate, and the host of delete, copy, paste and the context menu.
class SequencerPaneWidget::Links : public timeline::SequencerDropHost,
                                   public SequencerPaneView,
                                   public SequencerViewDelegate,
                                   public timeline::SequencerEditingHost,
                                   public timeline::SequencerContextMenuHost {
 public:
  // The four parts receive this object while it is still being constructed (clipboard_, declared
  // last, does not exist yet), so their constructors may keep the reference but must not call back
  // through it.
  Links(SequencerView& view, const Ref<CompositionMainWindowController>& wc,
        const Ref<CompositionSequencerViewController>& pane)
      : view_(view), window_(wc), pane_(pane), tools_(*this), dropTarget_(*this), pasteboard_(*this),
        contextMenu_(*this) {}

  timeline::SequencerEditingTools& tools() { return tools_; }
  timeline::SequencerDropTarget& dropTarget() { return dropTarget_; }

  // ---- SequencerToolHost
  Ref<CompositionObjectsContainer> container() const override { return view_.container(); }
  std::shared_ptr<CompositionWindowController> windowController() const override { return window_.lock(); }
  timeline::SequencerViewState& state() override { return view_.state(); }
  double pixelsPerSecond() const override { return view_.pixelsPerSecond(); }
  Rect documentVisibleRect() const override { return view_.documentVisibleRect(); }
  UndoManager* undoManager() const override {
    // Null when no document is bound, so callers have to test the result.
    auto d = view_.document();
    return d ? d->undoManager() : nullptr;
  }
  bool commandKeyHeld() const override { return keyboardModifiers().command; }
  timeline::SequencerModifiers keyboardModifiers() const override {
    // Asks the platform for the keys held at this moment, not those of the last delivered event,
    // so a key pressed while the pointer rests counts too.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ShiftModifier)};
  }
  void pushCursor(timeline::SequencerCursor cursor) override { view_.pushCursor(cursor); }
  void popCursor() override { view_.popCursor(); }
  Qt::DropAction runClipDrag(const QList<Ref<CompositionBaseObject>>& clips,
                             std::unique_ptr<QMimeData> payload) override {
    Rect imageRect;
    // Fills imageRect in document coordinates; runDrag() converts its origin to place the picture
    // under the pointer.
    const Image image = view_.dragImageForObjects(clips, &imageRect);
    // Hands the payload's ownership over and blocks until the drag ends, so the returned action is
    // the final one.
    return view_.runDrag(payload.release(), image, imageRect);
  }
  TimelinePopupOpener* popupOpener() const override {
    auto p = pane_.lock();
    // The controller's own opener wins over the registered one; with neither, the result is null.
    return p && p->popupOpener() ? p->popupOpener() : registeredOpener();
  }
  void setNeedsDisplay() override { view_.setNeedsDisplay(); }
  void makeFirstResponder() override {
    if (!view_.hasFocus()) view_.setFocus(Qt::MouseFocusReason);
  }
  void setPixelsPerSecond(double v) override {
    // The zoom is handed to the controller, not set on the view here; the view's scale changes
    // through applyPixelsPerSecond().
    if (auto p = pane_.lock()) p->setPixelsPerSecond(v);
  }
  void stopPlaying() override {
    if (auto p = pane_.lock()) p->stopPlaying();
  }
  void recalculateSize() override { view_.recalculateSize(); }
  void noteSizeMightHaveChanged() override {
    if (auto p = pane_.lock()) p->noteSizeMightHaveChanged();
  }
  void observeStatesOfObjects(const QList<Ref<CompositionBaseObject>>& objects) override {
    view_.observeStatesOfObjects(objects);
  }
  void removeObserverForObservedObjects() override { view_.removeObserverForObservedObjects(); }
  void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) override {
    view_.setSelectedTriggeredState(s);
  }
  void startHighlightingTrack(const Ref<CompositionBaseObject>& clip) override { view_.startHighlightingTrack(clip); }

  // ---- SequencerDropHost
  Ref<CompositionDocument> document() const override { return view_.document(); }
  bool optionKeyHeld() const override { return keyboardModifiers().option; }
  void startAnimationTimer() override { view_.startAnimationTimer(); }
  void stopAnimationTimer() override { view_.stopAnimationTimer(); }
  void showEffectNameCantBeAddedToState(const QString& name, const Ref<CompositionBaseState>& keyFrame) override {
    if (auto p = pane_.lock()) p->showEffectNameCantBeAddedToState(name, keyFrame);
  }
  int trackDraggingUpdated(float y) override {
    auto p = pane_.lock();
    return p ? p->trackDraggingUpdated(y) : 0;
  }
  bool performTrackDragDropOperation(float y) override {
    auto p = pane_.lock();
    return p && p->performTrackDragDropOperation(y);
  }

  // ---- SequencerPaneView
  float applyPixelsPerSecond(double pps) override {
    // The view can refuse a zoom. Its answer is not passed on, but the width returned is then
    // simply the unchanged one.
    view_.setPixelsPerSecond(pps);
    return view_.frameSize().width;
  }
  void scrollToPoint(Point p) override { view_.scrollToPoint(p); }
  void setNeedsDisplayForObject(const CompositionBaseObject& o) override { view_.setNeedsDisplayForObject(o); }
  void resetCursorRects() override { tools_.resetCursorRects(); }
  void setDragDropReorderTargetTrack(int lane) override { view_.setDragDropReorderTargetTrack(lane); }
  float missingYToFit() const override { return view_.missingYToFit(); }
  void trackHeaderRedoTooltips() override { tools_.redoTooltips(); }
  void rulerNeedsDisplay() override {
    // Null until the pane's constructor has made the ruler, and null again once the ruler is
    // deleted.
    if (ruler_) ruler_->update();
  }
  void trackHeaderNeedsDisplay() override {
    if (header_) header_->update();
  }
  void removeObservers() override {
    // The document is going: a gesture under way ends first, closing its undo group.
    tools_.cancelGesture();
    view_.removeObservers();
    // Dropped only after the gesture has ended, so the tools finish it with their document still
    // bound.
    tools_.setDocument(nullptr);
    if (ruler_) ruler_->removeObservers();
  }
  void bindDocument(const Ref<CompositionDocument>& document) override {
    // The view goes first, since the tools get their container and undo manager through it.
    view_.setDocument(document, window_.lock());
    tools_.setDocument(document);
    tools_.resetCursorRects();
    // Asks the view for the window controller instead of using window_: when window_ has expired,
    // the view may have found one through the document.
    if (ruler_) ruler_->setDocument(document, view_.windowController());
    trackHeaderNeedsDisplay();
  }

  Ref<CompositionBaseTriggeredState> selectedTriggeredState() const override { return view_.selectedTriggeredState(); }
  Image dragImageForTrack(int lane) override { return view_.dragImageForTrack(lane); }

  // ---- delete, copy and paste (SequencerPaneView and SequencerEditingHost)
  void removeSelection() override { pasteboard_.removeSelection(); }
  bool canRemoveSelection() const override { return pasteboard_.canRemoveSelection(); }
  bool canCopy() const override { return pasteboard_.canCopy(); }
  void copy() override { pasteboard_.copy(); }
  bool canCut() const override { return pasteboard_.canCut(); }
  void cut() override { pasteboard_.cut(); }
  bool canPaste() const override { return pasteboard_.canPaste(); }
  void paste() override { pasteboard_.paste(); }
  timeline::GeneralPasteboard* generalPasteboard() const override { return &clipboard_; }

  // ---- the context menu (SequencerContextMenuHost and SequencerViewDelegate)
  void pressAt(Point p) override {
    // A plain click at the point: the secondary click selects as a primary one does. Not on a
    // clip's top band or a triggered state, where a click would make or change a phase.
    for (const timeline::PointerArea& a : tools_.areas()) {
      // The areas can overlap, so the whole list is searched: one of these three kinds under the
      // point is enough to suppress the click, whatever else lies there.
      const bool phaseArea = a.kind == timeline::AreaKind::MouseHighlight || a.kind == timeline::AreaKind::StateHandle ||
                             a.kind == timeline::AreaKind::TriggeredStateBody;
      if (phaseArea && a.rect.contains(p)) return;
    }
    // Only location and click count are filled in, so the tools are not told about the right
    // button. Press and release share one point, with no drag between them.
    timeline::SequencerPointerEvent e;
    e.location = p;
    e.clickCount = 1;
    tools_.mouseDown(e);
    tools_.mouseUp(e);
  }
  void contextMenuRequested(std::optional<Point> at, QPoint globalPos) override {
    // An unset point means the menu was requested from the keyboard.
    std::optional<MenuDescription> description = contextMenu_.menuForEvent(at);
    if (!description || description->items.isEmpty()) return;
    timeline::SequencerContextMenu::localizeTitles(*description);
    QMenu menu(&view_);
    menu.setObjectName(QStringLiteral("sequencerContextMenu"));
    fillContextMenu(menu, *description);
    // exec() runs its own event loop until the menu closes, which is why the menu can live on the
    // stack.
    menu.exec(globalPos);
  }

  // ---- SequencerViewDelegate
  void selectedObjectsChanged() override { tools_.selectedObjectsChanged(); }
  void selectedTriggeredStateChanged() override {
    if (auto p = pane_.lock()) p->selectedTriggeredStateChanged();
  }

 private:
  // The widget sets ruler_ and header_ directly, because it makes both after this object.
  friend class SequencerPaneWidget;
  SequencerView& view_;
  // Weak, like pane_, so the pane does not keep its window or controller alive; each use has to
  // lock and test first.
  WeakRef<CompositionMainWindowController> window_;
  WeakRef<CompositionSequencerViewController> pane_;
  timeline::SequencerEditingTools tools_;
  timeline::SequencerDropTarget dropTarget_;
  QPointer<TimelineRulerView> ruler_;
  QPointer<TrackHeaderView> header_;
  timeline::SequencerPasteboard pasteboard_;
  timeline::SequencerContextMenu contextMenu_;
  // Mutable because generalPasteboard() is const yet hands out a pointer through which the
  // clipboard is written.
  mutable ClipboardPasteboard clipboard_;
};

SequencerPaneWidget::SequencerPaneWidget(const Ref<CompositionMainWindowController>& wc,
                                         const Ref<CompositionSequencerViewController>& pane, QWidget* parent)
    : QWidget(parent), pane_(pane) {
  setObjectName(QStringLiteral("CompositionSequencerView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SequencerView(this);
  view_->setObjectName(QStringLiteral("sequencerView"));
  layout->addWidget(view_);
  links_ = std::make_unique<Links>(*view_, wc, pane);
  popups_ = new SequencerViewPopups(view_);
  // Children of the pane, lying over the view's margins: a press on them does not hand the
  // keyboard focus to the view (the header decides that itself).
  ruler_ = new TimelineRulerView(view_, pane, this);
  header_ = new TrackHeaderView(view_, pane, this);
  links_->ruler_ = ruler_;
  links_->header_ = header_;
  // Reserves the margin the header will cover; without it the lanes would start underneath the
  // header.
  view_->setSideColumnWidth(TrackHeaderView::preferredWidth());
  view_->viewport()->installEventFilter(this);
  // The ruler follows horizontal scrolling, the header vertical scrolling.
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, ruler_, [this] { ruler_->update(); });
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, header_, [this] { header_->update(); });
  // An opener already set on the controller is kept. The destructor therefore clears the opener
  // only when it is this pane's.
  if (!pane->popupOpener()) pane->setPopupOpener(popups_);
  view_->setEventHandler(&links_->tools());
  view_->setDropTarget(&links_->dropTarget());
  view_->setDelegate(links_.get());
  pane->setPaneView(links_.get());
  // Binding comes after the links are in place, so a change reported by the document finds tools,
  // drop target and delegate connected.
  const auto document = wc->document();
  view_->setDocument(document, wc);
  links_->tools().setDocument(document);
  links_->tools().resetCursorRects();
  ruler_->setDocument(document, wc);
}

bool SequencerPaneWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    // The viewport's geometry is relative to the view; adding the view's position gives pane
    // coordinates, which the ruler and header need as children of the pane.
    const QRect vp = view_->viewport()->geometry().translated(view_->pos());
    ruler_->setGeometry(vp.x(), vp.y() - SequencerView::kTopMargin, vp.width(), SequencerView::kTopMargin);
    // QRect::bottom() is the last row inside, hence the + 1: a viewport at y 24 and 300 high has
    // bottom() 323, so with the view at y 0 the header becomes 324 high.
    header_->setGeometry(view_->x(), view_->y(), view_->sideColumnWidth(), vp.bottom() + 1 - view_->y());
    // Both overlap their sibling, the view, and must lie above it to be seen and to get presses.
    ruler_->raise();
    header_->raise();
  }
  // The filter only watches: the event still reaches the viewport.
  return QWidget::eventFilter(watched, event);
}

SequencerPaneWidget::~SequencerPaneWidget() {
  // The window closes: a gesture under way ends as its release would, closing its undo group.
  links_->tools().cancelGesture();
  // The child widgets die later, in QWidget's destructor, when this class's part is already gone,
  // so the filter must not stay installed.
  view_->viewport()->removeEventFilter(this);
  ruler_->removeObservers();
  // Cleared only if the controller still points at this pane's links; a pane view set since then
  // stays.
  if (auto p = pane_.lock(); p && p->paneView() == links_.get()) p->setPaneView(nullptr);
  if (auto p = pane_.lock(); p && p->popupOpener() == popups_) p->setPopupOpener(nullptr);
  // links_ is destroyed before the view, which holds plain pointers into it, so all three are
  // reset here.
  view_->setEventHandler(nullptr);
  view_->setDropTarget(nullptr);
  view_->setDelegate(nullptr);
  view_->removeObservers();
}

timeline::SequencerEditingTools* SequencerPaneWidget::tools() const { return &links_->tools(); }

void registerTimelinePane() {
  registerEditorPaneFactory(EditorPaneKind::Timeline,
                            [] { return create<CompositionSequencerViewController>(); });
  ui::registerViewBuilder(QStringLiteral("CompositionSequencerView"), [](Object* owner) {
    // Returned empty when the owner is not a main window controller or has no timeline controller.
    // The window must therefore hold the pane's controller before its view is built.
    ui::NibContents nib;
    auto* wc = dynamic_cast<CompositionMainWindowController*>(owner);
    if (!wc) return nib;
    auto* pane = dynamic_cast<CompositionSequencerViewController*>(wc->pane(EditorPaneKind::Timeline));
    if (!pane) return nib;
    auto* widget = new SequencerPaneWidget(wc->selfAs<CompositionMainWindowController>(),
                                           pane->selfAs<CompositionSequencerViewController>());
    nib.topLevel = widget;
    nib.outlets[QStringLiteral("sequencerView")] = widget->sequencerView();
    // The view is itself the scroll area, so both outlets name the same widget.
    nib.outlets[QStringLiteral("scrollView")] = widget->sequencerView();
    return nib;
  });
}

}  // namespace tvx
