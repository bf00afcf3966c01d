// The timeline pane controller on the fixture package: the zoom (observable, kept centred,
// refused outside 1 to 100, the window's saved value), thumbnails and waveforms redrawing only
// their clip, the pop-ups it opens and the track reorder on the header.

#include <cmath>

#include "TimelineToolsFixture.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"

namespace tvx::test {
namespace {

// The timeline view and its scroll view as the pane sees them: the frame is as wide as the
// composition requires at the zoom (and at least the visible width); scrolling stays inside.
class FakePaneView : public SequencerPaneView {
 public:
  double duration = 20;  // seconds of composition
  double pps = 0;
  Rect visible{0, 0, 600, 300};
  QStringList log;

  float width() const { return std::max(visible.width(), float(100 + pps * duration)); }
  Rect documentVisibleRect() const override { return visible; }
  float applyPixelsPerSecond(double v) override {
    pps = v;
    return width();
  }
  void scrollToPoint(Point p) override {
    visible.origin.x = std::clamp(p.x, 0.0f, width() - visible.width());
    log << QStringLiteral("scroll %1").arg(visible.x());
  }
  void setNeedsDisplay() override { log << "redraw"; }
  void setNeedsDisplayForObject(const CompositionBaseObject& o) override { log << "redraw " + o.name(); }
  void resetCursorRects() override { log << "areas"; }
  void setDragDropReorderTargetTrack(int lane) override { log << QStringLiteral("mark %1").arg(lane); }
  void rulerNeedsDisplay() override { log << "ruler"; }
  Ref<CompositionBaseTriggeredState> selectedTriggeredState() const override { return selected; }
  Ref<CompositionBaseTriggeredState> selected;
  void trackHeaderNeedsDisplay() override { log << "header"; }
  void trackHeaderRedoTooltips() override { log << "header tips"; }
};

class SequencerPaneTest : public TimelineToolsFixture {
 protected:
  void SetUp() override {
    TimelineToolsFixture::SetUp();
    pane = alloc<CompositionSequencerViewController>();
    pane->setPaneView(&view);
    pane->setPopupOpener(&host.popups);
    controller->createPanes([this](EditorPaneKind kind) -> std::shared_ptr<EditorPane> {
      if (kind == EditorPaneKind::Timeline) return pane;
      return nullptr;
    });
    controller->setDocument(document);
    view.log.clear();
  }
  void TearDown() override {
    pane->setPaneView(nullptr);
    TimelineToolsFixture::TearDown();
  }
  FakePaneView view;
  Ref<CompositionSequencerViewController> pane;
};

TEST_F(SequencerPaneTest, ZoomKeepsTheCentreAndStaysInsideTheView) {
  struct Case {
    const char* name;
    double from, to;
    float visibleX;
    float expectedX;
  } cases[] = {
      // 10 s at the centre of 600 points at 60 pps: left edge 300; at 30 pps 300 - 300 = 0.
      {"10 s stays centred", 60, 30, 300, 0},
      // Centre 700 = 11.67 s at 60 pps: at 90 pps 1050 - 300.
      {"zoom in", 60, 90, 400, 750},
      // At the right end (frame 1300) zooming out stops at the new end (700 - 600).
      {"at the end", 60, 30, 700, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pane->setPixelsPerSecond(c.from);
    view.visible.origin.x = c.visibleX;
    pane->setPixelsPerSecond(c.to);
    EXPECT_DOUBLE_EQ(view.pps, c.to);
    EXPECT_FLOAT_EQ(view.visible.x(), c.expectedX);
  }
  // The zoom redraws the view and the ruler and rebuilds the pointer areas.
  view.log.clear();
  pane->setPixelsPerSecond(50);
  EXPECT_EQ(view.log.join(", ").toStdString(), "redraw, scroll 366.667, ruler, areas");
}

TEST_F(SequencerPaneTest, ZoomOutsideOneToAHundredIsIgnoredAndObserversHearTheRest) {
  QList<double> heard;
  pane->addObserver(this, CompositionSequencerViewController::kPixelsPerSecondKey, ObservingNew, nullptr,
                    [&](const QString&, Object*, const KeyValueChange& c, void*) { heard << c.newValue.toDouble(); });
  for (double v : {150.0, 0.5, 1.0, std::nan(""), 100.0, 0.0, -3.0, 101.0}) pane->setPixelsPerSecond(v);
  EXPECT_EQ(heard, (QList<double>{1.0, 100.0}));
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 100);
  pane->removeObserver(this, CompositionSequencerViewController::kPixelsPerSecondKey);

  // The window controller hands the document's saved zoom to the pane and answers the pane's.
  controller->setPixelsPerSecond(42);
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 42);
  controller->setPixelsPerSecond(0);  // a document saved without a zoom: the previous stays
  EXPECT_DOUBLE_EQ(pane->pixelsPerSecond(), 42);
  pane->setPixelsPerSecond(17);  // the wheel, a pinch or the slider
  EXPECT_DOUBLE_EQ(controller->pixelsPerSecond(), 17);
}

TEST_F(SequencerPaneTest, ThumbnailsAndWaveformsRedrawOnlyTheirClip) {
  // What the thumbnail worker and the waveform extraction hand over when they finish a clip.
  movie->setPreviewThumbnails({});
  container->waveformExtractionDone(sound.get());
  EXPECT_EQ(view.log.join(", ").toStdString(), "redraw Recording, redraw Recording sound");
  // All media done: the window asks the timeline and its header to redraw.
  view.log.clear();
  controller->updateSequencerView();
  EXPECT_EQ(view.log.join(", ").toStdString(), "redraw, header, header tips");
  // Unbound, nothing arrives any more.
  view.log.clear();
  pane->removeAllBindings();
  movie->setPreviewThumbnails({});
  EXPECT_TRUE(view.log.isEmpty());
}

TEST_F(SequencerPaneTest, ObserversOfThePaneSeeTheViewsSelectedTriggeredState) {
  QList<Ref<CompositionBaseTriggeredState>> heard;
  pane->addObserver(this, CompositionSequencerViewController::kSelectedTriggeredStateKey, ObservingNew, nullptr,
                    [&](const QString&, Object*, const KeyValueChange& c, void*) {
                      heard << objectFromVariant<CompositionBaseTriggeredState>(c.newValue);
                    });
  view.selected = mute;
  pane->selectedTriggeredStateChanged();
  view.selected = nullptr;
  pane->selectedTriggeredStateChanged();
  pane->removeObserver(this, CompositionSequencerViewController::kSelectedTriggeredStateKey);
  EXPECT_EQ(heard, (QList<Ref<CompositionBaseTriggeredState>>{mute, nullptr}));
}

TEST_F(SequencerPaneTest, TheWindowsTimelineCommandsOpenThePopups) {
  EXPECT_TRUE(controller->sendToTimeline(QStringLiteral("showChapterMarks:")));
  EXPECT_TRUE(controller->sendToTimeline(QStringLiteral("scaleAudio:")));
  EXPECT_EQ(host.popups.opened, (QStringList{"chapter marks", "scale audio"}));
  pane->setPopupOpener(nullptr);
  EXPECT_FALSE(controller->canSendToTimeline(QStringLiteral("scaleAudio:")));
  const int lanes = container->maxTrackID();
  EXPECT_TRUE(controller->sendToTimeline(QStringLiteral("insertEmptyTrack:")));
  EXPECT_EQ(container->maxTrackID(), lanes + 1);
}

TEST_F(SequencerPaneTest, AHeaderDragFromLaneThreeMarksAndMovesOnlyPastTheLaneMiddles) {
  auto extra = alloc<CompositionShapeObject>();
  extra->initWithCompositionObjectsContainer(container);
  place(extra, 3, 0, 2, QStringLiteral("Lane three"));
  place(alloc<CompositionShapeObject>(), 4, 0, 1, QStringLiteral("Lane four"));
  pane->setDragStartTrackID(3);
  struct Case {
    float y;
    int marked;
  } cases[] = {
      {266, -1}, {300, -1}, {370, -1},  // middle of lane 2 (265) to middle of lane 3 (371)
      {372, 4},  {420, 4},  {476, 4},   // middle of lane 3 to middle of lane 4 (477)
      {478, 5},
  };
  for (const Case& c : cases) {
    view.log.clear();
    EXPECT_EQ(pane->trackDraggingUpdated(c.y), CompositionSequencerViewController::kPrivateDragOperation);
    EXPECT_EQ(view.log.join(",").toStdString(), QStringLiteral("mark %1").arg(c.marked).toStdString()) << c.y;
  }
  EXPECT_FALSE(pane->performTrackDragDropOperation(300));
  EXPECT_EQ(extra->containerTrack()->trackNumber(), 3);
  view.log.clear();
  EXPECT_TRUE(pane->performTrackDragDropOperation(420));
  ASSERT_FALSE(view.log.isEmpty());
  EXPECT_EQ(view.log.first(), "mark -1");
  EXPECT_EQ(view.log.last(), "areas");
  EXPECT_EQ(extra->containerTrack()->trackNumber(), 4);
  pane->setDragStartTrackID(-1);
  EXPECT_FALSE(pane->performTrackDragDropOperation(420));
}

}  // namespace
}  // namespace tvx::test
