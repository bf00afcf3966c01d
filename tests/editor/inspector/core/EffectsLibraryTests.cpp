/*
 * Checks the effects browser's model: a fixed tree of two groups, image filters and audio effects,
 * whose rows carry the map that a drag hands on. A search narrows the shown rows and leaves the
 * full lists alone, so indexes have to be fetched anew after each search. Dragging several effects
 * yields a single one, the topmost in the tree, packed in the pasteboard's effect format and read
 * back here through the matching decoder.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "clips/Effects.h"
#include "editor/inspector/core/EffectsLibrary.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

namespace tvx::inspector {
namespace {

class EffectsLibraryTest : public ::testing::Test {
 protected:
  // Effect support is installed before each test's body runs, so no test depends on another having
  // done it.
  void SetUp() override { installEffectSupport(); }

  QModelIndex group(int row) { return model.index(row, 0); }
  QModelIndex effect(int groupRow, int row) { return model.index(row, 0, group(groupRow)); }
  // The names under one group as the present search leaves them, in row order.
  QStringList shownNames(int groupRow) {
    QStringList names;
    for (int i = 0; i < model.rowCount(group(groupRow)); ++i) names << effect(groupRow, i).data().toString();
    return names;
  }

  // Each test gets its own model, so a search in one does not narrow the rows of the next.
  EffectsLibraryModel model;
};

TEST_F(EffectsLibraryTest, TwoGroupsWithTheFiltersAndAudioUnitsInOrder) {
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(group(0).data().toString(), "Image Filters");
  EXPECT_EQ(group(1).data().toString(), "Audio Effects");

  const QStringList& filters = effectsLibraryFilterNames();
  // Fatal on a wrong count, because the lines below index the list up to 29.
  ASSERT_EQ(filters.size(), 30);
  EXPECT_EQ(filters.first(), "CIGammaAdjust");
  EXPECT_EQ(filters[17], "CIColorControls");
  EXPECT_EQ(filters.last(), "CIHueAdjust");
  ASSERT_EQ(model.rowCount(group(0)), 30);
  for (int i = 0; i < 30; ++i) {
    const QVariantMap item = effect(0, i).data(EffectsLibraryModel::EffectItemRole).toMap();
    EXPECT_EQ(item.value("name").toString(), filters[i]);
    EXPECT_FALSE(item.value("displayName").toString().isEmpty()) << filters[i].toStdString();
    // Only audio items have the "audio" key; for a filter it is absent, not false.
    EXPECT_FALSE(item.contains("audio"));
  }
  EXPECT_EQ(effect(0, 1).data().toString(), "Gaussian Blur");

  const char* subtypes[] = {"lpas", "hpas", "lshf", "hshf", "pmeq", "greq", "lmtr",
                            "dcmp", "mcmp", "dist", "mrev", "filt", "tmpt", "dely"};
  ASSERT_EQ(model.rowCount(group(1)), 14);
  for (int i = 0; i < 14; ++i) {
    const QVariantMap item = effect(1, i).data(EffectsLibraryModel::EffectItemRole).toMap();
    const QByteArray code = subtypes[i];
    // Packs four letters into one number with the first letter in the highest byte: "lpas" becomes
    // 0x6c706173. Going through quint8 keeps a signed char from spreading its sign bit.
    const quint32 subtype = quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 |
                            quint32(quint8(code[2])) << 8 | quint32(quint8(code[3]));
    // The map holds the code as a signed int, so it is cast back before comparing.
    EXPECT_EQ(quint32(item.value("filter").toInt()), subtype) << subtypes[i];
    EXPECT_EQ(item.value("AudioUnitType").toInt(), 0x61756678);
    EXPECT_EQ(item.value("audio"), true);
    EXPECT_EQ(item.value("name"), item.value("displayName"));
  }
  EXPECT_EQ(effect(1, 0).data().toString(), "Low Pass Filter");
  EXPECT_EQ(effect(1, 13).data().toString(), "Delay");
}

TEST_F(EffectsLibraryTest, SearchKeepsBothGroupsWithTheEffectsHoldingEveryWord) {
  // The same two words in either order, in other case and with stray spaces must all find the same
  // effect.
  for (const char* typed : {"blur gauss", "GAUSS Blur", "  blur   gauss "}) {
    model.search(QString::fromLatin1(typed));
    ASSERT_EQ(model.rowCount(), 2) << typed;
    EXPECT_EQ(shownNames(0), QStringList{"Gaussian Blur"}) << typed;
    EXPECT_EQ(shownNames(1), QStringList{}) << typed;
  }
  // The search looks at the effects' names, not the group's title: "Image Filters" contains the
  // word, yet none of its effects is shown.
  model.search("filter");
  EXPECT_EQ(shownNames(0), QStringList{});
  EXPECT_EQ(shownNames(1), (QStringList{"Low Pass Filter", "High Pass Filter", "Low Shelf Filter", "High Shelf Filter", "Filter"}));

  // A search without a match empties both groups but keeps their rows, so the browser's headings
  // stay.
  model.search("no such effect");
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(group(0).data().toString(), "Image Filters");
  EXPECT_EQ(group(1).data().toString(), "Audio Effects");
  EXPECT_EQ(model.rowCount(group(0)), 0);
  EXPECT_FALSE(model.hasChildren(group(1)));

  // A search of blanks alone holds no word and brings every effect back.
  model.search(" ");
  EXPECT_EQ(model.rowCount(group(0)), 30);
  EXPECT_EQ(model.rowCount(group(1)), 14);
  // The search copies; the full lists are untouched.
  EXPECT_EQ(model.allGroups()[0].children.size(), 30);
}

TEST_F(EffectsLibraryTest, GroupRowsAreNeitherSelectableNorDragged) {
  EXPECT_FALSE(model.flags(group(0)) & Qt::ItemIsSelectable);
  EXPECT_FALSE(model.flags(group(1)) & Qt::ItemIsDragEnabled);
  EXPECT_TRUE(model.flags(effect(0, 3)) & Qt::ItemIsSelectable);
  EXPECT_TRUE(model.flags(effect(1, 3)) & Qt::ItemIsDragEnabled);
  // Without a single effect to carry, the model returns null and not an empty data object.
  EXPECT_EQ(model.mimeData({group(0)}), nullptr);
  EXPECT_EQ(model.mimeData({effect(0, 1), group(1)}), nullptr);  // a drag including a group is refused
  EXPECT_EQ(model.mimeData({}), nullptr);
}

// The group counts before the row: of audio row 10 and filter rows 5 and 1, filter row 1 is
// carried although it was selected last.
TEST_F(EffectsLibraryTest, ADragOfSeveralRowsCarriesTheTopmostEffect) {
  // Qt hands the indexes in the order they were selected.
  std::unique_ptr<QMimeData> mime(model.mimeData({effect(1, 10), effect(0, 5), effect(0, 1)}));
  ASSERT_NE(mime, nullptr);
  // The effect's own format is the only one offered, so no plain text or Qt item list travels with
  // the drag.
  EXPECT_EQ(mime->formats(), QStringList{pasteboard::mimeType(pasteboard::kEffectType)});
  const auto carried = pasteboard::decodeEffect(pasteboard::payload(*mime, pasteboard::kEffectType));
  ASSERT_TRUE(carried);
  EXPECT_EQ(*carried, effect(0, 1).data(EffectsLibraryModel::EffectItemRole).toMap());
  EXPECT_EQ(carried->value("name"), "CIGaussianBlur");

  // An audio effect goes through the same format and is recognised by its four-letter code, here
  // row 12 of the subtypes.
  std::unique_ptr<QMimeData> audio(model.mimeData({effect(1, 12)}));
  ASSERT_NE(audio, nullptr);
  const auto pitch = pasteboard::decodeEffect(pasteboard::payload(*audio, pasteboard::kEffectType));
  ASSERT_TRUE(pitch);
  EXPECT_EQ(pitch->value("filter").toInt(), int(fourCharCode("tmpt")));
}

TEST_F(EffectsLibraryTest, EachShownGroupKeepsItsOwnExpandedStateKey) {
  EXPECT_EQ(expandedStateKeyForGroupRow(0), "expandedStateInspectorVideoEffects");
  EXPECT_EQ(expandedStateKeyForGroupRow(1), "expandedStateInspectorAudioEffects");
  // Leaves one audio effect, now in row 0 of its group. The lookup must still give the group's
  // row, 1, and not the effect's own; for a group row it gives that row itself.
  model.search("delay");
  EXPECT_EQ(EffectsLibraryModel::groupRowOf(effect(1, 0)), 1);
  EXPECT_EQ(EffectsLibraryModel::groupRowOf(group(0)), 0);
}

}  // namespace
}  // namespace tvx::inspector
