// The main window's pane base (creation order, label auto-height, the nib) and the sidebar's
// views: items, data source, row drawing, the pane container and the split view.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "frontend/MainWindowViews.h"
#include "frontend/TavoluxBasePaneController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ViewBuilders.h"
#include "../support/lib/TestSupport.h"

namespace tvx {
namespace {

// ---- label auto-height on frames -----------------------------------------------------------------------

TEST(LabelAutoHeightTest, FramesTable) {
  // Label at index 0, top edge at y = 320. Others: below it (left and far right), touching its
  // top edge, above it.
  const QList<Rect> start = {Rect(20, 300, 200, 20), Rect(20, 250, 100, 24), Rect(400, 100, 50, 20),
                             Rect(240, 300, 80, 20), Rect(20, 340, 100, 20)};
  // Each case holds the label's new height, whether the label must leave the others alone, and the
  // frames expected afterwards. The top edge stays at 320, so height 40 puts the label's origin at
  // 320 - 40 = 280, and the views below go down by the 20 gained: 250 becomes 230 and 100 becomes
  // 80. Height 14 frees 6, so the same views rise to 256 and 106.
  const struct {
    const char* what;
    float height;
    bool movesNothing;
    QList<Rect> expected;
  } cases[] = {
      {"two lines push the views below", 40, false,
       {Rect(20, 280, 200, 40), Rect(20, 230, 100, 24), Rect(400, 80, 50, 20), Rect(240, 300, 80, 20),
        Rect(20, 340, 100, 20)}},
      {"shrinking pulls them up", 14, false,
       {Rect(20, 306, 200, 14), Rect(20, 256, 100, 24), Rect(400, 106, 50, 20), Rect(240, 300, 80, 20),
        Rect(20, 340, 100, 20)}},
      {"tag 1000 moves nothing", 40, true,
       {Rect(20, 280, 200, 40), Rect(20, 250, 100, 24), Rect(400, 100, 50, 20), Rect(240, 300, 80, 20),
        Rect(20, 340, 100, 20)}},
      {"height 0 changes nothing", 0, false, start},
      {"the height it has moves nothing", 20, false, start},
  };
  for (const auto& c : cases) {
    // The function changes the list in place, so each case works on a fresh copy of the start
    // frames.
    QList<Rect> frames = start;
    resizeFrameToHeightAndMoveFramesBelow(frames, 0, c.height, c.movesNothing);
    EXPECT_EQ(frames, c.expected) << c.what;
  }
  // A view whose top edge equals the label's top stays even when it starts lower.
  QList<Rect> frames = {Rect(0, 100, 100, 20), Rect(200, 90, 40, 30)};
  // Both top edges are at 120: 100 + 20 for the label and 90 + 30 for the other view. Tops are
  // compared, not origins, so the second frame stays although its origin is 10 lower.
  resizeFrameToHeightAndMoveFramesBelow(frames, 0, 50, false);
  EXPECT_EQ(frames[1], Rect(200, 90, 40, 30));
}

// ---- the pane on a nib -----------------------------------------------------------------------------------

struct Calls {
  // The pane keeps a reference to this record instead of owning it, so calls made while the pane
  // is being destroyed can still be read afterwards.
  QStringList order;
};

// A pane that writes its hook calls into a shared list, so that a test can compare their order. It
// also makes the base class's nib accessor public, through which the tests reach the outlets.
class RecordingPane : public TavoluxBasePaneController {
 public:
  RecordingPane(Calls& calls, QString nib) : calls_(calls), nib_(std::move(nib)) {}
  // Releasing has to happen in this destructor: once the base class's destructor runs, a virtual
  // call no longer reaches the overrides here and removeObservers would go unrecorded.
  ~RecordingPane() override { releasePane(); }
  QString nibName() const override { return nib_; }
  using TavoluxBasePaneController::nib;

 protected:
  void nibDidLoad() override {
    calls_.order << "nibDidLoad";
    // The base version must still run, since the override only adds the record in front of it.
    TavoluxBasePaneController::nibDidLoad();
  }
  void installObservers() override { calls_.order << "installObservers"; }
  void removeObservers() override { calls_.order << "removeObservers"; }

