// Transitions: their times against the clips (set-up, edges, following edits, removal when the
// overlap ends), the archive (type and times only), the split of a clip with an outgoing
// transition, damaged documents, ownership, and the drawing of every type by pixels.

#include <QPainter>

#include "PackageFixtures.h"
#include "composition/CompositionTransition.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

class TransitionTest : public PackageFixture {
 protected:
  Ref<CompositionObjectsContainer> container() const { return document->compositionObjectContainer(); }
  // A transition between the two clips, on the from-clip's track, times set up.
  Ref<CompositionTransition> link(const Ref<CompositionRectangularObject>& from,
                                  const Ref<CompositionRectangularObject>& to, qint32 type = 0) {
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(from, to, container());
    t->setContainerTrack(from->containerTrack());
    container()->addObjectAndAssignFreeTrackID(t, false);
    t->setupTimes();
    t->setTransitionType(type);
    return t;
  }
  // Clips 0–10 s and 8–15 s on one track with a transition between them.
  void makeOverlap(qint32 type = 0) {
    from = addRectangular(document, Rect(0, 0, 10, 10), 0, 10);
    to = addRectangular(document, Rect(0, 0, 10, 10), 8, 15);
    to->setContainerTrack(from->containerTrack());
    transition = link(from, to, type);
  }
  Ref<CompositionRectangularObject> from, to;
  Ref<CompositionTransition> transition;
};

TEST_F(TransitionTest, TimesFollowTheClips) {
  makeOverlap();
  EXPECT_DOUBLE_EQ(transition->transitionStartTime(), 8.0);
  EXPECT_DOUBLE_EQ(transition->transitionEndTime(), 2.0);
  EXPECT_EQ(transition->transitionStartTimeInGlobalTime(), CompositionTime(8));
  EXPECT_EQ(transition->transitionEndTimeInGlobalTime(), CompositionTime(10));
  EXPECT_EQ(transition->startTime(), CompositionTime(8));
  EXPECT_EQ(transition->endTime(), CompositionTime(10));
  EXPECT_EQ(from->toTransition(), transition);
  EXPECT_EQ(to->fromTransition(), transition);
  EXPECT_EQ(transition->earliestGlobalEndTime(), CompositionTime(8));
  EXPECT_EQ(transition->latestGlobalStartTime(), CompositionTime(10));
  EXPECT_EQ(container()->transitions().size(), 1);

  struct Case {
    double t;
    bool draws;
  } cases[] = {{8.0, false}, {8.0001, true}, {9.0, true}, {9.9999, true}, {10.0, false}, {7.0, false}};
  for (const Case& c : cases) EXPECT_EQ(transition->needsToDrawAtTime(CompositionTime(c.t)), c.draws) << c.t;
  // The clips leave the span to the transition.
  EXPECT_FALSE(from->needsToDrawAtTime(CompositionTime(9)));
  EXPECT_FALSE(to->needsToDrawAtTime(CompositionTime(9)));
}

TEST_F(TransitionTest, GlobalEdgesMoveOnlyInsideTheOverlap) {
  makeOverlap();
  struct Case {
    bool start;
    double t;
    double wantStart, wantEnd;
  } cases[] = {
      {true, 10.5, 8.0, 2.0},  // after the global end
      {true, 7.0, 8.0, 2.0},   // before the overlap
      {false, 7.5, 8.0, 2.0},  // before the global start
      {false, 11.0, 8.0, 2.0}, // after the overlap
      {true, 8.5, 8.5, 2.0},
      {false, 9.5, 8.5, 1.5},
      {true, 9.6, 8.5, 1.5},   // past the end edge
  };
  for (const Case& c : cases) {
    if (c.start)
      transition->setTransitionStartTimeInGlobalTime(CompositionTime(c.t));
    else
      transition->setTransitionEndTimeInGlobalTime(CompositionTime(c.t));
    EXPECT_DOUBLE_EQ(transition->transitionStartTime(), c.wantStart) << c.start << " " << c.t;
    EXPECT_DOUBLE_EQ(transition->transitionEndTime(), c.wantEnd) << c.start << " " << c.t;
  }
}

