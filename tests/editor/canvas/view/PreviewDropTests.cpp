/*
 * Drives the canvas view's drag and drop handlers directly with hand-built mime data and checks
 * what each kind of payload does on hover, on drop and on leaving. One recorder collects the
 * refusal messages sent through the timeline, the other the paths and times handed to the import.
 * Both are put in place during set-up and taken out again afterwards. Where a test hovers before
 * it drops, the highlighted target is read from the view's state.
 */
#include <QMimeData>

#include "CanvasViewFixture.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionEditorInterface.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/core/TimelinePopupOpener.h"

namespace tvx::test {
namespace {

using canvas::HelperLine;

// The timeline's pop-ups as the canvas reaches them: only the effect-refusal message matters.
struct MessageLog : TimelinePopupOpener {
  struct Call {
    QString effectName;
    Ref<CompositionBaseState> keyFrame;
  };
  QList<Call> calls;
  void renameTrack(const Ref<CompositionBaseObject>&) override {}
  void openEffectsEditorForState(const Ref<CompositionBaseState>&) override {}
  void showChapterMarks() override {}
  void scaleAudio() override {}
  // An empty name is recorded too: that is how the message is taken down, so the last call tells
  // whether one still shows.
  void showEffectNameCantBeAddedToState(const QString& name, const Ref<CompositionBaseState>& k) override {
    calls.append({name, k});
  }
};

// The document's import, recorded instead of reading files.
struct ImportLog : CompositionMediaImporter {
  QStringList movies, images, files;
  QList<double> times;
  // Returns no objects, so a drop has to count as taken even when the import reports nothing
  // added.
  ObjectList addMovieFromPath(CompositionDocument&, const QString& path, CompositionTime t, bool) override {
    movies.append(path);
    times.append(t.seconds());
    return {};
  }
  ObjectList addImagesFromPaths(CompositionDocument&, const QStringList& paths, CompositionTime t) override {
    images += paths;
    times.append(t.seconds());
    return {};
  }
  void addFilesFromPaths(CompositionDocument&, const QStringList& paths, CompositionTime t) override {
    files += paths;
    times.append(t.seconds());
  }
  bool canAddFileFromURL(const QString&) const override { return true; }
  void addTracks(CompositionDocument&, const ObjectList&, CompositionTime) override {}
};

class PreviewDropTest : public CanvasViewFixture {
 protected:
  // The extra pane is assigned before the fixture's own set-up, so it is in place when that runs.
  // The importer found in the shared services is kept before it is replaced.
  void SetUp() override {
    timeline = create<CompositionSequencerViewController>();
    extraPane = [this](EditorPaneKind kind) -> std::shared_ptr<EditorPane> {
      return kind == EditorPaneKind::Timeline ? timeline : nullptr;
    };
    CanvasViewFixture::SetUp();
    timeline->setPopupOpener(&messages);
    previousImporter = compositionServices().mediaImporter;
    compositionServices().mediaImporter = imports;
  }
  // The timeline was given a plain pointer to messages, and members are destroyed in reverse
  // order, messages before timeline, so the pointer is cleared first. Putting the old importer
  // back keeps later tests from recording into this log.
  void TearDown() override {
    timeline->setPopupOpener(nullptr);
    compositionServices().mediaImporter = previousImporter;
    CanvasViewFixture::TearDown();
  }

  // The display name is Blur whatever the filter, so a refusal message can be recognised by that
  // name rather than by the filter's identifier.
  static std::unique_ptr<QMimeData> effectDrag(const QString& filter) {
    auto mime = std::make_unique<QMimeData>();
    QVariantMap effect = imageEffectDescription(filter);
    effect.insert(kEffectDisplayNameKey, QStringLiteral("Blur"));
    pasteboard::setPayload(*mime, pasteboard::kEffectType, pasteboard::encodeEffect(effect));
    return mime;
  }
  static std::unique_ptr<QMimeData> drag(const QString& type, const QByteArray& payload) {
    auto mime = std::make_unique<QMimeData>();
    pasteboard::setPayload(*mime, type, payload);
    return mime;
  }
  // The view state refers to the target weakly; locking gives null both when nothing is
  // highlighted and when the object is gone.
  Ref<CompositionRectangularObject> target() { return view().viewState().dragDropTargetHighlightObject.lock(); }

