// Keys, gestures, Select All and the context menu of the canvas.

#include "CanvasEditFixture.h"
#include "platform/display/KeyCodes.h"

namespace tvx::test {
namespace {

// Sends key presses, trackpad gestures and menu commands straight to the canvas tool and reads the
// outcome back from the model. A test sets the selection first, since the keys and gestures act on
// what is selected, and then compares rects, names, scaling or rotation at the playhead, kNow. The
// return value of keyDown is checked along with the effect: true means the canvas has taken the
// key, false that it is left to the window, and a key can be taken without changing anything.
class CanvasKeys : public CanvasEditFixture {};

TEST_F(CanvasKeys, ArrowsNudgeTheSelectedCanvasObjects) {
  struct Case {
    int key;
    bool shift;
    Point moved;
  } cases[] = {
      {kKeyCodeLeftArrow, false, {-1, 0}}, {kKeyCodeRightArrow, false, {1, 0}},
      {kKeyCodeDownArrow, false, {0, -1}}, {kKeyCodeUpArrow, false, {0, 1}},
      {kKeyCodeRightArrow, true, {5, 0}},  {kKeyCodeDownArrow, true, {0, -5}},
  };
  // Locked tracks are nudged too.
  text->containerTrack()->setTrackLocked(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.shift ? " with Shift" : ""));
    // Both rects are put back for each case, so nudges do not add up across the table: Shift with
    // Down ends at (100, 95) and (300, 45). The y axis points up, hence the negative y for Down.
    image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
    text->setRectForTime(Rect(300, 50, 120, 40), CompositionTime(0));
    select({image, text});
    EXPECT_TRUE(tool->keyDown(c.key, {false, false, c.shift}));
    EXPECT_EQ(rectNow(image).origin, Point(100 + c.moved.x, 100 + c.moved.y));
    EXPECT_EQ(rectNow(text).origin, Point(300 + c.moved.x, 50 + c.moved.y));
  }
}

TEST_F(CanvasKeys, ANudgeOfAnAnimatedObjectMakesAKeyFrameAtThePlayhead) {
  image->enableAnimations();
  image->setRectForTime(Rect(300, 100, 200, 150), CompositionTime(5));
  // The position is measured rather than written as a constant, because it depends on the
  // animation between key frames. The nudge must add 5 to whatever the playhead shows.
  const float x = rectNow(image).x();
  const qsizetype keyFrames = image->countOfStates();
  select({image});
  tool->keyDown(kKeyCodeRightArrow, {false, false, true});
  EXPECT_EQ(image->countOfStates(), keyFrames + 1);
  EXPECT_TRUE(image->stateForTime(ObjectTime(kNow), true));
  EXPECT_FLOAT_EQ(rectNow(image).x(), x + 5);
}

TEST_F(CanvasKeys, SoundClipsAreNotNudgedAndWithoutASelectionArrowsDoNothing) {
  addRecording();
  const Rect soundRect = sound->rectForTime(CompositionTime(kNow));
  select({movie, sound});
  EXPECT_TRUE(tool->keyDown(kKeyCodeUpArrow, {}));
  // One step up from y = 20. The sound in the same selection keeps its rect and does not stop the
  // movie from moving.
  EXPECT_EQ(rectNow(movie), Rect(500, 21, 64, 48));
  EXPECT_EQ(sound->rectForTime(CompositionTime(kNow)), soundRect);

  // Nothing selected: the arrow is taken (the playhead does not step) and nothing moves;
  // the space bar goes on to the window.
  select({});
  EXPECT_TRUE(tool->keyDown(kKeyCodeLeftArrow, {}));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), kNow);
  EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));
  EXPECT_FALSE(tool->keyDown(kKeyCodeSpace, {}));
}

TEST_F(CanvasKeys, DeleteRemovesTheSelectionAndADependentClipLeavesItsOwnerToo) {
  addRecording();
  const qsizetype before = container->countOfObjects();
  select({});
  // With an empty selection the key is still taken, but the object count stays the same.
  EXPECT_TRUE(tool->keyDown(kKeyCodeDelete, {}));
  EXPECT_EQ(container->countOfObjects(), before);

  // The sound is selected without the movie that owns it. Deleting it must also end the
  // dependency, while the movie itself stays in the container.
  select({sound, shape});
  EXPECT_TRUE(tool->keyDown(kKeyCodeForwardDelete, {}));
  EXPECT_TRUE(selectedNames().isEmpty());
  EXPECT_FALSE(container->objects().contains(sound));
  EXPECT_FALSE(container->objects().contains(shape));
  EXPECT_FALSE(movie->isDependentTrack(sound.get()));
  EXPECT_TRUE(container->objects().contains(movie));
  // One undo brings both back.
  drainEvents();
  document->undoManager()->undo();
  EXPECT_TRUE(container->objects().contains(sound));
  EXPECT_TRUE(container->objects().contains(shape));
}

