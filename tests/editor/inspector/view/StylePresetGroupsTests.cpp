// The style groups on their real widgets in the properties inspector of a document: the preset
// pop-up's sections and selection, a choice reaching the object, the cursor kinds a clip offers,
// the key group's enabling, and the preset editor opened beside the pop-up, listing a style made
// in it once it closes and never calling a group that ended while it was open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "InspectorFixture.h"
#include "RecordingBuilder.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CoreClasses.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionTextObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "editor/inspector/core/StylePresetRules.h"
#include "editor/inspector/view/PresetPopup.h"
#include "editor/inspector/view/StylePresetGroupControllers.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx::test {
namespace {

// Drives the style groups the way a user would. Each test adds a text object or a clip to the
// fixture's container, selects it, and takes the resulting group from the inspector with shown().
// It then works through the group's pop-up, its menu items or the preset editor, and reads the
// result back from the object. The style controllers are shared instances that outlive a test, so
// a style made in the editor is removed again at the end. Closing an editor and ending a group
// finish through the event loop, so drainEvents() comes before the checks on them.
class StylePresetGroupsTest : public InspectorFixture {
 protected:
  // The base SetUp runs first because it makes the inspector whose scroll view is moved into the
  // host here. The groups are registered before a test selects anything, since a selection is what
  // makes the inspector build them.
  void SetUp() override {
    InspectorFixture::SetUp();
    registerStylePresetGroups();
    // A window stands in for the editor window that holds the inspector.
    host = std::make_unique<QWidget>();
    host->resize(300, 640);
    // The host becomes the Qt parent of the scroll view and would delete it along with itself.
    // That fixes the order in TearDown().
    inspector->scrollView()->setParent(host.get());
    host->show();
  }
  // Takes things down from the outside in: editors first, while the inspector and its groups still
  // exist, then the inspector, and the host last. Resetting the host earlier would delete the
  // scroll view under an inspector that still uses it.
  void TearDown() override {
    // topLevelWidgets() returns a list by value, so closing an editor does not change the list
    // being walked. This also catches editors left open by a test that stopped at a failed
    // assertion.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* editor = qobject_cast<VisualizationInspectorWindow*>(w)) editor->closeCurrentInspector(nullptr);
    // Lets the work that closing put off run while the inspector is still there to receive it.
    drainEvents();
    InspectorFixture::TearDown();
    host.reset();
  }
  Ref<CompositionTextObject> addText() {
    auto t = alloc<CompositionTextObject>();
    t->initWithCompositionObjectsContainer(container);
    t->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    container->addObject(t);
    t->setText(QStringLiteral("Hello"));
    // Gives the text a known built-in style to start from. The object may hold its document's copy
    // of it, so tests read textVisualization() back instead of comparing with the shared style.
    t->setTextVisualization(TextVisualizationController::sharedInstance()->visualizationAtIndex(0)
                                ->selfAs<TextVisualization>());
    drainEvents();
    return t;
  }
  Ref<CompositionMovieTrackObject> addClip() {
    auto c = alloc<CompositionMovieTrackObject>();
    c->initWithCompositionObjectsContainer(container);
    c->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    // These names decide which groups the inspector builds for the clip, here the mouse and the
    // key group. No recording is attached, so the clip has neither cursor pictures nor keys.
    c->setPropertyNames({QStringLiteral("MouseVisualization.nib"), QStringLiteral("KeyVisualization.nib")});
    container->addObject(c);
    drainEvents();
    return c;
  }
  // Returns the first group of type T in the inspector, or null when the selection shows none. The
  // result shares ownership: a test that keeps it also keeps the group alive after the inspector
  // has let go of it.
  template <class T> Ref<T> shown() const {
    for (const auto& g : inspector->propertyControllers())
      if (auto t = std::dynamic_pointer_cast<T>(g)) return t;
    return nullptr;
  }
  std::unique_ptr<QWidget> host;
  // Trims each title, so that spaces used to indent an item do not matter in a comparison.
  static QStringList titles(const QComboBox* popup) {
    QStringList all;
    for (int i = 0; i < popup->count(); ++i) all << popup->itemText(i).trimmed();
    return all;
  }
  // Answers false for a disabled row, and also for a row without an item or a pop-up on another
  // kind of model.
  static bool enabled(const QComboBox* popup, int row) {
    auto* model = qobject_cast<QStandardItemModel*>(popup->model());
    return model && model->item(row) && (model->item(row)->flags() & Qt::ItemIsEnabled);
  }
};

TEST_F(StylePresetGroupsTest, TheTextGroupListsThreeSectionsSelectsByIdentifierAndChoosingGivesTheObjectTheStyle) {
  auto text = addText();
  select({text});
  auto group = shown<TextPropertiesViewController>();
  ASSERT_TRUE(group) << groupClasses().join(',').toStdString();
  QComboBox* popup = group->visualizationPresetPopup();
  ASSERT_NE(popup, nullptr);
  const QStringList shownTitles = titles(popup);
  ASSERT_GE(shownTitles.size(), 5) << shownTitles.join('|').toStdString();
  EXPECT_EQ(shownTitles.first(), "Tavolux Styles");
  EXPECT_FALSE(enabled(popup, 0)) << "a section title can be chosen";
  // The object's style is its document's copy, listed in the document's section and selected.
  const qsizetype selected = selectedPresetMenuIndex(popup);
  // The result is an index into presetMenu().items, and at() needs a valid one, so a pop-up with
  // no selection stops the test here.
  ASSERT_GE(selected, 0);
  EXPECT_EQ(group->presetMenu().items.at(selected).representedObject, text->textVisualization());

  // Choosing the second built-in style gives the object (its copy of) that style.
  const auto second = TextVisualizationController::sharedInstance()->visualizationsTavoluxOwn().value(1);
  // value(1) gives a null reference when there are fewer than two built-in styles, and
  // second.get() below would then look up nothing.
  ASSERT_TRUE(second);
  const qsizetype at = group->presetMenu().indexOfItemWithRepresentedObject(second.get());
  ASSERT_GE(at, 0);
  // Runs the item's own action, so the choice takes the path from the menu through the group to
  // the object.
  group->presetMenu().items.at(at).perform();
  // The names are compared because the object may hold a copy of the chosen style, which is a
  // different object with the same name.
  EXPECT_EQ(text->textVisualization()->name(), second->name());
  // Asks for the pop-up and its selection anew, since a choice can rebuild the menu and move the
  // items. The selected item must then stand for the style the object holds now.
  const qsizetype now = selectedPresetMenuIndex(group->visualizationPresetPopup());
  ASSERT_GE(now, 0);
  EXPECT_EQ(group->presetMenu().items.at(now).representedObject.get(), text->textVisualization().get());
}

TEST_F(StylePresetGroupsTest, AClipWithoutRecordedCursorImagesOffersNoRecordedCursorAndTheArrowStoresKindOne) {
  auto clip = addClip();
  ASSERT_FALSE(clip->hasRecordedMouseCursorImages());
  select({clip});
  auto group = shown<MouseCursorVisualizationPropertiesViewController>();
  ASSERT_TRUE(group);
  auto* kinds = group->outlet<QComboBox>(QStringLiteral("visualizationKindPopupButton"));
  ASSERT_NE(kinds, nullptr);
  QList<int> tags;
  for (int i = 0; i < kinds->count(); ++i) tags << kinds->itemData(i).toInt();
  // Tag 0, the recorded cursor, is missing because this clip has no pictures to draw it from.
  EXPECT_EQ(tags, QList<int>({1, 2, 3}));
  window->setCurrentTime(2);
  // The handler takes the tag, not the row. Row 0 carries tag 1 here, so 1 is stored; passing the
  // row itself would have stored 0.
  group->mouseCursorKindChanged(kinds->itemData(0).toInt());
  EXPECT_EQ(clip->mouseCursorKindAtTime(CompositionTime(2)), 1);
  EXPECT_EQ(inspector::cursorKindTags(true), QList<int>({0, 1, 2, 3}));
}

// A recording split in two, with and without recorded cursor pictures: each half, the copy too,
// shows the click style it carries and the cursor it draws; neither pop-up is blank.
TEST_F(StylePresetGroupsTest, BothHalvesOfASplitRecordingShowTheirClickStyleAndCursor) {
  registerCoreClasses();  // with the media import
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A list with fewer than two styles gives null here as well, because casting a null reference
  // yields null.
  const auto style = std::dynamic_pointer_cast<MouseVisualization>(
      MouseVisualizationController::sharedInstance()->availableVisualizations().value(1));
  ASSERT_TRUE(style);
  for (const bool pictures : {true, false}) {
    SCOPED_TRACE(pictures ? "with cursor pictures" : "without cursor pictures");
    RecordingSpec spec;
    spec.frames = 40;
    spec.events = sampleEvents();  // positions, clicks, cursor pictures, keys
    if (!pictures) spec.events.remove(QStringLiteral("mouseCursorImages"));
    // Both passes write into the same temporary folder, so each recording needs a file name of its
    // own.
    const QString recording = dir.filePath(pictures ? QStringLiteral("pictures.mov") : QStringLiteral("none.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();
    Ref<CompositionMovieTrackObject> clip;
    // The import returns a list of objects, so the movie track is picked out by its type.
    for (const auto& o : document->addMovieFromPath(recording, CompositionTime(10), false))
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) clip = m;
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->hasRecordedMouseCursorImages(), pictures);
    drainEvents();
    // Set before the split, so that the copy has a style to take over from the original.
    clip->setMouseVisualization(style);
    // Remembers the objects from before the split. The original clip stays as the first half, and
    // the movie track that is not in this list is the copy.
    const auto before = container->objects();
    container->splitObjectsAtTime({clip}, CompositionTime(12));
    drainEvents();
    Ref<CompositionMovieTrackObject> copy;
    for (const auto& o : container->objects())
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o); m && !before.contains(o)) copy = m;
    ASSERT_TRUE(copy);
    // The clip starts at 10 s and is cut at 12 s, so 11 s lies in the first half and 13 s in the
    // copy.
    for (const auto& [half, time] : {std::pair{clip, 11.0}, std::pair{copy, 13.0}}) {
      SCOPED_TRACE(half == clip ? "the first half" : "the copy");
      select({half});
      window->setCurrentTime(time);
      drainEvents();
      auto group = shown<MouseCursorVisualizationPropertiesViewController>();
      ASSERT_TRUE(group) << groupClasses().join(',').toStdString();
      const qsizetype selected = selectedPresetMenuIndex(group->visualizationPresetPopup());
      ASSERT_GE(selected, 0) << "the click style pop-up is blank";
      // Compared by pointer: both halves refer to the very style object the shared controller
      // listed, not to copies of it.
      EXPECT_EQ(group->presetMenu().items.at(selected).representedObject.get(), style.get());
      auto* kinds = group->outlet<QComboBox>(QStringLiteral("visualizationKindPopupButton"));
      ASSERT_NE(kinds, nullptr);
      // A blank pop-up must stop the test here. Its currentData() would be an invalid variant,
      // whose toInt() is 0, and that would pass for the recorded cursor.
      ASSERT_GE(kinds->currentIndex(), 0) << "the cursor pop-up is blank";
      // A new clip shows its recorded cursor; without pictures it draws the arrow instead.
      EXPECT_EQ(kinds->currentData().toInt(), pictures ? 0 : 1);
    }
  }
  EXPECT_EQ(inspector::shownCursorKindTag(0, true), 0);
  // Only kind 0 depends on the pictures. Kind 2 stays 2 without them, while the loop above saw 0
  // shown as 1.
  EXPECT_EQ(inspector::shownCursorKindTag(2, false), 2);
}