TEST_F(TransitionTest, ProposedTimesAreClampedToTheClips) {
  makeOverlap();
  struct Case {
    double start, end, wantStart, wantEnd;
  } cases[] = {
      {-1.0, 2.0, 0.0, 2.0},   // start below 0
      {8.0, 20.0, 8.0, 7.0},   // end longer than the to-clip
      {12.0, 1.0, 10.0, 2.0},  // start past the from-clip; end pulled up to it
      {9.0, 0.5, 9.0, 1.0},    // end before start: zero length at the start
  };
  for (const Case& c : cases) {
    double s = c.start, e = c.end;
    transition->validateTransitionStartEnd(&s, &e);
    EXPECT_DOUBLE_EQ(s, c.wantStart) << c.start << " " << c.end;
    EXPECT_DOUBLE_EQ(e, c.wantEnd) << c.start << " " << c.end;
  }
}

TEST_F(TransitionTest, FollowerEditsAreEachOneUndoStep) {
  struct Case {
    const char* name;
    std::function<void(CompositionTransition&)> edit;
    double wantStart, wantEnd;
  } cases[] = {
      {"startMovedBy:endMovedBy:", [](CompositionTransition& t) { t.startMovedByEndMovedBy(0.5, 0.25); }, 8.5, 1.75},
      {"startTimeMovedBy:", [](CompositionTransition& t) { t.startTimeMovedBy(-1.0); }, 7.0, 2.0},
      {"endTimeMovedBy:", [](CompositionTransition& t) { t.endTimeMovedBy(0.5); }, 8.0, 1.5},
      {"movieOnlyEndTimeBy:", [](CompositionTransition& t) { t.movieOnlyEndTimeBy(1.0); }, 8.0, 1.0},
  };
  makeOverlap();
  drainEvents();
  UndoManager* um = document->undoManager();
  for (const Case& c : cases) {
    c.edit(*transition);
    EXPECT_DOUBLE_EQ(transition->transitionStartTime(), c.wantStart) << c.name;
    EXPECT_DOUBLE_EQ(transition->transitionEndTime(), c.wantEnd) << c.name;
    drainEvents();
    ASSERT_TRUE(um->canUndo()) << c.name;
    um->undo();
    EXPECT_DOUBLE_EQ(transition->transitionStartTime(), 8.0) << c.name;
    EXPECT_DOUBLE_EQ(transition->transitionEndTime(), 2.0) << c.name;
  }
}

TEST_F(TransitionTest, EndingTheOverlapRemovesTheTransition) {
  makeOverlap();
  drainEvents();
  std::weak_ptr<CompositionTransition> gone = transition;
  auto track = from->containerTrack();
  transition.reset();
  to->setStartTimeEndTime(CompositionTime(12), CompositionTime(19));
  gone.lock()->endTimeMovedBy(-4.0);
  EXPECT_TRUE(container()->transitions().isEmpty());
  EXPECT_FALSE(container()->objects().contains(std::static_pointer_cast<CompositionBaseObject>(gone.lock())));
  EXPECT_FALSE(track->containsClip(gone.lock().get()));
  EXPECT_FALSE(from->hasToTransition());
  EXPECT_FALSE(to->hasFromTransition());
  // Undo brings it back linked to both clips.
  drainEvents();
  document->undoManager()->undo();
  EXPECT_EQ(to->startTime(), CompositionTime(8));
  ASSERT_EQ(container()->transitions().size(), 1);
  EXPECT_EQ(from->toTransition(), gone.lock());
  EXPECT_EQ(to->fromTransition(), gone.lock());
}

