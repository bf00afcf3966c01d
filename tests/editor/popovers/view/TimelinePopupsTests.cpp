// The timeline's pop-ups in the real editor window: the name editor from a double click on a
// clip's label (typed, committed with Return, undone with Ctrl+Z, kept through save and reopen),
// the effects list opened by its class name, the refusal bubble, the triggered-state window, the
// chapter-mark pop-overs, the audio scaling pop-over, the drag images, and pop-overs closing with
// their editor window.

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "PopoverFixture.h"
#include "editor/controls/view/Controls.h"
#include "editor/inspector/view/CompositionEffectsInspectorWindow.h"
#include "editor/popovers/view/EditorPopovers.h"
#include "editor/popovers/view/NamePopovers.h"
#include "editor/popovers/view/TriggeredStateWindow.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

using TimelinePopups = PopoverFixture;

TEST_F(TimelinePopups, NameEditorRenamesAClipUndoRestoresAndTheNameIsSaved) {
  const Rect nameRect = view->geometry().nameRectForObject(*text);
  // Six points into the label at half its height, so the double click lands on the name itself.
  click(global(Point(nameRect.x() + 6, nameRect.midY())), 2);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<NameInspectorWindowController*>(popups->lastOpened()); }));
  // The pointer becomes null when the editor is destroyed; the tests take that as the sign that it
  // has closed.
  QPointer<NameInspectorWindowController> editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  // Below the middle of the label, pointer on the top edge.
  const Point anchor = popups->nameEditorScreenPoint(*text);
  // Pop-over origins are in screen points with y growing upwards; screen::toQt turns them into
  // Qt's downward coordinates for comparing with window geometry.
  EXPECT_EQ(editor->currentOriginPoint(), anchor);
  const QPoint tip = screen::toQt(anchor);
  EXPECT_GE(editor->geometry().top(), tip.y());
  // Allows up to 10 pixels between the tip and the window's top edge.
  EXPECT_LE(editor->geometry().top(), tip.y() + 10);
  EXPECT_NEAR(editor->geometry().center().x(), tip.x(), 2);
  EXPECT_EQ(editor->nameField()->text(), "Intro");
  ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));

  // Nothing is cleared first: the name ends up as "opening" without the old "Intro", so typing has
  // to replace the text in the field.
  type(QStringLiteral("opening"));
  saveScreen(editor->frameGeometry(), QStringLiteral("name-editor"));
  key(kKeysymReturn);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));
  EXPECT_EQ(text->name(), "opening");
  EXPECT_EQ(closed, 1);

  // The editor window needs the keyboard back, or Ctrl+Z would not reach it.
  x.focus(xcb_window_t(window->winId()));
  ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
  undoKey();
  // One undo is enough, so the whole rename is a single step and not one per letter.
  EXPECT_EQ(text->name(), "Intro");

  // Again, saved and reopened.
  popups->renameTrack(text);
  editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
  type(QStringLiteral("kept"));
  key(kKeysymReturn);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));
  bool saved = false;
  window->saveDocument([&](bool ok) { saved = ok; });
  // Saving reports through its callback, so the session must not be closed until it has answered.
  ASSERT_TRUE(waitUntil([&] { return saved; }, kOutcomeMs));
  // Releases everything that belongs to the first document before its session goes, so what is
  // examined after open() can only come from the package.
  text.reset(), outro.reset(), box.reset(), movie.reset(), keyFrame.reset(), container.reset();
  session.reset();
  pumpFor(100);
  open();
  // The member was reset above and open() found no clip to put in it, which shows that the old
  // name is gone from the package.
  EXPECT_EQ(text, nullptr);  // no object is named "Intro" any more
  bool found = false;
  for (const auto& o : container->objects()) found = found || o->name() == QLatin1String("kept");
  EXPECT_TRUE(found);
}

TEST_F(TimelinePopups, EscapeClosesTheNameEditorWithoutRenamingAndPlaybackRefusesIt) {
  popups->renameTrack(text);
  QPointer<NameInspectorWindowController> editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
  type(QStringLiteral("lost"));
  key(kKeysymEscape);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));
  EXPECT_EQ(text->name(), "Intro");
  // Giving up the edit leaves no empty step on the undo stack.
  EXPECT_FALSE(session->document()->undoManager()->canUndo());

  controller->startPlay();
  ASSERT_TRUE(controller->isPlaying());
  popups->renameTrack(text);
  // The first editor is gone and no longer remembered, and the request during playback opened no
  // other.
  EXPECT_EQ(popups->lastOpened(), nullptr);
  controller->stopPlay();
}

