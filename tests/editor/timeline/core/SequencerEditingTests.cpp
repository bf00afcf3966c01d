// Delete, Copy, Paste and the context menu of the timeline on the fixture package: what a delete
// removes and in which order, copies pasted at the playhead as one undo step, payloads of other
// documents or of nobody refused with a beep, and the menu a secondary click gets where.

#include "TimelineToolsFixture.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/SequencerContextMenu.h"
#include "editor/timeline/core/SequencerPasteboard.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {
namespace {

// Points of the fixture at 60 points per second.
constexpr Point kEmpty{600, 350};
constexpr Point kMovieBody{100, 60};
constexpr Point kSoundBody{100, 170};
constexpr Point kPictureBody{50, 250};
constexpr Point kTitleBody{320, 170};
constexpr Point kKey15{390, 187};

class ClipboardFake : public timeline::GeneralPasteboard {
 public:
  const QMimeData* mimeData() const override { return data.get(); }
  void setMimeData(std::unique_ptr<QMimeData> d) override {
    data = std::move(d);
    ++writes;
  }
  std::unique_ptr<QMimeData> data;
  int writes = 0;
};

// The timeline view as delete, copy, paste and the context menu see it: the fixture's view state
// and tools, a clipboard fake, and a count of redraws and rebuilt pointer areas.
class EditingHost : public timeline::SequencerEditingHost, public timeline::SequencerContextMenuHost {
 public:
  explicit EditingHost(FakeToolHost& tools) : tools_(tools) {}
  Ref<CompositionDocument> document() const override { return doc.lock(); }
  timeline::SequencerViewState& state() override { return tools_.state_; }
  void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) override { tools_.setSelectedTriggeredState(s); }
  timeline::GeneralPasteboard* generalPasteboard() const override { return board; }
  void resetCursorRects() override { ++areaResets; }
  void setNeedsDisplay() override { ++redraws; }
  double pixelsPerSecond() const override { return 60; }
  void pressAt(Point p) override {
    if (press) press(p);
  }

  WeakRef<CompositionDocument> doc;
  ClipboardFake* board = nullptr;
  std::function<void(Point)> press;
  int areaResets = 0, redraws = 0;
  FakeToolHost& tools_;
};

class SequencerEditingTest : public TimelineToolsFixture {
 protected:
  void SetUp() override {
    TimelineToolsFixture::SetUp();
    compositionServices().beep = [this] { ++beeps; };
    editing.doc = document;
    editing.board = &clipboard;
    editing.press = [this](Point p) { click(p.x, p.y); };
    document->undoManager()->removeAllActions();
  }
  void select(const QList<Ref<CompositionBaseObject>>& objects) { controller->setSelectedObjects(objects, false); }
  QStringList objectNames() const {
    QStringList names;
    for (const auto& o : container->objects()) names << o->name();
    return names;
  }
  // The clipboard holding `copy` as the timeline writes it.
  void putOnClipboard(const pasteboard::ApplicationWideCopy& copy) {
    auto mime = std::make_unique<QMimeData>();
    pasteboard::setPayload(*mime, pasteboard::kApplicationWideCopyPasteTypeTrack,
                           pasteboard::encodeApplicationWideCopy(copy));
    clipboard.setMimeData(std::move(mime));
  }
  QStringList titles(const MenuDescription& menu) const {
    QStringList out;
    for (const auto& i : menu.items) out << (i.isSeparator ? QStringLiteral("-") : i.title);
    return out;
  }
  const MenuItemDescription* itemTitled(const MenuDescription& menu, const QString& title) const {
    for (const auto& i : menu.items)
      if (i.title == title) return &i;
    return nullptr;
  }

  int beeps = 0;
  ClipboardFake clipboard;
  EditingHost editing{host};
  timeline::SequencerPasteboard board{editing};
  timeline::SequencerContextMenu menu{editing};
};

// ---- delete ------------------------------------------------------------------------------------