 private:
  Calls& calls_;
  QString nib_;
};

// Overrides nothing, not even nibName, so it serves as the pane that has no nib and as a plain
// class to register for the sidebar items.
class BarePane : public TavoluxBasePaneController {};

// The height tests depend on this text wrapping at a label width of 200. A text that fits on one
// line would give no growth to measure.
constexpr const char* kLongText =
    "This sentence is long enough that it cannot fit on one line of a label this narrow, so it wraps.";

// A 400 × 300 view: a wrapping label at the top (20, 20, 200, 20 in Qt's coordinates), a
// button under it, a button beside it at the same top, and a tagged label lower down.
ui::NibContents paneNib(Object*) {
  ui::NibContents nib;
  // The child widgets get this view as their parent and are deleted with it. The outlets below are
  // plain pointers to them, valid only as long as the view is.
  auto* view = new QWidget;
  view->resize(400, 300);
  auto* label = new QLabel(QString::fromLatin1(kLongText), view);
  label->setWordWrap(true);
  // The label ends at y = 40 and the next button starts at 50. If the text needs 20 + g in height,
  // everything whose top lies under the label's top has to move down by g.
  label->setGeometry(20, 20, 200, 20);
  auto* below = new QPushButton(QStringLiteral("Below"), view);
  below->setGeometry(20, 50, 100, 24);
  auto* beside = new QPushButton(QStringLiteral("Beside"), view);
  // Its top is at 20, the same as the label's, and it is 4 taller than the label. It stays in
  // place because only the top edges decide.
  beside->setGeometry(240, 20, 100, 24);
  auto* tagged = new QLabel(QString::fromLatin1(kLongText), view);
  tagged->setWordWrap(true);
  // The tag goes in as a dynamic property. It stops the label from pushing others, but not from
  // growing or from being pushed itself.
  tagged->setProperty("tag", kLabelMovesNothingTag);
  tagged->setGeometry(20, 200, 200, 20);
  auto* last = new QPushButton(QStringLiteral("Last"), view);
  // This button lies below both labels, so its final position tells whose growth was passed on:
  // only the first label's may show up here.
  last->setGeometry(20, 260, 100, 24);
  nib.topLevel = view;
  // The names are the keys by which the tests fetch the widgets through outlet, so both sides must
  // use the same spelling.
  nib.outlets = {{"label", label}, {"below", below}, {"beside", beside}, {"tagged", tagged}, {"last", last}};
  return nib;
}

class PaneBaseTest : public ::testing::Test {
 protected:
  // The builder is registered by name for the length of one test and taken out again in TearDown,
  // so the name does not stay behind for other tests. A RecordingPane finds this nib by returning
  // the same name from nibName.
  void SetUp() override { ui::registerViewBuilder(QStringLiteral("TestPane"), paneNib); }
  void TearDown() override { ui::unregisterViewBuilder(QStringLiteral("TestPane")); }
  Calls calls_;
};

TEST_F(PaneBaseTest, CreationAndFreeingOrder) {
  {
    RecordingPane pane(calls_, QStringLiteral("TestPane"));
    pane.init();
    // The second init must do nothing: the expected list below has each hook once.
    pane.init();
    ASSERT_NE(pane.view(), nullptr);
    EXPECT_EQ(pane.nib().topLevel, pane.view());
    EXPECT_EQ(calls_.order, (QStringList{"nibDidLoad", "installObservers"}));
    // The pane is released here and again by its destructor at the end of the block. The final
    // list holds a single removeObservers, so a repeated release must not remove the observers
    // twice.
    pane.releasePane();
  }
  EXPECT_EQ(calls_.order, (QStringList{"nibDidLoad", "installObservers", "removeObservers"}));
}

TEST_F(PaneBaseTest, LabelsTakeTheHeightTheirTextNeeds) {
  RecordingPane pane(calls_, QStringLiteral("TestPane"));
  pane.init();
  const auto& n = pane.nib();
  auto* label = n.outlet<QLabel>("label");
  // The growth is measured instead of written down, because the height of a line depends on the
  // font in use. The later positions are all derived from this value.
  const int grown = label->height() - 20;
  ASSERT_GT(grown, 10) << "the long text takes more than one line";
  EXPECT_EQ(label->y(), 20) << "the top edge stays";
  EXPECT_EQ(n.outlet<QWidget>("below")->y(), 50 + grown);
  EXPECT_EQ(n.outlet<QWidget>("beside")->y(), 20) << "a control at the label's top edge stays";
  auto* tagged = n.outlet<QLabel>("tagged");
  EXPECT_EQ(tagged->y(), 200 + grown) << "moved by the first label";
  EXPECT_GT(tagged->height(), 20) << "a tagged label grows too";
  // The tagged label has grown as well, but the button under it moved only by the first label's
  // growth. Adding the tagged label's own growth would put it lower than 260 + grown.
  EXPECT_EQ(n.outlet<QWidget>("last")->y(), 260 + grown) << "the tagged label moves nothing";

  // A label that already fits moves nothing when the view is resized; a longer text is taken
  // up by the next resize.
  pane.view()->show();
  // The view has to be shown first, because a hidden widget gets its resize event only when it is
  // shown, and the label heights are worked out again on a resize.
  const QRect belowBefore = n.outlet<QWidget>("below")->geometry();
  pane.view()->resize(420, 300);
  EXPECT_EQ(n.outlet<QWidget>("below")->geometry(), belowBefore);
  const int heightBefore = label->height();
  label->setText(QString::fromLatin1(kLongText) + QString::fromLatin1(kLongText));
  // Setting the text alone is not what the test relies on. This resize makes the pane measure the
  // doubled text, and the button below then moves by exactly the height the label gains.
  pane.view()->resize(400, 320);
  const int more = label->height() - heightBefore;
  EXPECT_GT(more, 10);
  EXPECT_EQ(n.outlet<QWidget>("below")->geometry(), belowBefore.translated(0, more));
}

TEST_F(PaneBaseTest, RequiredSizeKeepsWidthAndAddsTheTextHeight) {
  // The label is 40 high but its text needs one line, so the result is the font's line height
  // rounded up to a whole number, with the width of 300 kept. An empty text gives height 0, which
  // the frame function treats as no change, so an empty label does not collapse.
  QLabel one(QStringLiteral("One line"));
  one.setGeometry(0, 0, 300, 40);
  const Size s = TavoluxBasePaneController::requiredSizeForTextField(one);
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, float(std::ceil(QFontMetricsF(one.font()).height())));
  QLabel empty;
  empty.setGeometry(0, 0, 300, 40);
  EXPECT_EQ(TavoluxBasePaneController::requiredSizeForTextField(empty).height, 0) << "nothing to change";
}

TEST_F(PaneBaseTest, APaneWithoutNibNameReportsItAndLoadsNoView) {
  // The capture has to exist before init, because the message about the missing nib name is logged
  // during that call.
  LogCapture log;
  BarePane pane;
  pane.init();
  EXPECT_EQ(pane.view(), nullptr);
  EXPECT_TRUE(log.contains(QStringLiteral("TavoluxBasePane nibName is supposed to be overwritten")));
  EXPECT_FALSE(pane.isValidRequestForSendType("NSFilenamesPboardType", {}));
  EXPECT_FALSE(pane.acceptsPreviewPanelControl(nullptr));
}

TEST_F(PaneBaseTest, PaneClassesByName) {
  registerPaneClass(QStringLiteral("TestRecordingPane"),
                    [this] { return std::make_unique<RecordingPane>(calls_, QStringLiteral("TestPane")); });
  // Making a pane by class name only constructs it. The caller must still call init before there
  // is a view.
  auto pane = makePaneOfClass(QStringLiteral("TestRecordingPane"));
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->view(), nullptr) << "made, not yet initialised";
  LogCapture log;
  // An unknown name gives an empty pointer and a log line with that name, so callers have to check
  // the result.
  EXPECT_FALSE(makePaneOfClass(QStringLiteral("NoSuchPane")));
  EXPECT_TRUE(log.contains(QStringLiteral("NoSuchPane")));
}