// Creating the mark through the controller opens the name editor by itself; no pop-up method is
// called here.
TEST_F(TimelinePopups, NewChapterMarkIsNamedInItsEditorWhichClosesOnceTheNameIsCommitted) {
  controller->setCurrentTime(3.0);
  const auto mark = controller->createChapterMark();
  ASSERT_TRUE(mark);
  QPointer<NameInspectorWindowController> editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  EXPECT_EQ(editor->renameObject(), mark);
  EXPECT_EQ(editor->currentOriginPoint(), popups->chapterMarkEditorScreenPoint(*mark));
  EXPECT_EQ(editor->nameField()->text(), "New Chapter");
  ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
  type(QStringLiteral("middle"));
  key(kKeysymReturn);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));
  EXPECT_EQ(mark->name(), "middle");
  // Undoes only the naming: the mark keeps existing with its default name, so creation and naming
  // are separate steps.
  session->document()->undoManager()->undo();
  EXPECT_EQ(mark->name(), "New Chapter");
}

TEST_F(TimelinePopups, EffectsListOpensByItsClassNameAtTheKeyFrameTextOrTheClipsCentre) {
  popups->openEffectsEditorForState(keyFrame);
  QPointer<CompositionEffectsInspectorWindow> list = qobject_cast<CompositionEffectsInspectorWindow*>(popups->lastOpened());
  ASSERT_TRUE(shown(list));
  // Opened for a key frame, the list works on that very state; opened for a clip further down, it
  // works on the clip's state outside animation.
  EXPECT_EQ(list->state(), keyFrame);
  EXPECT_EQ(list->contentView()->openTriangleDirection(), 2);
  const auto g = view->geometry();
  const Rect text0 = g.stateDescriptionFrameForState(*keyFrame, g.endTimeForDifferenceDisplayOfState(*keyFrame),
                                                     view->documentVisibleRect());
  // The expected point is worked out anew from the timeline's geometry, the middle of the key
  // frame's description text, and then converted to the screen.
  EXPECT_EQ(list->currentOriginPoint(), screen::fromQt(global(Point(text0.midX(), text0.midY()))));
  // Closed before the next one is opened, so that the null check is about this list alone.
  list->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !list; }));

  popups->openEffectsEditorForObject(text);
  list = qobject_cast<CompositionEffectsInspectorWindow*>(popups->lastOpened());
  ASSERT_TRUE(shown(list));
  EXPECT_EQ(list->state(), text->noneAnimationState());
  // Cutting the body to the visible area first matters for clips that are partly scrolled out: the
  // list points at the middle of what can be seen.
  const Rect body = g.rectForObject(*text, true).intersected(view->documentVisibleRect());
  EXPECT_EQ(list->currentOriginPoint(), screen::fromQt(global(Point(body.midX(), body.midY()))));
}

TEST_F(TimelinePopups, RefusalBubbleIsKeptForItsKeyFrameReplacedForAnotherAndClosedByNil) {
  popups->showEffectNameCantBeAddedToState(QStringLiteral("Bloom"), keyFrame);
  QPointer<GeneralMessagePopupWindow> bubble = popups->currentMessagePopup();
  ASSERT_TRUE(shown(bubble));
  // The message names the clip that owns the key frame, not the key frame.
  EXPECT_EQ(bubble->messageTextField()->text(), "Bloom cannot be added to Intro");
  const auto g = view->geometry();
  const Rect icon = g.effectsIconFrameForState(*keyFrame, g.endTimeForDifferenceDisplayOfState(*keyFrame),
                                               view->documentVisibleRect())
                        .frame;
  const Point iconCentre = screen::fromQt(global(Point(icon.midX(), icon.midY())));
  // The tip sits 74 points above the icon's centre; y grows upwards in screen points, hence the
  // plus.
  EXPECT_EQ(bubble->currentOriginPoint(), Point(iconCentre.x, iconCentre.y + 74));
  // Widens the picture from the bubble to a 40 by 40 area at the icon, so that both appear in it.
  saveScreen(bubble->frameGeometry().united(QRect(global(icon.origin), QSize(40, 40))), QStringLiteral("refusal-bubble"));

  popups->showEffectNameCantBeAddedToState(QStringLiteral("Bloom"), keyFrame);
  // The same window, not an equal one: asking again for the same key frame neither closes nor
  // reopens it, so the count below stays 0.
  EXPECT_EQ(popups->currentMessagePopup(), bubble.data());
  EXPECT_EQ(closed, 0);

  // State 0 is a different key frame of the same clip, which is enough to replace the bubble even
  // though the message is the same.
  popups->showEffectNameCantBeAddedToState(QStringLiteral("Bloom"), text->states().value(0));
  ASSERT_TRUE(waitUntil([&] { return !bubble; }));
  QPointer<GeneralMessagePopupWindow> second = popups->currentMessagePopup();
  ASSERT_TRUE(shown(second));
  EXPECT_EQ(closed, 1);

  // A null state asks for no bubble at all; the open one closes and the total reaches 2.
  popups->showEffectNameCantBeAddedToState(QStringLiteral("Bloom"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !second; }));
  EXPECT_EQ(popups->currentMessagePopup(), nullptr);
  EXPECT_EQ(closed, 2);
}

