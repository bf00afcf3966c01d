// Chapter marks: the mark and the container's set with undo and notifications, the archive
// form, the label geometry of the ruler and the rows and actions of the overview.

#include "CompositionFixtures.h"
#include "composition/ChapterMarkPresentation.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionChapterMark.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

// Written with only the keys a test asks for (archives of older or damaged documents).
struct MarkKeys {
  bool name = true, time = true;
  double timeValue = 0;  // written in place of the mark's time with forceTime
  bool forceTime = false;
};
MarkKeys gKeys;

class PartialMark : public CompositionChapterMark {
  TVX_OBJECT(PartialMark, CompositionChapterMark)
 public:
  void encodeWithCoder(KeyedArchiver& coder) const override {
    CompositionUndoObject::encodeWithCoder(coder);
    if (gKeys.name) coder.encodeString(name(), QStringLiteral("name"));
    if (gKeys.time) coder.encodeFloat(float(gKeys.forceTime ? gKeys.timeValue : time().seconds()), QStringLiteral("time"));
  }
};
TVX_DEFINE_CLASS(PartialMark) {}

// Records where the overview moves the playhead.
class PlayheadWindow : public test::FakeWindowController {
 public:
  void setCurrentTime(CompositionTime t) override {
    now = t;
    ++moves;
  }
  int moves = 0;
};

const QString kMarksChanged = QStringLiteral("Tavolux_ChapterMarksChangedNotification");
const QString kMarkChanged = QStringLiteral("Tavolux_ChapterMarkChangedNotification");

class ChapterMarkTest : public test::DocumentFixture {
 protected:
  void SetUp() override {
    playhead = std::make_shared<PlayheadWindow>();
    window = playhead;
    DocumentFixture::SetUp();
  }
  void TearDown() override {
    gKeys = MarkKeys();
    DocumentFixture::TearDown();
  }
  Ref<CompositionChapterMark> mark(double t, const QString& name) {
    auto m = container->createChapterMarkAtTime(CompositionTime(t));
    m->setName(name);
    return m;
  }
  Ref<CompositionObjectsContainer> roundTrip(QString* error) {
    QString writeError;
    const QByteArray data = archivedDataWithRootObject(container, &writeError);
    EXPECT_TRUE(writeError.isEmpty()) << writeError.toStdString();
    return objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), error));
  }
  std::shared_ptr<PlayheadWindow> playhead;
};

TEST_F(ChapterMarkTest, ANewMarkAndItsSetters) {
  int* marksChanged = count(kMarksChanged, document.get());
  auto m = container->createChapterMarkAtTime(CompositionTime(2.5));
  EXPECT_EQ(*marksChanged, 1);
  EXPECT_EQ(m->name(), QStringLiteral("New Chapter"));
  EXPECT_EQ(m->time(), CompositionTime(2.5));
  EXPECT_EQ(m->document(), document);
  EXPECT_TRUE(container->hasChapterMarks());
  EXPECT_EQ(container->chapterMarks(), QList<Ref<CompositionChapterMark>>{m});

  int* markChanged = count(kMarkChanged, m.get());
  for (double refused : {-0.5, std::nan(""), double(INFINITY)}) {
    m->setTime(CompositionTime(refused));
    EXPECT_EQ(m->time(), CompositionTime(2.5)) << refused;
  }
  m->setTime(CompositionTime(0));
  EXPECT_EQ(m->time(), CompositionTime(0));
  EXPECT_EQ(*markChanged, 0);  // moving posts nothing
  m->setName(QStringLiteral("Intro"));
  EXPECT_EQ(*markChanged, 1);
  EXPECT_EQ(m->valueForKey(QStringLiteral("name")), QVariant(QStringLiteral("Intro")));

  auto early = container->createChapterMarkAtTime(CompositionTime(-3));
  EXPECT_EQ(early->time(), CompositionTime(0));
}

TEST_F(ChapterMarkTest, AddingUndoesAndRedoesThroughRemoval) {
  endPass();
  int* marksChanged = count(kMarksChanged, document.get());
  auto m = container->createChapterMarkAtTime(CompositionTime(4));
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_FALSE(container->hasChapterMarks());
  EXPECT_EQ(*marksChanged, 2);  // once for each change
  um->redo();
  EXPECT_EQ(container->chapterMarks(), QList<Ref<CompositionChapterMark>>{m});
  EXPECT_EQ(*marksChanged, 3);

  container->removeChapterMark(m);
  EXPECT_FALSE(container->hasChapterMarks());
  endPass();
  um->undo();
  EXPECT_EQ(container->chapterMarks(), QList<Ref<CompositionChapterMark>>{m});
  EXPECT_EQ(*marksChanged, 5);
}