TEST_F(TransitionTest, TypesBuildTheirFiltersAndInspectorGroups) {
  makeOverlap();
  container()->setCanvasSize(QSizeF(320, 200));
  const QString base = QStringLiteral("TransitionProperties.nib");
  struct Case {
    qint32 type;
    const char* filter;
    const char* group;
  } cases[] = {{1, "CICopyMachineTransition", "CopyMachineTransition.nib"},
               {2, "CIPageCurlTransition", "CurlTransition.nib"},
               {3, "CIRippleTransition", "RippleTransition.nib"},
               {4, "WhiteTransition", nullptr},
               {0, nullptr, nullptr},
               {-3, nullptr, nullptr},
               {7, nullptr, nullptr}};
  for (const Case& c : cases) {
    transition->setTransitionType(c.type);
    EXPECT_EQ(transition->renderFilter() ? transition->renderFilter()->name() : QString(),
              QString::fromLatin1(c.filter))
        << c.type;
    if (c.type >= 0 && c.type <= 4)
      EXPECT_EQ(transition->propertyNames(), c.group ? QStringList({base, QString::fromLatin1(c.group)}) : QStringList{base})
          << c.type;
    else  // keeps the groups of the type before
      EXPECT_EQ(transition->propertyNames(), QStringList{base}) << c.type;
    EXPECT_EQ(bool(transition->helperFilter()), c.type == 2) << c.type;
  }
  transition->setTransitionType(3);
  EXPECT_EQ(transition->filterValueForKey(QStringLiteral("inputExtent")).value<FilterVector>().toRect(),
            QRectF(0, 0, 320, 200));
  EXPECT_EQ(transition->filterValueForKey(QStringLiteral("inputCenter")).value<FilterVector>().toPoint(),
            QPointF(160, 100));
  transition->setTransitionType(2);
  EXPECT_FLOAT_EQ(float(transition->filterValueForKey(QStringLiteral("inputAngle")).toDouble()), 1.0471976f);
  EXPECT_DOUBLE_EQ(transition->helperFilter()->value(QStringLiteral("inputBrightness")).toDouble(), -0.35);
  EXPECT_FALSE(transition->filterValueForKey(QStringLiteral("inputShadingImage")).value<FilterImage>().isNull());
  transition->setTransitionType(0);
  transition->setFilterValueForKey(1.0, QStringLiteral("inputTime"));  // nothing to set
  EXPECT_FALSE(transition->filterValueForKey(QStringLiteral("inputTime")).isValid());
  // No effects on transitions; yellow on the timeline.
  Color light, dark;
  transition->sequencerLightColor(&light, &dark);
  EXPECT_EQ(light, Color::calibratedRGB(1.0f, 1.0f, 0.5f, 1.0f));
  EXPECT_EQ(dark, Color::calibratedRGB(0.8f, 0.8f, 0.2f, 1.0f));
}

TEST_F(TransitionTest, ReopeningRestoresTypeAndTimesButNotFilterValues) {
  makeOverlap(2);
  transition->setTransitionStartTime(8.5);
  transition->setFilterValueForKey(40.0, QStringLiteral("inputRadius"));
  ASSERT_TRUE(save(document, path("t.tavolux")));
  auto reopened = open(path("t.tavolux"));
  ASSERT_TRUE(reopened);
  const auto transitions = reopened->compositionObjectContainer()->transitionsIgnoringVisibility();
  ASSERT_EQ(transitions.size(), 1);
  auto t = std::dynamic_pointer_cast<CompositionTransition>(transitions.first());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->transitionType(), 2);
  EXPECT_DOUBLE_EQ(t->transitionStartTime(), 8.5);
  EXPECT_DOUBLE_EQ(t->transitionEndTime(), 2.0);
  EXPECT_DOUBLE_EQ(t->filterValueForKey(QStringLiteral("inputRadius")).toDouble(), 100.0);
  ASSERT_TRUE(t->fromObject() && t->toObject());
  EXPECT_EQ(t->fromObject()->toTransition(), t);
  EXPECT_EQ(t->toObject()->fromTransition(), t);
  EXPECT_EQ(t->fromObject()->snapEndTime(), CompositionTime(10));
}

TEST_F(TransitionTest, SplittingKeepsTheOutgoingTransition) {
  makeOverlap(3);
  transition->setTransitionEndTime(1.5);
  drainEvents();
  std::weak_ptr<CompositionTransition> old = transition;
  transition.reset();
  container()->splitObjectsAtTime({from}, CompositionTime(4));
  drainEvents();
  const auto transitions = container()->transitionsIgnoringVisibility();
  ASSERT_EQ(transitions.size(), 1);
  auto remade = std::dynamic_pointer_cast<CompositionTransition>(transitions.first());
  ASSERT_TRUE(remade);
  EXPECT_NE(remade, old.lock());
  auto copy = remade->fromObject();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, from);
  EXPECT_EQ(copy->snapStartTime(), CompositionTime(4));
  EXPECT_EQ(remade->toObject(), to);
  EXPECT_EQ(remade->transitionType(), 3);
  EXPECT_DOUBLE_EQ(remade->transitionStartTime(), 4.0);  // old 8 + s0 (0) − t (4): still at 8 s
  EXPECT_DOUBLE_EQ(remade->transitionEndTime(), 1.5);
  EXPECT_EQ(remade->containerTrack(), from->containerTrack());
  EXPECT_FALSE(from->hasToTransition());
  EXPECT_EQ(copy->toTransition(), remade);
  EXPECT_EQ(to->fromTransition(), remade);

  document->undoManager()->undo();
  ASSERT_EQ(container()->transitionsIgnoringVisibility().size(), 1);
  auto back = std::dynamic_pointer_cast<CompositionTransition>(container()->transitionsIgnoringVisibility().first());
  EXPECT_EQ(back, old.lock());
  EXPECT_EQ(back->fromObject(), from);
  EXPECT_EQ(back->toObject(), to);
  EXPECT_EQ(from->toTransition(), back);
  EXPECT_EQ(to->fromTransition(), back);
  EXPECT_DOUBLE_EQ(back->transitionEndTime(), 1.5);
}