TEST_F(TimelinePopups, TriggeredStateWindowOffersRecordedKindsAndClosesWhenItLosesTheKeyboard) {
  const auto state = std::dynamic_pointer_cast<CompositionEventTriggeredState>(movie->triggeredStates().value(0));
  ASSERT_TRUE(state);
  // The state lies mostly beyond the right edge of the timeline.
  const Rect r = view->geometry().rectForTriggeredState(*state);
  // Puts the right edge of the visible area 40 points past the state's start, so the state's
  // middle lies outside and the window's point has to be held at the edge.
  view->scrollToPoint(Point(r.x() + 40 - view->documentVisibleRect().width(), 0));
  pumpFor(50);
  popups->openTriggeredStateInspectorWindowForState(state);
  QPointer<TriggeredEffectStateConfigurationWindow> w =
      qobject_cast<TriggeredEffectStateConfigurationWindow*>(popups->lastOpened());
  ASSERT_TRUE(shown(w));
  // The point is held 20 pixels inside the view's right edge.
  EXPECT_EQ(screen::toQt(w->currentOriginPoint()).x(), view->mapToGlobal(QPoint(view->width(), 0)).x() - 20);

  // A recording with clicks and no focused windows: the two click kinds.
  ASSERT_EQ(w->kindChooserPopup()->count(), 2);
  // The item data carries the kind's number, which is what the state stores when the item is
  // picked.
  EXPECT_EQ(w->kindChooserPopup()->itemData(0).toInt(), 0);
  EXPECT_EQ(w->kindChooserPopup()->itemData(1).toInt(), 1);
  EXPECT_TRUE(w->mouseSuspensionBehaviourPopup()->isVisible());
  EXPECT_FALSE(w->focusRectSuspensionBehaviourPopup()->isVisible());
  // Each pop-up as wide as its longest item needs ("Zoom out after each click" is not cut), and
  // within the window; so is the focus pop-up that a focused-window zoom shows in its place.
  const auto fitsUncut = [&](QComboBox* popup) {
    SCOPED_TRACE(popup->objectName().toStdString());
    // The focus pop-up appears only after the kind changes, so its visibility is waited for before
    // it is measured.
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }));
    EXPECT_GE(popup->width(), popup->sizeHint().width());
    // The pop-up may be nested, so its corner is mapped into the window's coordinates before the
    // two are compared.
    EXPECT_TRUE(QRect(QPoint(0, 0), w->size()).contains(QRect(popup->mapTo(w, QPoint(0, 0)), popup->size())));
  };
  fitsUncut(w->kindChooserPopup());
  fitsUncut(w->mouseSuspensionBehaviourPopup());
  // Changes the kind in the model and not through the window, which has to follow by swapping the
  // pop-ups. The undo below brings kind 0 back for the steps after it.
  state->setValueForKey(2, QStringLiteral("kind"));
  fitsUncut(w->focusRectSuspensionBehaviourPopup());
  session->document()->undoManager()->undo();
  ASSERT_EQ(state->kind(), 0);
  // Qt emits activated only for a user's choice, not when the index is set in code, so the test
  // sends the signal itself.
  emit w->kindChooserPopup()->activated(1);
  EXPECT_EQ(state->kind(), 1);
  emit w->mouseSuspensionBehaviourPopup()->activated(1);
  EXPECT_EQ(state->suspensionBehaviour(), 1);
  session->document()->undoManager()->undo();
  EXPECT_EQ(state->suspensionBehaviour(), 0);
  // The window follows an undo made elsewhere: its pop-up goes back to the first item together
  // with the state.
  EXPECT_EQ(w->mouseSuspensionBehaviourPopup()->currentIndex(), 0);

  // The window has to hold the keyboard before it can lose it; moving the focus earlier would
  // prove nothing.
  ASSERT_TRUE(waitUntil([&] { return w->isActiveWindow(); }));
  x.focus(xcb_window_t(window->winId()));
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return !w; }));
  EXPECT_EQ(closed, 1);

  // A mute phase has no configuration.
  auto sound = std::dynamic_pointer_cast<CompositionAudioTrackObject>(container->objects().value(1));
  // Searches by type, so the position of the sound in the list does not matter.
  for (const auto& o : container->objects())
    if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) sound = a;
  ASSERT_TRUE(sound);
  const auto mute = std::dynamic_pointer_cast<CompositionBaseTriggeredState>(
      sound->addNewTriggeredStateAtGlobalStartTime(13.0, 14.0));
  ASSERT_TRUE(mute);
  const auto before = popups->lastOpened();
  popups->openTriggeredStateInspectorWindowForState(mute);
  // Unchanged means that the request was ignored and no window was opened for the mute phase.
  EXPECT_EQ(popups->lastOpened(), before);
}

