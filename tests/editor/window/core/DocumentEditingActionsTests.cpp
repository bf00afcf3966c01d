// The document's editing commands on a real document and window controller with recordings
// written by the recorder's layout code: mute and zoom phases and key frames at the playhead,
// moving the selection forward, the animations toggle with its undo, and what enables export.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "../../../support/editor/EditorDocumentSetup.h"
#include "../../../support/lib/TestSupport.h"
#include "RecordingBuilder.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "editor/window/core/DocumentEditingActions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UndoManager.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

class DocumentEditingActionsTest : public EditorDocumentFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setup.setUp();
  }
  void TearDown() override {
    setup.tearDown();
    drainEvents();
  }
  // A 10 s recording with its sound, with or without recorded clicks, at t: the movie clip and
  // its sound.
  std::pair<Ref<CompositionMovieTrackObject>, Ref<CompositionAudioTrackObject>> recording(double t, bool clicks) {
    RecordingSpec spec;
    spec.frames = 100;
    if (clicks) spec.events[recorder::kMouseClicksKey] = clickPair(1.0, QPointF(20, 20));
    spec.sounds.push_back(RecordingSound{});
    const QString path = dir.filePath(QStringLiteral("r%1.mov").arg(++recordings_));
    QString error;
    EXPECT_TRUE(writeRecording(path, spec, &error)) << error.toStdString();
    return setup.importRecordingWithSound(path, CompositionTime(t), 2 * recordings_ - 2, 2 * recordings_ - 1);
  }
  template <class T> Ref<T> object(double start, double end, int lane = 0) {
    auto o = alloc<T>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setContainerTrack(container->trackByNumber(lane));
    container->addObjectAndAssignFreeTrackID(o, false);
    return o;
  }
  void select(const QList<Ref<CompositionBaseObject>>& objects) { controller->setSelectedObjects(objects, false); }
  static QList<std::pair<double, double>> phases(const CompositionBaseObject& clip) {
    QList<std::pair<double, double>> out;
    for (const auto& s : clip.triggeredStates()) {
      auto state = std::dynamic_pointer_cast<CompositionBaseTriggeredState>(s);
      out.append({state->startTime(), state->endTime()});
    }
    return out;
  }

  int recordings_ = 0;
};