TEST_F(TransitionTest, DamagedTransitionsAreRemovedAtLoad) {
  makeOverlap();
  // A transition to a clip that is not in the composition, and one whose from-clip is missing.
  auto stray = alloc<CompositionRectangularObject>();
  stray->initWithCompositionObjectsContainer(container());
  stray->setStartTimeEndTime(CompositionTime(9), CompositionTime(20));
  auto third = addRectangular(document, Rect(0, 0, 10, 10), 14, 30);
  auto toStray = link(to, stray);
  auto lonely = alloc<CompositionTransition>();
  lonely->initWithStartObjectAndEndObject(nullptr, third, container());
  container()->addObjectAndAssignFreeTrackID(lonely, false);
  ASSERT_EQ(container()->transitionsIgnoringVisibility().size(), 3);
  ASSERT_TRUE(save(document, path("d.tavolux")));

  LogCapture log;
  auto reopened = open(path("d.tavolux"));
  ASSERT_TRUE(reopened);
  auto c = reopened->compositionObjectContainer();
  EXPECT_EQ(c->transitionsIgnoringVisibility().size(), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("A transition without both of its clips in the composition was removed")));
  for (const auto& o : c->objects()) {
    auto clip = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
    if (!clip || CompositionObjectsContainer::isTransition(*clip)) continue;
    for (const auto& link : {clip->fromTransition(), clip->toTransition()})
      if (link) { EXPECT_TRUE(c->objects().contains(std::static_pointer_cast<CompositionBaseObject>(link))); }
    for (const auto& track : c->tracks())
      for (const auto& onTrack : track->clips()) EXPECT_TRUE(c->objects().contains(onTrack));
  }
}

TEST_F(TransitionTest, ClosedDocumentWithTransitionsIsFreed) {
  std::weak_ptr<CompositionDocument> closed;
  std::weak_ptr<CompositionTransition> gone;
  {
    auto d = newDocument();
    auto a = addRectangular(d, Rect(0, 0, 10, 10), 0, 10);
    auto b = addRectangular(d, Rect(0, 0, 10, 10), 8, 15);
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(a, b, d->compositionObjectContainer());
    d->compositionObjectContainer()->addObjectAndAssignFreeTrackID(t, true);
    t->setupTimes();
    drainEvents();
    t->startTimeMovedBy(0.5);  // an edit on the undo stack
    drainEvents();
    closed = d;
    gone = t;
    d->close();
  }
  drainEvents();
  windows.clear();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(closed.expired());
}

// ---- drawing -----------------------------------------------------------------------------------------

class TransitionDrawingTest : public TransitionTest {
 protected:
  static constexpr int kW = 64, kH = 48;
  void SetUp() override {
    TransitionTest::SetUp();
    container()->setCanvasSize(QSizeF(kW, kH));
    redFile = writePicture(path("red.png"), kW, kH, QColor(255, 0, 0));
    blueFile = writePicture(path("blue.png"), kW, kH, QColor(0, 0, 255));
    // A picture with detail, so that the filters show their shapes.
    QImage checks(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) checks.setPixelColor(x, y, ((x / 8 + y / 8) % 2) ? QColor(0, 200, 0) : QColor(250, 250, 0));
    checksFile = path("checks.png");
    ASSERT_TRUE(checks.save(checksFile));
  }
  void makeImages(qint32 type, const QString& a, const QString& b) {
    from = addImage(document, a, 0, 10);
    to = addImage(document, b, 8, 15);
    to->setContainerTrack(from->containerTrack());
    transition = link(from, to, type);
  }
  // The transition drawn at t onto an opaque black canvas: the export path, or the preview path.
  QImage draw(double t, bool exportPath, int mode = CompositionRectangularObject::kFullQualityMode) {
    Image canvas(Size(kW, kH));
    ImageFocus focus(canvas);
    GraphicsContext::current()->setFillColor(Color::blackColor());
    GraphicsContext::current()->fillRect(Rect(0, 0, kW, kH));
    if (exportPath)
      EXPECT_TRUE(transition->synchronouslyRenderToRect(Rect(), CompositionTime(t)));
    else
      EXPECT_TRUE(transition->renderToCompositionRectForExport(Rect(), CompositionTime(t), false, mode, true));
    return canvas.qimage();
  }
  QString redFile, blueFile, checksFile;
};

