// A sound clip's groups in the properties inspector of a document: the mute switch, and the
// groups that host the audio units' own views, growing with them and moving the groups below.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTemporaryDir>

#include "../../../clips/SoundFixtures.h"
#include "InspectorFixture.h"
#include "clips/AudioTrackPlayer.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "clips/CompositionQTMovie.h"
#include "composition/DocumentMediaManager.h"
#include "editor/inspector/view/AudioGroupControllers.h"
#include "editor/inspector/view/InspectorGroupView.h"

namespace tvx::test {
namespace {

// Puts a sound clip with two audio units into a document and selects it, so that the tests work on
// the groups the inspector itself built.
class AudioGroupsTest : public InspectorFixture {
 protected:
  void SetUp() override {
    InspectorFixture::SetUp();
    // The group controllers and effect support have to be registered before a clip is selected,
    // since the inspector builds its groups then.
    registerAudioGroups();
    installEffectSupport();
    // Players render to pulled outputs: nothing reaches a sound server.
    CompositionAudioTrackObject::playerFactory() = [](const MovieTrack* t) {
      return std::make_unique<AudioTrackPlayer>(t, std::make_unique<PulledAudioOutput>());
    };
    ASSERT_TRUE(dir.isValid());
    file = writeSoundMovie(dir.filePath("tone.mov"), 44100, 2, 3.0);
  }
  // The clip is released before the base fixture goes. The player factory is shared beyond this
  // fixture and is emptied last, so later tests don't inherit the pulled output.
  void TearDown() override {
    clip.reset();
    InspectorFixture::TearDown();
    CompositionAudioTrackObject::playerFactory() = {};
  }
  void addClipWithUnits() {
    auto w = alloc<CompositionQTMovie>();
    w->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(file));
    clip = alloc<CompositionAudioTrackObject>();
    clip->initWithCompositionObjectsContainer(container);
    clip->setMovie(w);
    clip->setTrackOffset(0);
    clip->setTrackIndex(0);
    // The end time comes from the clip's duration, so this has to follow the movie, offset and
    // track index set above.
    clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(clip->duration()));
    container->addObject(clip);
    // Two units are needed to have a second group below the first, whose position can be watched.
    QVariantList units{audioEffectDescription(audio::fourCC("lpas"), QStringLiteral("Low Pass")),
                       audioEffectDescription(audio::fourCC("dely"), QStringLiteral("Delay"))};
    clip->setEffects(units);
    // Events are drained once after the effects are set and again after selecting, so that pending
    // updates are done before a test looks at the groups.
    drainEvents();
    select({clip});
    drainEvents();
  }
  // Keeps the inspector's order, so index 0 is the group above index 1; controllers of other kinds
  // are left out by the cast.
  QList<Ref<AudioUnitPropertiesViewController>> unitGroups() const {
    QList<Ref<AudioUnitPropertiesViewController>> found;
    for (const auto& g : inspector->propertyControllers())
      if (auto u = std::dynamic_pointer_cast<AudioUnitPropertiesViewController>(g)) found << u;
    return found;
  }

  QTemporaryDir dir;
  QString file;
  Ref<CompositionAudioTrackObject> clip;
};

TEST_F(AudioGroupsTest, AUnitViewThatGrowsGrowsItsGroupAndMovesTheGroupsBelowAndHeightZeroChangesNothing) {
  addClipWithUnits();
  const auto units = unitGroups();
  ASSERT_EQ(units.size(), 2) << groupClasses().join(',').toStdString();
  QWidget* first = units[0]->currentAudioUnitPropertiesView();
  ASSERT_NE(first, nullptr);
  InspectorGroupView* firstGroup = units[0]->inspectorGroupView();
  InspectorGroupView* secondGroup = units[1]->inspectorGroupView();
  EXPECT_EQ(firstGroup->height(), first->height() + 20) << "the group holds the unit's view under its title bar";
  // Taken before any resize. The later checks compare with these, because the views' natural sizes
  // aren't fixed here.
  const int height = firstGroup->height(), below = secondGroup->y();

  // Resizing the unit's view is the sole trigger: its group must grow by the same 50 and push the
  // next group down by 50, with no call to the inspector.
  first->resize(first->width(), first->height() + 50);
  EXPECT_EQ(firstGroup->height(), height + 50);
  EXPECT_EQ(secondGroup->y(), below + 50);

  // A height of zero is ignored, so the group keeps the size from the previous step instead of
  // shrinking to its title bar.
  first->resize(first->width(), 0);
  EXPECT_EQ(firstGroup->height(), height + 50);
  EXPECT_EQ(secondGroup->y(), below + 50);
}

TEST_F(AudioGroupsTest, TheMuteSwitchShowsAndSetsTheClipsFlagAndFollowsUndo) {
  addClipWithUnits();
  auto mute = std::dynamic_pointer_cast<AudioPropertiesController>(group(QStringLiteral("AudioPropertiesController")));
  ASSERT_TRUE(mute) << groupClasses().join(',').toStdString();
  auto* box = mute->outlet<QCheckBox>(QStringLiteral("mutedCheckbox"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  box->click();
  EXPECT_TRUE(clip->muted());
  // Closes the undo step, so that the undo below takes back the mute click.
  endPass();
  document->undoManager()->undo();
  drainEvents();
  EXPECT_FALSE(clip->muted());
  // The group is looked up again instead of reusing `box`, so the check is about the group shown
  // after the undo, even if the old one has been replaced.
  auto again = std::dynamic_pointer_cast<AudioPropertiesController>(group(QStringLiteral("AudioPropertiesController")));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->outlet<QCheckBox>(QStringLiteral("mutedCheckbox"))->isChecked());
}

}  // namespace
}  // namespace tvx::test
