// Triggered states: the limited setters, the list operations of an object, the relevant and
// enter/leave events, undo, archives, copies and the configuration pop-up's logic.
#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "PackageFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {
namespace {

// An object with recorded events, as a screen-recording clip has them.
class RecordingObject : public CompositionRectangularObject {
 public:
  std::vector<MouseLocationEvent> locations;
  bool clicks = true, focus = true;
  const std::vector<MouseLocationEvent>& mouseLocationsArray() const override { return locations; }
  bool hasMouseClicks() const override { return clicks; }
  bool hasFocusWindowRects() const override { return focus; }
  bool allowsAddingTriggeredStates() const override { return true; }
  const ClassInfo& triggeredStateClass() const override { return CompositionEventTriggeredState::staticClass(); }
};

class TriggeredStateTest : public test::DocumentFixture {
 protected:
  Ref<RecordingObject> object(double start = 0, double end = 10) {
    auto o = alloc<RecordingObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  template <class S> Ref<S> state(const Ref<CompositionBaseObject>& o, double start, double end) {
    auto s = alloc<S>();
    s->initWithStartTimeEndTime(start, end);
    o->addTriggeredState(s);
    return s;
  }
};

TEST_F(TriggeredStateTest, LimitedSettersKeepTheMinimumDurationAndTheExtent) {
  auto o = object(0, 10);
  struct Case {
    bool event;
    double start, end;
    bool setEnd;
    double value;
    double expectStart, expectEnd;
  };
  const Case cases[] = {
      {false, 2.0, 4.0, true, 2.2, 2.0, 2.5},  {true, 2.0, 4.0, true, 2.2, 2.0, 3.0},
      {false, 2.0, 4.0, true, 30, 2.0, 10.0},  {false, 2.0, 4.0, false, -1.0, 0.0, 4.0},
      {false, 0.1, 0.3, false, -1.0, -0.2, 0.3}, {true, 2.0, 4.0, false, 3.9, 3.0, 4.0},
  };
  for (const Case& c : cases) {
    Ref<CompositionBaseTriggeredState> s;
    if (c.event) s = state<CompositionEventTriggeredState>(o, c.start, c.end);
    else s = state<CompositionAudioTrackMutePhase>(o, c.start, c.end);
    if (c.setEnd) s->setEndTime(c.value);
    else s->setStartTime(c.value);
    EXPECT_DOUBLE_EQ(s->startTime(), c.expectStart) << c.event << " " << c.value;
    EXPECT_DOUBLE_EQ(s->endTime(), c.expectEnd) << c.event << " " << c.value;
    o->removeTriggeredState(s.get());
  }
  // Shifting has no limits; the global times follow the object's start.
  auto o2 = object(5, 15);
  auto s = state<CompositionAudioTrackMutePhase>(o2, 1, 2);
  s->shiftStateBy(20);
  EXPECT_DOUBLE_EQ(s->startTime(), 21);
  EXPECT_DOUBLE_EQ(s->globalEndTime(), 27);
}

TEST_F(TriggeredStateTest, ListOrderFitAndDragTests) {
  auto o = object(0, 10);
  auto a = state<CompositionAudioTrackMutePhase>(o, 2, 4);
  auto b = state<CompositionAudioTrackMutePhase>(o, 6, 8);
  auto same = state<CompositionAudioTrackMutePhase>(o, 2, 3);
  ASSERT_EQ(o->countOfTriggeredStates(), 3);
  EXPECT_EQ(o->triggeredStates().at(1).get(), same.get());  // equal starts go after
  o->removeTriggeredState(same.get());
  EXPECT_EQ(same->object(), o);

  EXPECT_FALSE(o->wouldFitTriggeredStateAtObjectTime(4.0, 1.0));  // touches a's end
  EXPECT_TRUE(o->wouldFitTriggeredStateAtObjectTime(4.1, 1.0));
  EXPECT_FALSE(o->wouldFitTriggeredStateAtObjectTime(1.0, 8.0));  // encloses both
  EXPECT_EQ(o->triggeredStateAtObjectTime(4.0), a);
  EXPECT_FALSE(o->triggeredStateAtObjectTime(5.0));

  Ref<CompositionBaseTriggeredState> inTheWay;
  EXPECT_TRUE(o->eventTriggeredStateCanBeDragged(a.get(), 4.0, 6.0, &inTheWay));  // touching is fine
  EXPECT_TRUE(o->eventTriggeredStateCanBeDragged(a.get(), 2.5, 4.5, &inTheWay));  // less than its length
  EXPECT_FALSE(o->eventTriggeredStateCanBeDragged(a.get(), 5.0, 7.0, &inTheWay));
  EXPECT_EQ(inTheWay, b);
  EXPECT_FALSE(o->eventTriggeredStateCanBeDragged(a.get(), 9.0, 11.0, nullptr));  // beyond the extent

  // Active states: within 0.5 s before and 2.5 s after; none in the fast preview unless exporting.
  EXPECT_EQ(o->triggeredStatesAtObjectTime(1.6).size(), 1);
  EXPECT_EQ(o->triggeredStatesAtObjectTime(6.4).size(), 2);
  EXPECT_EQ(o->triggeredStatesAtObjectTime(10.6).size(), 0);
  container->setPreviewRenderMode(0);
  EXPECT_EQ(o->triggeredStatesAtObjectTime(3.0).size(), 0);
  container->setIsInExport(true);
  EXPECT_EQ(o->triggeredStatesAtObjectTime(3.0).size(), 1);
  container->setIsInExport(false);
}

TEST_F(TriggeredStateTest, RelevantEventsAndTheEnterLeaveWalk) {
  auto o = object(0, 20);
  auto s = state<CompositionEventTriggeredState>(o, 4, 8);
  s->setMouseEvents({{3.0, {}, 1, 1}, {5.0, {}, 1, 1}, {8.0, {}, 1, 1}, {9.0, {}, 1, 1}});
  s->setFocusEvents({{1.0, Rect(0, 0, 10, 10)}, {5.0, Rect(20, 0, 10, 10)}, {12.0, Rect(0, 0, 5, 5)}});
  ASSERT_EQ(s->relevantMouseEvents().size(), 2u);
  ASSERT_EQ(s->relevantFocusEvents().size(), 2u);
  EXPECT_EQ(s->relevantFocusEvents()[0].time, 1.0);  // the window that had the focus at the start
  s->setStartTime(6.0);
  ASSERT_EQ(s->relevantFocusEvents().size(), 1u);  // none inside: the last one before
  EXPECT_EQ(s->relevantFocusEvents()[0].time, 5.0);
  auto early = state<CompositionEventTriggeredState>(o, 0, 0.9);
  early->setFocusEvents(s->focusEvents());
  EXPECT_TRUE(early->relevantFocusEvents().empty());  // before all focus events

  // The walk: inside, a short excursion (dropped with its re-entry), a long one (kept), and
  // positions after the last focus change up to the end of the recording.
  const Rect w(0, 0, 10, 10);
  struct Case {
    std::vector<MouseLocationEvent> locations;
    std::vector<std::pair<double, bool>> expected;
  };
  const Case cases[] = {
      {{{0.0, {5, 5}}, {1.0, {50, 5}}, {1.5, {5, 5}}, {3.0, {50, 5}}}, {{0.0, true}, {3.0, false}}},
      {{{0.0, {5, 5}}, {1.0, {50, 5}}, {3.0, {5, 5}}}, {{0.0, true}, {1.0, false}, {3.0, true}}},
      {{{0.0, {50, 5}}, {1.0, {5, 5}}}, {{0.0, false}, {1.0, true}}},
      {{{0.0, {5, 5}}, {1.0, {50, 5}}, {1.5, {5, 5}}}, {{0.0, true}, {1.0, false}}},  // a last re-entry goes alone
      {{{0.0, {5, 5}}, {10.0, {10, 5}}}, {{0.0, true}, {10.0, false}}},              // the maximum edge is outside
  };
  for (const Case& c : cases) {
    const auto events = mouseEnterLeaveEvents(c.locations, {{0.0, w}}, 20.0);
    ASSERT_EQ(events.size(), c.expected.size()) << c.locations.size();
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].time, c.expected[i].first);
      EXPECT_EQ(events[i].inside, c.expected[i].second);
      EXPECT_EQ(events[i].focusRect, events[i].inside ? w : Rect());
    }
  }
  // Through the object's positions: the last focus period ends at the object's duration.
  o->locations = {{0.0, {5, 5}}, {9.0, {50, 50}}};
  s->setSuspensionBehaviour(0);
  ASSERT_EQ(s->mouseEnterLeaveFocusRectsEvents().size(), 2u);
}