TEST_F(TimelinePopups, DragImagesShowTheVisiblePartOnlyAtHalfOpacity) {
  Rect rect;
  EXPECT_FALSE(view->dragImageForObjects({}, &rect).isValid());

  // The outro runs past the visible right edge.
  const Rect visible = view->documentVisibleRect();
  const auto g = view->geometry();
  const Rect textBody = g.rectForObject(*text, true), outroBody = g.rectForObject(*outro, true);
  // Without this the intersection below would cut nothing and the test would pass without checking
  // the visible part.
  ASSERT_GT(outroBody.maxX(), visible.maxX());
  const Image image = view->dragImageForObjects({text, outro}, &rect);
  ASSERT_TRUE(image.isValid());
  // The rectangle that covers both clips, cut to the visible area, the same rule that
  // clipsDragRect is tested for.
  EXPECT_EQ(rect, textBody.united(outroBody).intersected(visible));
  EXPECT_EQ(image.size(), rect.size);

  const QImage pixels = image.qimage();
  int maxAlpha = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x0 = 0; x0 < pixels.width(); ++x0) maxAlpha = std::max(maxAlpha, qAlpha(pixels.pixel(x0, y)));
  EXPECT_GE(maxAlpha, 120);
  // Half of the full alpha 255 is 127.5, so the strongest pixel may reach 128 and no more. The
  // lower bound shows that something was drawn.
  EXPECT_LE(maxAlpha, 128);
  // Nothing of the lanes between the clips: the gap left of the outro on its lane is clear.
  const QPointF gap(outroBody.x() - 20 - rect.x(), outroBody.midY() - rect.y());
  // Checked only if the point falls inside the image and the text ends before it, since the clips'
  // positions depend on the window's layout.
  if (gap.x() > 0 && gap.x() < pixels.width() && textBody.maxX() < outroBody.x() - 20) {
    EXPECT_EQ(qAlpha(pixels.pixel(gap.toPoint())), 0);
  }

  const Image lane = view->dragImageForTrack(3);
  ASSERT_TRUE(lane.isValid());
  // A lane image is as wide as the visible area and one lane, 106 points, high.
  EXPECT_EQ(lane.size(), Size(visible.width(), 106));
  const QImage lanePixels = lane.qimage();
  int laneMax = 0;
  for (int y = 0; y < lanePixels.height(); ++y)
    for (int x0 = 0; x0 < lanePixels.width(); ++x0) laneMax = std::max(laneMax, qAlpha(lanePixels.pixel(x0, y)));
  EXPECT_GE(laneMax, 120);
  EXPECT_LE(laneMax, 128);
}