// ---- sidebar ------------------------------------------------------------------------------------------

Image squareIcon(float side, QColor colour) {
  // Draws a filled disc that touches the sides of the square, on a transparent ground. The centre
  // is opaque and the corners are clear, which lets the silhouette test tell the shape from its
  // surroundings.
  const int n = int(side);
  QImage pixels(n, n, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  QPainter p(&pixels);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(0, 0, side, side));
  // The painter has to be finished with the pixels before they are handed on as an image.
  p.end();
  return Image::fromQImage(pixels);
}

TEST(SidebarTest, IconRectangleRule) {
  // The icon is centred on x = 22 and on the middle of the row. In a row 32 high, an icon 24 wide
  // starts at 22 - 12 = 10 and (32 - 24) / 2 = 4. One 16 wide in the row at y = 64 starts at 14
  // and 64 + 8 = 72.
  const struct {
    Rect row;
    float iconWidth;
    Rect expected;
  } cases[] = {
      {Rect(0, 0, 150, 32), 24, Rect(10, 4, 24, 24)},
      {Rect(0, 64, 150, 32), 16, Rect(14, 72, 16, 16)},
      // 23 wide: the square (10.5, 4.5, 23, 23) made integral is 24 wide, so the icon's width wins.
      {Rect(0, 0, 150, 32), 23, Rect(10, 4, 23, 23)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MenuItem::iconRect(c.row, Size(c.iconWidth, c.iconWidth)), c.expected) << c.iconWidth;
  // The text starts at x = 41 and takes the rest of the row, 150 - 41 = 109. It is centred in
  // height: 32 + (32 - 16) / 2 = 40.
  EXPECT_EQ(MenuItem::textRect(Rect(0, 32, 150, 32), 16), Rect(41, 40, 109, 16));
}

TEST(SidebarTest, ItemsAndDataSource) {
  // The class must be known by this name before the item's ownerClass is read. The unregistered
  // name further down gives an empty ownerClass.
  registerPaneClass(QStringLiteral("SidebarTestPane"), [] { return std::make_unique<BarePane>(); });
  MenuItem item(QStringLiteral("Video"), squareIcon(24, Qt::red), QStringLiteral("SidebarTestPane"));
  EXPECT_EQ(item.ownerClass(), QStringLiteral("SidebarTestPane"));
  EXPECT_TRUE(item.icon().isFlipped());
  // The selected icon keeps the transparency of the original but turns its colour white. Pixel
  // (12, 12) lies in the middle of the red disc and (0, 0) outside it.
  const QImage white = item.selectedIcon().qimage();
  ASSERT_EQ(white.size(), QSize(24, 24));
  EXPECT_EQ(white.pixel(12, 12), qRgba(255, 255, 255, 255)) << "white inside the icon's shape";
  EXPECT_EQ(qAlpha(white.pixel(0, 0)), 0) << "transparent where the icon is";
  EXPECT_TRUE(MenuItem(QStringLiteral("X"), {}, QStringLiteral("NotAPane")).ownerClass().isEmpty());

  // The source takes ownership of the items, while the model is only given a pointer to the
  // source. It is declared before the model and so outlives it.
  MenuDataSource source;
  source.addMenuItem(std::make_unique<MenuItem>(QStringLiteral("A"), Image(), QString()));
  source.addMenuItem(std::make_unique<MenuItem>(QStringLiteral("B"), Image(), QString()));
  EXPECT_EQ(source.numberOfChildrenOfItem(), 2);
  EXPECT_EQ(source.child(1)->name(), QStringLiteral("B"));
  // An index outside the list, on either side, gives null instead of an item. With two items, -1
  // and 2 are the nearest such values.
  EXPECT_EQ(source.child(-1), nullptr);
  EXPECT_EQ(source.child(2), nullptr);
  MenuDataSourceModel model;
  model.setDataSource(&source);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0) << "no item expands";
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid()) << "rows draw themselves";
}