TEST_F(StylePresetGroupsTest, AKeyGroupWithoutRecordedKeysDisablesItsControls) {
  auto clip = addClip();
  select({clip});
  auto group = shown<KeyVisualizationPropertiesViewController>();
  ASSERT_TRUE(group);
  EXPECT_FALSE(group->outlet<QCheckBox>(QStringLiteral("visualizeKeystrokesCheckbox"))->isEnabled());
  EXPECT_FALSE(group->outlet<QCheckBox>(QStringLiteral("visualizeModifiersCheckbox"))->isEnabled());
  EXPECT_FALSE(group->visualizationPresetPopup()->isEnabled());
  // The table for recordings with keys.
  struct Case {
    bool keys, modifiers;
    // The first two flags follow the recorded keys and the third follows the modifiers, so a
    // recording with modifiers alone gives false, false, true. The case with neither is checked on
    // the widgets above.
    inspector::KeyGroupEnabling enabled;
  } cases[] = {{true, false, {true, true, false}}, {false, true, {false, false, true}}, {true, true, {true, true, true}}};
  for (const Case& c : cases) EXPECT_EQ(inspector::keyGroupEnabling(c.keys, c.modifiers), c.enabled);
}

TEST_F(StylePresetGroupsTest, AnEditOfTheKeyStyleInTheEditorRedrawsTheClipAtOnce) {
  auto clip = addClip();
  select({clip});
  auto group = shown<KeyVisualizationPropertiesViewController>();
  ASSERT_TRUE(group);
  group->editPresets();
  // A QPointer turns null when the window is deleted, so the test never holds a dangling editor.
  QPointer<VisualizationInspectorWindow> editor = group->presetEditor();
  ASSERT_TRUE(editor);
  editor->editor().addNewVisualization();  // a user style, chosen for the clip
  auto style = std::dynamic_pointer_cast<TextVisualization>(editor->selectedVisualization());
  ASSERT_TRUE(style);
  // The clip keeps the style object itself under this key, so the edit below is made directly on
  // the style the clip draws with.
  EXPECT_EQ(objectFromVariant<TextVisualization>(clip->metaDataObjectForKey("modifierTextVisualization")), style);
  int redraws = 0;
  // Listens only to notifications posted by this container, and the callback counts only those
  // that name this clip.
  NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                  [&](const Notification& n) {
                                                    if (objectFromVariant(n.userInfo.value(kChangedObjectKey)) == clip) ++redraws;
                                                  });
  // The change goes straight to the style, past the editor's controls. No events are drained
  // before the count is read, so the redraw has to be announced within this call.
  style->setColor(Color::deviceRGB(1, 0, 0, 1));
  EXPECT_GE(redraws, 1) << "the clip's keys were not redrawn";
  // The callback refers to local variables and must be gone before they are. The check above is an
  // EXPECT, so a failure there still reaches this line.
  NotificationCenter::defaultCenter().removeObserver(this);
  editor->closeCurrentInspector(nullptr);
  drainEvents();
  TextVisualizationController::sharedInstance()->removeVisualization(style);
}