TEST_F(TimelinePopups, ChapterOverviewSortsByTimeMovesThePlayheadAndDeletesTheChosenMark) {
  auto* pane = dynamic_cast<CompositionSequencerViewController*>(controller->pane(EditorPaneKind::Timeline));
  ASSERT_TRUE(pane && pane->canPerformCommand(QStringLiteral("showChapterMarks:")));
  pane->performCommand(QStringLiteral("showChapterMarks:"));
  QPointer<ChapterMarkOverviewInspectorWindowController> w =
      qobject_cast<ChapterMarkOverviewInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(w));
  auto* rows = w->tableView()->model();
  ASSERT_EQ(rows->rowCount(), 2);
  // "First" was created after "Second", so its place on top comes from its time of 2 s.
  EXPECT_EQ(rows->index(0, 0).data().toString(), "First");
  EXPECT_EQ(rows->index(0, 1).data().toString(), "00:00:02.00");
  EXPECT_EQ(rows->index(1, 0).data().toString(), "Second");

  // Delete needs a chosen row.
  w->deleteButton()->click();
  EXPECT_EQ(container->chapterMarks().size(), 2);

  const QRect row1 = w->tableView()->visualRect(rows->index(1, 0));
  click(w->tableView()->viewport()->mapToGlobal(row1.center()));
  // Choosing a row moves the playhead to that mark's time, 7 s for "Second"; the row stays chosen
  // for the delete that follows.
  ASSERT_TRUE(waitUntil([&] { return controller->currentTimeSeconds() == 7.0; }));
  w->deleteButton()->click();
  EXPECT_EQ(container->chapterMarks().size(), 1);
  // The table drops the row at once, without being reopened.
  EXPECT_EQ(rows->rowCount(), 1);
  session->document()->undoManager()->undo();
  // A deleted mark can be brought back with one undo.
  EXPECT_EQ(container->chapterMarks().size(), 2);
  w->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !w; }));

  // Without marks the overview is empty and deleting does nothing.
  for (const auto& mark : container->chronologicallySortedChapterMarks()) container->removeChapterMark(mark);
  pane->performCommand(QStringLiteral("showChapterMarks:"));
  w = qobject_cast<ChapterMarkOverviewInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(w));
  EXPECT_EQ(w->tableView()->model()->rowCount(), 0);
  // Called directly with no rows and nothing chosen, to show that this case is harmless.
  w->deleteSelectedChapterMark();
  EXPECT_EQ(container->chapterMarks().size(), 0);
}

TEST_F(TimelinePopups, AudioSliderSetsOneMinusTheExtentScaleAndReopensWithIt) {
  popups->scaleAudio();
  QPointer<AudioScalingPopupWindow> w = qobject_cast<AudioScalingPopupWindow*>(popups->lastOpened());
  ASSERT_TRUE(shown(w));
  w->slider()->setValue(300);
  // The slider's value counts thousandths of the extent: 300 is 0.3, and the stored scale is 1 -
  // 0.3 = 0.7.
  EXPECT_FLOAT_EQ(container->audioExtentScale(), 0.7f);
  w->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !w; }));
  popups->scaleAudio();
  w = qobject_cast<AudioScalingPopupWindow*>(popups->lastOpened());
  ASSERT_TRUE(shown(w));
  // The new window works its position back from the stored scale, 1 - 0.7 = 0.3, and must land on
  // 300 again despite float rounding.
  EXPECT_EQ(w->slider()->value(), 300);
  // 1 - 0.7 in float is not exactly 0.3, hence the tolerance.
  EXPECT_NEAR(w->extent(), 0.3f, 1e-6f);
}

TEST_F(TimelinePopups, PopoversCloseWithTheirEditorWindow) {
  popups->renameTrack(text);
  QPointer<PXInspectorWindow> editor = popups->lastOpened();
  ASSERT_TRUE(shown(editor));
  popups->showEffectNameCantBeAddedToState(QStringLiteral("Bloom"), keyFrame);
  QPointer<PXInspectorWindow> bubble = popups->currentMessagePopup();
  ASSERT_TRUE(shown(bubble));
  // Watches the document without keeping it alive, so that its destruction can be seen at the end.
  const WeakRef<CompositionDocument> document = session->document();
  // The fixture's own references would otherwise outlive the window and could hold parts of the
  // document.
  text.reset(), outro.reset(), box.reset(), movie.reset(), keyFrame.reset(), container.reset();
  window->closeDocumentNow();
  ASSERT_TRUE(waitUntil([&] { return !editor && !bubble; }));
  // One notification for the name editor and one for the bubble, so neither closes silently or
  // twice.
  EXPECT_EQ(closed, 2);
  // Once the window and its pop-overs are gone, nothing may still own the document.
  ASSERT_TRUE(waitUntil([&] { return document.expired(); }));
}

}  // namespace
}  // namespace tvx::test
