// The window controller's panes and life cycle: the order in which the panes are made, handed a
// document, unbound and released, and the zoomed frame of the window.

#include "WindowControllerFixture.h"
#include "editor/window/core/ZoomedFrame.h"

namespace tvx::test {
namespace {

// Checks how the controller makes, binds and releases its panes by comparing one ordered log with
// exact lists. RecordingPane writes its own events into the list that the fixture's objects and
// observers also use, so pane and playback steps appear in their true sequence. LifecycleTest
// swaps the fixture's controller for one with such panes and no document; the tests set it
// themselves. The zoomed frame is checked apart, as a plain calculation.
const char* paneName(EditorPaneKind kind) {
  switch (kind) {
    case EditorPaneKind::Canvas: return "canvas";
    case EditorPaneKind::Timeline: return "timeline";
    case EditorPaneKind::Inspector: return "inspector";
    case EditorPaneKind::ControllerBar: return "controller bar";
  }
  return "";
}

class RecordingPane : public EditorPane {
 public:
  RecordingPane(EditorPaneKind kind, EventLog log) : kind_(kind), log_(std::move(log)) {
    log_->append(QStringLiteral("make %1").arg(paneName(kind_)));
  }
  // The pane shares ownership of the list, so it can still write while its controller is being
  // destroyed.
  ~RecordingPane() override { log_->append(QStringLiteral("release %1").arg(paneName(kind_))); }
  QString nibName() const override { return editorPaneNibName(kind_); }
  void setDocument(const Ref<CompositionDocument>& d) override {
    log_->append(QStringLiteral("%1 document %2").arg(paneName(kind_), d ? "set" : "none"));
  }
  void removeAllBindings() override { log_->append(QStringLiteral("%1 unbind").arg(paneName(kind_))); }

 private:
  EditorPaneKind kind_;
  EventLog log_;
};

class LifecycleTest : public WindowControllerFixture {
 protected:
  void SetUp() override {
    WindowControllerFixture::SetUp();
    controller = alloc<CompositionMainWindowController>();
    controller->createPanes([this](EditorPaneKind kind) { return std::make_shared<RecordingPane>(kind, log); });
  }
};

TEST_F(LifecycleTest, PanesAreMadeInOrderWithTheirNibs) {
  EXPECT_EQ(*log, QStringList({"make canvas", "make timeline", "make inspector", "make controller bar"}));
  EXPECT_EQ(controller->pane(EditorPaneKind::Timeline)->nibName(), "CompositionSequencerView");
  // A pane the factory does not make is an empty one, so its host stays empty.
  auto bare = alloc<CompositionMainWindowController>();
  // Three kinds get null, yet pane() must return an object for each. A plain EditorPane has an
  // empty nib name too, so the canvas passes the same check.
  bare->createPanes([](EditorPaneKind kind) {
    return kind == EditorPaneKind::Canvas ? std::make_shared<EditorPane>() : nullptr;
  });
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    ASSERT_NE(bare->pane(kind), nullptr);
    EXPECT_TRUE(bare->pane(kind)->nibName().isEmpty());
  }
}

TEST_F(LifecycleTest, SetDocumentUnbindsTheOldOneThenHandsTheNewOneOn) {
  log->clear();
  controller->setDocument(document);
  controller->setDocument(nullptr);
  // The unbind round comes first in both calls, even in the first one, which has no old document
  // to leave. The controller bar is unbound first and handed the document last.
  EXPECT_EQ(*log, QStringList({
                      "controller bar unbind", "canvas unbind", "timeline unbind", "inspector unbind",
                      "canvas document set", "timeline document set", "inspector document set",
                      "controller bar document set",
                      "controller bar unbind", "canvas unbind", "timeline unbind", "inspector unbind",
                      "canvas document none", "timeline document none", "inspector document none",
                      "controller bar document none",
                  }));
}

TEST_F(LifecycleTest, CloseStopsPlaybackAndClearsTheSelectionBeforeUnbinding) {
  auto clip = add(0, 10);
  controller->setDocument(document);
  controller->setSelectedObjects({clip});
  controller->startPlay();
  record(kDidStopPlayNotification);
  recordKey(QStringLiteral("selectedObjects"));
  log->clear();
  controller->close();
  // Observers hear of the stop before the clip's done call. The new selection turns into an empty
  // string, hence the trailing space.
  EXPECT_EQ(*log, QStringList({"didStopPlay 0", "done 0", "will selectedObjects", "did selectedObjects ",
                               "controller bar unbind", "canvas unbind", "timeline unbind", "inspector unbind"}));
  EXPECT_FALSE(controller->isPlaying());
}

TEST_F(LifecycleTest, DestructionReleasesTheCanvasLastAfterPlaybackStopped) {
  add(0, 10);
  controller->setDocument(document);
  controller->startPlay();
  record(kDidStopPlayNotification);
  log->clear();
  controller.reset();
  // Panes go in the reverse of their creation order, but playback stops before the canvas goes, so
  // the canvas still exists when the clip gets its done call.
  EXPECT_EQ(*log, QStringList({"release controller bar", "release inspector", "release timeline", "didStopPlay 0",
                               "done 0", "release canvas"}));
  EXPECT_EQ(clock.pendingTimers(), 0);
  // The container no longer knows the controller.
  container->setCanvasSize(QSizeF(800, 600));
}

TEST(ZoomedFrameTest, FitsTheCanvasAndGrowsTheTimelineWhenThereIsRoom) {
  const QRectF window(100, 50, 1000, 800);
  const QSizeF canvasView(640, 360);
  // The window has 360 by 440 around the canvas view, so a 1280 by 720 canvas needs 1640 by 1160.
  // The timeline's missing 40 is added in full or not at all: a screen 1199 high gives 0, not 39.
  // A negative amount counts as 0.
  const struct {
    const char* what;
    QSizeF canvas;
    double missing;
    double screenHeight;
    QSizeF size;
    double growth;
  } cases[] = {
      {"canvas at 100 %", {1280, 720}, 0, 2000, {1640, 1160}, 0},
      {"timeline grows by 40", {1280, 720}, 40, 2000, {1640, 1200}, 40},
      {"exactly fits", {1280, 720}, 40, 1200, {1640, 1200}, 40},
      {"no room: canvas only", {1280, 720}, 40, 1199, {1640, 1160}, 0},
      {"nothing missing", {640, 360}, -5, 2000, {1000, 800}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the height counts against the screen: in the exact fit the frame runs from 50 to 1250.
    const ZoomedFrame z = zoomedWindowFrame(window, c.canvas, canvasView, c.missing, QRectF(0, 0, 3000, c.screenHeight));
    EXPECT_EQ(z.frame, QRectF(window.topLeft(), c.size));
    EXPECT_EQ(z.timelineGrowth, c.growth);
  }
}

}  // namespace
}  // namespace tvx::test