TEST_F(StylePresetGroupsTest, ThePresetPopupSelectsNothingForAStyleInNoSection) {
  MenuDescription menu =
      TextVisualizationController::sharedInstance()->visualizationsMenuForDocument(document, {}, nullptr);
  // Made directly and never handed to the controller, so no section of the menu lists it.
  auto stranger = create<TextVisualization>();
  EXPECT_EQ(inspector::presetItemIndexForUid(menu, stranger->uid()), -1);
  EXPECT_EQ(inspector::presetItemIndexForUid(menu, QString()), -1);
  const auto builtIn = TextVisualizationController::sharedInstance()->visualizationsTavoluxOwn().value(0);
  // The lookup goes by identifier, and the item it finds must stand for the same style object.
  const qsizetype found = inspector::presetItemIndexForUid(menu, builtIn->uid());
  ASSERT_GE(found, 0);
  EXPECT_EQ(menu.items.at(found).representedObject, builtIn);
}

TEST_F(StylePresetGroupsTest, TheEditorOpensAtThePopupsLeftEdgeAndAStyleMadeInItIsListedOnceItCloses) {
  auto text = addText();
  select({text});
  auto group = shown<TextPropertiesViewController>();
  ASSERT_TRUE(group);
  QComboBox* popup = group->visualizationPresetPopup();
  group->editPresets();
  QPointer<VisualizationInspectorWindow> editor = group->presetEditor();
  ASSERT_TRUE(editor);
  // The editor points at the middle of the pop-up's left edge: with a height of 20 that is the
  // point (0, 10) in the pop-up, converted to the coordinates the window reports. The tolerance of
  // 1 below absorbs rounding.
  const Point expected = screen::fromQt(popup->mapToGlobal(QPoint(0, popup->height() / 2)));
  EXPECT_NEAR(editor->currentOriginPoint().x, expected.x, 1);
  EXPECT_NEAR(editor->currentOriginPoint().y, expected.y, 1);
  EXPECT_EQ(editor->contentView()->openTriangleDirection(), 3);

  editor->editor().addNewVisualization();
  const auto made = editor->selectedVisualization();
  ASSERT_TRUE(made);
  // Renamed after it was chosen, so the text shows this name only if later edits of the style
  // reach it too.
  made->setName(QStringLiteral("Made in the editor"));
  EXPECT_EQ(text->textVisualization()->name(), QStringLiteral("Made in the editor")) << "the choice reached the group";
  editor->closeCurrentInspector(nullptr);
  // The group lets go of the editor and lists the new style once the close has been handled, so
  // both checks wait for the events.
  drainEvents();
  EXPECT_FALSE(group->presetEditor());
  EXPECT_TRUE(titles(group->visualizationPresetPopup()).contains(QStringLiteral("Made in the editor")));
  TextVisualizationController::sharedInstance()->removeVisualization(made);
}

