// The image browser toward the user, driven through Qt Test: selection, keys, menus,
// deleting, dragging out, drops and the selection binding.

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ImageBrowserTestSupport.h"
#include "TestSupport.h"
#include "platform/ui/IndexSetCodec.h"

using namespace qv;
using namespace qv::test;
using namespace tvx;

namespace {

// 12 items in 5 columns of 162 points (3 rows).
class BrowserTest : public ::testing::Test {
 protected:
  // The source goes in before reloadData, which needs it to find the items. Events are processed
  // after show so that a test's clicks meet a widget already on screen.
  void SetUp() override {
    browser.setDataSource(&source);
    browser.setDelegate(&source);
    browser.resize(810, 100);
    browser.reloadData();
    browser.show();
    QApplication::processEvents();
  }
  // Mouse events use widget coordinates, hence the conversion. Index 12, one past the last item,
  // works too: it gives the empty cell in row 2, column 2, which the tests use as a click that
  // hits nothing.
  QPoint centreOf(quint32 index) const { return browser.widgetRectFromView(browser.rectForIndex(index)).center().toPoint(); }
  void click(quint32 index, Qt::KeyboardModifiers m = {}) { QTest::mouseClick(&browser, Qt::LeftButton, m, centreOf(index)); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(&browser, k, m); }

  // Declared before the browser, so it is destroyed after it: the browser is handed a plain
  // pointer to this object.
  FakeSource source{12};
  QVImageBrowser browser;
};

}  // namespace

// The anchor is lastAddedIndex, where a shift-click starts its range. Command-clicking 7 adds it
// and makes it the anchor; shift-clicking 9 then replaces {2, 5, 7} with 7 to 9 and moves the
// anchor to 9. In the rows where the clicks add no item it stays at -1.
TEST_F(BrowserTest, MouseSelectionCases) {
  struct Step {
    quint32 index;
    Qt::KeyboardModifiers modifiers;
  };
  struct Case {
    const char* what;
    IndexSet start;
    bool avoidEmpty;
    bool multiple;
    std::vector<Step> steps;
    IndexSet expected;
    qint32 anchor;
  } cases[] = {
      {"plain click on a selected item", {2, 5}, false, true, {{5, {}}}, {2, 5}, -1},
      {"command-click removes", {2, 5}, false, true, {{5, Qt::ControlModifier}}, {2}, -1},
      {"command-click adds", {2, 5}, false, true, {{7, Qt::ControlModifier}}, {2, 5, 7}, 7},
      {"then a shift-click makes the range", {2, 5}, false, true,
       {{7, Qt::ControlModifier}, {9, Qt::ShiftModifier}}, {7, 8, 9}, 9},
      {"avoid empty keeps the last item", {3}, true, true, {{3, Qt::ControlModifier}}, {3}, -1},
      {"avoid empty still adds", {3}, true, true, {{4, Qt::ControlModifier}}, {3, 4}, 4},
      {"a plain click replaces", {2, 5}, false, true, {{8, {}}}, {8}, 8},
      {"single selection: a click replaces", {2}, false, false, {{6, Qt::ShiftModifier}}, {6}, 6},
      {"single selection: command-click removes", {2}, false, false, {{2, Qt::ControlModifier}}, {}, -1},
  };
  for (const Case& c : cases) {
    browser.setAvoidEmptySelection(c.avoidEmpty);
    browser.setAllowsMultipleSelection(c.multiple);
    // The rows share one browser, so the empty cell is clicked first to drop the anchor of the
    // previous row. setSelectedIndexes sets no anchor itself, as the rows expecting -1 show.
    QTest::mouseClick(&browser, Qt::LeftButton, {}, centreOf(12));  // no selection, no anchor
    browser.setSelectedIndexes(c.start);
    for (const Step& s : c.steps) click(s.index, s.modifiers);
    EXPECT_EQ(browser.selectedIndexes(), c.expected) << c.what;
    EXPECT_EQ(browser.lastAddedIndex(), c.anchor) << c.what;
  }
}