TEST_F(SequencerEditingTest, DeleteTakesKeyFramesThenTheTriggeredStateThenClips) {
  // Key frames first: the selected clip stays, and so does the triggered state.
  select({text});
  host.state_.selectedStates.assign({secondKey, thirdKey});
  host.setSelectedTriggeredState(mute);
  ASSERT_TRUE(board.canRemoveSelection());
  board.removeSelection();
  EXPECT_EQ(text->states(), QList<Ref<CompositionBaseState>>{firstKey});
  EXPECT_TRUE(host.state_.selectedStates.isEmpty());
  EXPECT_EQ(selectedNames(), QStringList{"Title"});
  EXPECT_EQ(sound->triggeredStates().size(), 1);

  // Then the triggered state, alone.
  board.removeSelection();
  EXPECT_TRUE(sound->triggeredStates().isEmpty());
  EXPECT_FALSE(host.state_.selectedTriggeredState.lock());
  EXPECT_TRUE(container->objects().contains(text));

  // Then the clips; the transition selected with them stays.
  select({plainMovie, text, transition});
  board.removeSelection();
  EXPECT_FALSE(container->objects().contains(plainMovie));
  EXPECT_FALSE(container->objects().contains(text));
  EXPECT_TRUE(container->transitionsAndObjects().contains(transition));
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
  // Every delete rebuilt the pointer areas and redrew, and each is one undo step.
  EXPECT_EQ(editing.areaResets, 3);
  auto* undo = document->undoManager();
  undo->undo();
  EXPECT_TRUE(container->objects().contains(plainMovie));
  EXPECT_TRUE(container->objects().contains(text));
  undo->undo();
  EXPECT_EQ(sound->triggeredStates().size(), 1);
  undo->undo();
  EXPECT_EQ(text->states().size(), 3);
}

TEST_F(SequencerEditingTest, DeletingADependentClipDetachesItFirst) {
  ASSERT_EQ(movie->dependentTracks(), QList<Ref<CompositionBaseObject>>{sound});
  select({sound});
  board.removeSelection();
  EXPECT_FALSE(container->objects().contains(sound));
  EXPECT_TRUE(movie->dependentTracks().isEmpty());
  EXPECT_TRUE(container->objects().contains(movie));
  document->undoManager()->undo();
  EXPECT_TRUE(container->objects().contains(sound));
  EXPECT_EQ(movie->dependentTracks(), QList<Ref<CompositionBaseObject>>{sound});
  EXPECT_EQ(sound->owningTrack(), movie);
}