TEST_F(StylePresetGroupsTest, AGroupThatEndedWhileItsEditorIsOpenIsNeverCalledAgain) {
  auto text = addText();
  select({text});
  auto group = shown<TextPropertiesViewController>();
  ASSERT_TRUE(group);
  group->editPresets();
  QPointer<VisualizationInspectorWindow> editor = group->presetEditor();
  ASSERT_TRUE(editor);
  const auto before = text->textVisualization();
  // Drops the test's own reference. Otherwise the group would live on after the inspector released
  // it, and the test would prove nothing.
  group.reset();
  select({});  // the stack goes back to the background group: the text group ends
  drainEvents();
  ASSERT_FALSE(shown<TextPropertiesViewController>());
  // The editor does not end with its group. It stays open and usable, which is the situation under
  // test.
  ASSERT_TRUE(editor);
  // A choice and an edit in the editor reach no group.
  const auto other = TextVisualizationController::sharedInstance()->visualizationsTavoluxOwn().value(1);
  const qsizetype at = editor->editor().presetMenu().indexOfItemWithRepresentedObject(other.get());
  ASSERT_GE(at, 0);
  editor->editor().presetMenu().items.at(at).perform();
  editor->editor().duplicateCurrentVisualization();
  // Compared by pointer: neither the choice nor the duplicate may have replaced the text's style.
  EXPECT_EQ(text->textVisualization(), before);
  // Read before closing, because the editor pointer may be null afterwards. The duplicate is in
  // the shared controller and has to be removed below.
  const auto copy = editor->selectedVisualization();
  editor->closeCurrentInspector(nullptr);
  drainEvents();
  TextVisualizationController::sharedInstance()->removeVisualization(copy);
}

}  // namespace
}  // namespace tvx::test