TEST_F(ChapterMarkTest, TheSetHoldsAMarkOnce) {
  auto m = mark(1, QStringLiteral("a"));
  endPass();
  um->removeAllActions();
  int* marksChanged = count(kMarksChanged, document.get());
  container->addChapterMark(m);
  container->removeChapterMark(nullptr);
  EXPECT_EQ(container->chapterMarks().size(), 1);
  EXPECT_EQ(*marksChanged, 0);
  endPass();
  EXPECT_FALSE(um->canUndo());
}

TEST_F(ChapterMarkTest, MovesAndRenamesAreUndoneWithANotice) {
  auto m = mark(3, QStringLiteral("first"));
  endPass();
  int* markChanged = count(kMarkChanged, m.get());
  m->setTime(CompositionTime(7));  // a drag on the ruler
  endPass();
  m->setName(QStringLiteral("second"));
  endPass();
  um->undo();
  EXPECT_EQ(m->name(), QStringLiteral("first"));
  um->undo();
  EXPECT_EQ(m->time(), CompositionTime(3));
  // The rename; its undo (the setter and the restored-value notice); the move's undo.
  EXPECT_EQ(*markChanged, 1 + 2 + 1);
  um->redo();
  EXPECT_EQ(m->time(), CompositionTime(7));
}

TEST_F(ChapterMarkTest, MarksAreSortedByTime) {
  auto c = mark(9, QStringLiteral("c")), a = mark(1, QStringLiteral("a")), b = mark(4, QStringLiteral("b"));
  EXPECT_EQ(container->chronologicallySortedChapterMarks(), (QList<Ref<CompositionChapterMark>>{a, b, c}));
}

TEST_F(ChapterMarkTest, ArchiveRoundsTheTimeToSinglePrecision) {
  mark(12.3456789, QStringLiteral("Chapter one"));
  QString error;
  auto decoded = roundTrip(&error);
  ASSERT_TRUE(decoded) << error.toStdString();
  ASSERT_EQ(decoded->chapterMarks().size(), 1);
  auto m = decoded->chapterMarks().first();
  EXPECT_EQ(m->time().seconds(), 12.34567928314209);
  EXPECT_EQ(m->name(), QStringLiteral("Chapter one"));
  EXPECT_EQ(m->document(), nullptr);
  decoded->setDocument(document);  // the package reader hands the document on
  EXPECT_EQ(m->document(), document);
  endPass();
  m->setName(QStringLiteral("renamed"));
  endPass();
  um->undo();
  EXPECT_EQ(m->name(), QStringLiteral("Chapter one"));
}

struct KeysCase {
  MarkKeys keys;
  bool decodes;
  double time;
  bool hasName;
};

class ChapterMarkKeysTest : public ChapterMarkTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(ChapterMarkKeysTest, MissingAndUnusableKeys) {
  const KeysCase c = GetParam();
  auto m = alloc<PartialMark>();
  m->initWithDocument(document, CompositionTime(5));
  m->setName(QStringLiteral("kept"));
  container->addChapterMark(m);
  gKeys = c.keys;
  QString error;
  auto decoded = roundTrip(&error);
  ASSERT_EQ(bool(decoded), c.decodes) << error.toStdString();
  if (!c.decodes) return;
  auto d = decoded->chapterMarks().first();
  EXPECT_EQ(d->time().seconds(), c.time);
  EXPECT_EQ(d->name().isNull(), !c.hasName);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChapterMarkKeysTest,
    ::testing::Values(KeysCase{MarkKeys{true, true, -1, false}, true, 5.0, true},
                      KeysCase{MarkKeys{true, false, -1, false}, true, 0.0, true},
                      KeysCase{MarkKeys{false, true, -1, false}, true, 5.0, false},
                      KeysCase{MarkKeys{true, true, -2.0, true}, false, 0, false},
                      KeysCase{MarkKeys{true, true, INFINITY, true}, false, 0, false}));

// ---- ruler labels

struct LabelCase {
  const char* what;
  double second;       // the second mark's time (the first is at 0)
  float textWidth;     // of both labels
  bool dragging;
  float firstWidth, secondWidth;
};