// Avoid-empty protects the last item from a command-click, as the table above shows, but not from
// a click that hits no item.
TEST_F(BrowserTest, AClickBelowTheLastItemClearsEvenWithAvoidEmpty) {
  browser.setAvoidEmptySelection(true);
  click(3);
  ASSERT_EQ(browser.selectedIndexes(), IndexSet{3});
  // The last row holds items 10 and 11; the cell after them is empty.
  QTest::mouseClick(&browser, Qt::LeftButton, {}, centreOf(12));
  EXPECT_TRUE(browser.selectedIndexes().isEmpty());
  EXPECT_EQ(browser.lastAddedIndex(), -1);
}

TEST_F(BrowserTest, DoubleClickReportsTheLastSelectedItem) {
  // A double click as Qt delivers it: press, release, double-click press, release.
  click(4);
  EXPECT_TRUE(source.doubleClicks.isEmpty());
  QTest::mouseDClick(&browser, Qt::LeftButton, {}, centreOf(4));
  QTest::mouseRelease(&browser, Qt::LeftButton, {}, centreOf(4));
  EXPECT_EQ(source.doubleClicks, QList<quint32>{4});
  click(4);
  EXPECT_EQ(source.doubleClicks.size(), 1);
}

TEST_F(BrowserTest, KeysMoveTheSelection) {
  // Any key with an empty selection selects item 0 and does nothing else.
  key(Qt::Key_A);
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{0});
  EXPECT_TRUE(source.keys.isEmpty());

  // Left and right step by 1, up and down by the 5 columns, and the target is held within 0 to 11:
  // 9 + 5 = 14 becomes 11, and 2 - 5 becomes 0. With shift the items between the old and new
  // position are selected as well, so up from 8 reaches 3 and selects 3 to 8.
  struct Case {
    quint32 from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    IndexSet expected;
  } cases[] = {
      {11, Qt::Key_Right, {}, {11}},  // clamped at the last item
      {2, Qt::Key_Up, {}, {0}},       // up in the first row: item 0
      {2, Qt::Key_Down, {}, {7}},
      {7, Qt::Key_Left, {}, {6}},
      {9, Qt::Key_Down, {}, {11}},    // clamped
      {2, Qt::Key_Right, Qt::ShiftModifier, {2, 3}},
      {8, Qt::Key_Up, Qt::ShiftModifier, {3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    click(c.from);
    key(c.key, c.modifiers);
    EXPECT_EQ(browser.selectedIndexes(), c.expected) << c.from << " " << c.key;
  }
  // Item 5 lies in the range 3 to 8 left by the last row, so this click keeps the whole range.
  // That is enough here: the selection must merely not be empty, or the first key would select
  // item 0 instead of reaching the delegate.
  click(5);
  key(Qt::Key_A);
  key(Qt::Key_Space);
  key(Qt::Key_Escape);
  // The delegate gets numeric codes, not Qt::Key values: 0 for A, 49 for Space, 53 for Escape. The
  // exact list also shows that the arrow keys of the table were not passed on.
  EXPECT_EQ(source.keys, (QList<quint16>{0, 49, 53}));  // other keys go to the delegate
}

// The browser asks, the data source answers, and the selection is cleared after a yes but kept
// after a no. FakeSource records the request without dropping items, so item 6 can still be
// clicked further down.
TEST_F(BrowserTest, DeleteGoesThroughTheDataSource) {
  click(3);
  click(4, Qt::ControlModifier);
  key(Qt::Key_Backspace);
  EXPECT_TRUE(source.removed.isEmpty());  // deleting is off
  EXPECT_FALSE(browser.validateUserInterfaceItem(QStringLiteral("delete:")));
  browser.setAllowsDeleting(true);
  EXPECT_TRUE(browser.validateUserInterfaceItem(QStringLiteral("delete:")));
  EXPECT_TRUE(browser.validateUserInterfaceItem(QStringLiteral("copy:")));
  key(Qt::Key_Backspace);
  ASSERT_EQ(source.removed.size(), 1);
  EXPECT_EQ(source.removed[0], (IndexSet{3, 4}));
  EXPECT_TRUE(browser.selectedIndexes().isEmpty());
  // Deleting is still allowed here; the command is off because nothing is selected any more.
  EXPECT_FALSE(browser.validateUserInterfaceItem(QStringLiteral("delete:")));

  source.removeAnswer = false;
  click(6);
  key(Qt::Key_Delete);  // forward delete
  EXPECT_EQ(source.removed.size(), 2);
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{6});  // refused: kept
}

