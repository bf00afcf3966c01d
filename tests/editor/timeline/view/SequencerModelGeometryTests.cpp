// The timeline's geometry over real model objects: clip rectangles of each kind, triggered
// states counted from the clip's in point, key-frame markers, and the hit tests of difference
// texts and effects icons that walk the container.

#include "SequencerViewFixture.h"

#include "composition/CompositionRectangularState.h"
#include "editor/timeline/core/SequencerModelGeometry.h"

namespace tvx::test {
namespace {

using ModelGeometryTest = SequencerViewFixture;

TEST_F(ModelGeometryTest, ClipRectanglesOfTheRealKinds) {
  view->setPixelsPerSecond(60);
  const auto g = view->geometry();
  // A picture and a movie clip whose visible part runs from 2.5 s to 4 s, on lane 2.
  auto picture = image(2, 2.5, 4);
  auto clip = movie(2, 1.5, 1.0, 2.5);
  for (const CompositionBaseObject* o : {static_cast<CompositionBaseObject*>(picture.get()),
                                         static_cast<CompositionBaseObject*>(clip.get())}) {
    EXPECT_EQ(g.rectForObject(*o, false), Rect(150, 214, 90, 102)) << o->className().toStdString();
    EXPECT_EQ(g.rectForObject(*o, true), Rect(150, 230, 90, 58));
    EXPECT_EQ(g.nameRectForObject(*o), Rect(154, 232, 82, 16));
  }
}

TEST_F(ModelGeometryTest, TriggeredStatesCountFromTheClipsInPoint) {
  view->setPixelsPerSecond(60);
  const auto g = view->geometry();
  auto clip = movie(0, 0, 5, 20);
  auto sound = audio(1, 0, 5, 20);
  auto zoom = alloc<CompositionEventTriggeredState>();
  zoom->initWithStartTimeEndTime(6, 8);
  clip->addTriggeredState(zoom);
  auto mute = alloc<CompositionAudioTrackMutePhase>();
  mute->initWithStartTimeEndTime(6, 8);
  sound->addTriggeredState(mute);
  // The visible start is at 5 s (x 300): both states begin 1 s later.
  EXPECT_EQ(g.rectForTriggeredState(*zoom), Rect(360, 1, 120, 16));
  EXPECT_EQ(g.rectForTriggeredState(*mute), Rect(360, 107, 120, 16));
  const auto handles = g.triggeredStateHandles(*mute);
  EXPECT_EQ(handles[0], Rect(356, 107, 8, 16));
  EXPECT_EQ(handles[1], Rect(476, 107, 8, 16));
}

TEST_F(ModelGeometryTest, DescriptionsAndIconsAreFoundWhereTheyAreDrawn) {
  view->setPixelsPerSecond(60);
  const auto g = view->geometry();
  auto first = image(0, 2, 12), second = image(3, 0, 1);
  first->setAnimationEnabled(true);
  auto k = first->createNewStateForTime(ObjectTime(1));
  first->addNewState(k);
  EXPECT_EQ(g.rectForState(*k), Rect(170.5f, 76, 19, 10));
  auto next = first->createNewStateForTime(ObjectTime(8));
  first->addNewState(next);
  std::static_pointer_cast<CompositionRectangularState>(next)->setOpacity(0.25f);
  k->setEffects({QVariantMap{{"name", "CIGaussianBlur"}, {"displayName", "Blur"}}});
  first->recacheStateDifferences();
  second->setAnimationEnabled(true);

  const Rect v = view->documentVisibleRect();
  const double end = g.endTimeForDifferenceDisplayOfState(*k);
  EXPECT_DOUBLE_EQ(end, 10);  // the next key frame's time
  const Rect text = g.stateDescriptionFrameForState(*k, end, v);
  const auto icon = g.effectsIconFrameForState(*k, end, v);
  ASSERT_TRUE(icon.valid);
  EXPECT_EQ(g.stateDifferenceDescriptionAtPoint(*container, Point(text.midX(), text.midY()), v), k);
  EXPECT_EQ(g.stateEffectsIconAtPoint(*container, Point(icon.frame.midX(), icon.frame.midY()), v), k);
  EXPECT_EQ(g.stateDifferenceDescriptionAtPoint(*container, Point(text.midX(), text.midY() + 106), v), nullptr);
  EXPECT_EQ(g.stateEffectsIconAtPoint(*container, Point(text.midX(), text.midY()), v), nullptr);

  // Squeezed into a 20-point-wide visible strip the text has no room: its icon is not valid and
  // the icon hit test passes over it.
  const Rect narrow(icon.frame.x(), v.y(), 20, v.height());
  const auto squeezed = g.effectsIconFrameForState(*k, end, narrow);
  EXPECT_FALSE(squeezed.valid);
  EXPECT_EQ(g.stateEffectsIconAtPoint(*container, Point(squeezed.frame.midX(), squeezed.frame.midY()), narrow),
            nullptr);
}

TEST_F(ModelGeometryTest, TimesThatAreNotFiniteAreTakenAsZero) {
  auto o = image(1, 0, 2);
  view->state().timesToSnapTo = {std::nan("")};
  controller->setCurrentTime(INFINITY);
  const auto g = view->geometry();
  EXPECT_EQ(g.xForTime(std::nan("")), 0);
  EXPECT_EQ(g.rectForTriggeredStateForObject(*o, INFINITY, 1).x(), 0);
  // Drawing goes on: the snap line stands at time 0.
  const auto log = record(Rect(0, 0, 400, 212));
  bool snapAtZero = false;
  for (const auto& r : inColor(*log, DrawingKind::FillPath, Color::deviceRGB(0, 0, 1, 0.75f)))
    snapAtZero |= r.path.bounds().minX() == 0;
  EXPECT_TRUE(snapAtZero);
}

}  // namespace
}  // namespace tvx::test