TEST_F(SequencerEditingTest, OnlyWhatADeleteRemovesEnablesIt) {
  struct Case {
    const char* what;
    std::function<void()> select;
    bool can;
  } cases[] = {
      {"nothing", [] {}, false},
      {"a transition alone", [&] { select({transition}); }, false},
      {"a key frame", [&] { host.state_.selectedStates.assign({secondKey}); }, true},
      {"a triggered state", [&] { host.setSelectedTriggeredState(mute); }, true},
      {"a clip with the transition", [&] { select({transition, image}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    select({});
    host.state_.selectedStates.clear();
    host.setSelectedTriggeredState(nullptr);
    c.select();
    EXPECT_EQ(board.canRemoveSelection(), c.can);
  }
  // Deleting nothing changes nothing but still refreshes the pointer areas.
  select({});
  const auto before = objectNames();
  board.removeSelection();
  EXPECT_EQ(objectNames(), before);
  EXPECT_EQ(editing.areaResets, 1);
}

// ---- copy and paste ----------------------------------------------------------------------------

TEST_F(SequencerEditingTest, ThreeClipsPastedAtTheCurrentTimeTwice) {
  select({movie, text, image});
  ASSERT_TRUE(board.copy());
  const auto back = pasteboard::decodeApplicationWideCopy(
      pasteboard::payload(*clipboard.data, pasteboard::kApplicationWideCopyPasteTypeTrack));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->document, document->identifier());
  EXPECT_EQ(back->uniqueIDs, QStringList({movie->uniqueID(), text->uniqueID(), image->uniqueID()}));

  controller->setCurrentTime(12.0);
  const qsizetype before = container->objects().size();
  ASSERT_TRUE(board.paste());
  drainEvents();  // the next paste is another user event
  ASSERT_TRUE(board.paste());
  drainEvents();
  EXPECT_EQ(beeps, 0);
  const QList<Ref<CompositionBaseObject>> added = container->objects().mid(before);
  ASSERT_EQ(added.size(), 6);
  const double lengths[] = {movie->snapDuration(), text->snapDuration(), image->snapDuration()};
  for (qsizetype i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& o = added.at(i);
    EXPECT_EQ(o->originalObjectUniqueID(), back->uniqueIDs.at(i % 3));
    EXPECT_DOUBLE_EQ(o->snapStartTime().seconds(), 12.0);
    EXPECT_NEAR(o->snapDuration(), lengths[i % 3], 1e-9);
    // A free track: nothing else on its lane overlaps it.
    for (const auto& other : container->objects())
      if (other != o && other->containerTrack() == o->containerTrack()) {
        EXPECT_FALSE(other->snapStartTime() < o->snapEndTime() && o->snapStartTime() < other->snapEndTime())
            << other->name().toStdString() << " shares the lane of " << o->name().toStdString();
      }
  }
  // One paste is one undo step.
  document->undoManager()->undo();
  EXPECT_EQ(container->objects().size(), before + 3);
  document->undoManager()->undo();
  EXPECT_EQ(container->objects().size(), before);
}

// Cut: the copy of the selected clips, then their removal, one undo step named "Cut"; a paste
// of it adds copies of the cut clips at the playhead.
TEST_F(SequencerEditingTest, CutCopiesAndRemovesInOneUndoStepAndPasteBringsCopiesBack) {
  select({});
  EXPECT_FALSE(board.canCut()) << "nothing selected";
  select({text, image});
  ASSERT_TRUE(board.canCut());
  const QString textID = text->uniqueID(), imageID = image->uniqueID();
  const qsizetype before = container->objects().size();
  ASSERT_TRUE(board.cut());
  drainEvents();
  EXPECT_EQ(beeps, 0);
  // The two clips go (with the transition between clips that goes with one of them, as in a
  // delete).
  const qsizetype afterCut = container->objects().size();
  EXPECT_LE(afterCut, before - 2);
  EXPECT_FALSE(container->objects().contains(text));
  EXPECT_FALSE(container->objects().contains(image));
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
  const auto payload = pasteboard::decodeApplicationWideCopy(
      pasteboard::payload(*clipboard.data, pasteboard::kApplicationWideCopyPasteTypeTrack));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->uniqueIDs, QStringList({textID, imageID}));
  UndoManager* undo = document->undoManager();
  ASSERT_TRUE(undo->canUndo());
  EXPECT_EQ(undo->undoActionName(), QStringLiteral("Cut"));

  controller->setCurrentTime(20.0);
  ASSERT_TRUE(board.paste());
  drainEvents();
  ASSERT_EQ(container->objects().size(), afterCut + 2);
  QStringList pastedFrom;
  for (const auto& o : container->objects().mid(afterCut)) {
    pastedFrom << o->originalObjectUniqueID();
    EXPECT_DOUBLE_EQ(o->snapStartTime().seconds(), 20.0);
  }
  EXPECT_EQ(pastedFrom, QStringList({textID, imageID}));

  // Undone: first the paste, then the cut in one step, which brings both clips back.
  undo->undo();
  EXPECT_EQ(container->objects().size(), afterCut);
  undo->undo();
  EXPECT_EQ(container->objects().size(), before);
  EXPECT_TRUE(container->objects().contains(text));
  EXPECT_TRUE(container->objects().contains(image));
}

TEST_F(SequencerEditingTest, PasteFindsTheCopiedObjectsByTheirIdentifiers) {
  select({text, plainMovie});
  ASSERT_TRUE(board.copy());
  // The picture goes, so every later object moves up one place in the list.
  container->removeObject(image.get());
  const qsizetype before = container->objects().size();
  ASSERT_TRUE(board.paste());
  const auto pastedFrom = [&](qsizetype from) {
    QStringList ids;
    for (const auto& o : container->objects().mid(from)) ids << o->originalObjectUniqueID();
    return ids;
  };
  EXPECT_EQ(pastedFrom(before), QStringList({text->uniqueID(), plainMovie->uniqueID()}));
  // An object deleted since the copy is skipped; with none of them left the paste beeps.
  container->removeObject(text.get());
  const qsizetype second = container->objects().size();
  EXPECT_TRUE(board.paste());
  EXPECT_EQ(pastedFrom(second), QStringList{plainMovie->uniqueID()});
  container->removeObject(plainMovie.get());
  const qsizetype now = container->objects().size();
  EXPECT_FALSE(board.paste());
  EXPECT_EQ(container->objects().size(), now);
  EXPECT_EQ(beeps, 1);
}

TEST_F(SequencerEditingTest, PasteOfAnythingButThisDocumentsCopyBeeps) {
  auto other = create<CompositionDocument>();
  QByteArray namingAClass;
  {
    KeyedArchiver archiver;
    archiver.encodeObject(toVariant(text), QStringLiteral("root"));
    namingAClass = archiver.encodedData();
  }
  struct Case {
    const char* what;
    std::function<void()> fill;
  } cases[] = {
      {"an empty clipboard", [&] { clipboard.data.reset(); }},
      {"text of another program",
       [&] {
         clipboard.data = std::make_unique<QMimeData>();
         clipboard.data->setText(QStringLiteral("hello"));
       }},
      {"another document's copy", [&] { putOnClipboard({{0}, other->identifier(), {movie->uniqueID()}}); }},
      {"an archive of model objects",
       [&] {
         clipboard.data = std::make_unique<QMimeData>();
         pasteboard::setPayload(*clipboard.data, pasteboard::kApplicationWideCopyPasteTypeTrack, namingAClass);
       }},
      {"indexes of objects that are not there", [&] { putOnClipboard({{999}, document->identifier(), {"gone"}}); }},
      {"only a transition", [&] {
         putOnClipboard({{container->objects().indexOf(transition)}, document->identifier(), {transition->uniqueID()}});
       }},
  };
  const QStringList before = objectNames();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    beeps = 0;
    c.fill();
    EXPECT_FALSE(board.paste());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(objectNames(), before);
  }
  EXPECT_FALSE(document->undoManager()->canUndo());
  // Copy with nothing but a transition selected writes nothing.
  select({transition});
  clipboard.writes = 0;
  EXPECT_FALSE(board.canCopy());
  EXPECT_FALSE(board.copy());
  EXPECT_EQ(clipboard.writes, 0);
}