TEST_F(BrowserTest, ContextMenuSelectsTheClickedItem) {
  click(2);
  QContextMenuEvent none(QContextMenuEvent::Mouse, centreOf(5), browser.mapToGlobal(centreOf(5)));
  QApplication::sendEvent(&browser, &none);
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{2});  // no menus from the delegate: nothing

  source.givesMenus = true;
  source.menu.addAction(QStringLiteral("Reveal"));
  // With selectOnMenu on, item 5 replaces {2}, a click inside {2, 5} keeps both, and the empty
  // cell clears the selection. With it off, {2} stays, yet indexOfItemForMenu still names the
  // clicked item 7.
  struct Case {
    quint32 index;
    bool selectOnMenu;
    IndexSet before, after;
    quint64 menuItem;
  } cases[] = {
      {5, true, {2}, {5}, 5},
      {5, true, {2, 5}, {2, 5}, 5},  // already selected: kept
      {12, true, {2}, {}, kImageBrowserNotFound},
      {7, false, {2}, {2}, 7},
  };
  for (const Case& c : cases) {
    browser.setSelectItemWhenShowingMenu(c.selectOnMenu);
    browser.setSelectedIndexes(c.before);
    QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(c.index), browser.mapToGlobal(centreOf(c.index)));
    QApplication::sendEvent(&browser, &event);
    EXPECT_EQ(browser.selectedIndexes(), c.after) << c.index;
    EXPECT_EQ(browser.indexOfItemForMenu(), c.menuItem) << c.index;
    // The menu is still open when sendEvent returns, so showing it must not block. It is hidden
    // again to let the next row prove that it opens anew.
    EXPECT_TRUE(source.menu.isVisible());
    source.menu.hide();
  }
}

// The viewport has to stay wide enough for five columns: 2 then moves to 7, and 7 to 12, clamped
// to 11. Three rows of 182 make 546 points against a height of 300, so the last row starts out of
// sight.
TEST_F(BrowserTest, ArrowKeysScrollTheItemIntoView) {
  QScrollArea area;
  area.resize(830, 300);
  area.setWidgetResizable(true);
  browser.hide();
  area.setWidget(&browser);
  area.show();
  QApplication::processEvents();
  click(2);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{11});
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
  // setWidget gave the browser to the scroll area, which would delete it on leaving this scope. It
  // is a member of the fixture, so it has to be taken back first.
  area.takeWidget();
}

namespace {
// Collects what the browser hands to the drag seam.
struct DragSeam {
  int starts = 0;
  QStringList formats;
  IndexSet archived;
  QSize imageSize;
  // Runs inside the starter, while the browser is still in its own drag. Tests send the enter,
  // move and drop events from here to play the target side.
  std::function<void(QMimeData*)> whileDragging;
  // Takes the place of a real drag, which would run an event loop of its own. The mime data is
  // examined during the call and the fields keep the findings for later checks. The lambda points
  // to this seam, so no drag may start once the seam is gone.
  QVImageBrowser::DragStarter starter() {
    return [this](QMimeData* data, const QImage& image, QPoint) {
      ++starts;
      formats = data->formats();
      indexSetFromArchive(data->data(QString::fromLatin1(kImageBrowserInternalDragDropType)), &archived);
      imageSize = image.size();
      if (whileDragging) whileDragging(data);
      return Qt::MoveAction;
    };
  }
};
}  // namespace