TEST_F(CanvasKeys, ReturnOpensTheTextEditorForOneSelectedText) {
  select({text});
  EXPECT_TRUE(tool->keyDown(kKeyCodeReturn, {}));
  EXPECT_EQ(host.editedTexts, QList<Ref<CompositionTextObject>>({text}));
  select({image});
  EXPECT_FALSE(tool->keyDown(kKeyCodeReturn, {}));
  select({text, image});
  EXPECT_FALSE(tool->keyDown(kKeyCodeReturn, {}));
  // Still the one entry from the first press: neither the picture alone nor the text together with
  // the picture opened an editor.
  EXPECT_EQ(host.editedTexts.size(), 1);
}

TEST_F(CanvasKeys, GesturesKeepRunningTotalsAndStepWithOption) {
  // Magnify: two gestures without a press add up.
  select({image});
  // Gesture amounts are added to the factor, not multiplied into it: 6.25 + 0.5 + 0.25 = 7.0.
  ASSERT_DOUBLE_EQ(image->scalingFactorForTime(CompositionTime(kNow)), 6.25);
  tool->magnify(0.5, false);
  tool->magnify(0.25, false);
  EXPECT_NEAR(image->scalingFactorForTime(CompositionTime(kNow)), 7.0, 1e-5);

  // With Option the factor goes to the nearest half: 1.26 gives 1.5 and 1.24 gives 1.0. The tie at
  // 1.75 goes up to 2.0.
  struct Case {
    double total;
    double applied;
  } steps[] = {{1.26, 1.5}, {1.24, 1.0}, {1.75, 2.0}};
  for (const auto& c : steps) {
    SCOPED_TRACE(c.total);
    image->setScalingFactorForTime(1.0, CompositionTime(kNow));
    select({image});
    tool->magnify(c.total - 1.0, true);
    EXPECT_NEAR(image->scalingFactorForTime(CompositionTime(kNow)), c.applied, 1e-5);
  }

  // Rotate: the gesture's degrees are subtracted; Option steps by 15°.
  struct Turn {
    // A gesture of −22 asks for 22°, nearer to 15 than to 30, while −23 asks for 23°, which is
    // past the midpoint of 22.5.
    double gesture;
    float applied;
  } turns[] = {{-22, 15}, {-23, 30}, {7.4f, 0}, {-10, 10}};
  for (const auto& c : turns) {
    SCOPED_TRACE(c.gesture);
    image->setRotationForTime(0, CompositionTime(kNow));
    select({image});
    // Option is on for all turns but −10, which therefore keeps its exact 10°.
    tool->rotate(c.gesture, c.gesture != -10);
    EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(kNow)), c.applied);
  }
  // Two rotations add up, and a locked track keeps its objects as they are.
  tool->rotate(-5, false);
  // Builds on the 10° left by the last turn of the table, 10 + 5 = 15, so the −10 case has to stay
  // last.
  EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(kNow)), 15);
  image->containerTrack()->setTrackLocked(true);
  tool->rotate(-5, false);
  tool->magnify(1, false);
  EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(kNow)), 15);
}

TEST_F(CanvasKeys, SelectAllAndTheContextMenuTakeEveryObjectVisibleNow) {
  shape->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));  // now it covers the picture
  tool->selectAll();
  // The picture is taken although the oval lies over it, so being covered does not count as being
  // invisible.
  EXPECT_EQ(selectedNames(), QStringList({"Picture", "Oval", "Title"}));

  const auto items = tool->contextMenuItems();
  ASSERT_EQ(items.size(), 4);
  // The first item is a heading: disabled, titled and tied to no object. The three objects follow
  // it, indented one level.
  EXPECT_FALSE(items[0].enabled);
  EXPECT_FALSE(items[0].object.lock());
  EXPECT_FALSE(items[0].title.isEmpty());
  QStringList titles;
  for (int i = 1; i < items.size(); ++i) {
    titles << items[i].title;
    EXPECT_EQ(items[i].indentationLevel, 1);
    EXPECT_TRUE(items[i].enabled);
  }
  EXPECT_EQ(titles, QStringList({"Picture", "Oval", "Title"}));
  // Choosing an item replaces the selection of three with that one object.
  tool->selectObject(items[1].object.lock());
  EXPECT_EQ(selectedNames(), QStringList({"Picture"}));

  controller->setCurrentTime(20.0);
  // When no object is visible at the playhead the heading is left out as well, so the list is
  // empty.
  EXPECT_TRUE(tool->contextMenuItems().isEmpty());
}

}  // namespace
}  // namespace tvx::test