int channelDistance(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
    }
  return worst;
}

TEST_F(TransitionDrawingTest, PlainMixAtAQuarter) {
  makeImages(0, redFile, blueFile);
  // p = 0.25 at 8.5 s: red with 0.75 over black, then blue with 0.25 over that.
  const QColor c = draw(8.5, true).pixelColor(kW / 2, kH / 2);
  EXPECT_NEAR(c.red(), 255 * 0.75 * 0.75, 2);
  EXPECT_NEAR(c.blue(), 255 * 0.25, 2);
  EXPECT_EQ(c.green(), 0);
  // p = 0.5 at 9 s.
  const QColor half = draw(9.0, false).pixelColor(kW / 2, kH / 2);
  EXPECT_NEAR(half.red(), 255 * 0.5 * 0.5, 2);
  EXPECT_NEAR(half.blue(), 255 * 0.5, 2);
}

TEST_F(TransitionDrawingTest, EachFrameStartsFromClearPictures) {
  // Taller than one band of rows, so that every band of the clear is seen.
  constexpr int kTall = 300;
  container()->setCanvasSize(QSizeF(kW, kTall));
  makeImages(0, redFile, blueFile);
  from->setRectForTime(Rect(0, 0, kW, kTall), CompositionTime(0));
  to->setRectForTime(Rect(0, 0, kW, kTall), CompositionTime(0));
  auto drawTall = [&] {
    Image canvas(Size(kW, kTall));
    ImageFocus focus(canvas);
    GraphicsContext::current()->setFillColor(Color::blackColor());
    GraphicsContext::current()->fillRect(Rect(0, 0, kW, kTall));
    EXPECT_TRUE(transition->synchronouslyRenderToRect(Rect(), CompositionTime(9.0)));
    return canvas.qimage();
  };
  const QImage whole = drawTall();
  EXPECT_GT(whole.pixelColor(kW - 1, 0).red(), 40);
  // Both clips now cover the left half only: the right half of the frame is the black canvas.
  from->setRectForTime(Rect(0, 0, kW / 2, kTall), CompositionTime(0));
  to->setRectForTime(Rect(0, 0, kW / 2, kTall), CompositionTime(0));
  const QImage half = drawTall();
  for (int y = 0; y < kTall; ++y) {
    for (int x = kW / 2; x < kW; ++x) ASSERT_EQ(half.pixel(x, y), qRgb(0, 0, 0)) << x << ", " << y;
    EXPECT_EQ(half.pixel(0, y), whole.pixel(0, y)) << y;
  }
}

TEST_F(TransitionDrawingTest, WhiteAtTheMiddle) {
  makeImages(4, redFile, blueFile);
  const QColor c = draw(9.0, true).pixelColor(kW / 2, kH / 2);
  EXPECT_GE(c.red(), 250);
  EXPECT_GE(c.green(), 250);
  EXPECT_GE(c.blue(), 250);
}

TEST_F(TransitionDrawingTest, WhiteIsLaidOverTheCanvasWhereItIsSeeThrough) {
  makeImages(4, redFile, blueFile);
  // p = 0.25 at 8.5 s: red half way to white, opaque where the clips cover the canvas.
  const QColor covered = draw(8.5, true).pixelColor(kW / 2, kH / 2);
  EXPECT_EQ(covered.red(), 255);
  EXPECT_NEAR(covered.green(), 128, 1);
  EXPECT_NEAR(covered.blue(), 128, 1);
  EXPECT_EQ(covered.alpha(), 255);
  // The clips on the left half only: on the right the half-white output is see-through and
  // blends with the black canvas, which stays opaque.
  from->setRectForTime(Rect(0, 0, kW / 2, kH), CompositionTime(0));
  to->setRectForTime(Rect(0, 0, kW / 2, kH), CompositionTime(0));
  const QImage half = draw(8.5, true);
  const QColor left = half.pixelColor(2, kH / 2), right = half.pixelColor(kW - 3, kH / 2);
  EXPECT_EQ(left, covered);
  EXPECT_EQ(right.alpha(), 255);
  EXPECT_NEAR(right.red(), 128, 1);
  EXPECT_EQ(right.red(), right.green());
  EXPECT_EQ(right.red(), right.blue());
}

