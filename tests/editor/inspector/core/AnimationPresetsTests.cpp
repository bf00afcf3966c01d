// The animation presets browser's rows over the program's own Animations.plist, what a drag of a
// preset carries, and applying a preset to the selected objects of a real document.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryDir>

#include "../../../clips/EffectsFixtures.h"
#include "clips/CompositionAudioTrackObject.h"
#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/inspector/core/AnimationPresets.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

namespace tvx::test {
namespace {

using inspector::AnimationPresetsModel;

// Runs on the effects fixture's document, with a model filled from the program's own presets
// before each test.
class AnimationPresetsTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    model.setCategories(animationGroupCategories());
  }
  // Searches the categories in order and returns the first preset of that name. An unknown name is
  // reported as a failure, but the test goes on with an empty map.
  QVariantMap presetNamed(const QString& name) const {
    for (const QVariant& c : model.categories())
      for (const QVariant& p : c.toMap().value("Animations").toList())
        if (p.toMap().value("Name") == name) return p.toMap();
    ADD_FAILURE() << "no preset " << name.toStdString();
    return {};
  }
  // A real visible object from start to end (the presets change its rectangle and opacity).
  Ref<CompositionRectangularObject> rectangular(double start, double end) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(Rect(10, 20, 100, 50), CompositionTime(start));
    // Joins the container only when its times and first rectangle are set.
    container->addObject(o);
    return o;
  }
  AnimationPresetsModel model;
};

// The tree has two levels: group rows, which can be neither selected nor dragged and hold no
// preset, and presets below them, which have no children.
TEST_F(AnimationPresetsTest, ThreeGroupsOfPresetsNamedFromTheTableWithUnselectableGroupRows) {
  ASSERT_EQ(model.rowCount(), 3);
  const char* groups[] = {"Out", "In", "Other"};
  for (int g = 0; g < 3; ++g) {
    const QModelIndex group = model.index(g, 0);
    EXPECT_EQ(group.data().toString(), groups[g]);
    EXPECT_TRUE(group.data(AnimationPresetsModel::IsGroupRole).toBool());
    EXPECT_FALSE(model.flags(group) & Qt::ItemIsSelectable) << groups[g];
    EXPECT_FALSE(model.flags(group) & Qt::ItemIsDragEnabled) << groups[g];
    EXPECT_FALSE(model.preset(group));
    ASSERT_GT(model.rowCount(group), 0);
    const QModelIndex first = model.index(0, 0, group);
    EXPECT_TRUE(model.flags(first) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.parent(first), group);
    EXPECT_EQ(model.rowCount(first), 0);
  }
  // The inner index is the group "Out", the outer one its first preset.
  EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data().toString(), "Fade Out");
  EXPECT_EQ(inspector::expandedStateKeyForAnimationGroup(0), "expandedStateInspectorOutAnimations");
  EXPECT_EQ(inspector::expandedStateKeyForAnimationGroup(2), "expandedStateInspectorOtherAnimations");
  // There are three groups, 0 to 2; a row past them gets an empty key instead of a made-up one.
  EXPECT_TRUE(inspector::expandedStateKeyForAnimationGroup(3).isEmpty());
}

TEST_F(AnimationPresetsTest, ADragCarriesTheFirstDraggedPresetAsRead) {
  const QModelIndex in = model.index(1, 0);
  const QModelIndex second = model.index(1, 0, in), first = model.index(0, 0, in);
  // The rows are handed over out of order and with their own group row among them. The preset
  // highest in the list wins, not the first one passed, and the group row is passed over. The
  // caller owns the returned data.
  std::unique_ptr<QMimeData> mime(model.mimeData({second, model.index(1, 0), first}));
  ASSERT_TRUE(mime);
  const auto carried =
      pasteboard::decodeAnimationGroup(pasteboard::payload(*mime, pasteboard::kAnimationGroupType));
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried, model.preset(first).value());
  // With nothing but a group row there is no preset to carry, so the result is null.
  EXPECT_FALSE(model.mimeData({model.index(0, 0)})) << "a group row is not dragged";
}

TEST_F(AnimationPresetsTest, MissingOrMalformedPresetsLeaveTheBrowserEmpty) {
  QTemporaryDir dir;
  const QString bad = dir.filePath("Animations.plist");
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Cut off in the middle of the dictionary, so the file exists and opens but cannot be parsed.
  file.write("<plist><dict><key>Name</key>");
  file.close();
  for (const QString& path : {dir.filePath("missing.plist"), bad}) {
    QString error;
    // SetUp has already filled the model, so a count of 0 shows that the empty result replaces the
    // old rows. The error text tells the failure from a file that holds no presets.
    model.setCategories(animationGroupCategoriesFromFile(path, &error));
    EXPECT_FALSE(error.isEmpty()) << path.toStdString();
    EXPECT_EQ(model.rowCount(), 0) << path.toStdString();
  }
}

// Works in two stages: animationCandidates keeps the selected objects present at the playhead,
// sound clips included, and applyAnimationPreset then passes over the sound clips.
TEST_F(AnimationPresetsTest, OnlySelectedObjectsSpanningThePlayheadChangeInOneUndoStepAndSoundClipsAreSkipped) {
  auto spanning = rectangular(0, 10), later = rectangular(6, 12);
  auto sound = alloc<CompositionAudioTrackObject>();
  sound->initWithCompositionObjectsContainer(container);
  sound->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
  sound->setMovieStartTimeMovieEndTime(0, 10);
  container->addObject(sound);
  // Closes the set-up's changes, so that the undo at the end takes back the preset and not the
  // creation of the objects.
  endPass();
  // Deliberately not in order of time. At 3.0 the object from 6 to 12 drops out and the other two
  // keep their order.
  const QList<Ref<CompositionBaseObject>> selection{later, sound, spanning};
  const QList<Ref<CompositionBaseObject>> expected{sound, spanning};
  const auto candidates = inspector::animationCandidates(selection, 3.0);
  ASSERT_EQ(candidates, expected) << "in selection order";
  // 6.0 is exactly where the later object starts, and it lies within the other two, which run from
  // 0 to 10.
  EXPECT_EQ(inspector::animationCandidates(selection, 6.0).size(), 3) << "both ends count";

  const qsizetype before = spanning->states().size(), soundBefore = sound->states().size(),
                  laterBefore = later->states().size();
  // Two candidates go in, but the result counts the objects changed: 1, the rectangular one.
  EXPECT_EQ(inspector::applyAnimationPreset(presetNamed("Fade In"), candidates, 3.0, um), 1);
  EXPECT_GT(spanning->states().size(), before);
  EXPECT_EQ(sound->states().size(), soundBefore);
  EXPECT_EQ(later->states().size(), laterBefore);
  // Ends the pass holding the preset's changes before undo is called, so that they form one step.
  endPass();
  um->undo();
  EXPECT_EQ(spanning->states().size(), before) << "one undo removes every key frame the preset added";
}

}  // namespace
}  // namespace tvx::test