class RulerLabelTest : public ChapterMarkTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(RulerLabelTest, LabelsAreCutBeforeTheNextMark) {
  const LabelCase c = GetParam();
  auto a = mark(0, QStringLiteral("a")), b = mark(c.second, QStringLiteral("b"));
  ChapterMarkRulerLayout layout;
  layout.cachedChapterMarks = ChapterMarkRulerLayout::recacheChapterMarks(*container);
  layout.pixelsPerSecond = 100;
  layout.rulerHeight = 40;
  layout.labelSize = [&](const QString&) { return Size(c.textWidth, 12); };
  if (c.dragging) layout.draggingChapterMark = b;
  EXPECT_FLOAT_EQ(layout.rectForMark(*a).width(), c.firstWidth) << c.what;
  EXPECT_FLOAT_EQ(layout.rectForMark(*b).width(), c.secondWidth) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, RulerLabelTest,
                         ::testing::Values(LabelCase{"wider than the gap", 0.5, 80, false, 44, 80},
                                           LabelCase{"narrower than the gap", 0.5, 30, false, 30, 30},
                                           LabelCase{"while dragging", 0.5, 80, true, 80, 80},
                                           LabelCase{"marks very close", 0.03, 80, false, 6, 80},
                                           LabelCase{"tiny text", 0.5, 2, false, 6, 6}));

TEST_F(ChapterMarkTest, LabelPlaceAndHitTest) {
  auto a = mark(1, QStringLiteral("a"));
  ChapterMarkRulerLayout layout;
  layout.cachedChapterMarks = {a};
  layout.pixelsPerSecond = 100;
  layout.visibleOriginX = 20;
  layout.labelSize = [](const QString&) { return Size(50, 12); };
  layout.rulerHeight = 60;
  EXPECT_EQ(layout.rectForMark(*a), Rect(80, 9, 50, 12));
  layout.rulerHeight = 20;  // the lower half is too low: y stays at 4
  EXPECT_EQ(layout.rectForMark(*a), Rect(80, 4, 50, 12));
  EXPECT_EQ(layout.markAtX(80), nullptr);  // exactly on the left edge
  EXPECT_EQ(layout.markAtX(80.5f), a);
  EXPECT_EQ(layout.markAtX(130), nullptr);
}

// ---- overview

TEST_F(ChapterMarkTest, OverviewRowsJumpAndDelete) {
  auto late = mark(3725.5, QStringLiteral("late")), early = mark(75.25, QStringLiteral("early"));
  ChapterMarkOverview overview(container);
  ASSERT_EQ(overview.rows().size(), 2);
  EXPECT_EQ(overview.rows().at(0).value(QStringLiteral("name")), QVariant(QStringLiteral("early")));
  EXPECT_EQ(overview.rows().at(0).value(QStringLiteral("time")), QVariant(QStringLiteral("00:01:15.25")));
  EXPECT_EQ(overview.rows().at(1).value(QStringLiteral("time")), QVariant(QStringLiteral("01:02:05.50")));
  EXPECT_EQ(ChapterMarkOverview::markOfRow(overview.rows().at(1)), late);

  overview.setSelectedRows({});
  EXPECT_EQ(playhead->moves, 0);
  overview.setSelectedRows({1, 0});
  EXPECT_EQ(playhead->now, CompositionTime(3725.5));  // the first selected row's mark
  endPass();

  overview.deleteSelectedChapterMark();
  EXPECT_EQ(container->chapterMarks(), QList<Ref<CompositionChapterMark>>{early});
  ASSERT_EQ(overview.rows().size(), 1);
  EXPECT_TRUE(overview.selectedRows().isEmpty());
  endPass();
  um->undo();
  EXPECT_EQ(container->chapterMarks().size(), 2);
  EXPECT_EQ(overview.rows().size(), 1);  // a snapshot, rebuilt only after a deletion
}

TEST_F(ChapterMarkTest, AnEmptyOverviewDeletesNothing) {
  ChapterMarkOverview overview(container);
  EXPECT_TRUE(overview.rows().isEmpty());
  overview.setSelectedRows({0});
  EXPECT_TRUE(overview.selectedRows().isEmpty());
  overview.deleteSelectedChapterMark();
  mark(1, QStringLiteral("a"));
  overview.redoChapterMarks();
  overview.deleteSelectedChapterMark();  // nothing selected
  EXPECT_TRUE(container->hasChapterMarks());
}

}  // namespace
}  // namespace tvx