// Compares red, green and blue separately and ignores alpha. The tolerance is the largest
// difference allowed in each channel, not their sum.
bool near(QRgb pixel, QColor colour, int tolerance = 3) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST(SidebarTest, SelectedRowAndBackgroundPixels) {
  MenuDataSource source;
  for (const char* name : {"Video", "Audio", "Mouse"})
    source.addMenuItem(std::make_unique<MenuItem>(QString::fromLatin1(name), squareIcon(24, Qt::darkGreen), QString()));
  MyOutlineView view;
  view.resize(160, 200);
  view.setDataSource(&source);
  view.selectRow(1);
  EXPECT_EQ(view.selectedRow(), 1);
  view.show();
  const QImage shot = view.viewport()->grab().toImage();
  // Row 1 covers the pixel lines from kRowHeight up to one before row 2 starts, so both its first
  // and its last line can be sampled.
  const int top = MyOutlineView::kRowHeight, bottom = 2 * MyOutlineView::kRowHeight - 1;
  // Right of the text, the selected row's ramp: its top colour just under the top line, its
  // bottom colour at the lines.
  EXPECT_TRUE(near(shot.pixel(150, top + 1), MyOutlineView::selectionTopColor(), 6)) << std::hex << shot.pixel(150, top + 1);
  // The line at the very top of the row has the ramp's bottom colour, not its top colour. That is
  // why the top colour is sampled one pixel lower, with a wider tolerance because the ramp has
  // already begun to change there.
  EXPECT_TRUE(near(shot.pixel(150, top), MyOutlineView::selectionBottomColor())) << std::hex << shot.pixel(150, top);
  EXPECT_TRUE(near(shot.pixel(150, bottom), MyOutlineView::selectionBottomColor())) << std::hex << shot.pixel(150, bottom);
  // The white silhouette in the selected row's icon, the green icon in the others.
  EXPECT_TRUE(near(shot.pixel(22, top + 16), Qt::white)) << std::hex << shot.pixel(22, top + 16);
  EXPECT_TRUE(near(shot.pixel(22, 16), QColor(Qt::darkGreen))) << std::hex << shot.pixel(22, 16);
  // Below the rows: the list's grey.
  EXPECT_TRUE(near(shot.pixel(80, 180), MyOutlineView::backgroundColor())) << std::hex << shot.pixel(80, 180);

  // Row -1 stands for no selection and clears the earlier one.
  view.selectRow(-1);
  EXPECT_EQ(view.selectedRow(), -1);
}

