// The rows of a key frame's effects pop-over over a real document's object: what a row shows,
// where a dragged row lands, what a drag carries and accepts, deletion, and following changes
// made elsewhere.

#include <gtest/gtest.h>

#include <QMimeData>

#include "../../../clips/EffectsFixtures.h"
#include "editor/inspector/core/EffectsListModel.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

namespace tvx::test {
namespace {

using inspector::EffectsListModel;

// Holds one model over the effects of a single state: the none-animation state of an object
// visible from 0 to 10. Tests edit through the model or straight through StateEffects, then
// compare the model's rows with the state's own effect list.
class EffectsListModelTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    object = visible(0, 10);
    state = object->noneAnimationState();
  }
  // The effects are written before the model is pointed at the state, so the rows start from the
  // full list. The closing endPass() keeps this setup apart from a test's own edits; the deletion
  // test needs that, since its one undo must bring back both effects, not take back the setup.
  void give(const QList<QVariantMap>& effects) {
    QVariantList list;
    for (const QVariantMap& e : effects) list << e;
    StateEffects(*state).setEffects(list);
    model.setState(state);
    endPass();
  }
  QStringList rows() const {
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r) shown << model.index(r, 0).data().toString();
    return shown;
  }
  // Passes both columns of the row, as a whole-row selection does, so the model must get one
  // effect out of two indexes. The caller owns what mimeData() returns, hence the unique_ptr.
  std::unique_ptr<QMimeData> drag(int row) const {
    return std::unique_ptr<QMimeData>(model.mimeData({model.index(row, 0), model.index(row, 1)}));
  }

  Ref<KindObject> object;
  Ref<CompositionBaseState> state;
  EffectsListModel model;
};

TEST_F(EffectsListModelTest, RowsShowDisplayNamesAndTheDeleteColumn) {
  QVariantMap named = blur();
  named.insert(QStringLiteral("displayName"), QStringLiteral("Gaussian Blur"));
  give({named, bloom()});
  ASSERT_EQ(model.rowCount(), 2);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(rows(), QStringList({"Gaussian Blur", "CIBloom"})) << "without a display name the name shows";
  // The second column has no display text; it is recognised by its identifier, which the cells
  // also give under Qt::UserRole.
  EXPECT_EQ(EffectsListModel::columnIdentifier(1), "deleteButton");
  EXPECT_EQ(model.index(0, 1).data(Qt::UserRole).toString(), "deleteButton");
  EXPECT_FALSE(model.index(0, 1).data(Qt::DisplayRole).isValid());
}

// Drops of one dragged row, as the table reports them: between rows (row ≥ 0, no parent) or
// onto a row (row −1, the row as parent), or below everything (row −1, no parent).
TEST_F(EffectsListModelTest, ADroppedRowLandsAboveTheRowItIsDroppedOnOrAtTheEnd) {
  // In `between` and `onto`, -1 stands for "not this kind of drop"; with both at -1 the row goes
  // to the end.
  struct Case {
    const char* what;
    int dragged;
    int between;
    int onto;
    QStringList order;
  } cases[] = {
      {"onto the first row", 2, -1, 0, {"CIBloom", "CIGaussianBlur", "CIColorControls"}},
      {"onto its own row", 1, -1, 1, {"CIGaussianBlur", "CIColorControls", "CIBloom"}},
      {"between the first two", 2, 1, -1, {"CIGaussianBlur", "CIBloom", "CIColorControls"}},
      {"below the last row", 0, -1, -1, {"CIColorControls", "CIBloom", "CIGaussianBlur"}},
      {"after the last row", 0, 3, -1, {"CIColorControls", "CIBloom", "CIGaussianBlur"}},
  };
  // Each case starts from a fresh blur, colour controls, bloom list, so no case depends on the
  // order an earlier one left. A target row counts positions before the dragged row is taken out:
  // dragging row 0 to 3 leaves two rows and puts it behind them, at index 2.
  for (const Case& c : cases) {
    give({blur(), colorControls(), bloom()});
    auto mime = drag(c.dragged);
    ASSERT_TRUE(mime);
    const QModelIndex parent = c.onto >= 0 ? model.index(c.onto, 0) : QModelIndex();
    ASSERT_TRUE(model.canDropMimeData(mime.get(), Qt::CopyAction, c.between, 0, parent)) << c.what;
    EXPECT_TRUE(model.dropMimeData(mime.get(), Qt::CopyAction, c.between, 0, parent)) << c.what;
    EXPECT_EQ(effectNames(state->effects()), c.order) << c.what;
    // The drop is reported as a copy but must act as a move: a fourth row would mean the dragged
    // effect was duplicated.
    EXPECT_EQ(model.rowCount(), 3) << c.what;
  }
}