// ---- the context menu --------------------------------------------------------------------------

TEST_F(SequencerEditingTest, ContextMenuOffersWhatIsUnderThePointer) {
  using namespace timeline;
  controller->setCurrentTime(6.0);
  struct Case {
    const char* what;
    std::function<void()> before;
    std::optional<Point> at;
    QStringList titles;
    QStringList selected;
  } cases[] = {
      // The title is animated, the playhead 1 s into it: no key frame there yet.
      {"an unselected animated clip", [] {}, kTitleBody,
       {kDisableAnimationsMenuTitle, kRevertMenuTitle, kRemoveObjectMenuTitle, kSplitObjectsMenuTitle, "-",
        kAddKeyFrameMenuTitle},
       {"Title"}},
      // A sound clip: no animation or revert; the playhead is past it, so no split.
      {"a sound clip", [] {}, kSoundBody, {kRemoveObjectMenuTitle}, {"Recording sound"}},
      // A recording with its sound: separate; its animation is off.
      {"a clip with dependents", [] {}, kMovieBody,
       {kEnableAnimationsMenuTitle, kRevertMenuTitle, kRemoveObjectMenuTitle, "-", kSeparateDependentClipsMenuTitle},
       {"Recording"}},
      // A selected key frame: the animation and key-frame items only.
      {"a key frame", [] {}, kKey15,
       {kDisableAnimationsMenuTitle, kRevertMenuTitle, kRemoveStateMenuTitle, kDisableAllStatesMenuTitle},
       {"Title"}},
      {"key frames, one of them disabled", [&] { thirdKey->setDisabled(true); }, kKey15,
       {kDisableAnimationsMenuTitle, kRevertMenuTitle, kRemoveStateMenuTitle, kEnableAllStatesMenuTitle},
       {"Title"}},
      // The menu key with an animated and an unanimated clip selected: "Disable" turns all off.
      {"a mixed selection", [&] { select({text, shape}); }, std::nullopt,
       {kDisableAnimationsMenuTitle, kRevertMenuTitle, kRemoveObjectMenuTitle, kSplitObjectsMenuTitle},
       {"Title", "Oval"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    select({});
    host.state_.selectedStates.clear();
    thirdKey->setDisabled(false);
    c.before();
    if (QString(c.what).startsWith("key frames")) host.state_.selectedStates.assign({secondKey, thirdKey});
    const auto m = menu.menuForEvent(c.at);
    ASSERT_TRUE(m);
    EXPECT_EQ(titles(*m).join(" | ").toStdString(), c.titles.join(" | ").toStdString());
    EXPECT_EQ(selectedNames(), c.selected);
  }

  // Empty space: the selection goes and there is no menu.
  select({text});
  EXPECT_FALSE(menu.menuForEvent(kEmpty));
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
  // With a key frame at the playhead there is no add-key-frame item.
  controller->setCurrentTime(text->startTime().seconds() + 1.5);
  const auto atKey = menu.menuForEvent(kTitleBody);
  ASSERT_TRUE(atKey);
  EXPECT_FALSE(itemTitled(*atKey, kAddKeyFrameMenuTitle));
}

TEST_F(SequencerEditingTest, ContextMenuItemsChangeTheModelInOneUndoStepEach) {
  using namespace timeline;
  auto* undo = document->undoManager();
  controller->setCurrentTime(6.0);

  // Mixed: "Disable" switches both off.
  select({text, shape});
  shape->disableAnimations();
  undo->removeAllActions();
  auto m = menu.menuForEvent(std::nullopt);
  ASSERT_TRUE(m && itemTitled(*m, kDisableAnimationsMenuTitle));
  itemTitled(*m, kDisableAnimationsMenuTitle)->perform();
  EXPECT_FALSE(text->isAnimationEnabled());
  EXPECT_FALSE(shape->isAnimationEnabled());
  undo->undo();
  EXPECT_TRUE(text->isAnimationEnabled());

  // A key frame at the playhead.
  select({});
  m = menu.menuForEvent(kTitleBody);
  ASSERT_TRUE(m && itemTitled(*m, kAddKeyFrameMenuTitle));
  itemTitled(*m, kAddKeyFrameMenuTitle)->perform();
  ASSERT_EQ(text->states().size(), 4);
  EXPECT_TRUE(text->stateForTime(ObjectTime(1.0), true));
  undo->undo();
  EXPECT_EQ(text->states().size(), 3);

  // The key frames: disabled, then removed (the first stays), each one step.
  host.state_.selectedStates.assign({firstKey, secondKey});
  m = menu.menuForEvent(kKey15);
  ASSERT_TRUE(m && itemTitled(*m, kDisableAllStatesMenuTitle));
  itemTitled(*m, kDisableAllStatesMenuTitle)->perform();
  EXPECT_TRUE(firstKey->isDisabled() && secondKey->isDisabled());
  undo->undo();
  EXPECT_FALSE(firstKey->isDisabled() || secondKey->isDisabled());
  host.state_.selectedStates.assign({firstKey, secondKey});
  m = menu.menuForEvent(kKey15);
  ASSERT_TRUE(m);
  itemTitled(*m, kRemoveStateMenuTitle)->perform();
  EXPECT_EQ(text->states(), (QList<Ref<CompositionBaseState>>{firstKey, thirdKey}));
  EXPECT_TRUE(host.state_.selectedStates.isEmpty());

  // Separating the recording's sound.
  m = menu.menuForEvent(kMovieBody);
  ASSERT_TRUE(m && itemTitled(*m, kSeparateDependentClipsMenuTitle));
  EXPECT_EQ(itemTitled(*m, kSeparateDependentClipsMenuTitle)->representedObject, movie);
  itemTitled(*m, kSeparateDependentClipsMenuTitle)->perform();
  EXPECT_FALSE(movie->hasDependentTracks());
  EXPECT_FALSE(sound->isSubtrack());
}

TEST_F(SequencerEditingTest, ContextMenuStopsPlaybackAndOffersTheDebugItemOnlyWhenAsked) {
  using namespace timeline;
  controller->startPlay();
  auto m = menu.menuForEvent(kPictureBody);
  EXPECT_FALSE(controller->isPlaying());
  ASSERT_TRUE(m);
  EXPECT_FALSE(itemTitled(*m, kPrintDebugInfoMenuTitle));
  UserDefaults::standardUserDefaults().setBool(true, kOffersDebugMenuKey);
  m = menu.menuForEvent(kPictureBody);
  UserDefaults::standardUserDefaults().removeObjectForKey(kOffersDebugMenuKey);
  ASSERT_TRUE(m);
  EXPECT_EQ(titles(*m).mid(titles(*m).size() - 2), QStringList({"-", kPrintDebugInfoMenuTitle}));
  // Shown titles come from the string table; the debugging item keeps its own.
  SequencerContextMenu::localizeTitles(*m);
  EXPECT_EQ(m->items.first().title, localizedString(kEnableAnimationsMenuTitle));
  EXPECT_NE(m->items.first().title, kEnableAnimationsMenuTitle);
  EXPECT_EQ(m->items.last().title, kPrintDebugInfoMenuTitle);
}

}  // namespace
}  // namespace tvx::test