TEST_F(TriggeredStateTest, EachSetterIsOneUndoStep) {
  auto o = object(0, 10);
  auto s = state<CompositionEventTriggeredState>(o, 2, 5);
  endPass();
  struct Step {
    std::function<void()> change;
    std::function<double()> read;
    double before;
  };
  const Step steps[] = {
      {[&] { s->setStartTime(3.0); }, [&] { return s->startTime(); }, 2.0},
      {[&] { s->setEndTime(8.0); }, [&] { return s->endTime(); }, 5.0},
      {[&] { s->setKind(2); }, [&] { return double(s->kind()); }, 0},
      {[&] { s->setSuspensionBehaviour(1); }, [&] { return double(s->suspensionBehaviour()); }, 0},
      {[&] { s->setFollowBehaviour(1); }, [&] { return double(s->followBehaviour()); }, 0},
  };
  for (const Step& step : steps) {
    step.change();
    endPass();
    EXPECT_NE(step.read(), step.before);
    um->undo();
    EXPECT_EQ(step.read(), step.before);
    um->redo();
    EXPECT_NE(step.read(), step.before);
    endPass();
  }
}

TEST_F(TriggeredStateTest, ArchiveCopyAndDamagedArchives) {
  auto o = object(1, 11);
  auto zoom = state<CompositionEventTriggeredState>(o, 2, 5);
  zoom->setKind(1);
  zoom->setSuspensionBehaviour(1);
  zoom->setFollowBehaviour(1);
  state<CompositionAudioTrackMutePhase>(o, 6, 7);

  const QByteArray data = archivedDataWithRootObject(o);
  QString error;
  auto back = objectFromVariant<CompositionBaseObject>(unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
  ASSERT_TRUE(back) << error.toStdString();
  ASSERT_EQ(back->countOfTriggeredStates(), 2);
  auto z = std::dynamic_pointer_cast<CompositionEventTriggeredState>(back->triggeredStates().at(0));
  ASSERT_TRUE(z);
  EXPECT_EQ(z->object(), back);
  EXPECT_EQ(z->startTime(), 2.0);
  EXPECT_EQ(z->endTime(), 5.0);
  EXPECT_EQ(z->kind(), 1);
  EXPECT_EQ(z->suspensionBehaviour(), 1);
  EXPECT_EQ(z->followBehaviour(), 1);
  EXPECT_TRUE(back->triggeredStates().at(1)->isKindOfClass(CompositionAudioTrackMutePhase::staticClass()));

  // Copies point at the copy and carry their own events.
  zoom->setMouseEvents({{3.0, {}, 1, 1}});
  auto copy = o->copy();
  ASSERT_EQ(copy->countOfTriggeredStates(), 2);
  auto zc = std::dynamic_pointer_cast<CompositionEventTriggeredState>(copy->triggeredStates().at(0));
  ASSERT_TRUE(zc);
  EXPECT_EQ(zc->object(), copy);
  EXPECT_NE(zc.get(), zoom.get());
  EXPECT_EQ(zc->relevantMouseEvents().size(), 1u);
  EXPECT_EQ(zc->kind(), 1);

  // A state that names another object, or times that are not numbers, spoil the archive.
  auto other = object(0, 10);
  auto stray = alloc<CompositionEventTriggeredState>();
  stray->initWithStartTimeEndTime(1, 2);
  o->insertObjectInTriggeredStatesAtIndex(stray, 0);
  stray->setObject(other);
  EXPECT_FALSE(unarchiveObjectWithData(archivedDataWithRootObject(o), compositionArchiveClasses(), &error).isValid());
  stray->setStartTimeEndTimeObject(qQNaN(), 2, o);
  EXPECT_FALSE(unarchiveObjectWithData(archivedDataWithRootObject(o), compositionArchiveClasses(), &error).isValid());
}

TEST_F(TriggeredStateTest, NewStatesAndTheConfigurationPopup) {
  auto o = object(2, 12);
  auto made = std::dynamic_pointer_cast<CompositionEventTriggeredState>(o->addNewTriggeredStateAtGlobalStartTime(4, 6));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->startTime(), 2.0);
  EXPECT_EQ(made->object(), o);

  struct Case {
    bool clicks, focus;
    std::vector<int> kinds;
  };
  for (const Case& c : {Case{true, true, {0, 1, 2}}, Case{true, false, {0, 1}}, Case{false, true, {2}}}) {
    o->clicks = c.clicks;
    o->focus = c.focus;
    TriggeredStateConfiguration popup(made);
    std::vector<int> kinds;
    for (const auto& item : popup.kindItems()) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
  o->clicks = false;
  o->focus = true;
  TriggeredStateConfiguration popup(made);
  EXPECT_FALSE(popup.selectKind(0));  // not offered: the kind stays
  EXPECT_TRUE(popup.selectKind(2));   // bound by kind, not by place in the menu
  EXPECT_EQ(made->kind(), 2);
  EXPECT_TRUE(popup.showsFocusRectSuspensionPopup());
  EXPECT_FALSE(popup.showsMouseSuspensionPopup());
  popup.resignedKey();
  EXPECT_TRUE(popup.isClosed());
  EXPECT_FALSE(popup.selectKind(2));
}

class TriggeredStatePackageTest : public test::PackageFixture {};

TEST_F(TriggeredStatePackageTest, StatesSurviveSaveAndReopen) {
  auto o = addRectangular(document, Rect(0, 0, 40, 30), 1, 9);
  auto s = alloc<CompositionEventTriggeredState>();
  s->initWithStartTimeEndTime(1.5, 4.0);
  s->setKind(2);
  o->addTriggeredState(s);
  const QString target = path(QStringLiteral("zoom.tavolux"));
  ASSERT_TRUE(save(document, target));
  auto reopened = open(target);
  ASSERT_TRUE(reopened);
  const auto& objects = reopened->compositionObjectContainer()->objects();
  ASSERT_EQ(objects.size(), 1);
  ASSERT_EQ(objects.first()->countOfTriggeredStates(), 1);
  auto r = std::dynamic_pointer_cast<CompositionEventTriggeredState>(objects.first()->triggeredStates().first());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind(), 2);
  EXPECT_EQ(r->endTime(), 4.0);
  EXPECT_EQ(r->object(), objects.first());
}

}  // namespace
}  // namespace tvx