TEST_F(BrowserTest, ADragStartsPastFivePointsOncePerMouseDown) {
  DragSeam seam;
  browser.setDragStarter(seam.starter());
  browser.setAllowsReordering(true);
  click(1);
  click(3, Qt::ControlModifier);
  const QPoint start = centreOf(3);
  // Item 3 is already selected, so this plain press keeps {1, 3} and both items travel.
  QTest::mousePress(&browser, Qt::LeftButton, {}, start);
  QTest::mouseMove(&browser, start + QPoint(4, 0));
  EXPECT_EQ(seam.starts, 0);  // 4 points: no drag
  QTest::mouseMove(&browser, start + QPoint(0, 6));
  EXPECT_EQ(seam.starts, 1);
  QTest::mouseMove(&browser, start + QPoint(0, 12));
  EXPECT_EQ(seam.starts, 1);  // once per mouse-down
  EXPECT_TRUE(seam.formats.contains(QString::fromLatin1(kImageBrowserInternalDragDropType)));
  EXPECT_EQ(seam.archived, (IndexSet{1, 3}));
  // The rectangle spans columns 1 to 3, with item 2's place in between. At this width there is no
  // spacing, so the drag image is 3 × 162 = 486 by 182.
  const Rect united = browser.rectForIndex(1).united(browser.rectForIndex(3));
  EXPECT_EQ(seam.imageSize, QSize(int(united.size.width), int(united.size.height)));
  QTest::mouseRelease(&browser, Qt::LeftButton, {}, start + QPoint(0, 12));

  // The data source's own data travels too.
  source.writeAnswer = true;
  QTest::mousePress(&browser, Qt::LeftButton, {}, start);
  QTest::mouseMove(&browser, start + QPoint(6, 0));
  EXPECT_EQ(seam.starts, 2);
  EXPECT_TRUE(seam.formats.contains(QStringLiteral("application/x-test-items")));
}

TEST_F(BrowserTest, NoDataNoDrag) {
  DragSeam seam;
  browser.setDragStarter(seam.starter());
  click(2);
  const QPoint start = centreOf(2);
  QTest::mousePress(&browser, Qt::LeftButton, {}, start);
  // 20 points is well past the threshold, so it is the missing data that holds the drag back.
  QTest::mouseMove(&browser, start + QPoint(20, 0));
  EXPECT_EQ(seam.starts, 0);  // reordering off and the data source wrote nothing
}