TEST_F(EffectsListModelTest, ADragCarriesTheFirstDraggedNameAndOnlyThatTypeIsAccepted) {
  give({blur(), bloom(), colorControls()});
  // Row 2 is passed before row 1, yet the name carried is that of row 1, CIBloom: "first" means
  // topmost in the list, not first among the indexes.
  std::unique_ptr<QMimeData> mime(model.mimeData({model.index(2, 0), model.index(1, 0)}));
  ASSERT_TRUE(mime);
  EXPECT_EQ(mime->formats(), model.mimeTypes());
  EXPECT_EQ(pasteboard::decodeEffectName(pasteboard::payload(*mime, pasteboard::kEffectDragDropInternalType)),
            QString("CIBloom"));

  // An effect under the library's pasteboard type is refused by the check and by the drop itself,
  // and the list stays as it was.
  QMimeData library;
  pasteboard::setPayload(library, pasteboard::kEffectType, pasteboard::encodeEffect(bloom()));
  EXPECT_FALSE(model.canDropMimeData(&library, Qt::CopyAction, 0, 0, {}));
  EXPECT_FALSE(model.dropMimeData(&library, Qt::CopyAction, 0, 0, {}));
  EXPECT_EQ(effectNames(state->effects()), QStringList({"CIGaussianBlur", "CIBloom", "CIColorControls"}));
}

TEST_F(EffectsListModelTest, OfTwoEffectsWithTheSameNameTheFirstMoves) {
  // Both blurs share the name that moveEffect() looks up; the display name is there so that rows()
  // can tell which of them moved.
  QVariantMap second = blur();
  second.insert(QStringLiteral("displayName"), QStringLiteral("second blur"));
  give({blur(), bloom(), second});
  ASSERT_TRUE(model.moveEffect(QStringLiteral("CIGaussianBlur"), 3));
  EXPECT_EQ(rows(), QStringList({"CIBloom", "second blur", "CIGaussianBlur"}));
}

TEST_F(EffectsListModelTest, DeletingARowRemovesThatEffectAndItsValues) {
  give({blur(), bloom()});
  // Gives the bloom a stored value, so the test can see that deletion clears the values along with
  // the list entry.
  StateEffects(*state).setFloat(7, QStringLiteral("CIBloom"), QStringLiteral("inputRadius"));
  // With two rows, 2 is just past the end and -1 just before the start; both are refused without a
  // change.
  EXPECT_FALSE(model.removeEffectAtRow(2));
  EXPECT_FALSE(model.removeEffectAtRow(-1));
  ASSERT_TRUE(model.removeEffectAtRow(1));
  EXPECT_EQ(effectNames(state->effects()), QStringList({"CIGaussianBlur"}));
  EXPECT_FALSE(state->effectValues().contains("CIBloom"));
  EXPECT_EQ(model.rowCount(), 1);
  endPass();
  um->undo();
  EXPECT_EQ(effectNames(state->effects()), QStringList({"CIGaussianBlur", "CIBloom"}));
  EXPECT_EQ(model.rowCount(), 2) << "the rows follow the undo";
}

TEST_F(EffectsListModelTest, AChangeMadeElsewhereShows) {
  give({blur()});
  // The model is not given the state again after these edits; the rows have to follow the state's
  // changes by themselves.
  StateEffects(*state).addEffect(bloom());
  EXPECT_EQ(model.rowCount(), 2);
  StateEffects(*state).moveEffect(QStringLiteral("CIBloom"), 0);
  EXPECT_EQ(rows(), QStringList({"CIBloom", "CIGaussianBlur"}));
}

}  // namespace
}  // namespace tvx::test