// Export draws only the clip the white transition shows (the first up to the middle, then the
// second); the full-quality preview draws both. Both give the same frames, back and forth over
// the middle, also after a clip has moved while the other was showing.
TEST_F(TransitionDrawingTest, WhiteInExportDrawsTheClipItShowsAndMatchesThePreview) {
  makeImages(4, redFile, blueFile);
  const double times[] = {8.5, 9.5, 9.0, 9.25, 8.75};
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      from->setRectForTime(Rect(0, 0, kW / 2, kH), CompositionTime(0));
      to->setRectForTime(Rect(kW / 2, 0, kW / 2, kH), CompositionTime(0));
    }
    for (double t : times) {
      const QImage exported = draw(t, true);
      const QImage preview = draw(t, false);
      EXPECT_TRUE(exported == preview) << "pass " << pass << " at " << t;
    }
  }
  // At a quarter the red clip half way to white, at three quarters the blue one.
  EXPECT_NEAR(draw(8.5, true).pixelColor(kW / 4, kH / 2).green(), 128, 1);
  const QColor late = draw(9.5, true).pixelColor(3 * kW / 4, kH / 2);
  EXPECT_NEAR(late.red(), 128, 1);
  EXPECT_EQ(late.blue(), 255);
}

TEST_F(TransitionDrawingTest, FastPreviewShowsTheCrossFadeAndExportTheFilter) {
  makeImages(2, checksFile, blueFile);
  const QImage preview = draw(9.0, false, CompositionRectangularObject::kFastPreviewMode);
  transition->setTransitionType(0);
  const QImage mix = draw(9.0, true);
  transition->setTransitionType(2);
  const QImage curl = draw(9.0, true);
  const QImage curlFullPreview = draw(9.0, false, CompositionRectangularObject::kFullQualityMode);
  EXPECT_LE(channelDistance(preview, mix), 1);
  EXPECT_GT(channelDistance(curl, mix), 40);
  EXPECT_LE(channelDistance(curl, curlFullPreview), 1);
}

TEST_F(TransitionDrawingTest, FilterTypesAreDeterministicAndShowBothPictures) {
  for (qint32 type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    makeImages(type, checksFile, blueFile);
    const QImage once = draw(9.0, true), twice = draw(9.0, true);
    EXPECT_EQ(once, twice);
    transition->setTransitionType(0);
    const QImage start = draw(8.0001, true), end = draw(9.9999, true);
    EXPECT_GT(channelDistance(once, start), 40);
    EXPECT_GT(channelDistance(once, end), 40);
    container()->removeObject(transition.get());
    container()->removeObject(from.get());
    container()->removeObject(to.get());
  }
}

TEST_F(TransitionDrawingTest, TypesWithoutAFilterDrawNothingAtFullQuality) {
  makeImages(0, redFile, blueFile);
  const QImage black = [&] {
    QImage i(kW, kH, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::black);
    return i;
  }();
  for (qint32 type : {5, 9, -1}) {
    transition->setTransitionType(type);
    EXPECT_EQ(channelDistance(draw(9.0, true), black), 0) << type;
    EXPECT_GT(channelDistance(draw(9.0, false, CompositionRectangularObject::kFastPreviewMode), black), 100) << type;
  }
}

TEST_F(TransitionDrawingTest, AnUnboundedOutputDrawsNothing) {
  // A canvas wider than the bound makes the filter's output as wide.
  container()->setCanvasSize(QSizeF(10001, 2));
  makeImages(1, redFile, blueFile);
  from->setRectForTime(Rect(0, 0, 10001, 2), CompositionTime(0));
  LogCapture log;
  const QImage out = draw(9.0, true);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(out.pixelColor(x, kH / 2), QColor(Qt::black)) << x;
  EXPECT_FALSE(log.contains(QStringLiteral("hiccup")));
}

}  // namespace
}  // namespace tvx::test