TEST_F(BrowserTest, ReorderingByDragAndDrop) {
  DragSeam seam;
  browser.setDragStarter(seam.starter());
  browser.setAllowsReordering(true);
  // The half of the cell that is hit decides the gap. x = 4 × 162 + 20 = 668 is left of the middle
  // of cell 4 at 729, giving gap 4; x = 2 × 162 + 120 = 444 is right of the middle of cell 2 at
  // 405, giving gap 3. The last point lies in empty cell 13 and is held to the item count, 12.
  struct Case {
    const char* what;
    QPoint dropAt;  // widget coordinates
    quint32 gap;
    IndexSet selectionAfter;
  } cases[] = {
      {"onto the left half of item 4", QPoint(4 * 162 + 20, 90), 4, {4, 5}},
      {"onto the right half of item 2", QPoint(2 * 162 + 120, 90), 3, {3, 4}},
      {"past the last item", QPoint(3 * 162 + 80, 2 * 182 + 90), 12, {11}},
  };
  for (const Case& c : cases) {
    source.moves.clear();
    click(1);
    click(2, Qt::ControlModifier);
    seam.whileDragging = [&](QMimeData* data) {
      QDragEnterEvent enter(c.dropAt, Qt::MoveAction, data, Qt::LeftButton, {});
      QApplication::sendEvent(&browser, &enter);
      EXPECT_TRUE(enter.isAccepted()) << c.what;
      QDragMoveEvent move(c.dropAt, Qt::MoveAction, data, Qt::LeftButton, {});
      QApplication::sendEvent(&browser, &move);
      EXPECT_TRUE(move.isAccepted()) << c.what;
      EXPECT_TRUE(browser.currentlyShowsDragDestination());
      EXPECT_EQ(browser.currentDragDestinationIndex(), qint32(c.gap)) << c.what;
      QDropEvent drop(c.dropAt, Qt::MoveAction, data, Qt::LeftButton, {});
      QApplication::sendEvent(&browser, &drop);
      EXPECT_TRUE(drop.isAccepted()) << c.what;
    };
    const QPoint start = centreOf(2);
    QTest::mousePress(&browser, Qt::LeftButton, {}, start);
    // Moving past the threshold calls the starter, so enter, move and drop have been handled by
    // the time mouseMove returns.
    QTest::mouseMove(&browser, start + QPoint(10, 0));
    ASSERT_EQ(source.moves.size(), 1) << c.what;
    EXPECT_EQ(source.moves[0].first, (IndexSet{1, 2})) << c.what;
    EXPECT_EQ(source.moves[0].second, c.gap) << c.what;
    // The moved items are selected from the gap onwards: gap 4 gives {4, 5}. Gap 12 lies behind
    // the last item, so the selection ends up on index 11.
    EXPECT_EQ(browser.selectedIndexes(), c.selectionAfter) << c.what;  // never past the items
    EXPECT_FALSE(browser.currentlyShowsDragDestination());
  }
  // A refused move keeps the selection.
  source.moveAnswer = false;
  seam.whileDragging = [&](QMimeData* data) {
    // x = 20 is in the left half of item 0, so a granted move would leave item 0 selected. Finding
    // {5} afterwards shows that the refusal was respected.
    QDropEvent drop(QPoint(20, 90), Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &drop);
    EXPECT_FALSE(drop.isAccepted());
  };
  click(5);
  QTest::mousePress(&browser, Qt::LeftButton, {}, centreOf(5));
  QTest::mouseMove(&browser, centreOf(5) + QPoint(10, 0));
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{5});
}

namespace {
// Gives a definite answer at each step and notes the steps in order. Perform also notes the
// payload, which shows that the sender's data arrives intact.
struct RecordingDraggingDelegate : QVImageBrowserDraggingDelegate {
  QStringList calls;
  std::optional<Qt::DropAction> draggingEntered(const QVImageBrowserDragInfo&) override {
    calls << QStringLiteral("entered");
    return Qt::CopyAction;
  }
  std::optional<Qt::DropAction> draggingUpdated(const QVImageBrowserDragInfo&) override {
    calls << QStringLiteral("updated");
    return Qt::CopyAction;
  }
  std::optional<bool> performDragOperation(const QVImageBrowserDragInfo& info) override {
    calls << QStringLiteral("perform ") + QString::fromUtf8(info.mimeData->data(QStringLiteral("application/x-test-file")));
    return true;
  }
  bool concludeDragOperation(const QVImageBrowserDragInfo&) override {
    calls << QStringLiteral("conclude");
    return true;
  }
};
}  // namespace

TEST_F(BrowserTest, DropsFromElsewhereGoToTheDraggingDelegate) {
  QMimeData files;
  files.setData(QStringLiteral("application/x-test-file"), "file:///tmp/a.png");
  QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &refused);
  EXPECT_FALSE(refused.isAccepted());  // no dragging delegate

  auto delegate = std::make_shared<RecordingDraggingDelegate>();
  browser.setDraggingDelegate(delegate);
  delegate.reset();  // the browser keeps it
  // The raw pointer stays valid because the browser still shares ownership of the delegate after
  // the local reference is dropped.
  auto* kept = static_cast<RecordingDraggingDelegate*>(browser.draggingDelegate().get());
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(100, 20), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &move);
  // x = 100 is right of the middle of cell 0 at 81, so the gap is 1. The position is tracked for
  // drags from elsewhere too.
  EXPECT_EQ(browser.currentDragDestinationIndex(), 1);
  QDropEvent drop(QPoint(100, 20), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(kept->calls, (QStringList{"entered", "updated", "perform file:///tmp/a.png", "conclude"}));
  EXPECT_TRUE(source.moves.isEmpty());

  // The internal type alone from elsewhere is not for the delegate.
  QMimeData internal;
  // The reordering test has this type accepted because the browser started that drag itself. The
  // type alone does not make a drag internal.
  internal.setData(QString::fromLatin1(kImageBrowserInternalDragDropType), archivedIndexSet(IndexSet{1}));
  QDragEnterEvent foreign(QPoint(20, 20), Qt::MoveAction, &internal, Qt::LeftButton, {});
  QApplication::sendEvent(&browser, &foreign);
  EXPECT_FALSE(foreign.isAccepted());
}