TEST(SidebarTest, MainViewRampAndTopShadow) {
  MainView view;
  view.resize(200, 100);
  const QImage shot = view.renderWhole().qimage();
  // Grey 0.8 at the bottom, 0.9 at the top, darkened by the shadow band along the top edge.
  EXPECT_NEAR(qRed(shot.pixel(100, 99)), 204, 2);
  EXPECT_NEAR(qRed(shot.pixel(100, 50)), 217, 2);
  EXPECT_NEAR(qRed(shot.pixel(100, 6)), 229, 2);
  EXPECT_LT(qRed(shot.pixel(100, 0)), 190) << "the shadow is darkest at the top edge";
}

TEST(SidebarTest, SplitViewKeepsTheSidebarWidthWithinItsLimits) {
  MySplitView split;
  auto* sidebar = new QWidget;
  auto* content = new QWidget;
  split.setSubviews(sidebar, content);
  split.resize(600, 400);
  // The sizes leave out the divider: 150 + 449 + 1 = 600. At a width of 800 the content gets 800 -
  // 150 - 1 = 649.
  split.setSizes({150, 449});
  split.show();
  EXPECT_EQ(sidebar->width(), 150);
  EXPECT_EQ(content->x(), 151) << "after the divider, 1 point thick";
  split.resize(800, 300);
  EXPECT_EQ(sidebar->width(), 150) << "the sidebar keeps its width";
  EXPECT_EQ(content->width(), 649);
  EXPECT_EQ(content->height(), 300);
  // Requests outside the limits are not refused but cut to the nearest limit, at the top here and
  // at the bottom with the 5 that follows.
  split.setSizes({400, 399});
  EXPECT_EQ(sidebar->width(), MySplitView::kMaximumSidebarWidth);
  split.setSizes({5, 794});
  EXPECT_EQ(sidebar->width(), MySplitView::kMinimumSidebarWidth);
  // The area reaches 3 points to each side of the content's left edge: 151 - 3 = 148, and it is 6
  // wide. It therefore covers the thin divider and a little of both panes, over the full height.
  EXPECT_EQ(MySplitView::additionalEffectiveRect(QRect(151, 0, 649, 300)), QRect(148, 0, 6, 300));
  auto* grip = split.findChild<QWidget*>(QStringLiteral("dividerGrip"));
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(split.count(), 2) << "the grip is not a subview";
  EXPECT_EQ(grip->geometry(), MySplitView::additionalEffectiveRect(content->geometry()));

  // Dragging inside the extra area moves the divider, within the sidebar's limits.
  split.setSizes({150, 649});
  // The press is at the middle of the 6 wide grip. Moving 30 to the left takes the sidebar from
  // 150 to 120.
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(3, 10));
  QTest::mouseMove(grip, QPoint(3 - 30, 10));
  EXPECT_EQ(sidebar->width(), 120);
  EXPECT_EQ(grip->geometry(), MySplitView::additionalEffectiveRect(content->geometry())) << "the area follows";
  // Positions are relative to the grip, which has moved along with the divider, so this drag of
  // 200 counts from the new place. It overshoots and the width stops at the maximum.
  QTest::mouseMove(grip, QPoint(3 + 200, 10));
  EXPECT_EQ(sidebar->width(), MySplitView::kMaximumSidebarWidth);
  QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(3 + 200, 10));
}

}  // namespace
}  // namespace tvx