TEST_F(DocumentEditingActionsTest, PhasesNeedThePlayheadWellInsideAndKeyFramesLess) {
  auto [movie, sound] = recording(10, true);
  auto [quiet, quietSound] = recording(10, false);
  ASSERT_TRUE(movie && sound && quiet);
  select({movie, sound, quiet});
  struct Case {
    double time;
    bool split, mute, zoom, keyFrame;
  } cases[] = {
      {10.2, false, false, false, true},  // 0.2 s inside: within 0.25 s, beyond 0.05 s
      {10.04, false, false, false, false},
      {13.0, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    controller->setCurrentTime(c.time);
    EXPECT_EQ(editing::canSplit(*controller), c.split);
    EXPECT_EQ(editing::canAddMutePhase(*controller), c.mute);
    EXPECT_EQ(editing::canAddSmartZoomPhase(*controller), c.zoom);
    EXPECT_EQ(editing::canAddAnimationMarks(*controller), c.keyFrame);
  }
  // Smart zoom only for a recording with clicks.
  select({quiet, quietSound});
  EXPECT_FALSE(editing::canAddSmartZoomPhase(*controller));
  select({movie});
  ASSERT_TRUE(editing::canAddSmartZoomPhase(*controller));
  editing::addSmartZoomPhase(*controller);
  EXPECT_EQ(phases(*movie), (QList<std::pair<double, double>>{{3.0, 5.0}}));
  editing::addSmartZoomPhase(*controller);
  EXPECT_EQ(phases(*movie).size(), 1);
  EXPECT_TRUE(phases(*quiet).isEmpty());
}

TEST_F(DocumentEditingActionsTest, AMutePhaseGoesWhereTheClipIsFreeOnce) {
  auto [movie, sound] = recording(10, false);
  ASSERT_TRUE(sound);
  select({sound});
  controller->setCurrentTime(13.0);
  editing::addMutePhase(*controller);
  // 13 to 15 s of the composition, 3 to 5 s of the clip; a second try finds it taken.
  EXPECT_EQ(phases(*sound), (QList<std::pair<double, double>>{{3.0, 5.0}}));
  editing::addMutePhase(*controller);
  EXPECT_EQ(phases(*sound).size(), 1);

  // A phase of the clip at 3.5 to 4 s of its own time stands in the way; one at 13.5 s does not.
  auto [other, otherSound] = recording(10, false);
  ASSERT_TRUE(otherSound);
  otherSound->addNewTriggeredStateAtGlobalStartTime(23.5, 24.0);
  select({otherSound});
  editing::addMutePhase(*controller);
  EXPECT_EQ(phases(*otherSound), (QList<std::pair<double, double>>{{3.0, 5.0}, {13.5, 14.0}}));
  otherSound->removeTriggeredState(std::dynamic_pointer_cast<CompositionBaseTriggeredState>(
                                       otherSound->triggeredStates().first()).get());
  otherSound->removeTriggeredState(std::dynamic_pointer_cast<CompositionBaseTriggeredState>(
                                       otherSound->triggeredStates().first()).get());
  otherSound->addNewTriggeredStateAtGlobalStartTime(13.5, 14.0);
  editing::addMutePhase(*controller);
  EXPECT_EQ(phases(*otherSound), (QList<std::pair<double, double>>{{3.5, 4.0}}));
}

TEST_F(DocumentEditingActionsTest, MoveForwardClosesTheGapBeforeTheSelection) {
  auto before = object<CompositionShapeObject>(0, 2, 0);
  auto a = object<CompositionShapeObject>(5, 7, 0);
  auto b = object<CompositionShapeObject>(7, 9, 0);  // right after a, on the same lane
  auto c = object<CompositionTextObject>(6, 8, 1);   // alone on its lane
  const auto starts = [&] {
    return QList<double>{a->snapStartTime().seconds(), b->snapStartTime().seconds(), c->snapStartTime().seconds()};
  };
  drainEvents();
  EXPECT_FALSE(editing::canMoveSelectedForward(*controller));

  // a starts 3 s after the free space on its lane, c 6 s: the whole selection moves 3 s.
  select({a, b, c});
  ASSERT_TRUE(editing::canMoveSelectedForward(*controller));
  editing::moveSelectedForward(*controller);
  EXPECT_EQ(starts(), (QList<double>{2, 4, 3}));
  // Already at its earliest: nothing moves.
  editing::moveSelectedForward(*controller);
  EXPECT_EQ(starts(), (QList<double>{2, 4, 3}));
  drainEvents();
  document->undoManager()->undo();
  EXPECT_EQ(starts(), (QList<double>{5, 7, 6}));
  // A clip of the lane that is not selected holds back the one after it.
  select({b});
  editing::moveSelectedForward(*controller);
  EXPECT_EQ(b->snapStartTime().seconds(), 7);
  EXPECT_EQ(before->snapStartTime().seconds(), 0);
}

TEST_F(DocumentEditingActionsTest, AnimationsToggleIsUndoneAsOneStep) {
  auto a = object<CompositionShapeObject>(0, 10, 0);
  auto b = object<CompositionTextObject>(0, 10, 1);
  a->setAnimationEnabled(true);
  select({a, b});
  drainEvents();
  auto* undo = document->undoManager();
  undo->removeAllActions();

  editing::enableAnimations(*controller);  // one of them was on: both off
  EXPECT_FALSE(a->isAnimationEnabled() || b->isAnimationEnabled());
  drainEvents();
  editing::enableAnimations(*controller);  // none was on: both on
  EXPECT_TRUE(a->isAnimationEnabled() && b->isAnimationEnabled());
  drainEvents();
  undo->undo();
  EXPECT_FALSE(a->isAnimationEnabled() || b->isAnimationEnabled());
  undo->undo();
  EXPECT_TRUE(a->isAnimationEnabled());
  EXPECT_FALSE(b->isAnimationEnabled());
  undo->redo();
  EXPECT_FALSE(a->isAnimationEnabled());
}

TEST_F(DocumentEditingActionsTest, ExportAndUploadNeedSomethingToShow) {
  EXPECT_FALSE(editing::canExport(*controller));
  object<CompositionShapeObject>(0, 3);
  EXPECT_TRUE(editing::canExport(*controller));
}

}  // namespace
}  // namespace tvx::test