namespace {
class SelectionModel : public Object {
  TVX_OBJECT(SelectionModel, Object)
 public:
  QVariantList chosen;
};
// Index sets to lists of item names and back.
class NamesTransformer : public ui::ValueTransformer {
 public:
  QVariant transformedValue(const QVariant& v) const override {
    IndexSet set;
    // Skips the five characters of "Item ", so "Item 4" gives index 4. Text that is not a number
    // would give 0, which is what toInt returns on failure.
    for (const QVariant& name : v.toList()) set.add(name.toString().mid(5).toInt());
    return QVariant::fromValue(set);
  }
  bool allowsReverseTransformation() const override { return true; }
  QVariant reverseTransformedValue(const QVariant& v) const override {
    QVariantList names;
    for (qsizetype i : v.value<IndexSet>()) names << QStringLiteral("Item %1").arg(i);
    return names;
  }
};
}  // namespace

TVX_DEFINE_CLASS(SelectionModel) {
  b.computed("chosen", [](const SelectionModel& m) { return QVariant(m.chosen); },
             [](SelectionModel& m, const QVariant& v) {
               // The assignment sits between the two notifications so that observers, the
               // browser's binding among them, learn of the change.
               m.willChangeValueForKey(QStringLiteral("chosen"));
               m.chosen = v.toList();
               m.didChangeValueForKey(QStringLiteral("chosen"));
             });
}

TEST_F(BrowserTest, SelectionIsPushedBackThroughAReversibleTransformer) {
  ui::ValueTransformer::setValueTransformer(QStringLiteral("NamesTransformer"), std::make_shared<NamesTransformer>());
  auto model = create<SelectionModel>();
  // Written directly, without a notification: bind itself has to fetch the starting value.
  model->chosen = {QStringLiteral("Item 4")};
  browser.bindings().bind(QStringLiteral("selectedIndexes"), model, QStringLiteral("chosen"),
                          {{QString::fromLatin1(ui::kValueTransformerNameBindingOption), QStringLiteral("NamesTransformer")}});
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{4});  // the bound value comes in
  click(6);
  click(8, Qt::ControlModifier);
  EXPECT_EQ(model->chosen, (QVariantList{QStringLiteral("Item 6"), QStringLiteral("Item 8")}));
  model->setValueForKey(QVariantList{QStringLiteral("Item 1")}, QStringLiteral("chosen"));
  EXPECT_EQ(browser.selectedIndexes(), IndexSet{1});
  // Unbinding comes first, while the model is still alive and the transformer is still registered
  // under its name.
  browser.bindings().unbind(QStringLiteral("selectedIndexes"));
  ui::ValueTransformer::setValueTransformer(QStringLiteral("NamesTransformer"), nullptr);
}

TEST_F(BrowserTest, SelectAllAndShift) {
  // Turning multiple selection off limits clicks, not calls: selectAll still takes the 12 items
  // and setSelectedIndexes accepts three.
  browser.setAllowsMultipleSelection(false);
  browser.selectAll();
  EXPECT_EQ(browser.selectedIndexes(), IndexSet::range(0, 12));
  browser.setSelectedIndexes(IndexSet{1, 4, 6});
  // The start index itself moves too: 4 becomes 7 and 6 becomes 9, while 1 lies below the start
  // and stays.
  browser.shiftSelectedIndexesHigherThan(4, 3);
  EXPECT_EQ(browser.selectedIndexes(), (IndexSet{1, 7, 9}));
}