  Ref<CompositionSequencerViewController> timeline;
  MessageLog messages;
  std::shared_ptr<ImportLog> imports = std::make_shared<ImportLog>();
  std::shared_ptr<CompositionMediaImporter> previousImporter;
};

TEST_F(PreviewDropTest, EffectGoesToTheUpperObjectAndNeverToTheLowerAfterARefusal) {
  // The squares overlap from 100 to 300 on both axes: (150, 150) lies in both, (50, 50) only in
  // the lower one.
  auto lower = image(0, Rect(0, 0, 300, 300));
  auto upper = image(1, Rect(100, 100, 300, 300));
  const auto blur = effectDrag(QStringLiteral("CIGaussianBlur"));
  EXPECT_EQ(view().dragEnteredWith(*blur), Qt::CopyAction);
  EXPECT_EQ(view().dragUpdatedWith(*blur, Point(150, 150)), Qt::CopyAction);
  EXPECT_EQ(target(), upper);
  EXPECT_TRUE(view().hasAnimationTimer());
  EXPECT_TRUE(view().performDropWith(*blur, Point(150, 150)));
  EXPECT_EQ(ObjectEffects(*upper).effectsAtTime(CompositionTime(0)).size(), 1);
  EXPECT_TRUE(ObjectEffects(*lower).effectsAtTime(CompositionTime(0)).isEmpty());
  EXPECT_EQ(target(), nullptr);
  // The upper one has the effect now and refuses it; the one below is not tried.
  messages.calls.clear();
  EXPECT_EQ(view().dragUpdatedWith(*blur, Point(150, 150)), Qt::IgnoreAction);
  EXPECT_EQ(target(), nullptr);
  ASSERT_FALSE(messages.calls.isEmpty());
  EXPECT_EQ(messages.calls.last().effectName, QStringLiteral("Blur"));
  EXPECT_NE(messages.calls.last().keyFrame, nullptr);
  // The view remembers the key frame that refused, and it must be the one the message named.
  EXPECT_EQ(view().viewState().previousEffectContainedState.lock(), messages.calls.last().keyFrame);
  EXPECT_FALSE(view().performDropWith(*blur, Point(150, 150)));
  EXPECT_TRUE(ObjectEffects(*lower).effectsAtTime(CompositionTime(0)).isEmpty());
  // Where only the lower one lies, it takes the effect.
  EXPECT_EQ(view().dragUpdatedWith(*blur, Point(50, 50)), Qt::CopyAction);
  EXPECT_EQ(target(), lower);
  EXPECT_TRUE(messages.calls.last().effectName.isEmpty());  // the message went
}

TEST_F(PreviewDropTest, UnknownFiltersAndLockedTracksTakeNoEffect) {
  auto a = image(0, Rect(0, 0, 300, 300));
  const auto bogus = effectDrag(QStringLiteral("NoSuchFilter"));
  // The track is still unlocked here, so the refusal comes from the unknown filter. Further down,
  // a filter that the test above applies with success is refused because of the lock alone.
  EXPECT_EQ(view().dragUpdatedWith(*bogus, Point(50, 50)), Qt::IgnoreAction);
  EXPECT_EQ(target(), nullptr);
  EXPECT_FALSE(view().performDropWith(*bogus, Point(50, 50)));
  a->containerTrack()->setTrackLocked(true);
  const auto blur = effectDrag(QStringLiteral("CIGaussianBlur"));
  EXPECT_EQ(view().dragUpdatedWith(*blur, Point(50, 50)), Qt::IgnoreAction);
  EXPECT_EQ(target(), nullptr);
  EXPECT_TRUE(ObjectEffects(*a).effectsAtTime(CompositionTime(0)).isEmpty());
}

TEST_F(PreviewDropTest, AnimationGroupsPassOverLockedTracksAndLeavingClearsEverything) {
  auto lower = image(0, Rect(0, 0, 300, 300));
  auto upper = image(1, Rect(0, 0, 300, 300));
  // Both images cover the same square, so only the lock can make the lower one the target. An
  // effect refused by the upper object stops there; an animation group goes on to the object
  // below.
  upper->containerTrack()->setTrackLocked(true);
  const QVariantMap preset{{"Name", "Grow"}, {"InsertionTime", 0}, {"Steps", QVariantList{}}};
  const auto group = drag(pasteboard::kAnimationGroupType, pasteboard::encodeAnimationGroup(preset));
  EXPECT_EQ(view().dragUpdatedWith(*group, Point(50, 50)), Qt::CopyAction);
  EXPECT_EQ(target(), lower);
  // (500, 400) is outside both squares, which end at 300: the group is still accepted, but nothing
  // is highlighted.
  EXPECT_EQ(view().dragUpdatedWith(*group, Point(500, 400)), Qt::CopyAction);
  EXPECT_EQ(target(), nullptr);
  // Back over the image, so that there is a highlight and a running timer for the exit to clear.
  view().dragUpdatedWith(*group, Point(50, 50));
  ASSERT_TRUE(view().hasAnimationTimer());
  view().dragExitedWith(group.get());
  EXPECT_EQ(target(), nullptr);
  EXPECT_FALSE(view().hasAnimationTimer());
  ASSERT_FALSE(messages.calls.isEmpty());
  EXPECT_TRUE(messages.calls.last().effectName.isEmpty());
  EXPECT_EQ(messages.calls.last().keyFrame, nullptr);
  EXPECT_FLOAT_EQ(widget->horizontalRuler()->currentMousePosition(), -1);
}

TEST_F(PreviewDropTest, RecordingsImagesAndFilesLandAtThePlayhead) {
  // The drops below use different points with no object under them, so the same 3.5 in each record
  // has to come from the playhead.
  controller->setCurrentTime(3.5);
  const auto movies = drag(pasteboard::kMovieType, pasteboard::encodePaths({"/m/a.mov", "/m/b.mov", "/m/c.mov"}));
  EXPECT_TRUE(view().performDropWith(*movies, Point(600, 10)));
  // Of several recordings only the first is imported, while the images go over together in one
  // call.
  EXPECT_EQ(imports->movies, QStringList{"/m/a.mov"});
  const auto images = drag(pasteboard::kImageType, pasteboard::encodePaths({"/p/1.png", "/p/2.png"}));
  EXPECT_TRUE(view().performDropWith(*images, Point(10, 400)));
  EXPECT_EQ(imports->images, (QStringList{"/p/1.png", "/p/2.png"}));
  QMimeData files;
  pasteboard::setFileNames(files, {"/f/sound.wav"});
  EXPECT_TRUE(view().performDropWith(files, Point(1, 1)));
  EXPECT_EQ(imports->files, QStringList{"/f/sound.wav"});
  // One time per drop: three entries also show that the second and third recording caused no call.
  EXPECT_EQ(imports->times, (QList<double>{3.5, 3.5, 3.5}));
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  EXPECT_FALSE(view().performDropWith(text, Point(1, 1)));
}

TEST_F(PreviewDropTest, HelperLinesFollowThePointerAndLandOnlyOnTheCanvas) {
  const auto corner = drag(pasteboard::kHelperLineType,
                           pasteboard::encodeHelperLines({QVariantMap{{"vertical", true}}, QVariantMap{{"vertical", false}}}));
  EXPECT_EQ(view().dragEnteredWith(*corner), Qt::MoveAction);
  EXPECT_EQ(view().dragUpdatedWith(*corner, Point(120, 80)), Qt::MoveAction);
  // A vertical line takes the pointer's x and a horizontal one its y, so (120, 80) gives 120 and
  // 80 in the payload's order.
  EXPECT_EQ(view().viewState().currentlyDraggingHelperLines, (QList<HelperLine>{{true, 120}, {false, 80}}));
  EXPECT_FLOAT_EQ(widget->verticalRuler()->currentMousePosition(), 80);
  // The drop point counts, not the last hover: the lines land at 130 and 90 although they were
  // last shown at 120 and 80.
  EXPECT_TRUE(view().performDropWith(*corner, Point(130, 90)));
  EXPECT_EQ(view().helperLineList(), (QList<HelperLine>{{true, 130}, {false, 90}}));
  EXPECT_TRUE(view().viewState().currentlyDraggingHelperLines.isEmpty());
  // Over the surround the container shows the lines in its own coordinates and places none.
  auto* surround = widget->container();
  EXPECT_EQ(surround->dragUpdatedWith(*corner, Point(5, 5)), Qt::MoveAction);
  EXPECT_EQ(surround->currentlyDraggingHelperLines(), (QList<HelperLine>{{true, 5}, {false, 5}}));
  // No point is passed, as nothing is placed; the drop is still accepted and clears the lines
  // being shown.
  EXPECT_TRUE(surround->performDropWith(*corner));
  EXPECT_TRUE(surround->currentlyDraggingHelperLines().isEmpty());
  EXPECT_EQ(view().helperLineList().size(), 2);
}

}  // namespace
}  // namespace tvx::test
